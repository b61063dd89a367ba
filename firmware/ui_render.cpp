// Panel painting: every pass composes the six rows and writes them to the LCD and the HD44780.
#include "firmware/par.h"
#include "firmware/ui.h"
#include "hw/hw.h"

namespace {
void compose(uint8_t n) {
  const uint8_t m = PARFind(pan[n]);
  if (n == cupan && eui == 1) {
    lauxv = lauxe;
    GenLin(m);
    // The edited row's marker blinks at the repaint rate.
    s[0] = blink != 0 ? ' ' : '>';
    blink = blink != 0 ? 0 : 1;
  } else {
    view(m);
    GenLin(m);
    if (n == cupan) s[0] = '>';
  }
}
} // namespace

void UIWrite() {
  LCD44780GoToX(0);
  for (uint8_t n = 0; n < PAN_ROWS; ++n) {
    compose(n);
    LCDGotoXY(0, n);
    for (uint8_t k = 0; k < LINE_COLS && s[k] != 0; ++k) {
      LCDWrite(s[k]);
      LCD44780Write(static_cast<uint8_t>(s[k]));
    }
  }
}
