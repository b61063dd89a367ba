// Paths from the workbench's text, whose bytes are UTF-8 as the host's files take them.
#pragma once

#include <filesystem>
#include <string>

namespace lab {

// A path from UTF-8, and back: std::filesystem reads a std::string in the system's narrow code
// page, which on Windows is not UTF-8. On POSIX both keep the bytes as they are.
std::filesystem::path path_of(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);

} // namespace lab
