// Text from users (scenario names, file names, the reports that quote them) made safe to show:
// on a terminal and in an XML report alike.
#pragma once

#include <string>
#include <string_view>

namespace lab {

// How what may not be shown is written.
enum class Unshown {
  // A report's rule: valid UTF-8 holding no control character. Every C0 and C1 control, DEL,
  // U+FFFE and U+FFFF and every byte that is not part of a valid UTF-8 sequence is written as
  // \xNN (per byte).
  escaped,
  // The terminal's status line and notices: each C0 control and DEL is one '?', every other
  // byte is kept, so that a line keeps its width and a name its UTF-8.
  question_mark,
};

// `text` made safe to show. With `lines`, a line feed is kept as it is.
std::string printable(std::string_view text, bool lines = false, Unshown as = Unshown::escaped);

// The same, with the characters XML and HTML give a meaning to (< > & ") escaped: for text and
// attributes alike.
std::string xml_text(std::string_view text, bool lines = false);

} // namespace lab
