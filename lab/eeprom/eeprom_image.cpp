// EEPROM image files for the workbench: read bounded, as the start-up reads them, and saved
// through the simulator's own EEPROM file code.
#include "lab/eeprom/eeprom_image.h"

#include <algorithm>

#include "lab/device/first_start.h"
#include "lab/text/error.h"
#include "lab/text/files.h"
#include "platform/eeprom_file.h"

namespace lab {
namespace {

// Only "no such file" is a missing image; any other failure is the read's to report.
bool exists(const std::string& path) { return host::path_kind(path) != host::PathKind::missing; }

} // namespace

LoadedImage load_image(const std::string& path) {
  LoadedImage l{path, std::nullopt, {}};
  if (!exists(path)) return l;
  l.bytes = read_image(path, EEPROM_CELLS);
  std::copy(l.bytes->begin(), l.bytes->end(), l.img.begin());
  return l;
}

std::string reading(const LoadedImage& l) {
  if (!l.bytes) return "missing: the start-up sees every cell as 0 and writes the defaults";
  if (l.whole()) return "256 bytes";
  return std::to_string(l.bytes->size()) + " bytes, short: the start-up sees cells " +
         std::to_string(l.bytes->size()) + " to 255 as 0";
}

void note_reading(const LoadedImage& l) {
  if (!l.whole()) say(l.path + ": " + reading(l));
}

Image edit_base(const LoadedImage& l) {
  if (l.valid()) return l.img;
  const std::string first = first_start_image(l.bytes);
  Image img{};
  std::copy_n(first.begin(), std::min(first.size(), img.size()), img.begin());
  return img;
}

void write_image(const LoadedImage& old, const Image& img) {
  // Refused before anything is read or written, with the sentence of every file the workbench
  // writes: a folder, a file made read-only, one the user may not write.
  if (const std::string why = write_refusal(old.path); !why.empty()) throw FileError(why);
  host::EepromFile f(old.path);
  Image scratch{};
  f.load(scratch); // clears what killed writers left beside it, as the simulator's start does
  for (std::size_t c = 0; c < img.size(); ++c) {
    // Every cell when the file is missing or short, so that it becomes 256 bytes.
    if (img[c] != old.img[c] || !old.whole()) f.write(static_cast<uint8_t>(c), img[c]);
  }
  if (const host::Written w = f.save(); !w.ok()) throw FileError(w.error);
}

} // namespace lab
