// The board's life cycle: each point is the firmware's, the power-on's or the host's.
#include "board/cycle.h"

#include "board/power_on.h"
#include "firmware/main_loop.h"
#include "host/host.h"

namespace board {

void at(Point point) {
  switch (point) {
  case Point::power_on:
    PowerOnReset();
    return;
  case Point::start_up:
    MAINReset();
    return;
  case Point::pass:
    MAINLoop();
    return;
  case Point::pass_end:
    host::pass_end();
    return;
  }
}

} // namespace board
