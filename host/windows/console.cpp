// Console output. The Windows console gets the picture by position (screen.cpp); a pipe or a
// file gets the program's bytes exactly, gathered into large writes and sent at least every
// millisecond.
#include <array>
#include <chrono>
#include <string>
#include <windows.h>

#include "host/windows/console.h"
#include "host/windows/screen.h"
#include "host/windows/terminal.h"
#include "host/windows/windows_host.h"
#include "host/windows/write_all.h"

namespace host::windows {
namespace {

using Clock = std::chrono::steady_clock;
// A reader never waits longer than this for a picture that was painted.
constexpr auto LATENCY = std::chrono::milliseconds(1);

// Decided at the console's first output, the start-up scroll, which also takes the console
// over.
bool on_console = false;
bool decided = false;
void decide() {
  if (decided) return;
  decided = true;
  on_console = Terminal::instance().output_is_console();
}

uint32_t lost_error = 0;

constexpr std::size_t BLOCK = std::size_t{64} * 1024;
std::array<char8_t, BLOCK> block;
std::size_t used = 0;
Clock::time_point last_write{};
// The clock is read every few pictures: a pass takes well under a microsecond.
constexpr int PICTURES_PER_LOOK = 16;
int until_look = 1;

void drain() {
  uint32_t err = 0;
  if (used > 0 && lost_error == 0 &&
      !write_all(GetStdHandle(STD_OUTPUT_HANDLE), block.data(), used, &err)) {
    console_lost(err);
  }
  used = 0;
  last_write = Clock::now();
}

void gather(char c) {
  if (used == block.size()) drain();
  block[used++] = static_cast<char8_t>(c);
}

void to_error(const std::string& line) {
  static_cast<void>(write_all(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size(), nullptr));
}

} // namespace

// The console places its own cursor; gotoxy and the hidden cursor only matter there.
void gotoxy(int x, int y) {
  decide();
  if (on_console) screen::gotoxy(x, y);
}

// The console's cursor is hidden when the console is taken over.
void hide_cursor() {}

void put(char c) {
  if (on_console) {
    screen::put(c);
  } else {
    gather(c);
  }
}

void put(std::span<const char> text) {
  for (const char c : text) put(c);
}

void print(const char* text) {
  decide();
  if (on_console) {
    screen::print(text);
    return;
  }
  for (const char* c = text; *c != '\0'; ++c) gather(*c);
}

void flush() {
  decide();
  if (on_console) {
    screen::flush();
  } else if (--until_look <= 0) {
    until_look = PICTURES_PER_LOOK;
    if (Clock::now() - last_write >= LATENCY) drain();
  }
}

void console_finish() {
  if (on_console) {
    screen::finish();
  } else {
    drain();
  }
}

void console_repaint() {
  if (on_console) screen::repaint();
}

void console_slow_pass() { until_look = 1; }

void console_key_read() {
  if (on_console) screen::key_read();
}

void console_lost(uint32_t err) {
  if (lost_error == 0) lost_error = err;
}

uint32_t console_lost_error() { return lost_error; }

void console_say_lost(uint32_t err) {
  static bool said = false;
  if (said) return;
  said = true;
  to_error(std::string(program) + ": standard output cannot be written (" + error_text(err) +
           ").\n");
}

void console_notice(std::string_view sentence) {
  if (on_console && Terminal::instance().error_is_console()) {
    screen::notice(sentence);
    return;
  }
  to_error(std::string(sentence) + "\n");
}

} // namespace host::windows
