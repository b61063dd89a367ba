// host/program.h on Windows: the program's name, file, end and output, through the console,
// the control handler and the EEPROM host of this port; a server's end on a handler and an
// event of its own.
#include "host/program.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

#include "base/geometry.h"
#include "host/windows/console.h"
#include "host/windows/port.h"
#include "host/windows/signals.h"
#include "host/windows/terminal.h"
#include "platform/windows/utf8.h"

namespace host {
namespace {

// Asked of the handle itself, so that asking never takes the console over.
bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

void set_program_name(const char* name) { windows::program = name; }
void use_eeprom_file(std::string path) { windows::use_eeprom_file(std::move(path)); }

std::string host_name() {
  // A DNS host name has at most 255 characters; the size comes back without the null.
  std::array<wchar_t, 256> name{};
  DWORD size = static_cast<DWORD>(name.size());
  if (GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size) == 0) return {};
  return windows::utf8_of(name.data());
}

bool input_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

bool end_requested() { return windows::ending(); }
void defer_end(bool deferred) { windows::defer_end(deferred); }
// Windows has no job control: a console program is never stopped and continued, so there is
// no suspend to come back from, and pacing never has to start afresh after one.
uint32_t resumes() { return 0; }

// Windows' error codes are below 2^31: an int holds them as the port's contract asks.
int output_lost() { return static_cast<int>(windows::console_lost_error()); }
void say_output_lost(int err) { windows::console_say_lost(static_cast<uint32_t>(err)); }
void finish_output() { windows::console_finish(); }
void notice(std::string_view sentence) { windows::console_notice(sentence); }

namespace {

// The row below the picture that a notice also takes.
constexpr SHORT STATUS_ROW = LCD_ROWS + 2;

std::wstring widened(std::string_view utf8) {
  std::wstring text(utf8.size(), L' ');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

} // namespace

// Written into the console's cells, so that it neither moves the cursor nor needs control
// sequences; padded to the window's width less one column, so that it wipes the line before it
// and never wraps. A repaint of the whole window (after a resize) takes it away until the next
// line.
void status_line(std::string_view line) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out, &info) == 0) return; // a pipe or a file: left out
  const SMALL_RECT w = info.srWindow;
  const auto row = static_cast<SHORT>(w.Top + STATUS_ROW - 1);
  if (row > w.Bottom) return; // no row for it
  const auto width = static_cast<std::size_t>(std::max(1, w.Right - w.Left));
  std::wstring text = widened(line);
  text.resize(width, L' ');
  DWORD done = 0;
  static_cast<void>(WriteConsoleOutputCharacterW(out, text.data(), static_cast<DWORD>(text.size()),
                                                 COORD{w.Left, row}, &done));
  leave_below(line.empty() ? 0 : STATUS_ROW);
}

namespace {

// Set by the server's handler, reset by none: one request ends the server.
HANDLE end_event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Windows gives a closing console's programs five seconds; the server's own end takes less.
constexpr DWORD CLOSE_WAIT_MS = 3000;

BOOL WINAPI on_server_control(DWORD event) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
    static_cast<void>(SetEvent(end_event()));
    return TRUE;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    // The process ends when this returns: the main thread gets that long to save and stop.
    static_cast<void>(SetEvent(end_event()));
    Sleep(CLOSE_WAIT_MS);
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace

// Windows has no SIGPIPE: a write to a peer that went away is already an error.
void hold_end_requests() {
  static_cast<void>(end_event());
  static_cast<void>(SetConsoleCtrlHandler(on_server_control, TRUE));
}

void wait_for_end_request() { static_cast<void>(WaitForSingleObject(end_event(), INFINITE)); }

void wake_end_waiter() { static_cast<void>(SetEvent(end_event())); }

namespace {

// Sleep() counts in the system's ticks of about 15.6 ms, three passes at real time; a
// high-resolution waitable timer (Windows 10, version 1803 on) waits to the microsecond.
constexpr DWORD TIMER_HIGH_RESOLUTION = 0x2; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

HANDLE pause_timer() {
  static const HANDLE timer = [] {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return t != nullptr ? t : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }();
  return timer;
}

} // namespace

// A console's input handle is signalled while events wait in it; the keyboard takes every
// event but a key press from the queue at each pass, so a pause ends early only for new input.
void pause(int64_t microseconds, bool or_key) {
  if (microseconds <= 0) return;
  constexpr int64_t LONGEST = std::numeric_limits<int64_t>::max() / 10;
  LARGE_INTEGER due{};
  due.QuadPart = -std::min(microseconds, LONGEST) * 10; // relative, in 100 ns
  const HANDLE timer = pause_timer();
  if (timer == nullptr || SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) == 0) {
    const int64_t ms = std::min<int64_t>((microseconds + 999) / 1000, INFINITE - 1);
    Sleep(static_cast<DWORD>(ms));
    return;
  }
  const std::array<HANDLE, 2> waits{timer, GetStdHandle(STD_INPUT_HANDLE)};
  const DWORD count = or_key && input_is_terminal() ? 2 : 1;
  static_cast<void>(WaitForMultipleObjects(count, waits.data(), FALSE, INFINITE));
}

} // namespace host
