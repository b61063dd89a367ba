// The real executable with its output in a pipe: exact bytes, and a keyboard that runs dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/fd.h"
#include "tests/e2e/screens.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using screens::frame;

// The process is asleep ("S"), as a simulator is only while it waits for its output to drain.
bool asleep(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0;
}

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

// Key k takes effect in pass k however the keys are read: here across the end of one read
// of a file and the start of the next.
TEST_F(Piped, EveryKeyOfALongFileReachesItsOwnPass) {
  const std::size_t idle = 4095; // bytes that are no key
  const auto r = support::run_keys(std::string(idle, '\0') + "cccccv", idle + 7);
  screens::Rows otros = screens::OTROS;
  otros[4] = " time           19 s"; // 4101 passes
  EXPECT_NE(screens::frame_at(r.out, idle + 5), frame(otros)) << "a key came early";
  EXPECT_EQ(screens::frame_at(r.out, idle + 6), frame(otros));
}

// At its end the program has taken from a file of keys the keys it read, no more: the rest
// is the next reader's, as with a shell's `{ pesadora; cat; } < keys`.
TEST_F(Piped, WhatABootloaderEndLeavesInAFileOfKeysIsTheNextReaders) {
  const std::string bootloader = "cccccvcv";
  support::write_file("keys.txt", bootloader + "the rest");
  const host::posix::Fd in(::open("keys.txt", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(in.is_open());
  const int status = support::wait_for(support::spawn(in.get(), -1), 30s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(::lseek(in.get(), 0, SEEK_CUR), static_cast<off_t>(bootloader.size()));
  std::string rest(64, '\0');
  const ssize_t n = ::read(in.get(), rest.data(), rest.size());
  EXPECT_EQ(rest.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), "the rest");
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

// A signal to end lets every picture painted before it out: the output is whole repaints,
// the last one showing the running time of its own pass.
TEST_F(Piped, ATerminatingSignalLetsEveryPaintedPictureOut) {
  support::write_file("keys.txt", "cccccvccc"); // otros, the cursor on "time"
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int in = ::open("keys.txt", O_RDONLY | O_CLOEXEC);
    const pid_t pid = support::spawn(in, out[1]);
    ::close(in);
    ::close(out[1]);
    std::string got;
    char buf[65536];
    // The signal comes once some pictures are out, however slowly the machine runs.
    bool sent = false;
    for (;;) {
      if (!sent && got.size() >= 58 + 30 * 144) {
        ::kill(pid, sig);
        sent = true;
      }
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
    ASSERT_GT(got.size(), 58U + 20U * 144U) << sig;
    ASSERT_EQ((got.size() - 58) % 144, 0U) << sig << ": a picture cut short";
    const std::size_t frames = (got.size() - 58) / 144;
    const std::string last = got.substr(got.size() - 144);
    const std::size_t passes = frames - 1; // the last picture shows the panel after these
    const std::string time = std::to_string(passes / 209 + passes / 80000) + " s*";
    EXPECT_EQ(last.substr(std::size_t{4} * 24, 6), "*>time") << sig;
    EXPECT_EQ(last.substr(std::size_t{4} * 24 + 22 - time.size(), time.size()), time) << sig << "\n"
                                                                                      << last;
  }
}

// A pipe that its other user set not to block (the flag is shared with the reader) gets the
// same bytes as a blocking one: a full pipe is waited for, never a reason to drop pictures.
TEST_F(Piped, APipeSetNotToBlockGetsEveryPicture) {
  const std::size_t bytes = 58 + std::size_t{3000} * 144;
  const auto blocking = support::run_piped("", bytes);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  const pid_t pid = support::spawn(-1, out[1]);
  // Nothing is read before the pipe is full (the test's own write end says so) and the
  // simulator, having met EAGAIN, waits for it.
  const bool full_and_waiting = support::eventually(
      [&] {
        pollfd room{out[1], POLLOUT, 0};
        return ::poll(&room, 1, 0) == 0 && asleep(pid);
      },
      60s);
  ::close(out[1]);
  EXPECT_TRUE(full_and_waiting) << "the pipe never filled, or the simulator never waited on it";
  std::string got;
  char buf[65536];
  while (got.size() < bytes) {
    const ssize_t n = ::read(out[0], buf, std::min(sizeof buf, bytes - got.size()));
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      break;
    } else {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 60'000) == 0) break;
    }
  }
  ::close(out[0]);
  ::kill(pid, SIGKILL);
  support::wait_for(pid, 10s);
  EXPECT_EQ(got, blocking.out.substr(0, bytes));
}

// Output that can no longer be written ends the program with status 1 and one sentence, not
// a simulator running on unseen: a full disk, and a reader gone while SIGPIPE is ignored (as
// some launchers leave it for their children).
TEST_F(Piped, OutputThatCannotBeWrittenEndsItWithASentence) {
  const struct {
    const char* name;
    bool reader_gone;
    const char* reason;
  } cases[] = {{"a full disk", false, "No space left on device"},
               {"a reader gone with SIGPIPE ignored", true, "Broken pipe"}};
  for (const auto& c : cases) {
    int out = -1;
    if (!c.reader_gone && !support::is_character_device("/dev/full")) continue;
    if (c.reader_gone) {
      int p[2];
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
      ::close(p[0]);
      out = p[1];
    } else {
      out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    }
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    // An ignored signal stays ignored across exec.
    const auto before = std::signal(SIGPIPE, c.reader_gone ? SIG_IGN : SIG_DFL);
    const pid_t pid = support::spawn({-1, out, err[1], false});
    ASSERT_NE(std::signal(SIGPIPE, before), SIG_ERR);
    ::close(out);
    ::close(err[1]);
    const int status = support::wait_for(pid, 10s);
    std::string said;
    char buf[4096];
    for (ssize_t n = 0; (n = ::read(err[0], buf, sizeof buf)) > 0;)
      said.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << status;
    EXPECT_EQ(said,
              std::string("pesadora: standard output cannot be written (") + c.reason + ").\n")
        << c.name;
  }
  if (!support::is_character_device("/dev/full"))
    GTEST_SKIP() << "a full disk not tried: /dev/full is no character device on this machine";
}

} // namespace
