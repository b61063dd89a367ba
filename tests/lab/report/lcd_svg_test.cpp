// The LCD drawing: the character generator's dots for what the firmware writes, placed cell by
// cell, and the rows kept as text.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <tuple>

#include "firmware/par.h"
#include "lab/device/device.h"
#include "lab/report/lcd_svg.h"

namespace {

using Dot = std::tuple<int, int, int, int>; // row, column, dot row, dot column

// The lit dots of a drawing, read back from its paths.
std::set<Dot> lit(const std::string& svg) {
  // Each dot is a 4 by 4 square on a pitch of 5, inside a margin of 28. A cell is 30 wide and 45
  // high: five dot columns and eight dot rows, with one pitch of gap each way.
  std::set<Dot> dots;
  const std::regex move("M(\\d+) (\\d+)h4v4h-4z");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), move); it != std::sregex_iterator();
       ++it) {
    // For example M63 83 gives x 35 and y 55: cell row 1, column 1, dot row (55 - 45) / 5 = 2 and
    // dot column (35 - 30) / 5 = 1.
    const int x = std::stoi((*it)[1]) - 28;
    const int y = std::stoi((*it)[2]) - 28;
    dots.emplace(y / 45, x / 30, (y % 45) / 5, (x % 30) / 5);
  }
  return dots;
}

std::set<Dot> expected(const lab::device::Picture& rows) {
  std::set<Dot> dots;
  for (int r = 0; r < LCD_ROWS; ++r) {
    for (int c = 0; c < LCD_COLS; ++c) {
      // Through unsigned char, because a code such as 0xA4 is negative where char is signed.
      const auto& g =
          lab::lcd_glyph(static_cast<unsigned char>(rows[std::size_t(r)][std::size_t(c)]));
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 5; ++x) {
          // Bit 4 is the leftmost of the five dots, so a row of 0x11 lights columns 0 and 4.
          if (g[std::size_t(y)] & (0x10u >> x)) dots.emplace(r, c, y, x);
        }
      }
    }
  }
  return dots;
}

TEST(LcdSvg, EveryCharacterTheFirmwareWritesHasAGlyphOfItsOwn) {
  // Characters that are not taken from the labels below: the blank, the cursor, the minus sign and
  // the digits of values.
  std::set<unsigned char> used{' ', '>', '-'};
  for (char d = '0'; d <= '9'; ++d) used.insert(static_cast<unsigned char>(d));
  for (const auto& row : par) {
    for (const char* text : {row.nom, row.nome}) {
      // The bounds of 20 and 4 stop the walk even where a text fills its field and leaves no room
      // for a terminator.
      for (std::size_t i = 0; i < 20 && text[i] != '\0'; ++i)
        used.insert(static_cast<unsigned char>(text[i]));
    }
    for (std::size_t i = 0; i < 4 && row.um[i] != '\0'; ++i)
      used.insert(static_cast<unsigned char>(row.um[i]));
  }
  // Code 0x01 stands for a character without a glyph: whatever is drawn for it must not be drawn
  // for a character in use.
  const auto& missing = lab::lcd_glyph(0x01);
  for (const unsigned char c : used) {
    if (c == ' ') continue;
    EXPECT_NE(lab::lcd_glyph(c), missing) << "no glyph for 0x" << std::hex << int(c);
  }
  // Shows that the walk really reached a label with a code beyond ASCII; without it the loop could
  // pass on plain letters alone.
  EXPECT_TRUE(used.contains(0xA4)) << "the labels hold the n with tilde";
}

TEST(LcdSvg, KnownGlyphs) {
  const std::array<uint8_t, 8> n_tilde{0x0D, 0x12, 0x00, 0x16, 0x19, 0x11, 0x11, 0x00};
  const std::array<uint8_t, 8> a{0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x00};
  const std::array<uint8_t, 8> star{0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00, 0x00};
  EXPECT_EQ(lab::lcd_glyph(0xA4), n_tilde);
  EXPECT_EQ(lab::lcd_glyph('A'), a);
  EXPECT_EQ(lab::lcd_glyph('*'), star);
  EXPECT_EQ(lab::lcd_glyph(' '), (std::array<uint8_t, 8>{}));
}

TEST(LcdSvg, ThePictureIsDrawnCellByCellAndKeptAsText) {
  lab::device::power_on(std::nullopt);
  lab::device::pass('\0');
  const auto rows = lab::device::picture();
  // The title and the marks below rest on this picture, so the test stops here if the firmware
  // drew something else.
  ASSERT_EQ(rows[1], ">Weigth            0");
  lab::SvgOptions marks;
  // Indexed by row, then column: the last cell of the second row and the first cell of the fifth.
  // They are the two marks counted at the end.
  marks.marked[1][19] = true;
  marks.marked[4][0] = true;
  const std::string svg = lab::lcd_svg(rows, marks);
  EXPECT_EQ(lit(svg), expected(rows));
  EXPECT_NE(svg.find("<title> WEIGTHER  SIMULATOR\n&gt;Weigth            0\n"), std::string::npos);
  EXPECT_NE(svg.find("role=\"img\""), std::string::npos);
  std::size_t marked = 0;
  for (auto at = svg.find("class=\"differs\""); at != std::string::npos;
       at = svg.find("class=\"differs\"", at + 1))
    ++marked;
  EXPECT_EQ(marked, 2u);
}

TEST(LcdSvg, TheNWithTildeIsWrittenAsTextInUtf8) {
  lab::device::Picture rows;
  rows.fill(std::string(20, ' '));
  // The literal is split after \xA4 because a hex escape takes every hex digit that follows, and
  // the next letter is an a.
  rows[5] = ">Se\xA4"
            "al           0 u";
  const std::string svg = lab::lcd_svg(rows);
  // One cell becomes two bytes of text, C3 B1, while the dots are still looked up by the device's
  // own code 0xA4.
  EXPECT_NE(svg.find("&gt;Se\xC3\xB1"
                     "al           0 u</text>"),
            std::string::npos);
  EXPECT_EQ(lit(svg), expected(rows));
}

} // namespace
