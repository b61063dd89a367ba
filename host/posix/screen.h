// The picture on a terminal: host/common/screen.h's rows placed by position, in one write each;
// beside them the size a small terminal lacks, a notice and a status line.
#pragma once

#include <cstddef>

#include "host/common/screen.h"

namespace host::posix::screen {

// The terminal's screen, made before main.
Screen& instance();

void resized();
void notice(const char* sentence, std::size_t n);
void status(const char* line, std::size_t n);

} // namespace host::posix::screen
