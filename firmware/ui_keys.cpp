// Keypad dispatch and value editing: browse mode moves the panel, edit mode steps lauxe.
#include "firmware/keys.h"
#include "firmware/par.h"
#include "firmware/ui.h"
#include "hw/hw.h"

namespace {

// The flags are tested in order: an entry with PAR_MENU opens its submenu even if PAR_EDIT or pSet
// is also set, and pSet runs only when neither flag is.
void ok_on_entry() {
  const _tpar& row = par[cupar];
  if ((row.flags & PAR_MENU) != 0) {
    menuok();
  } else if ((row.flags & PAR_EDIT) != 0) {
    eui = 1;
    edit();
  } else if (row.pSet != nullptr) {
    row.pSet();
  }
}

void browse() {
  switch (key) {
  case KEY_DOWN:
    cursordown();
    break;
  case KEY_UP:
    cursorup();
    break;
  case KEY_BACK:
    menuesc();
    break;
  case KEY_OK:
    ok_on_entry();
    break;
  default:
    break;
  }
}

void editing() {
  switch (key) {
  case KEY_DOWN:
    decrementaaux();
    break;
  case KEY_UP:
    incrementaaux();
    break;
  case KEY_OK:
    edit_ok();
    eui = 0;
    break;
  // Leaving without edit_ok drops lauxe, so the entry's variable keeps its old value.
  case KEY_BACK:
    eui = 0;
    break;
  default:
    break;
  }
}
} // namespace

void UIRead() {
  key = KEYBOARDRead();
  if (key == 0) return;
  if (key == KEY_STOP) HWStop();
  // Looked up again on each key, because the editing functions index par with cupar and do not
  // check it.
  cupar = PARFind(pan[cupan]);
  // A node outside the table has no row to act on.
  if (cupar == NPAR) return;
  if (eui == 0) {
    browse();
  } else {
    editing();
  }
}

void edit() {
  const _tpar& row = par[cupar];
  if (row.pVar == nullptr) return;
  PARRead(row, lauxe);
}

// The value is clamped before it is stepped: with limits 0 and 10, -5 becomes 0 and then 1, while
// 10 stays 10.
void incrementaaux() {
  const _tpar& row = par[cupar];
  if (lauxe <= row.lMin) lauxe = row.lMin;
  if (lauxe < row.lMax) {
    ++lauxe;
  } else {
    lauxe = row.lMax;
  }
}

void decrementaaux() {
  const _tpar& row = par[cupar];
  if (lauxe >= row.lMax) lauxe = row.lMax;
  if (lauxe > row.lMin) {
    --lauxe;
  } else {
    lauxe = row.lMin;
  }
}

void edit_ok() {
  const _tpar& row = par[cupar];
  if (row.pVar == nullptr) return;
  PARWrite(row, lauxe);
  if ((row.flags & PAR_EEPROM) != 0) PARSaveCells(cupar, lauxe);
}
