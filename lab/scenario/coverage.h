// Which parts of the menu scenarios reach: per entry, how many scenarios showed it under the
// cursor, opened it with OK, edited, confirmed, discarded an edit, stepped it to its minimum
// and to its maximum; and the keys pressed in each mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "firmware/keys.h"
#include "firmware/par.h"

namespace lab::coverage {

enum Event : uint8_t {
  shown = 1,
  opened = 2,
  edited = 4,
  confirmed = 8,
  discarded = 16,
  at_min = 32,
  at_max = 64,
};
inline constexpr std::size_t EVENTS = 7;
inline constexpr std::string_view KEYS = KEYPAD_CODES;
using KeyCounts = std::array<uint64_t, KEYPAD.size()>; // presses per key, in KEYS' order

// One scenario's marks.
struct Marks {
  std::array<uint8_t, NPAR> rows{}; // the events seen, per table row
  std::array<KeyCounts, 2> keys{};  // presses: [browsing, editing][key]
  bool operator==(const Marks&) const = default;
};

// Watches the firmware around each pass and marks what it did.
class Tracker {
public:
  explicit Tracker(Marks& marks) : marks_(marks) {}
  void before(char key);
  void after();

private:
  Marks& marks_;
  char key_ = 0;
  uint8_t row_ = NPAR;
  uint8_t editing_ = 0;
};

// The marks of many scenarios: per row and event, how many scenarios saw it.
struct Totals {
  uint32_t scenarios = 0;
  std::array<std::array<uint32_t, EVENTS>, NPAR> rows{};
  std::array<KeyCounts, 2> keys{};
  void add(const Marks& marks);
};

// The entries of the menu in menu order, the root left out: it is the title, never under the
// cursor.
std::string json(const Totals& totals);
// A table of the entries, the keys by mode, and the entries never reached.
std::string summary(const Totals& totals);
// The rows below the root in menu order, each with its depth (1: the root's own entries).
std::vector<std::pair<uint8_t, int>> menu_order();
// The event's name in the JSON and the summary ("shown", "at_min", ...).
std::string_view event_name(std::size_t event);

} // namespace lab::coverage
