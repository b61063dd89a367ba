// The scenario of a moment: the text written for a segment up to a pass, as record writes its
// files; and, over seeded random runs, every scenario written from a segment at a pass passes
// the runner, in process and through the real executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "lab/device/device.h"
#include "lab/device/first_start.h"
#include "lab/device/history.h"
#include "lab/scenario/from_history.h"
#include "lab/scenario/runner.h"
#include "lab/scenario/scenario.h"
#include "tests/lab/device/random_run.h"
#include "tests/lab/lab_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace device = lab::device;
using lab::Moment;
using lab::PictureAt;

// Six rows of one letter each, the first row `a`, the next `a` + 1, ...
LCDPicture rows_of(char a) {
  LCDPicture p;
  for (int r = 0; r < LCD_ROWS; ++r) {
    p[static_cast<std::size_t>(r)] = std::string(LCD_COLS, static_cast<char>(a + r));
  }
  return p;
}

// The rows as they stand under expect-lcd in the file: indented by six spaces, with a star at each
// end that keeps blanks at the edges visible.
std::string block(char a) {
  std::string out;
  for (const std::string& row : rows_of(a)) out += "      *" + row + "*\n";
  return out;
}

// A segment from a text of keys: a key at each letter, `.` a pass without one.
device::Segment segment(std::optional<std::string> start, const std::string& keys) {
  // Passes count from 1, so the first character is pass 1, and pass 0 is the state right after the
  // start-up. ran is told the total, which is how dots at the end still count as passes.
  device::History h;
  h.begin(device::Began::power_on, std::move(start));
  uint64_t pass = 0;
  for (const char k : keys) {
    ++pass;
    if (k != '.') h.key(pass, static_cast<uint8_t>(k));
  }
  h.ran(pass);
  // Returned by value, as the history it points into ends with this function.
  return *h.current();
}

// The lines that begin a step.
std::size_t steps_in(const std::string& text) {
  // A step starts with two spaces and a dash, while picture rows are indented by six, so a row is
  // never taken for a step.
  std::size_t n = 0;
  for (std::size_t at = text.find("\n  - "); at != std::string::npos;
       at = text.find("\n  - ", at + 1))
    ++n;
  return n;
}

const std::string HEADER =
    "# Recorded with pesadora-lab record; replay it with pesadora-lab test.\n";

TEST(FromHistory, TheStepsAreWrittenAsRecordWritesThem) {
  const std::string first = lab::first_start_image();
  std::string image = first;
  // Differs from the first start in one cell, so the scenario's start lists only that cell. The
  // moment's cells hold 20 there, which is why the same case expects {12: 20} at the end.
  image[12] = 30;
  Moment m{0, rows_of('A'), {}};
  std::copy(first.begin(), first.end(), m.cells.begin());
  // In the first case x is pass 10, so its checkpoint follows the key at once. The arrow's bytes
  // are passes 15 to 17 and c is 18, so the checkpoint at 19 comes after a wait of 1, and a wait
  // of 11 leads to 30.
  const std::array<PictureAt, 2> checkpoints{{{10, rows_of('a')}, {19, rows_of('k')}}};
  const struct {
    const char* what;
    std::optional<std::string> start;
    std::string keys;
    uint64_t to;
    std::string steps;
  } cases[] = {
      {"keys and waits, a checkpoint between them, the bytes of an arrow key as one raw step",
       std::nullopt, "ccv......x....\x1b[Ac............", 30,
       "eeprom: none\nsteps:\n"
       "  - keys: \"ccv\"\n  - wait: 6\n  - keys: \"x\"\n  - expect-lcd: |\n" +
           block('a') +
           "  - wait: 4\n  - keys: {raw: \"\\x1b[A\"}\n  - keys: \"c\"\n  - wait: 1\n"
           "  - expect-lcd: |\n" +
           block('k') + "  - wait: 11\n  - expect-lcd: |\n" + block('A') +
           "  - expect-eeprom: {0: 170, 12: 20, 29: 4, 33: 4, 48: 1}\n"},
      {"up to a pass before the last: later keys and checkpoints left out", image, "c..x..v", 5,
       "eeprom: {cells: {12: 30}}\nsteps:\n"
       "  - keys: \"c\"\n  - wait: 2\n  - keys: \"x\"\n  - wait: 1\n  - expect-lcd: |\n" +
           block('A') + "  - expect-eeprom: {12: 20}\n"},
      {"pass 0: the picture after the start-up, an image as first started", first, "cc", 0,
       "eeprom: {cells: {}}\nsteps:\n  - expect-lcd: |\n" + block('A')},
      {"a short image: the cells the start-up sees as 0", std::string("\xAA\x01", 2), ".", 1,
       "eeprom: {cells: {1: 1, 12: 0, 29: 0, 33: 0, 48: 0}}\nsteps:\n"
       "  - wait: 1\n  - expect-lcd: |\n" +
           block('A') + "  - expect-eeprom: {1: 0, 12: 20, 29: 4, 33: 4, 48: 1}\n"},
      {"quotes, backslashes and bytes of no key as raw bytes", std::nullopt, "\"\\\x7f\xff", 4,
       "eeprom: none\nsteps:\n  - keys: {raw: \"\\\"\\\\\\x7f\\xff\"}\n  - expect-lcd: |\n" +
           block('A') + "  - expect-eeprom: {0: 170, 12: 20, 29: 4, 33: 4, 48: 1}\n"},
  };
  for (const auto& c : cases) {
    // The moment is shared by the cases and only its pass changes, so each ends with the same
    // picture, and what the scenario expects of the cells depends on the start alone.
    m.pass = c.to;
    const device::Segment s = segment(c.start, c.keys);
    const lab::ScenarioText t = lab::scenario_of(s, m, checkpoints, first, "pesadora-lab record");
    EXPECT_EQ(t.text, HEADER + c.steps) << c.what;
    // The reported number of steps is checked against a count made from the text, so the two
    // cannot drift apart.
    EXPECT_EQ(t.steps, steps_in(c.steps)) << c.what;
  }
}

TEST(FromHistory, AnExitIsExpectedAtThePassItEndedAndTheProgramIsNamed) {
  const std::string first = lab::first_start_image();
  device::History h;
  h.begin(device::Began::image_put, first);
  // The key comes in the pass the program ended in, so the text waits 2 passes, presses v as the
  // third and expects the exit right after it.
  h.key(3, 'v');
  h.ran(3);
  h.exited(1);
  Moment m{3, rows_of('A'), {}};
  std::copy(first.begin(), first.end(), m.cells.begin());
  // One cell unlike the start image, so that exactly one cell is expected at the end.
  m.cells[255] = 0xFF;
  const lab::ScenarioText at_exit =
      lab::scenario_of(*h.current(), m, {}, first, "pesadora-lab serve");
  EXPECT_EQ(at_exit.text, "# Recorded with pesadora-lab serve; replay it with pesadora-lab test.\n"
                          "eeprom: {cells: {}}\nsteps:\n  - wait: 2\n  - keys: \"v\"\n"
                          "  - expect-exit: 1\n  - expect-lcd: |\n" +
                              block('A') + "  - expect-eeprom: {255: 255}\n");
  EXPECT_EQ(at_exit.steps, 5U);
  EXPECT_EQ(at_exit.checkpoints, 0U);
  // One pass before the exit, the same segment must not speak of an exit that has not happened
  // yet.
  m.pass = 2;
  const lab::ScenarioText before = lab::scenario_of(*h.current(), m, {}, first, "x");
  EXPECT_EQ(before.text.find("expect-exit"), std::string::npos);
}

TEST(FromHistory, APassTheSegmentDoesNotDetermineIsRefusedWithItsSentence) {
  const std::string first = lab::first_start_image();
  // With these bounds the third key is one too many. The passes up to the one before it stay
  // known, and the later ones are run but cannot be replayed.
  device::History h({2, 4});
  h.begin(device::Began::power_on, std::nullopt);
  h.key(1, 'c');
  h.key(2, 'c');
  h.key(5, 'c'); // past the bound: cut at pass 4
  h.ran(9);
  Moment m{};
  // Two different refusals: pass 10 was never run, while pass 5 was run but lies after the cut.
  const struct {
    uint64_t pass;
    const char* said;
  } cases[] = {
      {10, "pass 10 has not been run: the device has run 9 passes since its power-on"},
      {5, "pass 5 is past pass 4, where the history of this power-on stops: its keys reached the "
          "history's bound"},
  };
  for (const auto& c : cases) {
    m.pass = c.pass;
    try {
      static_cast<void>(lab::scenario_of(*h.current(), m, {}, first, "x"));
      ADD_FAILURE() << "pass " << c.pass << " was written";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.said);
    }
  }
  // The last pass before the cut can still be written: keys at 1 and 2, then a wait of 2.
  m.pass = 4;
  EXPECT_NE(lab::scenario_of(*h.current(), m, {}, first, "x").text.find("wait: 2"),
            std::string::npos);
}

// The moment as a look at the random run recorded it.
Moment moment_of(const runs::Look& look, uint64_t pass) {
  Moment m;
  m.pass = pass;
  // The span has a fixed length, so the look must hold at least LCD_CELLS characters.
  m.picture = LCDPictureOf(std::span<const char, LCD_CELLS>(look.lcd.data(), LCD_CELLS));
  std::copy(look.cells.begin(), look.cells.end(), m.cells.begin());
  return m;
}

// The scenarios of random moments of random runs: each one's text, with what the run showed
// there, and a few checkpoints on the way.
struct Written {
  std::string name;
  std::string text;
};

std::vector<Written> written_from_random_runs(uint32_t first_seed, uint32_t last_seed) {
  const std::string first = lab::first_start_image();
  std::vector<Written> out;
  for (uint32_t seed = first_seed; seed <= last_seed; ++seed) {
    device::History history;
    // The device keeps a pointer to this local history, so it must be detached before the end of
    // the round, as is done below.
    device::keep_history(&history, {16, 16});
    const runs::Played p = runs::play(runs::script(seed + 1000, 500));
    // A generator apart from the run's script, seeded too, so a failing name such as seed7-2 leads
    // back to the same run and the same moment.
    std::mt19937 rng(seed);
    for (int n = 0; n < 4; ++n) {
      // One index serves both lists: looks[s] holds what was seen in segment s, with one look for
      // each pass and look 0 for the state after the start-up.
      const std::size_t s = rng() % p.looks.size();
      const device::Segment& seg = history.segments()[s];
      const std::vector<runs::Look>& looks = p.looks[s];
      // The end of a segment now and then: its exit, when it ended so.
      const uint64_t to = rng() % 3 == 0 ? seg.passes : rng() % looks.size();
      std::vector<PictureAt> checkpoints;
      for (int k = 0; k < 3 && to > 0; ++k) {
        // Anywhere from 0 to the moment itself. The passes are neither sorted nor kept distinct,
        // so scenario_of is also given checkpoints out of order and repeated.
        const uint64_t at = rng() % (to + 1);
        checkpoints.push_back({at, moment_of(looks[at], at).picture});
      }
      const std::string name = "seed" + std::to_string(seed) + "-" + std::to_string(n);
      out.push_back({name, lab::scenario_of(seg, moment_of(looks[to], to), checkpoints, first,
                                            "pesadora-lab serve")
                               .text});
    }
    device::keep_history(nullptr);
  }
  return out;
}

void expect_passed(const Written& w) {
  // Parsed from the text and not handed over as a segment, so that the written form itself is what
  // has to hold.
  const lab::Outcome o = lab::run_scenario(lab::parse_scenario(w.name + ".yaml", w.text));
  EXPECT_TRUE(o.passed) << w.name << "\n" << o.report << w.text;
}

TEST(FromHistory, EveryScenarioOfARandomMomentPassesTheRunner) {
  // 40 seeds with 4 moments each make the 160.
  const std::vector<Written> written = written_from_random_runs(1, 40);
  ASSERT_EQ(written.size(), 160U);
  // Counted so that the test cannot go on passing with runs that no longer meet an exit or a raw
  // key.
  std::size_t exits = 0;
  std::size_t raw = 0;
  for (const Written& w : written) {
    expect_passed(w);
    exits += w.text.find("expect-exit") != std::string::npos ? 1 : 0;
    raw += w.text.find("{raw: ") != std::string::npos ? 1 : 0;
  }
  // What the moments met: an exit, bytes of no key.
  EXPECT_GT(exits, 3U);
  EXPECT_GT(raw, 20U);
}

// The moment of the current run as the device looks back at it, written and replayed.
TEST(FromHistory, TheMomentOfAPassOfTheCurrentRunIsLookedAtOnAReplay) {
  const std::string first = lab::first_start_image();
  device::History history;
  device::keep_history(&history, {16, 16});
  const runs::Played p = runs::play(runs::script(77, 600));
  // The last list of looks belongs to the run the device is still in, the only one moment_at looks
  // back on.
  const std::vector<runs::Look>& looks = p.looks.back();
  std::vector<Written> written;
  // The added 1 keeps the step above zero and the moments at seven or fewer: 700 looks give a step
  // of 101 and passes 0 to 606.
  for (uint64_t pass = 0; pass < looks.size(); pass += looks.size() / 7 + 1) {
    Moment m;
    std::string why;
    ASSERT_TRUE(lab::moment_at(pass, m, why)) << why;
    const Moment want = moment_of(looks[pass], pass);
    EXPECT_EQ(m.pass, pass);
    EXPECT_EQ(m.picture, want.picture) << pass;
    EXPECT_EQ(m.cells, want.cells) << pass;
    written.push_back(
        {"moment" + std::to_string(pass),
         lab::scenario_of(*history.current(), m, {}, first, "pesadora-lab serve").text});
  }
  Moment m;
  std::string why;
  // Look 0 is pass 0, so the number of looks is one more than the last pass run, and asking for it
  // must fail.
  EXPECT_FALSE(lab::moment_at(looks.size(), m, why));
  EXPECT_EQ(why, "pass " + std::to_string(looks.size()) + " has not been run: the device has run " +
                     std::to_string(looks.size() - 1) + " passes since its power-on");
  // Detached before the scenarios are replayed on the same device, so their passes are not added
  // to this history.
  device::keep_history(nullptr);
  for (const Written& w : written) expect_passed(w);
}

// The real program reads the files as a user's: each passes `pesadora-lab test`.
TEST(FromHistory, TheScenariosPassThePesadoraLabTestCommand) {
  const support::TempDir dir;
  // Seeds that the test in process does not use, so these are 40 further scenarios.
  const std::vector<Written> written = written_from_random_runs(41, 50);
  std::filesystem::create_directory("moments");
  for (const Written& w : written) support::write_file("moments/" + w.name + ".yaml", w.text);
  const labtest::Ran r = labtest::lab({"test", "-j", "2", "moments"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The count is checked as well as the status, because a file that the command passed over would
  // not make it fail.
  EXPECT_NE(r.out.find(std::to_string(written.size()) + " passed, 0 failed"), std::string::npos)
      << r.out;
}

} // namespace
