// YAML's double-quoted scalars, as the recordings and the updates write them.
#pragma once

#include <string>
#include <string_view>

namespace lab {

// A YAML double-quoted scalar that reads back as exactly `text`. As text, its bytes are UTF-8
// and only the control codes are escaped (a line feed as \n, the others as \xHH); as bytes,
// each byte is a character U+0000 to U+00FF and all outside printable ASCII are \xhh.
enum class Quoting { text, bytes };
std::string yaml_quoted(std::string_view text, Quoting as);

} // namespace lab
