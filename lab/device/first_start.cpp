// The first start's image, from the firmware's own start-up.
#include "lab/device/first_start.h"

#include "host/memory/memory_host.h"
#include "lab/device/device.h"

namespace lab {

// The firmware's own start-up on an empty EEPROM, on the device in memory, which is then put
// back as it was; its history never sees this start.
std::string first_start_image(const std::optional<std::string>& file) {
  const device::Aside aside;
  device::power_on(file);
  std::string img = host::memory::file_bytes();
  host::memory::reset();
  return img;
}

} // namespace lab
