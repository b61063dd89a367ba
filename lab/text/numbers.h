// Numbers as the command line and the images take them: the whole text one number or none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lab {

// A whole number, decimal or 0x hexadecimal (a sign allowed); nothing when the text is not
// wholly one or does not fit 64 bits.
std::optional<int64_t> parse_integer(const std::string& text);

// A number from lo to hi written in decimal (digits, a fraction, an exponent; no sign and no
// 0x); nothing otherwise.
std::optional<double> parse_ratio(const std::string& text, double lo, double hi);

} // namespace lab
