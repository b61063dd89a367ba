// Code page 437 glyphs for the terminal.
#include <gtest/gtest.h>

#include "host/common/cp437.h"

namespace {

TEST(Cp437, UpperHalfMapsToItsGlyphsAndAsciiNeedsNone) {
  using host::cp437_utf8;
  EXPECT_EQ(cp437_utf8(0xA4), "\xC3\xB1");     // n with tilde
  EXPECT_EQ(cp437_utf8(0x80), "\xC3\x87");     // C cedilla
  EXPECT_EQ(cp437_utf8(0xDB), "\xE2\x96\x88"); // full block
  EXPECT_EQ(cp437_utf8(0xFF), "\xC2\xA0");     // no-break space
  EXPECT_EQ(cp437_utf8('A'), "");
}

} // namespace
