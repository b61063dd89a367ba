// Test main for the firmware and hardware tests: every test starts from a power-on, so the
// tests pass in any order, repeated, in one process.
#include <gtest/gtest.h>

#include "board/power_on.h"
#include "host/memory/memory_host.h"
#include "tests/support/hd44780_model.h"

namespace {
class PowerOnEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override {
    PowerOnReset();
    host::memory::reset();
    host::memory::record(true);
    model::power_on();
  }
};
} // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new PowerOnEachTest);
  return RUN_ALL_TESTS();
}
