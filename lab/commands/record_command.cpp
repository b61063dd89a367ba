// Recording: the simulator on the terminal as pesadora shows it, every key noted in the run's
// history with the pass that read it. Enter takes a checkpoint of the picture; Ctrl-D or Ctrl-C
// ends the session and writes the scenario of its last pass (lab/scenario/from_history.h): the
// starting image, the keys with the idle passes between them, the checkpoints, the last picture
// and every EEPROM cell the session changed.
#include "lab/commands/record_command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "board/cycle.h"
#include "host/host.h"
#include "host/memory/memory_host.h"
#include "host/program.h"
#include "host/switched.h"
#include "hw/view.h"
#include "lab/commands/command.h"
#include "lab/commands/end_scenario.h"
#include "lab/commands/pass_pause.h"
#include "lab/device/first_start.h"
#include "lab/device/history.h"
#include "lab/scenario/from_history.h"
#include "lab/text/error.h"
#include "lab/text/files.h"

namespace lab {
namespace {

constexpr uint8_t CTRL_D = 0x04;

std::string counted(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The session's keys go into a history of its one run, its checkpoints beside it; the file is
// written from them at the end.
class Recorder : public host::switched::KeyWatcher {
public:
  Recorder(std::string file, std::optional<std::string> start)
      : file_(std::move(file)), start_(std::move(start)), first_start_(first_start_image()) {}

  bool key(uint8_t c) override {
    if (c == '\r' || c == '\n') {
      checkpoint_ = true;
      return false;
    }
    if (c == CTRL_D) {
      stop_ = true;
      return false;
    }
    history_.key(pass_, c);
    return true;
  }

  void ending(int status) override { finish(status); }

  int session() {
    history_.begin(device::Began::power_on, start_);
    host::memory::reset();
    host::memory::set_file(start_);
    board::power_on();
    board::start_up();
    show_status();
    board::pass_end();
    // At the controller's own pace, so that the waits between keys are the passes the device
    // runs in that time, and a recording of any length replays within the time limit.
    PassPause pause(1);
    for (;;) {
      pause.wait();
      ++pass_;
      board::pass();
      if (checkpoint_) take_checkpoint();
      if (stop_ || host::end_requested() || host::output_lost() != 0) break;
      board::pass_end();
    }
    finish(std::nullopt);
    if (const int err = host::output_lost(); err != 0) {
      host::say_output_lost(err);
      return 1;
    }
    return written_ ? 0 : 1;
  }

private:
  void take_checkpoint() {
    checkpoint_ = false;
    checkpoints_.push_back({pass_, LCDReadPicture()});
    show_status();
  }

  // Below the picture while the session runs: what is recorded and what the keys do.
  void show_status() const {
    constexpr std::size_t MOST = 32; // columns of the file's name, so the keys stay in view
    std::string name = file_;
    if (name.size() > MOST) {
      std::size_t from = name.size() - (MOST - 3);
      while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0U) == 0x80U)
        ++from; // not inside a UTF-8 character
      name = "..." + name.substr(from);
    }
    host::status_line("Recording " + on_terminal(name) + " | Enter: checkpoint (" +
                      std::to_string(checkpoints_.size()) + ") | Ctrl-D/Ctrl-C: save and end");
  }

  void finish(std::optional<int> status) {
    history_.ran(pass_);
    if (status) history_.exited(*status);
    const EndWritten w = write_end_scenario(file_, *history_.current(), checkpoints_, first_start_,
                                            "pesadora-lab record", "the recording");
    host::status_line({});
    host::finish_output();
    // Below the picture on a terminal, never on its last row.
    if (!w.error.empty()) {
      host::notice(with_name(on_terminal(w.error)));
      written_ = false;
      return;
    }
    host::notice(with_name("wrote " + on_terminal(file_) + " (" +
                           counted(w.scenario.steps, "step") + ", " +
                           counted(w.scenario.checkpoints, "checkpoint") + ")"));
  }

  std::string file_;
  std::optional<std::string> start_;
  std::string first_start_;
  device::History history_;
  std::vector<PictureAt> checkpoints_;
  uint64_t pass_ = 0;
  bool checkpoint_ = false;
  bool stop_ = false;
  bool written_ = true;
};

// The starting image: absent when there is no such file, as the start-up finds it. One that
// cannot be read or is larger than the EEPROM (/dev/zero) is refused, as every command that
// reads an image refuses it.
std::optional<std::string> starting_image(const std::string& path) {
  if (path == "none" || host::path_kind(path) == host::PathKind::missing) return std::nullopt;
  try {
    return read_image(path, EEPROM_CELLS);
  } catch (const FileError& e) {
    refuse(on_terminal(e.what()));
  }
}

} // namespace

int record_command(const RecordOptions& options) {
  if (const std::string why = end_file_refusal(options.file, options.force, "the recording");
      !why.empty()) {
    refuse(on_terminal(why));
  }
  std::optional<std::string> start = starting_image(options.eeprom);
  // The keys come from a person at the terminal; a file or a pipe would only wait for Ctrl-C.
  if (!host::input_is_terminal()) {
    refuse("record reads its keys from a terminal, and standard input is not one");
  }
  Recorder recorder(options.file, std::move(start));
  host::switched::use_host(host::switched::HostMode::record);
  host::switched::watch_keys(&recorder);
  host::defer_end(true);
  return recorder.session();
}

namespace {

// record's options, made when the command line names it.
void add_record_options(CLI::App* cmd, const std::shared_ptr<RecordOptions>& options) {
  cmd->add_option("FILE", options->file, "The scenario file to write")->required()->type_name("");
  cmd->add_option("--eeprom", options->eeprom,
                  "The starting image (read, never written), or none (default: eeprom.bin)")
      ->type_name("PATH|none");
  cmd->add_flag("--force", options->force, "Replace FILE if it exists");
  cmd->footer("Enter adds a checkpoint of the picture; Ctrl-D or Ctrl-C saves FILE and ends.");
}

} // namespace

Command add_record_command(CLI::App& app) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* cmd =
      add_command(app, "record", "Use the simulator on the terminal and write a scenario",
                  [options](CLI::App& c) { add_record_options(&c, options); });
  return {cmd, [options] { return record_command(*options); }};
}

} // namespace lab
