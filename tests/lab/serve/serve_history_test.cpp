// pesadora-lab serve's history through real HTTP on 127.0.0.1: an earlier pass looked at with
// ?at= answers what the live device showed at that pass, and leaves the EEPROM file alone; a
// pass outside the current run is refused; the history holds every power-on, power cycle,
// image put and exit, a page at a time; the scenario of any pass passes the real
// `pesadora-lab test`. The device runs so slowly that every pass is one a request asked for.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/lab/serve/serve_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;
using served::Answer;
using served::call;
using served::ok;
using served::Server;
using served::STILL;
using support::read_file;
using support::write_file;

const std::string JSON = "application/json";

uint64_t passes_of(const json& picture) { return picture["passes"].get<uint64_t>(); }

// What the live device showed after one request: its picture (also drawn), values and cells,
// each as its answer's JSON text.
struct Shown {
  uint64_t pass = 0;
  std::string picture;
  std::string svg;
  std::string values;
  std::string cells;
};

// A request that runs passes, then what the device shows after them.
struct Action {
  std::string path;
  std::string body;
};

Shown run_and_look(const Server& s, const Action& a) {
  const json p = ok(s, "POST", a.path, a.body, a.path == "/api/wait" ? JSON : "text/plain");
  Shown out;
  out.pass = passes_of(p);
  out.picture = p.dump();
  out.svg = ok(s, "GET", "/api/picture?svg=1")["svg"].get<std::string>();
  out.values = ok(s, "GET", "/api/values").dump();
  out.cells = ok(s, "GET", "/api/eeprom").dump();
  return out;
}

// tdescarga edited up and saved, then down and discarded, with idle passes between.
const std::vector<Action> A_RUN = {
    {"/api/keys", "ccv"},
    {"/api/wait", R"({"passes": 7, "now": true})"},
    {"/api/keys", "x"},
    {"/api/keys", "v"},
    {"/api/wait", R"({"passes": 5000, "now": true})"},
    {"/api/keys", "vcz"},
    {"/api/wait", R"({"passes": 9000, "now": true})"},
    {"/api/keys", "c"},
};

struct Answered {
  int status = 0;
  std::string type;
  std::string disposition;
  std::string body;
};

Answered get(const Server& s, const std::string& path) {
  auto c = s.client();
  const httplib::Result r = c.Get(path);
  if (!r) return {};
  return {r->status, r->get_header_value("Content-Type"),
          r->get_header_value("Content-Disposition"), r->body};
}

// The scenario saved as a download saves it, replayed by the real `pesadora-lab test`.
int replayed(const std::string& file, std::string& output) {
  const std::string out = file + ".out";
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = support::spawn({PESADORA_LAB, "test", file}, {-1, o, o, false, nullptr});
  ::close(o);
  const int status = support::wait_for(pid, std::chrono::minutes(5));
  output = read_file(out);
  return status;
}

class HistoryTest : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(HistoryTest, AnEarlierPassShowsWhatTheLiveDeviceShowedThenAndLeavesTheFileAlone) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--eeprom", "eeprom.bin"}}) {
    const std::string with = args.empty() ? "in memory" : "with a file";
    std::vector<std::string> all{"--speed", STILL};
    all.insert(all.end(), args.begin(), args.end());
    Server s(all);
    std::vector<Shown> shown{run_and_look(s, {"/api/wait", R"({"passes": 0, "now": true})"})};
    for (const Action& a : A_RUN) shown.push_back(run_and_look(s, a));
    struct stat before {};
    if (!args.empty()) {
      ASSERT_EQ(::stat("eeprom.bin", &before), 0);
    }
    const std::string file = args.empty() ? "" : read_file("eeprom.bin");
    // From the last to the first, each far from the one looked at before it.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
      const std::string at = "?at=" + std::to_string(it->pass);
      EXPECT_EQ(ok(s, "GET", "/api/picture" + at).dump(), it->picture) << with << at;
      EXPECT_EQ(ok(s, "GET", "/api/picture" + at + "&svg=1")["svg"], it->svg) << with << at;
      EXPECT_EQ(ok(s, "GET", "/api/values" + at).dump(), it->values) << with << at;
      EXPECT_EQ(ok(s, "GET", "/api/eeprom" + at).dump(), it->cells) << with << at;
    }
    // The live device goes on where it was.
    EXPECT_EQ(ok(s, "GET", "/api/picture").dump(), shown.back().picture) << with;
    EXPECT_EQ(passes_of(ok(s, "POST", "/api/keys", "x")), shown.back().pass + 1) << with;
    if (!args.empty()) {
      struct stat after {};
      ASSERT_EQ(::stat("eeprom.bin", &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "a look back replaced the file";
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(read_file("eeprom.bin"), file);
    }
  }
}

TEST_F(HistoryTest, APassOutsideTheCurrentRunIsRefusedWithASentence) {
  Server s({"--speed", STILL});
  ok(s, "POST", "/api/keys", "ccvxv");
  ok(s, "POST", "/api/power-cycle");
  const uint64_t now = passes_of(ok(s, "POST", "/api/keys", "cc"));
  const std::string whole = " must be a whole number from 0 to 72057594037927935, such as ";
  const struct {
    std::string query;
    std::string error;
  } refused[] = {
      {"at=3", "pass 3 has not been run: the device has run 2 passes since its power-on"},
      {"at=5", "pass 5 has not been run: the device has run 2 passes since its power-on"},
      {"at=-1", "at" + whole + "at=100"},
      {"at=1.5", "at" + whole + "at=100"},
      {"at=1e1", "at" + whole + "at=100"},
      {"at=", "at" + whole + "at=100"},
      {"at=%201", "at" + whole + "at=100"},
      {"at=abc", "at" + whole + "at=100"},
      {"at=72057594037927936", "at" + whole + "at=100"},
      {"at=999999999999999999999", "at" + whole + "at=100"},
      {"at=1&at=2", "at is given twice"},
  };
  for (const char* route : {"/api/picture", "/api/values", "/api/eeprom"}) {
    for (const auto& r : refused) {
      const Answer a = call(s, "GET", std::string(route) + "?" + r.query);
      EXPECT_EQ(a.status, 400) << route << "?" << r.query;
      EXPECT_EQ(a.body["error"], r.error) << route << "?" << r.query;
    }
  }
  const Answer late = call(s, "GET", "/api/scenario?to=3");
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.body["error"], refused[0].error);
  EXPECT_EQ(call(s, "GET", "/api/scenario?to=x").body["error"], "to" + whole + "to=100");
  EXPECT_EQ(call(s, "GET", "/api/history?segment=-1").status, 400);
  // The current pass is now; nothing refused has run a pass.
  EXPECT_EQ(ok(s, "GET", "/api/picture?at=" + std::to_string(now)), ok(s, "GET", "/api/picture"));
  EXPECT_EQ(passes_of(ok(s, "GET", "/api/picture")), now);
}

json key_list(const std::string& keys, uint64_t last_pass) {
  json out = json::array();
  const uint64_t first = last_pass + 1 - keys.size();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out.push_back({{"pass", first + i}, {"key", std::string(1, keys[i])}});
  }
  return out;
}

TEST_F(HistoryTest, TheHistoryHoldsEverySegmentWithItsStartKeysAndEnd) {
  Server s({"--speed", STILL});
  // Every picture names the segment it is in, numbered as the history numbers them.
  const json first = ok(s, "POST", "/api/keys", "cc");
  EXPECT_EQ(first["segment"], 1);
  const uint64_t cc = passes_of(first);
  const json first_cells = ok(s, "GET", "/api/eeprom");
  const json cycled = ok(s, "POST", "/api/power-cycle");
  EXPECT_EQ(cycled["segment"], 2);
  const uint64_t before_cycle = cycled["passes_before"];
  ok(s, "POST", "/api/wait", R"({"passes": 40, "now": true})", JSON);
  const uint64_t v = passes_of(ok(s, "POST", "/api/keys", "v"));
  json image = ok(s, "GET", "/api/eeprom/first-start");
  image[12] = 30;
  const json put = ok(s, "PUT", "/api/eeprom", image.dump(), JSON);
  EXPECT_EQ(put["segment"], 3);
  const uint64_t before_put = put["passes_before"];
  // Others, bootloader!, OK: the program ends with status 1.
  const json exit = ok(s, "POST", "/api/keys", "cccccvcv");
  ASSERT_EQ(exit["ended"], 1);
  EXPECT_EQ(exit["segment"], 3);
  EXPECT_EQ(ok(s, "GET", "/api/picture?at=1")["segment"], 3);
  const uint64_t ended_at = passes_of(exit);

  const json h = ok(s, "GET", "/api/history");
  EXPECT_EQ(h["passes"], ended_at);
  EXPECT_EQ(h["dropped"], 0);
  EXPECT_EQ(h["next"], nullptr);
  const json want = json::array({
      {{"number", 1},
       {"began", "power-on"},
       {"start", nullptr},
       {"passes", before_cycle},
       {"end", {{"by", "power-cycle"}}},
       {"cut", nullptr},
       {"key_count", 2},
       {"keys_from", 0},
       {"keys", key_list("cc", cc)}},
      {{"number", 2},
       {"began", "power-cycle"},
       {"start", first_cells},
       {"passes", before_put},
       {"end", {{"by", "power-cycle"}}},
       {"cut", nullptr},
       {"key_count", 1},
       {"keys_from", 0},
       {"keys", key_list("v", v)}},
      {{"number", 3},
       {"began", "image-put"},
       {"start", image},
       {"passes", ended_at},
       {"end", {{"by", "exit"}, {"status", 1}}},
       {"cut", nullptr},
       {"key_count", 8},
       {"keys_from", 0},
       {"keys", key_list("cccccvcv", ended_at)}},
  });
  EXPECT_EQ(h["segments"], want);
  // A power cycle after the exit begins a fourth segment and ends nothing more.
  EXPECT_EQ(ok(s, "POST", "/api/power-cycle")["segment"], 4);
  const json after = ok(s, "GET", "/api/history");
  ASSERT_EQ(after["segments"].size(), 4u);
  EXPECT_EQ(after["segments"][2], want[2]);
  EXPECT_EQ(after["segments"][3]["began"], "power-cycle");
  EXPECT_EQ(after["segments"][3]["end"], nullptr);
  EXPECT_EQ(after["passes"], 0);
}

TEST_F(HistoryTest, ALongHistoryComesInPagesThatJoinUp) {
  Server s({"--speed", STILL});
  // 70,000 keys, one a pass, the keypad's five in turn: more than one page holds.
  std::string keys;
  for (int i = 0; i < 10000; ++i) keys += "cxvze"[i % 5];
  uint64_t last = 0;
  for (int r = 0; r < 7; ++r) last = passes_of(ok(s, "POST", "/api/keys", keys));
  const json p1 = ok(s, "GET", "/api/history");
  ASSERT_EQ(p1["segments"].size(), 1u);
  EXPECT_EQ(p1["segments"][0]["keys"].size(), 65536u);
  EXPECT_EQ(p1["segments"][0]["key_count"], 70000);
  EXPECT_EQ(p1["next"], json({{"segment", 1}, {"keys_from", 65536}}));
  const json p2 = ok(s, "GET", "/api/history?segment=1&keys_from=65536");
  ASSERT_EQ(p2["segments"].size(), 1u);
  EXPECT_EQ(p2["segments"][0]["keys_from"], 65536);
  EXPECT_EQ(p2["next"], nullptr);
  json all = p1["segments"][0]["keys"];
  for (const json& k : p2["segments"][0]["keys"]) all.push_back(k);
  ASSERT_EQ(all.size(), 70000u);
  const std::string seven = keys + keys + keys + keys + keys + keys + keys;
  EXPECT_EQ(all, key_list(seven, last));

  // 300 segments: a page holds 256, the next begins with the 257th.
  for (int i = 0; i < 299; ++i) ok(s, "POST", "/api/power-cycle");
  // The keys' bound comes first: the first page ends within the first segment.
  const json q1 = ok(s, "GET", "/api/history");
  ASSERT_EQ(q1["segments"].size(), 1u);
  EXPECT_EQ(q1["segments"][0]["keys"].size(), 65536u);
  EXPECT_EQ(q1["next"], json({{"segment", 1}, {"keys_from", 65536}}));
  const json q2 = ok(s, "GET", "/api/history?segment=1&keys_from=65536");
  ASSERT_EQ(q2["segments"].size(), 256u);
  EXPECT_EQ(q2["next"], json({{"segment", 257}, {"keys_from", 0}}));
  const json q3 = ok(s, "GET", "/api/history?segment=257");
  ASSERT_EQ(q3["segments"].size(), 44u);
  EXPECT_EQ(q3["segments"][0]["number"], 257);
  EXPECT_EQ(q3["segments"][43]["number"], 300);
  EXPECT_EQ(q3["next"], nullptr);
}

TEST_F(HistoryTest, TheScenarioOfAnyPassPassesTheTest) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool image; // starts from an image put with tdescarga 30
    std::vector<Action> actions;
    int back; // the scenario of the pass this many passes before the end (-1: now, no `to`)
    std::string expect;
  };
  const Case cases[] = {
      {"now", {}, false, A_RUN, -1, "  - expect-lcd: |\n      * WEIGTHER  SIMULATOR*\n"},
      {"a pass between two keys", {}, false, A_RUN, 4000, "  - wait: "},
      {"the first pass", {}, false, {{"/api/keys", "c"}}, 1, "steps:\n  - expect-lcd: |"},
      {"from an image put", {}, true, {{"/api/keys", "ccvxxv"}}, -1, "*>tdescarga        32*"},
      {"with a file", {"--eeprom", "eeprom.bin"}, false, A_RUN, 3, "  - expect-eeprom: {"},
      {"the program's end", {}, false, {{"/api/keys", "cccccvcv"}}, -1, "  - expect-exit: 1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--speed", STILL};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Server s(args);
    if (c.image) {
      json image = ok(s, "GET", "/api/eeprom/first-start");
      image[12] = 30;
      ok(s, "PUT", "/api/eeprom", image.dump(), JSON);
    }
    uint64_t last = 0;
    for (const Action& a : c.actions) {
      last = passes_of(ok(s, "POST", a.path, a.body, a.path == "/api/wait" ? JSON : "text/plain"));
    }
    const uint64_t to = c.back < 0 ? last : last - static_cast<uint64_t>(c.back);
    const Answered a =
        get(s, c.back < 0 ? "/api/scenario" : "/api/scenario?to=" + std::to_string(to));
    ASSERT_EQ(a.status, 200) << c.name << ": " << a.body;
    EXPECT_EQ(a.type, "application/yaml") << c.name;
    const std::string segment = c.image ? "2" : "1";
    const std::string name =
        "pesadora-segment-" + segment + "-pass-" + std::to_string(to) + ".yaml";
    EXPECT_EQ(a.disposition, "attachment; filename=\"" + name + "\"") << c.name;
    EXPECT_NE(a.body.find(c.expect), std::string::npos) << c.name << ":\n" << a.body;
    // Its last picture is that pass's.
    const json past = ok(s, "GET", "/api/picture?at=" + std::to_string(to));
    for (const json& row : past["rows"]) {
      EXPECT_NE(a.body.find("      " + row.get<std::string>() + "\n"), std::string::npos)
          << c.name << ": " << row;
    }
    std::filesystem::create_directory("saved");
    write_file("saved/" + name, a.body);
    std::string output;
    EXPECT_EQ(replayed("saved/" + name, output), 0) << c.name << ":\n" << a.body << output;
    EXPECT_NE(output.find("1 passed, 0 failed"), std::string::npos) << c.name << ": " << output;
    std::filesystem::remove_all("saved");
  }
}

} // namespace
