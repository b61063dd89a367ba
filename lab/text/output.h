// Standard output that did not reach its reader (a full disk, a closed pipe): found once, and
// said once, whether by the command whose output it is or by main at the end.
#pragma once

#include <string>

namespace lab {

// Flushes standard output. The sentence naming what failed ("standard output cannot be written
// (REASON)") the first time a write or the flush failed; empty when all went out, and on every
// later call, once the failure has been told. `err` is the error of the command's own writes,
// named when the flush has nothing more to say (the C library may drop what it failed to
// write).
std::string unwritten_output(int err = 0);

} // namespace lab
