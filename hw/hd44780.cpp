// HD44780 display controller driver on a 4-bit bus: data on bits 7-4, E on bit 3, RS on bit 1.
#include "hw/hw.h"
#include "hw/hw_state.h"

uint8_t PORTLCD;
uint8_t a, b;

namespace {
constexpr uint8_t E = 0x08;
constexpr uint8_t RS = 0x02;

// Power-up wait; the simulated controller is ready at once.
void Espera15ms() {}

void send(uint8_t v, uint8_t rs) {
  a = static_cast<uint8_t>((v & 0xF0) | rs);
  b = static_cast<uint8_t>(((v << 4) & 0xF0) | rs);
  LCD44780BusWrite();
}
} // namespace

void LCD44780BusWrite() {
  LCDPortWrite(static_cast<uint8_t>(a | E));
  LCDPortWrite(static_cast<uint8_t>(a & ~E));
  LCDPortWrite(static_cast<uint8_t>(b | E));
  LCDPortWrite(static_cast<uint8_t>(b & ~E));
  // The controller's execution time; the busy flag is never read.
  for (uint8_t i = 250; i != 0; --i) {
  }
}

void LCD44780Reset() {
  TRISD = 0;
  Espera15ms();
  send(0x33, 0);
  Espera15ms();
  send(0x33, 0);
  Espera15ms();
  send(0x33, 0);
  send(0x22, 0);
  send(0x2F, 0);
  send(0x08, 0);
  send(0x0F, 0);
  send(0x06, 0);
}

void LCD44780GoToX(uint8_t pos) { send(static_cast<uint8_t>(pos | 0x80), 0); }

void LCD44780Write(uint8_t l) { send(l, RS); }
