// The end of each pass and the end of the program on the Windows host.
#include <cstdlib>

#include "host/windows/console.h"
#include "host/windows/signals.h"
#include "host/windows/terminal.h"
#include "host/windows/windows_host.h"

namespace host::windows {

// Standard output that cannot be written (a reader gone, a full disk) ends the program as it
// ends any command-line program, after the pass's cells are saved.
void pass_end() {
  save_eeprom();
  answer_signals();
  if (console_lost_error() != 0) exit(EXIT_FAILURE);
}

void exit(int status) {
  save_eeprom();
  console_finish();
  if (const uint32_t err = console_lost_error(); err != 0) {
    console_say_lost(err);
    if (status == 0) status = EXIT_FAILURE;
  }
  give_back();
  std::exit(status);
}

} // namespace host::windows
