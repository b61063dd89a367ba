// Parameter store: start-up load of the table's variables and the working-value conversions.
#include "firmware/par.h"

#include "base/geometry.h"
#include "hw/hw.h"

// Moves parameter values between the table's defaults, the EEPROM cells and the variables that the
// rows point to. PARReset() starts from a row's default, replaces it with the saved cells when
// bEEPROM is 1, and hands the result to PARWrite(). Values travel as int32_t, and the row's type
// bit alone decides how wide the access to the variable is.
uint8_t PARFind(uint16_t nodo) {
  uint8_t i = 0;
  while (i < NPAR && par[i].nodo != nodo) ++i;
  return i;
}

bool PARRead(const _tpar& row, int32_t& v) {
  if ((row.flags & PAR_U8) != 0) {
    v = *static_cast<const uint8_t*>(row.pVar);
  } else if ((row.flags & PAR_U32) != 0) {
    v = static_cast<int32_t>(*static_cast<const uint32_t*>(row.pVar));
  } else if ((row.flags & PAR_S16) != 0) {
    v = *static_cast<const int16_t*>(row.pVar);
  } else if ((row.flags & PAR_U16) != 0) {
    v = *static_cast<const uint16_t*>(row.pVar);
  } else {
    return false;
  }
  return true;
}

void PARWrite(const _tpar& row, int32_t v) {
  if ((row.flags & PAR_U8) != 0) {
    *static_cast<uint8_t*>(row.pVar) = static_cast<uint8_t>(v);
  } else if ((row.flags & PAR_U32) != 0) {
    *static_cast<uint32_t*>(row.pVar) = static_cast<uint32_t>(v);
  } else if ((row.flags & PAR_S16) != 0) {
    *static_cast<int16_t*>(row.pVar) = static_cast<int16_t>(v);
  } else if ((row.flags & PAR_U16) != 0) {
    *static_cast<uint16_t*>(row.pVar) = static_cast<uint16_t>(v);
  }
}

int32_t PARLoadCells(uint8_t i) {
  uint32_t v = 0;
  // k runs from 3 down to 0, so the cell read last ends up lowest: cells 20, 0, 0, 0 give 20.
  for (uint8_t k = PAR_CELLS; k-- > 0;) v = (v << 8) | EEPROMRead(PARCell(i, k));
  return static_cast<int32_t>(v);
}

void PARSaveCells(uint8_t i, int32_t v) {
  const auto bits = static_cast<uint32_t>(v);
  for (uint8_t k = 0; k < PAR_CELLS; ++k)
    EEPROMWrite(PARCell(i, k), static_cast<uint8_t>(bits >> (8 * k)));
}

void PARReset() {
  for (uint8_t i = 0; i < NPAR; ++i) {
    const _tpar& row = par[i];
    if (row.pVar == nullptr) continue;
    int32_t v = row.lTip;
    if (bEEPROM == 1) {
      if ((row.flags & PAR_NORESTORE) != 0) continue;
      // A row without PAR_EEPROM keeps lTip here, so it restarts from its default even with a
      // saved image.
      if ((row.flags & PAR_EEPROM) != 0) v = PARLoadCells(i);
    } else if ((row.flags & PAR_EEPROM) != 0) {
      PARSaveCells(i, v);
    }
    PARWrite(row, v);
  }
  // Comes after the loop, so the marker is not set before the defaults it vouches for.
  if (bEEPROM == 0) EEPROMWrite(EEPROM_MARKER_CELL, EEPROM_MARKER);
}

void PARLoop() {}
