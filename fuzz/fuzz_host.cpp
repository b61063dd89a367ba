// Fuzzing host: in-memory EEPROM file, keys from the input, checked console pictures.
#include "fuzz/fuzz_host.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

namespace fuzzhost {
namespace {
// Both spans only view the caller's bytes, which must outlive the run.
std::span<const uint8_t> file_in;
std::span<const uint8_t> keys_in;
std::size_t next_key = 0;
// Larger than either expected output, 58 or 144 characters, so surplus output reaches the size
// checks instead of memory past the array.
std::array<char, 512> out{};
std::size_t out_used = 0;
int flushes = 0;

void check(bool ok) {
  if (!ok) std::abort();
}

// The first output is the start-up scroll, then one framed picture per repaint.
void check_output() {
  if (flushes == 0) {
    check(out_used == 58 &&
          std::all_of(out.begin(), out.begin() + 58, [](char c) { return c == '\n'; }));
    return;
  }
  // Six rows of 24: a star, 20 characters, a star, then newline and carriage return.
  check(out_used == 144);
  for (std::size_t r = 0; r < 6; ++r) {
    const char* row = out.data() + 24 * r;
    check(row[0] == '*' && row[21] == '*' && row[22] == '\n' && row[23] == '\r');
    check(std::none_of(row + 1, row + 21, [](char c) { return c == '\0'; }));
  }
}
} // namespace

void load(std::span<const uint8_t> file, std::span<const uint8_t> keys) {
  file_in = file;
  keys_in = keys;
  next_key = 0;
  out_used = 0;
  flushes = 0;
}

// The first flush is the start-up scroll, so it is not counted as a picture.
int pictures() { return flushes > 0 ? flushes - 1 : 0; }
} // namespace fuzzhost

namespace host {
using namespace fuzzhost;

void gotoxy(int /*x*/, int /*y*/) {}
void hide_cursor() {}
void put(char c) {
  check(out_used < out.size());
  out[out_used++] = c;
}
void print(const char* text) {
  const std::size_t n = std::strlen(text);
  check(out_used + n <= out.size());
  std::memcpy(out.data() + out_used, text, n);
  out_used += n;
}
void flush() {
  // Checked before the count goes up, because check_output tells the scroll from a picture by
  // flushes being 0.
  check_output();
  ++flushes;
  out_used = 0;
}

bool kbhit() { return next_key < keys_in.size(); }
uint8_t getch() { return kbhit() ? keys_in[next_key++] : 0; }

std::size_t eeprom_load(std::span<uint8_t> image) {
  // A short file fills only the start of the image and leaves the rest as it was; a long one is
  // cut.
  const std::size_t n = std::min(image.size(), file_in.size());
  std::copy_n(file_in.begin(), n, image.begin());
  return n;
}
void eeprom_store(std::span<const uint8_t> image) { check(image.size() == 256); }

// Throwing unwinds to the harness, so the fuzzing process lives on.
void exit(int status) { throw fuzzhost::Exit{status}; }
} // namespace host
