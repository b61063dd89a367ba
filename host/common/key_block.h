// Keys from a pipe or a file, the part every port shares: read in blocks, handed out one a
// pass in the order they came, so a key reaches the pass that a read of one byte per pass
// would have given it to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

class KeyBlock {
public:
  // Large enough that the reads cost nothing beside the passes; the port reads no more than
  // is there, so a block never waits to be filled.
  static constexpr std::size_t SIZE = 4096;

  // A key was read and not yet handed out: the next pass takes it without asking the system.
  [[nodiscard]] bool waiting() const { return next_ < end_; }
  uint8_t take() { return block_[next_++]; }
  // Read and not handed out: what a file of keys gets back at the end.
  [[nodiscard]] std::size_t left() const { return end_ - next_; }

  // A new block, once the last one is handed out: `read` fills the span it is given and returns
  // how many bytes it put there (0: none now, or the end). True when a key is waiting.
  template <typename Read> bool refill(Read&& read) {
    if (waiting()) return true;
    next_ = 0;
    end_ = read(std::span<uint8_t>(block_));
    if (end_ > block_.size()) end_ = 0; // a reader that claims more than the block holds
    return waiting();
  }

private:
  std::array<uint8_t, SIZE> block_{};
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

} // namespace host
