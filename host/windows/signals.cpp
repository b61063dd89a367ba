// The console control handler only notes what arrived; the end of the pass answers it. It runs
// on a thread of its own, which Windows ends the process after for a closing window, so there
// it waits a little for the main thread's end and then ends the program itself.
#include "host/windows/signals.h"

#include <atomic>
#include <windows.h>

#include "host/windows/console.h"
#include "host/windows/terminal.h"

namespace host::windows {
namespace {

// What a program that Ctrl-C ends returns on Windows.
constexpr UINT CTRL_C_STATUS = 0xC000013AU;
// Windows gives a closing console's programs five seconds.
constexpr DWORD CLOSE_WAIT_MS = 3000;

std::atomic<bool> end_asked{false};
bool end_deferred = false;

[[noreturn]] void end_now() {
  give_back();
  ExitProcess(CTRL_C_STATUS);
}

BOOL WINAPI on_control(DWORD event) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
    // A second one does not wait: a reader that never reads would otherwise hold the end.
    if (end_asked.exchange(true)) end_now();
    return TRUE;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    end_asked.store(true);
    // The main thread ends the process at the end of its pass; this is the limit.
    Sleep(CLOSE_WAIT_MS);
    end_now();
  default:
    return FALSE;
  }
}

} // namespace

void install_control_handler() { static_cast<void>(SetConsoleCtrlHandler(on_control, TRUE)); }

void answer_signals() {
  if (!end_asked.load() || end_deferred) return;
  console_finish();
  end_now();
}

bool ending() { return end_asked.load(); }

void defer_end(bool deferred) { end_deferred = deferred; }

bool end_is_deferred() { return end_deferred; }

} // namespace host::windows
