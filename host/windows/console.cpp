// Console output on Windows: host/common/console.h with the console's screen (screen.cpp) and
// the writes of a pipe or a file to the standard output handle.
#include <string>
#include <windows.h>

#include "host/common/console.h"
#include "host/windows/console.h"
#include "host/windows/port.h"
#include "host/windows/screen.h"
#include "host/windows/terminal.h"
#include "platform/windows/write_all.h"

namespace host::windows {
namespace {

// Zero means no write has failed; once it is set, drain() attempts no further write to standard
// output.
uint32_t lost_error = 0;

class Output final : public Console {
public:
  Output() : Console(screen::instance()) {}

private:
  bool output_is_terminal() override { return Terminal::instance().output_is_terminal(); }

  // Called for what the base class has gathered; an empty batch makes no system call.
  void drain() override {
    const std::span<const char8_t> bytes = gathered();
    uint32_t err = 0;
    if (!bytes.empty() && lost_error == 0 &&
        !write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size(), &err)) {
      console_lost(err);
    }
    // The full count is reported even when the write failed or was skipped, so a lost output
    // doesn't leave the same bytes pending.
    written(bytes.size());
  }

  void drain_last() override { drain(); }
};

// The one instance behind the free functions below, so they all share its gathered bytes.
Output console;

// A failure here is ignored, since there is no further place to report it.
void to_error(const std::string& line) {
  static_cast<void>(write_all(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size(), nullptr));
}

} // namespace

void gotoxy(int x, int y) { console.gotoxy(x, y); }

// The console's cursor is hidden when the console is taken over.
void hide_cursor() {}

void put(char c) { console.put(c); }
void put(std::span<const char> text) { console.put(text); }
void print(const char* text) { console.print(text); }
void flush() { console.flush(); }

void console_finish() { console.finish(); }
void console_repaint() { console.repaint(); }
void console_slow_pass() { console.slow_pass(); }
void console_key_read() { console.key_read(); }

// With errors 109 and then 112, 109 stays; an err of 0 changes nothing.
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

// The screen places the sentence only when output and standard error are both terminals; with
// either redirected, it goes to standard error as a plain line.
void console_notice(std::string_view sentence) {
  if (console.to_terminal() && Terminal::instance().error_is_terminal()) {
    screen::notice(sentence);
    return;
  }
  to_error(std::string(sentence) + "\n");
}

} // namespace host::windows
