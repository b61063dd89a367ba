// The routes of `pesadora-lab serve`. Handlers parse and check the request, hand the work to
// the device thread and wait for its answer; a refused request changes nothing.
#include "lab/serve_http.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>

#include "lab/lcd_svg.h"
#include "lab/serve_json.h"

namespace lab::serve {
namespace {
using nlohmann::json;

struct Asset {
  const char* path;
  const char* type;
  const unsigned char* data;
  std::size_t size;
};
// The page's files, built in from lab/web/.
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

bool wants_svg(const httplib::Request& req) {
  return req.has_param("svg") && req.get_param_value("svg") == "1";
}

json picture_answer(const Snapshot& s, bool svg) {
  json j = picture_json(s);
  if (svg) j["svg"] = lcd_svg(lcd_rows(s));
  return j;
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
    // On a failure the library has set the status (a body too large, none at all), which the
    // error handler words.
    if (!reader([&body](const char* data, std::size_t n) {
          body.append(data, n);
          return true;
        })) {
      return;
    }
    try {
      f(req, std::string_view(body), res);
    } catch (const BadRequest& e) {
      refuse(res, 400, e.what());
    }
  };
}

void add_assets(httplib::Server& server) {
  for (const Asset& a : ASSETS) {
    server.Get(a.path, [&a](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
      res.set_content(reinterpret_cast<const char*>(a.data), a.size, a.type);
    });
  }
}

void add_events(httplib::Server& server, Device& device) {
  static std::atomic<int> streams{0};
  server.Get("/api/events", [&device](const httplib::Request& req, httplib::Response& res) {
    if (streams.fetch_add(1) >= MAX_STREAMS) {
      streams.fetch_sub(1);
      refuse(res, 503,
             "too many event streams are open (at most " + std::to_string(MAX_STREAMS) + ")");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    const bool svg = wants_svg(req);
    res.set_chunked_content_provider(
        "text/event-stream",
        [&device, svg, seen = uint64_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          Snapshot s;
          if (device.next_picture(seen, s, QUIET)) {
            const std::string event = "retry: 1000\nid: " + std::to_string(seen) +
                                      "\ndata: " + picture_answer(s, svg).dump() + "\n\n";
            return sink.write(event.data(), event.size());
          }
          if (device.stopped()) return false;
          constexpr std::string_view comment = ":\n\n";
          return sink.write(comment.data(), comment.size());
        },
        [](bool) { streams.fetch_sub(1); });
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

void add_device_routes(httplib::Server& server, Device& device) {
  server.Get("/api/picture", [&device](const httplib::Request& req, httplib::Response& res) {
    reply(res, picture_answer(device.latest(), wants_svg(req)));
  });
  server.Post("/api/keys", with_body([&device](const httplib::Request& req, std::string_view body,
                                               httplib::Response& res) {
                const std::string keys = parse_keys(body);
                reply(res, picture_answer(device.keys(keys), wants_svg(req)));
              }));
  server.Post("/api/wait", with_body([&device](const httplib::Request& req, std::string_view body,
                                               httplib::Response& res) {
                const WaitRequest w = parse_wait(body);
                reply(res, picture_answer(device.wait(w.passes, w.now), wants_svg(req)));
              }));
  server.Post("/api/power-cycle",
              with_body([&device](const httplib::Request& req, std::string_view body,
                                  httplib::Response& res) {
                parse_power_cycle(body);
                power_cycle_answer(res, device, std::nullopt, wants_svg(req));
              }));
  server.Get("/api/values", [&device](const httplib::Request&, httplib::Response& res) {
    json values;
    device.between_passes([&values] { values = values_json(); });
    reply(res, values);
  });
  server.Get("/api/eeprom", [&device](const httplib::Request&, httplib::Response& res) {
    json cells;
    device.between_passes([&cells] { cells = eeprom_json(); });
    reply(res, cells);
  });
  server.Get("/api/eeprom/first-start", [&device](const httplib::Request&, httplib::Response& res) {
    const std::string& img = device.first_start();
    reply(res, json(std::vector<uint8_t>(img.begin(), img.end())));
  });
  server.Put("/api/eeprom", with_body([&device](const httplib::Request& req, std::string_view body,
                                                httplib::Response& res) {
               const Cells cells = parse_cells(body, is_json(req));
               power_cycle_answer(res, device, cells, wants_svg(req));
             }));
  server.Get("/api/keypad",
             [](const httplib::Request&, httplib::Response& res) { reply(res, keypad_json()); });
  server.Get("/api/speed", [&device](const httplib::Request&, httplib::Response& res) {
    reply(res, speed_json(device.speed()));
  });
  server.Put("/api/speed", with_body([&device](const httplib::Request&, std::string_view body,
                                               httplib::Response& res) {
               const double speed = parse_speed(body);
               device.set_speed(speed);
               reply(res, speed_json(speed));
             }));
}

bool host_allowed(const Guard& guard, const std::string& host) {
  return guard.hosts.empty() ||
         std::find(guard.hosts.begin(), guard.hosts.end(), host) != guard.hosts.end();
}

} // namespace

void add_routes(httplib::Server& server, Device& device, const Guard& guard) {
  server.set_pre_routing_handler([&guard](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (!host_allowed(guard, host)) {
      refuse(res, 403, "this server answers to its own address, not to \"" + host + "\"");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A page of another site may send requests here, but may not drive the device.
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
      refuse(res, 403, "requests from another site's page are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const std::string why =
        res.status == 404   ? "no such resource: " + req.method + " " + req.path
        : res.status == 413 ? std::string("the body is too large")
        : res.status == 400 ? std::string("the request cannot be read (a POST or PUT needs a body, "
                                          "even an empty one)")
                            : "the request was refused";
    refuse(res, res.status == 413 ? 400 : res.status, why);
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& ep) {
        std::string what = "unknown error";
        try {
          std::rethrow_exception(ep);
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
}

} // namespace lab::serve
