// Timebase, keypad and the simulated peripheral registers.
#include <gtest/gtest.h>

#include <map>

#include "hw/hw.h"
#include "tests/support/fake_host.h"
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

TEST(Keypad, GivesOneWaitingCharacterPerReadAndZeroWhenNoneWaits) {
  EXPECT_EQ(KEYBOARDRead(), 0);
  fake::type("cx");
  EXPECT_EQ(KEYBOARDRead(), 'c');
  EXPECT_EQ(KEYBOARDRead(), 'x');
  EXPECT_EQ(KEYBOARDRead(), 0);
}

TEST(Peripherals, ResetsAndUncalledOperationsDoWhatTheControllerDoes) {
  ADCReset();
  EXPECT_EQ(nadc, 0);
  EXPECT_EQ(wtiempoespera, 0x0FFF);
  wadc0 = 1023;
  wadc1 = 77;
  wadc2 = 5;
  ADCRead();
  EXPECT_EQ(wadc0, 0);
  EXPECT_EQ(wadc1, 77);
  EXPECT_EQ(wadc2, 6);
  EXPECT_EQ(wadc3, 1);
  wdac1 = 0x01FF;
  wdac2 = 0x0234;
  PWMWrite();
  EXPECT_EQ(CCPR1L, 0xFF);
  EXPECT_EQ(CCPR2L, 0x34);
}

} // namespace
