// Power-on reset of every variable of the firmware, then of the simulated hardware (which resets
// its own). Each is zero at load, as the C start-up clears RAM.
#include "board/power_on.h"

#include <cstring>

#include "board/ram.h"
#include "hw/board.h"

void PowerOnReset() {
  for (const RamArea& v : board::firmware_ram()) std::memset(v.at, 0, v.size);
  HWPowerOn();
}
