// One YAML document read whole through libyaml, the reference parser: scalars, sequences and
// maps with the place of each, every key of a map distinct.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lab::yaml {

// 1-based, in characters; `index` counts the characters before it from the start of the
// text (a byte order mark too), as libyaml counts them.
struct Mark {
  int line = 1;
  int column = 1;
  std::size_t index = 0;
};

struct Node {
  enum class Type { scalar, sequence, map };
  enum class Style { plain, single_quoted, double_quoted, literal, folded };
  Type type = Type::scalar;
  Style style = Style::plain;
  std::string value; // a scalar's text, UTF-8
  Mark start;
  Mark end;
  bool anchored = false;   // named by an anchor (&name)
  std::vector<Node> items; // a sequence's items; a map's keys and values, alternating

  [[nodiscard]] bool is_null() const; // a plain "", "~" or "null"
  [[nodiscard]] bool is_block() const { return style == Style::literal || style == Style::folded; }
  [[nodiscard]] std::size_t size() const {
    return type == Type::map ? items.size() / 2 : items.size();
  }
  // A map's value under the key, or nothing.
  [[nodiscard]] const Node* find(const std::string& key) const;
};

// What the text breaks and where: a YAML error, or more than a scenario may hold.
struct Error {
  Mark at;
  std::string what;
};

// How deep and how large a document may be, so no input exhausts the stack or the memory.
struct Bounds {
  std::size_t depth = 64;
  std::size_t nodes = 1000000;
};

// The single document of `text`; throws Error. Aliases and tags are refused: a scenario has
// no use for them.
Node parse(const std::string& text, const Bounds& bounds = {});

// The place of byte `offset` of `text`.
Mark mark_at(const std::string& text, std::size_t offset);

// The place in `text` of character `k` of scalar `n`'s value, escapes and quotes counted; the
// scalar's own place when it spans lines.
Mark char_mark(const std::string& text, const Node& n, std::size_t k);

} // namespace lab::yaml
