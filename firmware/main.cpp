// Entry point: start-up, then the main loop for ever.
#include "firmware/main_loop.h"

int main() {
  MAINReset();
  for (;;) MAINLoop();
}
