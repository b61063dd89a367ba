// Code page 437 to UTF-8, for showing the LCD's characters on a terminal.
#pragma once

#include <string_view>

namespace host {
// The UTF-8 form of a byte of 0x80 or above; empty for ASCII, which needs no translation.
std::string_view cp437_utf8(unsigned char byte);
} // namespace host
