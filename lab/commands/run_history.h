// A run's history on the terminal (`pesadora-lab run --history FILE`): the image the start-up
// found and every key with the pass that read it, kept as the run goes, and the scenario of its
// last pass written to FILE when it ends.
#pragma once

#include <cstdint>
#include <string>

#include "host/switched.h"
#include "lab/device/history.h"

namespace lab {

class RunHistory final : public host::switched::KeyWatcher {
public:
  // `passes` counts the run's passes, the one under way included.
  RunHistory(std::string file, const uint64_t& passes);

  void loaded(std::span<const uint8_t> bytes) override;
  bool key(uint8_t c) override;
  // The firmware ends the program: the scenario ends with its exit. A write that failed makes
  // a successful exit a failure.
  void ending(int status) override;

  // The run ends its own way (a signal, lost output, its passes): writes the scenario once and
  // says so; false when it could not be written.
  bool finish();

private:
  bool write();

  std::string file_;
  const uint64_t& passes_;
  std::string first_start_;
  device::History history_;
  bool done_ = false;
  bool written_ = false;
};

} // namespace lab
