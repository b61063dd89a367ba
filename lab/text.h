// The workbench's text module: files read with a limit and written whole (the host's, through
// host/files.h), paths as UTF-8, numbers as the command line and the images take them, and
// YAML's quoting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/files.h"

namespace lab {

using host::FileError;
using host::read_file;
using host::write_file;
using host::Written;

// A path from the workbench's text, whose bytes are UTF-8 as the host's files take them, and
// back: std::filesystem reads a std::string in the system's narrow code page, which on
// Windows is not UTF-8. On POSIX both keep the bytes as they are.
std::filesystem::path path_of(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);

// Why write_file would refuse `path`, found without writing it, so that a command refuses
// before it does its work: a folder, or a regular file that its owner made read-only (no write
// permission for anyone) or that the user may not write. Empty when it would be tried.
std::string write_refusal(const std::string& path);

// A whole number, decimal or 0x hexadecimal (a sign allowed); nothing when the text is not
// wholly one or does not fit 64 bits.
std::optional<int64_t> parse_integer(const std::string& text);

// A number from lo to hi (decimal, with a fraction or an exponent); nothing otherwise.
std::optional<double> parse_ratio(const std::string& text, double lo, double hi);

// A YAML double-quoted scalar that reads back as exactly `text`. As text, its bytes are UTF-8
// and only the control codes are escaped (a line feed as \n, the others as \xHH); as bytes,
// each byte is a character U+0000 to U+00FF and all outside printable ASCII are \xhh.
enum class Quoting { text, bytes };
std::string yaml_quoted(std::string_view text, Quoting as);

} // namespace lab
