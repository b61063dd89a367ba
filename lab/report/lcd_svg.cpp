// The dot-matrix drawing: the character generator's table (lcd_glyphs.txt, built in), one
// pattern of unlit dots for every cell, the lit dots of each row as one path.
#include "lab/report/lcd_svg.h"

#include <cstdio>
#include <sstream>
#include <string_view>

#include "lab/device/lcd_text.h"
#include "lab/text/printable.h"

namespace lab {
// The character generator's table, built in from lcd_glyphs.txt.
extern const std::string_view LCD_GLYPH_TABLE;

namespace {

using Table = std::array<std::array<uint8_t, 8>, 256>;

// Lines of "CODE ROW0 ... ROW7" in hex; code 00 is the cell for bytes the table lacks.
Table parse_table() {
  Table table{};
  std::array<bool, 256> known{};
  std::istringstream in{std::string(LCD_GLYPH_TABLE)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    unsigned code = 0;
    fields >> std::hex >> code;
    for (auto& row : table[code & 0xFFu]) {
      unsigned bits = 0;
      fields >> std::hex >> bits;
      row = static_cast<uint8_t>(bits & 0x1Fu);
    }
    known[code & 0xFFu] = true;
  }
  for (std::size_t c = 1; c < table.size(); ++c) {
    if (!known[c]) table[c] = table[0];
  }
  return table;
}

// Units: a dot is 4 wide with a gap of 1; a cell is 5 dots and a gap of one dot across, 8
// dots and a gap of one down.
constexpr int DOT = 5;
constexpr int CELL_W = 6 * DOT;
constexpr int CELL_H = 9 * DOT;
constexpr int GLASS = 16;                            // glass around the dots
constexpr int BEZEL = 12;                            // frame around the glass
constexpr int DOTS_W = LCD_COLS * CELL_W - DOT;      // 595
constexpr int DOTS_H = LCD_ROWS * CELL_H - DOT;      // 265
constexpr int WIDTH = DOTS_W + 2 * (GLASS + BEZEL);  // 651
constexpr int HEIGHT = DOTS_H + 2 * (GLASS + BEZEL); // 321
constexpr int X0 = GLASS + BEZEL;
constexpr int Y0 = GLASS + BEZEL;

std::string lit_dots(const std::string& row, int r) {
  std::string d;
  char buf[48];
  for (int col = 0; col < LCD_COLS; ++col) {
    const auto code = static_cast<unsigned char>(
        static_cast<std::size_t>(col) < row.size() ? row[static_cast<std::size_t>(col)] : ' ');
    const auto& glyph = lcd_glyph(code);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 5; ++x) {
        if ((glyph[static_cast<std::size_t>(y)] & (0x10u >> x)) == 0) continue;
        static_cast<void>(std::snprintf(buf, sizeof buf, "M%d %dh4v4h-4z",
                                        X0 + col * CELL_W + x * DOT, Y0 + r * CELL_H + y * DOT));
        d += buf;
      }
    }
  }
  return d;
}

void unlit_pattern(std::ostringstream& out, const std::string& id) {
  out << "<pattern id=\"" << id << "-cell\" x=\"" << X0 << "\" y=\"" << Y0 << "\" width=\""
      << CELL_W << "\" height=\"" << CELL_H
      << "\" patternUnits=\"userSpaceOnUse\"><g fill=\"#a6c128\">";
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 5; ++x) {
      out << "<rect x=\"" << x * DOT << "\" y=\"" << y * DOT << "\" width=\"4\" height=\"4\"/>";
    }
  }
  out << "</g></pattern>";
}

} // namespace

const std::array<uint8_t, 8>& lcd_glyph(unsigned char code) {
  static const Table table = parse_table();
  return table[code];
}

std::string lcd_svg(const std::array<std::string, LCD_ROWS>& rows, const SvgOptions& options) {
  std::string text;
  for (const auto& row : rows) text += (text.empty() ? "" : "\n") + xml_text(lcd_to_utf8(row));
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << WIDTH << " " << HEIGHT
      << "\" width=\"" << WIDTH << "\" height=\"" << HEIGHT << "\" role=\"img\" aria-label=\""
      << text << "\">\n<title>" << text << "</title>\n<defs>";
  unlit_pattern(out, options.id);
  out << "</defs>\n"
      << "<rect width=\"" << WIDTH << "\" height=\"" << HEIGHT
      << "\" rx=\"10\" fill=\"#2b2f33\"/>\n"
      << "<rect x=\"" << BEZEL << "\" y=\"" << BEZEL << "\" width=\"" << WIDTH - 2 * BEZEL
      << "\" height=\"" << HEIGHT - 2 * BEZEL << "\" rx=\"4\" fill=\"#b4d12f\"/>\n"
      << "<rect x=\"" << X0 << "\" y=\"" << Y0 << "\" width=\"" << DOTS_W << "\" height=\""
      << DOTS_H << "\" fill=\"url(#" << options.id << "-cell)\"/>\n";
  for (int r = 0; r < LCD_ROWS; ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    out << "<path fill=\"#26310d\" d=\"" << lit_dots(row, r) << "\"/>\n";
    // The row as text too, invisible, so a page's search finds it.
    out << "<text x=\"" << X0 << "\" y=\"" << Y0 + r * CELL_H + 7 * DOT
        << "\" font-family=\"monospace\" font-size=\"" << 8 * DOT << "\" textLength=\"" << DOTS_W
        << "\" lengthAdjust=\"spacingAndGlyphs\" fill-opacity=\"0\" xml:space=\"preserve\">"
        << xml_text(lcd_to_utf8(row)) << "</text>\n";
    for (int col = 0; col < LCD_COLS; ++col) {
      if (!options.marked[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)]) continue;
      out << "<rect x=\"" << X0 + col * CELL_W - 3 << "\" y=\"" << Y0 + r * CELL_H - 3
          << "\" width=\"" << CELL_W - DOT + 6 << "\" height=\"" << CELL_H - DOT + 6
          << "\" fill=\"none\" stroke=\"#d0021b\" stroke-width=\"2\" class=\"differs\"/>\n";
    }
  }
  out << "</svg>\n";
  return out.str();
}

} // namespace lab
