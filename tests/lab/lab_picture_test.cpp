// pesadora-lab picture, as a user runs it: the drawing after some keys, and what it refuses.
#include <gtest/gtest.h>

#include <string>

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
  };
  for (const auto& c : cases) {
    const Ran r = lab(c.args);
    EXPECT_EQ(r.status, 2) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

} // namespace
