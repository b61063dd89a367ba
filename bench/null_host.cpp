// Host for the in-process benchmarks: the console is a sink that discards every picture, the
// keyboard is idle, exit returns to the caller.
#include "host/host.h"

namespace host {
namespace {
volatile unsigned long sink = 0; // keeps the output's work from being optimized away
}
void gotoxy(int /*x*/, int /*y*/) {}
void hide_cursor() {}
void put(char c) { sink = sink + static_cast<unsigned char>(c); }
void print(const char* text) { sink = sink + static_cast<unsigned char>(text[0]); }
void flush() {}
bool kbhit() { return false; }
uint8_t getch() { return 0; }
void exit(int status) { throw status; }
} // namespace host
