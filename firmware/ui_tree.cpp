// Menu tree queries: siblings are the rows with equal padre, in table order.
#include "firmware/par.h"
#include "firmware/ui.h"

uint16_t primero(uint16_t x) {
  const uint8_t i = PARFind(x);
  if (i == NPAR) return 0;
  for (uint8_t j = 0; j < NPAR; ++j) {
    if (par[j].padre == par[i].padre) return par[j].nodo;
  }
  return 0;
}

// The backward scans stop above row 0: the root is nobody's sibling there.
uint16_t ultimo(uint16_t x) {
  const uint8_t i = PARFind(x);
  if (i == NPAR) return 0;
  for (uint8_t j = NPAR - 1; j >= 1; --j) {
    if (par[j].padre == par[i].padre) return par[j].nodo;
  }
  return 0;
}

uint16_t anterior(uint16_t x) {
  const uint8_t i = PARFind(x);
  if (i == NPAR) return 0;
  for (uint8_t j = i; j-- > 1;) {
    if (par[j].padre == par[i].padre) return par[j].nodo;
  }
  return 0;
}

uint16_t siguiente(uint16_t x) {
  if (x == 0) return 0;
  const uint8_t i = PARFind(x);
  if (i == NPAR) return 0;
  for (uint8_t j = static_cast<uint8_t>(i + 1); j < NPAR; ++j) {
    if (par[j].padre == par[i].padre) return par[j].nodo;
  }
  return 0;
}

uint16_t padre(uint16_t x) {
  const uint8_t i = PARFind(x);
  return i == NPAR ? 0 : par[i].padre;
}

uint16_t hijo(uint16_t x) {
  for (uint8_t j = 0; j < NPAR; ++j) {
    if (par[j].padre == x) return par[j].nodo;
  }
  return 0;
}
