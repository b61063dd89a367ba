// UTF-8 encodings of code page 437, bytes 0x80 to 0xFF: the glyphs of the LCD's character ROM.
#include "host/common/cp437.h"

#include <array>

namespace host {
namespace {
constexpr std::array<const char*, 128> kUpper = {
    "\xC3\x87",     // 0x80 U+00C7
    "\xC3\xBC",     // 0x81 U+00FC
    "\xC3\xA9",     // 0x82 U+00E9
    "\xC3\xA2",     // 0x83 U+00E2
    "\xC3\xA4",     // 0x84 U+00E4
    "\xC3\xA0",     // 0x85 U+00E0
    "\xC3\xA5",     // 0x86 U+00E5
    "\xC3\xA7",     // 0x87 U+00E7
    "\xC3\xAA",     // 0x88 U+00EA
    "\xC3\xAB",     // 0x89 U+00EB
    "\xC3\xA8",     // 0x8A U+00E8
    "\xC3\xAF",     // 0x8B U+00EF
    "\xC3\xAE",     // 0x8C U+00EE
    "\xC3\xAC",     // 0x8D U+00EC
    "\xC3\x84",     // 0x8E U+00C4
    "\xC3\x85",     // 0x8F U+00C5
    "\xC3\x89",     // 0x90 U+00C9
    "\xC3\xA6",     // 0x91 U+00E6
    "\xC3\x86",     // 0x92 U+00C6
    "\xC3\xB4",     // 0x93 U+00F4
    "\xC3\xB6",     // 0x94 U+00F6
    "\xC3\xB2",     // 0x95 U+00F2
    "\xC3\xBB",     // 0x96 U+00FB
    "\xC3\xB9",     // 0x97 U+00F9
    "\xC3\xBF",     // 0x98 U+00FF
    "\xC3\x96",     // 0x99 U+00D6
    "\xC3\x9C",     // 0x9A U+00DC
    "\xC2\xA2",     // 0x9B U+00A2
    "\xC2\xA3",     // 0x9C U+00A3
    "\xC2\xA5",     // 0x9D U+00A5
    "\xE2\x82\xA7", // 0x9E U+20A7
    "\xC6\x92",     // 0x9F U+0192
    "\xC3\xA1",     // 0xA0 U+00E1
    "\xC3\xAD",     // 0xA1 U+00ED
    "\xC3\xB3",     // 0xA2 U+00F3
    "\xC3\xBA",     // 0xA3 U+00FA
    "\xC3\xB1",     // 0xA4 U+00F1
    "\xC3\x91",     // 0xA5 U+00D1
    "\xC2\xAA",     // 0xA6 U+00AA
    "\xC2\xBA",     // 0xA7 U+00BA
    "\xC2\xBF",     // 0xA8 U+00BF
    "\xE2\x8C\x90", // 0xA9 U+2310
    "\xC2\xAC",     // 0xAA U+00AC
    "\xC2\xBD",     // 0xAB U+00BD
    "\xC2\xBC",     // 0xAC U+00BC
    "\xC2\xA1",     // 0xAD U+00A1
    "\xC2\xAB",     // 0xAE U+00AB
    "\xC2\xBB",     // 0xAF U+00BB
    "\xE2\x96\x91", // 0xB0 U+2591
    "\xE2\x96\x92", // 0xB1 U+2592
    "\xE2\x96\x93", // 0xB2 U+2593
    "\xE2\x94\x82", // 0xB3 U+2502
    "\xE2\x94\xA4", // 0xB4 U+2524
    "\xE2\x95\xA1", // 0xB5 U+2561
    "\xE2\x95\xA2", // 0xB6 U+2562
    "\xE2\x95\x96", // 0xB7 U+2556
    "\xE2\x95\x95", // 0xB8 U+2555
    "\xE2\x95\xA3", // 0xB9 U+2563
    "\xE2\x95\x91", // 0xBA U+2551
    "\xE2\x95\x97", // 0xBB U+2557
    "\xE2\x95\x9D", // 0xBC U+255D
    "\xE2\x95\x9C", // 0xBD U+255C
    "\xE2\x95\x9B", // 0xBE U+255B
    "\xE2\x94\x90", // 0xBF U+2510
    "\xE2\x94\x94", // 0xC0 U+2514
    "\xE2\x94\xB4", // 0xC1 U+2534
    "\xE2\x94\xAC", // 0xC2 U+252C
    "\xE2\x94\x9C", // 0xC3 U+251C
    "\xE2\x94\x80", // 0xC4 U+2500
    "\xE2\x94\xBC", // 0xC5 U+253C
    "\xE2\x95\x9E", // 0xC6 U+255E
    "\xE2\x95\x9F", // 0xC7 U+255F
    "\xE2\x95\x9A", // 0xC8 U+255A
    "\xE2\x95\x94", // 0xC9 U+2554
    "\xE2\x95\xA9", // 0xCA U+2569
    "\xE2\x95\xA6", // 0xCB U+2566
    "\xE2\x95\xA0", // 0xCC U+2560
    "\xE2\x95\x90", // 0xCD U+2550
    "\xE2\x95\xAC", // 0xCE U+256C
    "\xE2\x95\xA7", // 0xCF U+2567
    "\xE2\x95\xA8", // 0xD0 U+2568
    "\xE2\x95\xA4", // 0xD1 U+2564
    "\xE2\x95\xA5", // 0xD2 U+2565
    "\xE2\x95\x99", // 0xD3 U+2559
    "\xE2\x95\x98", // 0xD4 U+2558
    "\xE2\x95\x92", // 0xD5 U+2552
    "\xE2\x95\x93", // 0xD6 U+2553
    "\xE2\x95\xAB", // 0xD7 U+256B
    "\xE2\x95\xAA", // 0xD8 U+256A
    "\xE2\x94\x98", // 0xD9 U+2518
    "\xE2\x94\x8C", // 0xDA U+250C
    "\xE2\x96\x88", // 0xDB U+2588
    "\xE2\x96\x84", // 0xDC U+2584
    "\xE2\x96\x8C", // 0xDD U+258C
    "\xE2\x96\x90", // 0xDE U+2590
    "\xE2\x96\x80", // 0xDF U+2580
    "\xCE\xB1",     // 0xE0 U+03B1
    "\xC3\x9F",     // 0xE1 U+00DF
    "\xCE\x93",     // 0xE2 U+0393
    "\xCF\x80",     // 0xE3 U+03C0
    "\xCE\xA3",     // 0xE4 U+03A3
    "\xCF\x83",     // 0xE5 U+03C3
    "\xC2\xB5",     // 0xE6 U+00B5
    "\xCF\x84",     // 0xE7 U+03C4
    "\xCE\xA6",     // 0xE8 U+03A6
    "\xCE\x98",     // 0xE9 U+0398
    "\xCE\xA9",     // 0xEA U+03A9
    "\xCE\xB4",     // 0xEB U+03B4
    "\xE2\x88\x9E", // 0xEC U+221E
    "\xCF\x86",     // 0xED U+03C6
    "\xCE\xB5",     // 0xEE U+03B5
    "\xE2\x88\xA9", // 0xEF U+2229
    "\xE2\x89\xA1", // 0xF0 U+2261
    "\xC2\xB1",     // 0xF1 U+00B1
    "\xE2\x89\xA5", // 0xF2 U+2265
    "\xE2\x89\xA4", // 0xF3 U+2264
    "\xE2\x8C\xA0", // 0xF4 U+2320
    "\xE2\x8C\xA1", // 0xF5 U+2321
    "\xC3\xB7",     // 0xF6 U+00F7
    "\xE2\x89\x88", // 0xF7 U+2248
    "\xC2\xB0",     // 0xF8 U+00B0
    "\xE2\x88\x99", // 0xF9 U+2219
    "\xC2\xB7",     // 0xFA U+00B7
    "\xE2\x88\x9A", // 0xFB U+221A
    "\xE2\x81\xBF", // 0xFC U+207F
    "\xC2\xB2",     // 0xFD U+00B2
    "\xE2\x96\xA0", // 0xFE U+25A0
    "\xC2\xA0",     // 0xFF U+00A0
};
} // namespace

std::string_view cp437_utf8(unsigned char byte) {
  return byte < 0x80 ? std::string_view() : std::string_view(kUpper[byte - 0x80u]);
}
} // namespace host

namespace host {
unsigned char cp437_from_utf8(std::string_view text, std::size_t& used) {
  used = 0;
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    used = 1;
    return first;
  }
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const std::string_view glyph = cp437_utf8(static_cast<unsigned char>(b));
    if (text.substr(0, glyph.size()) == glyph) {
      used = glyph.size();
      return static_cast<unsigned char>(b);
    }
  }
  return 0;
}
} // namespace host
