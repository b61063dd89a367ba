// The console's side of the host's own events: the end, a suspend, a resize, a key, a notice.
#pragma once

#include <string_view>

namespace host::posix {

// Everything painted and not yet written goes out now: before an end, a suspend or a sleep.
void console_finish();
// The screen was cleared: the newest picture, in full, at once.
void console_repaint();
// The terminal changed size: cleared and painted again at once.
void console_resized();
// A pass took long (it saved the EEPROM file): the next picture looks at the clock.
void console_slow_pass();
// A key was read: the picture that shows its effect goes out without waiting.
void console_key_read();
// Standard output could not be written (the reader went away with SIGPIPE ignored, a full
// disk): the first error is kept, and the program ends at the end of the pass.
void console_lost(int err);
int console_lost_errno();
// Says so once on standard error.
void console_say_lost(int err);
// One sentence for the user on standard error; on a terminal, below the picture.
void console_notice(std::string_view sentence);
// A line below the picture while the program runs (the workbench's recording says what its
// keys do), cut to the terminal's width; left out on a pipe, on a terminal with no row for it
// and while a notice is shown. An empty line takes it away.
void console_status(std::string_view line);

} // namespace host::posix
