// Panel painting onto the LCD buffer and through the HD44780.
#include <string>

#include "tests/firmware/firmware_test.h"
#include "tests/support/hd44780_model.h"

namespace {

// Rows are compared as whole 20-character strings, so the padding counts; column 0 holds the
// cursor mark that the blink test reads.
const std::string ROOT_MENU[6] = {
    " WEIGTHER  SIMULATOR", ">Weigth            0", " state             0",
    " tdescarga        20", " Zero              0", " senal              ",
};

class Render : public Firmware {
protected:
  void SetUp() override { MAINReset(); }
};

TEST_F(Render, RootMenuAfterStartUpWithTheCursorOnRowOne) {
  // A zero byte is what a keypad read gives when no key waits, so the panel is painted with no
  // command in play.
  press(std::string(1, '\0'));
  for (int r = 0; r < 6; ++r) EXPECT_EQ(row(r), ROOT_MENU[r]) << r;
}

TEST_F(Render, EveryPassSendsOneAddressAndTheHundredTwentyCharacters) {
  // Drops whatever start-up sent, so the count below covers this press alone.
  model::lcd.transfers.clear();
  press(std::string(1, '\0'));
  // One address plus 6 rows of 20 characters is 1 + 120 = 121; the indexing below needs that size.
  ASSERT_EQ(model::lcd.transfers.size(), 121U);
  EXPECT_FALSE(model::lcd.transfers[0].rs);
  EXPECT_EQ(model::lcd.transfers[0].byte, 0x80);
  std::string sent;
  for (std::size_t i = 1; i < 121; ++i)
    sent.push_back(static_cast<char>(model::lcd.transfers[i].byte));
  EXPECT_EQ(sent, std::string(lcdram.begin(), lcdram.end()));
  // Two-line display RAM: 40 cells a line, so the last pass's rows 4-5 end up on line 1 and
  // rows 2-3 on line 2.
  const auto& ram = model::lcd.ddram;
  EXPECT_EQ(std::string(ram.begin(), ram.begin() + 40), row(4) + row(5));
  EXPECT_EQ(std::string(ram.begin() + 0x40, ram.begin() + 0x68), row(2) + row(3));
}

TEST_F(Render, TheEditedRowBlinksAndShowsTheValueBeingEdited) {
  std::string marks;
  press("v");
  // The mark is taken after each press, the opening one included: space first, then alternating,
  // five marks in all.
  marks += row(1)[0];
  for (int i = 0; i < 4; ++i) {
    press("x");
    marks += row(1)[0];
    EXPECT_EQ(row(1).substr(1), "Weigth            " + std::to_string(i + 1)) << i;
  }
  EXPECT_EQ(marks, " > > ");
  press("v");
  EXPECT_EQ(row(1), ">Weigth            4");
  press("v");
  EXPECT_EQ(row(1)[0], '>') << "blink kept its phase: the last edit ended on a space";
}

TEST_F(Render, EmptyPanelRowsAreBlankLines) {
  // A zero entry must still paint 20 spaces, or the row's former text would stay on the panel.
  pan[4] = 0;
  pan[5] = 0;
  press(std::string(1, '\0'));
  EXPECT_EQ(row(4), std::string(20, ' '));
  EXPECT_EQ(row(5), std::string(20, ' '));
}

} // namespace
