// Fixture: the firmware on the simulated hardware and the in-memory host, just powered on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "firmware/main_loop.h"
#include "firmware/ui.h"
#include "host/memory/memory_host.h"
#include "hw/hw_state.h"

class Firmware : public testing::Test {
protected:
  // One main-loop pass per key; a NUL is a pass with no key.
  static void press(std::string_view keys) {
    for (const char k : keys) {
      if (k != '\0') host::memory::type(std::string_view(&k, 1));
      MAINLoop();
    }
  }

  // LCD row r as the panel left it.
  static std::string row(int r) {
    const auto first = static_cast<std::ptrdiff_t>(20) * r;
    return {lcdram.begin() + first, lcdram.begin() + first + 20};
  }

  static std::string line() { return {s.begin(), s.end()}; }

  static std::vector<uint16_t> panel() { return {pan.begin(), pan.end()}; }
};
