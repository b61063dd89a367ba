// Terminal state: taken over when the simulator starts and given back on every way out.
#include "host/posix/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "host/posix/signals.h"
#include "platform/posix/write_all.h"

namespace host {
namespace {

using posix::ending;
using posix::write_all;

// Below the six rows of the picture, so what the shell prints next does not land on it even
// when a signal cut a repaint short; then the cursor shown again.
constexpr char LEAVE_PICTURE[] = "\x1b[7;1H\x1b[?25h";
constexpr char HIDE_AND_CLEAR[] = "\x1b[?25l\x1b[2J";

// Read by the signal handlers, so plain data set up before any handler is installed.
termios saved_mode{};
volatile sig_atomic_t mode_saved = 0;
volatile sig_atomic_t cursor_owned = 0;
volatile sig_atomic_t leave_row = 0; // the last row of a sentence below the picture, or 0
std::array<char, 256> held_sentence{};
volatile sig_atomic_t held_len = 0;

void put_raw(const char* text, std::size_t n) {
  static_cast<void>(write_all(STDOUT_FILENO, text, n, ending));
}

// The keypad's mode: every key at once, no echo. Ctrl-C, Ctrl-Z and Ctrl-\ keep their effect.
void apply_keypad_mode() {
  if (mode_saved == 0) return;
  termios raw = saved_mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &raw));
}

// Formatted by hand: this runs in signal handlers. The line feed after the sentence's last
// row scrolls when that row is the terminal's last.
void leave_picture() {
  const int row = leave_row;
  if (row <= 0) {
    put_raw(LEAVE_PICTURE, sizeof LEAVE_PICTURE - 1);
    return;
  }
  std::array<char, 32> seq{'\x1b', '['};
  std::size_t n = 2;
  std::array<char, 8> digits{};
  std::size_t d = 0;
  for (int v = row; v > 0 && d < digits.size(); v /= 10)
    digits[d++] = static_cast<char>('0' + v % 10);
  while (d > 0) seq[n++] = digits[--d];
  for (const char c : std::string_view(";1H\r\n\x1b[?25h")) seq[n++] = c;
  put_raw(seq.data(), n);
}

} // namespace

// Async-signal-safe: the signal handlers call it.
void give_back() {
  const int saved_errno = errno;
  if (mode_saved != 0) static_cast<void>(::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode));
  if (cursor_owned != 0) leave_picture();
  if (held_len > 0) {
    static_cast<void>(
        write_all(STDERR_FILENO, held_sentence.data(), static_cast<std::size_t>(held_len), ending));
  }
  errno = saved_errno;
}

void leave_below(int last_row) { leave_row = last_row; }

void posix::say_when_given_back(std::string_view sentence) {
  held_len = 0;
  const std::size_t n = std::min(sentence.size(), held_sentence.size() - 1);
  std::copy_n(sentence.data(), n, held_sentence.data());
  if (n > 0) held_sentence[n] = '\n';
  held_len = n > 0 ? static_cast<sig_atomic_t>(n + 1) : 0;
}

void posix::take_over() {
  apply_keypad_mode();
  // Whatever the shell printed meanwhile goes; the picture is painted again in full.
  if (cursor_owned != 0) put_raw(HIDE_AND_CLEAR, sizeof HIDE_AND_CLEAR - 1);
}

Terminal& Terminal::instance() {
  static Terminal terminal;
  return terminal;
}

Terminal::Terminal()
    : output_(::isatty(STDOUT_FILENO) == 1), input_(::isatty(STDIN_FILENO) == 1),
      error_(::isatty(STDERR_FILENO) == 1) {
  if (input_ && ::tcgetattr(STDIN_FILENO, &saved_mode) == 0) mode_saved = 1;
  cursor_owned = output_ ? 1 : 0;
  posix::install_signals(output_ || input_);
  apply_keypad_mode();
}

Terminal::~Terminal() { give_back(); }

} // namespace host
