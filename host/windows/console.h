// The console's side of the host's own events: the end, a repaint, a key, a notice.
#pragma once

#include <cstdint>
#include <string_view>

namespace host::windows {

// Everything painted and not yet written goes out now: before an end.
void console_finish();
// The console's window changed: cleared and painted again at once.
void console_repaint();
// A pass took long (it saved the EEPROM file): the next picture looks at the clock.
void console_slow_pass();
// A key was read: the picture that shows its effect goes out without waiting.
void console_key_read();
// Standard output could not be written (the reader went away, a full disk): the first error
// is kept, and the program ends at the end of the pass.
void console_lost(uint32_t err);
uint32_t console_lost_error();
// Says so once on standard error.
void console_say_lost(uint32_t err);
// One sentence for the user on standard error; on the console, below the picture.
void console_notice(std::string_view sentence);

} // namespace host::windows
