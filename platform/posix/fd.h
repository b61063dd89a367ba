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
  void reset(int fd) {
    static_cast<void>(close());
    fd_ = fd;
  }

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

  // `lock_file`, when given, is the lock of a folder that this user may not open (mode 0333):
  // made there and locked instead, and locked as well when it is there and the folder could be
  // opened, so that a user who can open the folder and one who cannot still exclude each other.
  explicit FolderLock(const char* folder, long wait_ms = WAIT_MS, const char* lock_file = nullptr)
      : fd_(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)), file_(-1) {
    const int opened = fd_.is_open() ? 0 : errno;
    if (lock_file != nullptr) {
      const int create = opened == EACCES ? O_CREAT : 0;
      file_.reset(::open(lock_file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | create, 0666));
      if (!file_.is_open() && create != 0) {
        error_ = errno;
        unlockable_ = true;
        return;
      }
    }
    if (!fd_.is_open() && !file_.is_open()) return;
    locked_ = take(fd_, wait_ms) && take(file_, wait_ms);
  }
  // The folder, -1 when it could not be opened.
  [[nodiscard]] int folder() const { return fd_.get(); }
  [[nodiscard]] bool locked() const { return locked_; }
  // Another program held the lock for the whole wait.
  [[nodiscard]] bool busy() const { return !locked_ && error_ == EWOULDBLOCK; }
  // Why the lock was not taken: errno of the last try, EWOULDBLOCK when busy().
  [[nodiscard]] int error() const { return error_; }
  // A folder that cannot be opened (no read permission) is used without the lock, unless a
  // lock file was asked for: then only with that file's lock.
  [[nodiscard]] bool ok() const {
    return locked_ || (!fd_.is_open() && !file_.is_open() && !unlockable_);
  }

private:
  bool take(const Fd& fd, long wait_ms) {
    if (!fd.is_open()) return true;
    for (long waited = 0;; waited += RETRY_MS) {
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return true;
      error_ = errno;
      if (error_ == EINTR) continue;
      if (error_ != EWOULDBLOCK || waited >= wait_ms) return false;
      const timespec pause{0, RETRY_MS * 1'000'000};
      static_cast<void>(::nanosleep(&pause, nullptr));
    }
  }

  Fd fd_;
  Fd file_;
  bool unlockable_ = false; // the lock file asked for could not be made
  bool locked_ = false;
  int error_ = 0;
};

} // namespace host::posix
