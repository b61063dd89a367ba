// The process module's interrupt hook replaced by a spy that records the passes it runs on.
#include "tests/support/spy_proceso.h"

namespace spy {
std::vector<uint32_t> interrupt_passes;
uint32_t pass = 0;
} // namespace spy

void PROCESOInterrupcion() { spy::interrupt_passes.push_back(spy::pass); }
