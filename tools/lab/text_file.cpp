// Files the workbench writes whole, through a temporary file and a rename.
#include "tools/lab/text_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/write_all.h"

namespace lab {
namespace {

std::string failed(const std::string& path, int err) {
  return path + " cannot be written (" + std::strerror(err) + ")";
}

// A new file gets the mode the umask gives; a replaced one keeps its own.
int open_beside(const std::string& tmp, const std::string& path) {
  static_cast<void>(::unlink(tmp.c_str())); // left by a killed run of the same process id
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  struct stat old {};
  if (fd >= 0 && ::stat(path.c_str(), &old) == 0)
    static_cast<void>(::fchmod(fd, old.st_mode & 07777));
  return fd;
}

// A descriptor closed on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) static_cast<void>(::close(fd));
  }
};

} // namespace

std::string read_file(const std::string& path, std::size_t limit) {
  const Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw FileError(path + " cannot be read (" + std::strerror(errno) + ")");
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(path + " cannot be read (" + std::strerror(errno) + ")");
    if (n == 0) return text;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      throw FileError(path + " is larger than " + std::to_string(limit) +
                      " bytes, the most such a file may hold");
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

std::string replace_file(const std::string& path, std::string_view text) {
  const std::string tmp = path + ".pesadora-" + std::to_string(::getpid());
  const int fd = open_beside(tmp, path);
  if (fd < 0) return failed(path, errno);
  bool ok = host::posix::write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return {};
  if (ok) err = errno;
  static_cast<void>(::unlink(tmp.c_str()));
  return failed(path, err);
}

} // namespace lab
