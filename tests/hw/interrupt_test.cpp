// The timer interrupt's schedule, seen by a spy in place of the process module's hook. A
// program of its own: the spy must be the only definition of the hook it links.
#include <gtest/gtest.h>

#include <map>

#include "hw/hw.h"
#include "tests/support/spy_proceso.h"

namespace {

TEST(Timebase, RunningTimeFollowsTheTwoDividers) {
  HWReset();
  temps = 0; // the start-up load gives the running time its default
  const std::map<uint32_t, uint32_t> expected = {
      {208, 0}, {209, 1}, {418, 2}, {79999, 382}, {80000, 383}};
  std::map<uint32_t, uint32_t> seen;
  for (spy::pass = 1; spy::pass <= 80000; ++spy::pass) {
    HWLoop();
    if (expected.contains(spy::pass)) seen[spy::pass] = temps;
  }
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(spy::interrupt_passes.size(), 80000U / 209U);
  for (std::size_t i = 0; i < spy::interrupt_passes.size(); ++i) {
    EXPECT_EQ(spy::interrupt_passes[i], 209 * (i + 1));
  }
  EXPECT_EQ(tempsu, 208 - 80000 % 209);
}

} // namespace
