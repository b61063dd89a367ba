// The end of each pass and the end of the program on the POSIX host.
#include <cstdlib>

#include "host/host.h"
#include "host/posix/console.h"
#include "host/posix/posix_host.h"
#include "host/posix/signals.h"

namespace host {

void pass_end() {
  posix::save_eeprom();
  posix::answer_signals();
}

// The standard exit, so the terminal is given back by its owner.
void exit(int status) {
  posix::save_eeprom();
  posix::console_finish();
  std::exit(status);
}

} // namespace host
