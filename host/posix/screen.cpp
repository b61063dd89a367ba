// The picture on a terminal: host/common/screen.h's rows, placed by position in one write each,
// so the terminal never scrolls; a terminal too small for them gets what fits and the size they
// need.
#include "host/posix/screen.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "base/geometry.h"
#include "host/common/cp437.h"
#include "host/posix/console.h"
#include "host/posix/signals.h"
#include "host/posix/terminal.h"
#include "platform/posix/write_all.h"

namespace host::posix::screen {
namespace {

constexpr int NEED_COLS = static_cast<int>(FRAME_COLS);
// The picture and the line below it, where the shell's prompt comes back.
constexpr int NEED_ROWS = LCD_ROWS + 1;
constexpr int NOTICE_ROW = LCD_ROWS + 2;
// The size first: on a narrow terminal the part that fits still says it.
constexpr std::string_view HINT =
    "22x7 needed: pesadora needs a terminal of at least 22 columns and 7 rows";

int term_rows = 24;
int term_cols = 80;
bool sized = false;

// Room for every row as three-byte glyphs, the control sequences and the start-up scroll.
std::array<char, 2048> out;
std::size_t used = 0;
std::array<char, 256> notice_text;
std::size_t notice_len = 0;
std::array<char, 256> status_text;
std::size_t status_len = 0;
bool status_due = false; // the status line changed since the last picture

void emit(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), out.size() - used);
  std::copy_n(bytes.data(), n, out.data() + used);
  used += n;
}

void move_to(int row) {
  std::array<char, 16> seq{};
  const int n = std::snprintf(seq.data(), seq.size(), "\x1b[%d;1H", row);
  if (n > 0) emit(std::string_view(seq.data(), static_cast<std::size_t>(n)));
}

// A character of UTF-8 text; a control byte is shown, not obeyed.
void glyph_utf8(char c) {
  const auto byte = static_cast<unsigned char>(c);
  emit(byte < 0x20 || byte == 0x7F ? std::string_view("?") : std::string_view(&c, 1));
}

void glyph(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) {
    emit(cp437_utf8(byte));
  } else if (byte < 0x20 || byte == 0x7F) {
    emit("?"); // a control byte would steer the terminal instead of showing
  } else {
    emit(std::string_view(&c, 1));
  }
}

void query_size() {
  sized = true;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows = ws.ws_row;
    term_cols = ws.ws_col;
  }
}

void write_notice() {
  if (notice_len == 0) return;
  if (term_rows < NOTICE_ROW) {
    leave_below(0);
    say_when_given_back(std::string_view(notice_text.data(), notice_len));
    return;
  }
  say_when_given_back({});
  leave_below(std::min(term_rows, NOTICE_ROW + static_cast<int>(notice_len - 1) / term_cols));
  std::array<char, 320> line{};
  const int n = std::snprintf(line.data(), line.size(), "\x1b[%d;1H\x1b[2K%.*s", NOTICE_ROW,
                              static_cast<int>(notice_len), notice_text.data());
  if (n > 0) {
    static_cast<void>(write_all(STDERR_FILENO, line.data(),
                                std::min(static_cast<std::size_t>(n), line.size() - 1), ending));
  }
}

// On the notice's row, which it gives way to; one column is kept free so that the terminal
// never wraps it, and a terminal without that row gets none.
void emit_status() {
  const bool changed = std::exchange(status_due, false);
  if (notice_len != 0 || (status_len == 0 && !changed)) return;
  if (term_rows < NOTICE_ROW) {
    leave_below(0);
    return;
  }
  move_to(NOTICE_ROW);
  emit("\x1b[2K");
  int columns = 0;
  for (std::size_t i = 0; i < status_len; ++i) {
    const auto byte = static_cast<unsigned char>(status_text[i]);
    if ((byte & 0xC0U) != 0x80U && ++columns >= term_cols) break; // a UTF-8 character starts
    glyph_utf8(status_text[i]);
  }
  leave_below(status_len > 0 ? NOTICE_ROW : 0);
}

// The rows, the size hint on a small terminal and the status line, in one write; after a
// clear, the notice again.
void draw_rows(const Screen::Rows& rows, bool clear) {
  if (!sized) query_size();
  used = 0;
  emit("\x1b[?25l");
  if (clear) emit("\x1b[2J");
  const bool small = term_cols < NEED_COLS || term_rows < NEED_ROWS;
  const int shown = small ? std::min<int>(LCD_ROWS, term_rows - 1) : LCD_ROWS;
  const auto width = static_cast<std::size_t>(std::min(NEED_COLS, term_cols));
  for (int r = 0; r < shown; ++r) {
    move_to(r + 1);
    for (std::size_t c = 0; c < width; ++c) glyph(rows[static_cast<std::size_t>(r)][c]);
  }
  if (small) {
    move_to(std::min(NEED_ROWS, term_rows));
    emit("\x1b[2K");
    emit(HINT.substr(0, static_cast<std::size_t>(term_cols)));
  }
  if (clear || status_due) emit_status();
  if (!write_all(STDOUT_FILENO, out.data(), used, ending)) console_lost(errno);
  used = 0;
  if (clear) write_notice();
}

class Tty final : public Screen {
public:
  using Screen::show_again;

private:
  void draw(bool clear) override { draw_rows(rows(), clear); }
  void add_text(const char* text) override { emit(text); }
  void write_text() override {
    emit("\x1b[H\x1b[2J"); // on a tall terminal, what the scroll did not reach
    if (!write_all(STDOUT_FILENO, out.data(), used, ending)) console_lost(errno);
    used = 0;
  }
};
Tty tty;

} // namespace

Screen& instance() { return tty; }

void resized() {
  query_size();
  tty.repaint();
}

void notice(const char* sentence, std::size_t n) {
  notice_len = std::min(n, notice_text.size());
  std::copy_n(sentence, notice_len, notice_text.data());
  if (!sized) query_size();
  write_notice();
}

void status(const char* line, std::size_t n) {
  status_len = std::min(n, status_text.size());
  std::copy_n(line, status_len, status_text.data());
  status_due = true;
  tty.show_again();
}

} // namespace host::posix::screen
