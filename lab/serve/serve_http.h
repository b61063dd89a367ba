// The served device's HTTP interface: the JSON routes, the event stream and the page's assets,
// on a cpp-httplib server.
#pragma once

#include <string>
#include <vector>

#include "lab/serve/serve_device.h"

namespace httplib {
class Server;
}

namespace lab::serve {

// What the server answers to: requests naming another host (a page on some other site
// reaching 127.0.0.1 through its own name) or sent from another site's page are refused.
// Reachable from other machines, it also asks for its token: in the URL's query, in the cookie
// an answer to that query sets (the page's later requests carry it), or as a script's
// `Authorization: Bearer TOKEN`.
struct Guard {
  std::vector<std::string> hosts; // Host header values, with the port
  bool local_address = false;     // also the address and port the connection came in on
  std::string token;              // empty: none asked for (a loopback address)
  std::string cookie;             // the cookie's name, with the port: one per server
};

// At most this many event streams at once, and this many paced waits.
inline constexpr int MAX_STREAMS = 16;
inline constexpr int MAX_WAITS = 32;

void add_routes(httplib::Server& server, Device& device, const Guard& guard);
// The event streams open now.
int open_streams();

} // namespace lab::serve
