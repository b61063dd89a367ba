// The scenario of a moment: the steps that take the device from a segment's start-up to one of
// its passes, written as pesadora-lab record writes them, and what the device showed there.
// Record writes its files here, and so does anything that writes a run from its history.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "hw/view.h"
#include "lab/device/history.h"

namespace lab {

// An expect-lcd at a pass of the segment: one of record's checkpoints.
struct PictureAt {
  uint64_t pass = 0;
  LCDPicture picture;
};

// What the device showed after the pass a scenario ends with.
struct Moment {
  uint64_t pass = 0;
  LCDPicture picture;
  std::array<uint8_t, EEPROM_CELLS> cells{};
};

struct ScenarioText {
  std::string text;
  std::size_t steps = 0;
  std::size_t checkpoints = 0; // the expect-lcd steps of `checkpoints` written
};

// The scenario that replays `segment` from its start-up to `moment.pass`: a comment naming
// `by`, the program that recorded it; `eeprom:` none, or the starting image as the cells where
// it differs from `first_start` (the image a first start writes); the keys with the idle passes
// before each, the keypad's as `keys:` strings and every other byte in a step of its own with
// those read right after it; an expect-lcd at each checkpoint up to that pass; the exit, when
// the segment ended there; and the moment's picture and the cells that differ from the start.
// Throws std::invalid_argument, with the segment's sentence, for a pass it does not determine.
ScenarioText scenario_of(const device::Segment& segment, const Moment& moment,
                         std::span<const PictureAt> checkpoints, std::string_view first_start,
                         std::string_view by);

// The moment of pass `pass` of the device's current run, looked at on a replay of its history
// (device::at_pass); false, with the reason in `why`, when the history does not determine it.
bool moment_at(uint64_t pass, Moment& out, std::string& why);

} // namespace lab
