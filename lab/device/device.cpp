// The device in memory: power-on, the start-up and whole passes on the in-memory host; its
// state saved and restored through the controller's RAM list; the history of its runs, their
// checkpoints and the replay that looks back.
#include "lab/device/device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "board/cycle.h"
#include "board/ram.h"
#include "lab/device/checkpoints.h"

namespace lab::device {
namespace {
std::optional<int> ended;
uint64_t passes_run = 0;

History* history = nullptr;
CheckpointPolicy policy;
bool kept = false; // the current run is in the history, with its checkpoints
Checkpoints saved_states;

// The start-up and its end; what the program's exit leaves.
void start_up() {
  try {
    board::start_up();
    board::pass_end();
  } catch (const host::memory::Exit& e) {
    ended = e.status;
  }
}

void run_pass(std::optional<char> key) {
  if (key) host::memory::type(std::string_view(&*key, 1));
  ++passes_run;
  try {
    board::pass();
    board::pass_end();
  } catch (const host::memory::Exit& e) {
    ended = e.status;
  }
}

// Out of the way of the scenario runner's passes, which keep no history.
[[gnu::noinline]] void note_pass(std::optional<char> key) {
  if (key) history->key(passes_run, static_cast<uint8_t>(*key));
  history->ran(passes_run);
  if (ended) history->exited(*ended);
  saved_states.after(passes_run);
}

// The passes of the current run after `from`'s, up to `to`, each with its key as the history
// has it.
void replay(const State& from, const std::deque<Key>& keys, uint64_t to) {
  restore(from);
  auto k = std::upper_bound(keys.begin(), keys.end(), passes_run,
                            [](uint64_t p, const Key& key) { return p < key.pass(); });
  while (passes_run < to && !ended) {
    std::optional<char> key;
    if (k != keys.end() && k->pass() == passes_run + 1) {
      key = static_cast<char>(k->byte());
      ++k;
    }
    run_pass(key);
  }
}

} // namespace

std::optional<int> power_on(std::optional<std::string> file, Began how) {
  kept = history != nullptr;
  if (kept) [[unlikely]]
    history->begin(how, file);
  host::memory::reset();
  host::memory::set_file(std::move(file));
  board::power_on();
  ended.reset();
  passes_run = 0;
  start_up();
  if (kept) [[unlikely]] {
    if (ended) history->exited(*ended);
    saved_states.clear(policy);
    saved_states.after(0);
  }
  return ended;
}

std::optional<int> pass(std::optional<char> key) {
  if (ended) return ended;
  run_pass(key);
  if (kept) [[unlikely]]
    note_pass(key);
  return ended;
}

uint64_t passes() { return passes_run; }

Picture picture() { return LCDReadPicture(); }

State::State() : ram_(board::ram_bytes()) {}

void save(State& into) {
  unsigned char* at = into.ram_.data();
  for (const RamArea& v : board::ram()) {
    std::memcpy(at, v.at, v.size);
    at += v.size;
  }
  host::memory::save(into.host_);
  into.ended_ = ended;
  into.passes_ = passes_run;
}

void restore(const State& from) {
  const unsigned char* at = from.ram_.data();
  for (const RamArea& v : board::ram()) {
    std::memcpy(v.at, at, v.size);
    at += v.size;
  }
  host::memory::restore(from.host_);
  ended = from.ended_;
  passes_run = from.passes_;
}

Aside::Aside() : history_(history), kept_(kept) {
  save(state_);
  history = nullptr;
  kept = false;
}

Aside::~Aside() {
  restore(state_);
  history = history_;
  kept = kept_;
}

void keep_history(History* h, CheckpointPolicy p) {
  saved_states.clear(p); // refuses a policy that makes no sense before anything changes
  history = h;
  policy = p;
  kept = false;
}

CheckpointCount checkpoints() {
  if (!kept) return {};
  return {saved_states.taken(), saved_states.every()};
}

bool at_pass(uint64_t pass, const std::function<void()>& look, std::string& why) {
  if (!kept || history->current() == nullptr) {
    why = "no history of the device's run is kept";
    return false;
  }
  why = history->current()->why_not(pass);
  if (!why.empty()) return false;
  // The live device is its own last pass; a kept run always has the checkpoint of pass 0.
  const State* from = pass == passes_run ? nullptr : saved_states.at_or_before(pass);
  const Segment& run = *history->current();
  const Aside aside;
  if (from != nullptr) {
    const host::memory::Unobserved quiet;
    replay(*from, run.keys, pass);
  }
  look();
  return true;
}

} // namespace lab::device
