// Fuzzer: any bytes as a scenario file. Each input is read and, when it is a valid scenario of
// a bounded length, run; it ends as a result or as an error in the file, never a crash. A
// pattern that backtracks, or any loop the file controls, shows as libFuzzer's -timeout.
#include <cstdint>
#include <string>

#include "lab/scenario/runner.h"
#include "lab/scenario/scenario.h"

namespace {
constexpr uint64_t MAX_PASSES = 200000;

uint64_t passes(const lab::Scenario& sc) {
  uint64_t total = 0;
  for (const auto& st : sc.steps) {
    total += lab::most_passes(st);
    if (total > MAX_PASSES) return total;
  }
  return total;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const lab::Scenario sc = lab::parse_scenario("fuzz.yaml", text);
    if (passes(sc) <= MAX_PASSES) lab::run_scenario(sc);
  } catch (const lab::ScenarioError&) {
    return 0; // an error in the file: status 2 in pesadora-lab
  }
  return 0;
}
