// The Windows console: what it does beside host/common/terminal.h's promises (its modes, code
// pages and cursor are what give_back() restores).
#pragma once

#include "host/common/terminal.h"

namespace host::windows {

// The console interprets control sequences (Windows 10 and later).
bool sequences();

// Standard input and output that are no console carry bytes unchanged: no CR LF for LF, no
// end at 0x1A.
void binary_streams();

} // namespace host::windows
