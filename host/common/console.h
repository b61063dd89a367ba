// Console output, the part every port shares: a terminal gets the picture by position (a
// Screen); a pipe or a file gets the program's bytes exactly, gathered into large writes and
// sent at least every millisecond. Each port writes them its own way.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>

#include "host/common/screen.h"

namespace host {

class Console {
public:
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) = delete;
  Console& operator=(Console&&) = delete;

  // host.h's console services. The terminal places its own cursor; gotoxy only matters there.
  void gotoxy(int x, int y);
  void put(char c);
  void put(std::span<const char> text);
  void print(const char* text);
  void flush();

  // Everything painted and not yet written goes out now: before an end, a suspend or a sleep.
  void finish();
  // The screen was cleared: the newest picture, in full, at once.
  void repaint();
  // A key was read: the picture that shows its effect goes out without waiting.
  void key_read();
  // A pass took long (it saved the EEPROM file): the next picture looks at the clock.
  void slow_pass() { until_look_ = 1; }
  // The output is a terminal, which gets the picture by position (known from the first output).
  [[nodiscard]] bool to_terminal() const { return terminal_; }

protected:
  explicit Console(Screen& screen) : screen_(screen) {}
  ~Console() = default;

  // The bytes gathered and not yet written.
  [[nodiscard]] std::span<const char8_t> gathered() const { return {block_.data(), used_}; }
  // The first n of them were written, or given up: the rest waits for the next write.
  void written(std::size_t n);

private:
  // Asked once, at the console's first output (the start-up scroll), which also takes the
  // terminal over; a program that never paints (the workbench's other commands) leaves it
  // alone.
  virtual bool output_is_terminal() = 0;
  // Writes what was gathered, as the output takes it.
  virtual void drain() = 0;
  // At the end: what was gathered goes out within the end's limits.
  virtual void drain_last() = 0;

  void decide();
  void drain_now();
  void gather(char c);

  static constexpr std::size_t BLOCK = std::size_t{64} * 1024;

  Screen& screen_;
  bool decided_ = false;
  bool terminal_ = false; // a plain flag after the first output, because every character asks
  // char8_t, not char: a store into the block then cannot alias `used_`, so a repaint's 144
  // characters gather without reloading it.
  std::array<char8_t, BLOCK> block_;
  std::size_t used_ = 0;
  std::chrono::steady_clock::time_point last_write_{};
  int until_look_ = 1;
};

} // namespace host
