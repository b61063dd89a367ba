// A variable's place in the controller's RAM: where it lies and how many bytes it holds. The
// simulated hardware lists its own variables, the board the firmware's and the whole RAM; the
// power-on clears each and a saved device state copies each.
#pragma once

#include <cstddef>

struct RamArea {
  void* at;
  std::size_t size;
};
