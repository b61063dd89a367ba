// pesadora-lab run's numbers: what is out of range is refused before the firmware starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/lab/lab_process.h"

namespace {

using labtest::lab;
using labtest::Ran;

// Starts `run` as a process with values for --passes and --speed and judges it from outside, by
// status, error text and output. A refused value must give status 2 and an empty standard output,
// which shows that the option was checked before the firmware printed anything. An accepted value
// must give status 0 and an output whose length tells how many passes were made. The temporary
// folder is the current one, so the runner's files and a stray eeprom.bin would land there.
class LabRun : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(LabRun, NumbersOutOfRangeAreRefusedWithOneSentence) {
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number can hold, so it must be
  // refused rather than wrap round to 0.
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--passes", "-1"}, "pesadora-lab: --passes: expected a whole number from 0 to "},
      {{"--passes", "18446744073709551616"}, "--passes: expected a whole number"},
      {{"--passes", "99999999999999999999999"}, "--passes: expected a whole number"},
      {{"--passes", "+5"}, "--passes: expected a whole number"},
      {{"--passes", "5x"}, "--passes: expected a whole number"},
      {{"--passes", ""}, "--passes: expected a whole number"},
      {{"--speed", "1e-13"}, "pesadora-lab: --speed: expected a number from 0.000001 to "},
      {{"--speed", "0"}, "--speed: expected a number"},
      {{"--speed", "-1"}, "--speed: expected a number"},
      {{"--speed", "nan"}, "--speed: expected a number"},
      {{"--speed", "1e10"},
       "--speed: expected a number from 0.000001 to 1000000000, or max, not 1e10\n"},
      {{"--speed", ""}, "--speed: expected a number"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"run", "--eeprom", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = lab(args);
    // The trace reads both the option and its value, so a case needs at least two words.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the firmware started";
  }
  EXPECT_FALSE(std::filesystem::exists("eeprom.bin"));
}

TEST_F(LabRun, NumbersInRangeAreTakenAsWritten) {
  const struct {
    std::vector<std::string> args;
    std::size_t repaints;
  } cases[] = {
      {{"--passes", "0", "--speed", "0.000001"}, 0}, // no pass: no pause
      {{"--passes", "007"}, 7},
      {{"--passes", "3", "--speed", "1e9"}, 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"run", "--eeprom", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = lab(args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.status, 0) << r.err;
    // The start-up text takes 58 bytes and each pass adds a picture of 144, so 007 gives 58 + 144
    // * 7 = 1066 bytes and no pass leaves 58.
    EXPECT_EQ(r.out.size(), 58 + 144 * c.repaints);
  }
}

} // namespace
