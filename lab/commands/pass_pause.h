// The pause before each pass of a device on the program's terminal, at a pace: `run` and
// `record` take it, so that a pass runs when the controller would run it.
#pragma once

#include <cstdint>

#include "lab/device/pacer.h"

namespace lab {

// A key wakes the pause early, and the pass after a key runs at once: a person is waiting for
// its effect. After a suspend (Ctrl-Z, fg) the pace starts afresh.
class PassPause {
public:
  explicit PassPause(double speed);
  // Called before each pass.
  void wait();

private:
  void sleep_until(Pacer::Clock::time_point t) const;

  Pacer pacer_;
  uint32_t resumes_ = 0;
  bool keyboard_tty_;
};

} // namespace lab
