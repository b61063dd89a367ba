// The picture on the Windows console: host/common/screen.h's rows placed row by row at the
// window's top-left, so the console never scrolls. A console with control sequences gets them
// and the text in one WriteConsoleW; an older one gets the rectangle of characters in one
// WriteConsoleOutputW. Either way the glyphs are UTF-16, so the console's code page plays no
// part.
#include "host/windows/screen.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>
#include <windows.h>

#include "base/geometry.h"
#include "host/common/cp437.h"
#include "host/windows/console.h"
#include "host/windows/terminal.h"

namespace host::windows::screen {
namespace {

// Counted from 1 at the window's top, so one row stays empty between the picture and a notice;
// notice() subtracts 1 to get the buffer row.
constexpr int NOTICE_ROW = LCD_ROWS + 2;

// Text gathered by add_text() as finished glyphs and line ends, held until write_text() sends and
// empties it.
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
        // Room for one UTF-16 unit only, so each byte fills exactly one cell and columns stay
        // aligned; a failed conversion falls back to the question mark.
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

// Through unsigned char, because a signed char of 0xB0 is -80 and would index outside the table.
wchar_t glyph(char c) { return glyphs()[static_cast<unsigned char>(c)]; }

SMALL_RECT window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Both edges are inclusive, so 0 to 79 and 0 to 24 stand for 80 columns by 25 rows when the
  // console gives no answer.
  if (GetConsoleScreenBufferInfo(out(), &info) == 0) return SMALL_RECT{0, 0, 79, 24};
  return info.srWindow;
}

void write_console(HANDLE h, const std::wstring& text) {
  DWORD done = 0;
  if (WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) == 0) {
    console_lost(GetLastError());
  }
}

// Blanks only the rows in view, so text scrolled above the window stays in the buffer.
void clear_window() {
  const SMALL_RECT w = window();
  const auto width = static_cast<DWORD>(w.Right - w.Left + 1);
  for (SHORT row = w.Top; row <= w.Bottom; ++row) {
    DWORD done = 0;
    static_cast<void>(FillConsoleOutputCharacterW(out(), L' ', width, COORD{w.Left, row}, &done));
  }
  static_cast<void>(SetConsoleCursorPosition(out(), COORD{w.Left, w.Top}));
}

void paint_sequences(const Screen::Rows& rows, bool clear) {
  std::wstring text = clear ? L"\x1b[2J" : L"";
  const SMALL_RECT w = window();
  // A row longer than the window would wrap and spill onto the next one; a window from column 0 to
  // 39 gets 40 characters a row.
  const auto width =
      std::min<std::size_t>(FRAME_COLS, static_cast<std::size_t>(w.Right - w.Left + 1));
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    std::array<wchar_t, 16> move{};
    // Sequences count rows from 1, so r = 0 gives row 1. Each row gets its own move instead of a
    // line end, which could scroll the window.
    const int n = std::swprintf(move.data(), move.size(), L"\x1b[%zu;1H", r + 1);
    if (n > 0) text.append(move.data(), static_cast<std::size_t>(n));
    for (std::size_t c = 0; c < width; ++c) text += glyph(rows[r][c]);
  }
  write_console(out(), text);
}

void paint_cells(const Screen::Rows& rows, bool clear) {
  if (clear) clear_window();
  std::array<CHAR_INFO, FRAME_COLS * LCD_ROWS> cells{};
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    for (std::size_t c = 0; c < FRAME_COLS; ++c) {
      CHAR_INFO& cell = cells[r * FRAME_COLS + c];
      cell.Char.UnicodeChar = glyph(rows[r][c]);
      // Each cell carries its own colour: zero here would paint black on black.
      cell.Attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    }
  }
  const SMALL_RECT w = window();
  // In buffer coordinates with inclusive edges, hence the window's offset and the -1.
  SMALL_RECT region{w.Left, w.Top, static_cast<SHORT>(w.Left + FRAME_COLS - 1),
                    static_cast<SHORT>(w.Top + LCD_ROWS - 1)};
  if (WriteConsoleOutputW(out(), cells.data(), COORD{FRAME_COLS, LCD_ROWS}, COORD{0, 0}, &region) ==
      0) {
    console_lost(GetLastError());
  }
}

class ConsoleScreen final : public Screen {
  void draw(bool clear) override {
    // Asked at each draw, since this object exists before Terminal has found out what the console
    // can do.
    if (sequences()) {
      paint_sequences(rows(), clear);
    } else {
      paint_cells(rows(), clear);
    }
  }

  // Old text scrolls away into the console's history.
  void add_text(const char* text) override {
    for (const char* c = text; *c != '\0'; ++c) {
      // Only a line feed acts as a control; a carriage return or tab in the text comes out as a
      // question mark.
      raw_text += *c == '\n' ? std::wstring(L"\r\n") : std::wstring(1, glyph(*c));
    }
  }

  void write_text() override {
    // The text must go out before the window is cleared for the next picture.
    write_console(out(), raw_text);
    raw_text.clear();
    if (sequences()) {
      write_console(out(), L"\x1b[H\x1b[2J");
    } else {
      clear_window();
    }
  }
};
ConsoleScreen console_screen;

} // namespace

Screen& instance() { return console_screen; }

void notice(std::string_view sentence) {
  // UTF-8 never needs more UTF-16 units than it has bytes, so this size is enough and is cut down
  // afterwards.
  std::wstring text(sentence.size(), L' ');
  const int n = MultiByteToWideChar(CP_UTF8, 0, sentence.data(), static_cast<int>(sentence.size()),
                                    text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const SMALL_RECT w = window();
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  static_cast<void>(
      SetConsoleCursorPosition(err, COORD{w.Left, static_cast<SHORT>(w.Top + NOTICE_ROW - 1)}));
  const auto width = static_cast<std::size_t>(std::max(1, w.Right - w.Left + 1));
  // Rows are rounded up: 100 characters in 80 columns take (100 + 79) / 80 = 2, so give_back()
  // leaves the cursor below the second.
  leave_below(NOTICE_ROW + static_cast<int>((text.size() + width - 1) / width) - 1);
  write_console(err, text);
}

} // namespace host::windows::screen
