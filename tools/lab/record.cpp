// Recording: the simulator on the terminal as pesadora shows it, every key noted with the pass
// that read it. Enter takes a checkpoint of the picture; Ctrl-D or Ctrl-C ends the session and
// writes the scenario: the starting image, the keys with the idle passes between them, the
// checkpoints, the last picture and every EEPROM cell the session changed.
#include "tools/lab/record.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "firmware/main_loop.h"
#include "host/host.h"
#include "host/memory/memory_host.h"
#include "host/posix/console.h"
#include "host/posix/signals.h"
#include "hw/hw_state.h"
#include "hw/power_on.h"
#include "tools/lab/command.h"
#include "tools/lab/entries.h"
#include "tools/lab/lab_host.h"
#include "tools/lab/text_file.h"

namespace lab {
namespace {

// Runs the firmware loop pass by pass and builds the scenario text while the session goes on. Keys
// arrive through Recorder::key() during a pass, and it only notes them or sets a flag; session()
// acts on the flags once that pass is over, so a picture is taken after a whole pass. Everything
// hangs on two counters, the current pass and the last pass the steps account for, whose
// difference becomes a wait step. finish() closes the text with the final picture and the changed
// cells and writes the file.
constexpr uint8_t CTRL_D = 0x04;

// lcdram holds the rows end to end, so with 20 columns row 2 is cells 40 to 59.
std::array<std::string, LCD_ROWS> picture() {
  std::array<std::string, LCD_ROWS> rows;
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    rows[r].assign(lcdram.begin() + static_cast<std::ptrdiff_t>(r * LCD_COLS),
                   lcdram.begin() + static_cast<std::ptrdiff_t>((r + 1) * LCD_COLS));
  }
  return rows;
}

// Makes a YAML double-quoted string: a, Escape, b becomes "a\x1Bb". Bytes from 0x80 up pass
// through as they are.
std::string yaml_quoted(const std::string& keys) {
  std::string out = "\"";
  for (const char c : keys) {
    // Where char is signed, a byte from 0x80 up would be negative and fall under the 0x20 test
    // below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char buf[8];
      static_cast<void>(std::snprintf(buf, sizeof buf, "\\x%02X", byte));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class Recorder : public KeyWatcher {
public:
  Recorder(std::string file, std::optional<std::string> start)
      : file_(std::move(file)), start_(std::move(start)), first_start_(first_start_image()) {}

  // Enter and Ctrl-D return false and are not added to the keys; any other key is recorded and
  // returns true.
  bool key(uint8_t c) override {
    if (c == '\r' || c == '\n') {
      checkpoint_ = true;
      return false;
    }
    if (c == CTRL_D) {
      stop_ = true;
      return false;
    }
    // Only the passes before this one were idle. With last_ at 3 and a key in pass 10, this writes
    // "wait: 6" for passes 4 to 9, and the key itself accounts for pass 10. A key in pass 4 writes
    // no wait and joins the current run.
    idle_until(pass_ - 1);
    run_ += static_cast<char>(c);
    last_ = pass_;
    return true;
  }

  void ending(int status) override { finish(status); }

  // Returns 0 when the scenario was written, and 1 when writing failed or the console was lost. A
  // lost console still gets its recording, since finish() runs before that check.
  int session() {
    memhost::reset();
    memhost::set_file(start_);
    PowerOnReset();
    MAINReset();
    host::pass_end();
    for (;;) {
      // Counted before the loop body, because key() reads pass_ while the pass runs.
      ++pass_;
      MAINLoop();
      if (checkpoint_) {
        checkpoint_ = false;
        idle_until(pass_);
        // idle_until() returns without flushing when a key was read in this same pass, so the run
        // must be flushed here or it would land after the checkpoint.
        flush_keys();
        steps_ += "  - expect-lcd: |\n" + block(picture());
      }
      if (stop_ || host::posix::ending() || host::posix::console_lost_errno() != 0) break;
      host::pass_end();
    }
    finish(std::nullopt);
    if (const int err = host::posix::console_lost_errno(); err != 0) {
      host::posix::console_say_lost(err);
      return 1;
    }
    return written_ ? 0 : 1;
  }

private:
  void flush_keys() {
    if (!run_.empty()) steps_ += "  - keys: " + yaml_quoted(run_) + "\n";
    run_.clear();
  }

  // The passes after the last event, up to and with pass p, had no key.
  void idle_until(uint64_t p) {
    if (p <= last_) return;
    flush_keys();
    steps_ += "  - wait: " + std::to_string(p - last_) + "\n";
    last_ = p;
  }

  // The asterisks keep the blanks at both ends of a row visible, and stop leading blanks in the
  // first row from being taken for the YAML block's indentation.
  static std::string block(const std::array<std::string, LCD_ROWS>& rows) {
    std::string out;
    for (const auto& r : rows) out += "      *" + lcd_to_utf8(r) + "*\n";
    return out;
  }

  void finish(std::optional<int> status) {
    // Without an exit status, the closing wait brings a replay to the very pass whose picture is
    // written below.
    if (!status) idle_until(pass_);
    flush_keys();
    std::string text = "# Recorded with pesadora-lab record; replay it with pesadora-lab test.\n";
    text += "eeprom: " + start_text() + "\nsteps:\n" + steps_;
    if (status) text += "  - expect-exit: " + std::to_string(*status) + "\n";
    text += "  - expect-lcd: |\n" + block(picture());
    text += changed_cells();
    const std::string err = replace_file(file_, text);
    host::posix::console_finish();
    if (!err.empty()) {
      std::cerr << "pesadora-lab: the recording " << err << "\n";
      written_ = false;
    }
  }

  // Lists only the cells that differ from the first-start image, because the scenario reader lays
  // "cells" over that same image. An identical image gives an empty map, which is still not the
  // same as "none".
  std::string start_text() const {
    if (!start_) return "none";
    std::string img = *start_;
    // A short image is filled up with zeros and a long one is cut, so the loop can index every
    // cell.
    img.resize(EEPROM_CELLS, '\0');
    std::string cells;
    for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
      if (img[c] == first_start_[c]) continue;
      cells += (cells.empty() ? "" : ", ") + std::to_string(c) + ": " +
               std::to_string(static_cast<unsigned char>(img[c]));
    }
    return "{cells: {" + cells + "}}";
  }

  // Compares with the image the session started from, not with the first-start image. Without a
  // starting image the baseline is all zeros, so every nonzero cell is listed.
  std::string changed_cells() const {
    std::string img = start_.value_or(std::string());
    img.resize(EEPROM_CELLS, '\0');
    std::string cells;
    for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
      if (static_cast<unsigned char>(img[c]) == eeprom[c]) continue;
      cells += (cells.empty() ? "" : ", ") + std::to_string(c) + ": " + std::to_string(eeprom[c]);
    }
    return cells.empty() ? "" : "  - expect-eeprom: {" + cells + "}\n";
  }

  std::string file_;
  std::optional<std::string> start_;
  std::string first_start_;
  std::string steps_;
  std::string run_; // keys read on consecutive passes, not yet written
  uint64_t pass_ = 0;
  uint64_t last_ = 0; // the pass the steps so far end with
  bool checkpoint_ = false;
  bool stop_ = false;
  // Turned false by a failed write, which makes session() return 1.
  bool written_ = true;
};

} // namespace

int record_command(const std::string& file, const std::string& eeprom_path) {
  std::optional<std::string> start;
  if (eeprom_path != "none") {
    std::ifstream in(eeprom_path, std::ios::binary);
    // A file that cannot be opened leaves start empty, the same as "none".
    if (in) start.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Recorder recorder(file, start);
  use_host(HostMode::record);
  watch_keys(&recorder);
  host::posix::defer_end(true);
  return recorder.session();
}

Command add_record_command(CLI::App& app) {
  // The strings are shared with the returned action because the parser fills them in after this
  // function has returned.
  auto file = std::make_shared<std::string>();
  auto eeprom = std::make_shared<std::string>("eeprom.bin");
  CLI::App* cmd =
      app.add_subcommand("record", "Use the simulator on the terminal and write a scenario");
  cmd->add_option("FILE", *file, "The scenario file to write")->required();
  cmd->add_option("--eeprom", *eeprom, "The starting image (read, never written), or none");
  return {cmd, [file, eeprom] { return record_command(*file, *eeprom); }};
}

} // namespace lab
