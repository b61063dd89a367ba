// Reading scenario files. Anything the file says that the workbench would not act on exactly
// is an error with its line and column, never ignored.
#include "tools/lab/scenario.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "tools/lab/entries.h"

namespace lab {
namespace {

// Turns YAML text into a Scenario that the runner can play without checking it again.
// load_scenario() reads the file, and parse_scenario() refuses excessive nesting before the YAML
// library sees the text, then hands the tree to Parser. Parser goes down from the root to the
// single steps, converting texts to LCD codes and numbers to bounded integers on the way. Each
// mismatch throws a ScenarioError at once, so the first error ends the reading and no partial
// scenario is returned.
constexpr int64_t MAX_PASSES = int64_t{1} << 40;

// Holds only the path, which opens each error message and gives the folder where a named EEPROM
// image is looked up.
class Parser {
public:
  explicit Parser(std::string path) : path_(std::move(path)) {}

  [[noreturn]] void fail(const YAML::Mark& m, const std::string& what) const {
    // The YAML library counts lines and columns from 0, the message from 1.
    throw ScenarioError(path_ + ":" + std::to_string(m.line + 1) + ":" +
                        std::to_string(m.column + 1) + ": " + what);
  }
  [[noreturn]] void fail(const YAML::Node& n, const std::string& what) const {
    fail(n.Mark(), what);
  }

  static Place place(const YAML::Node& n) { return {n.Mark().line + 1, n.Mark().column + 1}; }

  std::string scalar(const YAML::Node& n, const std::string& what) const {
    if (!n.IsScalar()) fail(n, "expected " + what);
    return n.Scalar();
  }

  // Decimal or 0x hexadecimal, within [lo, hi].
  int64_t number(const YAML::Node& n, int64_t lo, int64_t hi, const std::string& what) const {
    const std::string text = scalar(n, what);
    std::size_t i = 0;
    // The sign comes before the prefix, so "-0x10" is read as -16.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
      base = 16;
      i += 2;
    }
    // At most 12 digits, which keeps the sum below well inside 64 bits: even 12 hexadecimal digits
    // stay under 2 to the 48th. A lone "-" or "0x" has no digits left and fails here too.
    if (i >= text.size() || text.size() - i > 12) fail(n, "expected " + what);
    int64_t v = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) fail(n, "expected " + what);
      v = v * base + digit;
    }
    if (negative) v = -v;
    // The bounds are tested after the sign is applied, and both ends are allowed.
    if (v < lo || v > hi) {
      fail(n, "expected " + what + " from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    return v;
  }

  // A map with only the keys given; returns it.
  const YAML::Node& only_keys(const YAML::Node& n, const std::set<std::string>& keys,
                              const std::string& what) const {
    if (!n.IsMap()) fail(n, "expected " + what);
    for (const auto& kv : n) {
      const std::string k = scalar(kv.first, "a key");
      if (keys.contains(k)) continue;
      std::string why = "unknown key \"" + k;
      why += "\" in ";
      why += what;
      fail(kv.first, why);
    }
    return n;
  }

  std::string lcd_text(const YAML::Node& n, const std::string& text) const {
    auto lcd = utf8_to_lcd(text);
    if (!lcd) fail(n, "a character the LCD cannot show");
    return *lcd;
  }

  // A row: 20 characters, or 22 framed by '*'.
  std::string row_text(const YAML::Node& n, const std::string& text, bool& framed) const {
    std::string lcd = lcd_text(n, text);
    // The length is part of the test, so a plain row of 20 characters that itself begins and ends
    // with '*' keeps them.
    framed = lcd.size() == FRAME_COLS && lcd.front() == '*' && lcd.back() == '*';
    if (framed) lcd = lcd.substr(1, LCD_COLS);
    if (lcd.size() != LCD_COLS) {
      fail(n, "expected a row of 20 characters, or 22 framed by '*' (got " +
                  std::to_string(utf8_to_lcd(text)->size()) + ")");
    }
    return lcd;
  }

  // find_entry() supplies the reason for a failure in why, which becomes the error message.
  uint8_t entry(const YAML::Node& n) const {
    std::string why;
    const auto row = find_entry(scalar(n, "an entry"), why);
    if (!row) fail(n, why);
    return *row;
  }

  // Pairs stay in the order of the file. With saved set, an entry must also have a place in the
  // EEPROM.
  std::vector<std::pair<uint8_t, int64_t>> values(const YAML::Node& n, bool saved) const {
    if (!n.IsMap()) fail(n, "expected a map of entries to values");
    std::vector<std::pair<uint8_t, int64_t>> out;
    for (const auto& kv : n) {
      const uint8_t row = entry(kv.first);
      if (!has_variable(row)) fail(kv.first, "this entry has no value");
      if (saved && !is_saved(row)) fail(kv.first, "this entry is not saved in the EEPROM");
      // The range takes in both signed and unsigned 32-bit values, so -1 and 0xFFFFFFFF are both
      // accepted; they become equal once cast to int32_t.
      out.emplace_back(row, number(kv.second, INT32_MIN, UINT32_MAX, "a value"));
    }
    return out;
  }

  std::vector<std::pair<uint8_t, uint8_t>> cells(const YAML::Node& n) const {
    if (!n.IsMap()) fail(n, "expected a map of cells to bytes");
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const auto& kv : n) {
      // The bounds given to number() make both casts lossless.
      out.emplace_back(static_cast<uint8_t>(number(kv.first, 0, 255, "a cell")),
                       static_cast<uint8_t>(number(kv.second, 0, 255, "a byte")));
    }
    return out;
  }

  void picture(const YAML::Node& n, Step& step) const {
    std::string text = scalar(n, "a picture of six rows");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::istringstream lines(text);
    std::string line;
    std::size_t r = 0;
    while (std::getline(lines, line)) {
      // Tested before the row is stored, so a seventh line cannot write past the end of
      // step.picture.
      if (r == LCD_ROWS) fail(n, "expected a picture of six rows, found more");
      bool framed = false;
      step.picture[r] = row_text(n, line, framed);
      // Each row may be framed or not, but the step remembers only the form of the first.
      if (r == 0) step.framed = framed;
      ++r;
    }
    if (r != LCD_ROWS) fail(n, "expected a picture of six rows, found " + std::to_string(r));
    step.value_place = place(n);
  }

  // Shared by wait-for and expect-row. "within" belongs to the first only, "is" and a required row
  // to the second only.
  void row_match(const YAML::Node& n, Step& step, bool for_wait) const {
    const std::set<std::string> allowed =
        for_wait ? std::set<std::string>{"contains", "matches", "row", "within"}
                 : std::set<std::string>{"row", "is", "contains", "matches"};
    only_keys(n, allowed, for_wait ? "wait-for" : "expect-row");
    // Counts the kinds of match given. The keys may come in any order, so having none or two shows
    // only after the loop.
    int how = 0;
    for (const auto& kv : n) {
      const std::string k = kv.first.Scalar();
      if (k == "row") step.row = static_cast<int>(number(kv.second, 0, LCD_ROWS - 1, "a row"));
      if (k == "within") {
        step.within = static_cast<uint64_t>(number(kv.second, 0, MAX_PASSES, "a count of passes"));
      }
      if (k == "is" || k == "contains" || k == "matches") {
        ++how;
        step.match = k == "is" ? Match::is : k == "contains" ? Match::contains : Match::matches;
        const std::string text = scalar(kv.second, "a text");
        step.value_place = place(kv.second);
        if (step.match == Match::is) {
          step.text = row_text(kv.second, text, step.framed);
        } else if (step.match == Match::contains) {
          step.text = lcd_text(kv.second, text);
        } else {
          // Kept as UTF-8, unlike the two cases above, because the runner searches the UTF-8 form
          // of the screen.
          step.text = text;
          if (text.size() > 256) fail(kv.second, "a regular expression of up to 256 characters");
          try {
            // Compiled here only to find errors while the position in the file is known; the
            // runner compiles the same text again when the step runs.
            std::regex check(text);
          } catch (const std::regex_error& e) {
            fail(kv.second, std::string("not a regular expression: ") + e.what());
          }
        }
      }
    }
    if (how != 1)
      fail(n, for_wait ? "expected one of contains or matches"
                       : "expected one of is, contains or matches");
    if (!for_wait && !step.row) fail(n, "expected row");
  }

  // Takes either a plain text, pressed once, or a map with press and an optional times. A times of
  // 0 is allowed and presses nothing.
  void keys(const YAML::Node& n, Step& step) const {
    step.passes = 1;
    if (n.IsScalar()) {
      step.keys = n.Scalar();
      return;
    }
    only_keys(n, {"press", "times"}, "keys");
    // Looking up a missing key in a const node gives an undefined node and leaves the map
    // unchanged, so the test is simply false.
    if (!n["press"]) fail(n, "expected press");
    step.keys = scalar(n["press"], "the keys to press");
    if (n["times"]) {
      step.passes = static_cast<uint64_t>(number(n["times"], 0, MAX_PASSES, "a count"));
    }
  }

  // A step is the bare word power-cycle or a map with exactly one key, such as "wait: 5". That key
  // becomes st.name, which the runner's failure reports show.
  Step step(const YAML::Node& n) const {
    Step st;
    st.place = place(n);
    if (n.IsScalar()) {
      st.name = n.Scalar();
      if (st.name != "power-cycle") fail(n, "unknown step \"" + st.name + "\"");
      st.kind = Step::Kind::power_cycle;
      return st;
    }
    if (!n.IsMap() || n.size() != 1) fail(n, "expected a step: a map of one key, or power-cycle");
    const auto kv = *n.begin();
    st.name = scalar(kv.first, "a step");
    const YAML::Node& v = kv.second;
    using K = Step::Kind;
    if (st.name == "wait") {
      st.kind = K::wait;
      st.passes = static_cast<uint64_t>(number(v, 0, MAX_PASSES, "a count of passes"));
    } else if (st.name == "keys") {
      st.kind = K::keys;
      keys(v, st);
    } else if (st.name == "wait-for") {
      st.kind = K::wait_for;
      row_match(v, st, true);
    } else if (st.name == "expect-lcd") {
      st.kind = K::expect_lcd;
      picture(v, st);
    } else if (st.name == "expect-row") {
      st.kind = K::expect_row;
      row_match(v, st, false);
    } else if (st.name == "expect-value" || st.name == "expect-saved") {
      st.kind = st.name == "expect-value" ? K::expect_value : K::expect_saved;
      st.values = values(v, st.kind == K::expect_saved);
    } else if (st.name == "expect-eeprom") {
      st.kind = K::expect_eeprom;
      st.cells = cells(v);
    } else if (st.name == "expect-exit") {
      st.kind = K::expect_exit;
      st.status = static_cast<int>(number(v, 0, 255, "an exit status"));
    } else {
      fail(kv.first, "unknown step \"" + st.name + "\"");
    }
    return st;
  }

  // An empty result means no EEPROM file. A text other than "none" names an image file; a map
  // builds an image from the first-start one.
  std::optional<std::string> eeprom(const YAML::Node& n) const {
    if (n.IsScalar()) {
      if (n.Scalar() == "none") return std::nullopt;
      // A relative name is taken from the scenario's own folder, not the working directory; an
      // absolute one is used as it stands.
      const auto file = std::filesystem::path(path_).parent_path() / n.Scalar();
      std::ifstream in(file, std::ios::binary);
      if (!in) fail(n, "cannot read the image " + file.string());
      std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      return bytes;
    }
    only_keys(n, {"values", "cells"}, "eeprom");
    std::string img = first_start_image();
    // A view into img, so save_value() and the cell writes change the string directly. img must
    // not be resized while it is in use.
    std::span<uint8_t> cells_of(reinterpret_cast<uint8_t*>(img.data()), img.size());
    if (n["values"]) {
      for (const auto& [row, v] : values(n["values"], true)) {
        save_value(cells_of, row, static_cast<int32_t>(v));
      }
    }
    // Cells come after values, so where both touch the same byte the cell wins.
    if (n["cells"]) {
      for (const auto& [c, b] : cells(n["cells"])) cells_of[c] = b;
    }
    return img;
  }

  Scenario scenario(const YAML::Node& root) const {
    Scenario sc;
    sc.path = path_;
    // The file name without folder and extension is the default: "lab/menu.yaml" is called "menu"
    // unless the file gives a name.
    sc.name = std::filesystem::path(path_).stem().string();
    // An empty file has no map at its root, so it is refused here.
    only_keys(root, {"name", "eeprom", "steps"}, "a scenario (name, eeprom, steps)");
    if (root["name"]) sc.name = scalar(root["name"], "a name");
    if (root["eeprom"]) sc.eeprom = eeprom(root["eeprom"]);
    if (!root["steps"] || !root["steps"].IsSequence()) fail(root, "expected steps: a list");
    for (const auto& s : root["steps"]) sc.steps.push_back(step(s));
    return sc;
  }

private:
  std::string path_;
};

// The YAML reader recurses once per level of nesting; a file nested deeper than any scenario
// needs is refused before it is read, so no input can exhaust the stack.
constexpr int MAX_DEPTH = 64;

// A rough count over the raw text, without parsing it: brackets inside quoted texts count too.
// Open brackets add up across lines, while the leading run of blanks and "-", "?" or ":" is
// measured afresh on each line, since "- - -" nests without any bracket.
bool too_deep(const std::string& text) {
  int brackets = 0;
  int line_depth = 0;
  bool line_start = true;
  for (const char c : text) {
    if (c == '\n') {
      line_start = true;
      line_depth = 0;
      continue;
    }
    if (c == '[' || c == '{') ++brackets;
    // Never goes below zero, so surplus closing brackets cannot make room for later opening ones.
    if ((c == ']' || c == '}') && brackets > 0) --brackets;
    if (line_start && (c == ' ' || c == '-' || c == '?' || c == ':')) {
      ++line_depth;
    } else {
      line_start = false;
    }
    // The 65th open bracket or the 257th leading character is already too much.
    if (brackets > MAX_DEPTH || line_depth > 4 * MAX_DEPTH) return true;
  }
  return false;
}

} // namespace

Scenario parse_scenario(const std::string& path, const std::string& text) {
  const Parser parser(path);
  // Must come before YAML::Load(), whose recursion this check is there to limit. The message has
  // no line number.
  if (too_deep(text)) throw ScenarioError(path + ": nested deeper than a scenario can be");
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    parser.fail(e.mark, e.msg);
  }
  // Walking the tree can throw the library's own exceptions too; they are turned into the same
  // ScenarioError with a position.
  try {
    return parser.scenario(root);
  } catch (const YAML::Exception& e) {
    parser.fail(e.mark, e.msg);
  }
}

// The path goes on to the parser, as error messages and relative image names depend on it.
Scenario load_scenario(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioError(path + ": cannot be read");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return parse_scenario(path, text);
}

} // namespace lab
