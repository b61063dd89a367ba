// The keypad as the firmware reads it: one waiting byte a read, whatever the byte, and zero
// when none waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/memory/memory_host.h"
#include "hw/hw.h"

namespace {

TEST(Keypad, GivesEachWaitingByteOnceInOrderThenZero) {
  const struct {
    const char* what;
    std::string typed;
  } cases[] = {
      {"nothing typed", ""},
      {"the keypad's keys", "cxvze"},
      {"an arrow key's sequence, a byte a read", "\x1b[A"},
      {"bytes that are no key", std::string("q\xa4\x7f", 3)},
  };
  for (const auto& c : cases) {
    memhost::type(c.typed);
    std::vector<uint8_t> read;
    for (std::size_t i = 0; i < c.typed.size(); ++i) read.push_back(KEYBOARDRead());
    EXPECT_EQ(read, std::vector<uint8_t>(c.typed.begin(), c.typed.end())) << c.what;
    EXPECT_EQ(KEYBOARDRead(), 0) << c.what;
    EXPECT_EQ(KEYBOARDRead(), 0) << c.what;
  }
}

} // namespace
