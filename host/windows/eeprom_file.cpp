// The EEPROM file on a Windows file system. A save reads the file as it is, lays this run's
// written cells over it and replaces it through a temporary file beside it, all under
// LockFileEx on an empty lock file beside it (the file itself is replaced by each save, so it
// cannot carry the lock): the file holds a whole image at every moment and a second
// simulator's cells survive.
#include "host/eeprom_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "host/windows/replace.h"
#include "host/windows/write_all.h"

namespace host {
namespace {

using windows::Handle;
using windows::missing;
using windows::SHARE_ALL;

constexpr const wchar_t* LOCK_SUFFIX = L".pesadora-lock";

// LockFileEx on an empty file beside the EEPROM file, which stays, held while the file is read
// and replaced.
class FileLock {
public:
  explicit FileLock(const std::wstring& target)
      : name_(target + LOCK_SUFFIX),
        h_(CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_HIDDEN, nullptr)) {
    if (!h_.is_open()) {
      err_ = GetLastError();
      attributes_ = GetFileAttributesW(name_.c_str());
      return;
    }
    // The attribute stops every user on Windows; wine run by root would open it all the same.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h_.get(), &info) != 0) attributes_ = info.dwFileAttributes;
    if ((attributes_ & FILE_ATTRIBUTE_READONLY) != 0) {
      err_ = ERROR_ACCESS_DENIED;
      return;
    }
    // Another simulator holds it only for the length of one replace.
    OVERLAPPED at{};
    locked_ = LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    if (!locked_) err_ = GetLastError();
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

  // A folder where no lock file can be made (read-only) is used without the lock: no other
  // simulator can make one there either, and a save there is one write over the file in place
  // or none. A lock name that is there and cannot be locked stops the save.
  [[nodiscard]] bool ok() const {
    return locked_ || (err_ == ERROR_ACCESS_DENIED && attributes_ == INVALID_FILE_ATTRIBUTES);
  }
  // What stops it, after "cannot be locked".
  [[nodiscard]] std::string why() const {
    const std::string name = narrowed(name_);
    if (attributes_ != INVALID_FILE_ATTRIBUTES && (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return ": " + name + " is a folder";
    if (attributes_ != INVALID_FILE_ATTRIBUTES && (attributes_ & FILE_ATTRIBUTE_READONLY) != 0)
      return ": " + name + " is read-only";
    return " through " + name + " (" + windows::reason(err_) + ")";
  }

private:
  // The lock's full path as the user reads it: UTF-8, without the \\?\ of a link's target.
  static std::string narrowed(std::wstring_view wide) {
    if (wide.starts_with(LR"(\\?\)")) wide.remove_prefix(4);
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    static_cast<void>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          text.data(), n, nullptr, nullptr));
    return text;
  }

  std::wstring name_;
  Handle h_;
  bool locked_ = false;
  DWORD err_ = 0;
  DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
};

DWORD read_up_to(HANDLE h, std::span<uint8_t> out, std::size_t& got) {
  got = 0;
  while (got < out.size()) {
    DWORD n = 0;
    if (ReadFile(h, out.data() + got, static_cast<DWORD>(out.size() - got), &n, nullptr) == 0) {
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : GetLastError();
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

// No new file fits beside it (a read-only folder, a full disk): a file that already holds 256
// bytes is overwritten in place, with one write.
bool overwrite(const std::wstring& target, LONGLONG size, std::span<const uint8_t> image) {
  if (size < static_cast<LONGLONG>(image.size())) return false;
  const Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  uint32_t err = 0;
  return h.is_open() && windows::write_all(h.get(), image.data(), image.size(), &err) &&
         SetEndOfFile(h.get()) != 0;
}

// A device (NUL, a pipe): nothing to read back or to keep safe.
DWORD write_device(const std::wstring& target, std::span<const uint8_t> image) {
  const Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.is_open()) return GetLastError();
  uint32_t err = 0;
  if (!windows::write_all(h.get(), image.data(), image.size(), &err)) return err;
  return 0;
}

} // namespace

std::size_t EepromFile::load(std::span<uint8_t> image) {
  if (path_.empty()) return 0;
  starting_ = true;
  const std::wstring wide = windows::widen(path_);
  if (wide.empty()) {
    unreadable_ = ERROR_INVALID_NAME;
    return 0;
  }
  if (!windows::is_device(wide)) windows::remove_strays(windows::final_path(wide));
  const Handle h(CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.is_open()) {
    if (!missing(GetLastError())) unreadable_ = static_cast<int>(GetLastError());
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
  if (const DWORD err = read_up_to(h.get(), image, got); err != 0) {
    unreadable_ = static_cast<int>(err);
  }
  return loaded(image, got);
}

bool EepromFile::fail(const char* what, int err) {
  error_ = path_ + " " + what;
  if (err != 0) error_ += " (" + windows::reason(static_cast<DWORD>(err)) + ")";
  return false;
}

bool EepromFile::save() {
  if (const std::optional<bool> done = before_save()) return *done;
  const std::wstring wide = windows::widen(path_);
  if (wide.empty()) return fail("cannot be written", ERROR_INVALID_NAME);
  if (windows::is_device(wide)) {
    if (const DWORD err = write_device(wide, image_); err != 0) {
      return fail("cannot be written", static_cast<int>(err));
    }
    return saved();
  }
  // A link is written through: the lock and the temporary file are beside the file it reaches.
  const std::wstring target = windows::final_path(wide);
  const FileLock lock(target);
  if (!lock.ok()) {
    error_ = path_ + " cannot be locked" + lock.why();
    return false;
  }

  Handle h(CreateFileW(target.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD opened = h.is_open() ? 0 : GetLastError();
  if (opened != 0 && !missing(opened)) return fail("cannot be written", static_cast<int>(opened));
  // The attribute stops every user on Windows; wine run by root would write through it.
  BY_HANDLE_FILE_INFORMATION info{};
  if (h.is_open() && GetFileInformationByHandle(h.get(), &info) == 0) {
    return fail("cannot be read", static_cast<int>(GetLastError()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return fail("cannot be written", ERROR_ACCESS_DENIED);
  }
  const LONGLONG size = (static_cast<LONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > EEPROM_CELLS) return fail(TOO_LONG, 0);
  std::array<uint8_t, EEPROM_CELLS> disk{};
  std::size_t got = 0;
  if (h.is_open()) {
    if (const DWORD err = read_up_to(h.get(), disk, got); err != 0) {
      return fail("cannot be read", static_cast<int>(err));
    }
  }
  lay_over(disk, got);
  const bool existed = h.is_open();
  static_cast<void>(h.close());
  const DWORD keep = existed ? info.dwFileAttributes : FILE_ATTRIBUTE_NORMAL;
  const DWORD err = windows::replace_whole(target, keep, disk.data(), disk.size());
  if (err != 0 && !(existed && overwrite(target, size, disk))) {
    return fail("cannot be replaced", static_cast<int>(err));
  }
  return saved();
}

} // namespace host
