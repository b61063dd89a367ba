// An EEPROM image file as every `pesadora-lab eeprom` sub-command reads and writes it: one
// rule, the start-up's, for a missing or short file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/geometry.h"

namespace lab {

using Image = std::array<uint8_t, EEPROM_CELLS>;

struct LoadedImage {
  std::string path;
  std::optional<std::string> bytes; // nothing: there is no such file
  Image img{};                      // the file's bytes, 0 past its end, as the start-up sees it

  [[nodiscard]] bool valid() const { return img[EEPROM_MARKER_CELL] == EEPROM_MARKER; }
  [[nodiscard]] bool whole() const { return bytes && bytes->size() == EEPROM_CELLS; }
};

// A missing file is 256 cells of 0, as the start-up finds it. Throws FileError, with the
// system's reason, for a file that cannot be read or is larger than the EEPROM.
LoadedImage load_image(const std::string& path);

// How the file reads when it is not 256 bytes ("missing: ...", "17 bytes, short: ...").
std::string reading(const LoadedImage& l);
// Says that on standard error, for the commands whose output is the image itself.
void note_reading(const LoadedImage& l);

// The image an edit starts from: the file's, or what a first start makes of a missing or
// invalid one.
Image edit_base(const LoadedImage& l);

// Saved as the simulator saves: the cells that changed, laid over the file as it is on disk
// at that moment. Throws FileError, with the reason, when the file cannot be written.
void write_image(const LoadedImage& old, const Image& img);

} // namespace lab
