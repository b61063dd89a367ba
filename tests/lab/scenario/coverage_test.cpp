// Coverage marks: what the firmware did around each pass, as the menu's user would say it.
#include <gtest/gtest.h>

#include "lab/device/device.h"
#include "lab/device/entries.h"
#include "lab/scenario/coverage.h"
#include "lab/scenario/result_wire.h"

namespace {

using namespace lab::coverage;

// Plays the keys on a freshly powered device, one pass each, with before and after around every
// pass so that the tracker can compare the two states. It writes into marks by reference, so marks
// has to outlive it.
Marks run(const std::string& keys) {
  Marks marks;
  Tracker tracker(marks);
  lab::device::power_on(std::nullopt);
  // The leading zero is a pass without a key: it draws the first picture and adds nothing to the
  // key counts.
  for (const char k : std::string(1, '\0') + keys) {
    tracker.before(k);
    lab::device::pass(k);
    tracker.after();
  }
  return marks;
}

// The name must be one that find_entry knows, as the result is dereferenced without a look at why.
uint8_t row_of(const char* name) {
  std::string why;
  return *lab::find_entry(name, why);
}

TEST(Coverage, EachEventIsMarkedOnTheEntryItHappenedTo) {
  // Down to tdescarga, edit it to its minimum and confirm; edit again and discard.
  const Marks m = run("ccv" + std::string(25, 'c') + "vvz");
  EXPECT_EQ(m.rows[row_of("tdescarga")], shown | opened | edited | confirmed | discarded | at_min);
  EXPECT_EQ(m.rows[row_of("Weigth")], shown);
  EXPECT_EQ(m.rows[row_of("state")], shown);
  // The cursor stopped at tdescarga, one step short of Zero, so Zero was not even shown.
  EXPECT_EQ(m.rows[row_of("Zero")], 0);
  // The columns are keys: c is counted in 0, v in 2 and z in 3. Browsing has two c and the two v
  // that open the entry; editing has 25 c, the v that confirms and the z that discards.
  const std::array<uint64_t, 5> browsing{2, 0, 2, 0, 0};
  const std::array<uint64_t, 5> editing{25, 0, 1, 1, 0};
  EXPECT_EQ(m.keys[0], browsing);
  EXPECT_EQ(m.keys[1], editing);
}

TEST(Coverage, TheMaximumAndAMenuOpened) {
  // Zero (0..255) stepped up to its maximum; then the senal submenu opened.
  const Marks m = run("cccv" + std::string(300, 'x') + "zcv");
  // 300 steps exceed the whole range, so the maximum is reached from any starting value. The z
  // discards the edit, so confirmed is absent.
  EXPECT_EQ(m.rows[row_of("Zero")], shown | opened | edited | discarded | at_max);
  EXPECT_EQ(m.rows[row_of("senal")], shown | opened);
  EXPECT_EQ(m.rows[row_of("senal/adc0")], shown);
}

TEST(Coverage, TotalsCountScenariosAndNameWhatWasNeverReached) {
  Totals t;
  // Both runs show state and only the first goes on to tdescarga, hence the counts 2 and 1. Index
  // 0 of a row's counters is shown.
  t.add(run("cc"));
  t.add(run("c"));
  EXPECT_EQ(t.scenarios, 2u);
  EXPECT_EQ(t.rows[row_of("state")][0], 2u);
  EXPECT_EQ(t.rows[row_of("tdescarga")][0], 1u);
  const std::string j = json(t);
  EXPECT_NE(j.find("{\"path\": \"tdescarga\", \"labels\": [\"tdescarga\", \"tdescarga\"], "
                   "\"kind\": \"value\", \"shown\": 1, \"opened\": 0, \"edited\": 0, "
                   "\"confirmed\": 0, \"discarded\": 0, \"at_min\": 0, \"at_max\": 0}"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"path\": \"senal/Signal\", \"labels\": [\"Signal\", \"Se\xC3\xB1"
                   "al\"]"),
            std::string::npos)
      << j;
  const std::string s = summary(t);
  // The list starts at the first entry after the last one reached and goes into the submenus as
  // well.
  EXPECT_NE(s.find("never reached: Zero senal senal/adc0"), std::string::npos) << s;
}

TEST(Coverage, MarksTravelInAWorkersResult) {
  lab::Result r;
  // An edit that is confirmed, so that the rows and both key tables have something to lose on the
  // way.
  r.marks = run("ccvxv");
  const auto back = lab::deserialize(lab::serialize(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->marks, r.marks);
}

} // namespace
