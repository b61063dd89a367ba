// In-process costs of the firmware's main loop and its parts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "firmware/main_loop.h"
#include "firmware/par.h"
#include "firmware/ui.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {

// The EEPROM file goes to a fresh temporary directory, made current for the whole run.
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
    MAINReset();
    MAINLoop();
    return true;
  }();
  static_cast<void>(once);
}

void BM_MainLoopPass(benchmark::State& state) {
  started();
  for (auto _ : state) MAINLoop();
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

void BM_EEPROMWrite(benchmark::State& state) {
  started();
  uint8_t v = 0;
  for (auto _ : state) EEPROMWrite(200, v++);
}
BENCHMARK(BM_EEPROMWrite)->Unit(benchmark::kMicrosecond);

// A confirmed edit of a persistent value: four cells, four file rewrites.
void BM_ConfirmPersistentValue(benchmark::State& state) {
  started();
  const uint8_t row = PARFind(72); // "N"
  for (auto _ : state) {
    cupar = row;
    lauxe = 1000 + static_cast<int32_t>(state.iterations() % 24);
    edit_ok();
  }
}
BENCHMARK(BM_ConfirmPersistentValue)->Unit(benchmark::kMicrosecond);

// From program start to the first repaint, on a first start (25 file writes) and on a start
// with a valid image.
void BM_StartUpToFirstRepaint(benchmark::State& state) {
  const bool valid = state.range(0) != 0;
  for (auto _ : state) {
    if (!valid) std::filesystem::remove("eeprom.bin");
    eeprom.fill(0); // as the program finds it when it is loaded
    MAINReset();
    MAINLoop();
  }
}
BENCHMARK(BM_StartUpToFirstRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
