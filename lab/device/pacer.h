// The pace of the simulated passes, for `run` and `serve` alike: a speed is a ratio of the
// controller's 209 passes a second, and the pacer says when each pass is due.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace lab {

// The speed's range: at the slowest a pass every 80 minutes; at the fastest the pause is
// below a nanosecond, no pause at all, so nothing faster is worth a number.
inline constexpr double MIN_SPEED = 1e-6;
inline constexpr double MAX_SPEED = 1e9;
inline constexpr const char* SPEED_RANGE = "from 0.000001 to 1000000000";

// A speed as the command line writes it: "1", "0.5", or "max" (0: without a pause).
std::optional<double> speed_of(const std::string& text);

// When each pass is due at a speed (above 0). It starts afresh after falling far behind, so
// that time goes on from where it stopped instead of catching up in a burst.
class Pacer {
public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(double speed, Clock::time_point now = Clock::now());

  [[nodiscard]] Clock::time_point due() const { return next_; }
  // The pass that was due is taken at `now`: the next one is one period after it.
  void step(Clock::time_point now);
  // The next pass is due at `now`.
  void restart(Clock::time_point now) { next_ = now; }

private:
  Clock::duration period_;
  Clock::time_point next_;
};

} // namespace lab
