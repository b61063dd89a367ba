// The picture on the Windows console: host/common/screen.h's rows placed at the window's
// top-left, in one write each; below them, a notice.
#pragma once

#include <string_view>

#include "host/common/screen.h"

namespace host::windows::screen {

// The console's screen, made before main.
Screen& instance();

void notice(std::string_view sentence);

} // namespace host::windows::screen
