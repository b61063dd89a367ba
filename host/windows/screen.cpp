// The picture on the Windows console. The console's rows are kept as the firmware painted them
// and placed row by row at the window's top-left, so the console never scrolls. A console with
// control sequences gets them and the text in one WriteConsoleW; an older one gets the
// rectangle of characters in one WriteConsoleOutputW. Either way the glyphs are UTF-16, so the
// console's code page plays no part.
#include "host/windows/screen.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cwchar>
#include <string>
#include <windows.h>

#include "host/common/cp437.h"
#include "host/windows/console.h"
#include "host/windows/terminal.h"
#include "hw/geometry.h"

namespace host::windows::screen {
namespace {

using Clock = std::chrono::steady_clock;
// About 120 pictures a second: as many as a person can see, few enough for any console.
constexpr auto INTERVAL = std::chrono::microseconds(8333);
constexpr int NOTICE_ROW = LCD_ROWS + 2;

using Rows = std::array<std::array<char, FRAME_COLS>, LCD_ROWS>;
Rows rows_shown = [] {
  Rows g{};
  for (auto& r : g) r.fill(' ');
  return g;
}();
int cx = 0;
int cy = 0;

bool raw_pending = false; // the start-up scroll, waiting for its flush
bool have_picture = false;
bool waiting = false; // a picture newer than the one on the console
bool urgent = false;
bool clear_first = false;
Clock::time_point last_paint{};
std::wstring raw_text;

HANDLE out() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// The UTF-16 glyph of each code page 437 byte; a control byte is shown, not obeyed.
const std::array<wchar_t, 256>& glyphs() {
  static const std::array<wchar_t, 256> table = [] {
    std::array<wchar_t, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b) {
      const auto byte = static_cast<unsigned char>(b);
      if (byte < 0x20 || byte == 0x7F) {
        t[b] = L'?';
      } else if (byte < 0x80) {
        t[b] = static_cast<wchar_t>(byte);
      } else {
        const std::string_view utf8 = cp437_utf8(byte);
        wchar_t w = L'?';
        if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w, 1) !=
            1) {
          w = L'?';
        }
        t[b] = w;
      }
    }
    return t;
  }();
  return table;
}

wchar_t glyph(char c) { return glyphs()[static_cast<unsigned char>(c)]; }

SMALL_RECT window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out(), &info) == 0) return SMALL_RECT{0, 0, 79, 24};
  return info.srWindow;
}

void write_console(HANDLE h, const std::wstring& text) {
  DWORD done = 0;
  if (WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) == 0) {
    console_lost(GetLastError());
  }
}

void clear_window() {
  const SMALL_RECT w = window();
  const auto width = static_cast<DWORD>(w.Right - w.Left + 1);
  for (SHORT row = w.Top; row <= w.Bottom; ++row) {
    DWORD done = 0;
    static_cast<void>(FillConsoleOutputCharacterW(out(), L' ', width, COORD{w.Left, row}, &done));
  }
  static_cast<void>(SetConsoleCursorPosition(out(), COORD{w.Left, w.Top}));
}

void paint_sequences() {
  std::wstring text = clear_first ? L"\x1b[2J" : L"";
  const SMALL_RECT w = window();
  const auto width =
      std::min<std::size_t>(FRAME_COLS, static_cast<std::size_t>(w.Right - w.Left + 1));
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    std::array<wchar_t, 16> move{};
    const int n = std::swprintf(move.data(), move.size(), L"\x1b[%zu;1H", r + 1);
    if (n > 0) text.append(move.data(), static_cast<std::size_t>(n));
    for (std::size_t c = 0; c < width; ++c) text += glyph(rows_shown[r][c]);
  }
  write_console(out(), text);
}

void paint_cells() {
  if (clear_first) clear_window();
  std::array<CHAR_INFO, FRAME_COLS * LCD_ROWS> cells{};
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    for (std::size_t c = 0; c < FRAME_COLS; ++c) {
      CHAR_INFO& cell = cells[r * FRAME_COLS + c];
      cell.Char.UnicodeChar = glyph(rows_shown[r][c]);
      cell.Attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    }
  }
  const SMALL_RECT w = window();
  SMALL_RECT region{w.Left, w.Top, static_cast<SHORT>(w.Left + FRAME_COLS - 1),
                    static_cast<SHORT>(w.Top + LCD_ROWS - 1)};
  if (WriteConsoleOutputW(out(), cells.data(), COORD{FRAME_COLS, LCD_ROWS}, COORD{0, 0}, &region) ==
      0) {
    console_lost(GetLastError());
  }
}

void paint() {
  if (Terminal::instance().sequences()) {
    paint_sequences();
  } else {
    paint_cells();
  }
  clear_first = false;
  urgent = false;
  waiting = false;
  last_paint = Clock::now();
}

} // namespace

void gotoxy(int x, int y) {
  cx = x - 1;
  cy = y - 1;
}

void put(char c) {
  if (c == '\n') {
    ++cy;
    cx = 0; // the console's text mode writes a line feed as CR LF
  } else if (c == '\r') {
    cx = 0;
  } else {
    if (cx >= 0 && cy >= 0 && cy < LCD_ROWS && cx < static_cast<int>(FRAME_COLS)) {
      rows_shown[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] = c;
    }
    ++cx;
  }
}

void print(const char* text) {
  // Old text scrolls away into the console's history.
  for (const char* c = text; *c != '\0'; ++c) {
    raw_text += *c == '\n' ? std::wstring(L"\r\n") : std::wstring(1, glyph(*c));
  }
  raw_pending = true;
}

void flush() {
  if (raw_pending) {
    write_console(out(), raw_text);
    raw_text.clear();
    raw_pending = false;
    if (Terminal::instance().sequences()) {
      write_console(out(), L"\x1b[H\x1b[2J");
    } else {
      clear_window();
    }
    return;
  }
  have_picture = true;
  if (clear_first || urgent || Clock::now() - last_paint >= INTERVAL) {
    paint();
  } else {
    waiting = true;
  }
}

void finish() {
  if (raw_pending) flush();
  if (waiting) paint();
}

void repaint() {
  clear_first = true;
  if (have_picture) paint();
}

void key_read() { urgent = true; }

void notice(std::string_view sentence) {
  std::wstring text(sentence.size(), L' ');
  const int n = MultiByteToWideChar(CP_UTF8, 0, sentence.data(), static_cast<int>(sentence.size()),
                                    text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const SMALL_RECT w = window();
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  static_cast<void>(
      SetConsoleCursorPosition(err, COORD{w.Left, static_cast<SHORT>(w.Top + NOTICE_ROW - 1)}));
  const auto width = static_cast<std::size_t>(std::max(1, w.Right - w.Left + 1));
  leave_below(NOTICE_ROW + static_cast<int>((text.size() + width - 1) / width) - 1);
  write_console(err, text);
}

} // namespace host::windows::screen
