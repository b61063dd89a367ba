// The pause before each pass on the program's terminal, over the pacer.
#include "lab/commands/pass_pause.h"

#include <chrono>

#include "host/host.h"
#include "host/program.h"
#include "host/switched.h"

namespace lab {

using Clock = Pacer::Clock;

PassPause::PassPause(double speed) : pacer_(speed), keyboard_tty_(host::input_is_terminal()) {}

void PassPause::wait() {
  if (host::switched::take_key_read()) return;
  if (host::resumes() != resumes_) {
    resumes_ = host::resumes();
    pacer_.restart(Clock::now());
  }
  const auto now = Clock::now();
  pacer_.step(now);
  if (pacer_.due() <= now) return;
  // Everything painted goes out before the pause.
  host::finish_output();
  sleep_until(pacer_.due());
}

// A key wakes the pause early on a terminal, so the next pass reads it at once.
void PassPause::sleep_until(Clock::time_point t) const {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now());
  host::pause(left.count(), keyboard_tty_);
}

} // namespace lab
