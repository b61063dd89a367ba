// Menu user interface: tree queries, the six-row panel, keys and editing, line composition.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"

// The panel is the LCD's: one row of the panel per row of the LCD, a line as wide as it.
inline constexpr uint8_t PAN_ROWS = LCD_ROWS;
inline constexpr uint8_t LINE_COLS = LCD_COLS;
// The menu tree's root node.
inline constexpr uint16_t UI_ROOT = 1;

extern std::array<char, LINE_COLS> s;
extern uint16_t blink;
extern std::array<uint16_t, PAN_ROWS> pan;
extern uint8_t key;
extern uint8_t cupan;
extern uint8_t cupar;
extern uint8_t eui;
extern int32_t lauxe;
extern int32_t lauxv;

// Tree queries over the table's nodo/padre fields; 0 is "no node".
uint16_t primero(uint16_t x);
uint16_t ultimo(uint16_t x);
uint16_t anterior(uint16_t x);
uint16_t siguiente(uint16_t x);
uint16_t padre(uint16_t x);
uint16_t hijo(uint16_t x);

// Panel and cursor.
void UIReset();
void cursorup();
void cursordown();
void menuok();
void menuesc();
void scrolldown();
void scrollup();

// Keys and editing.
void UIRead();
void edit();
void incrementaaux();
void decrementaaux();
void edit_ok();

// Line composition and painting.
void view(uint16_t n);
void GenLin(uint16_t n);
void UIWrite();
