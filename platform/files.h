// Files the workbench writes whole: scenarios, recordings, Intel HEX.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace host {

// A file that cannot be read, or is larger than its kind of file can be; the message is one
// sentence naming the file.
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The whole of a file the user named, at most `limit` bytes: a longer one (a 1 GB file,
// /dev/zero, a FIFO that never ends) is refused once the limit is passed, never read whole.
std::string read_file(const std::string& path, std::size_t limit);

// An EEPROM image the user named, reached as the start-up reaches eeprom.bin and as every save
// reaches it: a link that another user made in a shared folder (a sticky, world-writable one)
// is refused, never followed; otherwise read_file's read.
std::string read_image(const std::string& path, std::size_t limit);

// What writing a file came to: nothing to say, a failure (status 1), or a path the workbench
// will not write (status 2).
// The one answer of every write of a file, the EEPROM file's saves included.
struct Written {
  std::string error;    // a sentence naming the file and what failed; empty when written
  bool refused = false; // a folder, or a file made read-only: nothing was tried

  [[nodiscard]] bool ok() const { return error.empty(); }
};

// What follows a file's name when its owner made it read-only: neither the EEPROM file's saves
// nor the workbench's writes replace it, whoever runs them, on every system.
inline constexpr const char* READ_ONLY = "is read-only, so it is left as it is";

// Writes `text` to `path`. A regular file (a new one, or the target of a symbolic link, which
// stays a link) is replaced through a file beside it and a rename, so that a reader, a kill or
// a full disk leaves the old file or the new one, never a part; the replaced file keeps its
// mode. A device or a pipe is written in place. A folder, and a file its owner made read-only
// or that the user may not write, are refused.
Written write_file(const std::string& path, std::string_view text);

// What a path names: nothing ("no such file"), a regular file, a folder, something else (a
// device, a pipe), or what cannot be told (the folder may not be searched, say).
enum class PathKind { missing, regular, folder, other, unknown };
PathKind path_kind(const std::string& path);

// Whether a file can be made beside `path` as a replace would make its temporary one: the
// file is made and removed at once. 0, or the error number of the failure.
int probe_beside(const std::string& path);

} // namespace host
