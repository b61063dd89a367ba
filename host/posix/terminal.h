// The one owner of the terminal's state: raw keyboard, hidden cursor, and their undo.
#pragma once

#include <string_view>

namespace host::posix {

class Terminal {
public:
  // Set up on first use, signal handlers with it; undone at exit, on a signal and while
  // suspended.
  static Terminal& instance();

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  Terminal(Terminal&&) = delete;
  Terminal& operator=(Terminal&&) = delete;

  [[nodiscard]] bool output_is_tty() const { return output_tty_; }
  [[nodiscard]] bool input_is_tty() const { return input_tty_; }
  [[nodiscard]] bool error_is_tty() const { return error_tty_; }

private:
  Terminal();
  ~Terminal();

  bool output_tty_;
  bool input_tty_;
  bool error_tty_;
};

// Async-signal-safe: the terminal's mode and cursor as they were found, the cursor below the
// picture.
void give_back();
// Where the cursor goes when the terminal is given back: below the last row of a sentence
// written under the picture (0: none), so that the shell's prompt lands on neither.
void leave_below(int last_row);
// A sentence the terminal has no room for under the picture yet, written on standard error
// each time the terminal is given back; an empty one takes it back.
void say_when_given_back(std::string_view sentence);
// Keypad mode again and a cleared screen, after a suspend.
void take_over();

} // namespace host::posix
