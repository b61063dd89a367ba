// The real executable with its output in a pipe: exact bytes, and a keyboard that runs dry.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/screens.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using screens::frame;

class Piped : public testing::Test {
protected:
  support::TempDir cwd;
};

TEST_F(Piped, StartUpGivesTheLineFeedsThenTheBlankFrameThenTheRootMenu) {
  const auto r = support::run_keys("", 3);
  EXPECT_EQ(r.out, std::string(58, '\n') + frame(screens::BLANK) + frame(screens::ROOT) +
                       frame(screens::ROOT));
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL) << "still running";
}

TEST_F(Piped, RunsOnWithNoKeyAfterTheEndOfInputAndIsReproducible) {
  const auto first = support::run_keys("cccccv", 5000);
  const auto second = support::run_keys("cccccv", 5000);
  ASSERT_EQ(first.out.size(), 58U + 5000U * 144U);
  EXPECT_EQ(first.out, second.out);
  screens::Rows later = screens::OTROS;
  later[4] = " time           23 s"; // 4999 passes
  EXPECT_EQ(screens::frame_at(first.out, 4999), frame(later));
  EXPECT_TRUE(WIFSIGNALED(first.status) && WTERMSIG(first.status) == SIGKILL);
}

TEST_F(Piped, RunsWithStandardInputClosed) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = support::spawn(-1, out[1]);
  ::close(out[1]);
  std::string got;
  char buf[4096];
  while (got.size() < 58 + 2 * 144) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got.substr(58 + 144, 144), frame(screens::ROOT));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "still running";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
}

} // namespace
