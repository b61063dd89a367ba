// Files the workbench writes whole: scenarios, recordings, Intel HEX.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lab {

// A file that cannot be read, or is larger than its kind of file can be; the message is one
// sentence naming the file.
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The whole of a file the user named, at most `limit` bytes: a longer one (a 1 GB file,
// /dev/zero, a FIFO that never ends) is refused once the limit is passed, never read whole.
std::string read_file(const std::string& path, std::size_t limit);

// Replaces `path` with `text` through a file beside it and a rename, so that a reader, a kill
// or a full disk leaves the old file or the new one, never a part. Returns a sentence naming
// what failed, or an empty string.
std::string replace_file(const std::string& path, std::string_view text);

} // namespace lab
