// platform/net.h on POSIX: inet_pton, SO_REUSEADDR without SO_REUSEPORT, errno, getrandom.
#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <sys/socket.h>

namespace host::net {

Family family_of(const std::string& text) {
  in_addr a4{};
  if (::inet_pton(AF_INET, text.c_str(), &a4) == 1) return Family::ipv4;
  in6_addr a6{};
  if (::inet_pton(AF_INET6, text.c_str(), &a6) == 1) return Family::ipv6;
  return Family::none;
}

// SO_REUSEADDR lets a new server bind while the old one's connections wait out TIME_WAIT, and
// refuses a second listener; SO_REUSEPORT, which would share the port, stays off.
void hold_port_alone(Socket listener) {
  const int yes = 1;
  static_cast<void>(
      ::setsockopt(static_cast<int>(listener), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes));
}

void listen_fully(Socket listener) {
  static_cast<void>(::listen(static_cast<int>(listener), SOMAXCONN));
}

void clear_error() { errno = 0; }

std::string last_error() { return errno != 0 ? std::strerror(errno) : std::string(); }

// getrandom() waits only until the kernel's pool is first seeded; a signal may cut it short,
// and a request past 256 bytes may come back in part: each call takes the rest, a bounded
// number of times.
bool random_bytes(std::span<unsigned char> out) {
  for (int tries = 0; tries < 16 && !out.empty(); ++tries) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) out = out.subspan(static_cast<std::size_t>(n));
  }
  return out.empty();
}

} // namespace host::net
