// The served device: the firmware on a thread of its own, paced at the controller's timer
// rate, taking keys, waits, steps and power cycles from the HTTP handlers, which wait for the
// answer and never touch the firmware's state themselves. It keeps the history of its runs, so
// that a handler can look at an earlier pass of the current one and take its scenario.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/geometry.h"
#include "host/common/eeprom_host.h"
#include "lab/device/history.h"
#include "lab/device/pacer.h"
#include "lab/scenario/from_history.h"
#include "platform/eeprom_file.h"

namespace lab::serve {

using Cells = std::array<uint8_t, EEPROM_CELLS>;

// Thrown to a handler whose request the device does not take because it has stopped (or stops
// before the request's turn): it is answered 503, never as if it had been done.
class Ending : public std::runtime_error {
public:
  Ending() : std::runtime_error("the server is ending") {}
};

// The device as one pass left it.
struct Snapshot {
  std::array<char, LCD_CELLS> lcd{}; // LCD bytes, code page 437
  uint64_t passes = 0;               // since the last power-on
  bool editing = false;
  std::optional<int> ended; // the exit status once the program has ended
  uint64_t power_ons = 0;   // counts power-ons, so that a reader sees a power cycle
  bool paused = false;      // no paced pass comes until a resume

  [[nodiscard]] bool same_picture(const Snapshot& o) const {
    return lcd == o.lcd && editing == o.editing && ended == o.ended && power_ons == o.power_ons &&
           paused == o.paused;
  }
};

// A pass of the current run as a look at it shows it: its picture, and the cells as the file
// held them then (what saved() says of the live device).
struct Look {
  Snapshot shown;
  std::optional<Cells> saved;
};

// A page of the history, copied on the device thread: the segments from one on, each with a
// run of its keys.
struct SegmentPart {
  device::Segment segment;   // its keys: only the page's
  std::size_t key_count = 0; // all the keys it keeps
  std::size_t first_key = 0; // the index of the page's first one among them
};
struct HistoryPage {
  std::vector<SegmentPart> segments;
  uint64_t passes = 0;  // the current segment's, at the copy
  uint64_t dropped = 0; // segments dropped to keep within the history's bounds
  // Where the next page begins, when this one did not hold all: a segment's number and a key.
  std::optional<std::pair<uint64_t, std::size_t>> next;
};

// What the scenario of a pass needs: the current segment's keys up to it and the moment there.
struct ScenarioSource {
  device::Segment segment;
  Moment moment;
};

struct DeviceOptions {
  double speed = 1;   // times 209 passes a second; 0: without a pause
  std::string eeprom; // the EEPROM file; empty: in memory
};

class Device {
public:
  explicit Device(DeviceOptions options);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  Device(Device&&) = delete;
  Device& operator=(Device&&) = delete;

  // Powers on and starts the device thread.
  void start();
  // Finishes the pass under way, saves and ends the thread; every waiter is answered. From then
  // on, and for a job the stop cuts short, every call that asks the device thread for
  // something throws Ending.
  void stop();

  // One pass per key, in order, with no other client's keys between; answers after the last.
  // Nothing while the device is paused: no key is read.
  std::optional<Snapshot> keys(std::string_view keys);
  // N passes at the device's pace, or at once; a paced wait ends early once `abandoned`
  // says so (its client has gone), looked at a few times a second. Nothing while the device
  // is paused, or once it is paused before the passes have come.
  std::optional<Snapshot> wait(uint64_t passes, bool now, const std::function<bool()>& abandoned);
  // The paced passes stop after the pass under way, or go on from now at the pace (none
  // comes sooner to catch up). Either one again changes nothing.
  Snapshot pause();
  Snapshot resume();
  // Pauses the device, then runs N passes at once; it stays paused after them.
  Snapshot step(uint64_t passes);
  // Power off and on: the start-up again on the EEPROM file as it is (in memory: the image as
  // it is), or on `image`, which then replaces the file. `passes_before`: the passes the
  // device had run when its power went off; `unsaved`: why the file does not hold `image`
  // (empty when it does, or with no file).
  Snapshot power_cycle(const std::optional<Cells>& image, uint64_t& passes_before,
                       std::string& unsaved);
  // Runs `task` on the device thread between two passes.
  void between_passes(const std::function<void()>& task);

  [[nodiscard]] Snapshot latest() const;
  // On the device thread (between_passes): the cells as the file holds them, as far as this
  // device knows (the firmware's image when it runs in memory); nothing while the file holds
  // no valid image (missing, or never saved whole).
  [[nodiscard]] std::optional<Cells> saved() const;
  // The image a first start writes with no file: what a scenario's eeprom is laid over.
  [[nodiscard]] const std::string& first_start() const { return first_start_; }

  // On the device thread, `look` sees the device as it was after pass `pass` of its current
  // run, through the firmware's readers (the live device at its current pass; a past one on a
  // replay of the history, which leaves the live device, its file and its pace as they were).
  // Why not, in a sentence, for a pass outside the current run; empty when looked at.
  std::string look_at(uint64_t pass, const std::function<void(const Look&)>& look);
  // The history from segment number `segment` on (the oldest kept, if older) and its key
  // `first_key`: at most `max_keys` keys and `max_segments` segments.
  HistoryPage history_page(uint64_t segment, std::size_t first_key, std::size_t max_keys,
                           std::size_t max_segments);
  // The current segment up to pass `to` (none: the current pass) and the moment there; why not,
  // in a sentence, for a pass outside it or one with more than `max_keys` keys before it.
  std::string scenario_source(std::optional<uint64_t> to, std::size_t max_keys,
                              ScenarioSource& out);

  void set_speed(double speed);
  [[nodiscard]] double speed() const;

  // Waits for a picture newer than `seen` (0: the device as it is now) for at most `timeout`;
  // false on time-out or once stopped. At most about 30 pictures a second are published; the
  // one after a key goes out at once.
  bool next_picture(uint64_t& seen, Snapshot& out, std::chrono::milliseconds timeout) const;
  [[nodiscard]] bool stopped() const;
  // After stop(): whether every value the device confirmed is in its file.
  [[nodiscard]] bool all_saved() const;

private:
  struct Job;
  using Clock = Pacer::Clock;

  Snapshot submit(Job& job);
  // Nothing, with nothing run, when the device is paused as the job's turn comes.
  std::optional<Snapshot> submit_unless_paused(Job& job);
  void set_paused(bool paused);
  void loop();
  void run_job(Job& job);
  void one_pass(std::optional<char> key = std::nullopt);
  void power_on(std::optional<std::string> bytes, device::Began how);
  [[nodiscard]] std::optional<Cells> saved_then() const;
  void sync_eeprom();
  host::Written flush();                 // what is still unsaved, with the lock's usual wait
  void publish(Clock::time_point now);   // with the lock held
  void pace_from(Clock::time_point now); // the next paced pass one period after `now`

  DeviceOptions options_;
  std::string first_start_;
  device::History history_; // the device thread's, like the firmware's state
  std::unique_ptr<host::common::EepromSaver> file_;
  Cells last_cells_{}; // the file's bytes as the device last wrote them

  mutable std::mutex m_;
  std::condition_variable wake_;          // the device thread: a job, a stop
  mutable std::condition_variable done_;  // handlers: a job done, passes counted
  mutable std::condition_variable shown_; // event streams: a new picture
  std::deque<Job*> queue_;
  bool stopping_ = false;
  bool all_saved_ = true; // written by the device thread before it ends
  bool repaced_ = false;  // the speed changed: the pause under way ends
  Snapshot snap_;
  uint64_t ticks_ = 0; // passes since the start, across power cycles
  Snapshot event_;
  uint64_t event_seq_ = 0;
  double tokens_ = 3;
  Clock::time_point refilled_ = Clock::now();
  double speed_;
  Pacer pacer_{speed_};
  std::thread thread_;
};

} // namespace lab::serve
