// Walking, editing and saving through the real executable: keys from a file, picture from a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/wait.h>

#include "tests/e2e/screens.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using screens::frame;
using screens::frame_at;
using support::read_file;

// Runs the simulator on strings of keys and compares chosen repaints of its panel, and the bytes
// of eeprom.bin, with what the menu should show and save. A fresh fixture gives each test its own
// folder, while the runs within one test share that folder's eeprom.bin. So the order of the runs
// matters: a later one starts from what an earlier one saved, which is how a restart is tested.
class Menu : public testing::Test {
protected:
  support::TempDir cwd;

  // The picture once every key has had its pass: repaint k shows the panel after k keys.
  static std::string after(const std::string& keys) {
    // Repaint 0 is the blank frame, so with no keys the first menu is repaint 1. Numbering from 0
    // is also why k + 1 repaints are asked for.
    const std::size_t k = std::max<std::size_t>(keys.size(), 1);
    return frame_at(support::run_keys(keys, k + 1).out, k);
  }
};

TEST_F(Menu, WalksEverySubmenuAndBack) {
  const std::string walk = "ccccc"
                           "v" +
                           std::string(15, 'c') +
                           "z"
                           "ccccv"
                           "z";
  const auto r = support::run_keys(walk, walk.size() + 1);
  const struct {
    std::size_t keys;
    const screens::Rows& rows;
  } checks[] = {
      {0, screens::BLANK},      {5, screens::ROOT_SCROLLED}, {6, screens::OTROS},
      {21, screens::OTROS_END}, {22, screens::ROOT},         {27, screens::SENAL},
      {28, screens::ROOT},
  };
  for (const auto& c : checks) {
    EXPECT_EQ(frame_at(r.out, c.keys), frame(c.rows)) << c.keys;
  }
}

TEST_F(Menu, ASavedEditIsFoundAgainAfterARestart) {
  EXPECT_NE(after("ccccvcvcccv").find("N            1021 p"), std::string::npos);
  // Row 7 starts at byte 4 * 7 = 28, low byte first: 1021 is 0x03FD, kept as FD 03 00 00. The
  // explicit length keeps the two zero bytes in the expected string.
  EXPECT_EQ(read_file("eeprom.bin").substr(28, 4), std::string("\xFD\x03\0\0", 4));
  EXPECT_EQ(after("ccccv"),
            frame({" senal              ", ">adc0            0 p", " N            1021 p",
                   " D            1024 p", " Zero            0 u", " Signal          0 u"}));
}

TEST_F(Menu, LanguageSwitchGivesTheSpanishLabelsNowAndAtTheNextStart) {
  EXPECT_EQ(after("cccccvvxv"),
            frame({" otros              ", ">idioma            2", " bootloader!        ",
                   " inicializa!        ", " temps           0 s", " PORTA             0"}));
  EXPECT_EQ(after(""), frame(screens::RAIZ));
  after("ccccvcvcccv");
  EXPECT_EQ(after("ccccv"), frame(screens::SENAL_ES));
}

TEST_F(Menu, EepromPeekShowsTheImageCells) {
  const std::string to_address = "cccccv"
                                 "ccccccc"
                                 "v"; // otros, EEPROM@, edit
  const struct {
    int address;
    // Cell 12 is the low byte of row 3, whose default is 20. Address 256 wraps round to cell 0 and
    // shows its marker, 0xAA = 170.
    const char* shown;
  } peeks[] = {{0, "EEPROM=         170"},
               {12, "EEPROM=          20"},
               {255, "EEPROM=           0"},
               {256, "EEPROM=         170"}};
  for (const auto& p : peeks) {
    const std::string keys =
        to_address + std::string(static_cast<std::size_t>(p.address), 'x') + "vc";
    const std::string picture = after(keys);
    EXPECT_NE(picture.find(p.shown), std::string::npos) << p.address << "\n" << picture;
  }
}

TEST_F(Menu, BootloaderEndsWithStatusOneAndItsRequestInByte255) {
  const auto r = support::run_keys("cccccvcv", 1000);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  // Eight keys would give repaints 0 to 8, but the last key ends the program before its repaint,
  // leaving eight.
  EXPECT_EQ(r.out.size(), 58U + 8U * 144U) << "it ends in the pass of the key";
  const std::string file = read_file("eeprom.bin");
  ASSERT_EQ(file.size(), 256U);
  EXPECT_EQ(file[255], '\xFF');
  const std::string peek = "cccccv"
                           "ccccccc"
                           "v" +
                           std::string(255, 'x') + "vc";
  EXPECT_NE(after(peek).find("EEPROM=         255"), std::string::npos);
}

TEST_F(Menu, InicializaBringsTheDefaultsBackAtTheNextStart) {
  after("ccccvcvcccv"); // N = 1021
  const std::string before = read_file("eeprom.bin");
  const std::string shown = after("cccccvccv");
  const std::string file = read_file("eeprom.bin");
  EXPECT_NE(shown.find(">inicializate!"), std::string::npos) << "the menu goes on";
  // Byte 0, the marker, is left out of the comparison; the defaults replace the saved rows only at
  // the next start, which also writes the marker again.
  EXPECT_EQ(file.substr(1), before.substr(1)) << "the saved values are still in the file";
  EXPECT_EQ(after("ccccv"), frame(screens::SENAL));
  EXPECT_EQ(read_file("eeprom.bin")[0], '\xAA');
}

} // namespace
