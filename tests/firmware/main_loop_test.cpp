// Start-up and the main loop as one program: what the console shows, pass by pass.
#include <string>

#include "firmware/ui.h"
#include "hw/hw.h"
#include "tests/firmware/firmware_test.h"

namespace {

// Runs start-up and then a counted number of main-loop passes on the in-memory host, and checks
// the console text, the flush count and the LCD rows. The expected console text is built by
// framing six 20-character rows per repaint and joining the frames in painting order.
std::string frame(const std::string rows[6]) {
  std::string f;
  for (int r = 0; r < 6; ++r) f += "*" + rows[r] + "*\n\r";
  return f;
}

TEST_F(Firmware, FirstRepaintIsBlankTheSecondTheRootMenu) {
  MAINReset();
  EXPECT_EQ(host::memory::console, std::string(58, '\n'));
  host::memory::console.clear();
  press(std::string(2, '\0'));
  const std::string blank[6] = {std::string(20, ' '), std::string(20, ' '), std::string(20, ' '),
                                std::string(20, ' '), std::string(20, ' '), std::string(20, ' ')};
  const std::string root[6] = {" WEIGTHER  SIMULATOR", ">Weigth            0",
                               " state             0", " tdescarga        20",
                               " Zero              0", " senal              "};
  EXPECT_EQ(host::memory::console, frame(blank) + frame(root));
  EXPECT_EQ(host::memory::flushes, 3) << "the start-up scroll and one per repaint";
}

TEST_F(Firmware, RunningTimeShownStartsAtZeroAndCountsPasses) {
  MAINReset();
  // Five downs reach "others", v enters it, and three more downs go from its first row to "time".
  press("cccccvccc");            // "time" is on the cursor row from pass 9 on
  // Nine passes with keys and 199 without make 208, the last one that still shows 0.
  press(std::string(199, '\0')); // 208 passes
  EXPECT_EQ(row(4), ">time            0 s");
  press(std::string(1, '\0'));
  EXPECT_EQ(temps, 1U);
  EXPECT_EQ(row(4), ">time            1 s");
}

} // namespace
