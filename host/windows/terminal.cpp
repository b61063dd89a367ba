// Console state: taken over when the simulator starts and given back on every way out.
#include "host/windows/terminal.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/geometry.h"
#include "host/windows/signals.h"

namespace host {
namespace {

// Written before the control handler is installed, read by it afterwards.
struct Saved {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  UINT input_cp = 0;
  UINT output_cp = 0;
  bool in_saved = false;
  bool out_saved = false;
};
Saved saved;
std::atomic<int> leave_row{0};
bool has_sequences = false;
std::atomic_flag giving_back = ATOMIC_FLAG_INIT;

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Every key at once, no echo; Ctrl-C still reaches the control handler.
void take_keyboard() {
  if (!saved.in_saved) return;
  DWORD mode = saved.in_mode &
               ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE);
  mode |= ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
  static_cast<void>(SetConsoleMode(saved.in, mode));
}

bool take_output() {
  CONSOLE_CURSOR_INFO hidden = saved.cursor;
  hidden.bVisible = FALSE;
  static_cast<void>(SetConsoleCursorInfo(saved.out, &hidden));
  // Sequences where the console has them; the picture is then one write of text and moves.
  return SetConsoleMode(saved.out, saved.out_mode | ENABLE_PROCESSED_OUTPUT |
                                       ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace

void give_back() {
  // The handler's thread and the main thread may both end the program.
  if (giving_back.test_and_set()) return;
  if (saved.in_saved) static_cast<void>(SetConsoleMode(saved.in, saved.in_mode));
  if (saved.out_saved) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(saved.out, &info) != 0) {
      const int row = leave_row.load();
      const auto below = static_cast<SHORT>(row > 0 ? row : LCD_ROWS + 1);
      COORD at{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + below - 1)};
      if (at.Y >= info.dwSize.Y) at.Y = static_cast<SHORT>(info.dwSize.Y - 1);
      static_cast<void>(SetConsoleCursorPosition(saved.out, at));
      if (row > 0) {
        DWORD done = 0;
        static_cast<void>(WriteConsoleW(saved.out, L"\r\n", 2, &done, nullptr));
      }
    }
    static_cast<void>(SetConsoleMode(saved.out, saved.out_mode));
    static_cast<void>(SetConsoleCursorInfo(saved.out, &saved.cursor));
  }
  if (saved.input_cp != 0) static_cast<void>(SetConsoleCP(saved.input_cp));
  if (saved.output_cp != 0) static_cast<void>(SetConsoleOutputCP(saved.output_cp));
  giving_back.clear();
}

void leave_below(int last_row) { leave_row.store(last_row); }

bool windows::sequences() { return has_sequences; }

void windows::binary_streams() {
  if (!is_console(STD_INPUT_HANDLE)) static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
  if (!is_console(STD_OUTPUT_HANDLE)) static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
  // Messages too: a log or CI reads the same lines as on Linux, without a CR before each LF.
  if (!is_console(STD_ERROR_HANDLE)) static_cast<void>(_setmode(_fileno(stderr), _O_BINARY));
}

namespace {
// Before main: a pipe or a file gets exactly the firmware's bytes from the program's first
// output on, --help's included, and the messages as on Linux (text mode would turn LF into CR LF
// and stop reading at 0x1A).
const struct BinaryStreams {
  BinaryStreams() { windows::binary_streams(); }
} binary_from_the_start;
} // namespace

Terminal& Terminal::instance() {
  static Terminal terminal;
  return terminal;
}

Terminal::Terminal()
    : output_(is_console(STD_OUTPUT_HANDLE)), input_(is_console(STD_INPUT_HANDLE)),
      error_(is_console(STD_ERROR_HANDLE)) {
  saved.in = GetStdHandle(STD_INPUT_HANDLE);
  saved.out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (input_ || output_) {
    saved.input_cp = GetConsoleCP();
    saved.output_cp = GetConsoleOutputCP();
  }
  saved.in_saved = input_ && GetConsoleMode(saved.in, &saved.in_mode) != 0;
  saved.out_saved = output_ && GetConsoleMode(saved.out, &saved.out_mode) != 0 &&
                    GetConsoleCursorInfo(saved.out, &saved.cursor) != 0;
  windows::install_control_handler();
  take_keyboard();
  if (saved.out_saved) has_sequences = take_output();
}

Terminal::~Terminal() { give_back(); }

} // namespace host
