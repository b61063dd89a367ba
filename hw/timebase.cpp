// Timer interrupt played once per main-loop pass, the running time, and the keypad.
#include "firmware/proceso.h"
#include "host/host.h"
#include "hw/hw.h"

uint32_t temps;
uint8_t tempsu;

void HWReset() {
  temps = 1;
  tempsu = 208;
}

// The tick divider: every 209th call is one second of running time.
void interrupcion() {
  if (tempsu == 0) {
    ++temps;
    tempsu = 209;
    PROCESOInterrupcion();
  }
  --tempsu;
}

void HWLoop() {
  static int32_t n = 80000;
  --n;
  if (n == 0) {
    n = 80000;
    ++temps;
  }
  interrupcion();
}

void HWStop() {}

uint8_t KEYBOARDRead() {
  if (!host::kbhit()) return 0;
  return host::getch();
}
