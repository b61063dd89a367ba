// Host for the fuzzers: the EEPROM file and the keys come from the fuzzer's input, every
// picture is checked as it leaves, and exit returns to the harness.
#pragma once

#include <cstdint>
#include <span>

namespace fuzzhost {

// Thrown by host::exit.
struct Exit {
  int status;
};

// What the next start finds in "eeprom.bin", and the keys typed after it.
void load(std::span<const uint8_t> file, std::span<const uint8_t> keys);

// Pictures painted since load(); each one was checked to be six framed rows.
int pictures();

} // namespace fuzzhost
