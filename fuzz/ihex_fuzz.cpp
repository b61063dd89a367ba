// Fuzzer: the Intel HEX reader on any bytes, and the writer's files read back. Any input is
// read or refused with a line inside the file, never a crash; what the writer writes of an
// image, the reader gives back cell for cell; what the reader accepts, written again, reads
// back the same.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "lab/eeprom/ihex.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}

void round_trip(std::span<const uint8_t> image) {
  const lab::ihex::Cells back = lab::ihex::read(lab::ihex::write(image));
  check(back.named.count() == image.size());
  check(std::equal(image.begin(), image.end(), back.bytes.begin()));
}

std::size_t lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  round_trip(std::span(data, std::min(size, lab::ihex::CELLS)));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const lab::ihex::Cells cells = lab::ihex::read(text);
    round_trip(cells.bytes);
    for (std::size_t c = 0; c < lab::ihex::CELLS; ++c) check(cells.named[c] || cells.bytes[c] == 0);
  } catch (const lab::ihex::Error& e) {
    check(e.line() >= 1 && e.line() <= lines(text) + 1);
    check(std::string(e.what()).find('\n') == std::string::npos);
  }
  return 0;
}
