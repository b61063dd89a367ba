// The device's history: what determines each run of it, and nothing else. The firmware is
// deterministic, so a run is its starting image and the keys with the passes that read them;
// memory grows with the keys, not with time. Kept by the device in memory (serve) and by the
// commands that run the firmware on the terminal (through their key watcher) alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace lab::device {

// A key and the pass that read it, in 8 bytes: the pass in the upper 56 bits, the byte below.
class Key {
public:
  Key(uint64_t pass, uint8_t byte) : bits_(pass << 8U | byte) {}
  [[nodiscard]] uint64_t pass() const { return bits_ >> 8U; }
  [[nodiscard]] uint8_t byte() const { return static_cast<uint8_t>(bits_ & 0xFFU); }

private:
  uint64_t bits_;
};
static_assert(sizeof(Key) == 8);
// The last pass a key can name: at a billion passes a second, centuries.
inline constexpr uint64_t LAST_KEY_PASS = (uint64_t{1} << 56U) - 1;

// How a segment began: the first power-on, a power cycle on the file as it was, or a power
// cycle on an image put in its place.
enum class Began : uint8_t { power_on, power_cycle, image_put };
// How it ended: not yet, by the next power cycle, or by the program's exit (its status).
enum class Ended : uint8_t { running, power_cycle, exit };

// One run of the device, from a power-on (and its start-up) to the next or to the program's
// exit.
struct Segment {
  uint64_t number = 0; // 1 for the history's first, counting the segments dropped since
  Began began = Began::power_on;
  std::optional<std::string> start; // "eeprom.bin" as the start-up found it: none, or its bytes
  std::deque<Key> keys;             // by pass, one a pass at most; pass 1 is the first pass
  uint64_t passes = 0;              // passes run since the start-up
  Ended end = Ended::running;
  int status = 0;              // the exit status, when it ended by the program's exit
  std::optional<uint64_t> cut; // the keys' bound was reached: the last pass still determined

  // The last pass whose state the history determines: every pass run, or those up to the cut.
  [[nodiscard]] uint64_t known() const { return cut.value_or(passes); }
  // Why pass `pass` of this segment cannot be reproduced, in one sentence; empty when it can.
  [[nodiscard]] std::string why_not(uint64_t pass) const;
};

// What a history holds at most: the oldest segments are dropped first. A current segment
// that alone reaches the keys' bound keeps its first keys and is cut there.
struct HistoryLimits {
  std::size_t keys = 4'194'304; // 32 MiB of keys
  std::size_t segments = 4'096; // each with its starting image
};

class History {
public:
  explicit History(HistoryLimits limits = {});

  // A new segment, from a start-up on `start`; the segment before it, if still running, ended
  // by this power cycle.
  void begin(Began how, std::optional<std::string> start);
  // The current segment's firmware read `byte` on pass `pass` (1 or more, after every key
  // before it), and ran the passes before that one.
  void key(uint64_t pass, uint8_t byte);
  // The current segment has run `passes` passes (never fewer than told before).
  void ran(uint64_t passes);
  // The current segment ended by the program's exit, at the pass it ran last.
  void exited(int status);

  // The segments kept, oldest first.
  [[nodiscard]] const std::deque<Segment>& segments() const { return segments_; }
  // The last segment, nullptr before the first begin().
  [[nodiscard]] const Segment* current() const;
  // Keys kept in all, and segments dropped to keep within the limits.
  [[nodiscard]] std::size_t keys() const { return keys_; }
  [[nodiscard]] uint64_t dropped() const { return dropped_; }
  [[nodiscard]] const HistoryLimits& limits() const { return limits_; }

private:
  Segment& now();
  void drop_oldest();

  HistoryLimits limits_;
  std::deque<Segment> segments_;
  std::size_t keys_ = 0;
  uint64_t dropped_ = 0;
};

} // namespace lab::device
