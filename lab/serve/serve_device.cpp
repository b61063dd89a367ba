// The served device's thread: passes paced as `run` paces them, the jobs the handlers queue,
// the EEPROM file kept as the program keeps it, and pictures published at a bounded rate.
#include "lab/serve/serve_device.h"

#include <algorithm>
#include <iostream>

#include "firmware/ui.h"
#include "host/memory/memory_host.h"
#include "hw/view.h"
#include "lab/device/device.h"
#include "lab/device/first_start.h"
#include "lab/text/error.h"

namespace lab::serve {
namespace {
// Pictures for event streams: about 30 a second, a burst of 3 after a quiet spell.
constexpr double EVENTS_PER_SECOND = 30.0;
constexpr double EVENT_BURST = 3.0;

// The device's pace is its own: a pass that saves changes nothing of it.
void no_slow_pass() {}
// The host's one notice, already led by the workbench's name.
void notice(std::string_view line) { std::cerr << line << "\n"; }
} // namespace

struct Device::Job {
  std::function<void()> task;
  std::string keys;           // one pass per key
  uint64_t passes = 0;        // passes without a pause
  bool unless_paused = false; // refused, with nothing run, while the device is paused
  bool refused = false;
  bool cut = false; // not run, or not run whole, because the device stopped
  bool done = false;
  Snapshot result;
};

Device::Device(DeviceOptions options) : options_(std::move(options)), speed_(options_.speed) {}

Device::~Device() { stop(); }

void Device::start() {
  // Before the device thread exists: it runs the firmware's start-up on the globals.
  first_start_ = first_start_image();
  device::keep_history(&history_);
  std::optional<std::string> bytes;
  if (!options_.eeprom.empty()) {
    file_ = std::make_unique<host::common::EepromSaver>(options_.eeprom);
    Cells buf{};
    const std::size_t n = file_->load(buf);
    if (n > 0) bytes.emplace(reinterpret_cast<const char*>(buf.data()), n);
  }
  power_on(std::move(bytes), device::Began::power_on);
  // As `run` paces it: the first pass comes one period after the start-up.
  if (speed_ > 0) pace_from(Clock::now());
  thread_ = std::thread([this] { loop(); });
}

void Device::stop() {
  {
    const std::lock_guard lk(m_);
    stopping_ = true;
  }
  wake_.notify_all();
  shown_.notify_all();
  if (thread_.joinable()) thread_.join();
  device::keep_history(nullptr);
}

bool Device::all_saved() const { return all_saved_; }

bool Device::stopped() const {
  const std::lock_guard lk(m_);
  return stopping_;
}

Snapshot Device::submit(Job& job) {
  std::unique_lock lk(m_);
  if (stopping_) throw Ending();
  queue_.push_back(&job);
  wake_.notify_one();
  done_.wait(lk, [&] { return job.done; });
  if (job.cut) throw Ending();
  return job.result;
}

std::optional<Snapshot> Device::submit_unless_paused(Job& job) {
  job.unless_paused = true;
  Snapshot shown = submit(job);
  if (job.refused) return std::nullopt;
  return shown;
}

std::optional<Snapshot> Device::keys(std::string_view keys) {
  Job job;
  job.keys = keys;
  return submit_unless_paused(job);
}

std::optional<Snapshot> Device::wait(uint64_t passes, bool now,
                                     const std::function<bool()>& abandoned) {
  if (now) {
    Job job;
    job.passes = passes;
    return submit_unless_paused(job);
  }
  std::unique_lock lk(m_);
  if (stopping_) throw Ending();
  if (snap_.paused) return std::nullopt;
  const uint64_t target = ticks_ + passes;
  const auto over = [&] { return ticks_ >= target || snap_.ended || stopping_ || snap_.paused; };
  while (!done_.wait_for(lk, std::chrono::milliseconds(250), over)) {
    if (abandoned && abandoned()) break;
  }
  if (stopping_ && ticks_ < target && !snap_.ended) throw Ending();
  // The passes that would end it come only after a resume: it is not kept waiting for them.
  if (snap_.paused && ticks_ < target && !snap_.ended) return std::nullopt;
  return snap_;
}

Snapshot Device::pause() {
  Job job;
  job.task = [this] { set_paused(true); };
  return submit(job);
}

Snapshot Device::resume() {
  // The loop starts the pace afresh at the end of every job: the first paced pass comes one
  // period after the resume.
  Job job;
  job.task = [this] { set_paused(false); };
  return submit(job);
}

Snapshot Device::step(uint64_t passes) {
  Job job;
  job.task = [this] { set_paused(true); };
  job.passes = passes;
  return submit(job);
}

void Device::set_paused(bool paused) {
  const std::lock_guard lk(m_);
  snap_.paused = paused;
  // Paced waits end at once rather than wait for passes that do not come.
  done_.notify_all();
}

Snapshot Device::power_cycle(const std::optional<Cells>& image, uint64_t& passes_before,
                             std::string& unsaved) {
  Job job;
  job.task = [this, &image, &passes_before, &unsaved] {
    passes_before = latest().passes;
    // A save that failed gets another try before the image on disk is read again.
    flush();
    std::optional<std::string> bytes;
    if (image) {
      if (file_) {
        for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
          file_->write(static_cast<uint8_t>(c), (*image)[c]);
        }
        if (const host::Written w = flush(); !w.ok()) unsaved = w.error;
      }
      bytes.emplace(reinterpret_cast<const char*>(image->data()), image->size());
    } else if (file_) {
      // As the program starts again: the file as it is on disk now.
      file_->restart();
      Cells buf{};
      const std::size_t n = file_->load(buf);
      if (n > 0) bytes.emplace(reinterpret_cast<const char*>(buf.data()), n);
    } else {
      bytes = host::memory::file();
    }
    power_on(std::move(bytes), image ? device::Began::image_put : device::Began::power_cycle);
  };
  return submit(job);
}

void Device::between_passes(const std::function<void()>& task) {
  Job job;
  job.task = task;
  submit(job);
}

Snapshot Device::latest() const {
  const std::lock_guard lk(m_);
  return snap_;
}

void Device::set_speed(double speed) {
  {
    const std::lock_guard lk(m_);
    speed_ = speed;
    pacer_ = Pacer(speed, Clock::now());
    repaced_ = true;
  }
  wake_.notify_one();
}

double Device::speed() const {
  const std::lock_guard lk(m_);
  return speed_;
}

bool Device::next_picture(uint64_t& seen, Snapshot& out, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(m_);
  shown_.wait_for(lk, timeout, [&] { return event_seq_ > seen || stopping_; });
  if (stopping_ || event_seq_ <= seen) return false;
  // A stream's first event is the device as it is now: the passes have gone on since the
  // last picture was published.
  out = seen == 0 ? snap_ : event_;
  seen = event_seq_;
  return true;
}

void Device::pace_from(Clock::time_point now) {
  pacer_.restart(now);
  pacer_.step(now);
}

void Device::loop() {
  std::unique_lock lk(m_);
  while (!stopping_) {
    if (!queue_.empty()) {
      Job* job = queue_.front();
      queue_.pop_front();
      lk.unlock();
      run_job(*job);
      lk.lock();
      job->result = snap_;
      job->done = true;
      done_.notify_all();
      // A job's passes are outside the pace; the next paced pass follows one period later.
      if (speed_ > 0) pace_from(Clock::now());
      continue;
    }
    const auto now = Clock::now();
    publish(now);
    const bool running = !snap_.ended && !snap_.paused;
    if (running && (speed_ <= 0 || now >= pacer_.due())) {
      if (speed_ > 0) pacer_.step(now);
      lk.unlock();
      one_pass();
      lk.lock();
      continue;
    }
    std::optional<Clock::time_point> deadline;
    if (running) deadline = pacer_.due();
    if (!snap_.same_picture(event_)) {
      const auto token = std::chrono::duration<double>((1.0 - tokens_) / EVENTS_PER_SECOND);
      const auto due = refilled_ + std::chrono::duration_cast<Clock::duration>(token);
      deadline = deadline ? std::min(*deadline, due) : due;
    }
    const auto woken = [&] { return stopping_ || repaced_ || !queue_.empty(); };
    if (deadline) {
      wake_.wait_until(lk, *deadline, woken);
    } else {
      wake_.wait(lk, woken); // ended or paused, and shown: nothing happens until a job comes
    }
    repaced_ = false;
  }
  // Handlers still waiting are told the server is ending.
  for (Job* job : queue_) {
    job->cut = true;
    job->done = true;
  }
  queue_.clear();
  lk.unlock();
  // The last try at the end: values still out of the file make the end a failure.
  all_saved_ = !file_ || file_->finish(notice);
  done_.notify_all();
  shown_.notify_all();
}

void Device::run_job(Job& job) {
  if (job.unless_paused && latest().paused) {
    job.refused = true;
    return;
  }
  if (job.task) job.task();
  for (const char k : job.keys) {
    if (latest().ended) break;
    if (stopped()) {
      job.cut = true;
      return;
    }
    one_pass(k);
  }
  for (uint64_t i = 0; i < job.passes; ++i) {
    // Looked at now and then: a long wait still ends promptly on a stop.
    if ((i & 0xFFFu) == 0 && stopped()) {
      job.cut = true;
      return;
    }
    if (latest().ended) break;
    one_pass();
  }
}

void Device::one_pass(std::optional<char> key) {
  const std::optional<int> ended = device::pass(key);
  sync_eeprom();
  const std::lock_guard lk(m_);
  std::copy_n(LCDText().begin(), LCD_CELLS, snap_.lcd.begin());
  snap_.editing = eui != 0;
  snap_.ended = ended;
  ++snap_.passes;
  ++ticks_;
  publish(Clock::now());
  done_.notify_all();
}

void Device::power_on(std::optional<std::string> bytes, device::Began how) {
  last_cells_.fill(0);
  if (bytes) {
    std::copy_n(bytes->begin(), std::min(bytes->size(), last_cells_.size()), last_cells_.begin());
  }
  const std::optional<int> ended = device::power_on(std::move(bytes), how);
  sync_eeprom();
  const std::lock_guard lk(m_);
  std::copy_n(LCDText().begin(), LCD_CELLS, snap_.lcd.begin());
  snap_.editing = eui != 0;
  snap_.ended = ended;
  snap_.passes = 0;
  ++snap_.power_ons;
  publish(Clock::now());
}

// The cells the firmware changed in the last pass go to the file, saved whole before the
// picture that shows them is published.
void Device::sync_eeprom() {
  const std::optional<std::string>& f = host::memory::file();
  if (!f) return;
  const std::size_t n = std::min(f->size(), last_cells_.size());
  for (std::size_t c = 0; c < n; ++c) {
    const auto v = static_cast<uint8_t>((*f)[c]);
    if (v == last_cells_[c]) continue;
    last_cells_[c] = v;
    if (file_) file_->write(static_cast<uint8_t>(c), v);
  }
  if (file_) file_->pass_end(no_slow_pass, notice);
}

host::Written Device::flush() { return file_ ? file_->flush(notice) : host::Written{}; }

std::optional<Cells> Device::saved() const {
  Cells cells{};
  if (file_) {
    const auto disk = file_->file().on_disk();
    if (disk[EEPROM_MARKER_CELL] != EEPROM_MARKER) return std::nullopt;
    std::copy(disk.begin(), disk.end(), cells.begin());
  } else {
    const auto image = EEPROMImage();
    std::copy_n(image.begin(), std::min(image.size(), cells.size()), cells.begin());
  }
  return cells;
}

void Device::publish(Clock::time_point now) {
  const std::chrono::duration<double> since = now - refilled_;
  tokens_ = std::min(EVENT_BURST, tokens_ + since.count() * EVENTS_PER_SECOND);
  refilled_ = now;
  if (snap_.same_picture(event_) && event_seq_ > 0) return;
  if (tokens_ < 1.0) return;
  tokens_ -= 1.0;
  event_ = snap_;
  ++event_seq_;
  shown_.notify_all();
}

} // namespace lab::serve
