// The program's command line as the program was given it, recorded once at its start: what
// the worker pool starts this program again with.
#pragma once

#include <string>
#include <vector>

namespace host {

// The program's arguments, argv[0] first, in UTF-8: what the user typed, whatever the system's
// code page for narrow text. They are kept for recorded_arguments().
std::vector<std::string> arguments(int argc, char** argv);

// What arguments() last returned; empty when it was never called.
const std::vector<std::string>& recorded_arguments();

} // namespace host
