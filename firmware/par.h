// Parameter table: the menu tree, labels, limits, units, variables and hooks of every entry.
#pragma once

#include <array>
#include <cstdint>

struct _tpar {
  char nom[20];  // label when uIdioma is not 1
  char nome[20]; // label when uIdioma is 1
  uint16_t nodo;
  uint16_t padre;
  int32_t lMin;
  int32_t lTip;
  int32_t lMax;
  int32_t lIncremento;
  uint16_t flags;
  void* pVar;
  void (*pGet)();
  void (*pSet)();
  void (*pView)();
  char um[4];
  char help;
  char help2;
};

inline constexpr uint16_t PAR_MENU = 0x0001;
inline constexpr uint16_t PAR_EDIT = 0x0002;
inline constexpr uint16_t PAR_U32 = 0x0004;
inline constexpr uint16_t PAR_U16 = 0x0008;
inline constexpr uint16_t PAR_NORESTORE = 0x0010;
inline constexpr uint16_t PAR_EEPROM = 0x1000;
inline constexpr uint16_t PAR_S16 = 0x2000;
inline constexpr uint16_t PAR_U8 = 0x4000;

inline constexpr uint8_t NPAR = 28; // also the index that stands for no row

extern const std::array<_tpar, NPAR> par;
extern uint8_t uIdioma;

void PARReset();
void PARLoop();

// Index of the first row holding node nodo, NPAR when none does.
uint8_t PARFind(uint16_t nodo);

// The working value of a row's variable, by its type bit (U8, U32, S16, U16, first set wins).
// PARRead leaves v as it is and returns false when the row has no type bit.
bool PARRead(const _tpar& row, int32_t& v);
void PARWrite(const _tpar& row, int32_t v);

// The row's four EEPROM cells, least significant byte first: cell k of row i is 4 * i + k.
inline constexpr uint8_t PAR_CELLS = 4;
constexpr uint16_t PARCell(uint8_t i, uint8_t k) {
  return static_cast<uint16_t>(PAR_CELLS * i + k);
}
int32_t PARLoadCells(uint8_t i);
void PARSaveCells(uint8_t i, int32_t v);
