// HD44780 driver, checked on the port and against a model of the controller.
#include <gtest/gtest.h>

#include <vector>

#include "hw/hw.h"
#include "hw/hw_state.h"
#include "tests/support/hd44780_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Hd44780, EachByteGoesOutAsTwoStrobedNibblesHighFirst) {
  struct Case {
    void (*send)(uint8_t);
    uint8_t arg;
    Bytes port;
  };
  // The upper half of each port byte is the nibble, 0x08 the strobe and 0x02 marks a character. So
  // 0x41 goes out as 4A, 42 (nibble 4, strobe on, then off) and 1A, 12. An address gets bit 7 set
  // by OR: 0x40 is sent as 0xC0, while 0x85 stays 0x85.
  const Case cases[] = {
      {LCD44780Write, 0x41, {0x4A, 0x42, 0x1A, 0x12}},
      {LCD44780Write, 0xA4, {0xAA, 0xA2, 0x4A, 0x42}},
      {LCD44780GoToX, 0x00, {0x88, 0x80, 0x08, 0x00}},
      {LCD44780GoToX, 0x40, {0xC8, 0xC0, 0x08, 0x00}},
      {LCD44780GoToX, 0x85, {0x88, 0x80, 0x58, 0x50}},
  };
  for (const Case& c : cases) {
    model::lcd.port_writes.clear();
    c.send(c.arg);
    EXPECT_EQ(model::lcd.port_writes, c.port) << int(c.arg);
    EXPECT_EQ(PORTLCD, c.port.back());
    EXPECT_EQ(a, c.port[1]);
    EXPECT_EQ(b, c.port[3]);
  }
}

TEST(Hd44780, ResetSendsTheEightInstructionsAndLeavesFourBitMode) {
  // Nothing is cleared first, so the exact counts below need a model that has recorded no traffic
  // before this test.
  LCD44780Reset();
  std::vector<uint8_t> instructions;
  for (const auto& t : model::lcd.transfers) {
    EXPECT_FALSE(t.rs);
    instructions.push_back(t.byte);
  }
  EXPECT_EQ(instructions, (Bytes{0x33, 0x33, 0x33, 0x22, 0x2F, 0x08, 0x0F, 0x06}));
  const Bytes& w = model::lcd.port_writes;
  // Eight instructions of two nibbles, each with the strobe on and off: 8 * 4 = 32 writes.
  ASSERT_EQ(w.size(), 32U);
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 4), (Bytes{0x38, 0x30, 0x38, 0x30}));
  EXPECT_EQ(Bytes(w.end() - 4, w.end()), (Bytes{0x08, 0x00, 0x68, 0x60}));
  EXPECT_EQ(PORTLCD, 0x60);
  EXPECT_EQ(a, 0x00);
  EXPECT_EQ(b, 0x60);
  EXPECT_EQ(TRISD, 0);
  // 0x2F selects four bits and two lines, 0x0F turns the display on and 0x06 makes the address
  // count up.
  EXPECT_TRUE(model::lcd.four_bit);
  EXPECT_TRUE(model::lcd.two_lines);
  EXPECT_TRUE(model::lcd.display_on);
  EXPECT_TRUE(model::lcd.increment);
}

TEST(Hd44780, CharactersLandInDisplayRamFromTheAddressSet) {
  LCD44780Reset();
  LCD44780GoToX(0x05);
  for (const uint8_t c : {uint8_t{'H'}, uint8_t{'i'}, uint8_t{0xA4}}) LCD44780Write(c);
  EXPECT_EQ(model::lcd.ddram[5], 'H');
  EXPECT_EQ(model::lcd.ddram[6], 'i');
  EXPECT_EQ(model::lcd.ddram[7], 0xA4);
  // Each character moves the address on by one: 5 + 3 = 8.
  EXPECT_EQ(model::lcd.address, 8);
}

TEST(Hd44780, NoPortWriteEverDrivesBitZeroOrTwo) {
  LCD44780Reset();
  LCD44780GoToX(0xFF);
  // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
  for (int c = 0; c < 256; ++c) LCD44780Write(static_cast<uint8_t>(c));
  for (const uint8_t v : model::lcd.port_writes) EXPECT_EQ(v & 0x05, 0) << int(v);
}

} // namespace
