// pesadora-lab picture, as a user runs it: the drawing after some keys, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tests/lab/lab_process.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using labtest::Ran;

class LabPicture : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(LabPicture, ThePictureAfterTheKeysOnTheImageGiven) {
  ASSERT_EQ(lab({"eeprom", "set", "es.bin", "lenguaje=2"}).status, 0);
  const Ran spanish = lab({"picture", "--eeprom", "es.bin", "--keys", "ccccvcccc", "-"});
  ASSERT_EQ(spanish.status, 0) << spanish.err;
  EXPECT_EQ(spanish.out.rfind("<svg ", 0), 0u);
  EXPECT_NE(spanish.out.find("<title> senal              \n"), std::string::npos) << spanish.out;
  EXPECT_NE(spanish.out.find("&gt;Se\xC3\xB1"
                             "al           0 u</title>"),
            std::string::npos);

  ASSERT_EQ(lab({"picture", "root.svg"}).status, 0);
  EXPECT_NE(support::read_file("root.svg").find("<title> WEIGTHER  SIMULATOR\n&gt;Weigth"),
            std::string::npos);
}

TEST_F(LabPicture, WhatItRefusesIsStatusTwoWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"picture", "--keys", "ccV", "-"}, "not 'V' at position 3"},
      {{"picture", "--eeprom", "nosuch.bin", "-"}, "nosuch.bin cannot be read"},
      {{"picture"}, "OUT is required"},
      {{"picture", "--eeprom", "/dev/zero", "-"}, "/dev/zero is larger than 256 bytes"},
      // An output it cannot write is refused as every command refuses one.
      {{"picture", "."}, "pesadora-lab: . is a folder, not a file\n"},
      {{"picture", "/dev/full"}, "pesadora-lab: /dev/full cannot be written (No space left"},
      {{"picture", "no/such/x.svg"}, "pesadora-lab: no/such/x.svg cannot be written (No such"},
      {{"picture", ""},
       "pesadora-lab: OUT: expected the name of the file to write, not an "
       "empty one\n"},
      // SVG is the one format: a name that says another would hold what its viewer cannot open.
      {{"picture", "x.png"}, "pesadora-lab: OUT: writes SVG only; name the file .svg, not .png\n"},
      {{"picture", "shot.JPEG"}, "name the file .svg, not .jpeg\n"},
      {{"picture", "--svg", "doc.pdf"}, "name the file .svg, not .pdf\n"},
  };
  for (const auto& c : cases) {
    const Ran r = lab(c.args);
    EXPECT_EQ(r.status, 2) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  for (const char* never : {"x.png", "shot.JPEG", "doc.pdf"})
    EXPECT_FALSE(std::filesystem::exists(never)) << never;
  // Standard output is an output given too: a full device is refused with its reason, once.
  const Ran full = lab({"picture", "-"}, "", "/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err,
            "pesadora-lab: standard output cannot be written (No space left on device)\n");
}

// Any other name is written as it is named: a device, a name with no extension, a folder with
// a dot in its name.
TEST_F(LabPicture, ANameWithNoOtherFormatsExtensionIsWritten) {
  ::mkdir("v1.2", 0755);
  for (const char* out : {"lcd", "v1.2/lcd", "lcd.SVG", "/dev/null"}) {
    const Ran r = lab({"picture", out});
    EXPECT_EQ(r.status, 0) << out << r.err;
    EXPECT_EQ(r.err, "") << out;
  }
  EXPECT_EQ(support::read_file("v1.2/lcd").rfind("<svg", 0), 0U);
}

} // namespace
