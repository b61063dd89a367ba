// Key dispatch and value editing, through the main loop as the keypad drives it.
#include <string>

#include "firmware/par.h"
#include "firmware/proceso.h"
#include "hw/hw.h"
#include "tests/firmware/firmware_test.h"

namespace {

// Drives the menu with typed keys, one main-loop pass each, and checks the edited value, the
// variable behind it, the panel and the stored image. While browsing, c moves down, v enters a
// submenu or starts an edit, and z goes back. While editing, x and c step the value up and down in
// lauxe, v stores it and z drops it. Each test begins with a full start-up, and loops over cases
// call UIReset because the key paths count from the first root entry.
class Keys : public Firmware {
protected:
  void SetUp() override { MAINReset(); }

  // Keys that bring the cursor onto a row: into "senal" (s), "otros" (o), then down n rows.
  static std::string to(char menu, int down) {
    // Entering a submenu puts the cursor on its first entry, so to('s', 3) passes adc0, N and D
    // and lands on Cero.
    std::string k = menu == 's' ? "ccccv" : menu == 'o' ? "cccccv" : "";
    return k + std::string(static_cast<std::size_t>(down), 'c');
  }
};

TEST_F(Keys, StepsStopAtTheLimitsOfEachKindOfRow) {
  struct Case {
    const char* what;
    std::string path; // to the row, then v starts the edit
    std::string steps;
    int32_t expected;
  };
  // The long runs go past the limit on purpose. For estado, 130 steps up stop at 127 and one step
  // down gives 126, so the surplus steps are not remembered.
  const Case cases[] = {
      {"Peso u16 0..127", "", std::string(200, 'x'), 127},
      {"Peso below 0", "", "ccc", 0},
      {"estado u8 0..127", "c", std::string(130, 'x') + "c", 126},
      {"Cero s16 down", to('s', 3), "c", -1},
      {"Cero s16 floor", to('s', 3), std::string(1100, 'c'), -1024},
      {"Cero s16 ceiling", to('s', 3), std::string(1100, 'x'), 1023},
      {"idioma 1..2 up", to('o', 0), "xx", 2},
      {"idioma 1..2 down", to('o', 0), "cc", 1},
      {"EEPROM@ floor", to('o', 7), "c", 0},
      {"wadc1 steps by one", to('o', 12), "xxx", 3},
      {"N ceiling", to('s', 1), "x", 1024},
      {"D floor", to('s', 2), std::string(1030, 'c'), 1},
  };
  for (const Case& c : cases) {
    UIReset();
    press(c.path + "v" + c.steps);
    EXPECT_EQ(eui, 1) << c.what;
    EXPECT_EQ(lauxe, c.expected) << c.what;
    // Dropping the edit leaves the variable at its default, which the next case on the same row
    // starts from.
    press("z");
  }
}

// One step more would turn a 16-bit value into 0.
TEST_F(Keys, EepromAddressTopStaysAt65535) {
  dir = 65535;
  press(to('o', 7) + "vx");
  EXPECT_EQ(lauxe, 65535);
}

TEST_F(Keys, ValuesLoadedFromOutsideTheLimitsStepFromTheNearLimit) {
  struct Case {
    std::string path;
    void (*set)();
    std::string step;
    int32_t expected;
  };
  // The value is first pulled to the nearest limit and then stepped: 300 becomes 255, so down
  // gives 254 and up stays at 255. A language of 0 becomes 1, so up gives 2.
  const Case cases[] = {
      {to('o', 0), [] { uIdioma = 0; }, "x", 2}, {to('o', 0), [] { uIdioma = 0; }, "c", 1},
      {to('o', 0), [] { uIdioma = 9; }, "c", 1}, {to('o', 0), [] { uIdioma = 9; }, "x", 2},
      {to('s', 2), [] { wd = 0; }, "x", 2},      {to('s', 2), [] { wd = 0; }, "c", 1},
      {"ccc", [] { wzero = 300; }, "c", 254},    {"ccc", [] { wzero = 300; }, "x", 255},
  };
  for (const Case& c : cases) {
    UIReset();
    c.set();
    // The variable must be set before v, since the edit copies it when it starts.
    press(c.path + "v");
    const int32_t loaded = lauxe;
    press(c.step);
    EXPECT_EQ(lauxe, c.expected) << c.path << c.step << " from " << loaded;
    press("z");
  }
}

TEST_F(Keys, ConfirmStoresTheVariableAndPersistentRowsTheirFourCells) {
  press("v" + std::string(130, 'x') + "v");
  EXPECT_EQ(wpes, 127);
  EXPECT_EQ(eui, 0);
  EXPECT_EQ(host::memory::file_bytes().substr(4, 4), std::string(4, '\0')) << "Peso is not saved";

  UIReset();
  press(to('s', 3) + "vcccccv");
  EXPECT_EQ(nCero, -5);
  // Cero is row 9, so its cell starts at byte 36. The 16-bit -5 is sign-extended to fill all four
  // bytes.
  EXPECT_EQ(host::memory::file_bytes().substr(36, 4), "\xFB\xFF\xFF\xFF");

  UIReset();
  press(to('o', 0) + "vxv");
  EXPECT_EQ(uIdioma, 2);
  // The explicit length is needed because the text contains NUL bytes.
  EXPECT_EQ(host::memory::file_bytes().substr(48, 4), std::string("\x02\0\0\0", 4));
}

TEST_F(Keys, DiscardKeepsTheVariableAndTheNextEditStartsFromIt) {
  press(to('s', 1) + "vcccz");
  EXPECT_EQ(wn, 1024);
  // The dropped value stays in lauxe, but the next edit reloads wn: one step down gives 1023, not
  // 1020.
  EXPECT_EQ(lauxe, 1021);
  const std::string file = host::memory::file_bytes();
  press("vc");
  EXPECT_EQ(lauxe, 1023);
  EXPECT_EQ(host::memory::file_bytes(), file);
}

TEST_F(Keys, OkOnSubmenusEntersAndOnDisplayRowsDoesNothing) {
  press("ccccv");
  EXPECT_EQ(pan[0], 70);
  UIReset();
  press(to('o', 3) + "v"); // temps
  EXPECT_EQ(eui, 0);
  EXPECT_EQ(pan[0], 80);
  // Twelve downs reach the last entry from "time"; the three extra ones change nothing.
  press(std::string(15, 'c') + "v"); // the version row
  EXPECT_EQ(eui, 0);
  EXPECT_EQ(pan[5], 96);
}

TEST_F(Keys, StopAndOtherBytesChangeNothingInEitherMode) {
  for (const std::string& mode : {std::string(""), std::string("v")}) {
    UIReset();
    press(mode);
    const auto before = panel();
    const int32_t value = lauxe;
    const uint8_t m = eui;
    // Commands are lower case only, and the bytes of an arrow-key sequence are ignored one by one.
    press("eCXVZE\x1b[A\xff q");
    EXPECT_EQ(panel(), before);
    EXPECT_EQ(lauxe, value);
    EXPECT_EQ(eui, m);
    press("z");
  }
}

TEST_F(Keys, AKeyOnANodeOutsideTheTableDoesNothing) {
  // Node 5 has no table row, so the lookup yields NPAR and every key must leave the panel alone.
  pan[cupan] = 5;
  for (const char k : std::string("cxvze")) {
    press(std::string(1, k));
    EXPECT_EQ(cupar, NPAR);
    EXPECT_EQ(pan[cupan], 5) << k;
    EXPECT_EQ(eui, 0) << k;
  }
}

TEST_F(Keys, InicializaClearsTheMarkerAndTheNextStartLoadsDefaults) {
  press(to('s', 1) + "vcv");
  ASSERT_EQ(wn, 1023);
  // The z returns to the root's first entry, where the path from to begins.
  press("z" + to('o', 2) + "v");
  EXPECT_EQ(host::memory::file_bytes()[0], '\0');
  EXPECT_EQ(pan[0], 80) << "the menu goes on";
  MAINReset();
  EXPECT_EQ(wn, 1024);
  EXPECT_EQ(host::memory::file_bytes()[0], '\xAA');
}

TEST_F(Keys, BootloaderEndsWithStatusOne) {
  try {
    press(to('o', 1) + "v");
    FAIL() << "still running";
  } catch (const host::memory::Exit& x) {
    EXPECT_EQ(x.status, 1);
  }
  EXPECT_EQ(host::memory::file_bytes()[255], '\xFF');
}

} // namespace
