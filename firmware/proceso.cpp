// Weighing process module.
#include "firmware/proceso.h"

#include "hw/hw.h"

uint8_t e;
uint16_t wpes;
uint16_t wtdes;
uint16_t wzero;
uint16_t wn;
uint16_t wd;
int16_t nCero;
int16_t nSenal;
uint16_t dir;
uint8_t dato;

void PROCESOReset() { e = 0; }
void PROCESOLoop() {}
void PROCESOInterrupcion() {}
void PROCESOStop() {}
void RELEOn() {}
void RELEOff() {}

// nSenal = wadc0 * N / D + nCero, in the controller's 32-bit and 16-bit arithmetic.
// A divisor of 0 (only a saved image can hold one) leaves the quotient term at 0.
void ProcesaSenal() {
  int32_t q = 0;
  if (wd != 0) {
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(wadc0) * wn);
    q = product / static_cast<int32_t>(wd);
  }
  nSenal = static_cast<int16_t>(static_cast<uint16_t>(q) + static_cast<uint16_t>(nCero));
}

void lee_eeprom() { dato = EEPROMRead(dir); }
