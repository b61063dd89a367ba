// The EEPROM file on a real file system: links, permissions, odd entries, and safety when the
// process dies in the middle of a rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/common/eeprom_host.h"
#include "platform/eeprom_file.h"
#include "tests/platform/eeprom_file_contract.h"
#include "tests/support/eeprom_save.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

using support::filled;

// A whole image written and saved, as a first start's 25 cells are.
bool store(const support::Cells& img) { return support::save_whole("eeprom.bin", img).ok(); }

std::size_t load(std::array<uint8_t, 256>& img) {
  host::EepromFile f("eeprom.bin");
  return f.load(img);
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

class EepromFile : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(EepromFile, StoreCreatesTheFileWithTheUsualModeAndLeavesNothingBeside) {
  const mode_t old = ::umask(022);
  store(filled(7));
  ::umask(old);
  EXPECT_EQ(read_file("eeprom.bin"), std::string(256, '\7'));
  EXPECT_EQ(fs::status("eeprom.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(entries("."), 1U);
}

TEST_F(EepromFile, StoreKeepsTheModeOfAnExistingFile) {
  write_file("eeprom.bin", "x");
  fs::permissions("eeprom.bin", fs::perms::owner_read | fs::perms::owner_write);
  store(filled(1));
  EXPECT_EQ(fs::status("eeprom.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EepromFile, ASymbolicLinkKeepsPointingAndItsTargetReceivesTheBytes) {
  fs::create_directory("store");
  write_file("store/real.bin", "old");
  fs::create_symlink("store/real.bin", "eeprom.bin");
  store(filled(9));
  EXPECT_TRUE(fs::is_symlink("eeprom.bin"));
  EXPECT_EQ(fs::read_symlink("eeprom.bin"), "store/real.bin");
  EXPECT_EQ(read_file("store/real.bin"), std::string(256, '\x09'));
  EXPECT_EQ(entries("store"), 1U);

  std::array<uint8_t, 256> back{};
  EXPECT_EQ(load(back), 256U);
  EXPECT_EQ(back, filled(9));
}

TEST_F(EepromFile, ADanglingLinkCreatesItsTarget) {
  fs::create_symlink("target.bin", "eeprom.bin");
  store(filled(3));
  EXPECT_TRUE(fs::is_symlink("eeprom.bin"));
  EXPECT_EQ(read_file("target.bin"), std::string(256, '\3'));
}

// The first `bytes` bytes a descriptor gives, waiting at most ten seconds for each piece.
std::string take(int fd, std::size_t bytes) {
  std::string got;
  char buf[256];
  while (got.size() < bytes) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10'000) <= 0) break;
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, bytes - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A pipe or a device is written in place and stays what it is. The file is opened for writing
// only, so a pipe that no program reads is refused instead of taking the image to nowhere.
TEST_F(EepromFile, APipeOrADeviceIsWrittenInPlaceAndAPipeNoOneReadsIsAnError) {
  const std::string image(256, '\7');
  struct Case {
    const char* what;
    std::function<int()> make; // makes eeprom.bin; the descriptor that reads it, or -1
    const char* error;         // of a save that fails
  };
  const std::vector<Case> cases{
      {"a FIFO no program reads", [] { return ::mkfifo("eeprom.bin", 0600) == 0 ? -1 : -2; },
       "eeprom.bin is a pipe that no program reads"},
      {"a FIFO that is read",
       [] {
         if (::mkfifo("eeprom.bin", 0600) != 0) return -2;
         return ::open("eeprom.bin", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       nullptr},
      {"a link to /dev/null", [] { return ::symlink("/dev/null", "eeprom.bin") == 0 ? -1 : -2; },
       nullptr},
      {"a link to a pseudo-terminal",
       [] {
         const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -2;
         const std::string slave = ::ptsname(master);
         termios raw{};
         const int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (s < 0 || ::tcgetattr(s, &raw) != 0) return -2;
         ::cfmakeraw(&raw); // the bytes as they are, no CR added to a LF
         const bool ok =
             ::tcsetattr(s, TCSANOW, &raw) == 0 && ::symlink(slave.c_str(), "eeprom.bin") == 0;
         ::close(s);
         return ok ? master : -2;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int reader = c.make();
    ASSERT_NE(reader, -2);
    struct stat before {};
    ASSERT_EQ(::stat("eeprom.bin", &before), 0);
    host::EepromFile f("eeprom.bin");
    std::array<uint8_t, 256> scratch{};
    f.load(scratch);
    for (std::size_t cell = 0; cell < image.size(); ++cell) f.write(static_cast<uint8_t>(cell), 7);
    const host::Written w = f.save();
    EXPECT_EQ(w.error, c.error == nullptr ? "" : c.error);
    if (reader >= 0) {
      EXPECT_EQ(take(reader, image.size()), image);
    }
    struct stat after {};
    EXPECT_EQ(::stat("eeprom.bin", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (reader >= 0) ::close(reader); // a pseudo-terminal's slave goes with its master
    EXPECT_EQ(entries("."), 1U);
    fs::remove("eeprom.bin");
  }
}

// Run in a child that gives up root, so that permissions hold as they do for a user.
template <class F> void as_user(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EepromFile, AFileTheUserMayNotWriteIsLeftAsItIs) {
  write_file("eeprom.bin", "keep me");
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions("eeprom.bin",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  as_user([] {
    store(filled(1));
    return read_file("eeprom.bin") == "keep me" && entries(".") == 1;
  });
}

TEST_F(EepromFile, AReadOnlyDirectoryKeepsItsFileAndStillTakesWritesInPlace) {
  fs::create_directory("ro");
  fs::permissions("ro", fs::perms::all);
  write_file("ro/eeprom.bin", std::string(256, 'o'));
  fs::permissions("ro/eeprom.bin", fs::perms::all);
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(dir.path(), fs::perms::all);
  as_user([] {
    if (::chdir("ro") != 0) return false;
    store(filled(4));
    return read_file("eeprom.bin") == std::string(256, '\4') && entries(".") == 1;
  });
  as_user([] {
    if (::chdir("ro") != 0 || ::unlink("eeprom.bin") == 0) return false;
    store(filled(4));
    return true;
  });
}

TEST_F(EepromFile, ReadOnlyDirectoryWithoutAFileStaysEmpty) {
  fs::create_directory("ro");
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(dir.path(), fs::perms::all);
  as_user([] {
    if (::chdir("ro") != 0) return false;
    store(filled(4));
    std::array<uint8_t, 256> img{};
    return load(img) == 0 && entries(".") == 0;
  });
}

// A child rewrites the file without pause, each image a different byte value; it is killed at
// a random moment. The file must be some whole image, never an empty or mixed one.
TEST_F(EepromFile, KillingTheWriterAtAnyMomentLeavesAWholeImage) {
  std::mt19937 rng(12345); // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed replays a failure
  std::size_t strays = 0;
  for (int round = 0; round < 100; ++round) {
    store(filled(0));
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (uint8_t v = 1;; v = static_cast<uint8_t>(v % 250 + 1)) store(filled(v));
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string bytes = read_file("eeprom.bin");
    ASSERT_EQ(bytes.size(), 256U) << "round " << round;
    ASSERT_EQ(bytes, std::string(256, bytes[0])) << "round " << round;
    strays += entries(".") - 1;
    std::array<uint8_t, 256> img{};
    load(img); // the next start
    ASSERT_EQ(entries("."), 1U) << "round " << round << ": a file left beside eeprom.bin";
  }
  std::cout << "kills: 100; files left by a kill and removed at the next start: " << strays << "\n";
}

TEST_F(EepromFile, AFileThatCannotBeReadIsNeverWritten) {
  write_file("eeprom.bin", "keep me");
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions("eeprom.bin", fs::perms::owner_write | fs::perms::others_write);
  as_user([] {
    host::EepromFile f("eeprom.bin");
    std::array<uint8_t, 256> img{};
    if (f.load(img) != 0) return false;
    f.write(3, 3);
    const host::Written w = f.save();
    return w.error.find("eeprom.bin") != std::string::npos && !f.pending();
  });
  fs::permissions("eeprom.bin", fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(read_file("eeprom.bin"), "keep me");
}

} // namespace

namespace {

TEST_F(EepromFile, AFileLongerThanAnImageIsNeitherReadNorCutNorWritten) {
  const std::string text(300, 'T');
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link" : "in place");
    std::filesystem::remove("eeprom.bin");
    write_file("notes.txt", text);
    if (linked) {
      fs::create_symlink("notes.txt", "eeprom.bin");
    } else {
      fs::rename("notes.txt", "eeprom.bin");
    }
    host::EepromFile f("eeprom.bin");
    std::array<uint8_t, 256> img{};
    EXPECT_EQ(f.load(img), 0U);
    EXPECT_EQ(img, filled(0));
    eeprom_contract::write_image(f, eeprom_contract::first_start());
    const host::Written w = f.save();
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error, "eeprom.bin is longer than 256 bytes, which no EEPROM image is, and is "
                       "left as it is");
    f.write(16, 5);
    EXPECT_FALSE(f.save().ok());
    EXPECT_EQ(read_file("eeprom.bin"), text);
    EXPECT_EQ(entries("."), linked ? 2U : 1U);
  }
}

} // namespace

// A save the lock kept out of the file waits, and goes in once the lock is free again.
namespace {

std::vector<std::string> notices;
void note(std::string_view line) { notices.emplace_back(line); }
void no_slow_pass() {}

// Holds a folder's or a lock file's lock as `flock` does, from another open file.
class Held {
public:
  explicit Held(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~Held() { ::close(fd_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

private:
  int fd_;
};

TEST_F(EepromFile, ASaveTheLockKeptOutIsRetriedAndTheFileThenHoldsTheValue) {
  ASSERT_TRUE(store(filled(0xAA)));
  notices.clear();
  host::common::EepromSaver saver("eeprom.bin");
  std::array<uint8_t, 256> img{};
  ASSERT_EQ(saver.load(img), 256U);
  {
    const Held lock(".");
    saver.write(7, 21);
    saver.pass_end(no_slow_pass, note);
    EXPECT_TRUE(saver.file().unsaved());
    // Retried without waiting while the lock is held: still one notice.
    EXPECT_FALSE(saver.flush(note).ok());
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0], "pesadora: the folder . is locked by another program; the changes of "
                          "this run are not being saved.");
    EXPECT_EQ(saver.file().on_disk()[7], 0xAA) << "the file as it is, not as it is meant to be";
  }
  EXPECT_EQ(saver.flush(note).error, "");
  EXPECT_FALSE(saver.file().unsaved());
  EXPECT_EQ(static_cast<uint8_t>(read_file("eeprom.bin")[7]), 21);
  EXPECT_EQ(saver.file().on_disk()[7], 21);
  EXPECT_EQ(notices.size(), 1U);
}

// Mode 0333: the folder cannot be opened, so its lock is a file beside eeprom.bin. A superuser
// can open the folder all the same, and takes the lock file's lock as well once it is there:
// the lock file made before the mode is set shows both.
TEST_F(EepromFile, AFolderThatCannotBeReadIsLockedThroughALockFile) {
  ASSERT_TRUE(store(filled(0xAA)));
  write_file("eeprom.bin.pesadora-lock", "");
  fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::owner_exec |
                                  fs::perms::group_write | fs::perms::group_exec |
                                  fs::perms::others_write | fs::perms::others_exec);
  host::EepromFile f("eeprom.bin");
  std::array<uint8_t, 256> img{};
  EXPECT_EQ(f.load(img), 256U);
  f.write(7, 21);
  {
    const Held lock("eeprom.bin.pesadora-lock");
    const host::Written w = f.save(host::LockWait::none);
    EXPECT_FALSE(w.ok());
    EXPECT_NE(w.error.find("is locked by another program"), std::string::npos) << w.error;
  }
  EXPECT_EQ(f.save().error, "");
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(static_cast<uint8_t>(read_file("eeprom.bin")[7]), 21);
}

// As a user the system holds to the mode bits (a superuser's test drops to nobody): the first
// save makes the lock file, whose lock then keeps a second simulator out, and two simulators
// saving one after the other keep each other's cells.
TEST_F(EepromFile, InAFolderThatCannotBeReadTwoSimulatorsShareTheLockFile) {
  ASSERT_TRUE(store(filled(0xAA)));
  fs::permissions("eeprom.bin", fs::perms::all);
  fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::owner_exec |
                                  fs::perms::group_write | fs::perms::group_exec |
                                  fs::perms::others_write | fs::perms::others_exec);
  as_user([] {
    if (::open(".", O_RDONLY | O_DIRECTORY) >= 0) return false; // the mode holds for this user
    host::EepromFile one("eeprom.bin");
    host::EepromFile two("eeprom.bin");
    std::array<uint8_t, 256> img{};
    if (one.load(img) != 256 || two.load(img) != 256) return false;
    one.write(7, 21);
    two.write(9, 30);
    if (!one.save().ok() || ::access("eeprom.bin.pesadora-lock", F_OK) != 0) return false;
    two.write(10, 31);
    {
      const Held lock("eeprom.bin.pesadora-lock");
      if (two.save(host::LockWait::none).ok()) return false;
    }
    if (!two.save().ok()) return false;
    const std::string bytes = read_file("eeprom.bin");
    return bytes[7] == 21 && bytes[9] == 30 && bytes[10] == 31;
  });
  fs::permissions(dir.path(), fs::perms::owner_all);
}
} // namespace

namespace eeprom_contract {
// The contract every port keeps, here on POSIX.
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, EepromFileContract, support::TempDir);
} // namespace eeprom_contract
