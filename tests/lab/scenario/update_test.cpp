// pesadora-lab test --update on real files: each case a scenario whose failing values are
// rewritten to exactly what the firmware showed, or refused and left byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lab/scenario/runner.h"
#include "lab/scenario/scenario.h"
#include "lab/scenario/update.h"
#include "tests/lab/lab_process.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using support::read_file;
using support::write_file;

// The root menu after one pass, unframed.
const std::vector<std::string> ROOT = {" WEIGTHER  SIMULATOR", ">Weigth            0",
                                       " state             0", " tdescarga        20",
                                       " Zero              0", " senal              "};
// What the display shows before the first pass, for the case that checks without a wait.
const std::vector<std::string> BLANK(6, std::string(20, ' '));

// Rows of a block, each behind `indent` spaces, with the frame and line end given.
std::string rows(const std::vector<std::string>& picture, int indent, bool framed,
                 const std::string& eol = "\n") {
  std::string out;
  for (const auto& r : picture) {
    out.append(static_cast<std::size_t>(indent), ' ');
    // The frame adds an asterisk on each side, so a row of 20 becomes 22 wide and its outer spaces
    // can be seen.
    out += framed ? "*" + r + "*" : r;
    out += eol;
  }
  return out;
}

std::string no_eol(std::string text) {
  // Drops one character, so the text must not be empty and must end in a bare line feed.
  text.pop_back();
  return text;
}

// The rows as a double-quoted scalar holds them.
std::string escaped(const std::vector<std::string>& picture) {
  std::string out;
  // Adds a backslash and an n, not a line end. The menu rows hold no quotes or backslashes, so
  // nothing else needs escaping.
  for (const auto& r : picture) out += r + "\\n";
  return out;
}

// Takes the picture by value and returns the changed copy, so the shared constants stay as they
// are; row must be below the picture's size.
std::vector<std::string> with(std::vector<std::string> picture, std::size_t row,
                              const std::string& text) {
  picture[row] = text;
  return picture;
}

// Every row differs from ROOT, so the whole picture has to be rewritten. None starts with a space,
// which lets YAML work out the block's indentation without an indicator; ROOT's first row does
// start with one.
const std::vector<std::string> WRONG = {"xWEIGTHER  SIMULATOR", ">Weigth            1",
                                        "xstate             0", "xtdescarga        20",
                                        "xZero              0", "xsenal             x"};
// Placed after a rewritten step to show that the rewrite ends where the value ends and leaves the
// next line and its comment alone.
const std::string KEPT = "  - keys: c   # must survive\n";

struct Case {
  const char* name;
  std::string before;
  std::string after; // empty: refused, the file left as it was
};

std::vector<Case> cases() {
  // The one pass draws the root menu. A case that leaves it out compares with BLANK.
  const std::string wait = "steps:\n  - wait: 1\n";
  // An indentation indicator counts from the step's key, at 4 spaces: rows at 6 give |2, while
  // rows at 16 would need 12, more than its single digit can say, so that block turns into a
  // quoted line. A plain row gains quotes because YAML strips leading spaces from plain text. With
  // two rows on one line, the first gets shorter as \x2A becomes *, so the second must still be
  // found after the text before it has moved.
  return {
      {"unframed rows that begin with a space get an indentation indicator",
       wait + "  - expect-lcd: |   # unframed\n" + rows(WRONG, 6, false) + KEPT,
       wait + "  - expect-lcd: |2   # unframed\n" + rows(ROOT, 6, false) + KEPT},
      {"an indicator already there is kept and rows gain no space",
       wait + "  - expect-lcd: |2\n" + rows(with(ROOT, 1, ">Weigth            1"), 6, false) + KEPT,
       wait + "  - expect-lcd: |2\n" + rows(ROOT, 6, false) + KEPT},
      {"rows of only spaces are rows, and the line after the block stays",
       "steps:\n  - expect-lcd: |\n" + rows(WRONG, 6, false) + KEPT,
       "steps:\n  - expect-lcd: |2\n" + rows(BLANK, 6, false) + KEPT},
      {"a CRLF file keeps its line ends",
       "steps:\r\n  - wait: 1\r\n  - expect-lcd: |\r\n" +
           rows(with(ROOT, 1, ">Weigth            1"), 6, true, "\r\n") + "  - wait: 1\r\n",
       "steps:\r\n  - wait: 1\r\n  - expect-lcd: |\r\n" + rows(ROOT, 6, true, "\r\n") +
           "  - wait: 1\r\n"},
      {"a stripped block at the end of a file without a last line end",
       no_eol(wait + "  - expect-lcd: |-  # the root\n" +
              rows(with(ROOT, 1, ">Weigth            1"), 8, true)),
       no_eol(wait + "  - expect-lcd: |-  # the root\n" + rows(ROOT, 8, true))},
      {"a double-quoted row with an escape keeps its brace, comment and line end",
       "# señal, año: characters of more than one byte before the value\n" + wait +
           "  - expect-row: {row: 3, is: \" tdescarga         \\\\\"}  # keep me\n" + KEPT,
       "# señal, año: characters of more than one byte before the value\n" + wait +
           "  - expect-row: {row: 3, is: \" tdescarga        20\"}  # keep me\n" + KEPT},
      {"a file that starts with a byte order mark",
       "\xEF\xBB\xBF" + wait + "  - expect-row: {row: 3, is: \"* tdescarga        2ñ*\"}\n",
       "\xEF\xBB\xBF" + wait + "  - expect-row: {row: 3, is: \"* tdescarga        20*\"}\n"},
      {"a single-quoted row with an escaped quote stays single-quoted",
       wait + "  - expect-row: {row: 3, is: ' tdescarga       ''9*'}\n",
       wait + "  - expect-row: {row: 3, is: ' tdescarga        20'}\n"},
      {"two failing rows on one line, the first with an escape",
       "steps: [{wait: 1}, {expect-row: {row: 3, is: \"\\x2A tdescarga        21*\"}}, "
       "{expect-row: {row: 1, is: \"*>Weigth            1*\"}}]\n",
       "steps: [{wait: 1}, {expect-row: {row: 3, is: \"* tdescarga        20*\"}}, "
       "{expect-row: {row: 1, is: \"*>Weigth            0*\"}}]\n"},
      {"a plain row that now starts with a space is quoted",
       wait + "  - expect-row: {row: 4, is: xZero              0}\n",
       wait + "  - expect-row: {row: 4, is: \" Zero              0\"}\n"},
      {"a picture written as one double-quoted line stays one",
       wait + "  - expect-lcd: \"" + escaped(WRONG) + "\"\n",
       wait + "  - expect-lcd: \"" + escaped(ROOT) + "\"\n"},
      {"a row behind an anchor",
       wait + "  - expect-row: {row: 3, is: &r \" tdescarga        21\"}\n", ""},
      {"a folded picture",
       wait + "  - expect-lcd: >\n      xWEIGTHER  SIMULATOR\n\n      >Weigth            1\n\n"
              "      xstate             0\n\n      xtdescarga        20\n\n"
              "      xZero              0\n\n      xsenal             x\n",
       ""},
      {"a block deeper than an indentation indicator can say becomes one quoted line",
       wait + "  - expect-lcd: |  # deep\n" + rows(WRONG, 16, false) + KEPT,
       wait + "  - expect-lcd: \"" + escaped(ROOT) + "\"  # deep\n" + KEPT},
  };
}

class Update : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(Update, EachFailingValueBecomesExactlyWhatWasSeenOrTheFileIsLeftAsItWas) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    write_file("s.yaml", c.before);
    const lab::Scenario sc = lab::load_scenario("s.yaml");
    // Goes through the library first. update_file only returns the new text and leaves the file
    // alone, so the command below still finds the failing values.
    const lab::Updated u = lab::update_file(sc, lab::run_scenario(sc).seen);
    if (c.after.empty()) {
      // A search from the end that may start no later than position 0 matches only at the front,
      // so this means "begins with".
      EXPECT_NE(u.error.rfind("s.yaml is not updated: ", 0), std::string::npos) << u.error;
      EXPECT_EQ(u.text, c.before);
      EXPECT_TRUE(u.changes.empty());
    } else {
      EXPECT_EQ(u.error, "");
      EXPECT_EQ(u.text, c.after);
    }

    const labtest::Ran r = lab({"test", "--update", "s.yaml"});
    // The status is 1 even when the update succeeds, because the checks did fail in this run.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file("s.yaml"), c.after.empty() ? c.before : c.after);
    // A refused file still holds its failing value, so a second run could not pass.
    if (c.after.empty()) continue;
    EXPECT_NE(r.out.find("updated s.yaml:"), std::string::npos) << r.out;
    // The rewritten file must now pass, and a second update must leave it byte for byte the same.
    const labtest::Ran again = lab({"test", "--update", "s.yaml"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(read_file("s.yaml"), c.after);
  }
}

// A row in a block is not rewritten; the refusal names the line its value starts on.
TEST_F(Update, ARowWrittenAsABlockIsRefusedAtItsLine) {
  const std::string head = "steps:\n  - wait: 1\n  - expect-row:\n      row: 3\n";
  // A literal, a folded and an indented header: the refusal is the same for each kind of block. In
  // "|2-" the 2 is the row's 8 spaces less the key's 6.
  for (const char* header : {"|-", ">-", "|2-"}) {
    SCOPED_TRACE(header);
    const std::string text = head + "      is: " + header + "\n        * tdescarga        21*\n";
    write_file("s.yaml", text);
    const lab::Scenario sc = lab::load_scenario("s.yaml");
    const lab::Updated u = lab::update_file(sc, lab::run_scenario(sc).seen);
    EXPECT_EQ(u.error, "s.yaml is not updated: its row at line 5 is written as a block (| or >), "
                       "which an update does not rewrite; write the row quoted");
    EXPECT_EQ(u.text, text);
  }
}

TEST_F(Update, AFileChangedSinceItRanIsNotUpdated) {
  write_file("s.yaml",
             "steps:\n  - wait: 1\n  - expect-row: {row: 3, is: \" tdescarga        21\"}\n");
  const lab::Scenario sc = lab::load_scenario("s.yaml");
  // Kept from the run of the first text, so that it is stale once the file is written again.
  const std::vector<lab::Seen> seen = lab::run_scenario(sc).seen;
  // Only the wait differs; the failing row is the same, at the same place. The update is refused
  // all the same, because what was seen belongs to a scenario that no longer matches the file.
  const std::string edited =
      "steps:\n  - wait: 2\n  - expect-row: {row: 3, is: \" tdescarga        21\"}\n";
  write_file("s.yaml", edited);
  const lab::Updated u = lab::update_file(sc, seen);
  EXPECT_EQ(u.error, "s.yaml is not updated: it changed since it was run");
  // The text handed back is the one now on disk, so the newer edit is not lost.
  EXPECT_EQ(u.text, edited);
}

} // namespace
