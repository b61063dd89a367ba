// The program's own loop, with a pause before each pass when paced. Pacing moves passes in
// time and changes nothing a pass does, so a file of keys gives the same bytes at any speed.
#include "tools/lab/run_command.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "firmware/main_loop.h"
#include "host/host.h"
#include "host/posix/console.h"
#include "host/posix/posix_host.h"
#include "host/posix/signals.h"
#include "tools/lab/command.h"
#include "tools/lab/lab_host.h"

namespace lab {
namespace {

using Clock = std::chrono::steady_clock;
// The controller's timer: 209 ticks of the main loop make one second of running time.
constexpr double TIMER_HZ = 209.0;

// When each pass is due. It starts afresh after a suspend and after falling far behind, so
// time goes on from where it stopped instead of catching up in a burst.
class Pacer {
public:
  explicit Pacer(double speed)
      : period_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / (TIMER_HZ * speed)))),
        keyboard_tty_(::isatty(STDIN_FILENO) == 1) {}

  void wait() {
    // The pass after a key paints its effect: it runs at once, a person is waiting for it.
    if (take_key_read()) return;
    if (host::posix::resumes() != resumes_) {
      resumes_ = host::posix::resumes();
      restart();
    }
    next_ += period_;
    const auto now = Clock::now();
    if (now > next_ + std::chrono::milliseconds(100)) restart();
    if (next_ <= now) return;
    // Everything painted goes out before the pause.
    host::posix::console_finish();
    sleep_until(next_);
  }

private:
  void restart() { next_ = Clock::now(); }

  // A key wakes the pause early on a terminal, so the next pass reads it at once.
  void sleep_until(Clock::time_point t) const {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now());
    if (left.count() <= 0) return;
    if (keyboard_tty_) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      static_cast<void>(::poll(&in, 1, static_cast<int>((left.count() + 999) / 1000)));
      return;
    }
    timespec ts{static_cast<time_t>(left.count() / 1000000),
                static_cast<long>(left.count() % 1000000) * 1000};
    static_cast<void>(::nanosleep(&ts, nullptr));
  }

  Clock::duration period_;
  Clock::time_point next_ = Clock::now();
  uint32_t resumes_ = 0;
  bool keyboard_tty_;
};

} // namespace

int run_command(const RunOptions& options) {
  use_host(HostMode::program);
  host::posix::use_eeprom_file(options.eeprom == "none" ? "" : options.eeprom);
  double speed = 0;
  if (options.speed) {
    speed = *options.speed;
  } else if (::isatty(STDOUT_FILENO) == 1) {
    speed = 1; // a person watching: real time
  }
  std::optional<Pacer> pacer;
  if (speed > 0) pacer.emplace(speed);
  MAINReset();
  host::pass_end();
  for (uint64_t pass = 0; !options.passes || pass < *options.passes; ++pass) {
    if (pacer) pacer->wait();
    MAINLoop();
    host::pass_end();
  }
  host::exit(0);
}

namespace {
// --speed: a positive ratio, or max.
std::optional<double> speed_of(const std::string& speed) {
  std::size_t used = 0;
  double x = 0;
  try {
    x = std::stod(speed, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != speed.size() || !(x > 0) || x > 1e9) {
    throw CLI::ValidationError("--speed", "expected a positive number or max, not " + speed);
  }
  return x;
}
} // namespace

Command add_run_command(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  auto speed = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("run", "The simulator as pesadora runs it, with options");
  cmd->add_option("--speed", *speed,
                  "X times the controller's 209 passes a second, or max (default: 1 on a "
                  "terminal, max otherwise)");
  cmd->add_option("--eeprom", options->eeprom, "The EEPROM file, or none (in memory)");
  cmd->add_option("--passes", options->passes, "End with status 0 after N passes");
  return {cmd, [options, speed] {
            if (!speed->empty() && *speed != "max") options->speed = speed_of(*speed);
            return run_command(*options);
          }};
}

} // namespace lab
