// The routes of `pesadora-lab serve`. Handlers parse and check the request, hand the work to
// the device thread and wait for its answer; a refused request changes nothing.
#include "lab/serve/serve_http.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "lab/report/lcd_svg.h"
#include "lab/scenario/scenario.h"
#include "lab/serve/serve_history.h"
#include "lab/serve/serve_json.h"
#include "lab/serve/serve_server.h"

namespace lab::serve {
namespace {
using nlohmann::json;

struct Asset {
  const char* path;
  const char* type;
  const unsigned char* data;
  std::size_t size;
};
// The page's files, built in from lab/serve/web/.
#include "serve_assets.inc"

// An event stream with no picture for this long sends a comment: a write is what finds a
// reader gone (the second one after it left), so a quiet stream gives its place back soon.
constexpr auto QUIET = std::chrono::milliseconds(250);

void reply(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // A request's path is the client's bytes, not always UTF-8: they are replaced, not thrown.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                  "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  reply(res, json{{"error", why}}, status);
}

// What a paused device answers to requests for keys and for passes.
constexpr const char* PAUSED_KEYS =
    "the device is paused, so no key is read: resume it (POST /api/resume) and send the keys "
    "again";
constexpr const char* PAUSED_PASSES =
    "the device is paused, so the passes do not come: resume it (POST /api/resume) or step it "
    "(POST /api/step)";

// The library takes a route as a regular expression: a fixed path is escaped, so that it is
// matched as it is written ("/panel.js" is not "/panelXjs").
std::string exact(std::string_view path) {
  std::string re;
  for (const char c : path) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) re += '\\';
    re += c;
  }
  return re;
}

bool wants_svg(const httplib::Request& req) {
  return req.has_param("svg") && req.get_param_value("svg") == "1";
}

json picture_answer(const Snapshot& s, bool svg) {
  json j = picture_json(s);
  if (svg) j["svg"] = lcd_svg(lcd_rows(s));
  return j;
}

// The picture, or 409 with `paused` when the device did not take the request.
void picture_or_paused(httplib::Response& res, const std::optional<Snapshot>& s, bool svg,
                       const char* paused) {
  if (s) {
    reply(res, picture_answer(*s, svg));
  } else {
    refuse(res, 409, paused);
  }
}

bool is_json(const httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  return type.rfind("application/json", 0) == 0;
}

// Runs a handler on the request's body, answering a refused body with 400 and its sentence.
// The handler reads the body itself: the library would otherwise cap a body sent as a form
// (curl -d's type) far below the keys a request may hold, and parse it as one.
template <class F> httplib::Server::HandlerWithContentReader with_body(F f) {
  return [f](const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
      refuse(res, 400, "a multipart form is not taken: send the body as it is");
      return;
    }
    std::string body;
    // A body without a length, or chunked, is counted as it comes. On a failure the library
    // has set the status (a body too large, none at all), which the error handler words.
    bool too_large = false;
    if (!reader([&body, &too_large](const char* data, std::size_t n) {
          too_large = n > MAX_BODY - body.size();
          if (!too_large) body.append(data, n);
          return !too_large;
        })) {
      if (too_large) res.status = 413;
      return;
    }
    try {
      f(req, std::string_view(body), res);
    } catch (const BadRequest& e) {
      refuse(res, 400, e.what());
    }
  };
}

// The page's icon: the LCD's frame and a row of its text.
constexpr std::string_view FAVICON =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
    "<rect width=\"16\" height=\"16\" rx=\"2\" fill=\"#2b3a1e\"/>"
    "<rect x=\"2\" y=\"4\" width=\"12\" height=\"8\" fill=\"#9bc53d\"/>"
    "<rect x=\"3\" y=\"7\" width=\"10\" height=\"2\" fill=\"#2b3a1e\"/></svg>\n";

void add_assets(httplib::Server& server) {
  server.Get(exact("/favicon.ico"), [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(FAVICON.data(), FAVICON.size(), "image/svg+xml");
  });
  for (const Asset& a : ASSETS) {
    server.Get(exact(a.path), [&a](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
      res.set_content(reinterpret_cast<const char*>(a.data), a.size, a.type);
    });
  }
}

std::atomic<int> streams{0};

void add_events(httplib::Server& server, Device& device) {
  server.Get(exact("/api/events"), [&device](const httplib::Request& req, httplib::Response& res) {
    if (streams.fetch_add(1) >= MAX_STREAMS) {
      streams.fetch_sub(1);
      refuse(res, 503,
             "too many event streams are open (at most " + std::to_string(MAX_STREAMS) + ")");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    const bool svg = wants_svg(req);
    // At the end, the stream is closed as a stream ends (its last chunk), not cut.
    auto events = [&device, svg, seen = uint64_t{0}](std::size_t, httplib::DataSink& sink) mutable {
      Snapshot s;
      if (device.next_picture(seen, s, QUIET)) {
        const std::string event = "retry: 1000\nid: " + std::to_string(seen) +
                                  "\ndata: " + picture_answer(s, svg).dump() + "\n\n";
        return sink.write(event.data(), event.size());
      }
      if (device.stopped()) {
        sink.done();
        return true;
      }
      constexpr std::string_view comment = ":\n\n";
      return sink.write(comment.data(), comment.size());
    };
    const auto given_back = [](bool) { streams.fetch_sub(1); };
    // HTTP/1.0 has no chunks: its stream ends with the connection.
    if (req.version == "HTTP/1.0") {
      res.set_content_provider("text/event-stream", events, given_back);
    } else {
      res.set_chunked_content_provider("text/event-stream", events, given_back);
    }
  });
}

// The picture after a power cycle, and the passes before it; 500 when the new image could not
// be saved to the file (the device runs on it all the same).
void power_cycle_answer(httplib::Response& res, Device& device, const std::optional<Cells>& image,
                        bool svg) {
  uint64_t before = 0;
  std::string unsaved;
  const Snapshot s = device.power_cycle(image, before, unsaved);
  if (!unsaved.empty()) {
    refuse(res, 500, unsaved + "; the device runs on the new image, which is not in the file");
    return;
  }
  json j = picture_answer(s, svg);
  j["passes_before"] = before;
  reply(res, j);
}

// A GET handler whose query may be refused: 400 with its sentence.
template <class F> httplib::Server::Handler refusing(F f) {
  return [f](const httplib::Request& req, httplib::Response& res) {
    try {
      f(req, res);
    } catch (const BadRequest& e) {
      refuse(res, 400, e.what());
    }
  };
}

// The whole number a query names once, or none.
std::optional<uint64_t> query_number(const httplib::Request& req, const char* name) {
  const std::size_t n = req.get_param_value_count(name);
  if (n == 0) return std::nullopt;
  if (n > 1) throw BadRequest(std::string(name) + " is given twice");
  return parse_query_number(req.get_param_value(name), name, device::LAST_KEY_PASS);
}

// What `read` takes from the device at pass `at` of its current run, or 400 with the sentence
// of why that pass cannot be looked at. `read` runs on the device thread: it copies, and the
// answer is written after.
void answer_at(httplib::Response& res, Device& device, uint64_t at,
               const std::function<json(const Look&)>& read) {
  json j;
  const std::string why = device.look_at(at, [&](const Look& l) { j = read(l); });
  if (why.empty()) {
    reply(res, j);
  } else {
    refuse(res, 400, why);
  }
}

void add_device_routes(httplib::Server& server, Device& device) {
  server.Get(exact("/api/picture"),
             refusing([&device](const httplib::Request& req, httplib::Response& res) {
               const bool svg = wants_svg(req);
               const std::optional<uint64_t> at = query_number(req, "at");
               if (!at) {
                 reply(res, picture_answer(device.latest(), svg));
                 return;
               }
               Snapshot shown;
               const std::string why =
                   device.look_at(*at, [&shown](const Look& l) { shown = l.shown; });
               if (!why.empty()) {
                 refuse(res, 400, why);
                 return;
               }
               // Drawn off the device thread.
               reply(res, picture_answer(shown, svg));
             }));
  server.Post(exact("/api/keys"),
              with_body([&device](const httplib::Request& req, std::string_view body,
                                  httplib::Response& res) {
                const std::string keys = parse_keys(body);
                picture_or_paused(res, device.keys(keys), wants_svg(req), PAUSED_KEYS);
              }));
  server.Post(
      exact("/api/wait"), with_body([&device](const httplib::Request& req, std::string_view body,
                                              httplib::Response& res) {
        const WaitRequest w = parse_wait(body);
        static std::atomic<int> waits{0};
        if (!w.now && waits.fetch_add(1) >= MAX_WAITS) {
          waits.fetch_sub(1);
          refuse(res, 503,
                 "too many waits are under way (at most " + std::to_string(MAX_WAITS) + ")");
          return;
        }
        const std::optional<Snapshot> s = device.wait(w.passes, w.now, client_gone);
        if (!w.now) waits.fetch_sub(1);
        picture_or_paused(res, s, wants_svg(req), PAUSED_PASSES);
      }));
  server.Post(exact("/api/power-cycle"),
              with_body([&device](const httplib::Request& req, std::string_view body,
                                  httplib::Response& res) {
                parse_empty(body, "a power cycle");
                power_cycle_answer(res, device, std::nullopt, wants_svg(req));
              }));
  server.Get(exact("/api/values"),
             refusing([&device](const httplib::Request& req, httplib::Response& res) {
               if (const std::optional<uint64_t> at = query_number(req, "at")) {
                 answer_at(res, device, *at, [](const Look& l) { return values_json(l.saved); });
                 return;
               }
               json values;
               device.between_passes([&values, &device] { values = values_json(device.saved()); });
               reply(res, values);
             }));
  server.Get(exact("/api/eeprom"),
             refusing([&device](const httplib::Request& req, httplib::Response& res) {
               if (const std::optional<uint64_t> at = query_number(req, "at")) {
                 answer_at(res, device, *at, [](const Look&) { return eeprom_json(); });
                 return;
               }
               json cells;
               device.between_passes([&cells] { cells = eeprom_json(); });
               reply(res, cells);
             }));
  server.Get(exact("/api/eeprom/first-start"),
             [&device](const httplib::Request&, httplib::Response& res) {
               const std::string& img = device.first_start();
               reply(res, json(std::vector<uint8_t>(img.begin(), img.end())));
             });
  server.Put(exact("/api/eeprom"),
             with_body([&device](const httplib::Request& req, std::string_view body,
                                 httplib::Response& res) {
               const Cells cells = parse_cells(body, is_json(req));
               power_cycle_answer(res, device, cells, wants_svg(req));
             }));
  server.Get(exact("/api/keypad"),
             [](const httplib::Request&, httplib::Response& res) { reply(res, keypad_json()); });
  server.Get(exact("/api/speed"), [&device](const httplib::Request&, httplib::Response& res) {
    reply(res, speed_json(device.speed()));
  });
  server.Put(
      exact("/api/speed"),
      with_body([&device](const httplib::Request&, std::string_view body, httplib::Response& res) {
        const double speed = parse_speed(body);
        device.set_speed(speed);
        reply(res, speed_json(speed));
      }));
}

// Pause, resume and step: each answers the picture once the device thread has taken it.
void add_pause_routes(httplib::Server& server, Device& device) {
  server.Post(exact("/api/pause"),
              with_body([&device](const httplib::Request& req, std::string_view body,
                                  httplib::Response& res) {
                parse_empty(body, "a pause");
                reply(res, picture_answer(device.pause(), wants_svg(req)));
              }));
  server.Post(exact("/api/resume"),
              with_body([&device](const httplib::Request& req, std::string_view body,
                                  httplib::Response& res) {
                parse_empty(body, "a resume");
                reply(res, picture_answer(device.resume(), wants_svg(req)));
              }));
  server.Post(exact("/api/step"),
              with_body([&device](const httplib::Request& req, std::string_view body,
                                  httplib::Response& res) {
                const uint64_t passes = parse_step(body);
                reply(res, picture_answer(device.step(passes), wants_svg(req)));
              }));
}

// The history since the server started, a page at a time.
void add_history_routes(httplib::Server& server, Device& device) {
  server.Get(exact("/api/history"),
             refusing([&device](const httplib::Request& req, httplib::Response& res) {
               const uint64_t segment = query_number(req, "segment").value_or(0);
               const uint64_t from = query_number(req, "keys_from").value_or(0);
               reply(res, history_json(device.history_page(
                              segment, static_cast<std::size_t>(std::min<uint64_t>(from, SIZE_MAX)),
                              MAX_HISTORY_KEYS, MAX_HISTORY_SEGMENTS)));
             }));
  // The scenario of a pass of the current segment, written off the device thread, as a file
  // that pesadora-lab test reads whole.
  server.Get(exact("/api/scenario"),
             refusing([&device](const httplib::Request& req, httplib::Response& res) {
               ScenarioSource src;
               const std::string why =
                   device.scenario_source(query_number(req, "to"), MAX_FILE_BYTES, src);
               if (!why.empty()) {
                 refuse(res, 400, why);
                 return;
               }
               const ScenarioText text = scenario_of(src.segment, src.moment, {},
                                                     device.first_start(), "pesadora-lab serve");
               if (text.text.size() > MAX_FILE_BYTES) {
                 refuse(res, 400,
                        "the scenario of pass " + std::to_string(src.moment.pass) + " is " +
                            std::to_string(text.text.size()) + " bytes, more than the " +
                            std::to_string(MAX_FILE_BYTES) +
                            " pesadora-lab test reads: ask for an earlier pass");
                 return;
               }
               res.set_header("Cache-Control", "no-store");
               res.set_header("Content-Disposition",
                              "attachment; filename=\"" +
                                  scenario_file_name(src.segment.number, src.moment.pass) + "\"");
               res.set_content(text.text, "application/yaml");
             }));
}

// The methods each path is served with, for a 405's Allow.
std::string methods_of(const std::string& path) {
  static const std::pair<const char*, const char*> ROUTES[] = {
      {"/", "GET"},
      {"/panel.js", "GET"},
      {"/panel.css", "GET"},
      {"/favicon.ico", "GET"},
      {"/api/events", "GET"},
      {"/api/picture", "GET"},
      {"/api/keys", "POST"},
      {"/api/wait", "POST"},
      {"/api/power-cycle", "POST"},
      {"/api/pause", "POST"},
      {"/api/resume", "POST"},
      {"/api/step", "POST"},
      {"/api/values", "GET"},
      {"/api/history", "GET"},
      {"/api/scenario", "GET"},
      {"/api/eeprom", "GET, PUT"},
      {"/api/eeprom/first-start", "GET"},
      {"/api/speed", "GET, PUT"},
      {"/api/keypad", "GET"},
      {"/api/openapi.json", "GET"},
  };
  for (const auto& [p, methods] : ROUTES) {
    if (path == p) return methods;
  }
  return "";
}

// Host names are compared as the DNS does, whatever their case.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The address and port a connection came in on, as a Host header names them; an IPv4 client
// of an IPv6 socket as the IPv4 address it reached.
std::string local_host(const httplib::Request& req) {
  std::string a = req.local_addr;
  if (a.rfind("::ffff:", 0) == 0 && a.find('.') != std::string::npos) a.erase(0, 7);
  if (a.find(':') != std::string::npos) a = "[" + a + "]";
  return a + ":" + std::to_string(req.local_port);
}

bool host_allowed(const Guard& guard, const httplib::Request& req, const std::string& given) {
  const std::string host = lower(given);
  if (guard.local_address && host == local_host(req)) return true;
  return std::find(guard.hosts.begin(), guard.hosts.end(), host) != guard.hosts.end();
}

// Every byte is compared whatever the first difference, so that the time of an answer tells
// nothing of how much of a guess was right. The length is no secret: every token has it.
bool same_secret(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (given[i] ^ token[i]));
  }
  return diff == 0;
}

// `Authorization: Bearer TOKEN` (RFC 6750), the scheme in any case.
bool bearer_given(const Guard& guard, const httplib::Request& req) {
  if (req.get_header_value_count("Authorization") != 1) return false;
  const std::string v = req.get_header_value("Authorization");
  if (v.size() < 7 || lower(v.substr(0, 7)) != "bearer ") return false;
  const std::size_t start = v.find_first_not_of(' ', 7);
  return start != std::string::npos && same_secret(std::string_view(v).substr(start), guard.token);
}

// The server's cookie among those of each Cookie header (RFC 6265: "a=1; b=2").
bool cookie_given(const Guard& guard, const httplib::Request& req) {
  const std::string name = guard.cookie + "=";
  const std::size_t headers = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < headers; ++i) {
    const std::string all = req.get_header_value("Cookie", i);
    std::string_view rest(all);
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(';'), rest.size());
      std::string_view pair = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      pair.remove_prefix(std::min(pair.find_first_not_of(' '), pair.size()));
      if (pair.rfind(name, 0) == 0 && same_secret(pair.substr(name.size()), guard.token)) {
        return true;
      }
    }
  }
  return false;
}

// The token given once in the query, as the printed URL has it.
bool query_given(const Guard& guard, const httplib::Request& req) {
  return req.get_param_value_count("token") == 1 &&
         same_secret(req.get_param_value("token"), guard.token);
}

// What the body's framing may not be: a length that is not a number, two lengths that differ
// (a request another reader would cut elsewhere), a compressed body (never inflated).
struct Refusal {
  int status = 0; // 0: none
  std::string why;
};

Refusal framing_refusal(const httplib::Request& req) {
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  for (std::size_t i = 0; i < lengths; ++i) {
    const std::string v = req.get_header_value("Content-Length", i);
    if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) {
      return {400, "the Content-Length is not a number: " + v};
    }
    if (v != req.get_header_value("Content-Length", 0)) {
      return {400, "the request has two different Content-Length headers"};
    }
  }
  if (req.has_header("Content-Encoding") &&
      req.get_header_value("Content-Encoding") != "identity") {
    return {415, "a compressed body is not taken: send it as it is"};
  }
  return {};
}

httplib::Server::HandlerResponse guard_request(const Guard& guard, const httplib::Request& req,
                                               httplib::Response& res) {
  const std::string host = req.get_header_value("Host");
  if (!host_allowed(guard, req, host)) {
    refuse(res, 403, "this server answers to its own address, not to \"" + host + "\"");
    return httplib::Server::HandlerResponse::Handled;
  }
  // A page of another site may send requests here, but may not drive the device: its origin
  // must be one of the names allowed, whatever Host it sent.
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (origin.rfind("http://", 0) != 0 || !host_allowed(guard, req, origin.substr(7))) {
      refuse(res, 403, "requests from another site's page are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  if (!guard.token.empty()) {
    const bool by_query = query_given(guard, req);
    if (!by_query && !bearer_given(guard, req) && !cookie_given(guard, req)) {
      refuse(res, 403,
             "this server is open to other machines and asks for its token: open the URL it "
             "printed, or send the header Authorization: Bearer TOKEN");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The page opened from the printed URL gets the token as a cookie, which its own
    // requests carry and its scripts cannot read; no other site's request carries it.
    if (by_query) {
      res.set_header("Set-Cookie",
                     guard.cookie + "=" + guard.token + "; Path=/; HttpOnly; SameSite=Strict");
    }
  }
  if (const Refusal r = framing_refusal(req); r.status != 0) {
    refuse(res, r.status, r.why);
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

} // namespace

int open_streams() { return streams; }

void add_routes(httplib::Server& server, Device& device, const Guard& guard) {
  server.set_pre_routing_handler(
      [&guard, &device](const httplib::Request& req, httplib::Response& res) {
        const auto guarded = guard_request(guard, req, res);
        if (guarded == httplib::Server::HandlerResponse::Handled) return guarded;
        // Between the device's end and the listener's, nothing more is taken, and nothing is
        // answered as if it had been.
        if (device.stopped() && req.path.rfind("/api/", 0) == 0) {
          refuse(res, 503, Ending().what());
          return httplib::Server::HandlerResponse::Handled;
        }
        return guarded;
      });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 404) {
      if (const std::string allow = methods_of(req.path); !allow.empty()) {
        res.set_header("Allow", allow);
        refuse(res, 405, req.method + " is not taken on " + req.path + " (only " + allow + ")");
        return;
      }
    }
    const std::string why =
        res.status == 404 ? "no such resource: " + req.method + " " + req.path
        : res.status == 413
            ? "the body is too large (at most " + std::to_string(MAX_BODY / 1024 / 1024) + " MiB)"
        : res.status == 400 ? std::string("the request cannot be read")
                            : "the request was refused";
    refuse(res, res.status, why);
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& ep) {
        std::string what = "unknown error";
        try {
          std::rethrow_exception(ep);
        } catch (const Ending& e) {
          refuse(res, 503, e.what());
          return;
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
          what = "unknown error";
        }
        refuse(res, 500, "the server failed: " + what);
      });
  add_assets(server);
  add_events(server, device);
  add_device_routes(server, device);
  add_pause_routes(server, device);
  add_history_routes(server, device);
}

} // namespace lab::serve
