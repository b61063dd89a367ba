// Seeded random runs of the device in memory, as a person at the front panel makes them: keys
// (mostly the keypad's, now and then the way to an action of the menu), waits, power cycles on
// the file and images put in its place; and what
// can be seen of the device at each pass: the picture, the mode, every value shown and saved,
// the 256 cells and the in-memory file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lab/device/device.h"

namespace runs {

struct Action {
  enum class Kind { power_on, key, keys, wait, power_cycle, image_put };
  Kind kind = Kind::wait;
  char key = 0;
  std::string keys;                 // keys: one a pass
  uint64_t passes = 0;              // wait
  std::optional<std::string> image; // image_put; the first power-on's start
};

// The first action is the first power-on (its image in `image`); the rest follow at random.
// `long_waits`: some waits of thousands of passes among the short ones.
std::vector<Action> script(uint32_t seed, std::size_t actions, bool long_waits = false);

// What can be seen of the device.
struct Look {
  std::string lcd;
  bool editing = false;
  uint64_t passes = 0;
  std::vector<int32_t> shown; // each entry with a variable, in table order
  std::vector<int32_t> saved; // each saved entry, in table order
  std::string cells;          // the EEPROM image
  std::optional<std::string> file;
  bool operator==(const Look&) const = default;
};
// The device as it is now; reading the values runs the menu's own fetches, which may change it.
Look look_now();
// The same, with the device put back as it was.
Look look_aside();
// Where two looks differ, for a failure's message.
std::string difference(const Look& want, const Look& got);

// A run played: per segment, the look at each pass from 0 (after the start-up) on.
struct Played {
  std::vector<std::vector<Look>> looks;
  std::vector<std::optional<int>> ended; // each segment's exit status, if it ended so
};

// Plays `script` on the device, looking at every pass (aside); `between` is called after each
// action with what was played so far. A script that does not begin with a power-on goes on
// from the device as it is.
Played play(const std::vector<Action>& script,
            const std::function<void(const Played&)>& between = nullptr);

} // namespace runs
