// JSON for the served device: pictures, values and cells out; keys, waits, steps, images and
// speeds in, each refused whole when any part of it is wrong.
#include "lab/serve/serve_json.h"

#include <cmath>
#include <set>
#include <vector>

#include "firmware/par.h"
#include "hw/view.h"
#include "lab/device/entries.h"
#include "lab/device/keypad.h"
#include "lab/device/lcd_text.h"

namespace lab::serve {
namespace {
using nlohmann::json;

// Checked before parsing, so an oversized body costs no parse. The largest body a route needs, 256
// cells of up to three digits with commas and brackets, is 1025 bytes when written without spaces,
// well within these 16384.
constexpr std::size_t MAX_JSON = std::size_t{16} * 1024;

// Every JSON body comes through here. A failed parse becomes a BadRequest, so callers have one
// type of refusal to handle; the BadRequest thrown inside the callback is no json exception and
// passes both handlers untouched.
json parse_json(std::string_view body) {
  if (body.size() > MAX_JSON) {
    throw BadRequest("the body is larger than " + std::to_string(MAX_JSON) + " bytes");
  }
  // The keys of each object open around the parser's place: one of them twice is refused,
  // where the library would keep the last one.
  std::vector<std::set<std::string>> open;
  // Arrays push no set, so a key is checked only against its own object: {"a":{"a":1}} passes,
  // {"a":1,"a":2} is refused.
  const json::parser_callback_t no_twice = [&open](int, json::parse_event_t event, json& key) {
    if (event == json::parse_event_t::object_start) open.emplace_back();
    if (event == json::parse_event_t::object_end) open.pop_back();
    if (event == json::parse_event_t::key && !open.back().insert(key.get<std::string>()).second) {
      throw BadRequest("the field \"" + key.get<std::string>() + "\" is given twice");
    }
    // True keeps the value; false would drop it from the result without an error.
    return true;
  };
  try {
    return json::parse(body, no_twice);
  } catch (const json::parse_error& e) {
    throw BadRequest("the body is not valid JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const json::out_of_range&) {
    // A literal such as 1e999, which overflows a double, ends here and not in parse_error.
    throw BadRequest("the body holds a number too large for any field");
  }
}

// Both bounds are inclusive, and `what` opens the refusal. With max 255, 255.0 gives 255, while
// 255.5, -1, 256 and "7" all reach the throw.
uint64_t whole_number(const json& v, const char* what, uint64_t max, uint64_t min = 0) {
  // What a client's float writes (100.0, 1e2) is taken when it is whole.
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The range is tested before the cast, since converting a double outside uint64_t's range is
    // undefined.
    if (std::isfinite(d) && d >= static_cast<double>(min) && d == std::floor(d) &&
        d <= static_cast<double>(max)) {
      return static_cast<uint64_t>(d);
    }
  }
  // The parser keeps every whole number from 0 up as unsigned: a signed one is below 0.
  if (!v.is_number_unsigned() || v.get<uint64_t>() > max || v.get<uint64_t>() < min) {
    throw BadRequest(std::string(what) + " must be a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max));
  }
  return v.get<uint64_t>();
}
} // namespace

std::array<std::string, LCD_ROWS> lcd_rows(const Snapshot& s) { return LCDPictureOf(s.lcd); }

json picture_json(const Snapshot& s) {
  json rows = json::array();
  json lcd = json::array();
  for (const std::string& r : lcd_rows(s)) {
    // Converted before it is stored, because the library refuses to serialize a string that is not
    // valid UTF-8.
    const std::string text = lcd_to_utf8(r);
    rows.push_back("*" + text + "*");
    lcd.push_back(text);
  }
  return {{"rows", rows},
          {"lcd", lcd},
          {"passes", s.passes},
          {"mode", s.editing ? "editing" : "browsing"},
          {"ended", s.ended ? json(*s.ended) : json(nullptr)},
          {"paused", s.paused},
          // Each power-on begins a segment of the history, numbered alike.
          {"segment", s.power_ons}};
}

// The value shown comes from the running firmware and "saved" from the cells passed in, so the two
// can differ. "saved" is null both when there is no image and when the entry is not one that is
// saved.
json values_json(const std::optional<Cells>& saved) {
  json out = json::array();
  for (uint8_t row = 0; row < NPAR; ++row) {
    if (!has_variable(row)) continue;
    const _tpar& entry = par[row];
    // The view is bounded by the field's size, so a unit that fills it with no NUL is taken whole:
    // find then gives npos and substr keeps everything.
    const std::string_view um(entry.um, sizeof entry.um);
    const std::string unit = lcd_to_utf8(um.substr(0, um.find('\0')));
    out.push_back(
        {{"path", menu_path(row, true)},
         {"path_es", menu_path(row, false)},
         {"labels", {{"en", label(row, true)}, {"es", label(row, false)}}},
         {"value", shown_value(row)},
         {"min", entry.lMin},
         {"max", entry.lMax},
         {"editable", (entry.flags & PAR_EDIT) != 0},
         {"unit", unit},
         {"saved", saved && is_saved(row) ? json(saved_value(*saved, row)) : json(nullptr)}});
  }
  return out;
}

json eeprom_json() {
  const auto cells = EEPROMImage();
  // A vector of bytes becomes a JSON array of numbers, the same form parse_cells takes back.
  return json(std::vector<uint8_t>(cells.begin(), cells.end()));
}

json keypad_json() {
  json out = json::array();
  for (const KeypadKey& k : KEYPAD)
    out.push_back({{"key", std::string(1, k.code)}, {"name", k.name}});
  return out;
}

// Checks run from cheapest to dearest, and one bad byte refuses the whole body, so no part of a
// key sequence is returned.
std::string parse_keys(std::string_view body) {
  if (body.empty()) throw BadRequest("expected at least one key (" + key_list(", ", " or ") + ")");
  if (body.size() > MAX_KEYS) {
    throw BadRequest("at most " + std::to_string(MAX_KEYS) + " keys in one request");
  }
  if (const auto bad = body.find_first_not_of(KEYPAD_CODES); bad != std::string_view::npos) {
    // Unsigned, so that bytes from 0x80 up do not turn negative. Unprintable ones are given by
    // number, which keeps the message plain ASCII: 0xC3 at index 2 reads "the byte 195 at position
    // 3".
    const auto byte = static_cast<unsigned char>(body[bad]);
    const std::string shown = byte >= 0x20 && byte < 0x7F
                                  ? "'" + std::string(1, body[bad]) + "'"
                                  : "the byte " + std::to_string(static_cast<unsigned>(byte));
    throw BadRequest(shown + " at position " + std::to_string(bad + 1) +
                     " is not a key of the keypad (" + key_list(", ", ", ") + ")");
  }
  return std::string(body);
}

WaitRequest parse_wait(std::string_view body) {
  const json j = parse_json(body);
  if (!j.is_object()) throw BadRequest("expected an object such as {\"passes\": 100}");
  WaitRequest w;
  // Tells a missing field from {"passes": 0}, which is accepted as a wait of zero passes.
  bool has_passes = false;
  for (const auto& [k, v] : j.items()) {
    if (k == "passes") {
      w.passes = whole_number(v, "passes", MAX_WAIT);
      has_passes = true;
    } else if (k == "now") {
      if (!v.is_boolean()) throw BadRequest("now must be true or false");
      w.now = v.get<bool>();
    } else {
      throw BadRequest("unknown field \"" + k + "\" (expected passes and now)");
    }
  }
  if (!has_passes) throw BadRequest("expected the number of passes, as {\"passes\": 100}");
  return w;
}

// Only a body of no bytes skips the parser: blanks alone are refused as invalid JSON, and null or
// [] as not an object.
void parse_empty(std::string_view body, std::string_view what) {
  if (body.empty()) return;
  const json j = parse_json(body);
  if (!j.is_object()) throw BadRequest("expected no body, or {}");
  if (!j.empty()) {
    throw BadRequest("unknown field \"" + j.begin().key() + "\" (" + std::string(what) +
                     " takes none)");
  }
}

uint64_t parse_step(std::string_view body) {
  if (body.empty()) return 1;
  const json j = parse_json(body);
  if (!j.is_object()) throw BadRequest("expected an object such as {\"passes\": 10}");
  uint64_t passes = 1;
  for (const auto& [k, v] : j.items()) {
    if (k != "passes") throw BadRequest("unknown field \"" + k + "\" (expected passes)");
    // The minimum of 1 refuses an explicit 0, whereas {} never enters the loop and keeps the
    // default of 1.
    passes = whole_number(v, "passes", MAX_STEP, 1);
  }
  return passes;
}

Cells parse_cells(std::string_view body, bool is_json) {
  Cells cells{};
  if (!is_json) {
    // The exact length is required before the copy, which has no bound of its own and would
    // overrun the array.
    if (body.size() != EEPROM_CELLS) {
      throw BadRequest("expected 256 bytes, not " + std::to_string(body.size()));
    }
    std::copy(body.begin(), body.end(), cells.begin());
    return cells;
  }
  const json j = parse_json(body);
  if (!j.is_array() || j.size() != EEPROM_CELLS) {
    throw BadRequest("expected an array of 256 cells");
  }
  for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
    const std::string what = "cell " + std::to_string(c);
    // The limit of 255 makes the narrowing lossless, and the index in the message counts from 0.
    cells[c] = static_cast<uint8_t>(whole_number(j[c], what.c_str(), 255));
  }
  return cells;
}

double parse_speed(std::string_view body) {
  const json j = parse_json(body);
  // Exactly one field, and that one "speed", rules out unknown fields and makes the lookup below
  // valid: on a const object, [] requires the key to exist.
  if (!j.is_object() || j.size() != 1 || !j.contains("speed")) {
    throw BadRequest("expected an object such as {\"speed\": 2} or {\"speed\": \"max\"}");
  }
  const json& v = j["speed"];
  // Stays empty for a string other than "max" (even "2"), a number out of range or any other type,
  // so a single throw covers them all.
  std::optional<double> x;
  if (v.is_string()) x = v.get<std::string>() == "max" ? std::optional(0.0) : std::nullopt;
  if (v.is_number()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d >= MIN_SPEED && d <= MAX_SPEED) x = d;
  }
  if (!x) throw BadRequest(std::string("speed must be a number ") + SPEED_RANGE + ", or \"max\"");
  return *x;
}

// The inverse of parse_speed: its 0 for "max" goes out as "max" again, and a positive ratio as a
// number.
json speed_json(double speed) { return {{"speed", speed > 0 ? json(speed) : json("max")}}; }

} // namespace lab::serve
