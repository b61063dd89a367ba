// The EEPROM file's primitives on a Windows file system: the file reached through its links,
// LockFileEx on an empty lock file beside it (the file itself is replaced by each save, so it
// cannot carry the lock), and its bounded read, replace through a temporary file and
// overwrite.
#include "platform/common/eeprom_disk.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/windows/replace.h"
#include "platform/windows/utf8.h"
#include "platform/windows/write_all.h"

namespace host::disk {
namespace {

using windows::Handle;
using windows::missing;
using windows::SHARE_ALL;

// LockFileEx on an empty file beside the EEPROM file, which stays, held while the file is read
// and replaced.
class FileLock {
public:
  FileLock(const std::wstring& target, LockWait wait)
      : name_(target + windows::widen(LOCK_SUFFIX)),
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
    const DWORD now = wait == LockWait::none ? LOCKFILE_FAIL_IMMEDIATELY : 0;
    locked_ = LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK | now, 0, 1, 0, &at) != 0;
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
    return windows::utf8_of(wide);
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
bool overwrite_in_place(const std::wstring& target, LONGLONG size, std::span<const uint8_t> image) {
  if (size < static_cast<LONGLONG>(image.size())) return false;
  const Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  uint32_t err = 0;
  return h.is_open() && windows::write_all(h.get(), image.data(), image.size(), &err) &&
         SetEndOfFile(h.get()) != 0;
}

// A device (NUL, a pipe): nothing to read back or to keep safe.
DWORD write_device_in_place(const std::wstring& target, std::span<const uint8_t> image) {
  const Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.is_open()) return GetLastError();
  uint32_t err = 0;
  if (!windows::write_all(h.get(), image.data(), image.size(), &err)) return err;
  return 0;
}

class WindowsFile final : public Reached {
public:
  WindowsFile(std::wstring target, bool device) : target_(std::move(target)), device_(device) {}

  // The attribute stops every user on Windows; wine run by root would write through it.
  [[nodiscard]] bool read_only() const override {
    if (device_) return false;
    const DWORD a = GetFileAttributesW(target_.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (a & FILE_ATTRIBUTE_READONLY) != 0;
  }
  [[nodiscard]] bool device() const override { return device_; }
  Error write_device(std::span<const uint8_t> image) override {
    return static_cast<Error>(write_device_in_place(target_, image));
  }
  Error open(long long& size) override {
    h_.reset(CreateFileW(target_.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h_.is_open()) return missing(GetLastError()) ? 0 : static_cast<Error>(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h_.get(), &info) == 0) {
      return static_cast<Error>(GetLastError());
    }
    attributes_ = info.dwFileAttributes;
    size_ = (static_cast<LONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    existed_ = true;
    size = size_;
    return 0;
  }
  Error read(std::span<uint8_t> out, std::size_t& got) override {
    return static_cast<Error>(read_up_to(h_.get(), out, got));
  }
  Error replace(std::span<const uint8_t> image) override {
    static_cast<void>(h_.close());
    return static_cast<Error>(
        windows::replace_whole(target_, attributes_, image.data(), image.size()));
  }
  bool overwrite(std::span<const uint8_t> image) override {
    return existed_ && overwrite_in_place(target_, size_, image);
  }

private:
  std::wstring target_;
  bool device_;
  Handle h_;
  DWORD attributes_ = FILE_ATTRIBUTE_NORMAL;
  LONGLONG size_ = 0;
  bool existed_ = false;
};

} // namespace

Read read(const std::string& path, std::span<uint8_t> image) {
  Read r;
  const std::wstring wide = windows::widen(path);
  if (wide.empty()) {
    r.err = ERROR_INVALID_NAME;
    return r;
  }
  if (!windows::is_device(wide)) windows::remove_strays(windows::final_path(wide));
  const Handle h(CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.is_open()) {
    if (!missing(GetLastError())) r.err = static_cast<Error>(GetLastError());
    return r;
  }
  r.opened = true;
  LARGE_INTEGER size{};
  const bool disk = GetFileType(h.get()) == FILE_TYPE_DISK;
  if (disk && GetFileSizeEx(h.get(), &size) != 0 &&
      size.QuadPart > static_cast<LONGLONG>(image.size())) {
    r.too_long = true;
    return r;
  }
  r.err = static_cast<Error>(read_up_to(h.get(), image, r.got));
  return r;
}

Written locked(const std::string& path, LockWait wait, Locked& locked) {
  const std::wstring wide = windows::widen(path);
  if (wide.empty()) {
    return {path + " cannot be written (" + reason(ERROR_INVALID_NAME) + ")"};
  }
  if (windows::is_device(wide)) {
    WindowsFile device(wide, true);
    return locked.run(device);
  }
  // A link is written through: the lock and the temporary file are beside the file it reaches.
  std::wstring target = windows::final_path(wide);
  const FileLock lock(target, wait);
  if (!lock.ok()) return {path + " cannot be locked" + lock.why()};
  WindowsFile file(std::move(target), false);
  return locked.run(file);
}

std::string reason(Error err) { return windows::reason(static_cast<DWORD>(err)); }

} // namespace host::disk
