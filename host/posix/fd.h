// What every replace of a file on POSIX holds: its descriptors, closed on every way out, and
// the lock on the file's folder that the EEPROM file's saves and the workbench's writes share.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace host::posix {

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { static_cast<void>(close()); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&&) = delete;
  Fd& operator=(Fd&&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // Closing reports the last write errors of some file systems, so it is checked.
  bool close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

private:
  int fd_;
};

// Held while a file of the folder is replaced, or its writers' leftovers removed. A lock on
// the folder, not on the file, because the file itself is replaced.
class FolderLock {
public:
  explicit FolderLock(const char* folder)
      : fd_(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.is_open()) return;
    // Another writer holds it only for the length of one replace.
    int r = 0;
    do {
      r = ::flock(fd_.get(), LOCK_EX);
    } while (r != 0 && errno == EINTR);
    locked_ = r == 0;
  }
  // The folder, -1 when it could not be opened.
  [[nodiscard]] int folder() const { return fd_.get(); }
  [[nodiscard]] bool locked() const { return locked_; }
  // A folder that cannot be opened (no read permission) is used without the lock.
  [[nodiscard]] bool ok() const { return locked_ || !fd_.is_open(); }

private:
  Fd fd_;
  bool locked_ = false;
};

} // namespace host::posix
