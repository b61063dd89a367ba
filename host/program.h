// What a program asks of its host, beside what the firmware asks (services.inc): its name, the
// machine's name, its EEPROM file, the end and the suspends, and its output. Every platform's
// port implements this list in its program.cpp; the workbench reaches its host only through it
// and switched.h, and the machine through the platform: its command line
// (platform/arguments.h), its workers (platform/workers.h) and its files (platform/files.h,
// platform/eeprom_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The name the program's messages begin with ("pesadora" unless set).
void set_program_name(const char* name);

// The EEPROM file to use instead of "eeprom.bin"; an empty path keeps the image in memory.
void use_eeprom_file(std::string path);

// The machine's name on the network, for a report of where a run took place; empty when the
// system gives none.
std::string host_name();

// Whether standard input, or standard output, is a terminal.
bool input_is_terminal();
bool output_is_terminal();

// A request to end (a signal) has arrived; the pass under way finishes first.
bool end_requested();
// A program that ends its own way (writing a recording first) asks end_requested() itself;
// the end of a pass then leaves a request to end to it.
void defer_end(bool deferred);
// Counts the suspends the program came back from.
uint32_t resumes();

// The error number of the first failed write of the output, 0 while it goes out.
int output_lost();
// Says so once on standard error.
void say_output_lost(int err);
// Everything painted and not yet written goes out now: before an end or a pause.
void finish_output();
// One sentence for the user on standard error; on a terminal, below the picture.
void notice(std::string_view sentence);
// A line below the picture while the program runs; an empty line takes it away.
void status_line(std::string_view line);

// A server's way of ending: requests to end (SIGINT, SIGTERM, SIGHUP on POSIX) are held from
// hold_end_requests() on, called before any thread starts, and taken by one thread that waits
// in wait_for_end_request(); wake_end_waiter() ends that wait from another thread. A write to
// a peer that went away is then an error, never the end of the program.
void hold_end_requests();
void wait_for_end_request();
void wake_end_waiter();

// Waits until `microseconds` have passed, or, when `or_key` and the input is a terminal, until
// a key arrives, whichever comes first.
void pause(int64_t microseconds, bool or_key);

} // namespace host
