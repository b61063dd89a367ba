// The real executable and its "eeprom.bin": kills at any moment, files it may not read, two
// simulators in one folder, and a save that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/posix/fd.h"
#include "tests/e2e/screens.h"
#ifdef PESADORA_LAB
#include "tests/lab/lab_process.h"
#endif
#include "tests/support/images.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::first_start_image;
using support::read_file;
using support::write_file;
using namespace std::chrono_literals;

constexpr std::size_t SCROLL = 58;
constexpr std::size_t FRAME = 144;

std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A pipe whose ends are closed when it goes out of scope.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read() {
    if (fd[0] >= 0) ::close(std::exchange(fd[0], -1));
  }
  void close_write() {
    if (fd[1] >= 0) ::close(std::exchange(fd[1], -1));
  }
  int release_read() { return std::exchange(fd[0], -1); }
};

// A simulator the test started: killed when the test leaves, however it leaves.
class Child {
public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The wait status of the end the signal brings.
  int end(int sig) {
    ::kill(pid_, sig);
    return support::wait_for(std::exchange(pid_, -1), 10s);
  }

private:
  pid_t pid_;
};

// Reads until `bytes` came or the writer ended.
std::string read_bytes(int fd, std::size_t bytes) {
  std::string got;
  char buf[65536];
  while (got.size() < bytes) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, bytes - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// The simulator on a file of keys, until `frames` repaints came; then killed.
struct Output {
  std::string out;
  std::string err;
};
Output run_keys(const std::string& keys, std::size_t frames, bool as_user = false) {
  const fs::path keyfile =
      fs::temp_directory_path() / ("pesadora-keys-" + std::to_string(::getpid()));
  write_file(keyfile, keys);
  const int in = ::open(keyfile.c_str(), O_RDONLY | O_CLOEXEC);
  Pipe out;
  Pipe err;
  const pid_t pid = support::spawn({in, out.fd[1], err.fd[1], as_user});
  ::close(in);
  out.close_write();
  err.close_write();
  Output r;
  r.out = read_bytes(out.fd[0], SCROLL + frames * FRAME);
  out.close_read();
  ::kill(pid, SIGTERM);
  support::wait_for(pid, 10s);
  r.err = read_bytes(err.fd[0], 1 << 16);
  fs::remove(keyfile);
  return r;
}

// Started again on the folder as a kill left it, until its first picture: its start-up ran.
void start_again() { run_keys("", 1); }

class EepromOnDisk : public testing::Test {
protected:
  void SetUp() override { fs::permissions(dir_.path(), fs::perms::all); }
  support::TempDir dir_;
};

TEST_F(EepromOnDisk, KilledWhileAValueIsConfirmedOverAndOverItIsTheOldOrTheNewOne) {
  // senal's Zero goes from 0 (00 00 00 00) to -1 (FF FF FF FF) and back: all four cells.
  std::string keys = "ccccvccc";
  for (int i = 0; i < 50'000; ++i) keys += "vcvvxv";
  const fs::path keyfile = dir_.path() / ".." / ("keys-" + std::to_string(::getpid()));
  write_file(keyfile, keys);
  const std::string base = first_start_image();
  std::mt19937 rng(8); // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed replays a failure
  std::uniform_int_distribution<int> delay_us(1'000, 60'000);
  int zero = 0;
  int minus_one = 0;
  int strays = 0;
  for (int round = 0; round < 60; ++round) {
    write_file("eeprom.bin", base);
    const int in = ::open(keyfile.c_str(), O_RDONLY | O_CLOEXEC);
    Pipe out;
    Child sim(support::spawn({in, out.fd[1], -1, false}));
    ::close(in);
    out.close_write();
    support::Drain shown(out.release_read(), 0);
    // The kill comes at a random moment of the keys, however long the start-up took.
    ASSERT_TRUE(shown.wait_for_bytes(SCROLL + FRAME, 60s)) << "round " << round << ": no picture";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    sim.end(SIGKILL);
    const std::string file = read_file("eeprom.bin");
    ASSERT_EQ(file.size(), 256U) << "round " << round;
    const std::string cells = file.substr(36, 4);
    ASSERT_TRUE(cells == std::string(4, '\0') || cells == std::string(4, '\xFF'))
        << "round " << round << ": a torn value";
    std::string rest = file;
    rest.replace(36, 4, 4, '\0');
    ASSERT_EQ(rest, base) << "round " << round;
    (cells[0] == 0 ? zero : minus_one)++;
    strays += static_cast<int>(entries().size()) - 1;
    start_again();
    ASSERT_EQ(entries(), std::vector<std::string>{"eeprom.bin"}) << "round " << round;
  }
  fs::remove(keyfile);
  std::cout << "kills: 60; Zero found 0 in " << zero << ", -1 in " << minus_one
            << "; files left beside it by a kill: " << strays
            << ", all removed at the next start\n";
  EXPECT_GT(minus_one, 0) << "no kill came after a confirm: the saves never reached the file";
}

TEST_F(EepromOnDisk, AFileThatCannotBeReadIsLeftAsItIs) {
  const std::string saved = std::string(1, '\xAA') + std::string(255, '\x07');
  write_file("eeprom.bin", saved);
  fs::permissions("eeprom.bin",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  const Output r = run_keys("ccvxxxvcvxv", 20, true); // tdescarga and Zero confirmed
  fs::permissions("eeprom.bin", fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(read_file("eeprom.bin"), saved);
  EXPECT_EQ(entries(), std::vector<std::string>{"eeprom.bin"});
  EXPECT_NE(r.err.find("eeprom.bin"), std::string::npos) << r.err;
}

// The file's identity: a save replaces it by another.
std::tuple<ino_t, time_t, long> identity(const char* file) {
  struct stat st {};
  if (::stat(file, &st) != 0) return {0, 0, -1};
  return {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

TEST_F(EepromOnDisk, TwoSimulatorsInOneFolderKeepEachOthersValues) {
  std::string image = first_start_image();
  image[12] = 30; // tdescarga
  image[16] = 7;  // Zero
  write_file("eeprom.bin", image);
  const auto written = identity("eeprom.bin");
  Pipe in_a;
  Pipe in_b;
  Pipe out_a;
  Pipe out_b;
  Child a(support::spawn({in_a.fd[0], out_a.fd[1], -1, false}));
  Child b(support::spawn({in_b.fd[0], out_b.fd[1], -1, false}));
  out_a.close_write();
  out_b.close_write();
  screens::Rows root = screens::ROOT;
  root[3] = " tdescarga        30";
  root[4] = " Zero              7";
  const std::string shown =
      std::string(SCROLL, '\n') + screens::frame(screens::BLANK) + screens::frame(root);
  support::Drain seen_a(out_a.release_read(), shown.size());
  support::Drain seen_b(out_b.release_read(), shown.size());
  // No key goes out before both have loaded the file and shown its values while neither has
  // saved: the two runs overlap whatever the machine's pace.
  ASSERT_TRUE(seen_a.wait_for_bytes(shown.size(), 60s)) << "the first one painted nothing";
  ASSERT_TRUE(seen_b.wait_for_bytes(shown.size(), 60s)) << "the second one painted nothing";
  ASSERT_EQ(seen_a.kept(), shown);
  ASSERT_EQ(seen_b.kept(), shown);
  ASSERT_EQ(read_file("eeprom.bin"), image);
  ASSERT_EQ(identity("eeprom.bin"), written) << "saved before any key";

  const auto send = [](Pipe& p, const std::string& keys) {
    ASSERT_EQ(::write(p.fd[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  // Each save is waited for, so the order of the saves is the order of the keys.
  std::string file;
  const auto saved = [&file](std::size_t cell, char value) {
    return support::eventually(
        [&] {
          file = read_file("eeprom.bin");
          return file.size() == 256 && file[cell] == value;
        },
        60s);
  };
  send(in_a, "ccvxxxv"); // tdescarga 33
  ASSERT_TRUE(saved(12, 33));
  send(in_b, "cccvxxxxxv"); // Zero 12, laid over the file that holds the other's tdescarga
  ASSERT_TRUE(saved(16, 12));
  EXPECT_EQ(file[12], 33) << "the second one's save undid the first one's value";
  send(in_a, "cvxv"); // then Zero 8, from its own picture's 7: the last save of a cell wins it
  ASSERT_TRUE(saved(16, 8));
  a.end(SIGTERM);
  b.end(SIGTERM);
  file = read_file("eeprom.bin");
  ASSERT_EQ(file.size(), 256U);
  EXPECT_EQ(file[12], 33);
  EXPECT_EQ(file[16], 8);
}

TEST_F(EepromOnDisk, ASaveThatFailsIsToldOnceAndThePictureIsUnchanged) {
  const std::string keys = "ccvxxxvcvxv";
  fs::create_directory("ok");
  fs::create_directory("ro");
  fs::permissions("ok", fs::perms::all);
  fs::current_path("ok");
  const Output good = run_keys(keys, 30);
  fs::current_path("../ro");
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  const Output failed = run_keys(keys, 30, true);
  fs::current_path("..");
  EXPECT_EQ(failed.out, good.out);
  EXPECT_EQ(good.err, "");
  ASSERT_NE(failed.err.find("eeprom.bin"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("not being saved"), std::string::npos) << failed.err;
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
}

// A value confirmed while another program holds the folder's lock is not lost: told once,
// then saved once the lock is free, whichever signal ends the program.
TEST_F(EepromOnDisk, AValueConfirmedWhileTheFolderIsLockedIsSavedOnceItIsFree) {
  const std::string notice = "pesadora: the folder . is locked by another program; the changes "
                             "of this run are not being saved.\n";
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::string image = first_start_image();
    image[12] = 30; // tdescarga
    write_file("eeprom.bin", image);
    Pipe in;
    Pipe out;
    Pipe err;
    std::optional<host::posix::FolderLock> lock(std::in_place, ".");
    ASSERT_TRUE(lock->locked());
    Child sim(support::spawn({in.fd[0], out.fd[1], err.fd[1], false}));
    out.close_write();
    err.close_write();
    support::Drain seen(out.release_read(), 0);
    support::Drain said(err.release_read(), 1 << 12);
    ASSERT_EQ(::write(in.fd[1], "ccvxxxv", 7), 7); // tdescarga 33
    ASSERT_TRUE(said.wait_for_bytes(notice.size(), 60s)) << said.kept();
    EXPECT_EQ(said.kept(), notice);
    EXPECT_EQ(read_file("eeprom.bin")[12], 30);
    lock.reset();
    sim.end(sig);
    EXPECT_EQ(read_file("eeprom.bin")[12], 33) << "signal " << sig;
    EXPECT_EQ(said.kept(), notice) << "signal " << sig;
  }
}

// A value that no save could put in the file by the end (SIGTERM here) is lost: the program
// ends with status 1, said in one sentence unless the run's notice already named that very
// failure.
TEST_F(EepromOnDisk, AValueStillUnsavedAtTheEndIsSaidAndTheEndFails) {
  const std::string locked = ": the folder . is locked by another program; the changes of this "
                             "run are not being saved.\n";
  std::vector<std::vector<std::string>> programs = {{support::simulator()}};
#ifdef PESADORA_LAB
  programs.push_back({PESADORA_LAB, "run", "--eeprom", "eeprom.bin"});
#endif
  for (const auto& program : programs) {
    for (const bool read_only_at_end : {false, true}) {
      write_file("eeprom.bin", first_start_image());
      ::chmod("eeprom.bin", 0644);
      Pipe in;
      Pipe err;
      std::optional<host::posix::FolderLock> lock(std::in_place, ".");
      ASSERT_TRUE(lock->locked());
      Child sim(support::spawn(program, {in.fd[0], -1, err.fd[1], false}));
      err.close_write();
      support::Drain said(err.release_read(), 1 << 12);
      ASSERT_EQ(::write(in.fd[1], "ccvxv", 5), 5); // tdescarga 21
      ASSERT_TRUE(said.wait_for_bytes(locked.size() + 8, 60s)) << said.kept();
      // Another failure at the end than the one told: that one is said too.
      if (read_only_at_end) {
        ::chmod("eeprom.bin", 0444);
        lock.reset();
      }
      const int status = sim.end(SIGTERM);
      lock.reset();
      // What the program said last may still be in the pipe when it has ended.
      ASSERT_TRUE(said.wait_for_end(60s)) << said.kept();
      const std::string name = program[0] + (read_only_at_end ? " read-only" : " locked");
      const std::string who = program.size() == 1 ? "pesadora" : "pesadora-lab";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << name << " " << status;
      const std::string at_end = read_only_at_end ? who + ": eeprom.bin is read-only, so it is "
                                                          "left as it is; the changes of this "
                                                          "run were not saved.\n"
                                                  : "";
      std::string want = who;
      want += locked;
      want += at_end;
      EXPECT_EQ(said.kept(), want) << name;
      EXPECT_EQ(read_file("eeprom.bin"), first_start_image()) << name;
    }
  }
  ::chmod("eeprom.bin", 0644);
}

// A FIFO as eeprom.bin: each save is one whole image into the pipe while a program reads it,
// and one that no program reads is said, as any save that fails, instead of going nowhere.
TEST_F(EepromOnDisk, AFifoIsWrittenWhileReadAndOneNoProgramReadsIsSaid) {
  ASSERT_EQ(::mkfifo("eeprom.bin", 0600), 0);
  const Output unread = run_keys("ccvxxxv", 20); // tdescarga 23
  EXPECT_NE(unread.err.find("eeprom.bin is a pipe that no program reads; the changes of this "
                            "run are not being saved."),
            std::string::npos)
      << unread.err;
  EXPECT_EQ(std::count(unread.err.begin(), unread.err.end(), '\n'), 1) << unread.err;

  host::posix::Fd reader(::open("eeprom.bin", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.is_open());
  const Output read = run_keys("ccvxxxv", 20);
  EXPECT_EQ(read.err, "");
  std::string saves;
  char buf[4096];
  for (ssize_t n = 0; (n = ::read(reader.get(), buf, sizeof buf)) > 0;) {
    saves.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(saves.size(), 2 * 256U) << "the first start's image and the confirm's";
  std::string confirmed = first_start_image();
  confirmed[12] = 23;
  EXPECT_EQ(saves.substr(0, 256), first_start_image());
  EXPECT_EQ(saves.substr(256), confirmed);
  EXPECT_TRUE(fs::is_fifo("eeprom.bin"));
  EXPECT_EQ(entries(), std::vector<std::string>{"eeprom.bin"});
}

// How a wait status reads: "exit N" or "signal N".
std::string ended(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A program in the current folder whose files may not grow at all (prlimit --fsize=0), with
// SIGXFSZ as a shell leaves it: what it says on standard error until `sentence` came or it
// ended, and its end: its own, or for one that `runs_on`, the one a SIGTERM sent then gives.
std::pair<std::string, int> with_no_room_to_grow(std::vector<const char*> argv,
                                                 const std::string& sentence, bool runs_on) {
  Pipe err;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = support::spawn(std::vector<std::string>(argv.begin(), argv.end()),
                                   {null, null, err.fd[1], false, [] {
                                      const rlimit none{0, 0};
                                      return std::signal(SIGXFSZ, SIG_DFL) != SIG_ERR &&
                                             ::setrlimit(RLIMIT_FSIZE, &none) == 0;
                                    }});
  ::close(null);
  err.close_write();
  support::Drain said(err.release_read(), 1 << 16);
  if (runs_on && said.wait_for_bytes(sentence.size(), 60s)) ::kill(pid, SIGTERM);
  const int status = support::wait_for(pid, 30s);
  said.wait_for_end(30s);
  return {said.kept(), status};
}

// A file that may not grow is a save that fails with the usual sentence, not an end without
// a word: the simulator runs on until it is asked to end, then ends with status 1 as its
// changes were not saved; the workbench ends with its status.
TEST_F(EepromOnDisk, AFileSizeLimitIsASaveThatFailsAndIsSaid) {
  struct Case {
    std::vector<const char*> argv;
    std::string err;
    bool runs_on;
    std::string end;
  };
  std::vector<Case> cases{{{support::simulator()},
                           "pesadora: eeprom.bin cannot be replaced (File too large); the "
                           "changes of this run are not being saved.\n",
                           true,
                           "exit 1"}};
#ifdef PESADORA_LAB
  cases.push_back({{PESADORA_LAB, "eeprom", "set", "eeprom.bin", "N=5"},
                   "pesadora-lab: eeprom.bin cannot be replaced (File too large)\n",
                   false,
                   "exit 2"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    const auto [err, status] = with_no_room_to_grow(c.argv, c.err, c.runs_on);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(ended(status), c.end);
    EXPECT_EQ(entries(), std::vector<std::string>{}) << "the temporary file was left";
  }
}

#ifdef PESADORA_LAB
// The workbench writes an image through the same EEPROM file.
TEST_F(EepromOnDisk, TheWorkbenchSetsAFifoWhileReadAndRefusesOneNoProgramReads) {
  ASSERT_EQ(::mkfifo("fifo.bin", 0600), 0);
  const labtest::Ran unread = labtest::lab({"eeprom", "set", "fifo.bin", "N=5"});
  EXPECT_EQ(unread.status, 2);
  EXPECT_EQ(unread.err, "pesadora-lab: fifo.bin is a pipe that no program reads\n");

  host::posix::Fd reader(::open("fifo.bin", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.is_open());
  const labtest::Ran read = labtest::lab({"eeprom", "set", "fifo.bin", "N=5"});
  EXPECT_EQ(read.status, 0) << read.err;
  std::string image(512, '\0');
  const ssize_t n = ::read(reader.get(), image.data(), image.size());
  ASSERT_EQ(n, 256);
  std::string want = first_start_image();
  want[28] = 5;
  want[29] = 0;
  EXPECT_EQ(image.substr(0, 256), want);
  EXPECT_TRUE(fs::is_fifo("fifo.bin"));
}
#endif

} // namespace
