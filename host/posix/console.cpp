// Console output on POSIX: host/common/console.h with this port's terminal screen (screen.cpp)
// and its writes to standard output, which a signal to end may cut short.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/common/console.h"
#include "host/posix/console.h"
#include "host/posix/port.h"
#include "host/posix/screen.h"
#include "host/posix/signals.h"
#include "host/posix/terminal.h"
#include "platform/posix/write_all.h"

namespace host::posix {
namespace {

int lost_errno = 0;

class Output final : public Console {
public:
  Output() : Console(screen::instance()) {}

private:
  bool output_is_terminal() override { return Terminal::instance().output_is_terminal(); }
  void drain() override;
  void drain_last() override;
};

// A write that a signal to end interrupts leaves the rest for the last, bounded drain. An
// output that is set not to block is waited for, as a blocking one would be.
void Output::drain() {
  const std::span<const char8_t> bytes = gathered();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      // A signal that cuts a write short after some bytes gets no EINTR: a blocking write of
      // the rest would wait for a reader that may never read.
      if (ending()) break;
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN) && !ending()) {
      if (errno == EAGAIN) wait_writable(STDOUT_FILENO, -1);
    } else {
      if (!ending()) console_lost(n < 0 ? errno : EIO);
      break;
    }
  }
  written(sent < bytes.size() && ending() ? sent : bytes.size());
}

// At the end: what was gathered goes out within the end's budget, so a reader that stopped
// reading does not hold the program; before a suspend, a reader gets a second for each piece.
// Pieces of one pipe buffer never block once the pipe can take data.
void Output::drain_last() {
  constexpr std::size_t PIECE = 4096;
  constexpr int PIECE_WAIT_MS = 1000;
  const std::span<const char8_t> bytes = gathered();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int ready = wait_writable(STDOUT_FILENO, ending() ? final_wait_ms() : PIECE_WAIT_MS);
    if (ready == 0 || (ready < 0 && errno != EINTR)) break;
    const ssize_t n =
        ::write(STDOUT_FILENO, bytes.data() + sent, std::min(PIECE, bytes.size() - sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
      console_lost(n < 0 ? errno : EIO);
      break;
    }
  }
  written(bytes.size());
}

Output console;

} // namespace

void gotoxy(int x, int y) { console.gotoxy(x, y); }

// The terminal's cursor is hidden with every picture.
void hide_cursor() {}

void put(char c) { console.put(c); }
void put(std::span<const char> text) { console.put(text); }
void print(const char* text) { console.print(text); }
void flush() { console.flush(); }

void console_finish() { console.finish(); }
void console_repaint() { console.repaint(); }

void console_resized() {
  if (console.to_terminal()) screen::resized();
}

void console_slow_pass() { console.slow_pass(); }
void console_key_read() { console.key_read(); }

void console_lost(int err) {
  if (lost_errno == 0) lost_errno = err;
}

int console_lost_errno() { return lost_errno; }

void console_say_lost(int err) {
  static bool said = false;
  if (said) return;
  said = true;
  const std::string line =
      std::string(program) + ": standard output cannot be written (" + std::strerror(err) + ").\n";
  static_cast<void>(write_all(STDERR_FILENO, line.data(), line.size()));
}

void console_notice(std::string_view sentence) {
  if (console.to_terminal() && Terminal::instance().error_is_terminal()) {
    screen::notice(sentence.data(), sentence.size());
    return;
  }
  const std::string line = std::string(sentence) + "\n";
  static_cast<void>(write_all(STDERR_FILENO, line.data(), line.size()));
}

void console_status(std::string_view line) {
  if (console.to_terminal()) screen::status(line.data(), line.size());
}

} // namespace host::posix
