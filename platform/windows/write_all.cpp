// Writing a whole buffer to a Windows handle, and the words for a Windows error.
#include "platform/windows/write_all.h"

#include <algorithm>
#include <cstdio>
#include <windows.h>

namespace host::windows {

bool write_all(void* handle, const void* data, std::size_t n, uint32_t* err) {
  const auto* bytes = static_cast<const char*>(data);
  // WriteFile takes 32-bit lengths.
  constexpr std::size_t MAX_PIECE = std::size_t{1} << 30;
  while (n > 0) {
    DWORD done = 0;
    const auto piece = static_cast<DWORD>(std::min(n, MAX_PIECE));
    if (WriteFile(handle, bytes, piece, &done, nullptr) == 0 || done == 0) {
      if (err != nullptr)
        *err = done == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
      return false;
    }
    bytes += done;
    n -= done;
  }
  return true;
}

// The same words as the C library on Linux for the failures a user meets, so a message reads
// the same on both.
const char* error_text(uint32_t err) {
  switch (err) {
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA:
  case ERROR_PIPE_NOT_CONNECTED:
    return "Broken pipe";
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return "No space left on device";
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
    return "Permission denied";
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return "No such file or directory";
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return "the file is in use by another program";
  case ERROR_FILENAME_EXCED_RANGE:
    return "File name too long";
  default:
    break;
  }
  static thread_local char text[32];
  static_cast<void>(
      std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(err)));
  return text;
}

} // namespace host::windows
