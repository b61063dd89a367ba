// The device's state saved and restored, and the look at an earlier pass: over seeded random
// runs, every pass looked at on a replay shows what the live device showed at that pass, and
// the live device goes on as a twin that never looked back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "board/ram.h"
#include "lab/device/device.h"
#include "lab/device/history.h"
#include "tests/lab/device/random_run.h"

namespace {

namespace device = lab::device;
using runs::Look;
using runs::Played;

// Each test starts with no history kept, and leaves none kept.
class Replay : public testing::Test {
protected:
  void SetUp() override { device::keep_history(nullptr); }
  void TearDown() override { device::keep_history(nullptr); }
};

// Every pass of the current segment from `from` on, looked at on a replay, against the live
// looks.
void expect_every_pass(const Played& p, uint64_t from, uint64_t step, const std::string& what) {
  const std::vector<Look>& live = p.looks.back();
  for (uint64_t pass = from; pass < live.size(); pass += step) {
    Look got;
    std::string why;
    ASSERT_TRUE(device::at_pass(
        pass, [&] { got = runs::look_now(); }, why))
        << why;
    ASSERT_TRUE(got == live[pass])
        << what << ", pass " << pass << ":" << runs::difference(live[pass], got);
  }
}

// A look at a pass of the current segment, picked by a random number, against what the live
// device showed at that pass.
void look_back(const Played& p, uint64_t pick) {
  const std::vector<Look>& now = p.looks.back();
  const uint64_t pass = pick % now.size();
  Look got;
  std::string why;
  ASSERT_TRUE(device::at_pass(
      pass, [&] { got = runs::look_now(); }, why))
      << why;
  ASSERT_TRUE(got == now[pass]) << "pass " << pass << ":" << runs::difference(now[pass], got);
}

TEST_F(Replay, ASavedStateRestoredGoesOnAsTheDeviceDidFromIt) {
  const auto script = runs::script(7, 400);
  runs::play(script);
  device::State saved;
  device::save(saved);
  const auto more = runs::script(8, 300);
  // Without its power-on, the script goes on from here.
  const std::vector<runs::Action> rest(more.begin() + 1, more.end());
  const Played first = runs::play(rest);
  device::State after_first;
  device::save(after_first);

  // Everything scribbled over: every byte of RAM, the keys waiting, the file.
  for (const RamArea& v : board::ram()) std::memset(v.at, 0xA5, v.size);
  host::memory::type("vvvv");
  host::memory::set_file(std::string(3, 'x'));
  device::restore(saved);
  device::State again;
  device::save(again);
  EXPECT_TRUE(again == saved);

  const Played second = runs::play(rest);
  device::State after_second;
  device::save(after_second);
  EXPECT_TRUE(first.looks == second.looks);
  EXPECT_TRUE(after_first == after_second);
}

// The runs met what they are meant to meet, so that a seed range that happens to miss an
// exit or an image put does not pass for a proof.
struct Met {
  int exits = 0;
  int power_cycles = 0;
  int images = 0;
  int seeks = 0;
};

TEST_F(Replay, EveryPassLookedAtShowsWhatTheLiveDeviceShowedAndTheLiveDeviceGoesOnAsItsTwin) {
  Met met;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto script = runs::script(seed, 700);
    device::History history;
    device::keep_history(&history, {4, 64});
    std::mt19937 seeks(uint64_t{seed} * 7919U);
    const Played live = runs::play(script, [&](const Played& p) {
      if (seeks() % 6 != 0) return;
      look_back(p, seeks());
      ++met.seeks;
    });
    expect_every_pass(live, 0, 1, "after the run");
    device::State seeked;
    device::save(seeked);

    device::keep_history(nullptr);
    const Played twin = runs::play(script);
    device::State unseeked;
    device::save(unseeked);
    ASSERT_TRUE(live.looks == twin.looks) << "the live device did not go on as its twin";
    EXPECT_TRUE(seeked == unseeked);

    // The history holds the runs as they were played.
    ASSERT_EQ(history.segments().size(), live.looks.size());
    for (std::size_t s = 0; s < live.looks.size(); ++s) {
      const device::Segment& seg = history.segments()[s];
      EXPECT_EQ(seg.passes + 1, live.looks[s].size());
      EXPECT_EQ(seg.end == device::Ended::exit, live.ended[s].has_value());
      if (live.ended[s]) ++met.exits;
      if (seg.began == device::Began::power_cycle) ++met.power_cycles;
      if (seg.began == device::Began::image_put) ++met.images;
    }
  }
  EXPECT_GT(met.exits, 10);
  EXPECT_GT(met.power_cycles, 10);
  EXPECT_GT(met.images, 10);
  EXPECT_GT(met.seeks, 1000);
}

// A long segment with checkpoints thinned many times over: a dense sample of its passes, and
// the checkpoints' count held while it ran.
TEST_F(Replay, ALongRunThinsItsCheckpointsAndStillShowsEveryPassItRan) {
  auto script = runs::script(2024, 1600, true);
  script.erase(std::remove_if(script.begin() + 1, script.end(),
                              [](const runs::Action& a) {
                                // One segment, which no exit ends early.
                                return a.kind == runs::Action::Kind::power_cycle ||
                                       a.kind == runs::Action::Kind::image_put ||
                                       a.kind == runs::Action::Kind::keys;
                              }),
               script.end());
  device::History history;
  constexpr device::CheckpointPolicy policy{2, 32};
  device::keep_history(&history, policy);
  std::size_t most_taken = 0;
  std::mt19937 seeks(99); // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed replays a failure
  int seeked = 0;
  const Played live = runs::play(script, [&](const Played& p) {
    most_taken = std::max(most_taken, device::checkpoints().taken);
    if (seeks() % 10 != 0) return;
    look_back(p, seeks());
    ++seeked;
  });
  const uint64_t passes = live.looks.back().size() - 1;
  ASSERT_EQ(live.looks.size(), 1U);
  ASSERT_GT(passes, 100'000U);
  EXPECT_GT(seeked, 100);
  // Thinned until the spacing makes fewer than 32 of the run: the spacing is the least power
  // of two times 2 that does.
  uint64_t every = policy.every;
  while (passes / every + 1 > policy.most) every *= 2;
  EXPECT_EQ(device::checkpoints().every, every);
  EXPECT_EQ(device::checkpoints().taken, passes / every + 1);
  EXPECT_LE(most_taken, policy.most);
  expect_every_pass(live, 0, 257, "sampled");
  expect_every_pass(live, passes - 300, 1, "the last passes");

  device::keep_history(nullptr);
  const Played twin = runs::play(script);
  ASSERT_TRUE(live.looks == twin.looks) << "the live device did not go on as its twin";
}

TEST_F(Replay, ALookThatChangesEverythingOrFailsLeavesTheDeviceExactlyAsItWas) {
  device::History history;
  device::keep_history(&history, {4, 8});
  const Played p = runs::play(runs::script(5, 300));
  device::State before;
  device::save(before);
  // Another run altogether, then every byte scribbled over (and no pass run on that, which
  // the firmware would not survive).
  const auto scribble = [] {
    device::power_on(std::string(256, '\x33'));
    for (const char k : std::string("cvxxv")) device::pass(k);
    for (const RamArea& v : board::ram()) std::memset(v.at, 0x5A, v.size);
    host::memory::type("ccc");
    host::memory::set_file(std::nullopt);
    host::memory::put('*'); // a flush begun
  };
  std::string why;
  for (const uint64_t pass : {uint64_t{0}, uint64_t{3}, p.looks.back().size() - 1}) {
    ASSERT_TRUE(device::at_pass(pass, scribble, why)) << why;
    device::State after;
    device::save(after);
    EXPECT_TRUE(after == before) << "pass " << pass;
    EXPECT_THROW(device::at_pass(
                     pass, [] { throw std::runtime_error("the look failed"); }, why),
                 std::runtime_error);
    device::save(after);
    EXPECT_TRUE(after == before) << "pass " << pass;
  }
  // The look's own pass was no pass of the run.
  EXPECT_EQ(history.current()->passes, p.looks.back().size() - 1);
}

// The flushes the check below has seen.
int& flushes_seen() {
  static int n = 0;
  return n;
}

// The console's record and the flush check are the test's: a replay, whose passes flush
// pictures of their own, adds nothing to them.
TEST_F(Replay, AReplayIsNobodysToSee) {
  device::History history;
  device::keep_history(&history, {4, 8});
  runs::play(runs::script(11, 200));
  flushes_seen() = 0;
  host::memory::record(true);
  host::memory::on_flush([](std::span<const char>) { ++flushes_seen(); });
  device::pass('c');
  ASSERT_EQ(flushes_seen(), 1);
  const std::string console = host::memory::console;
  std::string why;
  ASSERT_TRUE(device::at_pass(
      1, [] {}, why))
      << why;
  EXPECT_EQ(host::memory::console, console);
  EXPECT_EQ(flushes_seen(), 1);
  device::pass('c');
  EXPECT_EQ(flushes_seen(), 2);
  EXPECT_GT(host::memory::console.size(), console.size());
  host::memory::record(false);
  host::memory::on_flush(nullptr);
}

TEST_F(Replay, APassOutsideWhatTheHistoryDeterminesIsRefusedInASentence) {
  std::string why;
  const auto look = [] { FAIL() << "looked at a pass that was refused"; };
  device::power_on(std::nullopt);
  EXPECT_FALSE(device::at_pass(0, look, why));
  EXPECT_EQ(why, "no history of the device's run is kept");

  // Kept from the next power-on on, not for the run under way.
  device::History history({4, 16});
  device::keep_history(&history, {4, 8});
  device::pass('c');
  EXPECT_FALSE(device::at_pass(0, look, why));
  device::power_on(std::nullopt);
  for (const char k : std::string("ccvx")) device::pass(k);
  for (int i = 0; i < 20; ++i) device::pass();
  const struct {
    uint64_t pass;
    const char* said; // nullptr: looked at
  } cases[] = {
      {0, nullptr},
      {24, nullptr},
      {25, "pass 25 has not been run: the device has run 24 passes since its power-on"},
      {UINT64_MAX, "pass 18446744073709551615 has not been run: the device has run 24 passes "
                   "since its power-on"},
  };
  for (const auto& c : cases) {
    bool looked = false;
    why.clear();
    EXPECT_EQ(device::at_pass(
                  c.pass, [&] { looked = true; }, why),
              c.said == nullptr)
        << c.pass;
    EXPECT_EQ(looked, c.said == nullptr);
    EXPECT_EQ(why, c.said == nullptr ? "" : c.said);
  }

  // Past the bound of 4 keys, the run is cut where its fifth key came.
  for (const char k : std::string("zcvx")) device::pass(k);
  ASSERT_EQ(history.current()->cut, std::optional<uint64_t>(24));
  EXPECT_TRUE(device::at_pass(
      24, [] {}, why));
  EXPECT_FALSE(device::at_pass(25, look, why));
  EXPECT_EQ(why, "pass 25 is past pass 24, where the history of this power-on stops: its keys "
                 "reached the history's bound");

  device::keep_history(nullptr);
  EXPECT_FALSE(device::at_pass(0, look, why));
  EXPECT_EQ(why, "no history of the device's run is kept");
}

TEST_F(Replay, PassZeroIsTheDeviceAfterItsStartUp) {
  device::History history;
  device::keep_history(&history, {4, 8});
  device::power_on(std::nullopt);
  const Look start = runs::look_aside();
  for (int i = 0; i < 50; ++i) device::pass(i % 3 == 0 ? 'c' : 'x');
  Look got;
  std::string why;
  ASSERT_TRUE(device::at_pass(
      0, [&] { got = runs::look_now(); }, why))
      << why;
  EXPECT_TRUE(got == start) << runs::difference(start, got);
  EXPECT_EQ(got.passes, 0U);
}

TEST_F(Replay, CheckpointsWithoutSenseAreRefused) {
  device::History history;
  EXPECT_THROW(device::keep_history(&history, {0, 8}), std::invalid_argument);
  EXPECT_THROW(device::keep_history(&history, {4, 1}), std::invalid_argument);
}

} // namespace
