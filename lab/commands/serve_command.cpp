// `pesadora-lab serve`: one simulated device, paced as `run` paces it, behind an HTTP
// interface and a front panel page. SIGINT and SIGTERM end it after the pass under way, with
// the EEPROM file saved.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "host/program.h"
#include "lab/commands/command.h"
#include "lab/serve/serve_device.h"
#include "lab/serve/serve_http.h"
#include "lab/serve/serve_json.h"
#include "lab/serve/serve_server.h"
#include "lab/text/error.h"
#include "platform/net.h"

namespace lab {
namespace {

struct ServeArgs {
  int port = 8209;
  std::string bind = "127.0.0.1";
  std::string eeprom = "none";
  std::string speed = "1";
  std::vector<std::string> allow_hosts;
  double ratio = 1; // --speed, once checked
};

bool is_ipv6(const std::string& address) {
  return host::net::family_of(address) == host::net::Family::ipv6;
}

bool is_address(const std::string& address) {
  return host::net::family_of(address) != host::net::Family::none;
}

bool is_loopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1";
}

bool is_wildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

std::string host_port(const std::string& address, int port) {
  return (is_ipv6(address) ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The names a request may give as its Host: the loopback names; on a wildcard address also
// the address the connection came in on (any of the machine's own) and the names the user
// allowed, so that a page on a name of another site that resolves to the machine (DNS
// rebinding) is refused.
serve::Guard guard_for(const ServeArgs& a, int port) {
  serve::Guard g;
  const std::string p = ":" + std::to_string(port);
  g.hosts = {host_port(a.bind, port), "localhost" + p};
  if (is_wildcard(a.bind)) {
    g.hosts.insert(g.hosts.end(), {"127.0.0.1" + p, "[::1]" + p});
    g.local_address = true;
  }
  for (const std::string& h : a.allow_hosts) g.hosts.push_back(h + p);
  // Names are compared in lower case, as the DNS compares them.
  for (std::string& h : g.hosts) {
    std::transform(h.begin(), h.end(), h.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return g;
}

// A token that no one guesses: 32 bytes of the system's random source, in hex (the URL's query
// and a cookie take it as it is).
std::string new_token() {
  std::array<unsigned char, 32> bytes{};
  if (!host::net::random_bytes(bytes)) fail("the system gave no random bytes for the token");
  std::string hex;
  for (const unsigned char b : bytes) {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    hex += DIGITS[b >> 4];
    hex += DIGITS[b & 0xF];
  }
  return hex;
}

// What the options say together, checked once the command line is parsed, before serve does
// anything: the speed first, then the address.
void check_serve(ServeArgs& a) {
  const std::optional<double> speed = speed_of(a.speed);
  if (!speed) throw speed_refused(a.speed);
  a.ratio = *speed;
  if (!is_address(a.bind)) {
    throw CLI::ValidationError("--bind", "expected an IPv4 or IPv6 address, not " + a.bind);
  }
}

int serve_command(const ServeArgs& a) {
  // The requests to end are taken by a thread of their own, so that a handler never runs in
  // the middle of a pass or of a request.
  host::hold_end_requests();

  serve::Device device({a.ratio, a.eeprom == "none" ? "" : a.eeprom});
  serve::Server server;
  server.set_payload_max_length(serve::MAX_BODY);
  server.set_tcp_nodelay(true);
  // The library listens with a backlog of 5, so clients that connect at once wait a second
  // for a retransmitted SYN; the socket is kept to listen again with the system's backlog.
  // Its default options share the port with any other listener (SO_REUSEPORT): a second
  // server on the same port must fail instead of taking half of the first one's requests.
  std::optional<host::net::Socket> listening;
  server.set_socket_options([&listening](auto sock) {
    const auto s = static_cast<host::net::Socket>(sock);
    host::net::hold_port_alone(s);
    listening = s;
  });
  serve::Guard guard;
  serve::add_routes(server, device, guard);

  const int port = a.port == 0 ? server.bind_to_any_port(a.bind) : a.port;
  host::net::clear_error();
  if (port < 0 || (a.port != 0 && !server.bind_to_port(a.bind, a.port))) {
    const std::string why = host::net::last_error();
    fail(host_port(a.bind, a.port) + ": cannot listen (" +
         (why.empty() ? "the address is not free" : why) + ")");
  }
  if (listening) host::net::listen_fully(*listening);
  guard = guard_for(a, port);
  std::string query;
  if (!is_loopback(a.bind)) {
    guard.token = new_token();
    guard.cookie = "pesadora-token-" + std::to_string(port);
    query = "?token=" + guard.token;
    std::cerr << "pesadora-lab: warning: listening on " << a.bind
              << ": anyone who can reach this machine and has the URL's token can drive the "
                 "device (pages of other sites cannot)\n";
  }
  device.start();
  std::cout << "http://" << host_port(a.bind, port) << "/" << query << std::endl;

  std::atomic<bool> asked{false};
  std::thread waiter([&] {
    host::wait_for_end_request();
    asked = true;
    device.stop();
    // The event streams end with their last chunk before the connections are cut, each
    // within a pass of the device's end.
    for (int i = 0; i < 50 && serve::open_streams() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.halt();
  });
  const bool listened = server.listen_after_bind();
  const bool by_signal = asked;
  // The listener ended without a signal: wake the waiter so that it ends too.
  if (!by_signal) host::wake_end_waiter();
  waiter.join();
  device.stop();
  if (!listened && !by_signal) fail(host_port(a.bind, port) + ": the server stopped");
  return device.all_saved() ? 0 : 1;
}

// serve's options, made when the command line names it.
void add_serve_options(CLI::App* cmd, const std::shared_ptr<ServeArgs>& a) {
  cmd->add_option("--port", a->port, "The TCP port, 0 to 65535 (default 8209; 0: any free one)")
      ->type_name("PORT")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--bind", a->bind,
                  "The address to listen on (default 127.0.0.1; another one lets others in "
                  "with the token of the URL printed)")
      ->type_name("ADDRESS");
  cmd->add_option("--allow-host", a->allow_hosts,
                  "Another name of this machine that a request may give as its Host, beside "
                  "its loopback names and addresses (repeatable)")
      ->type_name("NAME");
  cmd->add_option("--eeprom", a->eeprom, "The EEPROM file, or none (in memory; the default)")
      ->type_name("PATH|none");
  cmd->add_option("--speed", a->speed,
                  "X times the controller's 209 passes a second, or max (default 1)")
      ->type_name("X|max");
  cmd->callback([a] { check_serve(*a); });
}

} // namespace

Command add_serve_command(CLI::App& app) {
  auto a = std::make_shared<ServeArgs>();
  CLI::App* cmd = add_command(app, "serve",
                              "One simulated device behind an HTTP interface and a front "
                              "panel page",
                              [a](CLI::App& c) { add_serve_options(&c, a); });
  return {cmd, [a] { return serve_command(*a); }};
}

} // namespace lab
