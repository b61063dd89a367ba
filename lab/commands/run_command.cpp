// The program's own loop, with a pause before each pass when paced. Pacing moves passes in
// time and changes nothing a pass does, so a file of keys gives the same bytes at any speed.
#include "lab/commands/run_command.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>

#include "board/cycle.h"
#include "host/host.h"
#include "host/program.h"
#include "host/switched.h"
#include "lab/commands/command.h"
#include "lab/commands/end_scenario.h"
#include "lab/commands/pass_pause.h"
#include "lab/commands/run_history.h"
#include "lab/device/pacer.h"
#include "lab/text/error.h"

namespace lab {

int run_command(const RunOptions& options) {
  uint64_t passes = 0;
  std::optional<RunHistory> history;
  if (options.history) {
    const std::string why = end_file_refusal(*options.history, options.force, "the run's scenario");
    if (!why.empty()) refuse(on_terminal(why));
    history.emplace(*options.history, passes);
  }
  host::switched::use_host(host::switched::HostMode::program);
  host::use_eeprom_file(options.eeprom == "none" ? "" : options.eeprom);
  double speed = 0;
  if (options.speed) {
    speed = *options.speed;
  } else if (host::output_is_terminal()) {
    speed = 1; // a person watching: real time
  }
  std::optional<PassPause> pacer;
  if (speed > 0) pacer.emplace(speed);
  if (history) {
    // The run's end is its own to make, so that the scenario is written first: a signal or an
    // output that cannot be written ends it after the pass under way, as without it.
    host::switched::watch_keys(&*history);
    host::defer_end(true);
  }
  board::run([&] {
    if (history && (host::end_requested() || host::output_lost() != 0)) return false;
    if (options.passes && passes == *options.passes) return false;
    ++passes;
    if (pacer) pacer->wait();
    return true;
  });
  host::exit(history && !history->finish() ? 1 : 0);
}

namespace {
// --speed: a ratio in range (max is taken before).
double speed_option(const std::string& speed) {
  const std::optional<double> x = speed_of(speed);
  if (!x) throw speed_refused(speed);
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

// run's options, made when the command line names it.
void add_run_options(CLI::App* cmd, const std::shared_ptr<RunOptions>& options) {
  auto speed = std::make_shared<std::string>();
  auto passes = std::make_shared<std::string>();
  CLI::Option* speed_given =
      cmd->add_option("--speed", *speed,
                      "X times the controller's 209 passes a second, or max (default: 1 on a "
                      "terminal, max otherwise)")
          ->type_name("X|max");
  cmd->add_option("--eeprom", options->eeprom,
                  "The EEPROM file, or none (in memory) (default: eeprom.bin)")
      ->type_name("PATH|none");
  CLI::Option* passes_given =
      cmd->add_option("--passes", *passes, "End with status 0 after N passes (default: no end)")
          ->type_name("N");
  CLI::Option* history_given =
      cmd->add_option("--history", options->history,
                      "At the end, write the scenario that replays the run to FILE")
          ->type_name("FILE");
  cmd->add_flag("--force", options->force, "Replace the --history FILE if it exists")
      ->needs(history_given);
  // The numbers, checked once the command line is parsed: the speed first, then the passes.
  cmd->callback([options, speed, speed_given, passes, passes_given] {
    if (speed_given->count() > 0 && *speed != "max") options->speed = speed_option(*speed);
    if (passes_given->count() > 0) options->passes = passes_of(*passes);
  });
}

} // namespace

Command add_run_command(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* cmd = add_command(app, "run", "The simulator as pesadora runs it, with options",
                              [options](CLI::App& c) { add_run_options(&c, options); });
  return {cmd, [options] { return run_command(*options); }};
}

} // namespace lab
