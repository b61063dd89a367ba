// Writing a whole buffer to a file descriptor.
#include "host/posix/write_all.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace host::posix {
int wait_writable(int fd, int timeout_ms) {
  pollfd ready{fd, POLLOUT, 0};
  return ::poll(&ready, 1, timeout_ms);
}

bool write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      // A descriptor set not to block (by whoever shares it) is waited for instead.
      static_cast<void>(wait_writable(fd, -1));
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
} // namespace host::posix
