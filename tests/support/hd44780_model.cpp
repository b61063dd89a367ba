// The LCD port wired to a model HD44780: a nibble is latched when E falls, the high nibble
// first; RS selects the data register.
#include "tests/support/hd44780_model.h"

#include "hw/hw_state.h"

namespace model {
Hd44780 lcd;

namespace {
uint8_t last_port = 0;
bool have_high = false;
uint8_t high = 0;

void advance() {
  if (!lcd.increment) return;
  ++lcd.address;
  // Two-line mode: line 1 is 0x00-0x27, line 2 is 0x40-0x67.
  if (lcd.two_lines && lcd.address == 0x28) lcd.address = 0x40;
  if (lcd.two_lines && lcd.address == 0x68) lcd.address = 0x00;
  lcd.address &= 0x7F;
}

void instruction(uint8_t v) {
  if ((v & 0x80) != 0) {
    lcd.address = static_cast<uint8_t>(v & 0x7F);
  } else if ((v & 0x20) != 0) {
    lcd.four_bit = (v & 0x10) == 0;
    lcd.two_lines = (v & 0x08) != 0;
  } else if ((v & 0x08) != 0) {
    lcd.display_on = (v & 0x04) != 0;
  } else if ((v & 0x04) != 0) {
    lcd.increment = (v & 0x02) != 0;
  }
}

void latch(uint8_t nibble, bool rs) {
  if (!have_high) {
    high = nibble;
    have_high = true;
    return;
  }
  have_high = false;
  const auto v = static_cast<uint8_t>((high << 4) | nibble);
  if (lcd.logging) lcd.transfers.push_back({rs, v});
  if (rs) {
    lcd.ddram[lcd.address] = v;
    advance();
  } else {
    instruction(v);
  }
}
} // namespace

void power_on() {
  lcd = Hd44780{};
  last_port = 0;
  have_high = false;
  high = 0;
}
} // namespace model

void LCDPortWrite(uint8_t v) {
  PORTLCD = v;
  using model::lcd;
  if (lcd.logging) lcd.port_writes.push_back(v);
  const bool e_fell = (model::last_port & 0x08) != 0 && (v & 0x08) == 0;
  if (e_fell) model::latch(static_cast<uint8_t>(v >> 4), (v & 0x02) != 0);
  model::last_port = v;
}
