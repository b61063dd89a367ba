// The history's JSON: each segment's start, its keys with their passes, its end, and where the
// next page begins; and the whole numbers a query gives.
#include "lab/serve/serve_history.h"

#include <string>

#include "lab/serve/serve_json.h"

namespace lab::serve {
namespace {
using nlohmann::json;

const char* began_name(device::Began b) {
  switch (b) {
  case device::Began::power_on:
    return "power-on";
  case device::Began::power_cycle:
    return "power-cycle";
  case device::Began::image_put:
    return "image-put";
  }
  return "power-on";
}

// Null while the segment still runs; the exit status goes only with an end by exit, since a power
// cycle has none.
json end_json(const device::Segment& s) {
  switch (s.end) {
  case device::Ended::running:
    return nullptr;
  case device::Ended::power_cycle:
    return {{"by", "power-cycle"}};
  case device::Ended::exit:
    return {{"by", "exit"}, {"status", s.status}};
  }
  return nullptr;
}

// Null when the segment holds no start image, which a reader can tell from an image given as an
// array of numbers.
json start_json(const std::optional<std::string>& start) {
  if (!start) return nullptr;
  json cells = json::array();
  // A plain char may be signed: without the cast, byte 0xFF could come out as -1 instead of 255.
  for (const char c : *start) cells.push_back(static_cast<uint8_t>(c));
  return cells;
}

json segment_json(const SegmentPart& part) {
  const device::Segment& s = part.segment;
  // Made an array at once, so that a segment without keys gives [] and not null.
  json keys = json::array();
  for (const device::Key& k : s.keys) {
    keys.push_back({{"pass", k.pass()}, {"key", std::string(1, static_cast<char>(k.byte()))}});
  }
  // keys_from plus the length of keys, when below key_count, tells that later keys of this segment
  // are left for another page.
  return {{"number", s.number},           {"began", began_name(s.began)},
          {"start", start_json(s.start)}, {"passes", s.passes},
          {"end", end_json(s)},           {"cut", s.cut ? json(*s.cut) : json(nullptr)},
          {"key_count", part.key_count},  {"keys_from", part.first_key},
          {"keys", std::move(keys)}};
}
} // namespace

uint64_t parse_query_number(std::string_view value, std::string_view name, uint64_t max) {
  const auto refused = [&] {
    return BadRequest(std::string(name) + " must be a whole number from 0 to " +
                      std::to_string(max) + ", such as " + std::string(name) + "=100");
  };
  // Twenty digits hold every 64-bit number; more are refused before they are added up.
  if (value.empty() || value.size() > 20 ||
      value.find_first_not_of("0123456789") != std::string_view::npos) {
    throw refused();
  }
  uint64_t n = 0;
  for (const char c : value) {
    const auto d = static_cast<uint64_t>(c - '0');
    // Checked before n grows, so nothing overflows; d > max comes first because max - d would
    // wrap. With max 100, n = 10 takes a 0 (100 / 10 = 10) but refuses a 1 (99 / 10 = 9).
    if (d > max || n > (max - d) / 10) throw refused();
    n = n * 10 + d;
  }
  return n;
}

json history_json(const HistoryPage& page) {
  json segments = json::array();
  for (const SegmentPart& p : page.segments) segments.push_back(segment_json(p));
  json next = nullptr;
  // The names are those of the query parameters, so a client sends both values back as they are;
  // null means no page follows.
  if (page.next) next = {{"segment", page.next->first}, {"keys_from", page.next->second}};
  return {{"passes", page.passes},
          {"dropped", page.dropped},
          {"segments", std::move(segments)},
          {"next", std::move(next)}};
}

// Segment 2 at pass 500 gives pesadora-segment-2-pass-500.yaml; with only digits filled in, the
// name needs no escaping inside the quoted Content-Disposition header.
std::string scenario_file_name(uint64_t segment, uint64_t pass) {
  return "pesadora-segment-" + std::to_string(segment) + "-pass-" + std::to_string(pass) + ".yaml";
}

} // namespace lab::serve
