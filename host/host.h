// The PC services under the simulated hardware: console, keyboard, EEPROM file and process exit.
// Each target links one implementation: host/posix for the program, host/memory for the tests,
// fuzzers, benchmarks and the scenario runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

#include "host/services.inc"

} // namespace host
