// The host of the tests, fuzzers and benchmarks: everything in memory: host.h's services bound to
// memory.
#include "host/host.h"
#include "host/memory/memory_host.h"

namespace host {
void gotoxy(int x, int y) { memory::gotoxy(x, y); }
void hide_cursor() { memory::hide_cursor(); }
void put(char c) { memory::put(c); }
void put(std::span<const char> text) { memory::put(text); }
void print(const char* text) { memory::print(text); }
void flush() { memory::flush(); }
bool kbhit() { return memory::kbhit(); }
uint8_t getch() { return memory::getch(); }
std::size_t eeprom_load(std::span<uint8_t> image) { return memory::eeprom_load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { memory::eeprom_write(cell, value); }
void pass_end() { memory::pass_end(); }
void exit(int status) { memory::exit(status); }
} // namespace host
