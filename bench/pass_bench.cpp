// In-process costs of the firmware's main loop and its parts on the in-memory host, and of
// saving the EEPROM file on disk.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "board/cycle.h"
#include "firmware/par.h"
#include "firmware/ui.h"
#include "host/host.h"
#include "host/memory/memory_host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"
#include "platform/eeprom_file.h"

namespace {

// The EEPROM files go to a fresh temporary directory, made current for the whole run.
struct TempCwd {
  TempCwd() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pesadora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    std::filesystem::current_path(path);
  }
  ~TempCwd() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};
TempCwd cwd;

void started() {
  static const bool once = [] {
    board::power_on();
    board::start_up();
    board::pass();
    return true;
  }();
  static_cast<void>(once);
}

void BM_MainLoopPass(benchmark::State& state) {
  started();
  for (auto _ : state) board::pass();
}
BENCHMARK(BM_MainLoopPass);

void BM_UIWrite(benchmark::State& state) {
  started();
  for (auto _ : state) UIWrite();
}
BENCHMARK(BM_UIWrite);

void BM_GenLinAllRows(benchmark::State& state) {
  started();
  for (auto _ : state) {
    for (uint16_t i = 0; i < NPAR; ++i) {
      view(i);
      GenLin(i);
      benchmark::DoNotOptimize(s.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_GenLinAllRows);

void BM_LCD44780Write(benchmark::State& state) {
  started();
  uint8_t c = 0;
  for (auto _ : state) {
    LCD44780Write(c++);
    benchmark::ClobberMemory(); // the port writes happen, though nothing reads the port
  }
}
BENCHMARK(BM_LCD44780Write);

// One pass's save of the EEPROM file: one cell, or the four of a confirmed value, laid over
// the file on disk under the folder's lock and renamed into place.
void BM_EepromFileSave(benchmark::State& state) {
  host::EepromFile file("eeprom.bin");
  std::array<uint8_t, EEPROM_CELLS> image{};
  file.load(image);
  const auto cells = static_cast<uint8_t>(state.range(0));
  uint8_t v = 0;
  for (auto _ : state) {
    for (uint8_t c = 0; c < cells; ++c) file.write(static_cast<uint8_t>(28 + c), v);
    ++v;
    if (!file.save().ok()) state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_EepromFileSave)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// From power-on to the first repaint, on a first start and on a start with a valid image.
void BM_StartUpToFirstRepaint(benchmark::State& state) {
  const bool valid = state.range(0) != 0;
  std::string image(EEPROM_CELLS, '\0');
  image[0] = static_cast<char>(0xAA);
  for (auto _ : state) {
    host::memory::reset();
    if (valid) host::memory::set_file(image);
    board::power_on();
    board::start_up();
    board::pass();
  }
}
BENCHMARK(BM_StartUpToFirstRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
