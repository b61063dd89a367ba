// The program: the firmware's start-up, then its main loop for ever, each pass ended by the
// host. --help and --version answer without touching the terminal, and say when their
// answer could not be written.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/cycle.h"

namespace {

constexpr const char* USAGE = R"(Usage: pesadora [-h | --help | --version]
A PC simulator of a weighing-machine controller's firmware: its 6x20 LCD on this
terminal or console (or the firmware's exact bytes into a pipe or a file), its
five-key keypad on the keyboard, its 256-byte EEPROM in a file.

Options:
  -h, --help show this help and exit
  --version  show the version and exit

Keys (lower case):
  c  cursor down; while a value is edited, value - 1
  x  cursor up; while a value is edited, value + 1
  v  OK: open a submenu, start an edit or run an action; confirm an edit
  z  back to the parent menu; discard an edit
  e  the stop key (no visible effect)
Ctrl-C ends it; on a POSIX terminal, Ctrl-Z suspends it.

The EEPROM lives in eeprom.bin in the current directory: 256 raw bytes, written
with the defaults at a first start.

See pesadora-lab for scenarios, EEPROM images and paced runs.
)";

// The exit status, or -1 to run.
int answer(int argc, char** argv) {
  if (argc == 1) return -1;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    static_cast<void>(std::fputs(USAGE, stdout));
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("pesadora " PESADORA_VERSION);
    return 0;
  }
  static_cast<void>(std::fprintf(
      stderr, "pesadora: %s: unknown argument (pesadora takes -h, --help or --version)\n",
      argv[1]));
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (const int status = answer(argc, argv); status >= 0) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
    // The output's own sentence, as a run whose output fails says it; on every platform.
    static_cast<void>(std::fprintf(stderr, "pesadora: standard output cannot be written (%s).\n",
                                   std::strerror(errno)));
    return 1;
  }
  board::run([] { return true; });
  return 0;
}
