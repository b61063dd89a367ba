// The EEPROM file on a Windows file system. A save reads the file as it is, lays this run's
// written cells over it and replaces it by MoveFileExW, all under LockFileEx on a lock file
// beside it (the file itself is replaced by each save, so it cannot carry the lock), so the
// file holds a whole image at every moment and a second simulator's cells survive.
#include "host/windows/eeprom_file.h"

#include <algorithm>
#include <utility>
#include <windows.h>

#include "host/windows/write_all.h"

namespace host::windows {
namespace {

constexpr uint8_t MARKER = 0xAA; // cell 0 of a valid image
constexpr std::size_t RANDOM_CHARS = 6;
constexpr int NAME_TRIES = 100;
constexpr const char* TOO_LONG =
    "is longer than 256 bytes, which no EEPROM image is, and is left as it is";
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle, closed when it goes out of scope.
class Handle {
public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (is_open()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&&) = delete;
  Handle& operator=(Handle&&) = delete;

  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool is_open() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() { return !is_open() || CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

private:
  HANDLE h_;
};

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

// Held while a save or the start-up's clean-up runs.
class FileLock {
public:
  explicit FileLock(const std::wstring& target)
      : h_(CreateFileW((target + LOCK_SUFFIX).c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr)) {
    if (!h_.is_open()) {
      err_ = GetLastError();
      return;
    }
    // Another simulator holds it only for the length of one replace.
    OVERLAPPED at{};
    if (LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0) {
      locked_ = true;
    } else {
      err_ = GetLastError();
    }
  }
  ~FileLock() {
    if (!locked_) return;
    OVERLAPPED at{};
    static_cast<void>(UnlockFileEx(h_.get(), 0, 1, 0, &at));
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&&) = delete;
  FileLock& operator=(FileLock&&) = delete;

  // A folder where no lock file can be made (read-only) is used without the lock.
  [[nodiscard]] bool ok() const { return locked_ || err_ == ERROR_ACCESS_DENIED; }
  [[nodiscard]] bool locked() const { return locked_; }
  [[nodiscard]] DWORD error() const { return err_; }

private:
  Handle h_;
  bool locked_ = false;
  DWORD err_ = 0;
};

std::wstring folder_of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Temporary files are only ever present while their writer holds the lock, so one seen under
// the lock belongs to a writer that was killed.
void remove_strays(const std::wstring& target) {
  const std::wstring prefix = target + widen(TEMP_INFIX);
  const std::wstring dir = folder_of(target);
  const std::size_t base_len = prefix.size() - dir.size();
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((prefix + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    const bool plain =
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (plain && name.size() == base_len + RANDOM_CHARS) {
      static_cast<void>(DeleteFileW((dir + name).c_str()));
    }
  } while (FindNextFileW(find, &found) != 0);
  FindClose(find);
}

DWORD read_up_to(HANDLE h, std::span<uint8_t> out, std::size_t& got) {
  got = 0;
  while (got < out.size()) {
    DWORD n = 0;
    if (ReadFile(h, out.data() + got, static_cast<DWORD>(out.size() - got), &n, nullptr) == 0) {
      return GetLastError();
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

// Six letters and digits, different for each try and each process.
std::wstring random_chars(unsigned seed) {
  constexpr wchar_t ALPHABET[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned SIZE = sizeof ALPHABET / sizeof ALPHABET[0] - 1;
  std::wstring s;
  unsigned v = seed;
  for (std::size_t i = 0; i < RANDOM_CHARS; ++i) {
    s += ALPHABET[v % SIZE];
    v = v / SIZE + (v % SIZE) * 2654435761U;
  }
  return s;
}

// A new file beside the target, moved over it: old or new bytes at every moment.
DWORD replace(const std::wstring& target, std::span<const uint8_t> image) {
  const std::wstring prefix = target + widen(TEMP_INFIX);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    const unsigned seed = GetCurrentProcessId() * 2654435761U + GetTickCount() + ++counter * 40503U;
    const std::wstring tmp = prefix + random_chars(seed);
    Handle h(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!h.is_open()) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return GetLastError();
    }
    uint32_t err = 0;
    if (!write_all(h.get(), image.data(), image.size(), &err)) err = err == 0 ? 1 : err;
    if (err == 0 && FlushFileBuffers(h.get()) == 0) err = GetLastError();
    if (!h.close() && err == 0) err = GetLastError();
    if (err == 0 && MoveFileExW(tmp.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    if (err == 0) err = GetLastError();
    DeleteFileW(tmp.c_str());
    return err;
  }
  return ERROR_FILE_EXISTS;
}

// No new file fits beside it (a read-only folder, a full disk): a file that already holds 256
// bytes is overwritten in place, with one write.
bool overwrite(const std::wstring& target, LONGLONG size, std::span<const uint8_t> image) {
  if (size < static_cast<LONGLONG>(image.size())) return false;
  const Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  uint32_t err = 0;
  return h.is_open() && write_all(h.get(), image.data(), image.size(), &err) &&
         SetEndOfFile(h.get()) != 0;
}

} // namespace

EepromFile::EepromFile(std::string path) : path_(std::move(path)), wide_(widen(path_)) {}

std::size_t EepromFile::load(std::span<uint8_t> image) {
  if (path_.empty()) return 0;
  starting_ = true;
  if (wide_.empty()) {
    unreadable_ = ERROR_INVALID_NAME;
    return 0;
  }
  {
    const FileLock lock(wide_);
    if (lock.locked()) remove_strays(wide_);
  }
  const Handle h(CreateFileW(wide_.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.is_open()) {
    if (!missing(GetLastError())) unreadable_ = GetLastError();
    return 0;
  }
  LARGE_INTEGER size{};
  const bool disk = GetFileType(h.get()) == FILE_TYPE_DISK;
  if (disk && GetFileSizeEx(h.get(), &size) != 0 && size.QuadPart > EEPROM_CELLS) {
    // Another file put there by mistake: neither read as an image nor cut short.
    too_long_ = true;
    return 0;
  }
  std::size_t got = 0;
  if (const DWORD err = read_up_to(h.get(), image, got); err != 0) unreadable_ = err;
  std::copy_n(image.begin(), std::min(image.size(), image_.size()), image_.begin());
  starting_ = got == 0 || image[0] != MARKER;
  return got;
}

void EepromFile::write(uint8_t cell, uint8_t value) {
  image_[cell] = value;
  (starting_ ? first_start_ : cells_).set(cell, value);
  due_ = true;
}

bool EepromFile::fail(const char* what, uint32_t err) {
  error_ = path_ + " " + what;
  if (err != 0) error_ += std::string(" (") + error_text(err) + ")";
  return false;
}

bool EepromFile::save() {
  due_ = false;
  // The pass that wrote a first start's cells has ended: what follows is the user's.
  starting_ = false;
  if ((!cells_.any() && !first_start_.any()) || path_.empty()) {
    cells_.clear();
    first_start_.clear();
    return true;
  }
  if (unreadable_ != 0) return fail("could not be read at start-up", unreadable_);
  if (too_long_) return fail(TOO_LONG, 0);
  const FileLock lock(wide_);
  if (!lock.ok()) return fail("cannot be locked", lock.error());

  Handle h(CreateFileW(wide_.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.is_open() && !missing(GetLastError())) return fail("cannot be written", GetLastError());
  LARGE_INTEGER size{};
  if (h.is_open() && GetFileType(h.get()) != FILE_TYPE_DISK) {
    // A device: nothing to read back or to keep safe.
    uint32_t err = 0;
    if (!write_all(h.get(), image_.data(), image_.size(), &err)) {
      return fail("cannot be written", err);
    }
    cells_.clear();
    first_start_.clear();
    return true;
  }
  if (h.is_open() && GetFileSizeEx(h.get(), &size) == 0)
    return fail("cannot be read", GetLastError());
  if (size.QuadPart > EEPROM_CELLS) return fail(TOO_LONG, 0);
  std::array<uint8_t, EEPROM_CELLS> disk{};
  std::size_t got = 0;
  if (h.is_open()) {
    if (const DWORD err = read_up_to(h.get(), disk, got); err != 0)
      return fail("cannot be read", err);
  }
  // Another simulator saved a valid image since this one started: its values stay, and this
  // run's defaults live on in memory only.
  if (got == 0 || disk[0] != MARKER) first_start_.apply(disk);
  cells_.apply(disk);
  // Windows moves nothing over a file that is open.
  const bool existed = h.is_open();
  static_cast<void>(h.close());
  const DWORD err = replace(wide_, disk);
  if (err != 0 && !(existed && overwrite(wide_, size.QuadPart, disk))) {
    return fail("cannot be replaced", err);
  }
  cells_.clear();
  first_start_.clear();
  return true;
}

} // namespace host::windows
