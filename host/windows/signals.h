// Ctrl-C, Ctrl-Break and the closing of the console: answered between two passes, so a pass
// is never cut in half and everything it painted and saved goes out first.
#pragma once

namespace host::windows {

void install_control_handler();

// At the end of a pass: ends the program when the console asked.
void answer_signals();

// The console asked the program to end; the pass under way finishes first.
bool ending();

// A workbench that ends its own way (writing a recording first) looks at ending() itself;
// answer_signals() then leaves the end to it.
void defer_end(bool deferred);
bool end_is_deferred();

} // namespace host::windows
