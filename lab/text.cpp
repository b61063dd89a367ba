// Numbers and YAML quoting for the workbench's commands, recordings and updates.
#include "lab/text.h"

#include <exception>

namespace lab {

std::optional<int64_t> parse_integer(const std::string& text) {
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

std::string yaml_quoted(std::string_view text, Quoting as) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool escaped = as == Quoting::bytes ? b < 0x20 || b >= 0x7F : b < 0x20 || b == 0x7F;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (as == Quoting::text && c == '\n') {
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
