// Writing a whole buffer to a file descriptor.
#include "platform/posix/write_all.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace host::posix {
namespace {
// The writes at the end (the rest of the picture or of the bytes, the terminal's restore)
// share one budget, counted from the first of them: a little under a second, so that the
// pass under way and the exit fit in the second a signal to end is promised.
constexpr long FINAL_BUDGET_MS = 900;
volatile sig_atomic_t budget_started = 0;
timespec budget_end{};

long ms_between(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1'000'000;
}
} // namespace

int final_wait_ms() {
  timespec now{};
  static_cast<void>(::clock_gettime(CLOCK_MONOTONIC, &now));
  if (budget_started == 0) {
    budget_end = now;
    budget_end.tv_sec += FINAL_BUDGET_MS / 1000;
    budget_end.tv_nsec += (FINAL_BUDGET_MS % 1000) * 1'000'000;
    if (budget_end.tv_nsec >= 1'000'000'000) {
      budget_end.tv_nsec -= 1'000'000'000;
      ++budget_end.tv_sec;
    }
    budget_started = 1;
  }
  const long left = ms_between(now, budget_end);
  return left > 0 ? static_cast<int>(left) : 0;
}

int wait_writable(int fd, int timeout_ms) {
  pollfd ready{fd, POLLOUT, 0};
  return ::poll(&ready, 1, timeout_ms);
}

bool write_all(int fd, const void* data, std::size_t n) { return write_all(fd, data, n, nullptr); }

bool write_all(int fd, const void* data, std::size_t n, bool (*give_way)()) {
  // Small enough that a pipe or a terminal that reports room takes it without blocking.
  constexpr std::size_t LAST_PIECE = 256;
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const bool ending = give_way != nullptr && give_way();
    if (ending && wait_writable(fd, final_wait_ms()) <= 0) return true;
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
