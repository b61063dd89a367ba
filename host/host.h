// The PC services under the simulated hardware: console, keyboard, EEPROM file and process exit.
// The seam between the firmware and the PC, chosen at link time: pesadora links its platform's
// port (host/posix, host/windows), pesadora-lab the switched host (host/switched: the in-memory
// one or the port's, chosen before the start-up), and the tests, fuzzers and benchmarks the
// in-memory one (host/memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

#include "host/services.inc"

} // namespace host
