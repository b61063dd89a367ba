// A fresh directory made current for the length of a test, for the EEPROM file.
#pragma once

#include <filesystem>
#include <string>

namespace support {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Whole-file helpers for the tests.
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);

// True when `file` is a character device: /dev/full may be missing, or a plain file that a
// test running as root once created in its place.
bool is_character_device(const std::filesystem::path& file);

} // namespace support
