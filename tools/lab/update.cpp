// Rewriting a scenario file in place: only the lines or the scalar of a failing expectation
// change, in the indentation and framing the file used.
#include "tools/lab/update.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/lab/entries.h"

namespace lab {
namespace {

// Rewrites failing expectations by editing the file's own lines at the places the parser recorded,
// so comments and layout elsewhere survive. Each line keeps its newline, and joining the pieces
// gives the original bytes back. Edits happen inside a line and never add or remove one, which
// keeps the recorded line numbers valid for later entries.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start + 1));
    start = nl + 1;
  }
  return lines;
}

std::string shown(const std::string& lcd, bool framed) {
  const std::string text = lcd_to_utf8(lcd);
  return framed ? "*" + text + "*" : text;
}

// The block's six rows follow the line of its '|'.
void rewrite_block(std::vector<std::string>& lines, const Step& st, const Seen& seen) {
  // The recorded line counts from 1, so used as an index from 0 it already names the line after
  // the '|'.
  std::size_t at = static_cast<std::size_t>(st.value_place.line);
  for (std::size_t r = 0; r < LCD_ROWS && at < lines.size(); ++at) {
    std::string& line = lines[at];
    const auto indent = line.find_first_not_of(' ');
    // Blank lines are left alone and use up no picture row.
    if (indent == std::string::npos || line[indent] == '\n') continue;
    const bool nl = !line.empty() && line.back() == '\n';
    line.resize(indent);
    line += shown(seen.picture[r], st.framed) + (nl ? "\n" : "");
    ++r;
  }
}

std::string double_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Escapes what would end or alter a double-quoted scalar: a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The scalar at the step's value: quoted, or plain up to a ',' or '}' of its flow map.
void rewrite_scalar(std::vector<std::string>& lines, const Step& st, const Seen& seen) {
  std::string& line = lines[static_cast<std::size_t>(st.value_place.line - 1)];
  const auto from = static_cast<std::size_t>(st.value_place.column - 1);
  const char q = from < line.size() ? line[from] : '\0';
  std::size_t to = from + 1;
  if (q == '"' || q == '\'') {
    while (to < line.size() && !(line[to] == q && !(q == '"' && line[to - 1] == '\\'))) ++to;
    // Steps past the closing quote, because the replacement brings its own pair.
    ++to;
  } else {
    // A plain value ends before the separator and its trailing spaces: in `is: abc }` only `abc`
    // is replaced.
    to = line.find_first_of(",}\n", from);
    if (to == std::string::npos) to = line.size();
    while (to > from && line[to - 1] == ' ') --to;
  }
  line.replace(from, to - from, double_quoted(shown(seen.row, st.framed)));
}

} // namespace

// Reads the file again and returns the new text without writing it. Each Seen's step must index
// this scenario's steps.
Updated update_file(const Scenario& scenario, const std::vector<Seen>& seen) {
  std::ifstream in(scenario.path, std::ios::binary);
  std::vector<std::string> lines =
      split_lines({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  std::vector<std::string> changes;
  for (const Seen& s : seen) {
    const Step& st = scenario.steps[s.step];
    if (st.kind == Step::Kind::expect_lcd) {
      rewrite_block(lines, st, s);
    } else {
      rewrite_scalar(lines, st, s);
    }
    changes.push_back("updated " + scenario.path + ":" + std::to_string(st.place.line) + ": " +
                      st.name);
  }
  std::string text;
  for (const auto& l : lines) text += l;
  return {text, changes, {}};
}

} // namespace lab
