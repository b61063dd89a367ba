// Power-on: a second start-up in the same process behaves as the first one in a new process.
#include <gtest/gtest.h>

#include <string>

#include "board/power_on.h"
#include "firmware/main_loop.h"
#include "firmware/ui.h"
#include "host/memory/memory_host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {

// A run that leaves state everywhere: a language switch, an edit under way, the extra second
// of HWLoop's counter almost due.
void wear() {
  MAINReset();
  host::memory::type("cccccccccvvcvxv");
  for (int pass = 0; pass < 79'990; ++pass) MAINLoop();
}

TEST(PowerOn, PutsEveryVariableBackToItsLoadValue) {
  const std::string fresh_file = "\xAA" + std::string(255, '\0');
  host::memory::set_file(fresh_file);
  MAINReset();
  for (int pass = 0; pass < 3; ++pass) MAINLoop();
  const std::string first(lcdram.begin(), lcdram.end());

  wear();
  host::memory::reset();
  host::memory::set_file(fresh_file);
  PowerOnReset();
  EXPECT_EQ(temps, 0U);
  EXPECT_EQ(eeprom[0], 0);
  EXPECT_EQ(lcdram[0], 0);
  MAINReset();
  for (int pass = 0; pass < 3; ++pass) MAINLoop();
  EXPECT_EQ(std::string(lcdram.begin(), lcdram.end()), first);

  // HWLoop's counter starts at 80000 again: the extra second comes after 80000 passes.
  for (int pass = 3; pass < 79'999; ++pass) MAINLoop();
  EXPECT_EQ(temps, 382U);
  MAINLoop();
  EXPECT_EQ(temps, 383U);
}

} // namespace
