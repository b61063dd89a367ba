// LCD text through the host's code page 437 table, the console's own.
#include "lab/device/lcd_text.h"

#include "host/common/cp437.h"

namespace lab {

std::string lcd_to_utf8(std::string_view lcd) {
  std::string out;
  for (const char c : lcd) {
    const auto byte = static_cast<unsigned char>(c);
    // Below 0x80 a byte is ASCII and already its own UTF-8, control codes included.
    if (byte >= 0x80) {
      out += host::cp437_utf8(byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> utf8_to_lcd(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t used = 0;
    const unsigned char byte = host::cp437_from_utf8(text, used);
    // Nothing used means no code page byte for the character. Going on would also never end, as
    // the text would not get shorter.
    if (used == 0) return std::nullopt;
    out += static_cast<char>(byte);
    text.remove_prefix(used);
  }
  return out;
}

} // namespace lab
