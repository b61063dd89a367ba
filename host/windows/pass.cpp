// The end of each pass and the end of the program on the Windows host.
#include <cstdlib>

#include "host/common/ending.h"
#include "host/windows/console.h"
#include "host/windows/port.h"
#include "host/windows/signals.h"
#include "host/windows/terminal.h"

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
  const int code = ending_status(status, console_lost_error(), console_say_lost);
  give_back();
  give_back_keys();
  std::exit(code);
}

} // namespace host::windows
