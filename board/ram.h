// The controller's RAM as one list: every variable of the firmware and of the simulated
// hardware, each once, where it lies and its size. The power-on clears it; a device's state is
// saved and restored through it, as a context switch swaps a whole machine's memory.
#pragma once

#include <array>
#include <cstddef>

#include "base/ram.h"

namespace board {

inline constexpr std::size_t FIRMWARE_RAM_AREAS = 20;
inline constexpr std::size_t RAM_AREAS = 45; // the firmware's and the hardware's

// Every variable of the firmware's modules.
std::array<RamArea, FIRMWARE_RAM_AREAS> firmware_ram();
// The firmware's, then the hardware's.
std::array<RamArea, RAM_AREAS> ram();
// The bytes of ram() together.
std::size_t ram_bytes();

} // namespace board
