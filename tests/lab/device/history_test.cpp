// The history's bookkeeping: what a segment keeps of its run, what it refuses, and its bounds,
// in keys, in segments and in memory.
#include <gtest/gtest.h>

#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lab/device/device.h"
#include "lab/device/history.h"

namespace {

using lab::device::Began;
using lab::device::Ended;
using lab::device::History;
using lab::device::HistoryLimits;
using lab::device::Key;
using lab::device::Segment;

std::string keys_of(const Segment& s) {
  std::string out;
  for (const Key& k : s.keys)
    out += std::to_string(k.pass()) + ":" + static_cast<char>(k.byte()) + " ";
  return out;
}

TEST(History, AKeyIsItsPassAndItsByteInEightBytes) {
  const struct {
    uint64_t pass;
    uint8_t byte;
  } cases[] = {{1, 'c'}, {209, 0}, {752'400, 0xFF}, {lab::device::LAST_KEY_PASS, 0x80}};
  for (const auto& c : cases) {
    const Key k(c.pass, c.byte);
    EXPECT_EQ(k.pass(), c.pass);
    EXPECT_EQ(k.byte(), c.byte);
  }
}

TEST(History, ASegmentKeepsHowItBeganItsImageItsKeysItsPassesAndItsEnd) {
  History h;
  EXPECT_EQ(h.current(), nullptr);
  h.begin(Began::power_on, std::nullopt);
  h.key(1, 'c');
  h.key(2, 'c');
  h.key(40, 'v');
  h.ran(100);
  h.begin(Began::image_put, std::string("\xAA\x01", 2));
  h.ran(5);
  h.key(9, 'x');
  h.key(10, 'v');
  h.ran(10);
  h.exited(1);
  h.begin(Began::power_cycle, std::string(256, '\0'));

  ASSERT_EQ(h.segments().size(), 3U);
  const Segment& a = h.segments()[0];
  EXPECT_EQ(a.number, 1U);
  EXPECT_EQ(a.began, Began::power_on);
  EXPECT_EQ(a.start, std::nullopt);
  EXPECT_EQ(keys_of(a), "1:c 2:c 40:v ");
  EXPECT_EQ(a.passes, 100U);
  EXPECT_EQ(a.end, Ended::power_cycle);
  const Segment& b = h.segments()[1];
  EXPECT_EQ(b.began, Began::image_put);
  EXPECT_EQ(b.start, std::string("\xAA\x01", 2));
  EXPECT_EQ(keys_of(b), "9:x 10:v ");
  EXPECT_EQ(b.passes, 10U);
  EXPECT_EQ(b.end, Ended::exit); // the power cycle after an exit ends nothing
  EXPECT_EQ(b.status, 1);
  const Segment& c = *h.current();
  EXPECT_EQ(c.number, 3U);
  EXPECT_EQ(c.began, Began::power_cycle);
  EXPECT_EQ(c.passes, 0U);
  EXPECT_EQ(c.end, Ended::running);
  EXPECT_EQ(h.keys(), 5U);
  EXPECT_EQ(h.dropped(), 0U);
}

TEST(History, KeysOutOfOrderAndPassesTakenBackAreRefused) {
  History h;
  EXPECT_THROW(h.key(1, 'c'), std::logic_error); // no segment begun
  EXPECT_THROW(h.ran(1), std::logic_error);
  h.begin(Began::power_on, std::nullopt);
  h.key(5, 'c');
  EXPECT_THROW(h.key(5, 'x'), std::invalid_argument); // one key a pass
  EXPECT_THROW(h.key(3, 'x'), std::invalid_argument);
  EXPECT_THROW(h.key(0, 'x'), std::invalid_argument);
  EXPECT_THROW(h.ran(4), std::invalid_argument); // the key's pass was run
  h.ran(20);
  EXPECT_THROW(h.key(20, 'x'), std::invalid_argument);
  EXPECT_THROW(h.ran(19), std::invalid_argument);
  EXPECT_THROW(h.key(lab::device::LAST_KEY_PASS + 1, 'x'), std::invalid_argument);
  h.exited(0);
  EXPECT_THROW(h.key(21, 'x'), std::logic_error);
  EXPECT_THROW(h.ran(21), std::logic_error);
  h.ran(20);
  EXPECT_EQ(keys_of(*h.current()), "5:c ");
  EXPECT_THROW(History({0, 4}), std::invalid_argument);
  EXPECT_THROW(History({4, 0}), std::invalid_argument);
}

// The oldest segments go first; a current segment that alone reaches the bound is cut where
// its first key past the bound came, and counts its passes on.
TEST(History, TheOldestSegmentsAreDroppedFirstAndACurrentOneAloneIsCut) {
  History h({5, 3});
  const auto segment = [&](const std::string& keys) {
    h.begin(Began::power_cycle, std::nullopt);
    uint64_t pass = 0;
    for (const char k : keys) h.key(++pass, static_cast<uint8_t>(k));
  };
  const struct {
    std::string keys;      // the new segment's
    std::size_t kept;      // segments kept after it
    uint64_t first;        // the number of the oldest kept
    std::size_t keys_held; // in all
    std::optional<uint64_t> cut;
  } cases[] = {
      {"cc", 1, 1, 2, std::nullopt},    {"xx", 2, 1, 4, std::nullopt}, {"v", 3, 1, 5, std::nullopt},
      {"", 3, 2, 3, std::nullopt},      // a fourth segment: the first goes
      {"zzz", 3, 3, 4, std::nullopt},   // a fifth: the second goes
      {"cxvzc", 1, 6, 5, std::nullopt}, // keys past the bound: the older ones go, empty or not
      {"cxvzcx", 1, 7, 5, 5},           // alone past the bound: cut at its sixth key's pass
  };
  for (const auto& c : cases) {
    segment(c.keys);
    EXPECT_EQ(h.segments().size(), c.kept) << c.keys;
    EXPECT_EQ(h.segments().front().number, c.first) << c.keys;
    EXPECT_EQ(h.keys(), c.keys_held) << c.keys;
    EXPECT_EQ(h.current()->cut, c.cut) << c.keys;
  }
  EXPECT_EQ(h.dropped(), 6U);
  // Cut: its passes still count, and its later keys are not kept.
  h.key(9, 'c');
  h.ran(30);
  EXPECT_EQ(h.current()->passes, 30U);
  EXPECT_EQ(h.current()->known(), 5U);
  EXPECT_EQ(keys_of(*h.current()), "1:c 2:x 3:v 4:z 5:c ");
}

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Where a block escapes to, so that its allocation is made.
char* volatile escaped = nullptr;

// Whether the C library's allocator keeps the books mallinfo2 reads: a sanitizer's does not.
bool heap_counted() {
  const std::size_t before = heap_in_use();
  const auto block = std::make_unique<char[]>(std::size_t{1} << 20U);
  escaped = block.get();
  return heap_in_use() >= before + (std::size_t{1} << 20U);
}

// Memory grows with the keys: a million of them in 8 bytes each and the store's own blocks,
// within 9 MB; the whole bound of 4,194,304 keys within 37 MB (docs/history.md says 36).
TEST(History, AMillionKeysTakeAboutEightBytesEach) {
  if (!heap_counted()) GTEST_SKIP() << "the allocator's books are not the C library's";
  const struct {
    std::size_t keys;
    std::size_t most_bytes;
  } cases[] = {{1'000'000, 9'000'000}, {4'194'304, 37'000'000}};
  for (const auto& c : cases) {
    const std::size_t before = heap_in_use();
    auto h = std::make_unique<History>();
    h->begin(Began::power_on, std::string(256, '\0'));
    for (std::size_t i = 0; i < c.keys; ++i) h->key(3 * i + 1, static_cast<uint8_t>('c' + i % 4));
    EXPECT_EQ(h->keys(), c.keys);
    const std::size_t used = heap_in_use() - before;
    EXPECT_LE(used, c.most_bytes) << c.keys << " keys";
    EXPECT_GE(used, c.keys * sizeof(Key)) << c.keys << " keys";
  }
}

// The segments' bound: 4,096 of them, each with a whole image, within 4.5 MB; one more drops
// the oldest.
TEST(History, TheSegmentsBoundHoldsTheirMemory) {
  if (!heap_counted()) GTEST_SKIP() << "the allocator's books are not the C library's";
  const std::size_t before = heap_in_use();
  auto h = std::make_unique<History>();
  for (int i = 0; i < 4'096; ++i) h->begin(Began::power_cycle, std::string(256, '\x11'));
  EXPECT_LE(heap_in_use() - before, 4'500'000U);
  h->begin(Began::power_cycle, std::nullopt);
  EXPECT_EQ(h->segments().size(), 4'096U);
  EXPECT_EQ(h->segments().front().number, 2U);
  EXPECT_EQ(h->dropped(), 1U);
}

} // namespace
