// The scenario format in-process: what the YAML reader refuses and where, the keys, the
// limits, RE2 patterns, the time limit and the blinking edit marker.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "lab/scenario/runner.h"
#include "lab/scenario/scenario.h"
#include "tests/support/temp_dir.h"

namespace {

using lab::Scenario;
using lab::Step;

// The error the text is, or "" when it is a scenario.
std::string error_of(const std::string& text) {
  // Only ScenarioError is turned into text; another exception leaves the helper and fails the test
  // that called it.
  try {
    lab::parse_scenario("s.yaml", text);
  } catch (const lab::ScenarioError& e) {
    return e.what();
  }
  return "";
}

// Parses and runs in one go. A text that does not parse throws out of here, so callers pass only
// valid scenarios and look at the outcome.
lab::Outcome run(const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return lab::run_scenario(lab::parse_scenario("s.yaml", text), lab::RunLimits{limit});
}

struct Case {
  std::string text;
  std::string error; // the message begins with it
};

void expect_errors(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Only the first c.error.size() characters are compared, so a case may leave out the tail of a
    // long message. An empty expected error would match whatever came back, which is why texts
    // that must be accepted are checked with error_of directly.
    const std::string got = error_of(c.text);
    // The text is cut to 200 characters for the failure message, since some cases are megabytes
    // long.
    EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.text.substr(0, 200) << "\n" << got;
  }
}

TEST(ScenarioFormat, WhatYamlRefusesIsAnErrorWithItsLineAndColumn) {
  // Columns count characters from 1, not bytes: in "name: café \xFF" the bad byte is the 13th byte
  // but stands at column 12, as é takes two bytes. An unfinished text is reported one past its
  // last character, so the open quote at column 11 followed by ccv gives column 15. The text with
  // a zero byte passes its length, 32, or the string would end before the zero. Of 65 opening
  // brackets, the 65th is the one refused.
  expect_errors({
      {"steps:\n  - keys: \"ccv", "s.yaml:2:15: found unexpected end of stream"},
      {"", "s.yaml:1:1: expected a scenario"},
      {"# nothing but a comment\n", "s.yaml:2:1: expected a scenario"},
      {std::string("steps:\n  - wait: 1\n  - keys: c\0\n", 32), "s.yaml:3:12: control characters"},
      {"steps:\n  - wait: \x01\n", "s.yaml:2:11: control characters are not allowed"},
      {"name: caf\xC3\xA9 \xFF\nsteps: []\n", "s.yaml:1:12: invalid leading UTF-8 octet"},
      {"name: \xE9t\xE9\nsteps: []\n", "s.yaml:1:8: invalid trailing UTF-8 octet"},
      {"steps:\n  - wait: 1\n   - wait: 2\n", "s.yaml:3:4:"},
      {"steps:\n\t- wait: 1\n", "s.yaml:2:1: found character that cannot start"},
      {"steps: [\n", "s.yaml:2:1: did not find expected node content"},
      {"steps: {wait: 1\n", "s.yaml:2:1:"},
      {"steps:\n  - expect-row: {row: 3, is: \"x}\n", "s.yaml:3:1: found unexpected end"},
      {"steps: []\n---\nsteps: []\n", "s.yaml:2:1: a scenario is one YAML document"},
      {"steps:\n  - wait: &n 1\n  - wait: *n\n", "s.yaml:3:11: an alias (*n) has no use"},
      {"steps:\n  - wait: !!int 1\n", "s.yaml:2:11: a tag (tag:yaml.org,2002:int)"},
      {"steps:\n  - {? [a]: 1}\n", "s.yaml:2:8: a key must be a single text"},
      {std::string(65, '[') + std::string(65, ']'), "s.yaml:1:65: nested more than 64 levels"},
  });
  // Checked apart from the table because it must be accepted: the anchor is harmless until an
  // alias refers to it.
  EXPECT_EQ(error_of("steps:\n  - wait: &n 1\n"), "") << "an anchor alone changes nothing";
}

// Entries are compared by what they mean, not by how they are spelled: 12 and 0xC are one cell, N
// and senal/N one entry. The place given is that of the second occurrence. Two different keys in
// one step are refused as well, but as a malformed step, at the step's own column.
TEST(ScenarioFormat, AKeyGivenTwiceAtAnyLevelIsAnError) {
  expect_errors({
      {"steps:\n  - wait: 1\nsteps:\n  - wait: 2\n",
       "s.yaml:3:1: the key \"steps\" is given twice"},
      {"steps:\n  - expect-row: {row: 1, row: 2, is: x}\n", "s.yaml:2:26: the key \"row\""},
      {"steps:\n  - keys: {press: c, times: 2, times: 3}\n", "s.yaml:2:32: the key \"times\""},
      {"eeprom:\n  values:\n    N: 5\n    N: 6\nsteps: []\n", "s.yaml:4:5: the key \"N\""},
      {"steps:\n  - expect-eeprom: {12: 1, 0xC: 2}\n", "s.yaml:2:28: this cell is given twice"},
      {"steps:\n  - expect-value: {N: 1, senal/N: 1}\n", "s.yaml:2:26: this entry is given twice"},
      {"steps:\n  - wait: 1\n    keys: c\n", "s.yaml:2:5: expected a step: a map of one key"},
  });
}

TEST(ScenarioFormat, KeysAreOnlyTheKeypadsUnlessWrittenRaw) {
  // The column points at the offending character inside the value, counted in the file's text and
  // not in the decoded keys: in "cc\0" the quote is at column 11 and the escape begins at 14. A
  // plain text is read as single keys and a list as key names, so "press: back" needs the list
  // form. Raw keys take characters up to U+00FF, one byte each; U+0100 is the first that is
  // refused.
  expect_errors({
      {"steps:\n  - keys: ccV\n", "s.yaml:2:13: \"V\" is not a key of the keypad"},
      {"steps:\n  - keys: Q\n", "s.yaml:2:11: \"Q\" is not a key"},
      {"steps:\n  - keys: \"cc\\0\"\n", "s.yaml:2:14: U+0000 is not a key"},
      {"steps:\n  - keys: \"c\\x1bc\"\n", "s.yaml:2:13: U+001B is not a key"},
      {"steps:\n  - keys: 'c''c'\n", "s.yaml:2:13: \"'\" is not a key"},
      {"steps:\n  - keys: {press: c\xC3\xB1, times: 2}\n", "s.yaml:2:20: \"\xC3\xB1\" is not"},
      {"steps:\n  - keys: \"\"\n", "s.yaml:2:11: expected at least one key"},
      {"steps:\n  - keys:\n", "s.yaml:2:10: expected keys"},
      {"steps:\n  - keys: [down, left]\n", "s.yaml:2:18: expected a key's name"},
      {"steps:\n  - keys: {press: back}\n", "s.yaml:2:19: a key's name is written in a list"},
      {"steps:\n  - keys: {raw: \"\\x1b\\u0100\"}\n", "s.yaml:2:22: \"\xC4\x80\" is not a byte"},
      {"steps:\n  - keys: {raw: c, press: c}\n", "s.yaml:2:11: expected one of press or raw"},
      {"steps:\n  - keys: {times: 2}\n", "s.yaml:2:11: expected one of press or raw"},
  });
  // The first two steps spell the same five keys, once as characters and once as names in the same
  // order: down is c, up is x, ok is v, back is z, stop is e.
  const Scenario sc = lab::parse_scenario(
      "s.yaml", "steps:\n  - keys: cxvze\n  - keys: [down, up, ok, back, stop]\n"
                "  - keys: {raw: \"\\0\\x1b\\xFF\xC3\xBF\", times: 3}\n"
                "  - keys: {press: [ok], times: 2}\n");
  EXPECT_EQ(sc.steps[0].keys, "cxvze");
  EXPECT_EQ(sc.steps[1].keys, "cxvze");
  // The last two bytes come from different spellings: the escape \xFF, and the UTF-8 bytes C3 BF,
  // which are the character U+00FF. Both become the single byte 0xFF.
  EXPECT_EQ(sc.steps[2].keys, std::string("\0\x1b\xFF\xFF", 4));
  // The count is kept apart from the keys: the four bytes are stored once and passes says how
  // often they are typed.
  EXPECT_EQ(sc.steps[2].passes, 3U);
  EXPECT_EQ(sc.steps[3].keys, "v");
  EXPECT_EQ(sc.steps[3].passes, 2U);

  // Every byte, escaped as a recording writes it, reads back as itself.
  std::string every = "steps:\n  - keys: {raw: \"";
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    char hex[8];
    // Always two hex digits, since YAML's \x escape takes exactly two; with one digit, the escape
    // would swallow the backslash of the next.
    static_cast<void>(std::snprintf(hex, sizeof hex, "\\x%02x", b));
    every += hex;
    bytes += static_cast<char>(b);
  }
  EXPECT_EQ(lab::parse_scenario("s.yaml", every + "\"}\n").steps[0].keys, bytes);
}

// A raw byte is typed in its own pass: "c" moves the cursor, a NUL is read as no key.
TEST(ScenarioFormat, RawKeysReachTheFirmwareOnePassEach) {
  // Three raw bytes make three passes with no wait step. The c moves the cursor from row 1 to row
  // 2 and the two NULs leave it there, which the row check confirms. The expect-exit step is there
  // to fail, because its report is what shows the pass number and the keys typed so far.
  const lab::Outcome o = run("steps:\n  - keys: {raw: \"\\x63\\0\\0\"}\n"
                             "  - expect-row: {row: 2, is: \">state             0\"}\n"
                             "  - expect-exit: 0\n");
  EXPECT_NE(o.report.find("s.yaml:4: expect-exit, after pass 3 (keys since power-on: "
                          "\"c\\x00\\x00\")"),
            std::string::npos)
      << o.report;
  // A check that holds leaves no trace in the report, so the missing name means the row matched.
  EXPECT_EQ(o.report.find("expect-row"), std::string::npos) << o.report;
}

TEST(ScenarioFormat, CountsPastTheirLimitsAreErrors) {
  std::string many = "steps:\n";
  for (std::size_t i = 0; i <= lab::MAX_STEPS; ++i) many += "- wait: 0\n";
  std::string patterns = "steps:\n";
  // The number makes each pattern different, because the limit counts different expressions;
  // repeating one pattern would not reach it.
  for (int i = 0; i <= 1000; ++i) patterns += "- wait-for: {matches: x" + std::to_string(i) + "}\n";
  std::string nodes = "steps: [";
  // The map, its key and the list are nodes too, so the 999998th zero is node 1000001. Zeros start
  // at column 9 and take two columns each: 9 + 2 * 999997 = 2000003, the column in the error.
  for (int i = 0; i <= 1000000; ++i) nodes += "0,";
  // For keys the limit applies to the product: two keys typed 600000000 times are 1200000000
  // passes, although the count alone is in range.
  expect_errors({
      {"steps:\n  - wait: 0x10000000000\n", "s.yaml:2:11: expected a count of passes from 0 to "
                                            "1000000000"},
      {"steps:\n  - wait: 1000000001\n", "s.yaml:2:11: expected a count of passes from 0"},
      {"steps:\n  - keys: {press: c, times: 2^40}\n", "s.yaml:2:29: expected a count"},
      {"steps:\n  - keys: {press: cc, times: 600000000}\n", "s.yaml:2:30: expected at most "
                                                            "1000000000 passes"},
      {"steps:\n  - wait-for: {contains: x, within: 1000000001}\n", "s.yaml:2:37: expected a "
                                                                    "count of passes"},
      {many, "s.yaml:100002:3: more than 100000 steps"},
      {patterns, "s.yaml:1002:23: more than 1000 different regular expressions"},
      {nodes + "]", "s.yaml:1:2000003: more than 1000000 nodes"},
  });
  // The limit itself is accepted, both as a plain wait and as 2 * 500000000. Together the two
  // steps ask for twice the limit, so it holds for each step and not for the whole scenario.
  EXPECT_EQ(error_of("steps:\n  - wait: 1000000000\n  - keys: {press: cc, times: 500000000}\n"),
            "");
}

TEST(ScenarioFormat, FilesAreReadWithinTheirLimits) {
  const support::TempDir dir;
  const auto error_loading = [](const std::string& path) -> std::string {
    try {
      lab::load_scenario(path);
    } catch (const lab::ScenarioError& e) {
      return e.what();
    }
    return "";
  };
  // Seven bytes over the limit, the length of the first line. The rest is one long YAML comment,
  // so size is the only ground for refusal.
  support::write_file("big.yaml", "steps:\n" + std::string(lab::MAX_FILE_BYTES, '#'));
  EXPECT_EQ(error_loading("big.yaml"),
            "big.yaml is larger than 4194304 bytes, the most such a file may hold");
  // A device without an end, so the reader has to stop at the limit while reading and cannot go by
  // a file size.
  EXPECT_EQ(error_loading("/dev/zero"),
            "/dev/zero is larger than 4194304 bytes, the most such a file may hold");
  EXPECT_EQ(error_loading("none.yaml"), "none.yaml cannot be read (No such file or directory)");

  // An image at the limit and one a byte past it: the first must load unchanged, the second must
  // be refused.
  support::write_file("full.bin", std::string(256, '\x11'));
  support::write_file("long.bin", std::string(257, '\x11'));
  ::mkdir("images", 0755);
  // Begins with a line end because it is appended to an unfinished "eeprom: ..." line.
  const std::string steps = "\nsteps:\n  - wait: 1\n";
  support::write_file("full.yaml", "eeprom: full.bin" + steps);
  support::write_file("long.yaml", "eeprom: long.bin" + steps);
  support::write_file("images/dot.yaml", "eeprom: ." + steps);
  EXPECT_EQ(lab::load_scenario("full.yaml").eeprom, std::string(256, '\x11'));
  EXPECT_EQ(error_loading("long.yaml"), "long.yaml:1:9: the image long.bin is larger than 256 "
                                        "bytes, the most such a file may hold");
  // The image's path is taken from the scenario's folder, so "." becomes "images/.", a directory,
  // which cannot be loaded as an image. Only the start of the message is compared.
  const std::string dot = error_loading("images/dot.yaml");
  EXPECT_EQ(dot.rfind("images/dot.yaml:1:9: the image images/. ", 0), 0U) << dot;
}

// Patterns that backtrack for minutes elsewhere are linear in RE2.
TEST(ScenarioFormat, PatternsAreRe2sCompiledOnceAndLinear) {
  // One pass so that the firmware has drawn the menu; the patterns then run against real text.
  const std::string walk = "steps:\n  - wait: 1\n";
  // The menu holds no x, so none of these can match. A failing match is the costly case for nested
  // repetition: a backtracking engine tries every way to split the text before it gives up.
  const lab::Outcome none = run(walk + "  - expect-picture: {matches: \"(.*)*x\"}\n"
                                       "  - expect-picture: {matches: \"(.*.*)*x\"}\n"
                                       "  - expect-row: {row: 1, matches: \"(.*.*)*x\"}\n");
  EXPECT_NE(none.report.find("s.yaml:3: expect-picture"), std::string::npos) << none.report;
  EXPECT_NE(none.report.find("s.yaml:4: expect-picture"), std::string::npos) << none.report;
  EXPECT_NE(none.report.find("s.yaml:5: expect-row"), std::string::npos) << none.report;
  // Each backslash is escaped twice, for C++ and for the double-quoted YAML: four in this source
  // are two in the scenario and one in the pattern, \w. Rows count from 0, so row 5 is the sixth
  // and last.
  const lab::Outcome found = run(walk + "  - expect-picture: {matches: \"(.*.*)*SIMULATOR\"}\n"
                                        "  - expect-row: {row: 5, matches: \"^(.*)*senal +$\"}\n"
                                        "  - wait-for: {matches: \"(\\\\w+\\\\s?)*Zero +0\"}\n");
  EXPECT_TRUE(found.passed) << found.report;
  // Patterns are compiled while the scenario is parsed, so a bad one is refused before the
  // firmware runs. Lookahead is not part of RE2's syntax, and 257 characters is one past the
  // limit.
  expect_errors({
      {"steps:\n  - expect-row: {row: 1, matches: \"(\"}\n", "s.yaml:2:35: not a regular "
                                                             "expression: missing )"},
      {"steps:\n  - wait-for: {matches: \"a(?=b)\"}\n", "s.yaml:2:25: not a regular expression"},
      {"steps:\n  - wait-for: {matches: " + std::string(257, 'a') + "}\n",
       "s.yaml:2:25: expected a regular expression of up to 256 characters"},
  });
}

TEST(ScenarioFormat, TheTimeLimitStopsEveryLoopOfPassesAtItsStep) {
  // The three kinds of step that run passes, each with a count far too large to finish within the
  // second allowed.
  const std::string loops[] = {
      "  - wait: 1000000000\n",
      "  - keys: {press: e, times: 1000000000}\n",
      "  - wait-for: {contains: never, within: 1000000000}\n",
  };
  for (const auto& loop : loops) {
    const lab::Outcome o = run("steps:\n  - wait: 1\n" + loop, std::chrono::seconds(1));
    EXPECT_TRUE(o.timed_out) << loop;
    EXPECT_FALSE(o.passed);
    EXPECT_NE(o.report.find("s.yaml:3: " + loop.substr(4, loop.find(':') - 4)), std::string::npos)
        << o.report;
    EXPECT_NE(o.report.find("ran past its time limit of 1.000 s"), std::string::npos) << o.report;
  }
}

// tdescarga is edited on row 3; its '>' blinks on every repaint.
TEST(ScenarioFormat, TheBlinkingMarkerMatchesInEitherPhaseOnlyWhileEditing) {
  // MARK holds the place of the one marker character, so the row gets its right width only after
  // the replacement.
  const std::string picture = "  - expect-lcd: |\n"
                              "      * WEIGTHER  SIMULATOR*\n"
                              "      * Weigth            0*\n"
                              "      * state             0*\n"
                              "      *MARKtdescarga        21*\n"
                              "      * Zero              0*\n"
                              "      * senal              *\n";
  const auto with = [&](const std::string& mark) {
    // Works on a copy, so the template still has its MARK for the next call.
    std::string p = picture;
    return p.replace(p.find("MARK"), 4, mark);
  };
  // The extra pass, or its absence, lands the checks on opposite phases of the blink, so both are
  // covered whichever phase comes first.
  for (const char* parity : {"0", "1"}) {
    // The keys cc move the cursor from row 1 to tdescarga, v opens it for editing and x raises the
    // shown value from 20 to 21. The value held stays 20 until v confirms it, hence the last
    // check. Both forms of the picture are checked with no pass between them, so one of them can
    // only match if the marker counts as either phase.
    const lab::Outcome o = run("steps:\n  - keys: ccvx\n  - wait: " + std::string(parity) + "\n" +
                               with(">") + with(" ") +
                               "  - expect-mode: editing\n"
                               "  - expect-row: {row: 3, is: \"*>tdescarga        21*\"}\n"
                               "  - expect-row: {row: 3, is: \" tdescarga        21\"}\n"
                               "  - expect-row: {row: 3, contains: \">tdescarga\"}\n"
                               "  - expect-row: {row: 3, contains: \" tdescarga\"}\n"
                               "  - expect-row: {row: 3, matches: \"^>tdescarga +21$\"}\n"
                               "  - expect-picture: {contains: \"0\\n>tdescarga\"}\n"
                               "  - wait-for: {row: 3, contains: \">tdescarga\", within: 1}\n"
                               "  - expect-value: {tdescarga: 20}\n");
    EXPECT_TRUE(o.passed) << "parity " << parity << "\n" << o.report;
  }
  // Elsewhere, and once the edit is over, a marker is matched as it is.
  const lab::Outcome strict = run("steps:\n  - keys: ccvx\n"
                                  "  - expect-row: {row: 3, not-contains: \">tdescarga\"}\n"
                                  "  - expect-row: {row: 2, is: \">state             0\"}\n"
                                  "  - expect-mode: browsing\n"
                                  "  - keys: v\n"
                                  "  - expect-mode: editing\n"
                                  "  - expect-row: {row: 3, is: \" tdescarga        21\"}\n"
                                  "  - expect-value: {tdescarga: 20}\n");
  for (const char* failed :
       {"s.yaml:3: expect-row", "s.yaml:4: expect-row", "s.yaml:5: expect-mode",
        "s.yaml:7: expect-mode", "s.yaml:8: expect-row", "s.yaml:9: expect-value"}) {
    EXPECT_NE(strict.report.find(failed), std::string::npos) << failed << "\n" << strict.report;
  }
  EXPECT_NE(strict.report.find("tdescarga: expected 20 (0x14), held 21 (0x15)"), std::string::npos)
      << strict.report;
  EXPECT_NE(strict.report.find("expected editing, the menu is browsing"), std::string::npos);
}

TEST(ScenarioFormat, NotContainsForARowAndForThePicture) {
  const lab::Outcome o = run("steps:\n  - wait: 1\n"
                             "  - expect-row: {row: 1, not-contains: \"state\"}\n"
                             "  - expect-picture: {not-contains: \"Peso\"}\n"
                             "  - expect-row: {row: 1, not-contains: \"Weigth\"}\n"
                             "  - expect-picture: {not-contains: \"senal\"}\n");
  EXPECT_EQ(o.report.find("s.yaml:3:"), std::string::npos) << o.report;
  EXPECT_EQ(o.report.find("s.yaml:4:"), std::string::npos) << o.report;
  EXPECT_NE(o.report.find("row 1 expected not-contains \"Weigth\""), std::string::npos) << o.report;
  EXPECT_NE(o.report.find("s.yaml:6: expect-picture"), std::string::npos) << o.report;
  EXPECT_NE(o.report.find("the picture expected not-contains \"senal\"; the picture:\n"),
            std::string::npos)
      << o.report;
  // The picture takes no "is", and wait-for takes no "not-contains"; both are refused at the key,
  // before anything runs.
  expect_errors({
      {"steps:\n  - expect-picture: {is: x}\n", "s.yaml:2:22: unknown key \"is\" in "
                                                "expect-picture"},
      {"steps:\n  - wait-for: {not-contains: x}\n", "s.yaml:2:16: unknown key \"not-contains\""},
      {"steps:\n  - expect-mode: edit\n", "s.yaml:2:18: expected editing or browsing"},
  });
}

// The --update rewrite compares a file read back with the one it meant to write.
TEST(ScenarioFormat, AFileReadTwiceIsEqualAndPlacesAreOneBased) {
  std::string text = "steps:\n  - expect-lcd: |\n";
  for (int r = 0; r < 6; ++r) text += "      " + std::string(20, 'x') + "\n";
  const std::string row = "  - expect-row: {row: 1, is: \"*                    *\"}\n";
  text += "  - expect-row: {row: 1, matches: \"a+\"}\n" + row;
  const Scenario a = lab::parse_scenario("s.yaml", text);
  // The two scenarios come from separate parses, so equality has to hold for the step with a
  // regular expression as well.
  EXPECT_EQ(a, lab::parse_scenario("s.yaml", text));
  EXPECT_EQ(a.steps[0].place, (lab::Place{2, 5}));
  // For a block the value's place is its "|" header, not its first row; for the quoted row below
  // it is the opening quote.
  EXPECT_EQ(a.steps[0].value_place, (lab::Place{2, 17}));
  EXPECT_EQ(a.steps[2].place, (lab::Place{10, 5}));
  EXPECT_EQ(a.steps[2].value_place, (lab::Place{10, static_cast<int>(row.find('"')) + 1}));
  // The asterisks around the 20 characters are read as a frame.
  EXPECT_TRUE(a.steps[2].framed);
  std::string other = text;
  // The replacement has the same length, so no place moves and the pattern is the only difference.
  Scenario b = lab::parse_scenario("s.yaml", other.replace(other.find("a+"), 2, "b+"));
  EXPECT_NE(a, b);
  // Putting the one changed step back restores equality, which shows that nothing else differed.
  b.steps[1] = a.steps[1];
  EXPECT_EQ(a, b);
}

} // namespace
