// Temporary working directory and file helpers.
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace support {

// Makes a uniquely named directory, moves the whole process into it, and on destruction moves back
// and deletes it with its contents. The current directory is process-wide, so relative names in a
// test, and in programs it starts, resolve there. The file helpers work on raw bytes.
TempDir::TempDir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pesadora-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // Each call below takes ec, so a failed clean-up is ignored and nothing is thrown from the
  // destructor.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  // Tests may leave read-only entries behind; give write access back before removing.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // The recursive walk visits only what is below path_, so the directory itself is done apart.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool is_character_device(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_character_file(file, ec);
}

} // namespace support
