// EEPROM images the tests start from.
#pragma once

#include <string>

namespace support {

// What a first start leaves in "eeprom.bin": the marker and the defaults of the six saved
// rows, every other cell 0.
inline std::string first_start_image() {
  std::string img(256, '\0');
  img[0] = '\xAA';
  img[12] = 20;
  img[29] = 4;
  img[33] = 4;
  img[48] = 1;
  return img;
}

} // namespace support
