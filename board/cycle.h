// The board's life cycle: the one driver of the firmware that the program, the workbench's
// commands, the scenario runner, the fuzzers and the benchmarks use. A run goes through the
// points below in this order: a power-on, the start-up and its end, then passes, each ended.
#pragma once

#include <cstdint>

namespace board {

enum class Point : uint8_t {
  power_on, // every variable back to its load value, as a power cycle leaves them
  start_up, // the firmware's start-up (MAINReset)
  pass,     // one pass of the firmware's main loop (MAINLoop)
  pass_end, // the host's turn after the start-up and after each pass (host::pass_end)
};

// Runs one point of the life cycle.
void at(Point point);

inline void power_on() { at(Point::power_on); }
inline void start_up() { at(Point::start_up); }
inline void pass() { at(Point::pass); }
inline void pass_end() { at(Point::pass_end); }

// The program's run from its start-up on: the start-up and its end, then, as long as
// `more()` says so before each, passes and their ends.
template <class More> void run(More more) {
  start_up();
  pass_end();
  while (more()) {
    pass();
    pass_end();
  }
}

} // namespace board
