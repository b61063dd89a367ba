// What the EEPROM file does alike on every port, as one typed suite: each port's tests
// instantiate it with their own `Folder`, a fresh folder made current by its default
// constructor and removed by its destructor. The port's own cases (modes, links, pipes,
// devices, locks, kills) stay in its own test file.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/eeprom_file.h"

namespace eeprom_contract {

namespace fs = std::filesystem;
using Image = std::array<uint8_t, 256>;

inline std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline Image valid(uint8_t fill) {
  Image img{};
  img.fill(fill);
  img[0] = 0xAA;
  return img;
}

// A first start's image: the marker and the defaults the start-up writes.
inline Image first_start() {
  Image img{};
  img[0] = 0xAA;
  img[12] = 20;
  img[29] = 4; // N = 1024
  img[33] = 4; // D = 1024
  img[48] = 1;
  return img;
}

inline std::string bytes(const Image& img) { return {img.begin(), img.end()}; }

inline void write_image(host::EepromFile& f, const Image& img) {
  for (std::size_t c = 0; c < img.size(); ++c) f.write(static_cast<uint8_t>(c), img[c]);
}

// The names in a folder other than the file and the lock file a port may keep beside it.
inline std::string others(const fs::path& folder = ".") {
  std::string names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n != "eeprom.bin" && n != std::string("eeprom.bin") + host::LOCK_SUFFIX) names += n + " ";
  }
  return names;
}

template <class Folder> class EepromFileContract : public testing::Test {
protected:
  Folder folder_;
};

TYPED_TEST_SUITE_P(EepromFileContract);

// A first start: nothing read, every cell written, one 256-byte file and no temporary file,
// in the current folder and in another one.
TYPED_TEST_P(EepromFileContract, AFirstStartsSaveWritesTheWholeImageAndNothingBeside) {
  fs::create_directory("sub");
  for (const std::string folder : {".", "sub"}) {
    SCOPED_TRACE(folder);
    const std::string path = folder + "/eeprom.bin";
    host::EepromFile f(path);
    Image img{};
    EXPECT_EQ(f.load(img), 0U);
    write_image(f, valid(7));
    ASSERT_EQ(f.save().error, "");
    EXPECT_EQ(read_all(path), bytes(valid(7)));
    EXPECT_EQ(others(folder), folder == "." ? "sub " : "");
    Image again{};
    EXPECT_EQ(host::EepromFile(path).load(again), 256U);
    EXPECT_EQ(again, valid(7));
  }
}

// Two runs of one folder: each save lays only its own cells over the file as it is now, and
// the last save of a cell wins it.
TYPED_TEST_P(EepromFileContract, TwoRunsKeepEachOthersCells) {
  write_all("eeprom.bin", bytes(valid(0)));
  host::EepromFile one("eeprom.bin");
  host::EepromFile two("eeprom.bin");
  Image img{};
  one.load(img);
  two.load(img);
  one.write(12, 23);
  ASSERT_EQ(one.save().error, "");
  two.write(16, 5);
  ASSERT_EQ(two.save().error, "");
  one.write(16, 6);
  ASSERT_EQ(one.save().error, "");
  const std::string file = read_all("eeprom.bin");
  ASSERT_EQ(file.size(), 256U);
  EXPECT_EQ(file[12], 23) << "the second writer kept the first one's cell";
  EXPECT_EQ(file[16], 6) << "the last save of a cell wins it";
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0xAA);
  EXPECT_EQ(others(), "");
}

TYPED_TEST_P(EepromFileContract, AFirstStartSavedAfterAnotherRunsValidImageLeavesItsValuesAlone) {
  host::EepromFile editor("eeprom.bin");
  host::EepromFile idle("eeprom.bin");
  Image img{};
  ASSERT_EQ(editor.load(img), 0U);
  ASSERT_EQ(idle.load(img), 0U);
  write_image(editor, first_start());
  write_image(idle, first_start());
  ASSERT_EQ(editor.save().error, "");
  editor.write(16, 5); // Zero confirmed at 5
  ASSERT_EQ(editor.save().error, "");

  ASSERT_EQ(idle.save().error, "");
  EXPECT_EQ(read_all("eeprom.bin")[16], 5) << "the idle run's defaults were laid over Zero";
  EXPECT_FALSE(idle.pending());

  idle.write(12, 30); // what the idle run confirms later is saved as usual
  ASSERT_EQ(idle.save().error, "");
  const std::string file = read_all("eeprom.bin");
  EXPECT_EQ(file[12], 30);
  EXPECT_EQ(file[16], 5);
}

TYPED_TEST_P(EepromFileContract, AFirstStartOverAnInvalidImageIsSavedWhole) {
  // No file, a file without the marker, a short file that holds the marker alone, and one that
  // became invalid after the start.
  for (const std::string& old : {std::string(), std::string(256, '\x55'), std::string("\xAA")}) {
    for (const bool meanwhile : {false, true}) {
      SCOPED_TRACE(std::to_string(old.size()) + (meanwhile ? " bytes, then zeros" : " bytes"));
      fs::remove("eeprom.bin");
      if (!old.empty()) write_all("eeprom.bin", old);
      host::EepromFile f("eeprom.bin");
      Image img{};
      f.load(img);
      write_image(f, first_start());
      if (meanwhile) write_all("eeprom.bin", bytes(Image{}));
      ASSERT_EQ(f.save().error, "");
      EXPECT_EQ(read_all("eeprom.bin"), bytes(first_start()));
      // What the user confirms afterwards is saved as usual.
      f.write(40, 77);
      ASSERT_EQ(f.save().error, "");
      EXPECT_EQ(read_all("eeprom.bin")[40], 77);
    }
  }
}

// Files that are no image of this run are neither read as one nor written, and the reason is
// one sentence naming the file; a save that fails leaves its cells for the next one.
TYPED_TEST_P(EepromFileContract, AFileItMayNotUseIsLeftAsItIs) {
  const std::string too_long =
      "eeprom.bin is longer than 256 bytes, which no EEPROM image is, and is left as it is";
  struct Case {
    const char* name;
    std::string content; // a folder when empty
    std::string says;    // the whole sentence, or its start
  };
  for (const Case& c : {Case{"a folder", "", "eeprom.bin could not be read at start-up ("},
                        Case{"a longer file", std::string(300, 'T'), too_long}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all("eeprom.bin");
    if (c.content.empty()) {
      fs::create_directory("eeprom.bin");
    } else {
      write_all("eeprom.bin", c.content);
    }
    host::EepromFile f("eeprom.bin");
    Image img{};
    img.fill(0x55);
    const Image before = img;
    EXPECT_EQ(f.load(img), 0U);
    EXPECT_EQ(img, before) << "the image is left as it was";
    write_image(f, first_start());
    const host::Written w = f.save();
    EXPECT_EQ(w.error.substr(0, c.says.size()), c.says);
    f.write(16, 5);
    EXPECT_FALSE(f.save().ok());
    EXPECT_TRUE(f.unsaved());
    if (c.content.empty()) {
      EXPECT_TRUE(fs::is_directory("eeprom.bin"));
    } else {
      EXPECT_EQ(read_all("eeprom.bin"), c.content);
    }
    EXPECT_EQ(others(), "");
  }
}

// A file that grew longer than an image after the start (another file put in its place) is
// not cut to an image by the next save.
TYPED_TEST_P(EepromFileContract, AFileThatGrewLongerMeanwhileIsNotCut) {
  write_all("eeprom.bin", bytes(valid(3)));
  host::EepromFile f("eeprom.bin");
  Image img{};
  EXPECT_EQ(f.load(img), 256U);
  const std::string text(1000, 'T');
  write_all("eeprom.bin", text);
  f.write(16, 5);
  EXPECT_EQ(f.save().error,
            "eeprom.bin is longer than 256 bytes, which no EEPROM image is, and is left as it is");
  EXPECT_EQ(read_all("eeprom.bin"), text);
}

// Whoever saves it, a superuser too: the owner's choice holds, said in the same words on
// every system. The cells wait in memory and reach the file once it may be written again.
TYPED_TEST_P(EepromFileContract, AFileItsOwnerMadeReadOnlyIsLeftAsItIsAndItsCellsWait) {
  const std::string kept = bytes(valid(4));
  write_all("eeprom.bin", kept);
  const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions("eeprom.bin", writable, fs::perm_options::remove);
  host::EepromFile f("eeprom.bin");
  Image img{};
  ASSERT_EQ(f.load(img), 256U);
  f.write(12, 23);
  const host::Written w = f.save();
  EXPECT_EQ(w.error, "eeprom.bin is read-only, so it is left as it is");
  EXPECT_TRUE(w.refused);
  EXPECT_EQ(read_all("eeprom.bin"), kept);
  EXPECT_EQ(others(), "");

  fs::permissions("eeprom.bin", fs::perms::owner_write, fs::perm_options::add);
  f.write(16, 5);
  ASSERT_EQ(f.save().error, "");
  std::string want = kept;
  want[12] = 23;
  want[16] = 5;
  EXPECT_EQ(read_all("eeprom.bin"), want);
}

// What a killed writer left beside the file goes at the next start; names that only look
// alike stay.
TYPED_TEST_P(EepromFileContract, OnlyItsOwnTemporaryFilesAreRemovedAtStart) {
  write_all("eeprom.bin", bytes(valid(2)));
  const char* const kept[] = {"eeprom.bin.pesadora-abc", "eeprom.bin.pesadora-a1b2c3d",
                              "eeprom.bin.pesadora-toolongname", "eeprom.bin.backup",
                              "other.bin.pesadora-a1b2c3"};
  for (const char* n : kept) write_all(n, "a user's");
  write_all("eeprom.bin.pesadora-a1b2c3", "left by a kill");
  fs::create_directory("eeprom.bin.pesadora-dir123");
  Image img{};
  EXPECT_EQ(host::EepromFile("eeprom.bin").load(img), 256U);
  EXPECT_EQ(img, valid(2));
  EXPECT_FALSE(fs::exists("eeprom.bin.pesadora-a1b2c3"));
  for (const char* n : kept) EXPECT_TRUE(fs::exists(n)) << n;
  EXPECT_TRUE(fs::is_directory("eeprom.bin.pesadora-dir123"));
}

// A short file is read as far as it goes; the cells after it keep what the caller had.
TYPED_TEST_P(EepromFileContract, AShortFileIsReadAsFarAsItGoes) {
  write_all("eeprom.bin", std::string("\xAA\x01\x02", 3));
  Image img{};
  img.fill(0xFF);
  EXPECT_EQ(host::EepromFile("eeprom.bin").load(img), 3U);
  EXPECT_EQ(img[0], 0xAA);
  EXPECT_EQ(img[2], 0x02);
  EXPECT_EQ(img[3], 0xFF);
}

REGISTER_TYPED_TEST_SUITE_P(EepromFileContract, AFirstStartsSaveWritesTheWholeImageAndNothingBeside,
                            TwoRunsKeepEachOthersCells,
                            AFirstStartSavedAfterAnotherRunsValidImageLeavesItsValuesAlone,
                            AFirstStartOverAnInvalidImageIsSavedWhole, AFileItMayNotUseIsLeftAsItIs,
                            AFileThatGrewLongerMeanwhileIsNotCut,
                            AFileItsOwnerMadeReadOnlyIsLeftAsItIsAndItsCellsWait,
                            OnlyItsOwnTemporaryFilesAreRemovedAtStart,
                            AShortFileIsReadAsFarAsItGoes);

} // namespace eeprom_contract
