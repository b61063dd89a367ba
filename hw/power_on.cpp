// The simulated hardware's RAM, every variable of its modules, and its power-on: each is zero
// at load, as the C start-up clears RAM, except HWLoop's counter.
#include <cstring>
#include <tuple>

#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {
template <class T> RamArea area(T& v) { return {&v, sizeof v}; }
} // namespace

std::array<RamArea, HW_RAM_AREAS> HWRam() {
  const auto all = std::to_array<RamArea>({
      area(temps),   area(tempsu), HWLoopRam(),         area(wadc0),  area(wadc1), area(wadc2),
      area(wadc3),   area(nadc),   area(wtiempoespera), area(wdac1),  area(wdac2), area(CCPR1L),
      area(CCPR2L),  area(_PORTA), area(_PORTB),        area(_PORTE), area(TRISD), area(lcdram),
      area(p),       area(bPaint), area(PORTLCD),       area(a),      area(b),     area(eeprom),
      area(bEEPROM),
  });
  static_assert(std::tuple_size_v<decltype(all)> == HW_RAM_AREAS, "one area a variable");
  return all;
}

void HWPowerOn() {
  for (const RamArea& v : HWRam()) std::memset(v.at, 0, v.size);
  HWLoopPowerOn();
}
