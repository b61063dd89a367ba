// The end of each pass and the end of the program on the POSIX host.
#include <cstdlib>

#include "host/posix/console.h"
#include "host/posix/posix_host.h"
#include "host/posix/signals.h"

namespace host::posix {

void pass_end() {
  save_eeprom();
  answer_signals();
}

// The standard exit, so the terminal is given back by its owner.
void exit(int status) {
  save_eeprom();
  console_finish();
  std::exit(status);
}

} // namespace host::posix
