// The served device's HTTP interface: the JSON routes, the event stream and the page's assets,
// on a cpp-httplib server.
#pragma once

#include <string>
#include <vector>

#include "lab/serve_device.h"

namespace httplib {
class Server;
}

namespace lab::serve {

// What the server answers to: requests naming another host (a page on some other site
// reaching 127.0.0.1 through its own name) or sent from another site's page are refused.
struct Guard {
  std::vector<std::string> hosts; // Host header values; empty: any
};

// At most this many event streams at once; the server's threads are sized for them, and for
// as many idle connections again as a busy page and its scripts may hold open.
inline constexpr int MAX_STREAMS = 16;
inline constexpr int MAX_IDLE = 128;
inline constexpr int THREADS = MAX_STREAMS + MAX_IDLE + 8;
// A connection that has sent nothing for this long is closed.
inline constexpr int IDLE_SECONDS = 2;

void add_routes(httplib::Server& server, Device& device, const Guard& guard);

} // namespace lab::serve
