// Reading scenario files. Anything the file says that the workbench would not act on exactly
// is an error with its line and column, never ignored.
#include "lab/scenario/scenario.h"

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <re2/re2.h>

#include "lab/device/entries.h"
#include "lab/device/first_start.h"
#include "lab/device/lcd_text.h"
#include "lab/scenario/scenario_keys.h"
#include "lab/scenario/yaml_doc.h"
#include "lab/text/files.h"
#include "lab/text/paths.h"
#include "lab/text/suggest.h"

namespace lab {
namespace {

using yaml::Node;
using Type = Node::Type;

// Different patterns a file may hold, each compiled within a bounded memory.
constexpr std::size_t MAX_REGEXES = 1000;
// This is 262144 bytes for each pattern. RE2 refuses a pattern that needs more, and regex() then
// reports it like a syntax error.
constexpr int64_t REGEX_MEMORY = int64_t{256} << 10;

// The mark's index is dropped here. Whoever needs byte positions has to take them from the YAML
// tree again.
Place place(const Node& n) { return {n.start.line, n.start.column}; }

// Turns the YAML tree of one file into a Scenario. Each reader checks a node before using it and
// reports trouble through fail(), which throws, so no half-read scenario gets out. The pattern
// cache is the only state that changes on the way, which is why regex() and the methods that lead
// to it are not const.
class Parser {
public:
  // The text is kept by reference, so the caller's string must outlive the parser.
  Parser(std::string path, const std::string& text) : path_(std::move(path)), text_(text) {}

  // As this never returns, callers use a checked value straight after the test, as lcd_text() does
  // with its optional. A message reads like "a.yaml:3:5: expected a row".
  [[noreturn]] void fail(const yaml::Mark& m, const std::string& what) const {
    throw ScenarioError(path_ + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) +
                        ": " + what);
  }
  [[noreturn]] void fail(const Node& n, const std::string& what) const { fail(n.start, what); }

  // A null is a scalar too, so it is refused separately; otherwise a key with its value left out
  // could pass as text.
  std::string scalar(const Node& n, const std::string& what) const {
    if (n.type != Type::scalar || n.is_null()) fail(n, "expected " + what);
    return n.value;
  }

  // Decimal or 0x hexadecimal, within [lo, hi].
  int64_t number(const Node& n, int64_t lo, int64_t hi, const std::string& what) const {
    const std::string text = scalar(n, what);
    // From here on i is where the digits start, after the sign and the prefix: 3 for "-0x10".
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
      base = 16;
      i += 2;
    }
    const std::string range = " from " + std::to_string(lo) + " to " + std::to_string(hi);
    // A lone "-" or "0x" has no digits and would otherwise read as 0.
    if (i >= text.size()) fail(n, "expected " + what);
    // Twelve digits at most, leading zeros included, keep v below 2^48 even in hexadecimal, so the
    // loop cannot overflow before the range is checked.
    if (text.size() - i > 12) fail(n, "expected " + what + range);
    int64_t v = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      // Stays -1 for a character that is no digit in this base. "0x1F" gives 1, then 1 * 16 + 15 =
      // 31, while "1F" fails at the F.
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) fail(n, "expected " + what);
      v = v * base + digit;
    }
    // The sign comes last, so it works for both bases: "-0x10" is -16.
    if (negative) v = -v;
    if (v < lo || v > hi) fail(n, "expected " + what + range);
    return v;
  }

  uint64_t count(const Node& n, const std::string& what) const {
    // The lower bound of 0 makes the cast to unsigned keep the value.
    return static_cast<uint64_t>(number(n, 0, MAX_STEP_PASSES, what));
  }

  // A map with only the keys given.
  void only_keys(const Node& n, const std::set<std::string>& keys, const std::string& what) const {
    // After this check callers may read each key's value directly, since the keys are known to be
    // scalars from the set. A key that is missing is not noticed here; the callers test for those
    // they require.
    if (n.type != Type::map) fail(n, "expected " + what);
    // A map's items alternate key and value, so keys stand at the even indexes.
    for (std::size_t i = 0; i < n.items.size(); i += 2) {
      const std::string k = scalar(n.items[i], "a key");
      if (keys.contains(k)) continue;
      std::string why = "unknown key \"" + k;
      why += "\" in ";
      fail(n.items[i], why + what);
    }
  }

  std::string lcd_text(const Node& n, const std::string& text) const {
    // The error points at the start of the whole node, not at the character within it.
    auto lcd = utf8_to_lcd(text);
    if (!lcd) fail(n, "a character the LCD cannot show");
    return *lcd;
  }

  // A row: 20 characters, or 22 framed by '*'.
  std::string row_text(const Node& n, const std::string& text, bool& framed) const {
    std::string lcd = lcd_text(n, text);
    // The length counts LCD bytes, not the file's UTF-8 bytes, and is taken before the frame is
    // cut off so that the message gives the length as written.
    const std::size_t got = lcd.size();
    // The size is compared first, so front() and back() are not called on an empty row. A row of
    // 20 that begins and ends with '*' is not framed: its stars are content.
    framed = got == FRAME_COLS && lcd.front() == '*' && lcd.back() == '*';
    if (framed) lcd = lcd.substr(1, LCD_COLS);
    if (lcd.size() != LCD_COLS) {
      fail(n, "expected a row of 20 characters, or 22 framed by '*' (got " + std::to_string(got) +
                  ")");
    }
    return lcd;
  }

  uint8_t entry(const Node& n) const {
    std::string why;
    // On failure find_entry() leaves the reason in `why`, which becomes the message.
    const auto row = find_entry(scalar(n, "an entry"), why);
    if (!row) fail(n, why);
    return *row;
  }

  std::vector<std::pair<uint8_t, int64_t>> values(const Node& n, bool saved) const {
    if (n.type != Type::map) fail(n, "expected a map of entries to values");
    std::vector<std::pair<uint8_t, int64_t>> out;
    std::set<uint8_t> seen;
    for (std::size_t i = 0; i < n.items.size(); i += 2) {
      const Node& k = n.items[i];
      const uint8_t row = entry(k);
      if (!has_variable(row)) fail(k, "this entry has no value");
      if (saved && !is_saved(row)) fail(k, "this entry is not saved in the EEPROM");
      // Duplicates are judged by the row found, not by the key's text, so two spellings of one
      // entry would clash as well.
      if (!seen.insert(row).second) fail(k, "this entry is given twice in this map");
      // The range covers signed and unsigned 32-bit values together, from -2147483648 to
      // 4294967295, which is why they are held in 64 bits.
      out.emplace_back(row, number(n.items[i + 1], INT32_MIN, UINT32_MAX, "a value"));
    }
    return out;
  }

  std::vector<std::pair<uint8_t, uint8_t>> cells(const Node& n) const {
    if (n.type != Type::map) fail(n, "expected a map of cells to bytes");
    std::vector<std::pair<uint8_t, uint8_t>> out;
    std::set<uint8_t> seen;
    for (std::size_t i = 0; i < n.items.size(); i += 2) {
      // The range is checked before the cast, so 256 is an error and does not wrap to cell 0.
      // Comparing numbers also catches 16 and 0x10 as the same cell.
      const auto cell = static_cast<uint8_t>(number(n.items[i], 0, 255, "a cell"));
      if (!seen.insert(cell).second) fail(n.items[i], "this cell is given twice in this map");
      out.emplace_back(cell, static_cast<uint8_t>(number(n.items[i + 1], 0, 255, "a byte")));
    }
    return out;
  }

  void picture(const Node& n, Step& step) const {
    // A block's closing line ends are removed first, or blank lines after the picture would count
    // as rows. A blank line between rows still counts, and fails as a row of 0 characters.
    std::string text = scalar(n, "a picture of six rows");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::istringstream lines(text);
    std::string line;
    std::size_t r = 0;
    while (std::getline(lines, line)) {
      // Tested before the row is stored, as a seventh would be written past the end of the array.
      if (r == LCD_ROWS) fail(n, "expected a picture of six rows, found more");
      bool framed = false;
      step.picture[r] = row_text(n, line, framed);
      // The first row alone decides whether the step is marked framed; each row has its own frame
      // removed by row_text().
      if (r == 0) step.framed = framed;
      ++r;
    }
    if (r != LCD_ROWS) fail(n, "expected a picture of six rows, found " + std::to_string(r));
    step.value_place = place(n);
  }

  Regex regex(const Node& n, const std::string& text) {
    // The limit is in bytes of UTF-8, so a pattern with accented letters reaches it with fewer
    // characters.
    if (text.size() > MAX_REGEX_CHARS) {
      fail(n, "expected a regular expression of up to " + std::to_string(MAX_REGEX_CHARS) +
                  " characters");
    }
    // This inserts an empty pointer when the pattern is new, so the size below already counts it:
    // the 1000th different pattern passes and the 1001st fails. A repeated pattern finds its
    // compiled form and is not counted again.
    auto& compiled = regexes_[text];
    if (!compiled) {
      if (regexes_.size() > MAX_REGEXES) {
        fail(n, "more than " + std::to_string(MAX_REGEXES) +
                    " different regular expressions in one file");
      }
      RE2::Options options;
      // RE2 would otherwise also log a bad pattern itself; the error is reported once, with its
      // place, by the check on ok().
      options.set_log_errors(false);
      options.set_max_mem(REGEX_MEMORY);
      compiled = std::make_shared<const RE2>(text, options);
    }
    if (!compiled->ok()) fail(n, "not a regular expression: " + compiled->error());
    return {compiled};
  }

  // wait-for, expect-row and expect-picture: one way to match, and where.
  void row_match(const Node& n, Step& step) {
    using K = Step::Kind;
    // The allowed keys depend on the kind, so step.kind and step.name must be set before this is
    // called.
    std::set<std::string> allowed{"contains", "matches"};
    if (step.kind == K::wait_for) allowed.insert({"row", "within"});
    if (step.kind == K::expect_row) allowed.insert({"row", "is", "not-contains"});
    if (step.kind == K::expect_picture) allowed.insert("not-contains");
    only_keys(n, allowed, step.name);
    int how = 0;
    for (std::size_t i = 0; i < n.items.size(); i += 2) {
      const std::string& k = n.items[i].value;
      const Node& v = n.items[i + 1];
      if (k == "row") {
        step.row = static_cast<int>(number(v, 0, LCD_ROWS - 1, "a row"));
        continue;
      }
      if (k == "within") {
        step.within = count(v, "a count of passes");
        continue;
      }
      // Ways are counted rather than stopping at the first, so that a step with both `contains`
      // and `matches` is refused after the loop.
      ++how;
      // The last branch can only be `not-contains`: only_keys() has refused any other key, and
      // `row` and `within` have already moved on.
      step.match = k == "is"         ? Match::is
                   : k == "contains" ? Match::contains
                   : k == "matches"  ? Match::matches
                                     : Match::not_contains;
      const std::string text = scalar(v, "a text");
      step.value_place = place(v);
      // With `is` the text must be a full row, framed or not, while `contains` and `not-contains`
      // take a piece of any length. A pattern stays in UTF-8 as written and is not converted to
      // LCD bytes.
      if (step.match == Match::is) {
        step.text = row_text(v, text, step.framed);
      } else if (step.match == Match::matches) {
        step.text = text;
        step.regex = regex(v, text);
      } else {
        step.text = lcd_text(v, text);
      }
    }
    std::string ways = "contains, matches";
    if (step.kind == K::expect_row) ways = "is, contains, matches, not-contains";
    if (step.kind == K::expect_picture) ways += ", not-contains";
    // Fails for none as well as for two or more.
    if (how != 1) fail(n, "expected one of " + ways);
    // wait-for may leave the row out and then looks at the whole picture; expect-row has to name
    // one.
    if (step.kind == K::expect_row && !step.row) fail(n, "expected row");
  }

  void keys(const Node& n, Step& step) const {
    step.passes = 1;
    // Both the plain text and the list of names go this way; keypad_keys() tells them apart and
    // refuses what is neither.
    if (n.type != Type::map) {
      step.keys = keypad_keys(text_, n);
      return;
    }
    only_keys(n, {"press", "raw", "times"}, "keys");
    const Node* press = n.find("press");
    const Node* raw = n.find("raw");
    // The two tests are equal both when neither key is given and when both are, so one comparison
    // covers the two mistakes.
    if ((press == nullptr) == (raw == nullptr)) fail(n, "expected one of press or raw");
    step.keys = press != nullptr ? keypad_keys(text_, *press) : raw_keys(text_, *raw);
    if (const Node* times = n.find("times")) {
      step.passes = count(*times, "a count");
      // Each repetition runs one pass per key, so the limit applies to the product: 500000000
      // times two keys is just allowed, times three is not. A count of 0 is accepted and runs no
      // pass.
      if (step.passes * step.keys.size() > MAX_STEP_PASSES) {
        fail(*times, "expected at most " + std::to_string(MAX_STEP_PASSES) +
                         " passes in one step (times x keys)");
      }
    }
  }

  static std::string unknown_step(const std::string& name) {
    std::vector<std::string> names;
    names.reserve(STEP_KINDS.size());
    // Names come from STEP_KINDS, so a newly added kind is suggested without a change here.
    for (const auto& k : STEP_KINDS) names.emplace_back(k.name);
    return "unknown step \"" + name + "\"" + did_you_mean(name, names);
  }

  // A map of one key, or power-cycle.
  Step step(const Node& n) {
    Step st;
    st.place = place(n);
    if (n.type == Type::scalar) {
      st.name = n.value;
      // An unknown name gives an empty optional, which differs from every kind, so this one
      // comparison also refuses names that are not in the table.
      if (step_kind(st.name) != Step::Kind::power_cycle) fail(n, unknown_step(st.name));
      st.kind = Step::Kind::power_cycle;
      return st;
    }
    // Two keys in one item usually mean a missing "- ", and taking the first would silently drop a
    // step.
    if (n.type != Type::map || n.size() != 1) {
      fail(n, "expected a step: a map of one key, or power-cycle");
    }
    st.name = scalar(n.items[0], "a step");
    const std::optional<Step::Kind> kind = step_kind(st.name);
    // power-cycle takes no value: as a map's key it is no step.
    if (kind == Step::Kind::power_cycle) {
      fail(n.items[0],
           "power-cycle takes no value: write it as \"- power-cycle\", without a colon");
    }
    if (!kind) fail(n.items[0], unknown_step(st.name));
    st.kind = *kind;
    // The kind is set first because step_value() and row_match() choose by it.
    step_value(n.items[1], st);
    return st;
  }

  // The value of a step that has one, as its kind reads it.
  void step_value(const Node& v, Step& st) {
    using K = Step::Kind;
    switch (st.kind) {
    case K::wait:
      st.passes = count(v, "a count of passes");
      return;
    case K::keys:
      keys(v, st);
      return;
    case K::wait_for:
    case K::expect_row:
    case K::expect_picture:
      row_match(v, st);
      return;
    case K::expect_lcd:
      picture(v, st);
      return;
    case K::expect_value:
    case K::expect_saved:
      // expect-saved also requires each entry to be one kept in the EEPROM; expect-value accepts
      // any entry with a variable.
      st.values = values(v, st.kind == K::expect_saved);
      return;
    case K::expect_eeprom:
      st.cells = cells(v);
      return;
    case K::expect_mode: {
      const std::string mode = scalar(v, "editing or browsing");
      if (mode != "editing" && mode != "browsing") fail(v, "expected editing or browsing");
      st.editing = mode == "editing";
      return;
    }
    case K::expect_exit:
      st.status = static_cast<int>(number(v, 0, 255, "an exit status"));
      return;
    // step() returns before reaching here for this kind; the case is present so that the switch
    // names them all.
    case K::power_cycle:
      return;
    }
  }

  std::optional<std::string> eeprom(const Node& n) const {
    if (n.type == Type::scalar) {
      const std::string name = scalar(n, "none, a file or {values, cells}");
      // An absent `eeprom` key leaves the same empty optional. A file really called none can still
      // be given as ./none.
      if (name == "none") return std::nullopt;
      // A relative name is taken from the scenario's own folder, not the working directory:
      // full.bin in tests/a.yaml is tests/full.bin. An absolute name replaces the folder.
      const std::filesystem::path file = path_of(path_).parent_path() / path_of(name);
      try {
        return read_image(utf8_of(file), MAX_IMAGE_BYTES);
      } catch (const FileError& e) {
        fail(n, std::string("the image ") + e.what());
      }
    }
    only_keys(n, {"values", "cells"}, "eeprom");
    // Entries and cells not listed keep what the first-start image holds.
    std::string img = first_start_image();
    // A view of img's own bytes, so writing through it changes the image. The string must not be
    // resized while it is in use.
    std::span<uint8_t> cells_of(reinterpret_cast<uint8_t*>(img.data()), img.size());
    if (const Node* v = n.find("values")) {
      for (const auto& [row, value] : values(*v, true)) {
        // The cast keeps the 32 bits: 4294967295 is saved as -1, the same four bytes.
        save_value(cells_of, row, static_cast<int32_t>(value));
      }
    }
    // Cells come after the values, so a raw byte wins where both touch the same place.
    if (const Node* c = n.find("cells")) {
      for (const auto& [cell, byte] : cells(*c)) cells_of[cell] = byte;
    }
    return img;
  }

  Scenario scenario(const Node& root) {
    Scenario sc;
    sc.path = path_;
    // The default name is the file's without folder or extension: tests/menu.yaml gives menu.
    sc.name = utf8_of(path_of(path_).stem());
    only_keys(root, {"name", "eeprom", "steps"}, "a scenario (name, eeprom, steps)");
    if (const Node* name = root.find("name")) sc.name = scalar(*name, "a name");
    if (const Node* image = root.find("eeprom")) sc.eeprom = eeprom(*image);
    const Node* steps = root.find("steps");
    if (steps == nullptr) fail(root, "expected steps: a list");
    if (steps->type != Type::sequence) fail(*steps, "expected steps: a list");
    if (steps->items.empty())
      fail(*steps, "expected at least one step: a scenario with none tests nothing");
    if (steps->items.size() > MAX_STEPS) {
      // Index 100000 is the first step too many, so the error points there.
      fail(steps->items[MAX_STEPS],
           "more than " + std::to_string(MAX_STEPS) + " steps, more than a scenario may hold");
    }
    for (const Node& s : steps->items) sc.steps.push_back(step(s));
    return sc;
  }

private:
  std::string path_;
  // Needed besides the tree so that a wrong key within a scalar can be traced to its own line and
  // column.
  const std::string& text_;
  // By pattern text. Steps with the same pattern share one compiled object, which lives as long as
  // a copied step still holds it.
  std::map<std::string, std::shared_ptr<const RE2>> regexes_;
};

} // namespace

bool Regex::operator==(const Regex& other) const {
  // An empty one equals only another empty one, which the comparison of Step needs for steps
  // without `matches`.
  if (!re || !other.re) return re == other.re;
  // Two readings of the same file compile separate objects, so comparing pointers would call them
  // different; the update compares such readings.
  return re->pattern() == other.re->pattern();
}

Scenario parse_scenario(const std::string& path, const std::string& text) {
  Parser parser(path, text);
  Node root;
  try {
    root = yaml::parse(text);
  } catch (const yaml::Error& e) {
    // The parser exists before the YAML is read so that syntax errors get the same path, line and
    // column form. ScenarioErrors thrown by the parser itself pass through both handlers
    // unchanged.
    parser.fail(e.at, e.what);
  }
  try {
    return parser.scenario(root);
  } catch (const KeyError& e) {
    parser.fail(e.at, e.what);
  }
}

Scenario load_scenario(const std::string& path) {
  try {
    return parse_scenario(path, read_file(path, MAX_FILE_BYTES));
  } catch (const FileError& e) {
    // An unreadable or oversized file has no line to name, so the message is passed on as it is,
    // and callers have one type to catch.
    throw ScenarioError(e.what());
  }
}

std::optional<Step::Kind> step_kind(std::string_view name) {
  for (const StepKind& k : STEP_KINDS) {
    // The match is exact, with case and hyphens: "Wait" and "wait_for" find nothing.
    if (k.name == name) return k.kind;
  }
  return std::nullopt;
}

uint64_t most_passes(const Step& st) {
  using K = Step::Kind;
  switch (st.kind) {
  case K::wait:
    return st.passes;
  case K::keys:
    // Three times "cx" is 6 passes.
    return st.passes * st.keys.size();
  case K::wait_for:
    // An upper bound: the wait may be met sooner.
    return st.within;
  case K::expect_lcd:
  case K::expect_row:
  case K::expect_picture:
  case K::expect_value:
  case K::expect_saved:
  case K::expect_eeprom:
  case K::expect_mode:
  case K::power_cycle:
  case K::expect_exit:
    return 0;
  }
  // Reached only if kind holds a value outside the enumeration.
  return 0;
}

} // namespace lab
