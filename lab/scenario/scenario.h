// A scenario file: keys, waits and expectations on the LCD and the EEPROM, read from YAML.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/geometry.h"

namespace re2 {
class RE2;
}

namespace lab {

// What a scenario may ask for: past these, the file is refused before it runs.
inline constexpr std::size_t MAX_FILE_BYTES = std::size_t{4} << 20;
inline constexpr std::size_t MAX_STEPS = 100000;
inline constexpr uint64_t MAX_STEP_PASSES = 1000000000; // wait, keys (times x keys), within
inline constexpr std::size_t MAX_IMAGE_BYTES = 256;     // eeprom: PATH
inline constexpr std::size_t MAX_REGEX_CHARS = 256;

// Where a step stands in its file, 1-based.
struct Place {
  int line = 0;
  int column = 0;
  bool operator==(const Place&) const = default;
};

enum class Match { is, contains, matches, not_contains };

// A `matches` pattern, compiled once when the file is read; equal when the patterns are.
struct Regex {
  std::shared_ptr<const re2::RE2> re;
  bool operator==(const Regex& other) const;
};

struct Step {
  enum class Kind {
    wait,
    keys,
    wait_for,
    expect_lcd,
    expect_row,
    expect_picture,
    expect_value,
    expect_saved,
    expect_eeprom,
    expect_mode,
    power_cycle,
    expect_exit
  };
  Kind kind = Kind::wait;
  std::string name; // as written: "keys", "expect-lcd", ...
  Place place;

  uint64_t passes = 0;    // wait; keys: the repetitions
  std::string keys;       // keys: the bytes, one a pass (any byte 0-255 with raw)
  std::optional<int> row; // wait-for, expect-row: 0 to 5, or the whole picture
  Match match = Match::is;
  std::string text;                                // as LCD bytes (regex: as written)
  Regex regex;                                     // matches: text compiled
  uint64_t within = 100000;                        // wait-for
  std::array<std::string, LCD_ROWS> picture;       // expect-lcd, as LCD bytes
  bool framed = false;                             // expect-lcd, expect-row is
  Place value_place;                               // the block or the scalar, for --update
  std::vector<std::pair<uint8_t, int64_t>> values; // expect-value, expect-saved: row, value
  std::vector<std::pair<uint8_t, uint8_t>> cells;  // expect-eeprom
  int status = 0;                                  // expect-exit
  bool editing = false;                            // expect-mode
  bool operator==(const Step&) const = default;
};

// Every kind of step once, in the order of Step::Kind, with its name in the file: the parser
// finds a step's kind here, and the parser, the runner and most_passes() switch over every
// kind with no default, so that a kind added here and forgotten there does not compile.
struct StepKind {
  Step::Kind kind;
  std::string_view name;
};
inline constexpr std::array<StepKind, 12> STEP_KINDS{{
    {Step::Kind::wait, "wait"},
    {Step::Kind::keys, "keys"},
    {Step::Kind::wait_for, "wait-for"},
    {Step::Kind::expect_lcd, "expect-lcd"},
    {Step::Kind::expect_row, "expect-row"},
    {Step::Kind::expect_picture, "expect-picture"},
    {Step::Kind::expect_value, "expect-value"},
    {Step::Kind::expect_saved, "expect-saved"},
    {Step::Kind::expect_eeprom, "expect-eeprom"},
    {Step::Kind::expect_mode, "expect-mode"},
    {Step::Kind::power_cycle, "power-cycle"},
    {Step::Kind::expect_exit, "expect-exit"},
}};
constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < STEP_KINDS.size(); ++i) {
    if (static_cast<std::size_t>(STEP_KINDS[i].kind) != i) return false;
  }
  return static_cast<std::size_t>(Step::Kind::expect_exit) + 1 == STEP_KINDS.size();
}
static_assert(in_kind_order(), "one entry per kind of step, in the order of Step::Kind");

// The kind a step's name in the file stands for, or nothing.
std::optional<Step::Kind> step_kind(std::string_view name);

// The most passes a step runs: what a bound on a whole scenario (the fuzzer's) counts.
uint64_t most_passes(const Step& st);

struct Scenario {
  std::string path;
  std::string name;
  std::optional<std::string> eeprom; // the file the start-up finds; none when absent
  std::vector<Step> steps;
  bool operator==(const Scenario&) const = default;
};

// An error in a scenario file, its message naming the file, line and column.
class ScenarioError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

Scenario load_scenario(const std::string& path);
// The same, from text already read (the fuzzer).
Scenario parse_scenario(const std::string& path, const std::string& text);

} // namespace lab
