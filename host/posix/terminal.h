// The one owner of the terminal's state: raw keyboard, hidden cursor, and their undo.
#pragma once

namespace host::posix {

class Terminal {
public:
  // Set up on first use; undone at exit, on a fatal signal and while suspended.
  static Terminal& instance();

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  Terminal(Terminal&&) = delete;
  Terminal& operator=(Terminal&&) = delete;

  [[nodiscard]] bool output_is_tty() const { return output_tty_; }
  [[nodiscard]] bool input_is_tty() const { return input_tty_; }

private:
  Terminal();
  ~Terminal();

  bool output_tty_;
  bool input_tty_;
};

} // namespace host::posix
