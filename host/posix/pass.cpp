// The end of each pass and the end of the program on the POSIX host.
#include <cstdlib>

#include "host/common/ending.h"
#include "host/posix/console.h"
#include "host/posix/port.h"
#include "host/posix/signals.h"

namespace host::posix {

// Standard output that cannot be written (a reader gone while SIGPIPE is ignored, a full
// disk) ends the program as it ends any command-line program, after the pass's cells are
// saved and unless a signal ends it first; a workbench that ends its own way looks at it
// itself.
void pass_end() {
  save_eeprom();
  // A signal ends the program here: a save that failed gets its last try first, and values
  // that stay unsaved make the end a failure of the program's own rather than the signal's.
  if (ending() && !flush_eeprom() && !end_is_deferred()) exit(EXIT_FAILURE);
  answer_signals();
  if (console_lost_errno() != 0 && !end_is_deferred()) exit(EXIT_FAILURE);
}

// The standard exit, so the terminal is given back by its owner.
// Values left out of the EEPROM file make a successful end a failure, as lost output does.
void exit(int status) {
  const bool saved = flush_eeprom();
  console_finish();
  give_back_keys();
  const int end = saved || status != 0 ? status : EXIT_FAILURE;
  std::exit(ending_status(end, console_lost_errno(), console_say_lost));
}

} // namespace host::posix
