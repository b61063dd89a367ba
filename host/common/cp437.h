// Code page 437 to UTF-8, for showing the LCD's characters on a terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace host {
// The UTF-8 form of a byte of 0x80 or above; empty for ASCII, which needs no translation.
std::string_view cp437_utf8(unsigned char byte);
} // namespace host

namespace host {
// The byte of code page 437 whose glyph a UTF-8 sequence is, from the start of `text`; its
// length in `used`. ASCII stands for itself. Nothing (0 and used 0) when it is no glyph.
unsigned char cp437_from_utf8(std::string_view text, std::size_t& used);
} // namespace host
