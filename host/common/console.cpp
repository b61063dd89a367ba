// The console's output on every port: the picture to the port's screen, or the program's bytes
// gathered for the port's writes.
#include "host/common/console.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {
// A reader never waits longer than this for a picture that was painted.
constexpr auto LATENCY = std::chrono::milliseconds(1);
// The clock is read every few pictures: a pass takes well under a microsecond, and a pass
// that saved the EEPROM file asks for the next picture to look at it.
constexpr int PICTURES_PER_LOOK = 16;
} // namespace

void Console::decide() {
  if (decided_) return;
  decided_ = true;
  terminal_ = output_is_terminal();
}

void Console::written(std::size_t n) {
  n = std::min(n, used_);
  std::memmove(block_.data(), block_.data() + n, used_ - n);
  used_ -= n;
}

void Console::drain_now() {
  drain();
  last_write_ = std::chrono::steady_clock::now();
}

void Console::gather(char c) {
  if (used_ == block_.size()) {
    drain_now();
    // A signal to end cut the write short and the block is still full: it goes out now.
    if (used_ == block_.size()) drain_last();
  }
  block_[used_++] = static_cast<char8_t>(c);
}

void Console::gotoxy(int x, int y) {
  decide();
  if (terminal_) screen_.gotoxy(x, y);
}

void Console::put(char c) {
  if (terminal_) {
    screen_.put(c);
  } else {
    gather(c);
  }
}

void Console::put(std::span<const char> text) {
  if (terminal_) {
    for (const char c : text) screen_.put(c);
  } else if (text.size() <= block_.size() - used_) {
    std::memcpy(block_.data() + used_, text.data(), text.size());
    used_ += text.size();
  } else {
    for (const char c : text) gather(c);
  }
}

void Console::print(const char* text) {
  decide();
  if (terminal_) {
    screen_.print(text);
    return;
  }
  for (const char* c = text; *c != '\0'; ++c) gather(*c);
}

void Console::flush() {
  decide();
  if (terminal_) {
    screen_.flush();
  } else if (--until_look_ <= 0) {
    until_look_ = PICTURES_PER_LOOK;
    if (std::chrono::steady_clock::now() - last_write_ >= LATENCY) drain_now();
  }
}

void Console::finish() {
  if (terminal_) {
    screen_.finish();
  } else {
    drain_last();
  }
}

void Console::repaint() {
  if (terminal_) screen_.repaint();
}

void Console::key_read() {
  if (terminal_) screen_.key_read();
}

} // namespace host
