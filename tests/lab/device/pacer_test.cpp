// The pace of `run` and `serve`: when each pass is due, and the speeds both take.
#include "lab/device/pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using lab::Pacer;
using std::chrono::milliseconds;

TEST(Pacer, EachPassIsDueOnePeriodAfterTheLastOrAfreshWhenFarBehind) {
  const Pacer::Clock::time_point t0{};
  // At 1/209 the period is a second, give or take the rounding of the ratio.
  Pacer first(1.0 / 209, t0);
  first.step(t0);
  const Pacer::Clock::duration second = first.due() - t0;
  ASSERT_NEAR(std::chrono::duration<double>(second).count(), 1.0, 1e-6);
  const struct {
    milliseconds taken; // when the due pass is taken, after t0
    Pacer::Clock::duration due;
  } cases[] = {
      {milliseconds(0), second},                // on time
      {milliseconds(1099), second},             // behind, within the lag: the pace catches up
      {milliseconds(1101), milliseconds(1101)}, // further behind: afresh from then
  };
  for (const auto& c : cases) {
    Pacer p(1.0 / 209, t0);
    EXPECT_EQ(p.due(), t0);
    p.step(t0 + c.taken);
    EXPECT_EQ(p.due() - t0, c.due) << c.taken.count();
  }
  Pacer p(1.0 / 209, t0);
  p.restart(t0 + milliseconds(5));
  EXPECT_EQ(p.due(), t0 + milliseconds(5));
}

TEST(Pacer, TheSpeedsRunAndServeTake) {
  const struct {
    const char* text;
    std::optional<double> speed;
  } cases[] = {
      {"max", 0.0},
      {"1", 1.0},
      {"0.000001", 1e-6},
      {"1e9", 1e9},
      {"1000000000", 1e9},
      {"1e10", std::nullopt},
      {"0", std::nullopt},
      {"1e-7", std::nullopt},
      {"-1", std::nullopt},
      {"nan", std::nullopt},
      {"", std::nullopt},
      {"MAX", std::nullopt},
      {"0x10", std::nullopt},
      {"0x1p3", std::nullopt},
      {"+1", std::nullopt},
      {"1e+3", 1e3},
      {".5", 0.5},
      {"5.", 5.0},
      {"2.5E-1", 0.25},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"infinity", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lab::speed_of(c.text), c.speed) << c.text;
}

TEST(Pacer, AtTheTopSpeedNoPassWaits) {
  const Pacer::Clock::time_point t0{};
  Pacer p(lab::MAX_SPEED, t0);
  p.step(t0);
  EXPECT_LE(p.due() - t0, std::chrono::nanoseconds(1));
}

} // namespace
