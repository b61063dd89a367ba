// LCD text buffer of 6 x 20 cells and its view on the PC console.
#include "host/host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

std::array<char, LCD_CELLS> lcdram;
uint16_t p;
uint8_t bPaint;

namespace {
constexpr uint8_t ROWS = LCD_ROWS;
constexpr uint8_t COLS = LCD_COLS;
std::array<char, FRAME_BYTES> frame;
constexpr const char* SCROLL = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
} // namespace

void LCDReset() {
  p = 0;
  lcdram.fill(' ');
  bPaint = 1;
  host::print(SCROLL);
  host::print(SCROLL);
  host::flush();
}

void LCDGotoXY(uint8_t x, uint8_t y) { p = static_cast<uint16_t>(y * COLS + x); }

void LCDWrite(char c) {
  if (p < LCD_CELLS) {
    lcdram[p] = c;
    ++p;
  }
  bPaint = 1;
}

void gotox1y1() {
  host::gotoxy(1, 1);
  host::hide_cursor();
}

void LCDDisplay() {
  if (bPaint == 0) return;
  bPaint = 0;
  gotox1y1();
  // The console's picture, framed row by row, handed to the host whole. Every byte of it is
  // written before it goes, so the buffer needs no reset at power-on.
  std::size_t o = 0;
  for (uint8_t r = 0; r < ROWS; ++r) {
    frame[o++] = '*';
    for (uint8_t c = 0; c < COLS; ++c) frame[o++] = lcdram[r * COLS + c];
    frame[o++] = '*';
    frame[o++] = '\n';
    frame[o++] = '\r';
  }
  host::put(frame);
  host::flush();
}
