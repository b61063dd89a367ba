// Line composition: exact 20-character lines for labels, values and units.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "firmware/par.h"
#include "firmware/proceso.h"
#include "firmware/ui.h"
#include "hw/hw.h"

namespace {

// Checks how one table row becomes a 20-character line and how its variable is fetched for that.
// GenLin takes the row index, the language in uIdioma and the value in lauxv, and leaves the text
// in s; compose sets those globals and copies the line out. view does the step before, reading the
// row's variable into lauxv, and is tested separately so that layout cases can use any value.
std::string compose(uint16_t index, int32_t value, uint8_t language) {
  uIdioma = language;
  lauxv = value;
  GenLin(index);
  return {s.begin(), s.end()};
}

TEST(LineComposition, LaysOutLabelValueAndUnit) {
  struct Case {
    uint16_t index;
    int32_t value;
    uint8_t language;
    const char* line;
  };
  // The value is right-aligned, ending at column 20, or at column 18 when a blank and a unit
  // follow. A long number shortens the label: "tdescarga" becomes "tdescar" so that a blank still
  // separates it from -2147483648. Language 1 picks the English label, while 0 and 2 both give the
  // Spanish one. Rows without a variable ignore the 77, and index NPAR gives a blank line.
  const Case cases[] = {
      {0, 0, 1, " WEIGTHER  SIMULATOR"},
      {0, 0, 2, " SIMULADOR  PESADORA"},
      {7, 1024, 1, " N            1024 p"},
      {9, -5, 1, " Zero           -5 u"},
      {9, -1024, 0, " Cero        -1024 u"},
      {3, 20, 1, " tdescarga        20"},
      {1, 0, 1, " Weigth            0"},
      {1, 65535, 2, " Peso          65535"},
      {10, 0, 2,
       " Se\xA4"
       "al           0 u"},
      {10, -1, 1, " Signal         -1 u"},
      {12, 2, 1, " lenguaje          2"},
      {12, 1, 0, " idioma            1"},
      {15, INT32_MIN, 1, " time  -2147483648 s"},
      {15, INT32_MAX, 2, " temps  2147483647 s"},
      {20, 255, 1, " EEPROM=         255"},
      {19, 65535, 1, " EEPROM@       65535"},
      {3, INT32_MIN, 1, " tdescar -2147483648"},
      {5, 77, 1, " senal              "},
      {11, 77, 1, " others             "},
      {13, 77, 2, " bootloader!        "},
      {14, 77, 1, " inicializate!      "},
      {27, 77, 1, " v2008/02/18        "},
      {NPAR, 77, 1, "                    "},
  };
  for (const Case& c : cases) {
    // This guards the expected text itself, so a miscounted blank in the table is reported as
    // such.
    ASSERT_EQ(std::string(c.line).size(), 20U) << c.line;
    EXPECT_EQ(compose(c.index, c.value, c.language), c.line)
        << "row " << c.index << " value " << c.value;
  }
}

TEST(LineComposition, ViewFetchesThroughTheRowsTypeAndHook) {
  struct Case {
    uint16_t index;
    void (*set)();
    int32_t expected;
  };
  // Each type widens by its own rule: the signed 16-bit -1 stays -1, the unsigned 65535 stays
  // positive, and the 32-bit 0x80000000 turns into INT32_MIN.
  const Case cases[] = {
      {16, [] { _PORTA = 255; }, 255},
      {15, [] { temps = 0x80000000U; }, INT32_MIN},
      {10, [] { nSenal = -1; }, -1},
      {21, [] { wdac1 = 65535; }, 65535},
  };
  for (const Case& c : cases) {
    c.set();
    // A value that no case expects shows that view really wrote lauxv.
    lauxv = 12345;
    view(c.index);
    EXPECT_EQ(lauxv, c.expected) << c.index;
  }
  lauxv = 12345;
  view(5);
  view(NPAR);
  EXPECT_EQ(lauxv, 12345) << "rows without a variable, and no row, leave lauxv";
}

} // namespace
