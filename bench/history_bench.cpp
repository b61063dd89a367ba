// The device's look back: a seek to a random pass of a run of an hour and of a day at the
// controller's pace, from the checkpoints a live run takes, and the memory of a history of a
// million keys, measured in a process of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "firmware/par.h"
#include "hw/hw.h"
#include "hw/view.h"
#include "lab/device/device.h"
#include "lab/device/entries.h"
#include "lab/device/history.h"

namespace {

namespace device = lab::device;

// An hour and a day at 209 passes a second.
constexpr uint64_t HOUR = uint64_t{TICKS_PER_SECOND} * 3600;
constexpr uint64_t DAY = HOUR * 24;

// A run of `passes` passes with a key every few hundred (the cursor up and down, which never
// ends the program), its history kept as serve keeps it.
void live_run(device::History& history, uint64_t passes) {
  device::keep_history(&history);
  device::power_on(std::nullopt);
  std::mt19937 rng(1); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same run every time
  uint64_t next_key = 1;
  for (uint64_t p = 1; p <= passes; ++p) {
    std::optional<char> key;
    if (p == next_key) {
      key = rng() % 2 == 0 ? 'c' : 'x';
      next_key += 50 + rng() % 400;
    }
    device::pass(key);
  }
}

// What a look back reads: the picture, every value and the cells.
void look() {
  benchmark::DoNotOptimize(LCDReadPicture());
  for (uint8_t row = 0; row < NPAR; ++row) {
    if (lab::has_variable(row)) benchmark::DoNotOptimize(lab::shown_value(row));
  }
  std::array<uint8_t, EEPROM_CELLS> cells{};
  std::copy_n(EEPROMImage().begin(), EEPROM_CELLS, cells.begin());
  benchmark::DoNotOptimize(cells);
}

// Seeks to random passes of the run, each timed: the median and the worst, in milliseconds.
void seeks(benchmark::State& state, uint64_t passes) {
  static device::History history;
  static uint64_t built = 0;
  if (built != passes) {
    history = device::History();
    live_run(history, passes);
    built = passes;
  }
  std::mt19937_64 rng(7); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same seeks every time
  std::vector<double> ms;
  for (auto _ : state) {
    const uint64_t pass = rng() % (passes + 1);
    std::string why;
    const auto t0 = std::chrono::steady_clock::now();
    if (!device::at_pass(pass, look, why)) state.SkipWithError(why.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["checkpoints"] = static_cast<double>(device::checkpoints().taken);
  state.counters["every"] = static_cast<double>(device::checkpoints().every);
}

void BM_SeekOneHourAtSpeed1(benchmark::State& state) { seeks(state, HOUR); }
BENCHMARK(BM_SeekOneHourAtSpeed1)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_SeekOneDayAtSpeed1(benchmark::State& state) { seeks(state, DAY); }
BENCHMARK(BM_SeekOneDayAtSpeed1)->Iterations(100)->Unit(benchmark::kMillisecond);

// Resident memory, in bytes.
uint64_t rss() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  uint64_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// In a child, so that no memory the benchmarks before freed is taken again: the growth of the
// resident memory while a million keys are kept.
void BM_HistoryOfAMillionKeys(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) state.SkipWithError("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const uint64_t before = rss();
      device::History h;
      h.begin(device::Began::power_on, std::nullopt);
      for (uint64_t i = 0; i < 1'000'000; ++i) h.key(3 * i + 1, static_cast<uint8_t>('c'));
      const uint64_t grown = rss() - before;
      static_cast<void>(::write(fds[1], &grown, sizeof grown));
      ::_exit(0);
    }
    ::close(fds[1]);
    uint64_t grown = 0;
    if (::read(fds[0], &grown, sizeof grown) != sizeof grown) state.SkipWithError("no answer");
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.counters["rss_MB"] = static_cast<double>(grown) / 1e6;
  }
}
BENCHMARK(BM_HistoryOfAMillionKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
