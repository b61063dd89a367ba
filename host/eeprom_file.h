// An EEPROM image file ("eeprom.bin" for the program): read at start-up, and saved by one
// atomic replace for all the cells written since the last save.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/common/eeprom_cells.h"

namespace host {

class EepromFile {
public:
  // An empty path keeps the image in memory only.
  explicit EepromFile(std::string path);

  // Removes what writers that were killed left beside the file, then reads up to 256 bytes.
  // A file that exists but cannot be read, or that is longer than any EEPROM image, is never
  // written afterwards; the image is then left as it was (the defaults follow).
  std::size_t load(std::span<uint8_t> image);

  void write(uint8_t cell, uint8_t value);
  // Cells were written since the last save was tried. After a failed save the cells wait for
  // the next write, so a file that cannot be saved costs nothing on the passes between.
  [[nodiscard]] bool pending() const { return due_; }

  // Lays the written cells over the file as it is on disk, under a lock that every save of
  // the file takes (on its folder on POSIX, on a lock file beside it on Windows), and replaces
  // it; false when that failed, with the reason in error(). Unsaved cells stay pending for the
  // next save. The cells written before the first save after a load that found no valid image
  // (a first start's defaults) are laid over the file only while it still holds no valid
  // image: another simulator's saved values come first.
  bool save();
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& path() const { return path_; }

private:
  static constexpr const char* TOO_LONG =
      "is longer than 256 bytes, which no EEPROM image is, and is left as it is";

  // `err` is the platform's error number (errno, or a Windows error code); 0 for none.
  bool fail(const char* what, int err);

  // Alike on every port (host/common/eeprom_file.cpp). The end of a load that read `got`
  // bytes into `image`: whether it found a valid image decides where the next cells go.
  std::size_t loaded(std::span<const uint8_t> image, std::size_t got);
  // The start of a save: its result when it has nothing to write or may not write the file,
  // nothing when the port goes on to the file.
  std::optional<bool> before_save();
  // The written cells over the image on disk, of which `got` bytes were read.
  void lay_over(std::span<uint8_t, EEPROM_CELLS> disk, std::size_t got) const;
  // A save that wrote the cells: none pending.
  bool saved();

  std::string path_;
  std::array<uint8_t, EEPROM_CELLS> image_{};
  PendingCells cells_;
  PendingCells first_start_; // a first start's defaults, until they are saved or dropped
  bool starting_ = false;    // the load found no valid image and no save has run since
  bool due_ = false;
  int unreadable_ = 0; // the error of a file that could not be read at load
  bool too_long_ = false;
  std::string error_;
};

// The prefix of the temporary files that a save makes beside the target.
inline constexpr const char* TEMP_INFIX = ".pesadora-";

} // namespace host
