// The terminal on POSIX: what it does beside host/common/terminal.h's promises.
#pragma once

#include <string_view>

#include "host/common/terminal.h"

namespace host::posix {

// A sentence the terminal has no room for under the picture yet, written on standard error
// each time the terminal is given back; an empty one takes it back.
void say_when_given_back(std::string_view sentence);
// Keypad mode again and a cleared screen, after a suspend.
void take_over();

} // namespace host::posix
