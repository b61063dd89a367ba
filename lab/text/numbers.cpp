// Numbers of the command line and the images, each the whole text.
#include "lab/text/numbers.h"

#include <cctype>
#include <exception>

namespace lab {
namespace {

// The standard conversions skip leading white space; a number on the command line is the
// whole text, so " 5" is refused as "5 " is.
bool starts_blank(const std::string& text) {
  return !text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0;
}

// Digits with an optional fraction and exponent, as a person writes a decimal number: no sign,
// no 0x, no hexadecimal float and no inf or nan, which the standard conversion takes too.
bool is_decimal(const std::string& text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  const auto skip_digits = [&] {
    std::size_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i, ++n;
    return n;
  };
  digits += skip_digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += skip_digits();
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (skip_digits() == 0) return false;
  }
  return i == text.size();
}

} // namespace

std::optional<int64_t> parse_integer(const std::string& text) {
  if (starts_blank(text)) return std::nullopt;
  try {
    std::size_t used = 0;
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0;
    const int64_t v = std::stoll(text, &used, hex ? 16 : 10);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<double> parse_ratio(const std::string& text, double lo, double hi) {
  if (!is_decimal(text)) return std::nullopt;
  std::size_t used = 0;
  double x = 0;
  try {
    x = std::stod(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size() || !(x >= lo && x <= hi)) return std::nullopt;
  return x;
}

} // namespace lab
