// The program's own loop, with a pause before each pass when paced. Pacing moves passes in
// time and changes nothing a pass does, so a file of keys gives the same bytes at any speed.
#include "lab/run_command.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>

#include "board/cycle.h"
#include "host/host.h"
#include "host/program.h"
#include "host/switched.h"
#include "hw/hw.h"
#include "lab/command.h"
#include "lab/text.h"

namespace lab {
namespace {

using Clock = std::chrono::steady_clock;
// --speed's range: at the slowest a pass every 80 minutes, at the fastest no pause at all.
constexpr double MIN_SPEED = 1e-6;
constexpr double MAX_SPEED = 1e9;

// The pause between two passes, computed in floating point and only then made a duration,
// which MIN_SPEED keeps far inside the clock's range.
Clock::duration period_of(double speed) {
  const std::chrono::duration<double> seconds(1.0 / (TICKS_PER_SECOND * speed));
  return std::chrono::duration_cast<Clock::duration>(seconds);
}

// When each pass is due. It starts afresh after a suspend and after falling far behind, so
// time goes on from where it stopped instead of catching up in a burst.
class Pacer {
public:
  explicit Pacer(double speed)
      : period_(period_of(speed)), keyboard_tty_(host::input_is_terminal()) {}

  void wait() {
    // The pass after a key paints its effect: it runs at once, a person is waiting for it.
    if (host::switched::take_key_read()) return;
    if (host::resumes() != resumes_) {
      resumes_ = host::resumes();
      restart();
    }
    next_ += period_;
    const auto now = Clock::now();
    if (now > next_ + std::chrono::milliseconds(100)) restart();
    if (next_ <= now) return;
    // Everything painted goes out before the pause.
    host::finish_output();
    sleep_until(next_);
  }

private:
  void restart() { next_ = Clock::now(); }

  // A key wakes the pause early on a terminal, so the next pass reads it at once.
  void sleep_until(Clock::time_point t) const {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now());
    host::pause(left.count(), keyboard_tty_);
  }

  Clock::duration period_;
  Clock::time_point next_ = Clock::now();
  uint32_t resumes_ = 0;
  bool keyboard_tty_;
};

} // namespace

int run_command(const RunOptions& options) {
  host::switched::use_host(host::switched::HostMode::program);
  host::use_eeprom_file(options.eeprom == "none" ? "" : options.eeprom);
  double speed = 0;
  if (options.speed) {
    speed = *options.speed;
  } else if (host::output_is_terminal()) {
    speed = 1; // a person watching: real time
  }
  std::optional<Pacer> pacer;
  if (speed > 0) pacer.emplace(speed);
  uint64_t passes = 0;
  board::run([&] {
    if (options.passes && passes == *options.passes) return false;
    ++passes;
    if (pacer) pacer->wait();
    return true;
  });
  host::exit(0);
}

namespace {
// --speed: a ratio in range, or max.
double speed_of(const std::string& speed) {
  const std::optional<double> x = parse_ratio(speed, MIN_SPEED, MAX_SPEED);
  if (!x) {
    throw CLI::ValidationError("--speed", "expected a number from 0.000001 to 1000000000, or "
                                          "max, not " +
                                              speed);
  }
  return *x;
}

// --passes: a whole number of passes that a uint64_t holds, written in decimal digits only,
// so that neither a sign nor an overflow wraps it into a run without end.
uint64_t passes_of(const std::string& passes) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  uint64_t n = 0;
  bool ok = !passes.empty() && passes.size() <= 20;
  for (const char c : passes) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (c < '0' || c > '9' || n > (MAX - digit) / 10) {
      ok = false;
      break;
    }
    n = n * 10 + digit;
  }
  if (!ok) {
    throw CLI::ValidationError("--passes", "expected a whole number from 0 to " +
                                               std::to_string(MAX) + ", not " + passes);
  }
  return n;
}
} // namespace

Command add_run_command(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  auto speed = std::make_shared<std::string>();
  auto passes = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("run", "The simulator as pesadora runs it, with options");
  CLI::Option* speed_given =
      cmd->add_option("--speed", *speed,
                      "X times the controller's 209 passes a second, or max (default: 1 on a "
                      "terminal, max otherwise)");
  cmd->add_option("--eeprom", options->eeprom, "The EEPROM file, or none (in memory)");
  CLI::Option* passes_given =
      cmd->add_option("--passes", *passes, "End with status 0 after N passes");
  return {cmd, [options, speed, speed_given, passes, passes_given] {
            if (speed_given->count() > 0 && *speed != "max") options->speed = speed_of(*speed);
            if (passes_given->count() > 0) options->passes = passes_of(*passes);
            return run_command(*options);
          }};
}

} // namespace lab
