// The PC services under the simulated hardware: console, keyboard, EEPROM file and process exit.
// Each target links one implementation: host/posix for the program, host/memory for the tests,
// fuzzers, benchmarks and the scenario runner.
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

// The EEPROM file. eeprom_load() fills the image at start-up and returns the bytes read.
// Written cells reach the file together at the end of the pass that wrote them.
std::size_t eeprom_load(std::span<uint8_t> image);
void eeprom_write(uint8_t cell, uint8_t value);

// The end of the start-up and of every main-loop pass: the pass's cells are saved, and what
// happened outside (a signal, a resized terminal) is answered.
void pass_end();

// Ends the program after saving and showing everything the passes produced.
[[noreturn]] void exit(int status);

} // namespace host
