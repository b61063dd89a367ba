// The EEPROM file on a real file system: links, permissions, odd entries, and safety when the
// process dies in the middle of a rewrite.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/host.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

// An image of one repeated byte makes a mixed or partial write visible at once.
std::array<uint8_t, 256> filled(uint8_t v) {
  std::array<uint8_t, 256> img{};
  img.fill(v);
  return img;
}

// The iterator skips "." and "..", so 1 means the file stands alone and a temporary left beside it
// would make 2.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

class EepromFile : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(EepromFile, StoreCreatesTheFileWithTheUsualModeAndLeavesNothingBeside) {
  // A fixed mask makes the expected mode 0644 whatever mask the tests were started with. The mask
  // belongs to the whole process, so it is put back right after the store.
  const mode_t old = ::umask(022);
  host::eeprom_store(filled(7));
  ::umask(old);
  EXPECT_EQ(read_file("eeprom.bin"), std::string(256, '\7'));
  EXPECT_EQ(fs::status("eeprom.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(entries("."), 1U);
}

TEST_F(EepromFile, StoreKeepsTheModeOfAnExistingFile) {
  write_file("eeprom.bin", "x");
  // Mode 0600 differs from the 0644 a new file gets, so a store that replaced the file without
  // carrying its mode over would show here.
  fs::permissions("eeprom.bin", fs::perms::owner_read | fs::perms::owner_write);
  host::eeprom_store(filled(1));
  EXPECT_EQ(fs::status("eeprom.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EepromFile, ASymbolicLinkKeepsPointingAndItsTargetReceivesTheBytes) {
  fs::create_directory("store");
  write_file("store/real.bin", "old");
  fs::create_symlink("store/real.bin", "eeprom.bin");
  host::eeprom_store(filled(9));
  EXPECT_TRUE(fs::is_symlink("eeprom.bin"));
  EXPECT_EQ(fs::read_symlink("eeprom.bin"), "store/real.bin");
  EXPECT_EQ(read_file("store/real.bin"), std::string(256, '\x09'));
  // The link's target lies in another directory, so leftovers of the rewrite are looked for there.
  EXPECT_EQ(entries("store"), 1U);

  std::array<uint8_t, 256> back{};
  EXPECT_EQ(host::eeprom_load(back), 256U);
  EXPECT_EQ(back, filled(9));
}

TEST_F(EepromFile, ADanglingLinkCreatesItsTarget) {
  fs::create_symlink("target.bin", "eeprom.bin");
  host::eeprom_store(filled(3));
  EXPECT_TRUE(fs::is_symlink("eeprom.bin"));
  EXPECT_EQ(read_file("target.bin"), std::string(256, '\3'));
}

TEST_F(EepromFile, ADirectoryNamedLikeTheFileIsNeitherReadNorReplaced) {
  fs::create_directory("eeprom.bin");
  // Filled with 5 beforehand, so that the comparison shows a load returning 0 leaves the caller's
  // buffer untouched.
  std::array<uint8_t, 256> img = filled(5);
  EXPECT_EQ(host::eeprom_load(img), 0U);
  EXPECT_EQ(img, filled(5));
  host::eeprom_store(filled(6));
  EXPECT_TRUE(fs::is_directory("eeprom.bin"));
  EXPECT_EQ(entries("."), 1U);
}

// Run in a child that gives up root, so that permissions hold as they do for a user.
template <class F> void as_user(F body) {
  // Permission checks do not bind root, so the body runs in a child that can drop its rights for
  // good while the test process keeps its own. A failed expectation in the child would not reach
  // the parent, so the body answers with a bool that becomes the exit status.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 2
    // tells a failed drop from a body that returned false, which gives 1. Leaving by _exit keeps
    // the child from running the exit handlers it inherited from the test program.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status to compare, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EepromFile, AFileTheUserMayNotWriteIsLeftAsItIs) {
  write_file("eeprom.bin", "keep me");
  // The directory is open to all, so the child can reach it under its other user id and only the
  // file's own mode stands in the way.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions("eeprom.bin",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  as_user([] {
    host::eeprom_store(filled(1));
    return read_file("eeprom.bin") == "keep me" && entries(".") == 1;
  });
}

TEST_F(EepromFile, AReadOnlyDirectoryKeepsItsFileAndStillTakesWritesInPlace) {
  fs::create_directory("ro");
  fs::permissions("ro", fs::perms::all);
  // 300 bytes are longer than an image, so a write in place must also cut the tail: the child
  // expects exactly 256.
  write_file("ro/eeprom.bin", std::string(300, 'o'));
  fs::permissions("ro/eeprom.bin", fs::perms::all);
  // Mode 0555 lets nobody but root add or remove entries, which rules out a new file put in the
  // old one's place. It is set last, since the file had to be created first.
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(dir.path(), fs::perms::all);
  as_user([] {
    if (::chdir("ro") != 0) return false;
    host::eeprom_store(filled(4));
    return read_file("eeprom.bin") == std::string(256, '\4') && entries(".") == 1;
  });
  as_user([] {
    // The unlink has to fail: it proves that the directory's mode really binds this child, without
    // which the write in place above would show nothing.
    if (::chdir("ro") != 0 || ::unlink("eeprom.bin") == 0) return false;
    host::eeprom_store(filled(4));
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
    host::eeprom_store(filled(4));
    std::array<uint8_t, 256> img{};
    // With no file there and no right to create one, the store must come back without effect and
    // the load must find 0 bytes.
    return host::eeprom_load(img) == 0 && entries(".") == 0;
  });
}

// A child rewrites the file without pause, each image a different byte value; it is killed at
// a random moment. The file must be some whole image, never an empty or mixed one.
TEST_F(EepromFile, KillingTheWriterAtAnyMomentLeavesAWholeImage) {
  std::mt19937 rng(12345); // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed replays a failure
  for (int round = 0; round < 100; ++round) {
    // Puts a whole image in place before the fork, so the check holds even when the child dies
    // before its first store.
    host::eeprom_store(filled(0));
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The value runs from 1 to 250 and starts over (250 % 250 + 1 = 1), so the child never
      // writes the parent's 0.
      for (uint8_t v = 1;; v = static_cast<uint8_t>(v % 250 + 1)) host::eeprom_store(filled(v));
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been waited for, so nothing can change the file during this read.
    const std::string bytes = read_file("eeprom.bin");
    ASSERT_EQ(bytes.size(), 256U) << "round " << round;
    ASSERT_EQ(bytes, std::string(256, bytes[0])) << "round " << round;
    // A killed writer cannot tidy up, so leftovers are allowed here, unlike in the other tests,
    // and are removed so they do not pile up over the rounds.
    for (const auto& e : fs::directory_iterator(".")) {
      if (e.path().filename() != "eeprom.bin") fs::remove(e.path());
    }
  }
}

} // namespace
