// Test doubles of the host's console, keyboard and exit, for running the firmware in a test.
#pragma once

#include <string>
#include <string_view>

namespace fake {

// Every byte the console received, in order; cleared by the tests at will.
extern std::string console;
// Number of flush() calls: one per picture.
extern int flushes;

// Keys waiting at the keyboard, delivered one per getch().
void type(std::string_view keys);

// Thrown by host::exit, so a test sees the status instead of the process ending.
struct Exit {
  int status;
};

} // namespace fake
