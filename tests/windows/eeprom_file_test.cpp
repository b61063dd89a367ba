// The Windows EEPROM file on a real folder under wine: the replace, the merge of two runs, a
// first start's defaults, files that are left alone, what killed writers left, failed saves, and
// a saver killed while it saves (the test program started again as that saver).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <windows.h>

#include "platform/eeprom_file.h"
#include "tests/platform/eeprom_file_contract.h"

namespace {

namespace fs = std::filesystem;
using eeprom_contract::Image;
using host::EepromFile;

using eeprom_contract::bytes;
using eeprom_contract::valid;

// An image that one save of the saver below wrote: the marker, then one value in every cell.
bool whole(const std::string& file) {
  return file.size() == 256 && static_cast<uint8_t>(file[0]) == 0xAA &&
         file.find_first_not_of(file[1], 1) == std::string::npos;
}

constexpr std::string_view SAVE_LOOP = "--save-in-a-loop";

// The child of the kill test: saves whole images in eeprom.bin, each cell of one save holding
// the same value, and tells each save on standard output, until it is killed.
int save_in_a_loop() {
  EepromFile f("eeprom.bin");
  Image img{};
  f.load(img);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (unsigned n = 0;; ++n) {
    const Image next = valid(static_cast<uint8_t>(n % 200 + 1));
    for (std::size_t c = 0; c < next.size(); ++c) f.write(static_cast<uint8_t>(c), next[c]);
    if (!f.save().ok()) return 1;
    DWORD done = 0;
    if (WriteFile(out, "s", 1, &done, nullptr) == 0) return 1;
  }
}

// Starts this program as a saver, waits for some of its saves and kills it.
void kill_while_saving() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE from_child = nullptr;
  HANDLE to_parent = nullptr;
  ASSERT_NE(CreatePipe(&from_child, &to_parent, &inherit, 0), 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0U);
  std::wstring command = std::wstring(L"\"") + self + L"\" ";
  command.append(SAVE_LOOP.begin(), SAVE_LOOP.end());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = to_parent;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  ASSERT_NE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &start, &child),
            0);
  CloseHandle(to_parent);
  // Some saves done, the next under way: the kill falls anywhere in a save. Meanwhile starts
  // read the file and remove leftovers: they see whole images, and never the saver's own
  // temporary file, which it holds.
  std::size_t saves = 0;
  char buf[16];
  DWORD n = 0;
  while (saves < 40 && ReadFile(from_child, buf, sizeof buf, &n, nullptr) != 0 && n > 0) {
    saves += n;
    Image seen{};
    EXPECT_EQ(EepromFile("eeprom.bin").load(seen), 256U);
    EXPECT_TRUE(whole(bytes(seen))) << "a start saw a part of a save";
  }
  EXPECT_GE(saves, 40U) << "the saver stopped by itself";
  TerminateProcess(child.hProcess, 9);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  CloseHandle(from_child);
}

// A fresh folder, current for the length of a test.
class WindowsFolder {
public:
  WindowsFolder()
      : previous_(fs::current_path()),
        dir_(fs::temp_directory_path() /
             ("pesadora-" + std::to_string(GetCurrentProcessId()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  ~WindowsFolder() {
    fs::current_path(previous_);
    SetFileAttributesW((dir_ / "eeprom.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  WindowsFolder(const WindowsFolder&) = delete;
  WindowsFolder& operator=(const WindowsFolder&) = delete;

private:
  fs::path previous_;
  fs::path dir_;
};

class WindowsEeprom : public testing::Test {
protected:
  // The names in a folder other than the file and its lock.
  static std::string others(const fs::path& folder = ".") {
    return eeprom_contract::others(folder);
  }

private:
  WindowsFolder folder_;
};

// The null device takes the image in place: nothing is read, nothing made in the folder.
TEST_F(WindowsEeprom, TheNullDeviceTakesTheImageInPlace) {
  EepromFile f("NUL");
  Image img{};
  EXPECT_EQ(f.load(img), 0U);
  f.write(0, 0xAA);
  EXPECT_EQ(f.save().error, "");
  EXPECT_TRUE(fs::is_empty("."));
}

// A lock name that is there and cannot be locked stops the save, as a lock that fails on Linux
// does, rather than letting it go on without the lock, which would let two simulators' saves
// undo each other.
TEST_F(WindowsEeprom, ALockNameThatCannotBeLockedFailsTheSave) {
  struct Case {
    const char* name;
    bool folder; // else a read-only file
    const char* says;
  };
  const Case cases[] = {
      {"a folder", true, "eeprom.bin.pesadora-lock is a folder"},
      {"a read-only file", false, "eeprom.bin.pesadora-lock is read-only"},
  };
  const std::wstring lock = L"eeprom.bin.pesadora-lock";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eeprom_contract::write_all("eeprom.bin", bytes(valid(4)));
    if (c.folder) {
      fs::create_directory(lock);
    } else {
      eeprom_contract::write_all(lock, "");
      ASSERT_NE(SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    }
    EepromFile f("eeprom.bin");
    Image img{};
    EXPECT_EQ(f.load(img), 256U);
    f.write(20, 99);
    const host::Written w = f.save();
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error.rfind("eeprom.bin cannot be locked: ", 0), 0U) << w.error;
    EXPECT_NE(w.error.find(c.says), std::string::npos) << w.error;
    EXPECT_EQ(eeprom_contract::read_all("eeprom.bin"), bytes(valid(4)));
    SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(lock);
  }
}

// A temporary file that its writer still holds is no leftover: it stays until the writer is
// gone.
TEST_F(WindowsEeprom, AWritersTemporaryFileStaysWhileItIsHeld) {
  eeprom_contract::write_all("eeprom.bin", bytes(valid(2)));
  const HANDLE held =
      CreateFileW(L"eeprom.bin.pesadora-k1l2m3", GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Image img{};
  EepromFile("eeprom.bin").load(img);
  EXPECT_TRUE(fs::exists("eeprom.bin.pesadora-k1l2m3"));
  CloseHandle(held);
  EepromFile("eeprom.bin").load(img);
  EXPECT_EQ(others(), "");
}

// Saves killed at any moment leave a whole image, written by one save, and the next start
// leaves nothing beside it.
TEST_F(WindowsEeprom, ASaverKilledAtAnyMomentLeavesAWholeImage) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    kill_while_saving();
    EXPECT_TRUE(whole(eeprom_contract::read_all("eeprom.bin"))) << "cells of two saves";
  }
  Image img{};
  EXPECT_EQ(EepromFile("eeprom.bin").load(img), 256U);
  EXPECT_EQ(others(), "");
}

} // namespace

namespace eeprom_contract {
// The contract every port keeps, here on Windows.
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, EepromFileContract, WindowsFolder);
} // namespace eeprom_contract

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == SAVE_LOOP) return save_in_a_loop();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
