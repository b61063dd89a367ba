// Line composition: label from column 1, value and unit right-aligned to column 19.
#include "firmware/par.h"
#include "firmware/ui.h"

#include <cstddef>

namespace {
constexpr uint8_t LAST_COL = LINE_COLS - 1;

// Forward copy up to a NUL or n characters, no terminator.
void strncpy2(char* d, const char* src, uint16_t n) {
  for (; n > 0 && *src != 0; --n) *d++ = *src++;
}

// Backward copy, right to left, up to a space or n characters, no terminator.
void strlcpy(char* d, const char* src, uint16_t n) {
  for (; n > 0 && *src != ' '; --n) *d-- = *src--;
}

// Decimal digits, sign and one space, leftwards from d; what would fall left of the line is
// dropped.
void VerS32(char* d, int32_t v) {
  const std::ptrdiff_t room = d - s.data() + 1;
  std::ptrdiff_t k = 0;
  const auto put = [&](char c) {
    if (k < room) d[-k] = c;
    ++k;
  };
  uint32_t mag = v < 0 ? 0U - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    put(static_cast<char>('0' + mag % 10));
    mag /= 10;
  } while (mag != 0);
  if (v < 0) put('-');
  put(' ');
}

bool has_unit(const _tpar& row) { return static_cast<int8_t>(row.um[0]) > 0x20; }

uint16_t unit_length(const _tpar& row) {
  uint16_t len = 0;
  while (len < sizeof row.um && row.um[len] != 0) ++len;
  return len;
}

// Puts the unit at the end of the line; returns the column left of the space before it,
// or -1 when the line has no room left for a number.
int end_column(const _tpar& row) {
  if (!has_unit(row)) return LAST_COL;
  const uint16_t len = unit_length(row);
  strlcpy(&s[LAST_COL], &row.um[len - 1], len);
  int col = LAST_COL;
  while (col > 0 && s[static_cast<std::size_t>(col)] != ' ') --col;
  return col - 1;
}
} // namespace

void view(uint16_t n) {
  if (n >= NPAR) return;
  const _tpar& row = par[n];
  if (row.pGet != nullptr) row.pGet();
  if (row.pVar == nullptr) return;
  PARRead(row, lauxv);
}

void GenLin(uint16_t n) {
  s.fill(' ');
  if (n >= NPAR) return;
  const _tpar& row = par[n];
  strncpy2(&s[1], uIdioma == 1 ? row.nome : row.nom, LAST_COL);
  if (row.pVar == nullptr && row.pView == nullptr) return;
  const int end = end_column(row);
  if (end >= 0) VerS32(&s[static_cast<std::size_t>(end)], lauxv);
}
