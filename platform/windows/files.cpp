// Files the workbench reads and writes whole, on Windows: bounded reads, and writes that
// replace a regular file through a temporary file beside it renamed over it, so that a reader
// or a kill sees the old file or the new one; a killed writer's temporary file is removed by
// the next write of the same file.
#include "platform/files.h"

#include "platform/windows/replace.h"
#include "platform/windows/write_all.h"

namespace host {
namespace {

using windows::Handle;
using windows::SHARE_ALL;

std::string because(const std::string& path, const char* what, DWORD err) {
  return path + " " + what + " (" + windows::reason(err) + ")";
}

Written failed(const std::string& path, DWORD err) {
  return {because(path, "cannot be written", err)};
}

// The path as Windows takes it, or the error that says why it names no file.
DWORD wide_path(const std::string& path, std::wstring& wide) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  wide = windows::widen(path);
  return wide.empty() ? ERROR_INVALID_NAME : 0;
}

// A device or a pipe: opened as it is, never created or replaced.
Written write_in_place(const std::string& path, const std::wstring& wide, std::string_view text) {
  const Handle h(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.is_open()) return failed(path, GetLastError());
  uint32_t err = 0;
  if (!windows::write_all(h.get(), text.data(), text.size(), &err)) return failed(path, err);
  return {};
}

// Whether this user may write the file: opened for writing and closed at once. Only a denial
// refuses; a file in use is the replace's to report.
DWORD may_write(const std::wstring& wide) {
  const Handle h(CreateFileW(wide.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.is_open()) return 0;
  return GetLastError() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : 0;
}

} // namespace

// No folder here lets one user plant a link for another's program, so an image is read as any
// file is.
std::string read_image(const std::string& path, std::size_t limit) {
  return read_file(path, limit);
}

std::string read_file(const std::string& path, std::size_t limit) {
  std::wstring wide;
  if (const DWORD err = wide_path(path, wide); err != 0) {
    throw FileError(because(path, "cannot be read", err));
  }
  // Backup semantics open a folder too, so that it is told apart from a file denied.
  const Handle in(CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!in.is_open()) throw FileError(because(path, "cannot be read", GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(in.get()) == FILE_TYPE_DISK && GetFileInformationByHandle(in.get(), &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw FileError(path + " is a folder, not a file");
  }
  std::string text;
  char buf[65536];
  for (;;) {
    // One byte past the limit is enough to know the file is longer.
    const std::size_t room = limit - text.size();
    const DWORD want = room < sizeof buf ? static_cast<DWORD>(room + 1) : DWORD{sizeof buf};
    DWORD n = 0;
    if (ReadFile(in.get(), buf, want, &n, nullptr) == 0) {
      // The end of a pipe whose writer closed it.
      if (GetLastError() == ERROR_BROKEN_PIPE) return text;
      throw FileError(because(path, "cannot be read", GetLastError()));
    }
    if (n == 0) return text;
    if (text.size() + n > limit) {
      throw FileError(path + " is larger than " + std::to_string(limit) +
                      " bytes, the most such a file may hold");
    }
    text.append(buf, n);
  }
}

Written write_file(const std::string& path, std::string_view text) {
  std::wstring wide;
  if (const DWORD err = wide_path(path, wide); err != 0) return failed(path, err);
  if (windows::is_device(wide)) return write_in_place(path, wide, text);
  const std::wstring target = windows::final_path(wide);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  DWORD keep = FILE_ATTRIBUTE_NORMAL;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!windows::missing(GetLastError())) return failed(path, GetLastError());
  } else {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {path + " is a folder, not a file", true};
    }
    // The owner's choice holds even for a user whom the system lets write anything.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return {path + " " + READ_ONLY, true};
    }
    if (const DWORD err = may_write(target); err != 0) {
      return {because(path, "may not be written, so it is left as it is", err), true};
    }
    keep = attributes;
  }
  windows::remove_strays(target);
  const DWORD err = windows::replace_whole(target, keep, text.data(), text.size());
  return err == 0 ? Written{} : failed(path, err);
}

PathKind path_kind(const std::string& path) {
  std::wstring wide;
  if (const DWORD err = wide_path(path, wide); err != 0) {
    return windows::missing(err) ? PathKind::missing : PathKind::unknown;
  }
  if (windows::is_device(wide)) return PathKind::other;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return windows::missing(GetLastError()) ? PathKind::missing : PathKind::unknown;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::regular;
}

int probe_beside(const std::string& path) {
  std::wstring wide;
  if (const DWORD err = wide_path(path, wide); err != 0) return windows::to_errno(err);
  Handle h;
  if (const DWORD err = windows::make_temp(wide, FILE_ATTRIBUTE_NORMAL, h); err != 0) {
    return windows::to_errno(err);
  }
  windows::discard(h);
  return 0;
}

} // namespace host
