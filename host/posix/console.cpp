// Console output: a picture is gathered in memory and leaves in one write, so it never tears.
// A terminal gets cursor control and UTF-8; a pipe or a file gets the program's bytes only.
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/cp437.h"
#include "host/posix/terminal.h"
#include "host/posix/write_all.h"

namespace host {
namespace {

// Room for a picture with every cell a three-byte glyph, and the control sequences.
std::array<char, 1024> frame;
std::size_t used = 0;

bool to_terminal() {
  static const bool tty = posix::Terminal::instance().output_is_tty();
  return tty;
}

// A console that is gone loses the picture; the firmware does not look at its output.
void write_out(const char* data, std::size_t n) {
  static_cast<void>(posix::write_all(STDOUT_FILENO, data, n));
}

void append(std::string_view bytes) {
  if (used + bytes.size() > frame.size()) flush();
  if (bytes.size() > frame.size()) {
    write_out(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(frame.data() + used, bytes.data(), bytes.size());
  used += bytes.size();
}

} // namespace

void gotoxy(int x, int y) {
  if (!to_terminal()) return;
  std::array<char, 32> seq{};
  const int n = std::snprintf(seq.data(), seq.size(), "\x1b[%d;%dH", y, x);
  if (n > 0) append(std::string_view(seq.data(), static_cast<std::size_t>(n)));
}

void hide_cursor() {
  if (to_terminal()) append("\x1b[?25l");
}

void put(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (to_terminal() && byte >= 0x80) {
    append(posix::cp437_utf8(byte));
  } else if (used < frame.size()) {
    frame[used++] = c;
  } else {
    append(std::string_view(&c, 1));
  }
}

void print(const char* text) { append(text); }

void flush() {
  write_out(frame.data(), used);
  used = 0;
}

} // namespace host
