// The simulated device in memory, driven pass by pass: what the scenario runner, a picture,
// the front panel and the entries' first start need of it. One device per process; the
// firmware's state is its state.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "hw/view.h"

namespace lab::device {

// The LCD's six rows of 20 bytes, as the firmware wrote them.
using Picture = LCDPicture;

// Power on with "eeprom.bin" as the start-up will find it (none: no file), and run the
// start-up. Returns the exit status if the start-up ended the program.
std::optional<int> power_on(std::optional<std::string> file);
// One pass of the main loop, with `key` typed before it (any byte, 0 too) or none. Returns the
// exit status once the program has ended; an ended program runs no more passes.
std::optional<int> pass(std::optional<char> key = std::nullopt);

Picture picture();

} // namespace lab::device
