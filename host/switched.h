// The workbench's host: the firmware in memory for scenarios and images, or on this platform's
// terminal for a recorded session and a run, chosen before the start-up. Written once, in
// host/switched/switched.cpp, over the in-memory host and the port that the platform's port.h
// names.
#pragma once

#include <cstdint>
#include <span>

namespace host::switched {

enum class HostMode {
  memory,  // scenarios: everything in memory
  record,  // the terminal's console, keyboard and signals; the EEPROM in memory
  program, // all of the program's host: the EEPROM file too (or none, in memory)
};

void use_host(HostMode mode);

// The keyboard of a recorded session or of a run that keeps its history: each key the firmware
// reads, and the keys kept from it.
struct KeyWatcher {
  // Called with the bytes the start-up read from the EEPROM file (none: it read nothing).
  virtual void loaded(std::span<const uint8_t> bytes) { static_cast<void>(bytes); }
  // Called with each byte read; true to hand it on to the firmware.
  virtual bool key(uint8_t c) = 0;
  // Called when the firmware ends the program, before it ends.
  virtual void ending(int status) = 0;

protected:
  ~KeyWatcher() = default;
};
void watch_keys(KeyWatcher* watcher);

// Whether the keyboard delivered a key since the last call.
bool take_key_read();

} // namespace host::switched
