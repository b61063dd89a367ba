// An EEPROM image file ("eeprom.bin" for the program): read at start-up, and saved by one
// atomic replace for all the cells written since the last save.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/eeprom_cells.h"
#include "platform/files.h"

namespace host {

// How long a save waits for the lock that another program holds: the usual while (a few
// seconds), or not at all (a retry that may come again).
enum class LockWait { usual, none };

class EepromFile {
public:
  // An empty path keeps the image in memory only.
  explicit EepromFile(std::string path);

  // Removes what writers that were killed left beside the file, then reads up to 256 bytes.
  // A file that exists but cannot be read, or that is longer than any EEPROM image, is never
  // written afterwards; the image is then left as it was (the defaults follow).
  std::size_t load(std::span<uint8_t> image);

  void write(uint8_t cell, uint8_t value);
  // Cells were written since the last save was tried.
  [[nodiscard]] bool pending() const { return due_; }
  // Cells that no save has put in the file yet: written since the last try, or left by a
  // save that failed, for the next one.
  [[nodiscard]] bool unsaved() const { return cells_.any() || first_start_.any(); }

  // Lays the written cells over the file as it is on disk, under a lock that every save of
  // the file takes (on its folder on POSIX, or on a lock file beside it where the folder
  // cannot be opened and on Windows), and replaces it; the failure's sentence otherwise.
  // Unsaved cells stay for the next save. The cells written before the first save after a
  // load that found no valid image (a first start's defaults) are laid over the file only
  // while it still holds no valid image: another simulator's saved values come first.
  Written save(LockWait wait = LockWait::usual);
  [[nodiscard]] const std::string& path() const { return path_; }
  // The image as the file held it at the load or the last save that wrote it.
  [[nodiscard]] std::span<const uint8_t, EEPROM_CELLS> on_disk() const { return disk_; }

  // The save under the lock (platform/common/eeprom_file.cpp).
  class Step;

private:
  // `err` is the platform's error number (errno, or a Windows error code); 0 for none.
  Written fail(const char* what, int err, bool refused = false) const;
  Written saved();

  std::string path_;
  std::array<uint8_t, EEPROM_CELLS> image_{};
  std::array<uint8_t, EEPROM_CELLS> disk_{};
  PendingCells cells_;
  PendingCells first_start_; // a first start's defaults, until they are saved or dropped
  bool starting_ = false;    // the load found no valid image and no save has run since
  bool due_ = false;
  int unreadable_ = 0; // the error of a file that could not be read at load
  bool too_long_ = false;
};

// The prefix of the temporary files that a save makes beside the target.
inline constexpr const char* TEMP_INFIX = ".pesadora-";
// The name, after the EEPROM file's own, of the empty file whose lock a save holds where the
// folder's cannot be had.
inline constexpr const char* LOCK_SUFFIX = ".pesadora-lock";

} // namespace host
