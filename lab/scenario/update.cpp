// Rewriting a scenario file for --update: each failing step's value is found by the file's
// YAML structure, its characters alone are replaced by the picture seen, and the result is
// read back before anything is written.
#include "lab/scenario/update.h"

#include <algorithm>
#include <map>
#include <optional>

#include "lab/device/lcd_text.h"
#include "lab/scenario/yaml_doc.h"
#include "lab/text/files.h"
#include "lab/text/yaml_quote.h"

namespace lab {
namespace {

// Far above any scenario; the file was read once already, so this only bounds a file that
// grew since.
constexpr std::size_t MAX_BYTES = std::size_t{64} << 20;

class Refused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A step's value as the file writes it: bytes [from, to), its style, the column of its
// step's key (the indentation a block's indicator counts from), and its text.
struct Value {
  std::size_t from = 0;
  std::size_t to = 0;
  yaml::Node::Style style = yaml::Node::Style::plain;
  std::size_t parent_column = 0;
  std::string text;
};

// libyaml counts marks in characters, a byte order mark one of them; edits need bytes.
class Offsets {
public:
  explicit Offsets(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bytes_.push_back(i);
    }
    bytes_.push_back(text.size());
  }
  [[nodiscard]] std::size_t byte(std::size_t character) const {
    return bytes_.at(std::min(character, bytes_.size() - 1));
  }

private:
  std::vector<std::size_t> bytes_;
};

// The failing steps' values, found in the file's tree by the marks its nodes hold.
class Locator {
public:
  Locator(const std::string& text, const std::map<std::size_t, std::string>& wanted)
      : root_(yaml::parse(text)), offsets_(text), wanted_(wanted) {}

  // root mapping -> steps -> item N -> expect-lcd, or expect-row -> is.
  std::map<std::size_t, Value> find() {
    if (root_.type != yaml::Node::Type::map) throw Refused("it has no mapping at its top");
    const yaml::Node* steps = root_.find("steps");
    if (steps == nullptr || steps->type != yaml::Node::Type::sequence) return found_;
    for (std::size_t i = 0; i < steps->items.size(); ++i) {
      const auto it = wanted_.find(i);
      if (it != wanted_.end()) step(i, steps->items[i], it->second);
    }
    return found_;
  }

private:
  void step(std::size_t i, const yaml::Node& item, const std::string& name) {
    if (item.type != yaml::Node::Type::map) return;
    for (std::size_t k = 0; k + 1 < item.items.size(); k += 2) {
      const yaml::Node& key = item.items[k];
      const yaml::Node& value = item.items[k + 1];
      if (key.value != name) continue;
      if (name == "expect-lcd") {
        take(i, key, value);
      } else if (value.type == yaml::Node::Type::map) {
        row_is(i, value);
      }
    }
  }

  void row_is(std::size_t step, const yaml::Node& fields) {
    for (std::size_t k = 0; k + 1 < fields.items.size(); k += 2) {
      if (fields.items[k].value == "is") take(step, fields.items[k], fields.items[k + 1]);
    }
  }

  // Anchors are kept out: the new text would have to carry them too (the parser refuses tags
  // and aliases).
  void take(std::size_t step, const yaml::Node& key, const yaml::Node& v) {
    if (v.type != yaml::Node::Type::scalar || v.anchored) {
      throw Refused("the value at line " + std::to_string(v.start.line) +
                    " is an alias, or has an anchor or a tag, that a new text would lose");
    }
    found_[step] = {offsets_.byte(v.start.index), offsets_.byte(v.end.index), v.style,
                    static_cast<std::size_t>(key.start.column - 1), v.value};
  }

  yaml::Node root_;
  Offsets offsets_;
  const std::map<std::size_t, std::string>& wanted_;
  std::map<std::size_t, Value> found_;
};

// One replacement of bytes [from, to).
struct Edit {
  std::size_t from;
  std::size_t to;
  std::string text;
};

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i; (i = text.find(at, start)) != std::string::npos; start = i + 1) {
    parts.push_back(text.substr(start, i - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string shown(const std::string& lcd, bool framed) {
  const std::string text = lcd_to_utf8(lcd);
  return framed ? "*" + text + "*" : text;
}

bool has_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::string single_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A quoted scalar keeps its quoting where that can hold the text. A plain one cannot hold a
// row: every row starts with a space, the cursor's '>' or the frame's '*'.
std::string flow_scalar(const Value& v, const std::string& text) {
  if (v.style == yaml::Node::Style::single_quoted && text.find('\n') == std::string::npos &&
      !has_control(text)) {
    return single_quoted(text);
  }
  return yaml_quoted(text, Quoting::text);
}

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& r : rows) text += r + "\n";
  return text;
}

// A literal block's six row lines, each an edit of its characters after the indentation.
struct BlockRows {
  std::vector<Edit> edits;
  std::size_t indent = 0;
  std::size_t after = 0; // where the line after the sixth row starts
};

BlockRows block_rows(const std::string& file, std::size_t first, const std::string& old_text,
                     const std::vector<std::string>& rows) {
  const auto fail = [] { throw Refused("its picture is not six rows of a literal block"); };
  const std::vector<std::string> old = split(old_text, '\n');
  if (old.size() < LCD_ROWS) fail();
  BlockRows b;
  b.after = first;
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    auto end = std::min(file.find('\n', b.after), file.size());
    const auto content_end = end > b.after && file[end - 1] == '\r' ? end - 1 : end;
    const std::string line = file.substr(b.after, content_end - b.after);
    if (r == 0 && line.size() >= old[0].size()) b.indent = line.size() - old[0].size();
    if (line != std::string(b.indent, ' ') + old[r]) fail();
    b.edits.push_back({b.after + b.indent, content_end, rows[r]});
    b.after = std::min(end + 1, file.size());
  }
  return b;
}

// A literal block: its six row lines change, and its header gains an indentation indicator
// when the first row starts with a space (the header's comment, the line ends and what
// follows stay). A picture no block can hold becomes one double-quoted line in the header's
// place.
std::vector<Edit> literal_block(const std::string& file, const Value& v,
                                const std::vector<std::string>& rows) {
  std::size_t h = v.from + 1;
  bool has_digit = false;
  for (; h < file.size() && std::string("123456789+-").find(file[h]) != std::string::npos; ++h) {
    has_digit = has_digit || (file[h] >= '1' && file[h] <= '9');
  }
  const auto header_end = file.find('\n', h);
  if (header_end == std::string::npos) throw Refused("its picture has no rows");
  BlockRows b = block_rows(file, header_end + 1, v.text, rows);
  const bool needs_digit = !has_digit && rows[0].front() == ' ';
  const bool fits = !needs_digit || (b.indent > v.parent_column && b.indent - v.parent_column <= 9);
  if (!fits || std::any_of(rows.begin(), rows.end(), has_control)) {
    return {{v.from, h, yaml_quoted(joined(rows), Quoting::text)}, {header_end + 1, b.after, ""}};
  }
  if (needs_digit) {
    b.edits.push_back({v.from + 1, v.from + 1, std::to_string(b.indent - v.parent_column)});
  }
  return b.edits;
}

std::vector<Edit> edits_for(const std::string& file, const Value& v, const Step& st,
                            const Seen& seen) {
  const bool block = v.style == yaml::Node::Style::literal || v.style == yaml::Node::Style::folded;
  if (st.kind == Step::Kind::expect_row) {
    if (block) {
      const auto line =
          std::count(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(v.from), '\n') + 1;
      throw Refused("its row at line " + std::to_string(line) +
                    " is written as a block (| or >), which an update does not rewrite; "
                    "write the row quoted");
    }
    return {{v.from, v.to, flow_scalar(v, shown(seen.row, st.framed))}};
  }
  std::vector<std::string> rows;
  for (const auto& r : seen.picture) rows.push_back(shown(r, st.framed));
  if (v.style == yaml::Node::Style::literal) return literal_block(file, v, rows);
  if (v.style == yaml::Node::Style::folded) throw Refused("its picture is a folded block");
  return {{v.from, v.to, yaml_quoted(joined(rows), Quoting::text)}};
}

// The scenario with its places left out: the rest must read back exactly.
Scenario without_places(Scenario sc) {
  for (Step& st : sc.steps) {
    st.place = {};
    st.value_place = {};
  }
  return sc;
}

std::string apply(std::string text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.from > b.from; });
  for (const Edit& e : edits) text.replace(e.from, e.to - e.from, e.text);
  return text;
}

std::string updated_text(const Scenario& scenario, const std::vector<Seen>& seen,
                         const std::string& old) {
  if (without_places(parse_scenario(scenario.path, old)) != without_places(scenario)) {
    throw Refused("it changed since it was run");
  }
  std::map<std::size_t, std::string> wanted;
  Scenario expected = scenario;
  for (const Seen& s : seen) {
    if (s.step >= scenario.steps.size()) throw Refused("a step it does not have failed");
    Step& st = expected.steps[s.step];
    wanted[s.step] = st.name;
    if (st.kind == Step::Kind::expect_lcd) {
      st.picture = s.picture;
    } else {
      st.text = s.row;
    }
  }
  const auto values = Locator(old, wanted).find();
  std::vector<Edit> edits;
  for (const Seen& s : seen) {
    const auto v = values.find(s.step);
    if (v == values.end()) throw Refused("the value of a failing step was not found");
    const auto more = edits_for(old, v->second, scenario.steps[s.step], s);
    edits.insert(edits.end(), more.begin(), more.end());
  }
  std::string text = apply(old, edits);
  try {
    if (without_places(parse_scenario(scenario.path, text)) == without_places(expected)) {
      return text;
    }
  } catch (const ScenarioError& e) {
    throw Refused(std::string("the new text would be no valid scenario (") + e.what() + ")");
  }
  throw Refused("the new text would not read back as the pictures seen");
}

} // namespace

Updated update_file(const Scenario& scenario, const std::vector<Seen>& seen) {
  Updated u;
  try {
    u.text = read_file(scenario.path, MAX_BYTES);
    u.text = updated_text(scenario, seen, u.text);
  } catch (const std::runtime_error& e) {
    u.error = scenario.path + " is not updated: " + e.what();
    return u;
  }
  for (const Seen& s : seen) {
    const Step& st = scenario.steps[s.step];
    u.changes.push_back("updated " + scenario.path + ":" + std::to_string(st.place.line) + ": " +
                        st.name);
  }
  return u;
}

} // namespace lab
