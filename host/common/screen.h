// The picture on a terminal, the part every port shares: the console's rows kept as the
// firmware painted them, so that they can be placed row by row and the terminal never scrolls,
// and when a picture goes out: at most about 120 times a second, at once after a key or a
// clear. Each port draws it its own way.
#pragma once

#include <array>
#include <chrono>

#include "base/geometry.h"

namespace host {

class Screen {
public:
  using Rows = std::array<std::array<char, FRAME_COLS>, LCD_ROWS>;

  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  Screen(Screen&&) = delete;
  Screen& operator=(Screen&&) = delete;

  void gotoxy(int x, int y);
  void put(char c);
  // Text outside the picture (the start-up scroll): written as it is at the next flush, then
  // the screen cleared.
  void print(const char* text);
  // A picture is complete.
  void flush();
  // Everything painted and not yet shown goes out now.
  void finish();
  // The screen was cleared: the newest picture, in full, at once.
  void repaint();
  // A key was read: the picture that shows its effect goes out without waiting.
  void key_read();

protected:
  Screen();
  ~Screen() = default;

  [[nodiscard]] const Rows& rows() const { return rows_; }
  // The newest picture again at once, as it is (something beside it changed), when there is
  // one.
  void show_again();

private:
  // The rows on the terminal, the screen cleared first when `clear`.
  virtual void draw(bool clear) = 0;
  // Text outside the picture, held until write_text().
  virtual void add_text(const char* text) = 0;
  // The held text, then the screen cleared.
  virtual void write_text() = 0;

  void paint();

  Rows rows_;
  int cx_ = 0;
  int cy_ = 0;
  bool text_pending_ = false; // the start-up scroll, waiting for its flush
  bool have_picture_ = false;
  bool waiting_ = false; // a picture newer than the one on the screen
  bool urgent_ = false;
  bool clear_first_ = false;
  std::chrono::steady_clock::time_point last_paint_{};
};

} // namespace host
