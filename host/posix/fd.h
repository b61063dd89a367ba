// What every replace of a file on POSIX holds: its descriptors, closed on every way out, and
// the lock on the file's folder that the EEPROM file's saves and the workbench's writes share.
#pragma once

#include <cerrno>
#include <ctime>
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
  // How long a writer waits for the lock. Another writer holds it for one replace: a write of
  // a few hundred bytes and two flushes, far less than this even on a slow disk. Anyone who
  // may read the folder can take it too (`flock DIR sleep 1000`), so the wait has an end: a
  // simulator's pass waits at most this long, then goes on with its save failed.
  static constexpr long WAIT_MS = 2000;
  static constexpr long RETRY_MS = 10;

  explicit FolderLock(const char* folder)
      : fd_(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.is_open()) return;
    for (long waited = 0;; waited += RETRY_MS) {
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
        return;
      }
      error_ = errno;
      if (error_ == EINTR) continue;
      if (error_ != EWOULDBLOCK || waited >= WAIT_MS) return;
      const timespec pause{0, RETRY_MS * 1'000'000};
      static_cast<void>(::nanosleep(&pause, nullptr));
    }
  }
  // The folder, -1 when it could not be opened.
  [[nodiscard]] int folder() const { return fd_.get(); }
  [[nodiscard]] bool locked() const { return locked_; }
  // Another program held the lock for the whole wait.
  [[nodiscard]] bool busy() const { return !locked_ && error_ == EWOULDBLOCK; }
  // Why the lock was not taken: errno of the last try, EWOULDBLOCK when busy().
  [[nodiscard]] int error() const { return error_; }
  // A folder that cannot be opened (no read permission) is used without the lock.
  [[nodiscard]] bool ok() const { return locked_ || !fd_.is_open(); }

private:
  Fd fd_;
  bool locked_ = false;
  int error_ = 0;
};

} // namespace host::posix
