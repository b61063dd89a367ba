// Process exit: the standard exit, so streams are flushed and the terminal given back.
#include <cstdlib>

#include "host/host.h"

namespace host {
void exit(int status) { std::exit(status); }
} // namespace host
