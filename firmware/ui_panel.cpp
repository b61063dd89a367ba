// The menu panel: row 0 the submenu shown, rows 1 to 5 a window on its entries, the cursor.
#include "firmware/ui.h"

std::array<char, LINE_COLS> s;
uint16_t blink;
std::array<uint16_t, PAN_ROWS> pan;
uint8_t key;
uint8_t cupan;
uint8_t cupar;
uint8_t eui;
int32_t lauxe;
int32_t lauxv;

namespace {
constexpr uint8_t LAST_ROW = PAN_ROWS - 1;
} // namespace

void scrolldown() {
  if (primero(pan[1]) == pan[1]) return;
  for (uint8_t k = 1; k <= LAST_ROW; ++k) pan[k] = anterior(pan[k]);
}

void scrollup() {
  // An empty bottom row holds 0 and ultimo gives 0 for it, so a submenu shorter than the window
  // does not scroll.
  if (ultimo(pan[LAST_ROW]) == pan[LAST_ROW]) return;
  for (uint8_t k = 1; k <= LAST_ROW; ++k) pan[k] = siguiente(pan[k]);
}

void cursorup() {
  if (cupan == 1) {
    scrolldown();
  } else {
    --cupan;
  }
}

void cursordown() {
  // The row test comes first so that pan[cupan + 1] is not read past the last row.
  if (cupan >= LAST_ROW || pan[cupan + 1] == 0) {
    scrollup();
  } else {
    ++cupan;
  }
}

void menuok() {
  pan[0] = pan[cupan];
  pan[1] = hijo(pan[0]);
  for (uint8_t k = 2; k <= LAST_ROW; ++k) pan[k] = siguiente(pan[k - 1]);
  cupan = 1;
}

void menuesc() {
  // The first padre is the submenu shown, the second the menu above it; at the root the second
  // step is skipped.
  uint16_t q = padre(pan[cupan]);
  if (q != UI_ROOT) q = padre(q);
  cupan = 1;
  pan[0] = q;
  pan[1] = q;
  menuok();
}

void UIReset() {
  pan.fill(0);
  cupan = 1;
  pan[0] = UI_ROOT;
  pan[1] = UI_ROOT;
  menuok();
  eui = 0;
  blink = 1;
}
