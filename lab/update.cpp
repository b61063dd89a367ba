// Rewriting a scenario file for --update: each failing step's value is found by the file's
// YAML structure, its characters alone are replaced by the picture seen, and the result is
// read back before anything is written.
#include "lab/update.h"

#include <algorithm>
#include <map>
#include <optional>

#include <yaml.h>

#include "lab/entries.h"
#include "lab/text.h"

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
  yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
  std::size_t parent_column = 0;
  std::string text;
};

// libyaml counts marks in characters, and not the byte order mark; edits need bytes.
class Offsets {
public:
  explicit Offsets(const std::string& text) {
    std::size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    for (; i < text.size(); ++i) {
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

// The file's events, one at a time, each freed when the next is read.
class Events {
public:
  explicit Events(const std::string& text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Events() {
    drop();
    yaml_parser_delete(&parser_);
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  const yaml_event_t& next() {
    drop();
    if (yaml_parser_parse(&parser_, &event_) == 0) {
      throw Refused(std::string("it does not read as YAML (") +
                    (parser_.problem != nullptr ? parser_.problem : "unknown") + ")");
    }
    held_ = true;
    return event_;
  }
  [[nodiscard]] const yaml_event_t& current() const { return event_; }
  [[nodiscard]] yaml_event_type_t type() const { return event_.type; }
  // The current event as a mapping's key, and on to its value.
  std::string key() {
    if (event_.type != YAML_SCALAR_EVENT) {
      throw Refused("a key at line " + std::to_string(event_.start_mark.line + 1) +
                    " is not a text");
    }
    std::string k = scalar();
    next();
    return k;
  }
  [[nodiscard]] std::string scalar() const {
    if (event_.type != YAML_SCALAR_EVENT) return {};
    return {reinterpret_cast<const char*>(event_.data.scalar.value), event_.data.scalar.length};
  }
  // Past the node whose first event is the current one.
  void skip() {
    int depth = 0;
    do {
      const auto t = type();
      if (t == YAML_MAPPING_START_EVENT || t == YAML_SEQUENCE_START_EVENT) ++depth;
      if (t == YAML_MAPPING_END_EVENT || t == YAML_SEQUENCE_END_EVENT) --depth;
      if (depth > 0) next();
    } while (depth > 0);
  }

private:
  void drop() {
    if (held_) yaml_event_delete(&event_);
    held_ = false;
  }
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool held_ = false;
};

class Locator {
public:
  Locator(const std::string& text, const std::map<std::size_t, std::string>& wanted)
      : events_(text), offsets_(text), wanted_(wanted) {}

  // root mapping -> steps -> item N -> expect-lcd, or expect-row -> is.
  std::map<std::size_t, Value> find() {
    // Offsets count UTF-8 bytes; libyaml would also take UTF-16.
    if (events_.next().data.stream_start.encoding != YAML_UTF8_ENCODING) {
      throw Refused("it is not UTF-8");
    }
    if (events_.next().type != YAML_DOCUMENT_START_EVENT ||
        events_.next().type != YAML_MAPPING_START_EVENT) {
      throw Refused("it has no mapping at its top");
    }
    while (events_.next().type != YAML_MAPPING_END_EVENT) {
      const std::string key = events_.key();
      if (key == "steps" && events_.type() == YAML_SEQUENCE_START_EVENT) {
        steps();
      } else {
        events_.skip();
      }
    }
    return found_;
  }

private:
  void steps() {
    for (std::size_t i = 0; events_.next().type != YAML_SEQUENCE_END_EVENT; ++i) {
      const auto it = wanted_.find(i);
      if (it == wanted_.end() || events_.type() != YAML_MAPPING_START_EVENT) {
        events_.skip();
        continue;
      }
      while (events_.next().type != YAML_MAPPING_END_EVENT) {
        const std::size_t column = events_.current().start_mark.column;
        const std::string key = events_.key();
        if (key == it->second && key == "expect-lcd") {
          take(i, column);
        } else if (key == it->second && events_.type() == YAML_MAPPING_START_EVENT) {
          row_is(i);
        } else {
          events_.skip();
        }
      }
    }
  }

  void row_is(std::size_t step) {
    while (events_.next().type != YAML_MAPPING_END_EVENT) {
      const std::size_t column = events_.current().start_mark.column;
      const std::string key = events_.key();
      if (key == "is") {
        take(step, column);
      } else {
        events_.skip();
      }
    }
  }

  // Anchors, tags and aliases are kept out: the new text would have to carry them too.
  void take(std::size_t step, std::size_t column) {
    const yaml_event_t& e = events_.current();
    if (e.type != YAML_SCALAR_EVENT || e.data.scalar.anchor != nullptr ||
        e.data.scalar.tag != nullptr) {
      throw Refused("the value at line " + std::to_string(e.start_mark.line + 1) +
                    " is an alias, or has an anchor or a tag, that a new text would lose");
    }
    found_[step] = {offsets_.byte(e.start_mark.index), offsets_.byte(e.end_mark.index),
                    e.data.scalar.style, column, events_.scalar()};
  }

  Events events_;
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
  if (v.style == YAML_SINGLE_QUOTED_SCALAR_STYLE && text.find('\n') == std::string::npos &&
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
  const bool block = v.style == YAML_LITERAL_SCALAR_STYLE || v.style == YAML_FOLDED_SCALAR_STYLE;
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
  if (v.style == YAML_LITERAL_SCALAR_STYLE) return literal_block(file, v, rows);
  if (v.style == YAML_FOLDED_SCALAR_STYLE) throw Refused("its picture is a folded block");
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
