// The host of the program on a POSIX terminal, pipe or file: host.h's services bound to posix.
#include "host/host.h"
#include "host/posix/port.h"

namespace host {
void gotoxy(int x, int y) { posix::gotoxy(x, y); }
void hide_cursor() { posix::hide_cursor(); }
void put(char c) { posix::put(c); }
void put(std::span<const char> text) { posix::put(text); }
void print(const char* text) { posix::print(text); }
void flush() { posix::flush(); }
bool kbhit() { return posix::kbhit(); }
uint8_t getch() { return posix::getch(); }
std::size_t eeprom_load(std::span<uint8_t> image) { return posix::eeprom_load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { posix::eeprom_write(cell, value); }
void pass_end() { posix::pass_end(); }
void exit(int status) { posix::exit(status); }
} // namespace host
