// The one owner of the terminal's state (a tty on POSIX, the console on Windows): its modes and
// cursor, and their undo. Declared once; each port defines it in its terminal.cpp.
#pragma once

namespace host {

class Terminal {
public:
  // Set up on first use, with what answers the signals or the console's events; given back at
  // exit and on every way out the port knows.
  static Terminal& instance();

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  Terminal(Terminal&&) = delete;
  Terminal& operator=(Terminal&&) = delete;

  [[nodiscard]] bool output_is_terminal() const { return output_; }
  [[nodiscard]] bool input_is_terminal() const { return input_; }
  [[nodiscard]] bool error_is_terminal() const { return error_; }

private:
  Terminal();
  ~Terminal();

  bool output_;
  bool input_;
  bool error_;
};

// The terminal's modes and cursor as they were found, the cursor below the picture. Safe where
// the port's ends run (a signal handler, the console's control thread), and more than once.
void give_back();
// Where the cursor goes when the terminal is given back: below the last row of a sentence
// written under the picture (0: none), so that the shell's prompt lands on neither.
void leave_below(int last_row);

} // namespace host
