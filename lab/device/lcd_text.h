// The LCD's text as the workbench reads and writes it: the module's code page 437 bytes as
// UTF-8, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lab {

// LCD bytes as UTF-8, and back; nothing when the text holds a character the LCD lacks.
std::string lcd_to_utf8(std::string_view lcd);
std::optional<std::string> utf8_to_lcd(std::string_view text);

} // namespace lab
