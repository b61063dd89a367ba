// The controller's RAM: the firmware's variables, named here as the power-on used to name
// them, and the hardware's own list.
#include "board/ram.h"

#include <algorithm>
#include <tuple>

#include "firmware/par.h"
#include "firmware/proceso.h"
#include "firmware/ui.h"
#include "hw/board.h"

namespace board {
namespace {
// Builds the list of RAM areas from the address and size of each variable, so that a caller can
// clear or copy them as raw bytes. Taking the variable by reference keeps an array's full size.
// firmware_ram() names the firmware's variables, ram() puts the areas of HWRam() after them, and
// ram_bytes() adds up the sizes in that joined list.
template <class T> RamArea area(T& v) { return {&v, sizeof v}; }
} // namespace

// The two copies in ram() fill its array exactly only while this holds: 20 firmware areas and 25
// hardware areas make 45.
static_assert(RAM_AREAS == FIRMWARE_RAM_AREAS + HW_RAM_AREAS);

std::array<RamArea, FIRMWARE_RAM_AREAS> firmware_ram() {
  const auto all = std::to_array<RamArea>({
      area(uIdioma), area(e),      area(wpes),  area(wtdes), area(wzero), area(wn),    area(wd),
      area(nCero),   area(nSenal), area(dir),   area(dato),  area(s),     area(blink), area(pan),
      area(key),     area(cupan),  area(cupar), area(eui),   area(lauxe), area(lauxv),
  });
  static_assert(std::tuple_size_v<decltype(all)> == FIRMWARE_RAM_AREAS, "one area a variable");
  return all;
}

std::array<RamArea, RAM_AREAS> ram() {
  std::array<RamArea, RAM_AREAS> all{};
  const auto firmware = firmware_ram();
  const auto hardware = HWRam();
  std::copy(firmware.begin(), firmware.end(), all.begin());
  std::copy(hardware.begin(), hardware.end(), all.begin() + FIRMWARE_RAM_AREAS);
  return all;
}

std::size_t ram_bytes() {
  std::size_t n = 0;
  for (const RamArea& v : ram()) n += v.size;
  return n;
}

} // namespace board
