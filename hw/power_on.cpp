// Power-on reset of the simulated hardware's own variables: zero at load, as the C start-up
// clears RAM, except HWLoop's counter.
#include "hw/hw.h"
#include "hw/hw_state.h"

void HWPowerOn() {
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
