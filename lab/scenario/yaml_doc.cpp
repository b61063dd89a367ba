// Reading one YAML document through libyaml's events into a tree, refusing what is not YAML,
// a key given twice in one map, and documents past their bounds.
#include "lab/scenario/yaml_doc.h"

#include <cstdio>
#include <set>
#include <utility>

#include <yaml.h>

namespace lab::yaml {
namespace {

// libyaml counts lines and columns from 0 and a Mark counts them from 1, so both gain one here;
// its first character, 0:0, becomes 1:1. The index stays 0-based.
Mark mark(const yaml_mark_t& m) {
  return {static_cast<int>(m.line) + 1, static_cast<int>(m.column) + 1, m.index};
}

std::string at_text(const yaml_mark_t& m) {
  const Mark k = mark(m);
  return std::to_string(k.line) + ":" + std::to_string(k.column);
}

// The parser and the event it last gave, released on every way out.
class Events {
public:
  // The parser reads straight from the caller's buffer and `text_` is a reference, so the string
  // must outlive this object and stay unchanged.
  explicit Events(const std::string& text) : text_(text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~Events() {
    release();
    yaml_parser_delete(&parser_);
  }
  // A copy would hold the same parser buffers and event, and both would be freed twice.
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // The event returned lives only until the next call, which frees it first; whatever is to be
  // kept has to be copied out before then. `held_` is set only after a successful parse, so a
  // failed one leaves nothing to delete.
  const yaml_event_t& next() {
    release();
    if (yaml_parser_parse(&parser_, &event_) == 0) throw error();
    held_ = true;
    return event_;
  }

private:
  void release() {
    if (held_) yaml_event_delete(&event_);
    held_ = false;
  }

  [[nodiscard]] Error error() const {
    const std::string problem = parser_.problem != nullptr ? parser_.problem : "not YAML";
    // A reader error, such as a bad byte, comes with a byte offset instead of a mark, so its line
    // and column are worked out from the text.
    if (parser_.error == YAML_READER_ERROR) {
      char value[32];
      static_cast<void>(std::snprintf(value, sizeof value, " (0x%02X)", parser_.problem_value));
      return {mark_at(text_, parser_.problem_offset), problem + value};
    }
    if (parser_.error == YAML_MEMORY_ERROR) return {{}, "out of memory"};
    std::string what = problem;
    if (parser_.context != nullptr) {
      what +=
          std::string(" ") + parser_.context + " that begins at " + at_text(parser_.context_mark);
    }
    return {mark(parser_.problem_mark), what};
  }

  const std::string& text_;
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool held_ = false;
};

// A node being read, and the keys its map has had so far.
struct Open {
  Node node;
  std::set<std::string> keys;
};

// Builds the tree without recursion: a map or sequence waits on `stack_` while its children
// arrive, and moves into its parent only once it has ended. The node that ends with the stack
// empty becomes the root.
class Builder {
public:
  explicit Builder(const Bounds& bounds) : bounds_(bounds) {}

  // Returns true once the stream has ended.
  bool take(const yaml_event_t& e) {
    const Mark at = mark(e.start_mark);
    switch (e.type) {
    case YAML_STREAM_START_EVENT:
    case YAML_DOCUMENT_END_EVENT:
      return false;
    case YAML_DOCUMENT_START_EVENT:
      if (++documents_ > 1) throw Error{at, "a scenario is one YAML document; a second begins"};
      return false;
    case YAML_STREAM_END_EVENT:
      if (documents_ == 0) throw Error{at, "expected a scenario; the file holds no YAML document"};
      return true;
    case YAML_ALIAS_EVENT:
      throw Error{at, "an alias (*" + text(e.data.alias.anchor) +
                          ") has no use in a scenario: write the value again"};
    case YAML_SCALAR_EVENT:
      refuse(at, e.data.scalar.tag);
      add(scalar(e));
      return false;
    case YAML_SEQUENCE_START_EVENT:
      refuse(at, e.data.sequence_start.tag);
      open(Node::Type::sequence, at);
      return false;
    case YAML_MAPPING_START_EVENT:
      refuse(at, e.data.mapping_start.tag);
      open(Node::Type::map, at);
      return false;
    case YAML_SEQUENCE_END_EVENT:
    case YAML_MAPPING_END_EVENT: {
      // The finished node leaves the stack before `add` runs, so that `add` sees its parent on
      // top, or an empty stack for the root.
      Node done = std::move(stack_.back().node);
      done.end = mark(e.end_mark);
      stack_.pop_back();
      add(std::move(done));
      return false;
    }
    case YAML_NO_EVENT:
      break;
    }
    throw Error{at, "not YAML"};
  }

  // Moves the tree out, so it is to be called once, after `take` has returned true.
  Node root() { return std::move(root_); }

private:
  static std::string text(const yaml_char_t* s) { return reinterpret_cast<const char*>(s); }

  // An anchor only names its node, and changes nothing without an alias.
  static void refuse(const Mark& at, const yaml_char_t* tag) {
    if (tag != nullptr) throw Error{at, "a tag (" + text(tag) + ") has no use in a scenario"};
  }

  static Node scalar(const yaml_event_t& e) {
    Node n;
    n.start = mark(e.start_mark);
    n.end = mark(e.end_mark);
    // Copied by length, since a double-quoted \0 puts a zero byte inside the value.
    n.value.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
    n.anchored = e.data.scalar.anchor != nullptr;
    switch (e.data.scalar.style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      n.style = Node::Style::single_quoted;
      break;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      n.style = Node::Style::double_quoted;
      break;
    case YAML_LITERAL_SCALAR_STYLE:
      n.style = Node::Style::literal;
      break;
    case YAML_FOLDED_SCALAR_STYLE:
      n.style = Node::Style::folded;
      break;
    default:
      n.style = Node::Style::plain;
      break;
    }
    return n;
  }

  void count(const Mark& at) {
    if (++nodes_ > bounds_.nodes) {
      throw Error{at, "more than " + std::to_string(bounds_.nodes) +
                          " nodes, more than a scenario can hold"};
    }
  }

  void open(Node::Type type, const Mark& at) {
    count(at);
    // Checked before the push: with a depth of 64, the 64th open level is accepted and the 65th
    // refused. This also bounds the recursion when the nested nodes are destroyed.
    if (stack_.size() >= bounds_.depth) {
      throw Error{at, "nested more than " + std::to_string(bounds_.depth) +
                          " levels deep, deeper than a scenario can be"};
    }
    Open o;
    o.node.type = type;
    o.node.start = at;
    stack_.push_back(std::move(o));
  }

  void add(Node n) {
    // Maps and sequences were counted when they opened, so only scalars are counted here.
    if (n.type == Node::Type::scalar) count(n.start);
    if (stack_.empty()) {
      root_ = std::move(n);
      return;
    }
    Open& parent = stack_.back();
    // Keys and values alternate, so an even count means a key comes next: after {a, 1} the size is
    // 2 and the next node is a key. Keys are compared by value alone, so a and "a" clash.
    if (parent.node.type == Node::Type::map && parent.node.items.size() % 2 == 0) {
      if (n.type != Node::Type::scalar) throw Error{n.start, "a key must be a single text"};
      if (!parent.keys.insert(n.value).second)
        throw Error{n.start, "the key \"" + n.value + "\" is given twice in this map"};
    }
    parent.node.items.push_back(std::move(n));
  }

  Bounds bounds_;
  std::vector<Open> stack_;
  Node root_;
  int documents_ = 0;
  std::size_t nodes_ = 0;
};

// The width of the line break at `i`, or 0: YAML breaks are LF, CR, CR LF, and NEL, LS, PS.
std::size_t line_break(const std::string& t, std::size_t i) {
  // Tested before the single CR, or a CR LF would count as two lines.
  if (t.compare(i, 2, "\r\n") == 0) return 2;
  if (t[i] == '\n' || t[i] == '\r') return 1;
  if (t.compare(i, 2, "\xC2\x85") == 0) return 2;
  if (t.compare(i, 3, "\xE2\x80\xA8") == 0 || t.compare(i, 3, "\xE2\x80\xA9") == 0) return 3;
  return 0;
}

} // namespace

// The style matters: a quoted "null" or "" is a text, not a null.
bool Node::is_null() const {
  return type == Type::scalar && style == Style::plain &&
         (value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL");
}

// Steps over the keys only, so a value equal to `key` is not taken for one. The pointer is into
// `items` and holds only while they are unchanged.
const Node* Node::find(const std::string& key) const {
  if (type != Type::map) return nullptr;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].value == key) return &items[i + 1];
  }
  return nullptr;
}

Mark mark_at(const std::string& text, std::size_t offset) {
  Mark m;
  for (std::size_t i = 0; i < offset && i < text.size();) {
    const std::size_t br = line_break(text, i);
    if (br > 0 && i + br <= offset) {
      ++m.line;
      m.column = 1;
      i += br;
      continue;
    }
    // A character is counted at its first byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) ++m.column;
    ++i;
  }
  return m;
}

// `k` counts characters of the value from 0. For 'it''s' starting at column 5, k = 3 is the s: the
// quote, i, t and the doubled quote take columns 5 to 9, giving column 10.
Mark char_mark(const std::string& text, const Node& n, std::size_t k) {
  if (n.start.line != n.end.line || n.is_block()) return n.start;
  std::size_t i = 0; // the scalar's first byte: its line, then its column in characters
  for (Mark m; i < text.size() && (m.line < n.start.line || m.column < n.start.column);) {
    const std::size_t br = line_break(text, i);
    if (br > 0) {
      ++m.line;
      m.column = 1;
      i += br;
      continue;
    }
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) ++i;
    if (m.line == n.start.line) ++m.column;
  }
  Mark at = n.start;
  if (n.style != Node::Style::plain) {
    ++i; // the opening quote
    ++at.column;
  }
  for (std::size_t seen = 0; seen < k && i < text.size(); ++seen) {
    std::size_t chars = 1; // source characters for one character of the value
    if (n.style == Node::Style::single_quoted && text.compare(i, 2, "''") == 0) chars = 2;
    if (n.style == Node::Style::double_quoted && text[i] == '\\' && i + 1 < text.size()) {
      const char e = text[i + 1];
      chars = e == 'x' ? 4 : e == 'u' ? 6 : e == 'U' ? 10 : 2;
    }
    for (std::size_t c = 0; c < chars && i < text.size(); ++c) {
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) ++i;
    }
    at.column += static_cast<int>(chars);
  }
  return at;
}

// Each event is consumed before the next is asked for, so the bounds stop an oversized document
// partway. An Error thrown by either side still releases the parser.
Node parse(const std::string& text, const Bounds& bounds) {
  Events events(text);
  Builder builder(bounds);
  while (!builder.take(events.next())) {
  }
  return builder.root();
}

} // namespace lab::yaml
