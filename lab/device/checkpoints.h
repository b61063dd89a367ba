// The saved states of the device's current run, spaced evenly from its start-up: a look back
// starts at the nearest one at or before its pass. Bounded: once `most` are taken, every other
// one goes and the spacing doubles. The states' buffers are kept for the next ones, so that a
// run allocates nothing once its checkpoints are all made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lab/device/device.h"

namespace lab::device {

class Checkpoints {
public:
  explicit Checkpoints(CheckpointPolicy policy = {});

  // A new run: none taken, the first spacing again.
  void clear(CheckpointPolicy policy);
  // After pass `pass` of the run (0: the start-up), in order: the device is saved when due.
  void after(uint64_t pass) {
    if (pass == next_) [[unlikely]]
      take(pass);
  }
  // The latest state at or before `pass`; nullptr when none is.
  [[nodiscard]] const State* at_or_before(uint64_t pass) const;
  [[nodiscard]] std::size_t taken() const { return taken_; }
  [[nodiscard]] uint64_t every() const { return every_; }

private:
  void take(uint64_t pass);
  void thin();

  CheckpointPolicy policy_;
  uint64_t every_;
  uint64_t next_ = 0;
  std::size_t taken_ = 0;
  std::vector<State> states_; // the first taken_ hold passes 0, every_, 2 * every_, ...
};

} // namespace lab::device
