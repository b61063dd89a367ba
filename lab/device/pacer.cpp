// The pacer: the period computed in floating point and only then made a duration, which
// MIN_SPEED keeps far inside the clock's range.
#include "lab/device/pacer.h"

#include "hw/hw.h"
#include "lab/text/numbers.h"

namespace lab {
namespace {
// Further behind than this, the pace starts afresh.
constexpr auto MAX_LAG = std::chrono::milliseconds(100);

Pacer::Clock::duration period_of(double speed) {
  if (speed <= 0) return Pacer::Clock::duration::zero();
  const std::chrono::duration<double> seconds(1.0 / (TICKS_PER_SECOND * speed));
  return std::chrono::duration_cast<Pacer::Clock::duration>(seconds);
}
} // namespace

std::optional<double> speed_of(const std::string& text) {
  if (text == "max") return 0.0;
  return parse_ratio(text, MIN_SPEED, MAX_SPEED);
}

Pacer::Pacer(double speed, Clock::time_point now) : period_(period_of(speed)), next_(now) {}

void Pacer::step(Clock::time_point now) {
  next_ += period_;
  if (now > next_ + MAX_LAG) next_ = now;
}

} // namespace lab
