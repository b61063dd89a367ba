// The scenario runner: power-on, the start-up, then the steps, each a number of whole passes
// or a look at the state after the last pass.
#include "tools/lab/runner.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <regex>

#include "firmware/main_loop.h"
#include "host/memory/memory_host.h"
#include "hw/hw_state.h"
#include "hw/power_on.h"
#include "tools/lab/entries.h"

namespace lab {
namespace {

using Kind = Step::Kind;

std::string framed(const std::string& row) { return "*" + lcd_to_utf8(row) + "*"; }

// Decimal with the low 32 bits in hexadecimal: -1 gives "-1 (0xFFFFFFFF)".
std::string number(int64_t v) {
  char buf[64];
  static_cast<void>(std::snprintf(buf, sizeof buf, "%lld (0x%llX)", static_cast<long long>(v),
                                  static_cast<unsigned long long>(static_cast<uint32_t>(v))));
  return buf;
}

std::string lcd_row(int r) {
  const auto first = static_cast<std::ptrdiff_t>(r) * LCD_COLS;
  return {lcdram.begin() + first, lcdram.begin() + first + LCD_COLS};
}

std::array<std::string, LCD_ROWS> lcd_picture() {
  std::array<std::string, LCD_ROWS> rows;
  for (int r = 0; r < LCD_ROWS; ++r) rows[static_cast<std::size_t>(r)] = lcd_row(r);
  return rows;
}

// "is" and "contains" compare in the LCD's own character codes, while a regular expression runs on
// the UTF-8 form of the row. st.text must be in the matching form, which the scenario parser sees
// to.
bool row_matches(const std::string& row, const Step& st, const std::regex& re) {
  if (st.match == Match::is) return row == st.text;
  if (st.match == Match::contains) return row.find(st.text) != std::string::npos;
  return std::regex_search(lcd_to_utf8(row), re);
}

// The other kinds of match get an empty expression, which row_matches() does not use.
std::regex regex_of(const Step& st) {
  return st.match == Match::matches ? std::regex(st.text) : std::regex();
}

// Without a row the whole picture is searched, its rows joined by newlines. A "." in a regular
// expression therefore does not run from one row into the next.
bool shows(const Step& st, const std::regex& re) {
  if (st.row) return row_matches(lcd_row(*st.row), st, re);
  std::string all;
  for (int r = 0; r < LCD_ROWS; ++r) all += lcd_row(r) + (r + 1 < LCD_ROWS ? "\n" : "");
  return row_matches(all, st, re);
}

// Thrown out of the passes when the scenario's time is up.
struct TimeUp {};

// Plays one scenario against the simulator. The constructor loads the EEPROM image and powers on,
// then result() takes the steps in order until one returns false. A step either runs passes
// through pass(), which notes an exit in ended_, or compares the state the last pass left behind.
// Failures gather in out_: a failed expectation lets the run go on, a failed run of passes ends
// it. The scenario is held by reference and must outlive the object.
class Run {
public:
  Run(const Scenario& sc, const RunLimits& limits)
      : sc_(sc), limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.time) {
    out_.name = sc.name;
    out_.path = sc.path;
    memhost::reset();
    memhost::set_file(sc.eeprom);
    power_on();
  }

  Outcome result() {
    for (std::size_t i = 0; i < sc_.steps.size(); ++i) {
      // Caught around each step, so that the report can name the step that was running when time
      // ran out.
      try {
        if (!step(i)) break;
      } catch (const TimeUp&) {
        failure(
            sc_.steps[i],
            "    stopped: the scenario ran past its time limit of " +
                std::to_string(static_cast<double>(limits_.time.count()) / 1000.0).substr(0, 5) +
                " s (--timeout)\n");
        out_.timed_out = true;
        break;
      }
    }
    return out_;
  }

private:
  // Every variable as at program load; the file as the power went off.
  void power_on() {
    std::optional<std::string> file = memhost::file(); // kept while reset() clears it
    memhost::reset();
    memhost::set_file(std::move(file));
    PowerOnReset();
    passes_ = 0;
    keys_.clear();
    // The old exit status is lost here, so an expect-exit has to stand before the power-cycle.
    ended_.reset();
    try {
      MAINReset();
    } catch (const memhost::Exit& e) {
      // The start-up itself may end the program; the step that powered on, or the next one to run
      // passes, then reports it.
      ended_ = e.status;
    }
  }

  // Runs one pass. A key of '\0' means no key; any other is typed before the loop runs, so that
  // this pass can read it.
  void pass(char key) {
    if (key != '\0') {
      memhost::type(std::string(1, key));
      keys_ += key;
    }
    ++passes_;
    // The clock is read rarely: a pass costs well under a microsecond.
    if ((passes_ & 0x3FFFu) == 0 && std::chrono::steady_clock::now() > deadline_) throw TimeUp{};
    try {
      MAINLoop();
    } catch (const memhost::Exit& e) {
      ended_ = e.status;
    }
  }

  // Adds to the report and marks the outcome failed, but does not stop the run; that is up to the
  // caller.
  void failure(const Step& st, const std::string& details) {
    out_.passed = false;
    // Only the last 60 keys are shown: after 75 keys, the first 15 give way to "...".
    std::string keys = keys_.size() > 60 ? "..." + keys_.substr(keys_.size() - 60) : keys_;
    out_.report += "  " + sc_.path + ":" + std::to_string(st.place.line) + ": " + st.name +
                   ", after pass " + std::to_string(passes_) + " (keys since power-on: \"" + keys +
                   "\")\n" + details;
  }

  // An end must be expected before the next power-cycle.
  bool end_expected(std::size_t from) const {
    for (std::size_t j = from + 1; j < sc_.steps.size(); ++j) {
      if (sc_.steps[j].kind == Kind::expect_exit) return true;
      if (sc_.steps[j].kind == Kind::power_cycle) return false;
    }
    return false;
  }

  // Reports an end that no later expect-exit accounts for. True means the failure is already
  // written and the run should stop.
  bool ended_unexpectedly(std::size_t i) {
    if (!ended_ || end_expected(i)) return false;
    failure(sc_.steps[i], "    the program ended with exit status " + std::to_string(*ended_) +
                              "; no expect-exit follows\n");
    return true;
  }

  // Runs the passes of a wait, keys or wait-for step. False ends the scenario, as the steps after
  // it would start from a state they were not written for.
  bool run_passes(std::size_t i) {
    const Step& st = sc_.steps[i];
    if (ended_) {
      failure(st, "    the program has ended; only expectations or power-cycle may follow\n");
      return false;
    }
    if (st.kind == Kind::wait) {
      for (uint64_t k = 0; k < st.passes && !ended_; ++k) pass('\0');
    } else if (st.kind == Kind::keys) {
      for (uint64_t t = 0; t < st.passes && !ended_; ++t) {
        // Each key gets a pass of its own, so "ab" pressed 3 times takes 6 passes. For a keys
        // step, st.passes counts the repeats.
        for (std::size_t k = 0; k < st.keys.size() && !ended_; ++k) pass(st.keys[k]);
      }
    } else {
      const std::regex re = regex_of(st);
      for (uint64_t k = 0; k < st.within; ++k) {
        // The pass comes before the look, so a picture already showing is only noticed after one
        // more pass, and "within: 0" fails without running any.
        pass('\0');
        if (shows(st, re)) return true;
        // Checked after the look, so a text shown by the very pass that ended the program still
        // counts.
        if (ended_) break;
      }
      // An unexpected end is reported in place of the missing text, so the step gives one failure
      // and not two.
      if (!ended_unexpectedly(i)) {
        std::string shown;
        for (const auto& r : lcd_picture()) shown += "      " + framed(r) + "\n";
        failure(st, "    not shown within " + std::to_string(st.within) + " passes: \"" +
                        lcd_to_utf8(st.text) + "\"; the picture:\n" + shown);
      }
      return false;
    }
    return !ended_unexpectedly(i);
  }

  void expect_lcd(std::size_t i) {
    const Step& st = sc_.steps[i];
    const auto actual = lcd_picture();
    if (actual == st.picture) return;
    failure(st, side_by_side(st.picture, actual));
    // The actual picture is kept with the step's index, next to the readable report.
    out_.seen.push_back({i, actual, {}});
  }

  void expect_row(std::size_t i) {
    const Step& st = sc_.steps[i];
    const std::string actual = lcd_row(*st.row);
    if (row_matches(actual, st, regex_of(st))) return;
    const char* how = st.match == Match::is         ? "is"
                      : st.match == Match::contains ? "contains"
                                                    : "matches";
    const std::string want =
        st.match == Match::is ? framed(st.text) : "\"" + lcd_to_utf8(st.text) + "\"";
    failure(st, "    row " + std::to_string(*st.row) + " expected " + how + " " + want +
                    "\n    row " + std::to_string(*st.row) + " shows       " + framed(actual) +
                    "\n");
    // Only an exact row is kept in seen; for contains and matches the row appears in the report
    // alone.
    if (st.match == Match::is) out_.seen.push_back({i, {}, actual});
  }

  // Gathers every mismatch of the step into one failure instead of stopping at the first.
  void expect_values(const Step& st) {
    std::array<uint8_t, EEPROM_CELLS> image{};
    std::copy(eeprom.begin(), eeprom.end(), image.begin());
    std::string details;
    for (const auto& [row, want] : st.values) {
      const int32_t got =
          st.kind == Kind::expect_value ? shown_value(row) : saved_value(image, row);
      // Compared as 32 bits, so an expected 4294967295 and an expected -1 both match a value of
      // -1.
      if (got == static_cast<int32_t>(want)) continue;
      details += "    " + menu_path(row, true) + ": expected " + number(want) +
                 (st.kind == Kind::expect_value ? ", shown " : ", saved ") + number(got) + "\n";
    }
    if (!details.empty()) failure(st, details);
  }

  void expect_cells(const Step& st) {
    std::string details;
    for (const auto& [cell, want] : st.cells) {
      if (eeprom[cell] == want) continue;
      details += "    cell " + std::to_string(cell) + ": expected " + number(want) + ", holds " +
                 number(eeprom[cell]) + "\n";
    }
    if (!details.empty()) failure(st, details);
  }

  void expect_exit(const Step& st) {
    if (!ended_) {
      failure(st, "    expected the program to have ended with status " +
                      std::to_string(st.status) + "; it is still running\n");
    } else if (*ended_ != st.status) {
      failure(st, "    expected exit status " + std::to_string(st.status) + ", it ended with " +
                      std::to_string(*ended_) + "\n");
    }
  }

  // True goes on to the next step. The expectations return true even when they fail, so one run
  // can report several of them.
  bool step(std::size_t i) {
    const Step& st = sc_.steps[i];
    switch (st.kind) {
    case Kind::wait:
    case Kind::keys:
    case Kind::wait_for:
      return run_passes(i);
    case Kind::power_cycle:
      power_on();
      return !ended_unexpectedly(i);
    case Kind::expect_lcd:
      expect_lcd(i);
      break;
    case Kind::expect_row:
      expect_row(i);
      break;
    case Kind::expect_value:
    case Kind::expect_saved:
      expect_values(st);
      break;
    case Kind::expect_eeprom:
      expect_cells(st);
      break;
    case Kind::expect_exit:
      expect_exit(st);
      break;
    }
    return true;
  }

  const Scenario& sc_;
  RunLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  Outcome out_;
  uint64_t passes_ = 0;
  std::string keys_;
  // Empty while the program runs; set by an exit during start-up or a pass, and cleared by a
  // power-cycle.
  std::optional<int> ended_;
};

} // namespace

// Rows that differ are marked with "!". The marker is as wide as the blanks it replaces, so the
// columns stay aligned.
std::string side_by_side(const std::array<std::string, LCD_ROWS>& expected,
                         const std::array<std::string, LCD_ROWS>& actual) {
  std::string out = "      expected                 actual\n";
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    out += expected[r] == actual[r] ? "      " : "    ! ";
    out += framed(expected[r]) + "   " + framed(actual[r]) + "\n";
  }
  return out;
}

Outcome run_scenario(const Scenario& scenario, const RunLimits& limits) {
  return Run(scenario, limits).result();
}

} // namespace lab
