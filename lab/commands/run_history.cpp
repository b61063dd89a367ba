// The history of a run on the terminal, kept through the key watcher of the workbench's host:
// the start-up's image when it loads the file, a key at each pass that reads one. Nothing here
// runs on a pass without a key beyond the watcher's call, and a key costs its place in the
// history's list.
#include "lab/commands/run_history.h"

#include <utility>

#include "host/host.h"
#include "host/program.h"
#include "lab/commands/end_scenario.h"
#include "lab/device/first_start.h"
#include "lab/text/error.h"

namespace lab {

// The first start's image is made on the device in memory, before the run's own start-up.
RunHistory::RunHistory(std::string file, const uint64_t& passes)
    : file_(std::move(file)), passes_(passes), first_start_(first_start_image()) {}

void RunHistory::loaded(std::span<const uint8_t> bytes) {
  std::optional<std::string> start;
  if (!bytes.empty()) start.emplace(bytes.begin(), bytes.end());
  history_.begin(history_.current() == nullptr ? device::Began::power_on
                                               : device::Began::power_cycle,
                 std::move(start));
}

bool RunHistory::key(uint8_t c) {
  if (history_.current() != nullptr) history_.key(passes_, c);
  return true;
}

void RunHistory::ending(int status) {
  if (done_) return;
  if (history_.current() != nullptr) {
    history_.ran(passes_);
    history_.exited(status);
  }
  if (!write() && status == 0) {
    host::switched::watch_keys(nullptr);
    host::exit(1);
  }
}

bool RunHistory::finish() {
  if (done_) return written_;
  if (history_.current() != nullptr) history_.ran(passes_);
  return write();
}

bool RunHistory::write() {
  done_ = true;
  std::string error = "the run's scenario " + file_ + " cannot be written (the run has no start)";
  EndWritten w;
  if (history_.current() != nullptr) {
    w = write_end_scenario(file_, *history_.current(), {}, first_start_, "pesadora-lab run",
                           "the run's scenario");
    error = w.error;
  }
  host::finish_output();
  // Below the picture on a terminal, never on its last row.
  if (!error.empty()) {
    host::notice(with_name(on_terminal(error)));
    return false;
  }
  written_ = true;
  const std::size_t steps = w.scenario.steps;
  host::notice(with_name("wrote " + on_terminal(file_) + " (" + std::to_string(steps) +
                         (steps == 1 ? " step)" : " steps)")));
  return true;
}

} // namespace lab
