// The one owner of the console's state: its modes, code pages and cursor, and their undo.
#pragma once

#include <string_view>

namespace host::windows {

class Terminal {
public:
  // Set up on first use, the control handler with it; given back at exit and on Ctrl-C,
  // Ctrl-Break and the closing of the window.
  static Terminal& instance();

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  Terminal(Terminal&&) = delete;
  Terminal& operator=(Terminal&&) = delete;

  [[nodiscard]] bool output_is_console() const { return output_console_; }
  [[nodiscard]] bool input_is_console() const { return input_console_; }
  [[nodiscard]] bool error_is_console() const { return error_console_; }
  // The console interprets control sequences (Windows 10 and later).
  [[nodiscard]] bool sequences() const { return sequences_; }

private:
  Terminal();
  ~Terminal();

  bool output_console_;
  bool input_console_;
  bool error_console_;
  bool sequences_ = false;
};

// The console's modes, code pages and cursor as they were found, the cursor below the picture.
// Safe to call from the control handler's thread, and more than once.
void give_back();
// Where the cursor goes when the console is given back: below the last row of a sentence
// written under the picture (0: none).
void leave_below(int last_row);

// Standard input and output that are no console carry bytes unchanged: no CR LF for LF, no
// end at 0x1A.
void binary_streams();

} // namespace host::windows
