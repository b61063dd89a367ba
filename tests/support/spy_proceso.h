// Spy on the process module's interrupt hook.
#pragma once

#include <cstdint>
#include <vector>

namespace spy {
extern std::vector<uint32_t> interrupt_passes; // values of `pass` at each call
extern uint32_t pass;                          // set by the test before each pass
} // namespace spy
