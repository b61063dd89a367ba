// The served device in its last moments, between its stop and the listener's: what a handler
// asks of it then is refused with "the server is ending", through the device's calls and
// through HTTP with 503, and never answered as if it had been done.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lab/serve/serve_device.h"
#include "lab/serve/serve_http.h"
#include "lab/serve/serve_server.h"

namespace {

using lab::serve::Device;
using lab::serve::Ending;
using nlohmann::json;

constexpr double STILL = 0.000001; // one paced pass every 80 minutes

TEST(ServeEnding, CallsCutShortByTheStopAndCallsAfterItThrow) {
  Device device({STILL, ""});
  device.start();
  // The device thread held in a job of its own while a paced wait and keys come: the stop ends
  // both whether they were under way, queued or not yet asked.
  std::mutex m;
  std::condition_variable cv;
  bool holding = false;
  bool release = false;
  std::thread held([&] {
    device.between_passes([&] {
      std::unique_lock lk(m);
      holding = true;
      cv.notify_all();
      cv.wait(lk, [&] { return release; });
    });
  });
  {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return holding; });
  }
  std::thread waiting([&] { EXPECT_THROW(device.wait(1000, false, {}), Ending); });
  std::thread keys([&] { EXPECT_THROW(device.keys("c"), Ending); });
  std::thread stopper([&] { device.stop(); });
  while (!device.stopped()) std::this_thread::yield();
  {
    const std::lock_guard lk(m);
    release = true;
  }
  cv.notify_all();
  for (std::thread* t : {&held, &waiting, &keys, &stopper}) t->join();

  uint64_t before = 0;
  std::string unsaved;
  EXPECT_THROW(device.keys("c"), Ending);
  EXPECT_THROW(device.wait(1, true, {}), Ending);
  EXPECT_THROW(device.step(1), Ending);
  EXPECT_THROW(device.pause(), Ending);
  EXPECT_THROW(device.power_cycle(std::nullopt, before, unsaved), Ending);
  EXPECT_THROW(device.look_at(0, [](const lab::serve::Look&) {}), Ending);
  EXPECT_THROW(device.history_page(0, 0, 1, 1), Ending);
}

TEST(ServeEnding, EveryRequestToAStoppedDeviceIs503) {
  Device device({STILL, ""});
  device.start();
  lab::serve::Server server;
  lab::serve::Guard guard;
  lab::serve::add_routes(server, device, guard);
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  guard.hosts = {"127.0.0.1:" + std::to_string(port)};
  std::thread listener([&] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  const httplib::Result running = client.Post("/api/keys", "c", "text/plain");
  ASSERT_TRUE(running);
  EXPECT_EQ(running->status, 200);

  device.stop();
  const struct {
    const char* method;
    const char* path;
    const char* body;
  } requests[] = {
      {"POST", "/api/keys", "c"},        {"POST", "/api/wait", R"({"passes": 10})"},
      {"POST", "/api/step", "{}"},       {"POST", "/api/power-cycle", "{}"},
      {"GET", "/api/picture", nullptr},  {"GET", "/api/picture?at=0", nullptr},
      {"GET", "/api/values", nullptr},   {"GET", "/api/history", nullptr},
      {"GET", "/api/scenario", nullptr}, {"PUT", "/api/speed", R"({"speed": 2})"},
  };
  for (const auto& r : requests) {
    const std::string method = r.method;
    const httplib::Result res = method == "GET"    ? client.Get(r.path)
                                : method == "POST" ? client.Post(r.path, r.body, "application/json")
                                                   : client.Put(r.path, r.body, "application/json");
    ASSERT_TRUE(res) << r.method << " " << r.path;
    EXPECT_EQ(res->status, 503) << r.method << " " << r.path;
    EXPECT_EQ(json::parse(res->body, nullptr, false), json({{"error", "the server is ending"}}))
        << r.method << " " << r.path << ": " << res->body;
  }
  // The page itself is still served: only the device is gone.
  const httplib::Result page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  server.stop();
  listener.join();
}

} // namespace
