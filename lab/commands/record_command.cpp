// Recording: the simulator on the terminal as pesadora shows it, every key noted with the pass
// that read it. Enter takes a checkpoint of the picture; Ctrl-D or Ctrl-C ends the session and
// writes the scenario: the starting image, the keys with the idle passes between them, the
// checkpoints, the last picture and every EEPROM cell the session changed.
#include "lab/commands/record_command.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "board/cycle.h"
#include "firmware/keys.h"
#include "host/host.h"
#include "host/memory/memory_host.h"
#include "host/program.h"
#include "host/switched.h"
#include "hw/view.h"
#include "lab/commands/command.h"
#include "lab/commands/pass_pause.h"
#include "lab/device/first_start.h"
#include "lab/device/lcd_text.h"
#include "lab/text/error.h"
#include "lab/text/files.h"
#include "lab/text/printable.h"
#include "lab/text/yaml_quote.h"

namespace lab {
namespace {

constexpr uint8_t CTRL_D = 0x04;

// The keypad's five keys: all a `keys:` string may hold.
bool keypad_key(uint8_t c) { return is_keypad_key(static_cast<char>(c)); }

// A file name on the terminal: its control bytes shown, not obeyed.
std::string on_terminal(std::string_view text) {
  return printable(text, false, Unshown::question_mark);
}

std::string counted(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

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
    idle_until(pass_ - 1);
    if (keypad_key(c) == raw_run_) flush_keys();
    raw_run_ = !keypad_key(c);
    run_ += static_cast<char>(c);
    last_ = pass_;
    return true;
  }

  void ending(int status) override { finish(status); }

  int session() {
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
  void add_step(const std::string& step) {
    steps_ += step;
    ++step_count_;
  }

  void take_checkpoint() {
    checkpoint_ = false;
    idle_until(pass_);
    flush_keys();
    add_step("  - expect-lcd: |\n" + block(LCDReadPicture()));
    ++checkpoints_;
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
                      std::to_string(checkpoints_) + ") | Ctrl-D/Ctrl-C: save and end");
  }

  void flush_keys() {
    if (run_.empty()) return;
    add_step(raw_run_ ? "  - keys: {raw: " + yaml_quoted(run_, Quoting::bytes) + "}\n"
                      : "  - keys: \"" + run_ + "\"\n");
    run_.clear();
  }

  // The passes after the last event, up to and with pass p, had no key.
  void idle_until(uint64_t p) {
    if (p <= last_) return;
    flush_keys();
    add_step("  - wait: " + std::to_string(p - last_) + "\n");
    last_ = p;
  }

  static std::string block(const std::array<std::string, LCD_ROWS>& rows) {
    std::string out;
    for (const auto& r : rows) out += "      *" + lcd_to_utf8(r) + "*\n";
    return out;
  }

  void finish(std::optional<int> status) {
    if (!status) idle_until(pass_);
    flush_keys();
    if (status) add_step("  - expect-exit: " + std::to_string(*status) + "\n");
    add_step("  - expect-lcd: |\n" + block(LCDReadPicture()));
    if (const std::string cells = changed_cells(); !cells.empty()) add_step(cells);
    std::string text = "# Recorded with pesadora-lab record; replay it with pesadora-lab test.\n";
    text += "eeprom: " + start_text() + "\nsteps:\n" + steps_;
    const Written w = write_file(file_, text);
    host::status_line({});
    host::finish_output();
    // Below the picture on a terminal, never on its last row.
    if (!w.ok()) {
      host::notice(with_name("the recording " + on_terminal(w.error)));
      written_ = false;
      return;
    }
    host::notice(with_name("wrote " + on_terminal(file_) + " (" + counted(step_count_, "step") +
                           ", " + counted(checkpoints_, "checkpoint") + ")"));
  }

  std::string start_text() const {
    if (!start_) return "none";
    std::string img = *start_;
    img.resize(EEPROM_CELLS, '\0');
    std::string cells;
    for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
      if (img[c] == first_start_[c]) continue;
      cells += (cells.empty() ? "" : ", ") + std::to_string(c) + ": " +
               std::to_string(static_cast<unsigned char>(img[c]));
    }
    return "{cells: {" + cells + "}}";
  }

  std::string changed_cells() const {
    std::string img = start_.value_or(std::string());
    img.resize(EEPROM_CELLS, '\0');
    std::string cells;
    for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
      if (static_cast<unsigned char>(img[c]) == EEPROMImage()[c]) continue;
      cells +=
          (cells.empty() ? "" : ", ") + std::to_string(c) + ": " + std::to_string(EEPROMImage()[c]);
    }
    return cells.empty() ? "" : "  - expect-eeprom: {" + cells + "}\n";
  }

  std::string file_;
  std::optional<std::string> start_;
  std::string first_start_;
  std::string steps_;
  std::size_t step_count_ = 0;
  std::size_t checkpoints_ = 0;
  std::string run_;      // keys read on consecutive passes, not yet written
  bool raw_run_ = false; // run_ holds bytes other than the keypad's keys
  uint64_t pass_ = 0;
  uint64_t last_ = 0; // the pass the steps so far end with
  bool checkpoint_ = false;
  bool stop_ = false;
  bool written_ = true;
};

std::string cannot_write(const std::string& file, int err) {
  return "the recording " + file + " cannot be written (" + std::strerror(err) + ")";
}

// Said before the session starts, not after the user spent it: a file that exists (unless
// forced), and a file the end could not write. The write at the end makes a file beside FILE
// and renames it; the same file is made here and removed at once, so nothing is left behind
// when the session is abandoned.
std::string refusal(const std::string& file, bool force) {
  if (file.empty()) return cannot_write(file, ENOENT);
  const host::PathKind kind = host::path_kind(file);
  if (kind == host::PathKind::folder) return cannot_write(file, EISDIR);
  if (kind == host::PathKind::other) return "the recording " + file + " is not a regular file";
  if (kind == host::PathKind::regular && !force)
    return file + " already exists; --force replaces it";
  if (const std::string why = write_refusal(file); !why.empty()) return "the recording " + why;
  if (const int err = host::probe_beside(file); err != 0) return cannot_write(file, err);
  return {};
}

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
  if (const std::string why = refusal(options.file, options.force); !why.empty()) {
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

Command add_record_command(CLI::App& app) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* cmd =
      app.add_subcommand("record", "Use the simulator on the terminal and write a scenario");
  cmd->add_option("FILE", options->file, "The scenario file to write")->required()->type_name("");
  cmd->add_option("--eeprom", options->eeprom,
                  "The starting image (read, never written), or none (default: eeprom.bin)")
      ->type_name("PATH|none");
  cmd->add_flag("--force", options->force, "Replace FILE if it exists");
  cmd->footer("Enter adds a checkpoint of the picture; Ctrl-D or Ctrl-C saves FILE and ends.");
  return {cmd, [options] { return record_command(*options); }};
}

} // namespace lab
