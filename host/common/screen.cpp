// The picture's rows and the pace of its repaints, for every port's terminal.
#include "host/common/screen.h"

namespace host {
namespace {
// About 120 pictures a second: as many as a person can see, few enough for any terminal.
constexpr auto INTERVAL = std::chrono::microseconds(8333);
} // namespace

Screen::Screen() : rows_() {
  for (auto& r : rows_) r.fill(' ');
}

void Screen::gotoxy(int x, int y) {
  cx_ = x - 1;
  cy_ = y - 1;
}

void Screen::put(char c) {
  if (c == '\n') {
    ++cy_;
    cx_ = 0; // the console's text mode writes a line feed as CR LF
  } else if (c == '\r') {
    cx_ = 0;
  } else {
    if (cx_ >= 0 && cy_ >= 0 && cy_ < LCD_ROWS && cx_ < static_cast<int>(FRAME_COLS)) {
      rows_[static_cast<std::size_t>(cy_)][static_cast<std::size_t>(cx_)] = c;
    }
    ++cx_;
  }
}

void Screen::print(const char* text) {
  // Old text scrolls away into the terminal's history, as on the console.
  add_text(text);
  text_pending_ = true;
}

void Screen::flush() {
  if (text_pending_) {
    write_text();
    text_pending_ = false;
    return;
  }
  have_picture_ = true;
  if (clear_first_ || urgent_ || std::chrono::steady_clock::now() - last_paint_ >= INTERVAL) {
    paint();
  } else {
    waiting_ = true;
  }
}

void Screen::finish() {
  if (text_pending_) flush();
  if (waiting_) paint();
}

void Screen::repaint() {
  clear_first_ = true;
  show_again();
}

void Screen::key_read() { urgent_ = true; }

void Screen::show_again() {
  if (have_picture_) paint();
}

void Screen::paint() {
  draw(clear_first_);
  clear_first_ = false;
  urgent_ = false;
  waiting_ = false;
  last_paint_ = std::chrono::steady_clock::now();
}

} // namespace host
