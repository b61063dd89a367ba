// Text from users (scenario names, file names, the reports that quote them) made safe to show:
// on a terminal and in an XML report alike.
#pragma once

#include <string>
#include <string_view>

namespace lab {

// Valid UTF-8 holding no control character: every C0 and C1 control, DEL, U+FFFE and U+FFFF
// and every byte that is not part of a valid UTF-8 sequence is written as \xNN (per byte).
// With `lines`, a line feed is kept as it is.
std::string printable(std::string_view text, bool lines = false);

// The same, with the characters XML and HTML give a meaning to (< > & ") escaped: for text and
// attributes alike.
std::string xml_text(std::string_view text, bool lines = false);

} // namespace lab
