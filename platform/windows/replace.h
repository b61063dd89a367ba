// What the Windows EEPROM file and the workbench's writes share: UTF-8 paths made wide, handles
// closed on every way out, the words for a Windows error, and the one way a file is replaced
// whole. A temporary file is held open, sharing no deletion, from its making until it is
// renamed over its target through that same handle: a temporary file that can be deleted was
// left by a writer that was killed, and only such files go.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <windows.h>

namespace host::windows {

class Handle {
public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { static_cast<void>(close()); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&&) = delete;
  Handle& operator=(Handle&&) = delete;

  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool is_open() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  bool close() { return !is_open() || CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }
  void reset(HANDLE h) {
    static_cast<void>(close());
    h_ = h;
  }

private:
  HANDLE h_;
};

// Every sharing that lets others read, write, rename and delete.
inline constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A UTF-8 path as Windows takes it; empty when the bytes are no UTF-8.
std::wstring widen(const std::string& utf8);

bool missing(DWORD err);

// The reason a call failed, as the C library says it on Linux for the failures a user meets,
// else as Windows says it.
std::string reason(DWORD err);

// The C library's error number closest to a Windows error, for callers that speak errno.
int to_errno(DWORD err);

// Whether a path names a device ("NUL", "CON", "\\.\pipe\..."): written in place, never
// replaced.
bool is_device(const std::wstring& path);

// The file a path reaches once its links are followed, named by a path of its own
// ("\\?\C:\..."), so that a link is written through and stays a link; the path itself when it
// reaches no file (a new one).
std::wstring final_path(const std::wstring& path);

// Removes the temporary files of `target` that writers killed while they wrote left there.
void remove_strays(const std::wstring& target);

// Makes a new temporary file beside `target`, held as described above: the error, or 0.
DWORD make_temp(const std::wstring& target, DWORD attributes, Handle& out);

// Deletes a temporary file that make_temp made, and closes it.
void discard(Handle& h);

// Replaces `target` (a path to no device) with the `size` bytes at `data` through a temporary
// file, flushed to the disk before it is renamed over the target: the target is the old file
// or the new one at every moment. The error, or 0; then nothing is left beside the target.
DWORD replace_whole(const std::wstring& target, DWORD attributes, const void* data,
                    std::size_t size);

} // namespace host::windows
