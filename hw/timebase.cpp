// Timer interrupt played once per main-loop pass, the running time, and the keypad.
#include "host/host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"
#include "hw/vectors.h"

uint32_t temps;
uint8_t tempsu;

namespace {
constexpr int32_t PASSES_PER_EXTRA_SECOND = 80000;
// HWLoop's pass counter; its value at program load, not set by HWReset.
int32_t n = PASSES_PER_EXTRA_SECOND;
} // namespace

RamArea HWLoopRam() { return {&n, sizeof n}; }
void HWLoopPowerOn() { n = PASSES_PER_EXTRA_SECOND; }

void HWReset() {
  temps = 1;
  tempsu = static_cast<uint8_t>(TICKS_PER_SECOND - 1);
}

// The tick divider: every TICKS_PER_SECOND-th call is one second of running time.
void interrupcion() {
  if (tempsu == 0) {
    ++temps;
    tempsu = TICKS_PER_SECOND;
    PROCESOInterrupcion();
  }
  --tempsu;
}

void HWLoop() {
  --n;
  if (n == 0) {
    n = PASSES_PER_EXTRA_SECOND;
    ++temps;
  }
  interrupcion();
}

void HWStop() {}

uint8_t KEYBOARDRead() {
  if (!host::kbhit()) return 0;
  return host::getch();
}
