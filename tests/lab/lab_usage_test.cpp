// pesadora-lab's usage errors that its options' own checks make (a value the parse takes but
// the command refuses, or what options say together): each refused before the command does
// anything, in one sentence and the usage hint, with status 2; and when two things are wrong,
// the one named is the one named first today.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/lab/lab_process.h"

namespace {

using labtest::lab;
using labtest::Ran;

constexpr const char* HINT = "\nRun with --help for more information.\n";
constexpr const char* NO_FORMAT = ": no format is known for this name; give --format ihex, or "
                                  "name it .hex or .ihex";

class LabUsage : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(LabUsage, EachRefusalIsOneSentenceAndStatusTwo) {
  support::write_file("img", std::string(256, '\0'));
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"eeprom", "set", "img"}, "set: expected ENTRY=VALUE or --cell CELL=BYTE"},
      {{"eeprom", "set"}, "IMAGE is required"},
      {{"eeprom", "export", "img"}, "export: expected OUT.hex"},
      {{"eeprom", "export", "img", "out.bin"}, std::string("export: out.bin") + NO_FORMAT},
      {{"eeprom", "export", "img", "out.HEX.txt"}, std::string("export: out.HEX.txt") + NO_FORMAT},
      {{"eeprom", "import", "in.bin", "img"}, std::string("import: in.bin") + NO_FORMAT},
      {{"picture", "-", "--keys", "12x"},
       "--keys: expected the keypad's keys c, x, v, z and e, not '1' at position 1"},
      {{"picture", "-", "--keys", "cq", "--eeprom", "missing"},
       "--keys: expected the keypad's keys c, x, v, z and e, not 'q' at position 2"},
      {{"picture", "--keys", "q"}, "OUT is required"},
      {{"serve", "--bind", "nothing"}, "--bind: expected an IPv4 or IPv6 address, not nothing"},
      {{"serve", "--bind", "::1x", "--port", "0"},
       "--bind: expected an IPv4 or IPv6 address, not ::1x"},
      {{"serve", "--speed", "0", "--bind", "x"},
       "--speed: expected a number from 0.000001 to 1000000000, or max, not 0"},
  };
  for (const auto& c : cases) {
    const Ran r = lab(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pesadora-lab: " + c.said + HINT);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(support::read_file("img"), std::string(256, '\0'));
  EXPECT_FALSE(std::filesystem::exists("out.bin"));
  EXPECT_FALSE(std::filesystem::exists("eeprom.bin"));
}

} // namespace
