// The few things each port does for the EEPROM file, whose load and save are written once in
// platform/common/eeprom_file.cpp: a bounded read at start-up; and for a save, the file reached
// and locked, then opened, read with a limit, replaced whole or overwritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/eeprom_file.h"

namespace host::disk {

// The platform's error number (errno, or a Windows error code); 0 for none.
using Error = int;
// What writing a pipe that no program reads comes to.
inline constexpr Error NO_READER = -1;

// What the start-up's read found: `got` bytes, the error of a file that exists and cannot be
// read, or a file longer than `image`, which is then not read.
struct Read {
  bool opened = false; // a file was there and opened
  std::size_t got = 0;
  Error err = 0;
  bool too_long = false;
};

// Removes what killed writers left beside `path`, then reads at most image.size() bytes of
// it. A path that reaches no file reads nothing, without an error.
Read read(const std::string& path, std::span<uint8_t> image);

// The file a save reached, with the lock held.
class Reached {
public:
  // A regular file its owner made read-only.
  [[nodiscard]] virtual bool read_only() const = 0;
  // A device or a pipe: written in place, with nothing to read back or to keep safe.
  [[nodiscard]] virtual bool device() const = 0;
  virtual Error write_device(std::span<const uint8_t> image) = 0;
  // Opens the file for what follows; `size` is -1 when there is no file yet.
  virtual Error open(long long& size) = 0;
  // Reads from its start at most out.size() bytes.
  virtual Error read(std::span<uint8_t> out, std::size_t& got) = 0;
  // Through a new file beside it: the old file or the new one at every moment.
  virtual Error replace(std::span<const uint8_t> image) = 0;
  // With one write over a file that already holds as many bytes, where no new file fits.
  virtual bool overwrite(std::span<const uint8_t> image) = 0;

protected:
  Reached() = default;
  ~Reached() = default;
  Reached(const Reached&) = default;
  Reached& operator=(const Reached&) = default;
};

// What is done with the reached file under the lock.
class Locked {
public:
  virtual Written run(Reached& file) = 0;

protected:
  Locked() = default;
  ~Locked() = default;
  Locked(const Locked&) = default;
  Locked& operator=(const Locked&) = default;
};

// Reaches the file `path` names (links followed), takes the lock that every save of it takes
// and runs `locked` holding it; the sentence of what stopped it otherwise.
Written locked(const std::string& path, LockWait wait, Locked& locked);

// The platform's words for an error.
std::string reason(Error err);

} // namespace host::disk
