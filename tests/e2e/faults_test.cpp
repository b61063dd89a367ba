// Faults the simulator must survive: a kill in the middle of the start-up's EEPROM writes, and
// a reader of its picture that goes away while the keyboard is a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using support::read_file;
using support::write_file;

// The two images the file can hold while the start-up writes the defaults of the six saved
// rows and the marker: those 25 cells reach the file in one replace.
std::set<std::string> startup_images(std::string img) {
  std::set<std::string> seen{img};
  const std::pair<std::size_t, uint32_t> defaults[] = {{3, 20},   {4, 0}, {7, 1024},
                                                       {8, 1024}, {9, 0}, {12, 1}};
  for (const auto& [row, v] : defaults) {
    for (std::size_t k = 0; k < 4; ++k) img[4 * row + k] = static_cast<char>(v >> (8 * k));
  }
  img[0] = '\xAA';
  seen.insert(img);
  return seen;
}

std::size_t entries() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("."),
                                                std::filesystem::directory_iterator()));
}

pid_t start_quiet() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = support::spawn(null, null);
  ::close(null);
  return pid;
}

TEST(Faults, KilledAtAnyMomentOfTheStartUpWritesTheFileIsAWholeImage) {
  support::TempDir cwd;
  std::string invalid(256, '\0');
  for (std::size_t i = 0; i < invalid.size(); ++i) invalid[i] = static_cast<char>(i * 7 + 1);
  invalid[0] = 0x55;
  const std::set<std::string> images = startup_images(invalid);
  std::mt19937 rng(2026); // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed replays a failure
  // A kill lands a little later after one that came before the replace, a little earlier after
  // one that came after it: the kills gather around the replace wherever a loaded machine or a
  // slow build moves it, and the jitter spreads them over both sides.
  long delay_us = 1000;
  std::set<std::size_t> reached;
  std::size_t strays = 0;
  int rounds = 0;
  for (int round = 0; round < 400 && (round < 150 || reached.size() < 2); ++round) {
    rounds = round + 1;
    write_file("eeprom.bin", invalid);
    const pid_t pid = start_quiet();
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<long>(delay_us / 2, delay_us * 3 / 2)(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string file = read_file("eeprom.bin");
    ASSERT_EQ(images.count(file), 1U) << "round " << round << ", " << file.size() << " bytes";
    reached.insert(static_cast<std::size_t>(std::distance(images.begin(), images.find(file))));
    delay_us = file == invalid ? std::min(500'000L, delay_us * 11 / 10 + 10)
                               : std::max(20L, delay_us * 9 / 10);
    strays += entries() - 1;
    // Started again, up to its first picture: nothing is left beside the file.
    support::run_piped("", 58 + 144);
    ASSERT_EQ(entries(), 1U) << "round " << round << ": a file left beside eeprom.bin";
  }
  std::cout << "kills: " << rounds << "; images found: " << reached.size()
            << "; files left beside it by a kill: " << strays << ", removed at the next start\n";
  EXPECT_EQ(reached.size(), 2U) << "the kills should land before and after the replace";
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
