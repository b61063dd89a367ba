// The history's bookkeeping: segments begun, keys kept in order, the bounds held by dropping
// the oldest segments first and cutting a current one that alone reaches them.
#include "lab/device/history.h"

#include <stdexcept>

namespace lab::device {

// A pass beyond both limits gets the first reason. With 50 passes run and a cut at 20, pass 60 has
// not been run, pass 30 is past the cut, and pass 20 gives the empty string.
std::string Segment::why_not(uint64_t pass) const {
  if (pass > passes) {
    return "pass " + std::to_string(pass) + " has not been run: the device has run " +
           std::to_string(passes) + " passes since its power-on";
  }
  if (cut && pass > *cut) {
    return "pass " + std::to_string(pass) + " is past pass " + std::to_string(*cut) +
           ", where the history of this power-on stops: its keys reached the history's bound";
  }
  return {};
}

History::History(HistoryLimits limits) : limits_(limits) {
  if (limits_.keys == 0 || limits_.segments == 0) {
    throw std::invalid_argument("a history holds at least one key and one segment");
  }
}

const Segment* History::current() const { return segments_.empty() ? nullptr : &segments_.back(); }

// The way key(), ran() and exited() reach the current segment, so each of them throws until
// begin() has been called.
Segment& History::now() {
  if (segments_.empty()) throw std::logic_error("the history has no segment begun");
  return segments_.back();
}

void History::drop_oldest() {
  // Taken off the total before the pop, while the segment's key count can still be read.
  keys_ -= segments_.front().keys.size();
  segments_.pop_front();
  ++dropped_;
}

void History::begin(Began how, std::optional<std::string> start) {
  // A segment that ended by the program's exit keeps that ending and its status.
  if (!segments_.empty() && segments_.back().end == Ended::running) {
    segments_.back().end = Ended::power_cycle;
  }
  while (segments_.size() >= limits_.segments) drop_oldest();
  Segment& s = segments_.emplace_back();
  // Counted after the new segment is in: with 2 dropped and 3 now kept, it is number 5. Later
  // drops leave the number as it is.
  s.number = dropped_ + segments_.size();
  s.began = how;
  s.start = std::move(start);
}

void History::key(uint64_t pass, uint8_t byte) {
  Segment& s = now();
  const uint64_t after = s.keys.empty() ? 0 : s.keys.back().pass();
  if (pass <= s.passes || pass <= after || pass > LAST_KEY_PASS) {
    throw std::invalid_argument("a key of pass " + std::to_string(pass) +
                                " comes after that pass was run or keyed");
  }
  if (s.end != Ended::running) throw std::logic_error("a key after the segment ended");
  // The key's own pass is not counted yet: a key on pass 10 leaves 9 passes run, until ran() tells
  // of the tenth.
  s.passes = pass - 1;
  if (s.cut) return;
  while (keys_ >= limits_.keys && segments_.size() > 1) drop_oldest();
  // Still full here means that the current segment is the only one left. Its last determined pass
  // is the one before the key that finds no room; later keys only move the pass count.
  if (keys_ >= limits_.keys) {
    s.cut = pass - 1;
    return;
  }
  s.keys.emplace_back(pass, byte);
  ++keys_;
}

void History::ran(uint64_t passes) {
  Segment& s = now();
  const uint64_t keyed = s.keys.empty() ? 0 : s.keys.back().pass();
  if (passes < s.passes || passes < keyed) {
    throw std::invalid_argument("a segment cannot run fewer passes than it has");
  }
  if (passes != s.passes && s.end != Ended::running) {
    throw std::logic_error("passes after the segment ended");
  }
  s.passes = passes;
}

void History::exited(int status) {
  Segment& s = now();
  s.end = Ended::exit;
  s.status = status;
}

} // namespace lab::device
