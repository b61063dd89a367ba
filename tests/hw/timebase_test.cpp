// Timebase, keypad and the simulated peripheral registers.
#include <gtest/gtest.h>

#include "host/memory/memory_host.h"
#include "hw/hw.h"

namespace {

TEST(Keypad, GivesOneWaitingCharacterPerReadAndZeroWhenNoneWaits) {
  EXPECT_EQ(KEYBOARDRead(), 0);
  host::memory::type("cx");
  EXPECT_EQ(KEYBOARDRead(), 'c');
  EXPECT_EQ(KEYBOARDRead(), 'x');
  EXPECT_EQ(KEYBOARDRead(), 0);
}

TEST(Peripherals, ResetsAndUncalledOperationsDoWhatTheControllerDoes) {
  ADCReset();
  EXPECT_EQ(nadc, 0);
  EXPECT_EQ(wtiempoespera, 0x0FFF);
  // 1023 is the largest ten-bit value, so one ADCRead takes it round to 0, while wadc2 goes from 5
  // to 6 and wadc1 stays.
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
  // Only the low byte reaches the register: 0x01FF gives 0xFF and 0x0234 gives 0x34.
  EXPECT_EQ(CCPR1L, 0xFF);
  EXPECT_EQ(CCPR2L, 0x34);
}

} // namespace
