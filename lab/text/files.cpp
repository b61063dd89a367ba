// Why a write would be refused: a folder, a read-only file, one the user may not write.
#include "lab/text/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lab/text/paths.h"

namespace lab {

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

} // namespace lab
