// Internal state of the simulated hardware, shared by its own modules and its tests.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"
#include "hw/board.h"

// LCD text buffer: cell = row * 20 + column.
extern std::array<char, LCD_CELLS> lcdram;
extern uint16_t p;
extern uint8_t bPaint;
void gotox1y1();

// HD44780 bus: the two nibble images of the next transfer (the port is in hw/board.h).
extern uint8_t a, b;
void LCD44780BusWrite();

// EEPROM image.
extern std::array<uint8_t, EEPROM_CELLS> eeprom;

// HWLoop's pass counter: its place in RAM, and back to its value at program load.
RamArea HWLoopRam();
void HWLoopPowerOn();
