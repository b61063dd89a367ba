// The worker pool, alike on every port: which job goes to which worker, the bytes between
// them, the limits on what comes back and what a lost job is called. A worker greets with the
// number of jobs it found, then takes a job's index (8 bytes, least significant first) and
// answers with its result's length (8 bytes) and the result, until the parent closes its
// channel or sends an index past the last job.
#include "platform/workers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/common/worker_process.h"

namespace host::workers {
namespace {

using port::Clock;

// A result larger than this is no result of ours.
constexpr uint64_t MAX_RESULT = uint64_t{1} << 30;
constexpr std::size_t HEAD = 8;
constexpr const char* NO_RESULT = "sent what is no result";
// Waits are cut into pieces of at most this, so that no time-out is too long for the clock.
constexpr std::chrono::seconds LONGEST_WAIT{60};

std::string length_of(uint64_t n) {
  std::string out(HEAD, '\0');
  for (std::size_t i = 0; i < HEAD; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFFU);
  return out;
}

uint64_t length_in(std::string_view bytes) {
  uint64_t n = 0;
  for (std::size_t i = 0; i < HEAD; ++i)
    n |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return n;
}

std::string seconds(std::chrono::milliseconds t) {
  char buf[32];
  static_cast<void>(std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(t.count()) / 1e3));
  return buf;
}

// The worker's whole life: an index in, a result out, until the parent has no more.
void serve(port::Channel& channel, const Plan& plan, const Job& job) {
  if (!channel.write(length_of(plan.jobs))) return;
  for (;;) {
    char index[HEAD];
    if (!channel.read(index, sizeof index)) return;
    const uint64_t i = length_in(std::string_view(index, sizeof index));
    if (i >= plan.jobs) return;
    const std::string result = job(static_cast<std::size_t>(i));
    if (!channel.write(length_of(result.size()) + result)) return;
  }
}

struct Worker {
  std::unique_ptr<port::Worker> process;
  std::size_t job = 0;
  Clock::time_point started;
  bool ready = false; // it has greeted: its first job's time starts then, not while it starts
  std::string in;     // what has come since its last result
};

class Pool {
public:
  Pool(const Plan& plan, const Job& job, const Valid& valid,
       const std::function<void(Outcome)>& done)
      : plan_(plan), job_(job), valid_(valid), done_(done), answer_(plan.answer_time),
        wanted_(static_cast<std::size_t>(std::max(plan.workers, 1))) {}

  void run() {
    start_workers();
    while (next_ < plan_.jobs || !workers_.empty()) {
      if (workers_.empty()) {
        // No worker could be started: the job is done here, as it would be in one.
        done_({next_, job_(next_), {}, 0});
        ++next_;
        if (next_ < plan_.jobs) static_cast<void>(start_worker());
        continue;
      }
      wait_for_results();
    }
  }

private:
  void start_workers() {
    while (workers_.size() < wanted_ && next_ < plan_.jobs && start_worker()) {
    }
  }

  // A worker with the next job, or false when none could be started.
  bool start_worker() {
    auto process = starter_.start();
    if (!process) return false;
    workers_.push_back({std::move(process), 0, {}, false, {}});
    give(workers_.back());
    return true;
  }

  // The next job, or the end of the worker's work.
  void give(Worker& w) {
    if (next_ < plan_.jobs) {
      w.job = next_++;
      w.started = Clock::now();
      w.in.clear();
      // A worker that cannot take it has died; the read of its channel says how.
      static_cast<void>(w.process->send(length_of(w.job)));
      return;
    }
    w.process->retire(answer_);
    w.process.reset();
  }

  void wait_for_results() {
    auto first = Clock::now() + LONGEST_WAIT;
    std::vector<port::Worker*> processes;
    for (const Worker& w : workers_) {
      processes.push_back(w.process.get());
      first = std::min(first, w.started + answer_);
    }
    if (const std::string err = starter_.wait(processes, first); !err.empty()) {
      for (Worker& w : workers_) lose(w, "could not be waited for (" + err + ")");
    }
    const auto now = Clock::now();
    for (Worker& w : workers_) {
      if (w.process) receive(w);
      if (w.process && now >= w.started + answer_)
        lose(w, "gave no answer within " + seconds(answer_) + " and was stopped");
    }
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                  [](const Worker& w) { return !w.process; }),
                   workers_.end());
    start_workers();
  }

  void receive(Worker& w) {
    const bool open = w.process->receive(w.in);
    while (w.process && take(w)) {
    }
    if (w.process && !open) lose(w, "");
  }

  // One greeting or result off what has come; false when there is no whole one.
  bool take(Worker& w) {
    if (w.in.size() < HEAD) return false;
    const uint64_t size = length_in(w.in);
    if (!w.ready) {
      if (size != plan_.jobs) {
        lose(w, NO_RESULT);
        return false;
      }
      w.ready = true;
      w.started = Clock::now();
      w.in.erase(0, HEAD);
      return true;
    }
    if (size > MAX_RESULT || w.in.size() - HEAD > size) {
      lose(w, NO_RESULT);
      return false;
    }
    if (w.in.size() - HEAD < size) return false;
    if (!valid_(std::string_view(w.in).substr(HEAD))) {
      lose(w, NO_RESULT);
      return false;
    }
    done_({w.job, w.in.substr(HEAD), {}, 0});
    give(w);
    return false;
  }

  // The worker is ended whatever it was doing, and its job is reported as lost.
  void lose(Worker& w, const std::string& why) {
    if (!w.process) return;
    const std::string ended = w.process->stop(why.empty() ? answer_ : std::chrono::milliseconds(0));
    w.process.reset();
    done_({w.job, std::nullopt, why.empty() ? ended + " before it gave a result" : why,
           std::chrono::duration<double>(Clock::now() - w.started).count()});
  }

  const Plan& plan_;
  const Job& job_;
  const Valid& valid_;
  const std::function<void(Outcome)>& done_;
  const std::chrono::milliseconds answer_;
  const std::size_t wanted_;
  port::Starter starter_;
  std::vector<Worker> workers_;
  std::size_t next_ = 0;
};

} // namespace

void run(const Plan& plan, const Job& job, const Valid& valid,
         const std::function<void(Outcome)>& done) {
  if (const auto channel = port::channel_if_worker()) {
    serve(*channel, plan, job);
    port::end_worker();
  }
  Pool(plan, job, valid, done).run();
}

} // namespace host::workers
