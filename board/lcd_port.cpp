// Board wiring of the LCD port: on the PC the port is a plain register that nothing reads back.
#include "hw/board.h"

void LCDPortWrite(uint8_t v) { PORTLCD = v; }
