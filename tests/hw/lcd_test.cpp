// LCD text buffer and its console view.
#include <gtest/gtest.h>

#include <string>

#include "host/memory/memory_host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {

// Each row is 20 cells between two stars plus a line feed and carriage return, 24 bytes, so a
// frame is 6 * 24 = 144.
std::string blank_frame() {
  std::string f;
  for (int r = 0; r < 6; ++r) f += "*" + std::string(20, ' ') + "*\n\r";
  return f;
}

TEST(Lcd, ResetScrollsTheConsoleThenPaintsTheBlankFrameOnce) {
  LCDReset();
  EXPECT_EQ(host::memory::console, std::string(58, '\n'));
  host::memory::console.clear();
  LCDDisplay();
  EXPECT_EQ(host::memory::console, blank_frame());
  host::memory::console.clear();
  LCDDisplay();
  EXPECT_EQ(host::memory::console, "") << "nothing was written since the last repaint";
}

TEST(Lcd, PositionIsRowTimesTwentyPlusColumnUnchecked) {
  struct Case {
    uint8_t x, y;
    uint16_t cell;
  };
  // Out-of-range columns run on into later rows: (20, 0) is the same cell as (0, 1), and (255,
  // 255) gives 255 * 20 + 255 = 5355.
  for (const Case c : {Case{0, 0, 0}, Case{20, 0, 20}, Case{0, 1, 20}, Case{19, 5, 119},
                       Case{0, 6, 120}, Case{255, 255, 5355}}) {
    LCDGotoXY(c.x, c.y);
    EXPECT_EQ(p, c.cell) << int(c.x) << "," << int(c.y);
  }
}

TEST(Lcd, WritesPastTheLastCellAreDroppedButStillRepaint) {
  LCDReset();
  LCDGotoXY(0, 0);
  // One write more than the 120 cells; the last one must not overwrite cell 119.
  for (int i = 0; i < 121; ++i) LCDWrite(static_cast<char>('A' + i % 26));
  EXPECT_EQ(p, 120);
  EXPECT_EQ(lcdram[119], static_cast<char>('A' + 119 % 26));
  // Uses up the repaint still due, so the frame checked below can come only from the dropped '#'.
  LCDDisplay();
  LCDGotoXY(0, 6);
  LCDWrite('#');
  EXPECT_EQ(p, 120);
  host::memory::console.clear();
  LCDDisplay();
  EXPECT_EQ(host::memory::console.size(), 144U);
  EXPECT_EQ(host::memory::console.find('#'), std::string::npos);
}

TEST(Lcd, EightBitCharactersReachTheConsoleUnchanged) {
  LCDReset();
  LCDGotoXY(3, 2);
  LCDWrite('\xA4');
  host::memory::console.clear();
  LCDDisplay();
  // Skips two 24-byte rows and the left star, then three columns.
  EXPECT_EQ(host::memory::console[2 * 24 + 1 + 3], '\xA4');
}

} // namespace
