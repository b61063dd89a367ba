// Service actions: the bootloader request and the return to defaults at the next start.
#include "host/host.h"
#include "hw/hw.h"

namespace {
constexpr uint16_t BOOTLOADER_CELL = 255;
constexpr uint16_t MARKER_CELL = 0;
} // namespace

void activatebootloader() { EEPROMWrite(BOOTLOADER_CELL, 0xFF); }

void exitbootloader() {
  activatebootloader();
  host::exit(1);
}

void inicializa() { EEPROMWrite(MARKER_CELL, 0); }
