// YAML double-quoted scalars, escaped byte by byte.
#include "lab/text/yaml_quote.h"

namespace lab {

std::string yaml_quoted(std::string_view text, Quoting as) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, since where char is signed a byte from 0x80 up would be negative and index outside
    // digits.
    const auto b = static_cast<unsigned char>(c);
    // YAML's \x names a code point, not a byte: escaping the UTF-8 pair C3 A9 would read back as
    // two characters, so text keeps it.
    const bool escaped = as == Quoting::bytes ? b < 0x20 || b >= 0x7F : b < 0x20 || b == 0x7F;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (as == Quoting::text && c == '\n') {
      // Tested before escaped, which would make it \x0A.
      out += "\\n";
    } else if (escaped) {
      const std::string_view digits =
          as == Quoting::bytes ? "0123456789abcdef" : "0123456789ABCDEF";
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

} // namespace lab
