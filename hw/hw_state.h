// Internal state of the simulated hardware, shared by its own modules and its tests.
#pragma once

#include <array>
#include <cstdint>

#include "hw/geometry.h"

// LCD text buffer: cell = row * 20 + column.
extern std::array<char, LCD_CELLS> lcdram;
extern uint16_t p;
extern uint8_t bPaint;
void gotox1y1();

// HD44780 bus: the port and the two nibble images of the next transfer.
extern uint8_t PORTLCD;
extern uint8_t a, b;
void LCD44780BusWrite();

// The board's wiring of the LCD port; the only place a port value leaves the driver.
void LCDPortWrite(uint8_t v);

// EEPROM image.
extern std::array<uint8_t, EEPROM_CELLS> eeprom;

// HWLoop's pass counter back to its value at program load.
void HWLoopPowerOn();

// Every variable of the simulated hardware back to its value at program load.
void HWPowerOn();
