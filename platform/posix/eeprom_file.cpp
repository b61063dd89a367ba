// The EEPROM file's primitives on a POSIX file system: the file reached with its links
// followed as "wb" follows them, the lock on its folder (or on a lock file beside it, in a
// folder this user may not open), and its bounded read, replace by a rename and overwrite.
#include "platform/common/eeprom_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/geometry.h"
#include "platform/posix/fd.h"
#include "platform/posix/replace.h"
#include "platform/posix/write_all.h"

namespace host::disk {
namespace {

constexpr int MAX_LINKS = 40;
constexpr int FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

using Path = posix::PathBuf;

// A link's target, relative to the directory that holds the link.
bool follow(Path& path) {
  Path target{};
  const ssize_t n = ::readlink(path.data(), target.data(), target.size() - 1);
  if (n < 0) return false;
  target[static_cast<std::size_t>(n)] = 0;
  const char* slash = std::strrchr(path.data(), '/');
  if (target[0] == '/' || slash == nullptr) {
    path = target;
    return true;
  }
  const auto dir_len = static_cast<std::size_t>(slash - path.data() + 1);
  if (dir_len + static_cast<std::size_t>(n) >= path.size()) return false;
  std::memcpy(path.data() + dir_len, target.data(), static_cast<std::size_t>(n) + 1);
  return true;
}

// How far resolve() got: to the file, to an error (in errno), or to a link that another user
// planted in a shared folder, left in its `path`.
enum class Reach { file, failed, foreign };

// The file that opening the path for writing would reach: links followed, as "wb" does.
Reach resolve(const std::string& name, Path& path) {
  if (name.size() >= path.size()) {
    errno = ENAMETOOLONG;
    return Reach::failed;
  }
  std::memcpy(path.data(), name.c_str(), name.size() + 1);
  for (int i = 0; i < MAX_LINKS; ++i) {
    struct stat st {};
    if (::lstat(path.data(), &st) != 0) return errno == ENOENT ? Reach::file : Reach::failed;
    if (!S_ISLNK(st.st_mode)) return Reach::file;
    if (posix::foreign_link(path.data(), st)) return Reach::foreign;
    if (!follow(path)) return Reach::failed;
  }
  errno = ELOOP;
  return Reach::failed;
}

// The folder part and the name part of a resolved path, without allocating: a save runs
// inside the main loop.
struct Parts {
  Path dir{};
  const char* base = nullptr;
};

Parts split(const Path& path) {
  Parts parts;
  const char* slash = std::strrchr(path.data(), '/');
  if (slash == nullptr) {
    parts.dir[0] = '.';
    parts.base = path.data();
    return parts;
  }
  const auto len = static_cast<std::size_t>(slash == path.data() ? 1 : slash - path.data());
  std::memcpy(parts.dir.data(), path.data(), len);
  parts.base = slash + 1;
  return parts;
}

std::size_t read_up_to(int fd, std::span<uint8_t> out, int& err) {
  std::size_t got = 0;
  err = 0;
  while (got < out.size()) {
    const ssize_t r = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) err = errno;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Opened for writing only, never for reading too: a pipe this process read itself would take
// the image and lose it, where one that no program reads is refused by the open (ENXIO).
int write_in_place(const Path& target, std::span<const uint8_t> image) {
  posix::Fd fd(::open(target.data(), O_WRONLY | FLAGS));
  if (!fd.is_open()) return errno;
  if (!posix::write_all(fd.get(), image.data(), image.size())) return errno;
  return fd.close() ? 0 : errno;
}

// No new file fits beside it (a read-only folder, a full disk): a file that already holds 256
// bytes is overwritten in place, with one write that a kill cannot split, and flushed to the
// disk before the save counts as done, as a replace's new file is.
bool overwrite_in_place(int fd, off_t size, std::span<const uint8_t> image) {
  if (size < static_cast<off_t>(image.size())) return false;
  if (::pwrite(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) {
    return false;
  }
  return ::ftruncate(fd, static_cast<off_t>(image.size())) == 0 && ::fsync(fd) == 0;
}

// The lock of every save of `target`: its folder's, or a lock file's beside it.
class SaveLock {
public:
  SaveLock(const Parts& parts, const Path& target, LockWait wait)
      : lock_(parts.dir.data(), wait == LockWait::usual ? posix::FolderLock::WAIT_MS : 0,
              lock_name(target)) {}
  [[nodiscard]] const posix::FolderLock& get() const { return lock_; }

private:
  const char* lock_name(const Path& target) {
    const std::size_t len = std::strlen(target.data());
    const std::size_t suffix = std::strlen(LOCK_SUFFIX);
    if (len + suffix >= name_.size()) return nullptr;
    std::memcpy(name_.data(), target.data(), len);
    std::memcpy(name_.data() + len, LOCK_SUFFIX, suffix + 1);
    return name_.data();
  }

  Path name_{};
  posix::FolderLock lock_;
};

class PosixFile final : public Reached {
public:
  PosixFile(const posix::FolderLock& lock, const Path& target) : lock_(lock), target_(target) {
    exists_ = ::stat(target_.data(), &st_) == 0;
  }

  // The owner's choice holds even for a superuser, whom the system lets write anything.
  [[nodiscard]] bool read_only() const override {
    return exists_ && S_ISREG(st_.st_mode) && posix::made_read_only(st_);
  }
  [[nodiscard]] bool device() const override {
    return exists_ && !S_ISREG(st_.st_mode) && !S_ISDIR(st_.st_mode);
  }
  Error write_device(std::span<const uint8_t> image) override {
    const int e = write_in_place(target_, image);
    return e == ENXIO && S_ISFIFO(st_.st_mode) ? NO_READER : e;
  }
  Error open(long long& size) override {
    fd_.emplace(::open(target_.data(), O_RDWR | FLAGS));
    if (!fd_->is_open()) {
      const int e = errno;
      fd_.reset();
      return e == ENOENT ? 0 : e;
    }
    if (::fstat(fd_->get(), &st_) != 0) return errno;
    size = static_cast<long long>(st_.st_size);
    return 0;
  }
  Error read(std::span<uint8_t> out, std::size_t& got) override {
    int err = 0;
    got = read_up_to(fd_->get(), out, err);
    return err;
  }
  Error replace(std::span<const uint8_t> image) override {
    return posix::replace_whole(lock_, target_.data(), fd_ ? &st_ : nullptr, image.data(),
                                image.size());
  }
  bool overwrite(std::span<const uint8_t> image) override {
    return fd_ && overwrite_in_place(fd_->get(), st_.st_size, image);
  }

private:
  const posix::FolderLock& lock_;
  const Path& target_;
  struct stat st_ {};
  bool exists_ = false;
  std::optional<posix::Fd> fd_;
};

} // namespace

Read read(const std::string& path, std::span<uint8_t> image) {
  Read r;
  Path target{};
  const Reach reach = resolve(path, target);
  // Not read either: each save refuses it again and says why.
  if (reach == Reach::foreign) return r;
  if (reach == Reach::file) {
    const Parts parts = split(target);
    posix::remove_strays(posix::FolderLock(parts.dir.data()), parts.base);
  }
  const posix::Fd fd(::open(path.c_str(), O_RDONLY | FLAGS));
  if (!fd.is_open()) {
    if (errno != ENOENT) r.err = errno;
    return r;
  }
  r.opened = true;
  struct stat st {};
  const bool stat_ok = ::fstat(fd.get(), &st) == 0;
  if (stat_ok && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(image.size())) {
    r.too_long = true;
    return r;
  }
  if (stat_ok && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe: what one read gives, never waiting for more.
    const ssize_t n = ::read(fd.get(), image.data(), image.size());
    r.got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return r;
  }
  r.got = read_up_to(fd.get(), image, r.err);
  return r;
}

Written locked(const std::string& path, LockWait wait, Locked& locked) {
  const auto says = [&path](const std::string& what, int err) {
    return Written{path + " " + what + (err != 0 ? " (" + reason(err) + ")" : "")};
  };
  Path target{};
  const Reach reach = resolve(path, target);
  if (reach == Reach::foreign) return says(posix::foreign_link_says(path, target.data()), 0);
  if (reach == Reach::failed) return says("cannot be reached", errno);
  const Parts parts = split(target);
  const SaveLock save_lock(parts, target, wait);
  const posix::FolderLock& lock = save_lock.get();
  if (lock.busy()) {
    return {std::string("the folder ") + parts.dir.data() + " is locked by another program"};
  }
  if (!lock.ok()) return says("cannot be locked", lock.error());
  PosixFile file(lock, target);
  return locked.run(file);
}

std::string reason(Error err) { return std::strerror(err); }

} // namespace host::disk
