// pesadora-lab serve paused, stepped and resumed through real HTTP: the paced passes stop,
// a step runs exactly its passes, keys and waits are refused with a sentence, a power cycle
// or a new image leaves the device paused, and a stop ends the steps under way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/lab/serve/serve_client.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;
using served::Answer;
using served::call;
using served::ok;
using served::Server;
using served::STILL;
using served::Stream;

const std::string JSON = "application/json";

const std::vector<std::string> ROOT = {"* WEIGTHER  SIMULATOR*", "*>Weigth            0*",
                                       "* state             0*", "* tdescarga        20*",
                                       "* Zero              0*", "* senal              *"};

uint64_t passes_of(const json& picture) { return picture["passes"].get<uint64_t>(); }

// The picture once the device thread has answered a request of its own, between two passes:
// every request before it has been taken, and nothing paced is on its way.
json settled(const Server& s) {
  ok(s, "GET", "/api/values");
  return ok(s, "GET", "/api/picture");
}

class PauseTest : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(PauseTest, AStepPausesTheDeviceAndRunsExactlyItsPasses) {
  // Without a pause between passes: any paced pass would show in the counts at once.
  Server s({"--speed", "max"});
  json p = ok(s, "POST", "/api/step", R"({"passes": 7})", JSON);
  EXPECT_EQ(p["paused"], true);
  uint64_t at = passes_of(p);
  EXPECT_GE(at, 7u);
  EXPECT_EQ(settled(s), p);
  const struct {
    std::string body;
    uint64_t passes;
  } steps[] = {
      {"", 1},
      {"{}", 1},
      {R"({"passes": 1})", 1},
      {R"({"passes": 1e2})", 100},
      {R"({"passes": 1000000})", 1000000},
  };
  for (const auto& step : steps) {
    p = ok(s, "POST", "/api/step", step.body, JSON);
    EXPECT_EQ(passes_of(p), at + step.passes) << step.body;
    EXPECT_EQ(p["paused"], true) << step.body;
    at += step.passes;
  }
  EXPECT_EQ(passes_of(settled(s)), at);
  p = ok(s, "POST", "/api/resume");
  EXPECT_EQ(p["paused"], false);
  EXPECT_EQ(passes_of(p), at);
  EXPECT_GE(passes_of(ok(s, "POST", "/api/wait", R"({"passes": 1000})", JSON)), at + 1000);
  EXPECT_EQ(s.end(SIGTERM), 0);
}

TEST_F(PauseTest, PauseAndResumeAgainChangeNothing) {
  Server s({"--speed", "max"});
  const json paused = ok(s, "POST", "/api/pause");
  EXPECT_EQ(paused["paused"], true);
  EXPECT_EQ(ok(s, "POST", "/api/pause", "{}", JSON), paused);
  EXPECT_EQ(settled(s), paused);
  json p = ok(s, "POST", "/api/resume", "{}", JSON);
  EXPECT_EQ(p["paused"], false);
  EXPECT_EQ(passes_of(p), passes_of(paused));
  // Running, it runs on: a resume of a running device is taken as well.
  p = ok(s, "POST", "/api/wait", R"({"passes": 500})", JSON);
  EXPECT_GE(passes_of(p), passes_of(paused) + 500);
  p = ok(s, "POST", "/api/resume");
  EXPECT_EQ(p["paused"], false);
  EXPECT_GE(passes_of(p), passes_of(paused) + 500);
  EXPECT_EQ(s.end(SIGTERM), 0);
}

TEST_F(PauseTest, KeysAndWaitsAreRefusedWithASentenceWhilePaused) {
  Server s({"--speed", STILL});
  ok(s, "POST", "/api/keys", "cc");
  const json paused = ok(s, "POST", "/api/pause", "");
  const json cells = ok(s, "GET", "/api/eeprom");
  const std::string keys =
      "the device is paused, so no key is read: resume it (POST /api/resume) and send the keys "
      "again";
  const std::string passes = "the device is paused, so the passes do not come: resume it (POST "
                             "/api/resume) or step it (POST /api/step)";
  const struct {
    const char* path;
    std::string body;
    std::string type;
    const std::string& says;
  } cases[] = {
      {"/api/keys", "c", "text/plain", keys},
      {"/api/keys", "ccvxv", served::FORM, keys},
      {"/api/wait", R"({"passes": 1})", JSON, passes},
      {"/api/wait", R"({"passes": 0})", JSON, passes},
      {"/api/wait", R"({"passes": 1, "now": true})", JSON, passes},
      {"/api/wait", R"({"passes": 0, "now": true})", JSON, passes},
  };
  for (const auto& c : cases) {
    const Answer a = call(s, "POST", c.path, c.body, c.type);
    EXPECT_EQ(a.status, 409) << c.path << " " << c.body;
    EXPECT_EQ(a.body, json({{"error", c.says}})) << c.path << " " << c.body;
  }
  // A body the route refuses is still 400: what is wrong with it comes first.
  EXPECT_EQ(call(s, "POST", "/api/keys", "q").status, 400);
  EXPECT_EQ(settled(s), paused);
  EXPECT_EQ(passes_of(paused), 2u);
  EXPECT_EQ(ok(s, "GET", "/api/eeprom"), cells);
  EXPECT_EQ(passes_of(ok(s, "POST", "/api/step")), 3u);
  ok(s, "POST", "/api/resume");
  EXPECT_EQ(ok(s, "POST", "/api/keys", "v")["mode"], "editing");
  EXPECT_EQ(passes_of(ok(s, "POST", "/api/wait", R"({"passes": 2, "now": true})", JSON)), 6u);
}

// As many paced waits as the server takes (32) are under way when a pause tells every one of
// them that their passes do not come.
TEST_F(PauseTest, WaitsUnderWayAreToldOfThePause) {
  Server s({"--speed", STILL});
  constexpr int WAITS = 32;
  std::mutex m;
  std::vector<Answer> answers;
  std::vector<std::thread> waits;
  waits.reserve(WAITS);
  for (int i = 0; i < WAITS; ++i) {
    waits.emplace_back([&] {
      const auto wait = [&s] { return call(s, "POST", "/api/wait", R"({"passes": 1000})", JSON); };
      Answer a = wait();
      // Refused while the probe below held a place: tried again.
      while (a.status == 503) a = wait();
      const std::lock_guard lk(m);
      answers.push_back(a);
    });
  }
  // The probe, a wait of no pass, answers at once until all 32 are under way: then it is
  // refused.
  while (call(s, "POST", "/api/wait", R"({"passes": 0})", JSON).status != 503) {
  }
  ok(s, "POST", "/api/pause");
  for (auto& t : waits) t.join();
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(WAITS));
  for (const Answer& a : answers) {
    EXPECT_EQ(a.status, 409);
    EXPECT_NE(a.body.value("error", "").find("the device is paused"), std::string::npos);
  }
  EXPECT_EQ(passes_of(ok(s, "GET", "/api/picture")), 0u);
  // Paused, it ends on a signal as it does running.
  EXPECT_EQ(s.end(SIGTERM), 0);
}

TEST_F(PauseTest, APowerCycleOrANewImageLeavesItPausedAtItsStartUp) {
  Server s({"--speed", "max"});
  const uint64_t at = passes_of(ok(s, "POST", "/api/pause"));
  json p = ok(s, "POST", "/api/power-cycle", "");
  EXPECT_EQ(p["passes_before"], at);
  EXPECT_EQ(passes_of(p), 0u);
  EXPECT_EQ(p["paused"], true);
  p.erase("passes_before");
  EXPECT_EQ(settled(s), p);

  json image = ok(s, "GET", "/api/eeprom/first-start");
  image[12] = 42;
  p = ok(s, "PUT", "/api/eeprom", image.dump(), JSON);
  EXPECT_EQ(passes_of(p), 0u);
  EXPECT_EQ(p["paused"], true);
  EXPECT_EQ(passes_of(settled(s)), 0u);
  p = ok(s, "POST", "/api/step");
  EXPECT_EQ(passes_of(p), 1u);
  EXPECT_EQ(p["rows"][3], "* tdescarga        42*");
  EXPECT_EQ(ok(s, "POST", "/api/resume")["paused"], false);
  EXPECT_GE(passes_of(ok(s, "POST", "/api/wait", R"({"passes": 1000})", JSON)), 1001u);
}

TEST_F(PauseTest, ASpeedSetWhilePausedHoldsFromTheResume) {
  Server s({"--speed", STILL});
  ok(s, "POST", "/api/pause");
  EXPECT_EQ(ok(s, "PUT", "/api/speed", R"({"speed": "max"})", JSON)["speed"], "max");
  EXPECT_EQ(ok(s, "GET", "/api/speed")["speed"], "max");
  EXPECT_EQ(passes_of(settled(s)), 0u);
  ok(s, "POST", "/api/resume");
  // At the speed of 80 minutes a pass this wait would never end.
  EXPECT_GE(passes_of(ok(s, "POST", "/api/wait", R"({"passes": 5000})", JSON)), 5000u);
}

TEST_F(PauseTest, EventStreamsShowThePauseTheStepsAndTheResume) {
  Server s({"--speed", STILL});
  Stream events(s, "/api/events");
  ASSERT_EQ(events.until(0)["paused"], false);
  ok(s, "POST", "/api/pause");
  const auto paused_at = [](uint64_t passes) {
    return [passes](const json& e) { return e["paused"] == true && passes_of(e) == passes; };
  };
  EXPECT_TRUE(events.until(paused_at(0)).is_object());
  // A stream opened while paused starts so; it ends with the server, as the other one does.
  Stream late(s, "/api/events");
  EXPECT_EQ(late.until(0)["paused"], true);
  // The first pass draws the menu: a new picture, with its pass.
  ok(s, "POST", "/api/step");
  const json stepped =
      events.until([&](const json& e) { return paused_at(1)(e) && e["rows"] == json(ROOT); });
  EXPECT_TRUE(stepped.is_object());
  ok(s, "POST", "/api/resume");
  const json resumed =
      events.until([](const json& e) { return e["paused"] == false && passes_of(e) > 0; });
  ASSERT_TRUE(resumed.is_object());
  EXPECT_EQ(passes_of(resumed), 1u);
  EXPECT_EQ(s.end(SIGTERM), 0);
}

// Steps of a million passes each from 16 clients, 16 million passes in all: a stop while the
// first one runs ends it, answers every client with the picture as it stopped (or its
// connection is cut), runs none of the others, and the server ends with its file saved.
TEST_F(PauseTest, AStopEndsTheStepsUnderWay) {
  Server s({"--speed", STILL, "--eeprom", "eeprom.bin"});
  ok(s, "POST", "/api/keys", "ccvxv"); // tdescarga 21, saved
  constexpr int CLIENTS = 16;
  constexpr uint64_t STEP = 1000000;
  int status = -1;
  std::mutex m;
  std::vector<uint64_t> answered;
  {
    Stream events(s, "/api/events");
    ASSERT_TRUE(events.until(0).is_object());
    std::vector<std::thread> steps;
    steps.reserve(CLIENTS);
    for (int i = 0; i < CLIENTS; ++i) {
      steps.emplace_back([&] {
        const Answer a = call(s, "POST", "/api/step", R"({"passes": 1000000})", JSON);
        if (a.status != 200) return; // cut by the server's end
        const std::lock_guard lk(m);
        answered.push_back(passes_of(a.body));
      });
    }
    // The first step has paused the device: its passes are under way.
    ASSERT_TRUE(events.until([](const json& e) { return e["paused"] == true; }).is_object());
    status = s.end(SIGTERM);
    for (auto& t : steps) t.join();
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const uint64_t passes : answered) EXPECT_LT(passes, 5 + CLIENTS * STEP);
  EXPECT_EQ(support::read_file("eeprom.bin")[12], 21);
}

} // namespace
