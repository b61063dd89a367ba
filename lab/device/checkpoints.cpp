// Checkpoints: taken when due, thinned by half when full, found by their spacing.
#include "lab/device/checkpoints.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace lab::device {

Checkpoints::Checkpoints(CheckpointPolicy policy) : policy_(policy), every_(policy.every) {
  clear(policy);
}

void Checkpoints::clear(CheckpointPolicy policy) {
  if (policy.every == 0 || policy.most < 2) {
    throw std::invalid_argument("checkpoints come every pass or less often, at least two");
  }
  policy_ = policy;
  every_ = policy.every;
  next_ = 0;
  taken_ = 0;
}

const State* Checkpoints::at_or_before(uint64_t pass) const {
  if (taken_ == 0) return nullptr;
  const uint64_t i = std::min<uint64_t>(pass / every_, taken_ - 1);
  return &states_[static_cast<std::size_t>(i)];
}

// Every other one goes: those at the doubled spacing stay, in their order.
void Checkpoints::thin() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < taken_; i += 2) std::swap(states_[kept++], states_[i]);
  taken_ = kept;
  every_ *= 2;
}

void Checkpoints::take(uint64_t pass) {
  if (taken_ == policy_.most) thin();
  next_ = taken_ * every_;
  if (pass != next_) return; // due at the old spacing only
  if (taken_ == states_.size()) states_.emplace_back();
  save(states_[taken_]);
  ++taken_;
  next_ = taken_ * every_;
}

} // namespace lab::device
