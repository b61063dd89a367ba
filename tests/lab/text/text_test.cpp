// The workbench's text module: paths' bytes kept, numbers as the commands take them, and YAML
// quoting that reads back through libyaml as exactly what was quoted.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "lab/scenario/yaml_doc.h"
#include "lab/text/numbers.h"
#include "lab/text/paths.h"
#include "lab/text/yaml_quote.h"

namespace {

// On POSIX a path is bytes: UTF-8, Latin-1 that is no UTF-8, a folder and a file below it come
// back as they went in, and are the native path unchanged.
TEST(Text, PathsKeepTheirBytes) {
  const std::string utf8 = "se\xC3\xB1"
                           "al/\xC3\xB1"
                           "and\xC3\xBA.yaml";
  const std::string latin1 = "\xF1"
                             "and\xFA.yaml";
  for (const std::string& name : {utf8, latin1, std::string("/a b/c")}) {
    EXPECT_EQ(lab::utf8_of(lab::path_of(name)), name);
    EXPECT_EQ(lab::path_of(name).native(), name);
  }
  EXPECT_EQ(lab::utf8_of(lab::path_of("se\xC3\xB1"
                                      "al/\xF1.bin")
                             .filename()),
            "\xF1.bin");
}

TEST(Text, WholeNumbersAreDecimalOrHexAndNothingElse) {
  const struct {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"255", 255},
      {"0xFF", 255},
      {"-0x10", -16},
      {"-7", -7},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"0x", std::nullopt},
      {"1 ", std::nullopt},
      {" 1", std::nullopt},
      {"\t0x10", std::nullopt},
      {"\n-3", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lab::parse_integer(c.text), c.want) << c.text;
}

TEST(Text, RatiosAreNumbersInTheirRangeOnly) {
  EXPECT_EQ(lab::parse_ratio("2", 1e-6, 1e6), 2.0);
  EXPECT_EQ(lab::parse_ratio("1e-6", 1e-6, 1e6), 1e-6);
  for (const char* bad : {"", "max", "2x", "1e-7", "1000001", "nan", "inf", "-1", " 2", "2 ", "+2",
                          "0x10", "0x1p3", "1e", "e5", ".", "1..2", "1e3.5"}) {
    EXPECT_EQ(lab::parse_ratio(bad, 1e-6, 1e6), std::nullopt) << bad;
  }
}

// The value of `key: QUOTED` as libyaml reads it.
std::string read_back(const std::string& quoted) {
  const lab::yaml::Node doc = lab::yaml::parse("key: " + quoted + "\n");
  const lab::yaml::Node* v = doc.find("key");
  return v == nullptr ? std::string("(no key)") : v->value;
}

TEST(Text, EveryByteQuotedAsABytesReadsBackAsItsCharacter) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string quoted = lab::yaml_quoted(one, lab::Quoting::bytes);
    // U+0000 to U+00FF in UTF-8: one byte below 0x80, two from there on.
    std::string utf8;
    if (b < 0x80) {
      utf8 = one;
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
    EXPECT_EQ(read_back(quoted), utf8) << b << ": " << quoted;
  }
  EXPECT_EQ(lab::yaml_quoted("\x1b\xff", lab::Quoting::bytes), "\"\\x1b\\xff\"");
}

TEST(Text, TextQuotedReadsBackWholeWithItsLineFeedsAndControls) {
  const std::string text = "*>Se\xC3\xB1"
                           "al \"q\" \\ \x01\x7F\n second row*";
  const std::string quoted = lab::yaml_quoted(text, lab::Quoting::text);
  EXPECT_EQ(quoted, "\"*>Se\xC3\xB1"
                    "al \\\"q\\\" \\\\ \\x01\\x7F\\n second row*\"");
  EXPECT_EQ(read_back(quoted), text);
}

} // namespace
