// The simulated device in memory, driven pass by pass: what the scenario runner, a picture,
// the front panel and the entries' first start need of it. One device per process; the
// firmware's state is its state, which can be saved and restored whole, as a context switch
// swaps a machine's memory. A history of its runs, switched on by its user, lets it look at an
// earlier pass of its current run on a replay, without disturbing the device itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/memory/memory_host.h"
#include "hw/view.h"
#include "lab/device/history.h"

namespace lab::device {

// The LCD's six rows of 20 bytes, as the firmware wrote them.
using Picture = LCDPicture;

// Power on with "eeprom.bin" as the start-up will find it (none: no file), and run the
// start-up; `how` is what a history keeps of it. Returns the exit status if the start-up ended
// the program.
std::optional<int> power_on(std::optional<std::string> file, Began how = Began::power_on);
// One pass of the main loop, with `key` typed before it (any byte, 0 too) or none. Returns the
// exit status once the program has ended; an ended program runs no more passes.
std::optional<int> pass(std::optional<char> key = std::nullopt);
// Passes run since the last power-on.
uint64_t passes();

Picture picture();

// The whole device: the controller's RAM, the in-memory host's part, the passes since its
// power-on and whether the program has ended. Its buffers are made once, so that saving into
// it again allocates nothing but what the file and the keys waiting need.
class State {
public:
  State();
  [[nodiscard]] uint64_t passes() const { return passes_; }
  // The same bytes of RAM and of the host, the same passes and end.
  bool operator==(const State& other) const = default;

private:
  friend void save(State& into);
  friend void restore(const State& from);

  std::vector<unsigned char> ram_;
  host::memory::State host_;
  std::optional<int> ended_;
  uint64_t passes_ = 0;
};
// The device as it is, into `into`; and the device back as `from` holds it.
void save(State& into);
void restore(const State& from);

// While one lives, the device is free for another run: the device as it was, and the keeping
// of its history, come back whole when it goes. A first start's image is made so, and a look
// back runs so; the console's observers (host/memory) are not the device's and stay as the
// other run leaves them.
class Aside {
public:
  Aside();
  ~Aside();
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  Aside(Aside&&) = delete;
  Aside& operator=(Aside&&) = delete;

private:
  State state_;
  History* history_;
  bool kept_;
};

// How often the current run is saved while a history is kept: every `every` passes from the
// start-up on, at most `most` states; when they are all taken, every other one goes and the
// spacing doubles, so that their memory stays bounded and a look back replays fewer passes
// than the spacing.
struct CheckpointPolicy {
  uint64_t every = 4096;
  std::size_t most = 1024;
};

// From the next power-on on, every run is kept in `history` (nullptr: none from now), with
// checkpoints of the current run. Off by default: the scenario runner keeps none.
void keep_history(History* history, CheckpointPolicy policy = {});
// The checkpoints of the current run: how many, and their spacing.
struct CheckpointCount {
  std::size_t taken = 0;
  uint64_t every = 0;
};
CheckpointCount checkpoints();

// Calls `look` on the device as it was after pass `pass` of its current run (0: after the
// start-up), on a replay of the history from the nearest checkpoint, then puts the device
// back exactly as it was; `look` reads it through the usual functions (the LCD, the values,
// the EEPROM image, the in-memory host's file) and may change it freely. False, with the
// reason in `why`, when no history is kept or the pass lies outside what it determines: not
// yet run, or past a cut. The replay runs on the in-memory host only: the live host's file and
// the device's pace are never reached.
bool at_pass(uint64_t pass, const std::function<void()>& look, std::string& why);

} // namespace lab::device
