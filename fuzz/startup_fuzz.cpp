// Fuzzer: start-up from any EEPROM file of 0 to 512 bytes, then any keys through the main loop.
// After every pass the panel keeps its invariants; the only way out is "bootloader!".
#include <algorithm>
#include <cstdlib>
#include <string>

#include "board/cycle.h"
#include "firmware/par.h"
#include "firmware/ui.h"
#include "host/memory/memory_host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {

constexpr std::size_t MAX_FILE = 512;
constexpr std::size_t MAX_KEYS = 4096;
constexpr std::size_t IDLE_PASSES = 3;

void check(bool ok) {
  if (!ok) std::abort();
}

// Rows 1 to 5 must be consecutive siblings with the cursor on a real entry. An empty row is
// allowed only when the window starts at the submenu's first entry, since scrolling stops once the
// last sibling reaches the bottom row.
void check_panel() {
  check(cupan >= 1 && cupan <= 5);
  check(pan[cupan] != 0);
  check(eui == 0 || eui == 1);
  bool empty_row = false;
  for (std::size_t k = 2; k < pan.size(); ++k) check(pan[k] == siguiente(pan[k - 1]));
  for (std::size_t k = 1; k < pan.size(); ++k) empty_row = empty_row || pan[k] == 0;
  if (empty_row) check(pan[1] == hijo(pan[0]));
}

// The first output is the start-up scroll, then one framed picture per repaint.
void check_output(std::span<const char> out) {
  if (host::memory::flushes == 0) {
    check(out.size() == SCROLL_BYTES &&
          std::all_of(out.begin(), out.end(), [](char c) { return c == '\n'; }));
    return;
  }
  check(out.size() == FRAME_BYTES);
  for (std::size_t r = 0; r < LCD_ROWS; ++r) {
    const char* row = out.data() + FRAME_ROW_BYTES * r;
    check(row[0] == '*' && row[21] == '*' && row[22] == '\n' && row[23] == '\r');
    check(std::none_of(row + 1, row + 21, [](char c) { return c == '\0'; }));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> in(data + 2, size - 2);
  // The first two bytes, high byte first, choose the file length from 0 to 512: 0x02 0x00 gives
  // 512, and 0x02 0x01 wraps to 0.
  const std::size_t wanted = (std::size_t{data[0]} << 8 | data[1]) % (MAX_FILE + 1);
  // When the input is shorter than the length asked for, the file takes all of it and no keys are
  // left.
  const std::size_t file_len = std::min(wanted, in.size());
  const auto keys = in.subspan(file_len, std::min(in.size() - file_len, MAX_KEYS));
  host::memory::reset();
  if (file_len > 0)
    host::memory::set_file(
        std::string(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(file_len)));
  host::memory::type(std::string(keys.begin(), keys.end()));
  // Set before start-up so that the scroll is checked too.
  host::memory::on_flush(check_output);
  board::power_on();
  board::start_up();
  const std::size_t passes = keys.size() + IDLE_PASSES;
  std::size_t done = 0;
  try {
    for (; done < passes; ++done) {
      board::pass();
      check_panel();
    }
  } catch (const host::memory::Exit& e) {
    // The exit has to come through ok_on_entry: browse mode, with cupar on the row whose pSet is
    // exitbootloader.
    check(e.status == 1 && key == 'v' && eui == 0 && cupar < NPAR);
    check(par[cupar].pSet == exitbootloader);
    // The pass that threw still counts, as its picture is among the flushes compared below.
    ++done;
  }
  // One picture per pass; the flush taken off is the start-up scroll.
  check(host::memory::flushes - 1 == static_cast<int>(done));
  return 0;
}
