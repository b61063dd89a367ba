// The real executable's own edges: its arguments, one SIGTERM while its output is blocked, and
// an eeprom.bin that is no EEPROM image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/e2e/screens.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using support::read_file;
using support::write_file;

// A pipe whose ends close with the test.
struct Pipe {
  std::array<int, 2> fd{-1, -1};
  Pipe() {
    if (::pipe2(fd.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    for (const int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_write() { ::close(std::exchange(fd[1], -1)); }
};

std::string read_all(int fd) {
  std::string out;
  std::array<char, 4096> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return out;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

struct Ended {
  std::string out;
  std::string err;
  int status = 0;
};

// The program with arguments, standard input closed, both outputs read to the end; or
// standard output to a device (`to`, opened as it is), and only the errors read.
Ended run_with(const std::vector<std::string>& args, const char* to = nullptr) {
  Pipe out;
  Pipe err;
  const int device = to == nullptr ? -1 : ::open(to, O_WRONLY | O_CLOEXEC);
  if (to != nullptr && device < 0) return {"", "", 126 << 8};
  std::vector<std::string> argv{support::simulator()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid =
      support::spawn(argv, {-1, to == nullptr ? out.fd[1] : device, err.fd[1], false, nullptr});
  if (device >= 0) ::close(device);
  out.close_write();
  err.close_write();
  Ended r;
  r.out = read_all(out.fd[0]);
  r.err = read_all(err.fd[0]);
  r.status = support::wait_for(pid, std::chrono::seconds(30));
  return r;
}

class Program : public testing::Test {
protected:
  support::TempDir cwd;
};

TEST_F(Program, HelpAndVersionAnswerAndEndWithoutStartingTheFirmware) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Ended help = run_with({option});
    ASSERT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0) << help.status;
    EXPECT_EQ(help.out.rfind("Usage: pesadora [-h | --help | --version]\n", 0), 0U) << help.out;
    for (const char* says : {"  c  cursor down", "  v  OK", "eeprom.bin in the current directory",
                             "See pesadora-lab for scenarios"}) {
      EXPECT_NE(help.out.find(says), std::string::npos) << says;
    }
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos) << "a control sequence";
    EXPECT_EQ(help.err, "");
  }

  const Ended version = run_with({"--version"});
  ASSERT_TRUE(WIFEXITED(version.status) && WEXITSTATUS(version.status) == 0);
  EXPECT_EQ(version.out.rfind("pesadora ", 0), 0U) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists("eeprom.bin")) << "the start-up ran";
}

TEST_F(Program, HelpOrVersionThatCannotBeWrittenIsSaidAndEndsWithStatusOne) {
  if (!support::is_character_device("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* arg : {"--help", "--version"}) {
    SCOPED_TRACE(arg);
    const Ended r = run_with({arg}, "/dev/full");
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, "pesadora: standard output cannot be written (No space left on device).\n");
  }
  EXPECT_FALSE(std::filesystem::exists("eeprom.bin")) << "the start-up ran";
}

TEST_F(Program, AnyOtherArgumentIsRefusedWithOneSentence) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-x"}, {"run"}, {"--help", "x"}, {""}}) {
    const Ended r = run_with(args);
    SCOPED_TRACE(args[0]);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("pesadora: ", 0), 0U) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists("eeprom.bin"));
}

// True once the process sleeps in a write to the pipe: its wchan names the pipe's write or,
// where the kernel hides wchan, the pipe holds all but less than a page.
bool blocked_writing(pid_t pid, int read_end) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  if (!where.empty() && where != "0") return where.find("pipe_write") != std::string::npos;
  int queued = 0;
  const int size = ::fcntl(read_end, F_GETPIPE_SZ);
  return ::ioctl(read_end, FIONREAD, &queued) == 0 && queued > size - 4096;
}

TEST_F(Program, OneSigtermEndsItWhileItsOutputIsBlocked) {
  Pipe out; // read by nobody
  const pid_t pid = support::spawn({-1, out.fd[1], -1, false});
  out.close_write();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!blocked_writing(pid, out.fd[0]) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(blocked_writing(pid, out.fd[0])) << "the writer never blocked";
  ::kill(pid, SIGTERM);
  const int status = support::wait_for(pid, std::chrono::seconds(30)); // SIGKILL after that
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "still blocked after one SIGTERM (status " << status << ")";
}

// An executable of that name in one of PATH's folders.
bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): one thread here
  std::istringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    dir.append("/").append(name);
    if (::access(dir.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The first child of a process, once it has one.
pid_t child_of(pid_t parent) {
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
  long pid = 0;
  if (list >> pid) return static_cast<pid_t>(pid);
  return -1;
}

// The milliseconds each wait for standard output asked for in an strace log, after the line
// that shows `after`: poll's timeout, or ppoll's timespec.
std::vector<long> output_waits(const std::string& log, const std::string& after) {
  static const std::regex POLL(R"(^p?poll\(\[\{fd=1, events=POLLOUT\}\], 1, )"
                               R"((-?\d+|\{tv_sec=(\d+), tv_nsec=(\d+)\}))");
  std::vector<long> waits;
  std::istringstream lines(log);
  bool seen = false;
  for (std::string line; std::getline(lines, line);) {
    seen = seen || line.find(after) != std::string::npos;
    std::smatch m;
    if (!seen || !std::regex_search(line, m, POLL)) continue;
    waits.push_back(m[2].matched ? std::stol(m[2]) * 1000 + std::stol(m[3]) / 1'000'000
                                 : std::stol(m[1]));
  }
  return waits;
}

// What the end may wait for a reader that never reads, as the system saw it asked (strace,
// so no clock is read): all of it together leaves part of the promised second to the rest of
// the pass and the exit.
TEST_F(Program, TheEndsWaitsForAReaderThatNeverReadsLeaveRoomInItsSecond) {
  if (!on_path("strace")) GTEST_SKIP() << "strace is not installed";
  Pipe out; // read by nobody
  const pid_t tracer = support::spawn({"strace", "-o", "trace.log", "-e", "trace=poll,ppoll", "-e",
                                       "signal=SIGTERM", support::simulator()},
                                      {-1, out.fd[1], -1, false, nullptr});
  out.close_write();
  pid_t pid = -1;
  ASSERT_TRUE(support::eventually(
      [&] {
        pid = child_of(tracer);
        return pid > 0 && blocked_writing(pid, out.fd[0]);
      },
      30s))
      << "the writer never blocked";
  ::kill(pid, SIGTERM);
  support::wait_for(tracer, std::chrono::seconds(30));
  const std::string log = read_file("trace.log");
  const std::vector<long> waits = output_waits(log, "--- SIGTERM");
  ASSERT_FALSE(waits.empty()) << log;
  long total = 0;
  for (const long w : waits) {
    EXPECT_GE(w, 0) << "a wait without end";
    total += w;
  }
  EXPECT_LT(total, 1000) << log;
}

// A terminal that nobody reads: the simulator's own session on a pseudo-terminal whose
// other side never reads what it shows.
TEST_F(Program, OneSigtermEndsItWhileAStuckTerminalHoldsItsPicture) {
  int master = -1;
  int slave = -1;
  winsize ws{24, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  const pid_t pid =
      support::spawn({slave, slave, slave, false,
                      [] { return ::setsid() >= 0 && ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) == 0; }});
  ::close(slave);
  // Blocked once it sleeps in the terminal's write: the line discipline waits for room.
  const auto blocked = [pid, master] {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    if (!where.empty() && where != "0") {
      return where.find("wait_woken") != std::string::npos ||
             where.find("tty_write") != std::string::npos;
    }
    int queued = 0;
    return ::ioctl(master, FIONREAD, &queued) == 0 && queued >= 4096;
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!blocked() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(blocked()) << "the terminal never filled";
  ::kill(pid, SIGTERM);
  const int status = support::wait_for(pid, std::chrono::seconds(30));
  ::close(master);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "still blocked after one SIGTERM (status " << status << ")";
}

// Two simulators start together in an empty folder: one confirms Zero at 5, the other stays
// idle. The idle one is held between reading the folder (no file yet) and its first save by
// its first write, into a pipe the test filled; the other runs to the end meanwhile.
TEST_F(Program, AnIdleFirstStartLeavesTheValueAnotherConfirmedMeanwhile) {
  Pipe idle_out;
  const int flags = ::fcntl(idle_out.fd[1], F_GETFL);
  ::fcntl(idle_out.fd[1], F_SETFL, flags | O_NONBLOCK);
  const std::string junk(4096, 'j');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = ::write(idle_out.fd[1], junk.data(), junk.size());
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::fcntl(idle_out.fd[1], F_SETFL, flags);
  const pid_t idle = support::spawn({-1, idle_out.fd[1], -1, false});
  idle_out.close_write();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!blocked_writing(idle, idle_out.fd[0]) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(blocked_writing(idle, idle_out.fd[0])) << "the idle one never wrote";
  ASSERT_FALSE(std::filesystem::exists("eeprom.bin")) << "it saved before its first write";

  {
    std::ofstream keys("keys.txt", std::ios::binary);
    keys << "cccvxxxxxv"; // Zero confirmed at 5
  }
  const int in = ::open("keys.txt", O_RDONLY | O_CLOEXEC);
  const pid_t editor = support::spawn({in, -1, -1, false});
  ::close(in);
  const auto zero_saved = [] {
    const std::string file = read_file("eeprom.bin");
    return file.size() == 256 && file[0] == '\xAA' && file[16] == 5;
  };
  while (!zero_saved() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  ::kill(editor, SIGTERM);
  support::wait_for(editor, std::chrono::seconds(30));
  ASSERT_TRUE(zero_saved()) << "the editing run never saved Zero";

  // Its own start-up and three repaints after the test's bytes: its first save is behind it.
  constexpr std::size_t start_up_and_three = 58 + 3 * 144;
  const std::size_t want = filled + start_up_and_three;
  std::size_t got = 0;
  std::array<char, 4096> buf{};
  while (got < want) {
    const ssize_t n = ::read(idle_out.fd[0], buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::kill(idle, SIGTERM);
  ::close(std::exchange(idle_out.fd[0], -1));
  support::wait_for(idle, std::chrono::seconds(30));
  ASSERT_GE(got, want);
  const std::string file = read_file("eeprom.bin");
  ASSERT_EQ(file.size(), 256U);
  EXPECT_EQ(file[16], 5) << "the idle run's first-start defaults were laid over Zero";
}

TEST_F(Program, AnEepromFileLongerThanAnImageIsLeftAloneAndSaidOnce) {
  const std::string text(1000, 'T');
  write_file("notes.txt", text);
  std::filesystem::create_symlink("notes.txt", "eeprom.bin");
  {
    std::ofstream keys("keys.txt", std::ios::binary);
    keys << "cccvxxxxxv"; // Zero confirmed at 5
  }
  Pipe out;
  Pipe err;
  const int in = ::open("keys.txt", O_RDONLY | O_CLOEXEC);
  const pid_t pid = support::spawn({in, out.fd[1], err.fd[1], false});
  ::close(in);
  out.close_write();
  err.close_write();
  std::string seen;
  const std::size_t want = 58 + 12 * 144;
  std::array<char, 4096> buf{};
  while (seen.size() < want) {
    const ssize_t n = ::read(out.fd[0], buf.data(), std::min(buf.size(), want - seen.size()));
    if (n <= 0) break;
    seen.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGTERM);
  ::close(std::exchange(out.fd[0], -1));
  support::wait_for(pid, std::chrono::seconds(30));
  const std::string said = read_all(err.fd[0]);
  ASSERT_EQ(seen.size(), want);
  const std::string last = seen.substr(want - 144);
  EXPECT_NE(last.find("* tdescarga        20*"), std::string::npos) << "not the defaults";
  EXPECT_NE(last.find("*>Zero              5*"), std::string::npos) << last;
  EXPECT_EQ(read_file("notes.txt"), text);
  EXPECT_TRUE(std::filesystem::is_symlink("eeprom.bin"));
  EXPECT_EQ(said, "pesadora: eeprom.bin is longer than 256 bytes, which no EEPROM image is, "
                  "and is left as it is; the changes of this run are not being saved.\n");
}

} // namespace
