// Replacing a file whole on Windows, shared by the EEPROM file and the workbench's writes: a
// temporary file beside the target, held open until it is renamed over the target through its
// own handle, and the removal of those a killed writer left.
#include "platform/windows/replace.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/eeprom_file.h"
#include "platform/windows/utf8.h"
#include "platform/windows/write_all.h"

namespace host::windows {
namespace {

constexpr std::size_t RANDOM_CHARS = 6;
constexpr int NAME_TRIES = 100;
// Names differ in case only to POSIX: drawn in one case, they stay distinct on Windows too.
constexpr wchar_t ALPHABET[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
// The rule of names is the POSIX port's, so that either removes what the other's kill left on a
// shared folder: six of [A-Za-z0-9], of which ALPHABET is a part.
constexpr wchar_t TEMP_CHARS[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::wstring temp_prefix(const std::wstring& target) {
  return target + std::wstring(TEMP_INFIX, TEMP_INFIX + std::strlen(TEMP_INFIX));
}

std::size_t name_start(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/:");
  return sep == std::wstring::npos ? 0 : sep + 1;
}

bool is_temp_tail(const std::wstring& tail) {
  return tail.size() == RANDOM_CHARS && tail.find_first_not_of(TEMP_CHARS) == std::wstring::npos;
}

// Six letters and digits, different for each try and each process.
std::wstring random_chars() {
  static unsigned counter = 0;
  unsigned v = GetCurrentProcessId() * 2654435761U + GetTickCount() + ++counter * 40503U;
  constexpr unsigned SIZE = sizeof ALPHABET / sizeof ALPHABET[0] - 1;
  std::wstring s;
  for (std::size_t i = 0; i < RANDOM_CHARS; ++i) {
    s += ALPHABET[v % SIZE];
    v = v / SIZE + (v % SIZE) * 2654435761U;
  }
  return s;
}

// The path as the system's own calls take it (\??\C:\..., \??\UNC\server\...): a
// rename through a handle is given no folder to start from, and a name relative to none is
// taken from the current folder, at least by wine.
std::wstring nt_path(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + path.substr(4);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// The rename that a held handle allows, over the target, atomic as MoveFileExW's.
DWORD rename_over(HANDLE h, const std::wstring& target) {
  const std::wstring name = nt_path(target);
  if (name.empty()) return ERROR_INVALID_NAME;
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * 2;
  std::vector<unsigned long long> buf(bytes / sizeof(unsigned long long) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * 2);
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * 2);
  if (SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(bytes)) != 0) {
    return 0;
  }
  return GetLastError();
}

// What a replaced file keeps: the attributes a new file can be made with.
DWORD kept(DWORD attributes) {
  const DWORD a = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

} // namespace

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      w.data(), n);
  return w;
}

bool missing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

std::string reason(DWORD err) {
  const std::string known = error_text(err);
  if (known.rfind("Windows error ", 0) != 0) return known;
  wchar_t text[256];
  DWORD n = 0;
  // In English as the other reasons are, else in the system's language.
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
                       language, text, sizeof text / sizeof text[0], nullptr);
    if (n != 0) break;
  }
  std::wstring w(text, n);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.')) w.pop_back();
  std::string said = utf8_of(w);
  return said.empty() ? known : said;
}

int to_errno(DWORD err) {
  switch (err) {
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
  case ERROR_SHARING_VIOLATION:
    return EACCES;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return ENOENT;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_FILENAME_EXCED_RANGE:
    return ENAMETOOLONG;
  case ERROR_INVALID_NAME:
    return EINVAL;
  default:
    return EIO;
  }
}

bool is_device(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH && std::wcsncmp(full, L"\\\\.\\", 4) == 0;
}

std::wstring final_path(const std::wstring& path) {
  const Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.is_open()) return path;
  std::wstring out(MAX_PATH, L'\0');
  for (int pass = 0; pass < 2; ++pass) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED);
    if (n == 0) return path;
    // Too small, the first time: n is the size it needs.
    if (n >= out.size()) {
      out.resize(n);
      continue;
    }
    out.resize(n);
    return out;
  }
  return path;
}

void remove_strays(const std::wstring& target) {
  const std::wstring prefix = temp_prefix(target);
  const std::wstring dir = target.substr(0, name_start(target));
  const std::size_t base_len = prefix.size() - dir.size();
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((prefix + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    const bool plain =
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    // A writer at work holds its file without sharing its deletion: the delete fails.
    const bool ours = name.size() > base_len &&
                      name.compare(0, base_len, prefix, dir.size(), base_len) == 0 &&
                      is_temp_tail(name.substr(base_len));
    if (plain && ours) {
      static_cast<void>(DeleteFileW((dir + name).c_str()));
    }
  } while (FindNextFileW(find, &found) != 0);
  FindClose(find);
}

DWORD make_temp(const std::wstring& target, DWORD attributes, Handle& out) {
  const std::wstring prefix = temp_prefix(target);
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    const HANDLE h = CreateFileW((prefix + random_chars()).c_str(), GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ, nullptr, CREATE_NEW, kept(attributes), nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out.reset(h);
      return 0;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return GetLastError();
  }
  return ERROR_FILE_EXISTS;
}

void discard(Handle& h) {
  FILE_DISPOSITION_INFO gone{TRUE};
  static_cast<void>(SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone));
  static_cast<void>(h.close());
}

DWORD replace_whole(const std::wstring& target, DWORD attributes, const void* data,
                    std::size_t size) {
  Handle h;
  if (const DWORD err = make_temp(target, attributes, h); err != 0) return err;
  uint32_t err = 0;
  if (!write_all(h.get(), data, size, &err)) err = err == 0 ? ERROR_WRITE_FAULT : err;
  if (err == 0 && FlushFileBuffers(h.get()) == 0) err = GetLastError();
  if (err == 0) err = rename_over(h.get(), target);
  if (err != 0) {
    discard(h);
    return err;
  }
  static_cast<void>(h.close()); // the new file is in place whatever the close says
  return 0;
}

} // namespace host::windows
