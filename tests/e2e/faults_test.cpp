// Faults the simulator must survive: a kill in the middle of the start-up's EEPROM writes, and
// a reader of its picture that goes away while the keyboard is a terminal.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using support::read_file;
using support::write_file;

// The images the file passes through while the start-up writes the defaults of the six saved
// rows, four cells each, then the marker: 26 images in all.
std::set<std::string> startup_images(std::string img) {
  std::set<std::string> seen{img};
  const std::pair<int, uint32_t> defaults[] = {{3, 20},   {4, 0}, {7, 1024},
                                               {8, 1024}, {9, 0}, {12, 1}};
  for (const auto& [row, v] : defaults) {
    for (int k = 0; k < 4; ++k) {
      img[static_cast<std::size_t>(4 * row + k)] = static_cast<char>(v >> (8 * k));
      seen.insert(img);
    }
  }
  img[0] = '\xAA';
  seen.insert(img);
  return seen;
}

TEST(Faults, KilledAtAnyMomentOfTheStartUpWritesTheFileIsAWholeImage) {
  support::TempDir cwd;
  std::string invalid(256, '\0');
  for (std::size_t i = 0; i < invalid.size(); ++i) invalid[i] = static_cast<char>(i * 7 + 1);
  invalid[0] = 0x55;
  const std::set<std::string> images = startup_images(invalid);
  std::mt19937 rng(2026);
  std::set<std::size_t> reached;
  for (int round = 0; round < 150; ++round) {
    write_file("eeprom.bin", invalid);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::execl(support::simulator(), support::simulator(), nullptr);
      ::_exit(127);
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 2500)(rng));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string file = read_file("eeprom.bin");
    ASSERT_EQ(images.count(file), 1U) << "round " << round << ", " << file.size() << " bytes";
    reached.insert(static_cast<std::size_t>(std::distance(images.begin(), images.find(file))));
  }
  EXPECT_GT(reached.size(), 2U) << "the kills should land at different moments";
}

TEST(Faults, AReaderThatGoesAwayEndsItAsSigpipeWithTheTerminalGivenBack) {
  support::TempDir cwd;
  support::PtyProcess pty(true);
  ASSERT_TRUE(pty.read_pipe_then_close(58 + 3 * 144));
  const int status = pty.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  EXPECT_TRUE(support::same_mode(pty.mode(), pty.initial_mode()));
}

} // namespace
