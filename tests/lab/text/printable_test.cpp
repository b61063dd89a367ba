// Text from users made safe to show: a report's escapes and the terminal's question marks.
#include "lab/text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lab::printable;
using lab::Unshown;

// Both styles run on every row because they differ in more than spelling: the bytes of U+0085 come
// out as \xc2\x85 when escaped, yet pass unchanged in the question mark style.
TEST(Printable, EachRuleWritesWhatMayNotBeShownItsWay) {
  const struct {
    std::string text;
    // When true, a line feed survives in both styles; when false it becomes \x0a or a question
    // mark.
    bool lines;
    const char* escaped;
    // Only the control byte is replaced, so ESC turns into one mark and the [31m after it stays.
    const char* question_marked;
  } cases[] = {
      {"plain.yaml", false, "plain.yaml", "plain.yaml"},
      {"a\x1b[31mb", false, "a\\x1b[31mb", "a?[31mb"},
      {"del\x7f", false, "del\\x7f", "del?"},
      {"two\nlines", false, "two\\x0alines", "two?lines"},
      {"two\nlines", true, "two\nlines", "two\nlines"},
      {"se\xc3\xb1"
       "al",
       false,
       "se\xc3\xb1"
       "al",
       "se\xc3\xb1"
       "al"},
      {"cut \xc3", false, "cut \\xc3", "cut \xc3"},
      {"c1 \xc2\x85", false, "c1 \\xc2\\x85", "c1 \xc2\x85"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.text, c.lines), c.escaped) << c.text;
    EXPECT_EQ(printable(c.text, c.lines, Unshown::question_mark), c.question_marked) << c.text;
  }
}

} // namespace
