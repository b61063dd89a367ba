// Power-on reset of every variable of the firmware, then of the simulated hardware (which resets
// its own). Each is zero at load, as the C start-up clears RAM.
#include "board/power_on.h"

#include "firmware/par.h"
#include "firmware/proceso.h"
#include "firmware/ui.h"
#include "hw/board.h"

namespace {

void firmware_power_on() {
  uIdioma = 0;
  e = 0;
  wpes = wtdes = wzero = wn = wd = 0;
  nCero = nSenal = 0;
  dir = 0;
  dato = 0;
  s.fill(0);
  blink = 0;
  pan.fill(0);
  key = cupan = cupar = eui = 0;
  lauxe = lauxv = 0;
}

} // namespace

void PowerOnReset() {
  firmware_power_on();
  HWPowerOn();
}
