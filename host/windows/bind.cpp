// The host of the program on the Windows console, a pipe or a file: host.h's services bound to
// windows.
#include "host/host.h"
#include "host/windows/port.h"

namespace host {
void gotoxy(int x, int y) { windows::gotoxy(x, y); }
void hide_cursor() { windows::hide_cursor(); }
void put(char c) { windows::put(c); }
void put(std::span<const char> text) { windows::put(text); }
void print(const char* text) { windows::print(text); }
void flush() { windows::flush(); }
bool kbhit() { return windows::kbhit(); }
uint8_t getch() { return windows::getch(); }
std::size_t eeprom_load(std::span<uint8_t> image) { return windows::eeprom_load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { windows::eeprom_write(cell, value); }
void pass_end() { windows::pass_end(); }
void exit(int status) { windows::exit(status); }
} // namespace host
