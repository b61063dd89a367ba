// Signals: what ends, stops or resizes the simulator is answered between two passes, so a
// pass is never cut in half and everything it painted and saved goes out first.
#pragma once

#include <csignal>
#include <cstdint>

namespace host::posix {

// With a terminal, every fatal signal also gives the terminal back. SIGXFSZ is ignored
// whether or not there is one (ignore_file_size_limit()).
void install_signals(bool terminal);

// SIGXFSZ ignored, for the simulator and the workbench alike: a file that would grow past
// the process's limit fails to be written (EFBIG), and the program says so and runs on.
void ignore_file_size_limit();

// At the end of a pass: ends the program, suspends it or repaints, as the signals ask.
void answer_signals();

// A workbench that ends its own way (writing a recording first) looks at ending() itself;
// answer_signals() then leaves a signal to end to it.
void defer_end(bool deferred);
bool end_is_deferred();

// A signal to end has arrived; the pass under way finishes first.
bool ending();

// Counts the suspends the program came back from; pacing starts afresh after each.
uint32_t resumes();

} // namespace host::posix
