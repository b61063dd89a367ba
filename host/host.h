// The PC services under the simulated hardware: console, keyboard, EEPROM file and process exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

// Console. Output is gathered and reaches the console at flush(), one picture at a time.
void gotoxy(int x, int y);
void hide_cursor();
void put(char c);
void print(const char* text);
void flush();

// Keyboard, never waiting: kbhit() tells whether getch() has a character.
bool kbhit();
uint8_t getch();

// "eeprom.bin" in the current directory. Failures are absorbed: load() returns the bytes read,
// store() leaves the file as it was.
std::size_t eeprom_load(std::span<uint8_t> image);
void eeprom_store(std::span<const uint8_t> image);

[[noreturn]] void exit(int status);

} // namespace host
