// Signal computation and the EEPROM peek hook.
#include <gtest/gtest.h>

#include "firmware/proceso.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {

// Sets the global inputs directly, calls one firmware routine and checks the global it leaves
// behind, for the signal formula, the EEPROM peek and the state reset. No start-up runs first, so
// each test must set every input it relies on.
TEST(Proceso, SignalIsAdcTimesNOverDPlusZeroInControllerArithmetic) {
  struct Case {
    uint16_t adc, n, d;
    int16_t zero, signal;
  };
  // The result keeps its low 16 bits as a signed number: 1023 * 1024 / 1 = 1047552 leaves 64512,
  // which reads as -1024. The product needs more than 16 bits before the division.
  const Case cases[] = {
      {512, 1024, 1024, -5, 507}, {1000, 3, 7, 0, 428},
      {1023, 1024, 1, 0, -1024},  {1023, 1024, 32, 1023, -31777},
      {1023, 65535, 1, 0, -1023}, {700, 1024, 0, 12, 12}, // no divisor: quotient term 0
  };
  for (const Case& c : cases) {
    wadc0 = c.adc;
    wn = c.n;
    wd = c.d;
    nCero = c.zero;
    ProcesaSenal();
    EXPECT_EQ(nSenal, c.signal) << c.adc << "*" << c.n << "/" << c.d << "+" << c.zero;
  }
}

TEST(Proceso, PeekReadsTheImageCellAtDirWrappingAbove255) {
  eeprom[0] = 0xAA;
  eeprom[12] = 0x14;
  eeprom[255] = 0xFF;
  // The address counts modulo 256, so 268 reads cell 12.
  for (const auto& [address, value] :
       {std::pair{0, 170}, {12, 20}, {255, 255}, {256, 170}, {268, 20}, {65535, 255}}) {
    dir = static_cast<uint16_t>(address);
    lee_eeprom();
    EXPECT_EQ(dato, value) << address;
  }
}

TEST(Proceso, ResetClearsTheStateOnly) {
  e = 9;
  wpes = 3;
  PROCESOReset();
  EXPECT_EQ(e, 0);
  EXPECT_EQ(wpes, 3);
}

} // namespace
