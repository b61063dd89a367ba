// A result's bytes between processes: every field comes back as it went, whatever bytes its
// texts hold, and bytes that are no result of this shape are refused, whichever part is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lab/scenario/result_wire.h"

namespace {

using lab::Result;
using nlohmann::json;

// Moves the fields away from their defaults, so one that the bytes drop comes back as its default
// and shows up in expect_same.
Result full() {
  Result r;
  r.verdict = lab::Verdict::failed;
  r.timed_out = true;
  // The length is given because the constructor from a bare literal would stop at the zero byte
  // and keep three bytes of the seven.
  r.name = std::string("na\xFF\0me\n", 7); // no UTF-8, a zero byte, a control
  r.text = "expect-lcd failed\n";
  // Exact in binary and a whole number of microseconds (1250000), so the plain equality in
  // expect_same holds after the trip through "micros".
  r.seconds = 1.25;
  lab::Failure f;
  f.step = "expect-lcd";
  f.line = 12;
  f.pass = 1u << 20;
  f.keys = "ccvx";
  f.expected = std::array<std::string, LCD_ROWS>{"a", "b", "", "d", "e", "\x01"};
  f.actual = {"x", "", "", "", "", "y"};
  f.compared = {{"tdescarga", "21", "20"}};
  f.details = "details";
  // A filled failure next to a default one: empty fields have to survive in the same list as full
  // ones.
  r.failures = {f, lab::Failure{}};
  // The highest value a row's marks may hold; the refusal cases below use the next one, 0x80.
  r.marks.rows[3] = 0x7F;
  // Fits neither a signed 64-bit integer nor a double exactly, so a detour through either would
  // change it.
  r.marks.keys[1][4] = UINT64_MAX;
  r.update = true;
  r.updated = "steps: []\n";
  r.changes = {"line 3: was", "line 4: is"};
  r.update_error = "why";
  return r;
}

void expect_same(const Result& a, const Result& b) {
  EXPECT_EQ(a.verdict, b.verdict);
  EXPECT_EQ(a.timed_out, b.timed_out);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.seconds, b.seconds);
  // Stops this helper before the loop indexes b.failures past its end; the calling test itself
  // goes on.
  ASSERT_EQ(a.failures.size(), b.failures.size());
  for (std::size_t i = 0; i < a.failures.size(); ++i) {
    const auto& x = a.failures[i];
    const auto& y = b.failures[i];
    EXPECT_EQ(
        std::tie(x.step, x.line, x.pass, x.keys, x.expected, x.actual, x.compared, x.details),
        std::tie(y.step, y.line, y.pass, y.keys, y.expected, y.actual, y.compared, y.details));
  }
  EXPECT_EQ(a.marks, b.marks);
  EXPECT_EQ(std::tie(a.update, a.updated, a.changes, a.update_error),
            std::tie(b.update, b.updated, b.changes, b.update_error));
}

TEST(ResultWire, EveryFieldComesBackAsItWent) {
  for (const Result& r : {full(), Result{}, lab::broken(lab::Verdict::lost, "p", "lost")}) {
    const auto back = lab::deserialize(lab::serialize(r));
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << r.name;
    expect_same(r, *back);
  }
}

std::string cbor(const json& j) {
  std::string out;
  json::to_cbor(j, out);
  return out;
}

TEST(ResultWire, BytesThatAreNoResultAreRefused) {
  const std::string good = lab::serialize(full());
  const json doc = json::from_cbor(good);
  // Each call edits its own copy of the decoded result, so a case differs from good bytes in one
  // place only and its refusal can be put down to that.
  const auto changed = [&doc](const std::function<void(json&)>& change) {
    json j = doc;
    change(j);
    return cbor(j);
  };
  // erase(0) drops the first element, leaving five of six picture rows, for instance. The JSON
  // text is dumped with the replace handler because dump otherwise throws on text that is not
  // UTF-8. In CBOR 0x81 opens an array of one element, so the last case nests 100000 arrays around
  // a 0, and a reader that recursed without a limit would run out of stack.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"a byte after it", good + "x"},
      {"JSON text", doc.dump(-1, ' ', false, json::error_handler_t::replace)},
      {"an array", cbor(json::array({1, 2}))},
      {"a field missing", changed([](json& j) { j.erase("name"); })},
      {"a field more", changed([](json& j) { j["more"] = 1; })},
      {"a text that is a number", changed([](json& j) { j["name"] = 5; })},
      {"a flag that is a number", changed([](json& j) { j["update"] = 1; })},
      {"a verdict past the worst", changed([](json& j) { j["verdict"] = 4; })},
      {"a negative time", changed([](json& j) { j["micros"] = -1; })},
      {"a time that is a fraction", changed([](json& j) { j["micros"] = 1.5; })},
      {"a line past its range",
       changed([](json& j) { j["failures"][0]["line"] = (1u << 30) + 1; })},
      {"a picture of five rows", changed([](json& j) { j["failures"][0]["expected"].erase(0); })},
      {"a comparison of two", changed([](json& j) { j["failures"][0]["compared"][0].erase(0); })},
      {"a row's marks past the events", changed([](json& j) { j["marks"]["rows"][0] = 0x80; })},
      {"a row of marks short", changed([](json& j) { j["marks"]["rows"].erase(0); })},
      {"a mode's keys short", changed([](json& j) { j["marks"]["keys"][1].erase(0); })},
      {"a tag", "\xC0" + good},
      {"nested past any result", std::string(100000, '\x81') + '\x00'},
  };
  for (const auto& c : cases) EXPECT_FALSE(lab::deserialize(c.bytes).has_value()) << c.what;
}

} // namespace
