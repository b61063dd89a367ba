// The program: the firmware's start-up, then its main loop for ever, each pass ended by the
// host.
#include "firmware/main_loop.h"
#include "host/host.h"

int main() {
  MAINReset();
  host::pass_end();
  for (;;) {
    MAINLoop();
    host::pass_end();
  }
}
