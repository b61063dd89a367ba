// Paths, numbers and YAML quoting for the workbench's commands, recordings and updates.
#include "lab/text.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>

namespace lab {
namespace {

// The standard conversions skip leading white space; a number on the command line is the
// whole text, so " 5" is refused as "5 " is.
bool starts_blank(const std::string& text) {
  return !text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0;
}

} // namespace

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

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
  if (starts_blank(text)) return std::nullopt;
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

std::string write_refusal(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path_of(path), ec);
  if (st.type() == fs::file_type::directory) return path + " is a folder, not a file";
  if (st.type() != fs::file_type::regular) return {};
  constexpr auto writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // The owner's choice holds even for a user whom the system lets write anything.
  if ((st.permissions() & writable) == fs::perms::none)
    return path + " is read-only, so it is left as it is";
  // Opened to add to it and closed at once: nothing is written, and the file stays as it is.
  // Opened by its path, so that a name outside the narrow code page opens on Windows too.
  errno = 0;
  const std::ofstream f(path_of(path), std::ios::app | std::ios::binary);
  if (!f.is_open()) {
    const int err = errno;
    return path + " may not be written, so it is left as it is" +
           (err != 0 ? std::string(" (") + std::strerror(err) + ")" : std::string());
  }
  return {};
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
