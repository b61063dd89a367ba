// Running one scenario file, whatever it holds, into its result.
#include "lab/scenario/result.h"

#include <chrono>
#include <exception>

#include "lab/scenario/scenario.h"
#include "lab/scenario/update.h"

namespace lab {
namespace {

// Handles its own exceptions: one that reached run_file's catch would replace the whole result
// with a broken one, and the verdict and failures of the run would be lost. Here only
// `update_error` is set and the verdict stays.
void propose_update(Result& r, const Scenario& sc, const std::vector<Seen>& seen) {
  r.update = true;
  try {
    Updated u = update_file(sc, seen);
    r.updated = std::move(u.text);
    r.changes = std::move(u.changes);
    r.update_error = std::move(u.error);
  } catch (const std::exception& e) {
    r.update_error = e.what();
  }
}

} // namespace

Result broken(Verdict verdict, const std::string& path, const std::string& what) {
  Result r;
  r.verdict = verdict;
  r.name = path;
  // Most messages name their file already; one that does not gets the scenario's.
  const bool named = what.size() > path.size() && what.compare(0, path.size(), path) == 0 &&
                     (what[path.size()] == ':' || what[path.size()] == ' ');
  // With path "a.yaml", "a.yaml:3: bad" is kept as it is, while "a.yaml.bak is bad" gets the
  // prefix, because a '.' follows the path there.
  r.text = named ? what : path + ": " + what;
  return r;
}

Result run_file(const std::string& path, const RunLimits& limits, bool update) {
  const auto start = std::chrono::steady_clock::now();
  Result r;
  try {
    const Scenario sc = load_scenario(path);
    const Outcome o = run_scenario(sc, limits);
    r.verdict = o.passed ? Verdict::passed : Verdict::failed;
    r.timed_out = o.timed_out;
    r.name = o.name;
    r.text = o.report;
    r.failures = o.failures;
    r.marks = o.marks;
    // `seen` is filled only by failed picture and whole-row expectations, so a run that failed
    // otherwise proposes nothing.
    if (update && !o.seen.empty()) propose_update(r, sc, o.seen);
  } catch (const std::exception& e) {
    r = broken(Verdict::invalid, path, e.what());
  } catch (...) {
    r = broken(Verdict::invalid, path, "reading it failed in an unknown way");
  }
  // Set after the handlers, since broken() returns a fresh result whose seconds would be 0.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

} // namespace lab
