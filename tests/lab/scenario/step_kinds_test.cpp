// The table of step kinds: every name in it reads as a step of its kind, and what a step may
// run is counted for every kind.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lab/scenario/scenario.h"

namespace {

using Kind = lab::Step::Kind;

// One step of each kind as a file writes it, and the passes it may run.
const std::map<Kind, std::pair<std::string, uint64_t>> SAMPLES = {
    {Kind::wait, {"wait: 5", 5}},
    {Kind::keys, {"keys: {press: cx, times: 3}", 6}},
    {Kind::wait_for, {"wait-for: {contains: Zero, within: 7}", 7}},
    {Kind::expect_lcd,
     {"expect-lcd: |\n      aaaaaaaaaaaaaaaaaaaa\n      aaaaaaaaaaaaaaaaaaaa\n"
      "      aaaaaaaaaaaaaaaaaaaa\n      aaaaaaaaaaaaaaaaaaaa\n      aaaaaaaaaaaaaaaaaaaa\n"
      "      aaaaaaaaaaaaaaaaaaaa",
      0}},
    {Kind::expect_row, {"expect-row: {row: 1, contains: Peso}", 0}},
    {Kind::expect_picture, {"expect-picture: {not-contains: Peso}", 0}},
    {Kind::expect_value, {"expect-value: {tdescarga: 20}", 0}},
    {Kind::expect_saved, {"expect-saved: {tdescarga: 20}", 0}},
    {Kind::expect_eeprom, {"expect-eeprom: {0: 0xAA}", 0}},
    {Kind::expect_mode, {"expect-mode: browsing", 0}},
    {Kind::power_cycle, {"power-cycle", 0}},
    {Kind::expect_exit, {"expect-exit: 1", 0}},
};

TEST(StepKinds, EveryNameReadsAsAStepOfItsKind) {
  // A kind added to the table without a sample here fails at once, instead of going untested.
  ASSERT_EQ(SAMPLES.size(), lab::STEP_KINDS.size());
  for (const lab::StepKind& k : lab::STEP_KINDS) {
    const auto& [text, passes] = SAMPLES.at(k.kind);
    // Guards the samples themselves: a text filed under the wrong kind would otherwise test
    // another step.
    ASSERT_EQ(text.substr(0, k.name.size()), k.name);
    const lab::Scenario sc = lab::parse_scenario("s.yaml", "steps:\n  - " + text + "\n");
    ASSERT_EQ(sc.steps.size(), 1U) << k.name;
    EXPECT_EQ(sc.steps[0].kind, k.kind) << k.name;
    EXPECT_EQ(sc.steps[0].name, k.name);
    // The most a step may run, not what it will: two keys typed three times are 6, and wait-for
    // counts its whole "within", 7, even if the text is there at once. Checks and the power cycle
    // count as 0.
    EXPECT_EQ(lab::most_passes(sc.steps[0]), passes) << k.name;
    EXPECT_EQ(lab::step_kind(k.name), k.kind);
  }
  // Only the spelling with hyphens is a name; the enumerator's spelling with an underscore is not.
  EXPECT_EQ(lab::step_kind("expect_lcd"), std::nullopt);
  EXPECT_EQ(lab::step_kind(""), std::nullopt);
}

TEST(StepKinds, APowerCycleWithAValueAndAScalarStepAreRefusedWithWhatToWrite) {
  // Suggestions ignore case, as Expect-LCD shows, and name more than one step when several are
  // equally near: "expect-rde" is two edits from both expect-row and expect-mode.
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"steps:\n  - power-cycle: 1\n", "power-cycle takes no value: write it as \"- power-cycle\""},
      {"steps:\n  - power-cycle:\n", "power-cycle takes no value"},
      {"steps:\n  - wait\n", "unknown step \"wait\""},
      {"steps:\n  - wiat: 1\n", "unknown step \"wiat\"; did you mean \"wait\"?"},
      {"steps:\n  - Expect-LCD: x\n", "did you mean \"expect-lcd\"?"},
      {"steps:\n  - expect-rde: {}\n", "did you mean one of \"expect-row\", \"expect-mode\"?"},
      {"steps:\n  - sleep: 1\n", "unknown step \"sleep\" at"},
  };
  for (const auto& c : cases) {
    try {
      lab::parse_scenario("s.yaml", c.text);
      // Without this a text that parses would pass the test unnoticed, since the check sits in the
      // catch.
      ADD_FAILURE() << c.text;
    } catch (const lab::ScenarioError& e) {
      // The " at" added to the message lets the "sleep" case test for its end: the name followed
      // by " at" is found only if nothing, such as a suggestion, comes after the name.
      EXPECT_NE((std::string(e.what()) + " at").find(c.says), std::string::npos) << e.what();
    }
  }
}

} // namespace
