// Service actions: the bootloader request and the return to defaults at the next start.
#include "base/geometry.h"
#include "host/host.h"
#include "hw/hw.h"

void activatebootloader() { EEPROMWrite(EEPROM_BOOTLOADER_CELL, 0xFF); }

void exitbootloader() {
  activatebootloader();
  host::exit(1);
}

void inicializa() { EEPROMWrite(EEPROM_MARKER_CELL, 0); }
