// What the board wires to the simulated hardware: the LCD port's register, which the board's
// wiring of the port drives, and the hardware's own RAM and power-on, which the board's reset
// runs.
#pragma once

#include <array>
#include <cstdint>

#include "base/ram.h"

// The HD44780's 4-bit bus port, as the last write left it.
extern uint8_t PORTLCD;

// The board's wiring of the LCD port; the only place a port value leaves the driver.
void LCDPortWrite(uint8_t v);

// Every variable of the simulated hardware, each once, file-local ones too.
inline constexpr std::size_t HW_RAM_AREAS = 25;
std::array<RamArea, HW_RAM_AREAS> HWRam();

// Every variable of the simulated hardware back to its value at program load.
void HWPowerOn();
