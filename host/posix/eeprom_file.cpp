// The EEPROM file on a POSIX file system. A save reads the file as it is, lays this run's
// written cells over it and replaces it by a rename, all under a lock on its folder, so the
// file holds a whole image at every moment and a second simulator's cells survive.
#include "host/eeprom_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/geometry.h"
#include "host/posix/fd.h"
#include "host/posix/replace.h"
#include "host/posix/write_all.h"

namespace host {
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
bool overwrite(int fd, off_t size, std::span<const uint8_t> image) {
  if (size < static_cast<off_t>(image.size())) return false;
  if (::pwrite(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) {
    return false;
  }
  return ::ftruncate(fd, static_cast<off_t>(image.size())) == 0 && ::fsync(fd) == 0;
}

} // namespace

std::size_t EepromFile::load(std::span<uint8_t> image) {
  if (path_.empty()) return 0;
  starting_ = true;
  Path target{};
  const Reach reach = resolve(path_, target);
  // Not read either: each save refuses it again and says why.
  if (reach == Reach::foreign) return 0;
  if (reach == Reach::file) {
    const Parts parts = split(target);
    posix::remove_strays(posix::FolderLock(parts.dir.data()), parts.base);
  }
  const posix::Fd fd(::open(path_.c_str(), O_RDONLY | FLAGS));
  if (!fd.is_open()) {
    if (errno != ENOENT) unreadable_ = errno;
    return 0;
  }
  int err = 0;
  std::size_t got = 0;
  struct stat st {};
  const bool stat_ok = ::fstat(fd.get(), &st) == 0;
  if (stat_ok && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(EEPROM_CELLS)) {
    // Another file put there by mistake, or linked: neither read as an image nor cut short.
    too_long_ = true;
    return 0;
  }
  if (stat_ok && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    const ssize_t r = ::read(fd.get(), image.data(), image.size());
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
  } else {
    got = read_up_to(fd.get(), image, err);
  }
  if (err != 0) unreadable_ = err;
  return loaded(image, got);
}

bool EepromFile::fail(const char* what, int err) {
  error_ = path_ + " " + what;
  if (err != 0) error_ += std::string(" (") + std::strerror(err) + ")";
  return false;
}

bool EepromFile::save() {
  if (const std::optional<bool> done = before_save()) return *done;
  Path target{};
  const Reach reach = resolve(path_, target);
  if (reach == Reach::foreign)
    return fail(posix::foreign_link_says(path_, target.data()).c_str(), 0);
  if (reach == Reach::failed) return fail("cannot be reached", errno);
  const Parts parts = split(target);
  const posix::FolderLock lock(parts.dir.data());
  if (lock.busy()) {
    error_ = std::string("the folder ") + parts.dir.data() + " is locked by another program";
    return false;
  }
  if (!lock.ok()) return fail("cannot be locked", lock.error());

  struct stat st {};
  const bool exists = ::stat(target.data(), &st) == 0;
  // The owner's choice holds even for a superuser, whom the system lets write anything.
  if (exists && S_ISREG(st.st_mode) && posix::made_read_only(st)) {
    return fail(posix::READ_ONLY, 0);
  }
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe: nothing to read back or to keep safe.
    const int e = write_in_place(target, image_);
    if (e == ENXIO && S_ISFIFO(st.st_mode)) return fail("is a pipe that no program reads", 0);
    if (e != 0) return fail("cannot be written", e);
    return saved();
  }
  const posix::Fd fd(::open(target.data(), O_RDWR | FLAGS));
  if (!fd.is_open() && errno != ENOENT) return fail("cannot be written", errno);
  if (fd.is_open() && ::fstat(fd.get(), &st) != 0) return fail("cannot be written", errno);
  if (fd.is_open() && st.st_size > static_cast<off_t>(EEPROM_CELLS)) return fail(TOO_LONG, 0);
  std::array<uint8_t, EEPROM_CELLS> disk{};
  int err = 0;
  std::size_t got = 0;
  if (fd.is_open()) got = read_up_to(fd.get(), disk, err);
  if (err != 0) return fail("cannot be read", err);
  lay_over(disk, got);
  err = posix::replace_whole(lock, target.data(), fd.is_open() ? &st : nullptr, disk.data(),
                             disk.size());
  if (err != 0 && !(fd.is_open() && overwrite(fd.get(), st.st_size, disk))) {
    return fail("cannot be replaced", err);
  }
  return saved();
}

} // namespace host
