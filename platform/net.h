// What the workbench's server asks of the system beside its HTTP library: which kind of address
// a text is, a port held by one listener alone, a full backlog, why a call failed, and secret
// random bytes. Each platform's port implements it in its net.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host::net {

// A socket as the HTTP library hands it over: an int on POSIX, a SOCKET on Windows; both fit.
using Socket = std::intptr_t;

enum class Family { none, ipv4, ipv6 };
// The kind of numeric address `text` is ("127.0.0.1", "::1"); none for anything else, names
// included.
Family family_of(const std::string& text);

// Set before the bind: the port is this socket's alone (a second server on it fails instead of
// sharing its requests), and free again for a new server as soon as this one closes.
void hold_port_alone(Socket listener);

// After the bind: listens with the system's largest backlog, so that clients connecting at
// once are not kept waiting for a retransmitted SYN.
void listen_fully(Socket listener);

// Forgets the last failure of a socket call on this thread.
void clear_error();
// The last failure of a socket call on this thread, as the system words it; empty when none.
std::string last_error();

// Fills `out` from the system's cryptographic random source (a token that others must not
// guess); false when the system gives none.
bool random_bytes(std::span<unsigned char> out);

} // namespace host::net
