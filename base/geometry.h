// Sizes of the simulated parts: the LCD, the console picture that shows it, the EEPROM and its
// two cells the hardware itself knows. The bottom layer: the firmware, the hardware and every
// host share these facts, and this header includes nothing of theirs.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t LCD_ROWS = 6;
inline constexpr uint8_t LCD_COLS = 20;
inline constexpr uint16_t LCD_CELLS = LCD_ROWS * LCD_COLS;

// A repaint: per row '*', the 20 cells, '*', line feed, carriage return.
inline constexpr std::size_t FRAME_COLS = LCD_COLS + 2;
inline constexpr std::size_t FRAME_ROW_BYTES = FRAME_COLS + 2;
inline constexpr std::size_t FRAME_BYTES = LCD_ROWS * FRAME_ROW_BYTES;
// The start-up scroll: two strings of 29 line feeds.
inline constexpr std::size_t SCROLL_BYTES = 58;

inline constexpr uint16_t EEPROM_CELLS = 256;
// The image is valid while cell 0 holds the marker; cell 255 holds the bootloader request.
inline constexpr uint16_t EEPROM_MARKER_CELL = 0;
inline constexpr uint8_t EEPROM_MARKER = 0xAA;
inline constexpr uint16_t EEPROM_BOOTLOADER_CELL = 255;
