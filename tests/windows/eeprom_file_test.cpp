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

#include "host/eeprom_file.h"

namespace {

namespace fs = std::filesystem;
using Image = std::array<uint8_t, 256>;
using host::EepromFile;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Image valid(uint8_t fill) {
  Image img{};
  img.fill(fill);
  img[0] = 0xAA;
  return img;
}

std::string bytes(const Image& img) { return {img.begin(), img.end()}; }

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
class WindowsEeprom : public testing::Test {
protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ =
        fs::temp_directory_path() / ("pesadora-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    SetFileAttributesW((dir_ / "eeprom.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The names in a folder other than the file and its lock.
  static std::string others(const fs::path& folder = ".") {
    std::string names;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      if (n != "eeprom.bin" && n != "eeprom.bin.pesadora-lock") names += n + " ";
    }
    return names;
  }

private:
  fs::path previous_;
  fs::path dir_;
};

// A first start: nothing read, every cell written, one 256-byte file and no temporary file.
TEST_F(WindowsEeprom, AFirstStartsSaveWritesTheWholeImageAndNothingBeside) {
  // In the current folder, and in another one: the file is replaced in its own folder.
  fs::create_directory("sub");
  for (const char* folder : {".", "sub"}) {
    SCOPED_TRACE(folder);
    const std::string path = std::string(folder) + "/eeprom.bin";
    EepromFile f(path);
    Image img{};
    EXPECT_EQ(f.load(img), 0U);
    const Image want = valid(7);
    for (std::size_t c = 0; c < want.size(); ++c) f.write(static_cast<uint8_t>(c), want[c]);
    ASSERT_EQ(f.save().error, "");
    EXPECT_EQ(read_file(path), bytes(want));
    EXPECT_EQ(others(folder), folder == std::string(".") ? "sub " : "");
    Image again{};
    EXPECT_EQ(EepromFile(path).load(again), 256U);
    EXPECT_EQ(again, want);
  }
}

// Two runs of one folder: each save lays only its own cells over the file as it is now.
TEST_F(WindowsEeprom, TwoRunsKeepEachOthersCells) {
  write_file("eeprom.bin", bytes(valid(0)));
  EepromFile a("eeprom.bin");
  EepromFile b("eeprom.bin");
  Image ia{};
  Image ib{};
  a.load(ia);
  b.load(ib);
  a.write(12, 30);
  b.write(16, 5);
  ASSERT_EQ(a.save().error, "");
  ASSERT_EQ(b.save().error, "");
  const std::string file = read_file("eeprom.bin");
  ASSERT_EQ(file.size(), 256U);
  EXPECT_EQ(file[12], 30);
  EXPECT_EQ(file[16], 5);
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0xAA);
}

// A first start's defaults never cover an image that another run saved meanwhile; over an
// invalid image they are saved whole.
TEST_F(WindowsEeprom, AFirstStartsDefaultsGoOnlyWhereNoValidImageIs) {
  struct Case {
    const char* name;
    bool other_saved_valid;
  };
  for (const Case c :
       {Case{"another run saved a valid image", true}, Case{"the file stays invalid", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove("eeprom.bin");
    EepromFile first("eeprom.bin");
    Image img{};
    first.load(img);
    const Image defaults = valid(1);
    for (std::size_t i = 0; i < defaults.size(); ++i)
      first.write(static_cast<uint8_t>(i), defaults[i]);
    const Image other = c.other_saved_valid ? valid(9) : Image{};
    write_file("eeprom.bin", bytes(other));
    ASSERT_EQ(first.save().error, "");
    EXPECT_EQ(read_file("eeprom.bin"), bytes(c.other_saved_valid ? other : defaults));
    // What the user confirms afterwards is saved as usual.
    first.write(40, 77);
    ASSERT_EQ(first.save().error, "");
    EXPECT_EQ(read_file("eeprom.bin")[40], 77);
  }
}

// Files that are no image of this run are neither read as one nor written, and the reason is
// one sentence naming the file.
TEST_F(WindowsEeprom, AFileItMayNotUseIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::string content; // a folder when empty
    const char* says;
  };
  const Case cases[] = {
      {"longer than an image", std::string(257, 'x'), "is longer than 256 bytes"},
      {"a folder in its place", "", "could not be read at start-up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all("eeprom.bin", ec);
    if (c.content.empty()) {
      fs::create_directory("eeprom.bin");
    } else {
      write_file("eeprom.bin", c.content);
    }
    EepromFile f("eeprom.bin");
    Image img{};
    img.fill(0x55);
    const Image before = img;
    EXPECT_EQ(f.load(img), 0U);
    EXPECT_EQ(img, before) << "the image is left as it was";
    f.write(3, 3);
    const host::Written w = f.save();
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error.rfind("eeprom.bin ", 0), 0U) << w.error;
    EXPECT_NE(w.error.find(c.says), std::string::npos) << w.error;
    if (c.content.empty()) {
      EXPECT_TRUE(fs::is_directory("eeprom.bin"));
    } else {
      EXPECT_EQ(read_file("eeprom.bin"), c.content);
    }
  }
}

// A file that grew longer than an image after the start (another file put in its place) is
// not cut to an image by the next save.
TEST_F(WindowsEeprom, AFileThatGrewLongerMeanwhileIsNotCut) {
  write_file("eeprom.bin", bytes(valid(3)));
  EepromFile f("eeprom.bin");
  Image img{};
  EXPECT_EQ(f.load(img), 256U);
  const std::string text(1000, 'T');
  write_file("eeprom.bin", text);
  f.write(16, 5);
  const host::Written w = f.save();
  EXPECT_NE(w.error.find("is longer than 256 bytes"), std::string::npos) << w.error;
  EXPECT_EQ(read_file("eeprom.bin"), text);
}

// The null device takes the image in place: nothing is read, nothing made in the folder.
TEST_F(WindowsEeprom, TheNullDeviceTakesTheImageInPlace) {
  EepromFile f("NUL");
  Image img{};
  EXPECT_EQ(f.load(img), 0U);
  f.write(0, 0xAA);
  EXPECT_EQ(f.save().error, "");
  EXPECT_TRUE(fs::is_empty("."));
}

// A read-only file is not written, and the save says so: the attribute stops every user on
// Windows, and the save honours it under wine run by root too.
TEST_F(WindowsEeprom, AReadOnlyFileIsNotWritten) {
  write_file("eeprom.bin", bytes(valid(4)));
  ASSERT_NE(SetFileAttributesW(L"eeprom.bin", FILE_ATTRIBUTE_READONLY), 0);
  EepromFile f("eeprom.bin");
  Image img{};
  EXPECT_EQ(f.load(img), 256U);
  f.write(20, 99);
  const host::Written w = f.save();
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.error, "eeprom.bin is read-only, so it is left as it is");
  EXPECT_EQ(read_file("eeprom.bin"), bytes(valid(4)));
  EXPECT_EQ(others(), "");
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
    write_file("eeprom.bin", bytes(valid(4)));
    if (c.folder) {
      fs::create_directory(lock);
    } else {
      write_file(lock, "");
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
    EXPECT_EQ(read_file("eeprom.bin"), bytes(valid(4)));
    SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(lock);
  }
}

// What a killed writer left beside the file goes at the next start; names that only look alike
// stay.
TEST_F(WindowsEeprom, OnlyItsOwnTemporaryFilesAreRemovedAtStart) {
  write_file("eeprom.bin", bytes(valid(2)));
  for (const char* n : {"eeprom.bin.pesadora-a1b2c3", "eeprom.bin.pesadora-abc",
                        "eeprom.bin.pesadora-a1b2c3d", "other.bin.pesadora-a1b2c3"}) {
    write_file(n, "x");
  }
  Image img{};
  EXPECT_EQ(EepromFile("eeprom.bin").load(img), 256U);
  EXPECT_EQ(img, valid(2));
  EXPECT_FALSE(fs::exists("eeprom.bin.pesadora-a1b2c3"));
  for (const char* n :
       {"eeprom.bin.pesadora-abc", "eeprom.bin.pesadora-a1b2c3d", "other.bin.pesadora-a1b2c3"}) {
    EXPECT_TRUE(fs::exists(n)) << n;
  }
}

// A temporary file that its writer still holds is no leftover: it stays until the writer is
// gone.
TEST_F(WindowsEeprom, AWritersTemporaryFileStaysWhileItIsHeld) {
  write_file("eeprom.bin", bytes(valid(2)));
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
    EXPECT_TRUE(whole(read_file("eeprom.bin"))) << "cells of two saves";
  }
  Image img{};
  EXPECT_EQ(EepromFile("eeprom.bin").load(img), 256U);
  EXPECT_EQ(others(), "");
}

// A short file is read as far as it goes; the cells after it keep what the caller had.
TEST_F(WindowsEeprom, AShortFileIsReadAsFarAsItGoes) {
  write_file("eeprom.bin", std::string("\xAA\x01\x02", 3));
  Image img{};
  img.fill(0xFF);
  EXPECT_EQ(EepromFile("eeprom.bin").load(img), 3U);
  EXPECT_EQ(img[0], 0xAA);
  EXPECT_EQ(img[2], 0x02);
  EXPECT_EQ(img[3], 0xFF);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == SAVE_LOOP) return save_in_a_loop();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
