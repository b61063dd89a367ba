// Fuzzer: start-up from any EEPROM file of 0 to 512 bytes, then any keys through the main loop.
// After every pass the panel keeps its invariants; the only way out is "bootloader!".
#include <cstdlib>

#include "firmware/main_loop.h"
#include "firmware/par.h"
#include "firmware/ui.h"
#include "fuzz/fuzz_host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {

constexpr std::size_t MAX_FILE = 512;
constexpr std::size_t MAX_KEYS = 4096;
constexpr std::size_t IDLE_PASSES = 3;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_panel() {
  check(cupan >= 1 && cupan <= 5);
  check(pan[cupan] != 0);
  check(eui == 0 || eui == 1);
  bool empty_row = false;
  for (std::size_t k = 2; k < pan.size(); ++k) check(pan[k] == siguiente(pan[k - 1]));
  for (std::size_t k = 1; k < pan.size(); ++k) empty_row = empty_row || pan[k] == 0;
  if (empty_row) check(pan[1] == hijo(pan[0]));
}

// What the program holds when it is loaded, before the start-up runs.
void program_load() {
  eeprom.fill(0);
  s.fill(0);
  lauxe = 0;
  lauxv = 0;
  key = 0;
  cupar = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> in(data + 2, size - 2);
  const std::size_t wanted = (std::size_t{data[0]} << 8 | data[1]) % (MAX_FILE + 1);
  const std::size_t file_len = std::min(wanted, in.size());
  const auto keys = in.subspan(file_len, std::min(in.size() - file_len, MAX_KEYS));
  fuzzhost::load(in.first(file_len), keys);
  program_load();
  MAINReset();
  const std::size_t passes = keys.size() + IDLE_PASSES;
  std::size_t done = 0;
  try {
    for (; done < passes; ++done) {
      MAINLoop();
      check_panel();
    }
  } catch (const fuzzhost::Exit& e) {
    check(e.status == 1 && key == 'v' && eui == 0 && cupar < NPAR);
    check(par[cupar].pSet == exitbootloader);
    ++done;
  }
  check(fuzzhost::pictures() == static_cast<int>(done));
  return 0;
}
