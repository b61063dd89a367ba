// Writing a whole buffer to a file descriptor.
#include "host/posix/write_all.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace host::posix {
namespace {
// Once a descriptor let the grace second pass at the end, the writes after it (the rest of the
// picture, the terminal's restore) do not wait again: the end comes within that one second.
volatile sig_atomic_t grace_used = 0;
} // namespace

int wait_writable(int fd, int timeout_ms) {
  pollfd ready{fd, POLLOUT, 0};
  return ::poll(&ready, 1, timeout_ms);
}

bool write_all(int fd, const void* data, std::size_t n) { return write_all(fd, data, n, nullptr); }

bool write_all(int fd, const void* data, std::size_t n, bool (*give_way)()) {
  // Small enough that a pipe or a terminal that reports room takes it without blocking.
  constexpr std::size_t LAST_PIECE = 256;
  constexpr int GRACE_MS = 1000;
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const bool ending = give_way != nullptr && give_way();
    if (ending && wait_writable(fd, grace_used != 0 ? 0 : GRACE_MS) <= 0) {
      grace_used = 1;
      return true;
    }
    const ssize_t w = ::write(fd, p, ending && n > LAST_PIECE ? LAST_PIECE : n);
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
