// Data EEPROM: a 256-cell image in memory; every written cell is handed to the EEPROM file.
#include "host/host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

std::array<uint8_t, EEPROM_CELLS> eeprom;
uint8_t bEEPROM;

namespace {
// The controller's EEADR register is 8 bits wide: higher addresses wrap.
uint8_t cell(uint16_t adr) { return static_cast<uint8_t>(adr & 0xFF); }
} // namespace

void EEPROMReset() {
  host::eeprom_load(eeprom);
  bEEPROM = eeprom[EEPROM_MARKER_CELL] == EEPROM_MARKER ? 1 : 0;
}

uint8_t EEPROMRead(uint16_t adr) { return eeprom[cell(adr)]; }

void EEPROMWrite(uint16_t adr, uint8_t d) {
  const uint8_t c = cell(adr);
  eeprom[c] = d;
  host::eeprom_write(c, d);
}
