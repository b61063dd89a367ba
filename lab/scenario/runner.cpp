// The scenario runner: power-on, the start-up, then the steps, each a number of whole passes
// or a look at the state after the last pass.
#include "lab/scenario/runner.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "firmware/ui.h"
#include "host/memory/memory_host.h"
#include "hw/view.h"
#include "lab/device/device.h"
#include "lab/device/entries.h"
#include "lab/device/lcd_text.h"

namespace lab {
namespace {

using Kind = Step::Kind;

std::string framed(const std::string& row) { return "*" + lcd_to_utf8(row) + "*"; }

// The hex part shows the low 32 bits, so -1 gives "-1 (0xFFFFFFFF)" and not sixteen digits.
std::string number(int64_t v) {
  char buf[64];
  static_cast<void>(std::snprintf(buf, sizeof buf, "%lld (0x%llX)", static_cast<long long>(v),
                                  static_cast<unsigned long long>(static_cast<uint32_t>(v))));
  return buf;
}

// The LCD as the expectations read it. While a value is edited the edited row's marker, in
// column 0, blinks on every repaint: there a '>' or a space stands for either.
struct Screen {
  // The picture is copied when a Screen is made, so a loop of passes needs a new Screen after each
  // pass.
  LCDPicture rows = LCDReadPicture();
  // -1 equals no row: nothing blinks while browsing, or when the cursor lies outside the picture's
  // rows.
  int marker = eui == 1 && cupan < LCD_ROWS ? cupan : -1;

  // The row, or all six joined by '\n', as shown at each phase of the blink.
  std::vector<std::string> phases(std::optional<int> row) const {
    std::string text;
    if (row) {
      text = rows[static_cast<std::size_t>(*row)];
    } else {
      for (std::size_t r = 0; r < LCD_ROWS; ++r) text += rows[r] + (r + 1 < LCD_ROWS ? "\n" : "");
    }
    // One phase is enough when no value is edited or the row asked for is not the edited one.
    if (marker < 0 || (row && *row != marker)) return {text};
    // In the joined text each row takes LCD_COLS characters and a '\n', so marker row 2 starts at
    // 2 * (LCD_COLS + 1). A single row starts at 0.
    const std::size_t at =
        row ? 0 : static_cast<std::size_t>(marker) * (static_cast<std::size_t>(LCD_COLS) + 1);
    if (text[at] != '>' && text[at] != ' ') return {text};
    std::string other = text;
    other[at] = text[at] == '>' ? ' ' : '>';
    return {text, other};
  }

  // Off the marker row only an exact match counts. On it, column 0 may differ between '>' and a
  // space, and the rest must be equal from column 1. An empty `want` fails at want[0], which reads
  // as '\0', before compare() could throw for a start past its end.
  bool row_is(std::size_t r, const std::string& want) const {
    const std::string& got = rows[r];
    if (got == want) return true;
    const auto blinking = [](char c) { return c == '>' || c == ' '; };
    return static_cast<int>(r) == marker && blinking(got[0]) && blinking(want[0]) &&
           got.compare(1, std::string::npos, want, 1) == 0;
  }
};

// A regex is run on the row's UTF-8 form, the other matches on the LCD's own characters. For
// `not-contains` this answers whether the text is there, like `contains`; shows() does the
// negation once, over both phases.
bool one_matches(const std::string& text, const Step& st) {
  if (st.match == Match::is) return text == st.text;
  if (st.match == Match::matches) return RE2::PartialMatch(lcd_to_utf8(text), *st.regex.re);
  return text.find(st.text) != std::string::npos;
}

// `is`, `contains` and `matches` hold when one phase of the blink shows it; `not-contains`
// when none does.
bool shows(const Screen& screen, const Step& st) {
  if (st.match == Match::is && st.row)
    return screen.row_is(static_cast<std::size_t>(*st.row), st.text);
  // Negating per phase would be wrong: with the marker blinking, `not-contains` of ">" would hold
  // in the phase with the space. Gathered first, the '>' phase makes `any` true, so the answer is
  // the same whichever phase the last pass left.
  bool any = false;
  for (const std::string& text : screen.phases(st.row)) any = any || one_matches(text, st);
  return st.match == Match::not_contains ? !any : any;
}

// A key for the report: itself when the keypad's, otherwise escaped.
std::string shown_key(char k) {
  // The report puts the keys between double quotes, so a quote or a backslash is escaped as well:
  // '"' becomes \x22, a carriage return \x0d.
  if (k >= 0x20 && k < 0x7F && k != '\\' && k != '"') return std::string(1, k);
  char buf[8];
  static_cast<void>(std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(k)));
  return buf;
}

// Thrown out of the passes when the scenario's time is up.
struct TimeUp {};

// Runs one scenario. The steps either run passes or look at the state the last pass left; passes_,
// keys_ and ended_ describe the current power-on, while out_, the deadline and all_passes_ span
// the whole scenario.
class Run {
public:
  // The deadline is fixed before the power-on, so the start-up counts against the time limit too.
  Run(const Scenario& sc, const RunLimits& limits)
      : sc_(sc), limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.time),
        tracker_(out_.marks) {
    out_.name = sc.name;
    out_.path = sc.path;
    power_on(sc.eeprom);
  }

  Outcome result() {
    for (std::size_t i = 0; i < sc_.steps.size(); ++i) {
      try {
        // False means that going on makes no sense, as after an unexpected end. A TimeUp from any
        // depth of the step lands here, where `i` still names the step that was running.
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
  // Every variable as at program load; the file as given (a power cycle: as the power went
  // off).
  void power_on(std::optional<std::string> file) {
    // A report counts passes and keys from the latest power-on, so both restart here. The start-up
    // may itself end the program, hence ended_ is set from it rather than cleared.
    passes_ = 0;
    keys_.clear();
    ended_ = device::power_on(std::move(file));
  }

  void check_clock() const {
    if (std::chrono::steady_clock::now() > deadline_) throw TimeUp{};
  }

  // One pass, with a key typed before it or none. Every loop of passes comes here.
  void pass(std::optional<char> key = std::nullopt) {
    if (key) keys_ += shown_key(*key);
    ++passes_;
    // The clock is read rarely, counting every pass since the start, power cycles or not: a
    // pass costs well under a microsecond.
    if ((++all_passes_ & 0x3FFFU) == 0) check_clock();
    // The tracker compares the firmware around the pass, so before() and after() must enclose it
    // directly; '\0' stands for no key.
    if (limits_.coverage) tracker_.before(key.value_or('\0'));
    ended_ = device::pass(key);
    if (limits_.coverage) tracker_.after();
  }

  // The failure as the console says it, and as a report shows it: the LCD at that moment,
  // the picture expected where there was one, the values compared.
  Failure& failure(const Step& st, const std::string& details) {
    // Records the failure but does not stop the scenario; the caller decides that. The reference
    // returned points into out_.failures and holds only until the next failure is added.
    out_.passed = false;
    // The limit counts characters of the escaped text, where one key can take four: 75 characters
    // become "..." and the last 60.
    std::string keys = keys_.size() > 60 ? "..." + keys_.substr(keys_.size() - 60) : keys_;
    out_.report += "  " + sc_.path + ":" + std::to_string(st.place.line) + ": " + st.name +
                   ", after pass " + std::to_string(passes_) + " (keys since power-on: \"" + keys +
                   "\")\n" + details;
    Failure& f = out_.failures.emplace_back();
    f.step = st.name;
    f.line = st.place.line;
    f.pass = passes_;
    f.keys = keys;
    f.actual = LCDReadPicture();
    f.details = details;
    return f;
  }

  // An end must be expected before the next power-cycle.
  bool end_expected(std::size_t from) const {
    // For keys, expect-lcd, expect-exit the end is expected. For keys, power-cycle, expect-exit it
    // is not, since that exit belongs to the run after the cycle.
    for (std::size_t j = from + 1; j < sc_.steps.size(); ++j) {
      if (sc_.steps[j].kind == Kind::expect_exit) return true;
      if (sc_.steps[j].kind == Kind::power_cycle) return false;
    }
    return false;
  }

  bool ended_unexpectedly(std::size_t i) {
    // An end that a later expect-exit covers is no failure here, so expectations placed before it
    // can still look at the final state.
    if (!ended_ || end_expected(i)) return false;
    failure(sc_.steps[i], "    the program ended with exit status " + std::to_string(*ended_) +
                              "; no expect-exit follows\n");
    return true;
  }

  bool run_passes(std::size_t i) {
    const Step& st = sc_.steps[i];
    // Holds even when an expect-exit follows: an ended program cannot take another pass until a
    // power-cycle.
    if (ended_) {
      failure(st, "    the program has ended; only expectations or power-cycle may follow\n");
      return false;
    }
    if (st.kind == Kind::wait) {
      for (uint64_t k = 0; k < st.passes && !ended_; ++k) pass();
    } else if (st.kind == Kind::keys) {
      // The whole string is typed st.passes times, one key per pass: two keys with a count of 3
      // make 6 passes. Both loops test ended_, so nothing is typed after the program ends.
      for (uint64_t t = 0; t < st.passes && !ended_; ++t) {
        for (std::size_t k = 0; k < st.keys.size() && !ended_; ++k) pass(st.keys[k]);
      }
    } else {
      // The first look comes after a pass, so a text already on the LCD must still be there after
      // it. The picture is tested before ended_, so what the program showed in its last pass
      // counts.
      for (uint64_t k = 0; k < st.within; ++k) {
        pass();
        if (shows(Screen{}, st)) return true;
        if (ended_) break;
      }
      // When the wait was cut short by an unexpected end, that end is reported in place of the
      // missing text, not both.
      if (!ended_unexpectedly(i)) {
        std::string shown;
        for (const auto& r : LCDReadPicture()) shown += "      " + framed(r) + "\n";
        failure(st, "    not shown within " + std::to_string(st.within) + " passes: \"" +
                        lcd_to_utf8(st.text) + "\"; the picture:\n" + shown);
      }
      return false;
    }
    return !ended_unexpectedly(i);
  }

  void expect_lcd(std::size_t i) {
    const Step& st = sc_.steps[i];
    const Screen screen;
    std::array<bool, LCD_ROWS> same{};
    // Compared row by row, not as one text, so the report can mark just the rows that differ.
    for (std::size_t r = 0; r < LCD_ROWS; ++r) same[r] = screen.row_is(r, st.picture[r]);
    if (std::all_of(same.begin(), same.end(), [](bool b) { return b; })) return;
    Failure& f = failure(st, side_by_side(st.picture, screen.rows, &same));
    // A row that matched through the blinking marker is no difference to mark.
    f.expected = st.picture;
    for (std::size_t r = 0; r < LCD_ROWS; ++r) {
      if (same[r]) (*f.expected)[r] = screen.rows[r];
    }
    // Kept with the step's index, so that an update can put the rows shown in place of the
    // expected ones.
    out_.seen.push_back({i, screen.rows, {}});
  }

  // expect-row and expect-picture.
  void expect_text(std::size_t i) {
    const Step& st = sc_.steps[i];
    const Screen screen;
    if (shows(screen, st)) return;
    const char* how = st.match == Match::is         ? "is"
                      : st.match == Match::contains ? "contains"
                      : st.match == Match::matches  ? "matches"
                                                    : "not-contains";
    const std::string want =
        st.match == Match::is ? framed(st.text) : "\"" + lcd_to_utf8(st.text) + "\"";
    if (!st.row) {
      std::string shown;
      for (const auto& r : screen.rows) shown += "      " + framed(r) + "\n";
      failure(st, "    the picture expected " + std::string(how) + " " + want + "; the picture:\n" +
                      shown);
      return;
    }
    const auto r = static_cast<std::size_t>(*st.row);
    Failure& f = failure(st, "    row " + std::to_string(r) + " expected " + how + " " + want +
                                 "\n    row " + std::to_string(r) + " shows       " +
                                 framed(screen.rows[r]) + "\n");
    // Only `is` states a whole row. The other matches give a fragment or a pattern, from which
    // neither an expected picture nor a replacement row can be made.
    if (st.match != Match::is) return;
    // The expected picture is the one shown with this row replaced, so the two differ in that row
    // alone.
    f.expected = screen.rows;
    (*f.expected)[r] = st.text;
    out_.seen.push_back({i, {}, screen.rows[r]});
  }

  void expect_mode(const Step& st) {
    const bool editing = eui == 1;
    if (editing == st.editing) return;
    failure(st, std::string("    expected ") + (st.editing ? "editing" : "browsing") +
                    ", the menu is " +
                    (editing ? "editing a value" : "browsing (no value is being edited)") + "\n");
  }

  void expect_values(const Step& st) {
    // One copy of the cells serves every entry of the step; expect-value reads the held values and
    // does not use it.
    std::array<uint8_t, EEPROM_CELLS> image{};
    std::copy_n(EEPROMImage().begin(), EEPROM_CELLS, image.begin());
    std::string details;
    std::vector<std::array<std::string, 3>> compared;
    for (const auto& [row, want] : st.values) {
      const int32_t got =
          st.kind == Kind::expect_value ? shown_value(row) : saved_value(image, row);
      // Compared as signed 32-bit values, so 4294967295 and a held -1 are equal, having the same
      // bits.
      if (got == static_cast<int32_t>(want)) continue;
      details += "    " + menu_path(row, true) + ": expected " + number(want) +
                 (st.kind == Kind::expect_value ? ", held " : ", saved ") + number(got) + "\n";
      compared.push_back({menu_path(row, true), number(want), number(got)});
    }
    // All mismatches of the step make one failure, with a line and a compared triple for each.
    if (!details.empty()) failure(st, details).compared = std::move(compared);
  }

  void expect_cells(const Step& st) {
    std::string details;
    std::vector<std::array<std::string, 3>> compared;
    for (const auto& [cell, want] : st.cells) {
      // Only the cells the step names are checked; the others may hold anything.
      if (EEPROMImage()[cell] == want) continue;
      details += "    cell " + std::to_string(cell) + ": expected " + number(want) + ", holds " +
                 number(EEPROMImage()[cell]) + "\n";
      compared.push_back(
          {"cell " + std::to_string(cell), number(want), number(EEPROMImage()[cell])});
    }
    if (!details.empty()) failure(st, details).compared = std::move(compared);
  }

  // ended_ stays set after a match, so a step with passes that follows still needs a power-cycle
  // first.
  void expect_exit(const Step& st) {
    if (!ended_) {
      failure(st, "    expected the program to have ended with status " +
                      std::to_string(st.status) + "; it is still running\n");
    } else if (*ended_ != st.status) {
      failure(st, "    expected exit status " + std::to_string(st.status) + ", it ended with " +
                      std::to_string(*ended_) + "\n");
    }
  }

  // Returns false to stop the scenario. Only steps that run the firmware do so; a failed
  // expectation returns true, so one run reports the later ones too.
  bool step(std::size_t i) {
    const Step& st = sc_.steps[i];
    check_clock(); // steps without passes (power cycles) count too
    switch (st.kind) {
    case Kind::wait:
    case Kind::keys:
    case Kind::wait_for:
      return run_passes(i);
    case Kind::power_cycle:
      // The memory file as it stands now starts the next run, so what was saved survives the cycle
      // while the firmware's variables do not.
      power_on(host::memory::file());
      return !ended_unexpectedly(i);
    case Kind::expect_lcd:
      expect_lcd(i);
      break;
    case Kind::expect_row:
    case Kind::expect_picture:
      expect_text(i);
      break;
    case Kind::expect_mode:
      expect_mode(st);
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
  // Holds a reference to out_.marks, so a copied Run would go on marking the original's result.
  coverage::Tracker tracker_;
  uint64_t passes_ = 0;
  // Not reset by a power cycle. The mask in pass() lets the clock be read at every 16384th pass;
  // counting with passes_ instead, runs shorter than that would never reach it.
  uint64_t all_passes_ = 0;
  std::string keys_;
  // The exit status once the program has ended, empty while it runs; a status of 0 is an end too.
  std::optional<int> ended_;
};

} // namespace

std::string side_by_side(const std::array<std::string, LCD_ROWS>& expected,
                         const std::array<std::string, LCD_ROWS>& actual,
                         const std::array<bool, LCD_ROWS>* same) {
  std::string out = "      expected                 actual\n";
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    // Without `same` the rows must be equal exactly. expect_lcd passes its own answers, so a row
    // that differs only by the blink gets no "!".
    const bool ok = same != nullptr ? (*same)[r] : expected[r] == actual[r];
    out += ok ? "      " : "    ! ";
    out += framed(expected[r]) + "   " + framed(actual[r]) + "\n";
  }
  return out;
}

Outcome run_scenario(const Scenario& scenario, const RunLimits& limits) {
  return Run(scenario, limits).result();
}

} // namespace lab
