// The workbench's files on Windows, in a real folder under wine: bounded reads, replaces that
// keep the old file on failure and the attributes on success, refusals, devices written in
// place, UTF-8 names, links written through, and what killed writers left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/eeprom_file.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a folder holds, names sorted, space-separated.
std::string names(const fs::path& dir = ".") {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  std::string all;
  for (const std::string& n : found) all += n + " ";
  return all;
}

// A fresh folder, current for the length of a test.
class WindowsFiles : public testing::Test {
protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("pesadora-files-" + std::to_string(GetCurrentProcessId()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    for (const auto& e : fs::directory_iterator(dir_))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

private:
  fs::path previous_;
  fs::path dir_;
};

TEST_F(WindowsFiles, AReadStopsAtItsLimit) {
  fs::create_directory("folder");
  put_file("ten", "0123456789");
  struct Case {
    const char* path;
    std::size_t limit;
    const char* result; // the text, or the error
  };
  const Case cases[] = {
      {"ten", 10, "0123456789"},
      {"ten", 9, "ten is larger than 9 bytes, the most such a file may hold"},
      {"ten", 0, "ten is larger than 0 bytes, the most such a file may hold"},
      {"folder", 100, "folder is a folder, not a file"},
      {"none", 100, "none cannot be read (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    try {
      EXPECT_EQ(host::read_file(c.path, c.limit), c.result);
    } catch (const host::FileError& e) {
      EXPECT_STREQ(e.what(), c.result);
    }
  }
}

// A replace leaves no file beside the target and keeps the target's attributes; a file in
// another folder than the current one is replaced in its own.
TEST_F(WindowsFiles, AReplaceKeepsTheAttributesAndLeavesNothingBeside) {
  fs::create_directory("out");
  put_file("out/report.xml", "old report");
  ASSERT_NE(SetFileAttributesW(L"out\\report.xml", FILE_ATTRIBUTE_HIDDEN), 0);
  const bool kept_by_wine = (GetFileAttributesW(L"out\\report.xml") & FILE_ATTRIBUTE_HIDDEN) != 0;
  const host::Written w = host::write_file("out/report.xml", "new report");
  EXPECT_EQ(w.error, "");
  EXPECT_FALSE(w.refused);
  EXPECT_EQ(contents("out/report.xml"), "new report");
  EXPECT_EQ(names(), "out ");
  EXPECT_EQ(names("out"), "report.xml ");
  if (!kept_by_wine) GTEST_SKIP() << "this file system keeps no hidden attribute under wine";
  EXPECT_NE(GetFileAttributesW(L"out\\report.xml") & FILE_ATTRIBUTE_HIDDEN, 0U);
}

// A folder and a read-only file are refused before anything is tried.
TEST_F(WindowsFiles, AFolderAndAReadOnlyFileAreRefused) {
  fs::create_directory("folder");
  put_file("locked.yaml", "old");
  ASSERT_NE(SetFileAttributesW(L"locked.yaml", FILE_ATTRIBUTE_READONLY), 0);
  struct Case {
    const char* path;
    const char* says;
  };
  for (const Case c : {Case{"folder", "folder is a folder, not a file"},
                       Case{"locked.yaml", "locked.yaml is read-only, so it is left as it is"}}) {
    SCOPED_TRACE(c.path);
    const host::Written w = host::write_file(c.path, "new");
    EXPECT_EQ(w.error, c.says);
    EXPECT_TRUE(w.refused);
  }
  EXPECT_EQ(contents("locked.yaml"), "old");
  EXPECT_EQ(names(), "folder locked.yaml ");
}

// A name so long that no temporary file fits beside it: the write fails, says so, and the old
// file stays whole with nothing beside it.
TEST_F(WindowsFiles, AFailedReplaceKeepsTheOldFile) {
  const std::string name = std::string(245, 'r') + ".txt";
  put_file(name, "old");
  const std::string err = host::write_file(name, "new").error;
  EXPECT_EQ(err.rfind(name + " cannot be written (", 0), 0U) << err;
  EXPECT_EQ(contents(name), "old");
  EXPECT_EQ(names(), name + " ");
}

// A device is written in place: nothing is made in the folder.
TEST_F(WindowsFiles, TheNullDeviceIsWrittenInPlace) {
  for (const char* device : {"NUL", "nul"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(host::path_kind(device), host::PathKind::other);
    const host::Written w = host::write_file(device, "discarded");
    EXPECT_EQ(w.error, "");
    EXPECT_FALSE(w.refused);
  }
  EXPECT_EQ(names(), "");
}

TEST_F(WindowsFiles, PathsAreToldApart) {
  fs::create_directory("folder");
  put_file("file", "x");
  EXPECT_EQ(host::path_kind("folder"), host::PathKind::folder);
  EXPECT_EQ(host::path_kind("file"), host::PathKind::regular);
  EXPECT_EQ(host::path_kind("none"), host::PathKind::missing);
  EXPECT_EQ(host::path_kind("none/deeper"), host::PathKind::missing);
}

// Paths are UTF-8: the file has the name the user typed.
TEST_F(WindowsFiles, AUtf8NameIsTheFilesName) {
  EXPECT_EQ(host::write_file("caf\xC3\xA9.yaml", "x").error, "");
  EXPECT_NE(GetFileAttributesW(L"caf\u00E9.yaml"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(host::read_file("caf\xC3\xA9.yaml", 1), "x");
}

// A file reached through a symbolic link is replaced, and the link stays: the workbench's
// writes and the EEPROM file's saves alike, with nothing left beside the link or the file.
TEST_F(WindowsFiles, ALinkIsWrittenThroughAndStays) {
  const char* links = std::getenv("PESADORA_LINKS");
  if (links == nullptr) GTEST_SKIP() << "ctest's windows.links makes the links (wine makes none)";
  const fs::path dir = links;
  EXPECT_EQ(host::write_file((dir / "text").string(), "new").error, "");
  host::EepromFile eeprom((dir / "eeprom.bin").string());
  std::array<uint8_t, 256> image{};
  EXPECT_EQ(eeprom.load(image), 256U);
  eeprom.write(0, 0xAA);
  eeprom.write(7, 42);
  ASSERT_EQ(eeprom.save().error, "");
  EXPECT_EQ(contents(dir / "real" / "text"), "new");
  const std::string saved = contents(dir / "real" / "eeprom.bin");
  ASSERT_EQ(saved.size(), 256U);
  EXPECT_EQ(saved[7], 42);
  EXPECT_EQ(names(dir), "eeprom.bin real text ");
  EXPECT_EQ(names(dir / "real"), "eeprom.bin eeprom.bin.pesadora-lock text ");
}

// The next write of a file removes the temporary files that killed writers left beside it;
// one its writer still holds, and names that only look alike, stay.
TEST_F(WindowsFiles, AKilledWritersTemporaryFileGoesAtTheNextWrite) {
  // Gone: six letters and digits in either case, as either port names them.
  for (const char* n : {"out.txt.pesadora-a1b2c3", "out.txt.pesadora-ABC123"}) put_file(n, "x");
  // A user's: the wrong length, other characters, another file's.
  const char* users[] = {"out.txt.pesadora-abc", "out.txt.pesadora-my.bak",
                         "out.txt.pesadora-old!!!", "out.txt.pesadora-2024-1",
                         "other.pesadora-a1b2c3"};
  for (const char* n : users) put_file(n, "x");
  const HANDLE held =
      CreateFileW(L"out.txt.pesadora-zz9zz9", GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(host::write_file("out.txt", "new").error, "");
  CloseHandle(held);
  EXPECT_EQ(names(), "other.pesadora-a1b2c3 out.txt out.txt.pesadora-2024-1 out.txt.pesadora-abc "
                     "out.txt.pesadora-my.bak out.txt.pesadora-old!!! out.txt.pesadora-zz9zz9 ");
}

// The probe makes its file and removes it at once; a folder that does not exist is its error.
TEST_F(WindowsFiles, TheProbeLeavesNothing) {
  EXPECT_EQ(host::probe_beside("recording.yaml"), 0);
  EXPECT_EQ(host::probe_beside("none/recording.yaml"), ENOENT);
  EXPECT_EQ(names(), "");
}

} // namespace
