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
  // A signal ends the program here: a save that failed gets its last try first, and values
  // that stay unsaved make the end a failure of the program's own rather than the signal's.
  if (ending() && !flush_eeprom() && !end_is_deferred()) exit(EXIT_FAILURE);
  answer_signals();
  if (console_lost_error() != 0) exit(EXIT_FAILURE);
}

// Values left out of the EEPROM file make a successful end a failure, as lost output does.
void exit(int status) {
  const bool saved = flush_eeprom();
  console_finish();
  const int end = saved || status != 0 ? status : EXIT_FAILURE;
  const int code = ending_status(end, console_lost_error(), console_say_lost);
  give_back();
  give_back_keys();
  std::exit(code);
}

} // namespace host::windows
