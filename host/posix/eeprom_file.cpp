// The EEPROM file "eeprom.bin" in the current directory. A rewrite goes to a new file that
// replaces the old one in a single rename, so the file holds the old or the new 256 bytes at
// every moment, never an emptied or half-written one.
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "host/host.h"
#include "host/posix/write_all.h"

namespace host {
namespace {

constexpr const char* NAME = "eeprom.bin";
constexpr int MAX_LINKS = 40;
constexpr int FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

using Path = std::array<char, PATH_MAX>;

// An open file descriptor, closed when it goes out of scope.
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

bool write_image(int fd, std::span<const uint8_t> image) {
  return posix::write_all(fd, image.data(), image.size());
}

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

// The file that opening "eeprom.bin" for writing would reach: links followed, as "wb" does.
bool resolve(Path& path) {
  std::memcpy(path.data(), NAME, std::strlen(NAME) + 1);
  for (int i = 0; i < MAX_LINKS; ++i) {
    struct stat st {};
    if (::lstat(path.data(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (!follow(path)) return false;
  }
  return false;
}

mode_t new_file_mode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return static_cast<mode_t>(0666 & ~mask);
}

// When no new file can be made beside it (a read-only directory), the file is overwritten in
// place: a single write of 256 bytes, without emptying it first.
void overwrite(const Fd& fd, std::span<const uint8_t> image) {
  if (::pwrite(fd.get(), image.data(), image.size(), 0) == static_cast<ssize_t>(image.size())) {
    static_cast<void>(::ftruncate(fd.get(), static_cast<off_t>(image.size())));
  }
}

bool replace(const Path& target, mode_t mode, std::span<const uint8_t> image) {
  Path tmp{};
  const int n = std::snprintf(tmp.data(), tmp.size(), "%s.XXXXXX", target.data());
  if (n < 0 || static_cast<std::size_t>(n) >= tmp.size()) return false;
  Fd fd(::mkstemp(tmp.data()));
  if (!fd.is_open()) return false;
  static_cast<void>(::fchmod(fd.get(), mode));
  const bool written = write_image(fd.get(), image);
  const bool closed = fd.close();
  if (written && closed && ::rename(tmp.data(), target.data()) == 0) return true;
  ::unlink(tmp.data());
  return false;
}

} // namespace

std::size_t eeprom_load(std::span<uint8_t> image) {
  const Fd fd(::open(NAME, O_RDONLY | FLAGS));
  if (!fd.is_open()) return 0;
  std::size_t got = 0;
  while (got < image.size()) {
    const ssize_t r = ::read(fd.get(), image.data() + got, image.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void eeprom_store(std::span<const uint8_t> image) {
  Path target{};
  if (!resolve(target)) return;
  const Fd fd(::open(target.data(), O_WRONLY | FLAGS));
  if (!fd.is_open()) {
    // A missing file is created; one that may not be written stays as it is.
    if (errno == ENOENT) replace(target, new_file_mode(), image);
    return;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (!replace(target, static_cast<mode_t>(st.st_mode & 07777), image)) overwrite(fd, image);
  } else {
    static_cast<void>(write_image(fd.get(), image)); // a device or a pipe: nothing to keep safe
  }
}

} // namespace host
