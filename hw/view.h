// What the programs around the simulated hardware may see of it: the LCD's text, row by row or
// whole, and the EEPROM image, read-only; and the one way in, a whole EEPROM image laid over
// the cells (the workbench runs the firmware's own cell operations on an image that way).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/geometry.h"

// The LCD's cells, row by row (cell = row * LCD_COLS + column), in code page 437.
std::span<const char, LCD_CELLS> LCDText();
// One row of LCD_COLS cells, 0 (top) to LCD_ROWS - 1.
std::string_view LCDRow(uint8_t row);
// The six rows, each a string of LCD_COLS bytes: the one picture every reader takes.
using LCDPicture = std::array<std::string, LCD_ROWS>;
LCDPicture LCDReadPicture();
// The same of cells copied from the LCD earlier (a front panel's snapshot).
LCDPicture LCDPictureOf(std::span<const char, LCD_CELLS> cells);

// The EEPROM's cells as the firmware last wrote or loaded them.
std::span<const uint8_t, EEPROM_CELLS> EEPROMImage();
// Lays an image (at most EEPROM_CELLS bytes) over the first cells, without handing them to the
// host's file.
void EEPROMSetImage(std::span<const uint8_t> image);
