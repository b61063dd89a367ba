// The served device's answers as JSON, and the request bodies it takes, checked before
// anything changes: a body that its route refuses is one sentence of why.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lab/device/pacer.h"
#include "lab/serve/serve_device.h"

namespace lab::serve {

// A request body its route refuses; what() is the sentence for the client.
class BadRequest : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr std::size_t MAX_KEYS = 10000;
inline constexpr uint64_t MAX_WAIT = 1000000;
inline constexpr uint64_t MAX_STEP = 1000000;

// rows: framed as the console shows them; lcd: the 20 characters of each row; UTF-8.
nlohmann::json picture_json(const Snapshot& s);
// The six rows of LCD bytes, for the drawing.
std::array<std::string, LCD_ROWS> lcd_rows(const Snapshot& s);

// Every entry with a variable: run on the device thread, it reads the firmware's state; each
// one's "saved" value is read from `saved`, the cells as the EEPROM file holds them (null for
// every entry when it holds no image).
nlohmann::json values_json(const std::optional<Cells>& saved);
// The 256 cells as the device holds them now: on the device thread too.
nlohmann::json eeprom_json();

// The keypad's keys in its order, each its letter and its name: the page's buttons.
nlohmann::json keypad_json();
// Key letters of the keypad, at least one and at most MAX_KEYS.
std::string parse_keys(std::string_view body);
struct WaitRequest {
  uint64_t passes = 0;
  bool now = false;
};
WaitRequest parse_wait(std::string_view body);
// Nothing, or an object with no field; `what` names the request in a refusal ("a pause").
void parse_empty(std::string_view body, std::string_view what);
// The passes of a step, 1 to MAX_STEP: {"passes": N}, or 1 for nothing or {}.
uint64_t parse_step(std::string_view body);
// JSON (an array of 256 bytes) when the type says so, else 256 raw bytes.
Cells parse_cells(std::string_view body, bool json);
// A ratio from MIN_SPEED to MAX_SPEED, or "max" (0).
double parse_speed(std::string_view body);
nlohmann::json speed_json(double speed);

} // namespace lab::serve
