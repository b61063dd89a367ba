// Console output. A terminal gets the picture by position (screen.cpp); a pipe or a file gets
// the program's bytes exactly, gathered into large writes and sent at least every millisecond.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/posix/console.h"
#include "host/posix/posix_host.h"
#include "host/posix/screen.h"
#include "host/posix/signals.h"
#include "host/posix/terminal.h"
#include "host/posix/write_all.h"

namespace host::posix {
namespace {

using Clock = std::chrono::steady_clock;
// A reader never waits longer than this for a picture that was painted.
constexpr auto LATENCY = std::chrono::milliseconds(1);

// Decided at the console's first output, the start-up scroll, which also takes the terminal
// over; a program that never paints (the workbench's other commands) leaves it alone. A plain
// flag after that, because every character asks.
bool tty = false;
bool decided = false;
bool to_terminal() { return tty; }
void decide() {
  if (decided) return;
  decided = true;
  tty = posix::Terminal::instance().output_is_tty();
}

int lost_errno = 0;

// char8_t, not char: a store into the block then cannot alias `used`, so a repaint's 144
// characters gather without reloading it.
constexpr std::size_t BLOCK = std::size_t{64} * 1024;
std::array<char8_t, BLOCK> block;
std::size_t used = 0;
Clock::time_point last_write{};
// The clock is read every few pictures: a pass takes well under a microsecond, and a pass
// that saved the EEPROM file asks for the next picture to look at it.
constexpr int PICTURES_PER_LOOK = 16;
int until_look = 1;

// A write that a signal to end interrupts leaves the rest for the last, bounded drain. An
// output that is set not to block is waited for, as a blocking one would be.
void drain() {
  std::size_t sent = 0;
  while (sent < used) {
    const ssize_t n = ::write(STDOUT_FILENO, block.data() + sent, used - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      // A signal that cuts a write short after some bytes gets no EINTR: a blocking write of
      // the rest would wait for a reader that may never read.
      if (posix::ending()) break;
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN) && !posix::ending()) {
      if (errno == EAGAIN) wait_writable(STDOUT_FILENO, -1);
    } else {
      if (!posix::ending()) console_lost(n < 0 ? errno : EIO);
      break;
    }
  }
  if (sent < used && posix::ending()) {
    std::memmove(block.data(), block.data() + sent, used - sent);
    used -= sent;
  } else {
    used = 0;
  }
  last_write = Clock::now();
}

// At the end: what was gathered goes out within the end's budget, so a reader that stopped
// reading does not hold the program; before a suspend, a reader gets a second for each piece.
// Pieces of one pipe buffer never block once the pipe can take data.
void drain_last() {
  constexpr std::size_t PIECE = 4096;
  constexpr int PIECE_WAIT_MS = 1000;
  std::size_t sent = 0;
  while (sent < used) {
    const int ready =
        wait_writable(STDOUT_FILENO, posix::ending() ? final_wait_ms() : PIECE_WAIT_MS);
    if (ready == 0 || (ready < 0 && errno != EINTR)) break;
    const ssize_t n = ::write(STDOUT_FILENO, block.data() + sent, std::min(PIECE, used - sent));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
      console_lost(n < 0 ? errno : EIO);
      break;
    }
  }
  used = 0;
}

void gather(char c) {
  if (used == block.size()) {
    drain();
    // A signal to end cut the write short and the block is still full: it goes out now.
    if (used == block.size()) drain_last();
  }
  block[used++] = static_cast<char8_t>(c);
}

} // namespace

// The terminal places its own cursor; gotoxy and the hidden cursor only matter there.
void gotoxy(int x, int y) {
  decide();
  if (to_terminal()) posix::screen::gotoxy(x, y);
}

void hide_cursor() {}

void put(char c) {
  if (to_terminal()) {
    posix::screen::put(c);
  } else {
    gather(c);
  }
}

void put(std::span<const char> text) {
  if (to_terminal()) {
    for (const char c : text) posix::screen::put(c);
  } else if (text.size() <= block.size() - used) {
    std::memcpy(block.data() + used, text.data(), text.size());
    used += text.size();
  } else {
    for (const char c : text) gather(c);
  }
}

void print(const char* text) {
  decide();
  if (to_terminal()) {
    posix::screen::print(text);
    return;
  }
  for (const char* c = text; *c != '\0'; ++c) gather(*c);
}

void flush() {
  decide();
  if (to_terminal()) {
    posix::screen::flush();
  } else if (--until_look <= 0) {
    until_look = PICTURES_PER_LOOK;
    if (Clock::now() - last_write >= LATENCY) drain();
  }
}

void console_finish() {
  if (to_terminal()) {
    screen::finish();
  } else {
    drain_last();
  }
}

void console_repaint() {
  if (to_terminal()) screen::repaint();
}

void console_resized() {
  if (to_terminal()) screen::resized();
}

void console_slow_pass() { until_look = 1; }

void console_key_read() {
  if (to_terminal()) screen::key_read();
}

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
  if (to_terminal() && Terminal::instance().error_is_tty()) {
    screen::notice(sentence.data(), sentence.size());
    return;
  }
  const std::string line = std::string(sentence) + "\n";
  static_cast<void>(write_all(STDERR_FILENO, line.data(), line.size()));
}

void console_status(std::string_view line) {
  if (to_terminal()) screen::status(line.data(), line.size());
}

} // namespace host::posix
