// Power-on reset of every variable of the firmware and the simulated hardware. Each is zero at
// load, as the C start-up clears RAM, except HWLoop's counter.
#include "board/power_on.h"

#include "firmware/par.h"
#include "firmware/proceso.h"
#include "firmware/ui.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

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

void hardware_power_on() {
  temps = 0;
  tempsu = 0;
  HWLoopPowerOn();
  wadc0 = wadc1 = wadc2 = wadc3 = 0;
  nadc = 0;
  wtiempoespera = 0;
  wdac1 = wdac2 = 0;
  CCPR1L = CCPR2L = 0;
  _PORTA = _PORTB = _PORTE = 0;
  TRISD = 0;
  lcdram.fill(0);
  p = 0;
  bPaint = 0;
  PORTLCD = 0;
  a = b = 0;
  eeprom.fill(0);
  bEEPROM = 0;
}

} // namespace

void PowerOnReset() {
  firmware_power_on();
  hardware_power_on();
}
