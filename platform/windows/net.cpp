// platform/net.h on Windows (winsock, ws2_32; bcrypt): InetPtonA, SO_EXCLUSIVEADDRUSE,
// WSAGetLastError and BCryptGenRandom.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which brings windows.h in the order winsock needs.
#include <bcrypt.h>

#include "platform/windows/write_all.h"

namespace host::net {
namespace {
SOCKET socket_of(Socket s) { return static_cast<SOCKET>(s); }

// A server's failures in the C library's words on Linux, so that a message reads the same.
std::string wsa_text(int err) {
  switch (err) {
  case WSAEADDRINUSE:
    return "Address already in use";
  case WSAEADDRNOTAVAIL:
    return "Cannot assign requested address";
  case WSAEACCES:
    return "Permission denied";
  default:
    return windows::error_text(static_cast<uint32_t>(err));
  }
}
} // namespace

Family family_of(const std::string& text) {
  IN_ADDR a4{};
  if (InetPtonA(AF_INET, text.c_str(), &a4) == 1) return Family::ipv4;
  IN6_ADDR a6{};
  if (InetPtonA(AF_INET6, text.c_str(), &a6) == 1) return Family::ipv6;
  return Family::none;
}

// Windows' SO_REUSEADDR would let a second server take the port over; SO_EXCLUSIVEADDRUSE
// refuses it. A listener closing frees its port at once: TIME_WAIT holds only connections.
void hold_port_alone(Socket listener) {
  const BOOL yes = TRUE;
  static_cast<void>(setsockopt(socket_of(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                               reinterpret_cast<const char*>(&yes), sizeof yes));
}

void listen_fully(Socket listener) { static_cast<void>(listen(socket_of(listener), SOMAXCONN)); }

void clear_error() { WSASetLastError(0); }

std::string last_error() {
  const int err = WSAGetLastError();
  return err != 0 ? wsa_text(err) : std::string();
}

bool random_bytes(std::span<unsigned char> out) {
  return BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

} // namespace host::net
