// `pesadora-lab test`: the files collected, run by the workers, reported in file order as
// their results come in, then the totals and the JUnit report.
#include "lab/commands/test_command.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "host/program.h"
#include "lab/commands/collect.h"
#include "lab/commands/command.h"
#include "lab/commands/workers.h"
#include "lab/report/html_report.h"
#include "lab/report/junit.h"
#include "lab/scenario/coverage.h"
#include "lab/text/error.h"
#include "lab/text/files.h"
#include "lab/text/printable.h"

namespace lab {
namespace {

constexpr int MAX_JOBS = 256;
constexpr double MAX_TIMEOUT = 86400;
constexpr int MAX_SHARDS = 10000;

// A file's or a path's sentence, through the workbench's one printer; the names in it are the
// user's, made safe to show.
void say_of_file(const std::string& sentence) { say(printable(sentence)); }

int severity(Verdict v) {
  switch (v) {
  case Verdict::passed:
    return 0;
  case Verdict::failed:
    return 1;
  default:
    return 2;
  }
}

// The console report: each file's result once every file before it has one.
class Report {
public:
  Report(const std::vector<ScenarioFile>& files, bool update)
      : files_(files), results_(files.size()), update_(update) {}

  void add(std::size_t i, Result r) {
    results_[i] = std::move(r);
    while (shown_ < results_.size() && results_[shown_]) show(shown_++);
    std::cout.flush();
  }

  void totals() const {
    std::size_t passed = 0;
    for (const auto& r : results_) passed += r && r->verdict == Verdict::passed ? 1 : 0;
    std::cout << passed << " passed, " << results_.size() - passed << " failed\n";
  }

  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const Result& result(std::size_t i) const { return *results_[i]; }

private:
  void show(std::size_t i) {
    Result& r = *results_[i];
    status_ = std::max(status_, severity(r.verdict));
    if (r.verdict == Verdict::passed) {
      std::cout << "ok " << printable(r.name) << "\n";
      return;
    }
    std::cout << "FAIL " << printable(r.name) << "\n";
    if (r.verdict != Verdict::failed) {
      say_of_file(r.text);
      return;
    }
    std::cout << printable(r.text, true);
    if (update_ && r.update) write_update(files_[i].path, r);
  }

  // A refused update writes nothing and leaves the scenario's failure as it stands; one that
  // cannot be written is an error, as any file the command cannot write is.
  void write_update(const std::string& path, Result& r) {
    if (!r.update_error.empty()) {
      say_of_file(broken(Verdict::failed, path, r.update_error).text + "; it is left as it was");
      return;
    }
    const Written w = write_file(path, r.updated);
    r.updated.clear();
    if (!w.error.empty()) {
      // A refused file's sentence says already that it is left as it is.
      say_of_file(broken(Verdict::invalid, path, w.error).text +
                  (w.refused ? "" : "; it is left as it was"));
      status_ = 2;
      return;
    }
    for (const auto& line : r.changes) std::cout << "  " << printable(line) << "\n";
  }

  const std::vector<ScenarioFile>& files_;
  std::vector<std::optional<Result>> results_;
  bool update_;
  std::size_t shown_ = 0;
  int status_ = 0;
};

// The class of the JUnit report's cases for the paths that gave no scenario.
constexpr const char* PATH_ERRORS_CLASS = "pesadora-lab";

// Each file's JUnit class, named over the whole run before --shard keeps some of the files, so
// that a file has the same class in every shard and the shards' reports merged hold each once.
void name_classes(Collected& c) {
  std::vector<JUnitFile> files;
  files.reserve(c.files.size());
  for (const auto& f : c.files) files.push_back({f.suite, f.label, f.path});
  const std::vector<std::string> classes =
      junit_classnames(files, c.errors.empty() ? "" : PATH_ERRORS_CLASS);
  for (std::size_t i = 0; i < c.files.size(); ++i) c.files[i].classname = classes[i];
}

// Returns the status the report adds: 2 when it could not be written. A path that gave no
// scenario is a case of the first shard alone, so that the shards' reports merge into one.
int write_junit(const std::string& file, const Collected& c, const Report& report,
                const JUnitRun& run, bool first_shard) {
  std::vector<Result> path_errors;
  for (const auto& e : c.errors) {
    Result& r = path_errors.emplace_back();
    r.verdict = Verdict::invalid;
    r.name = e.path;
    r.text = e.message;
  }
  std::vector<JUnitCase> cases;
  for (std::size_t i = 0; first_shard && i < path_errors.size(); ++i)
    cases.push_back({c.errors[i].path, PATH_ERRORS_CLASS, &path_errors[i]});
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    const Result& r = report.result(i);
    const bool ran = r.verdict == Verdict::passed || r.verdict == Verdict::failed;
    cases.push_back({ran ? r.name : junit_file_name(c.files[i].label), c.files[i].classname, &r});
  }
  if (const Written w = write_file(file, junit_xml(cases, run)); !w.ok()) {
    say_of_file("the JUnit report " + w.error);
    return 2;
  }
  return 0;
}

// Keeps the files of shard k of n: ranked by their paths, whatever order the command line gave
// them in, so that every file falls in one shard; those kept stay in the command line's order.
void keep_shard(Collected& c, int k, int n) {
  std::vector<std::size_t> by_path(c.files.size());
  for (std::size_t i = 0; i < by_path.size(); ++i) by_path[i] = i;
  std::stable_sort(by_path.begin(), by_path.end(), [&c](std::size_t a, std::size_t b) {
    return c.files[a].path < c.files[b].path;
  });
  std::vector<bool> kept(c.files.size());
  const auto shards = static_cast<std::size_t>(n);
  for (std::size_t rank = static_cast<std::size_t>(k - 1); rank < by_path.size(); rank += shards)
    kept[by_path[rank]] = true;
  std::vector<ScenarioFile> files;
  for (std::size_t i = 0; i < c.files.size(); ++i)
    if (kept[i]) files.push_back(std::move(c.files[i]));
  c.files = std::move(files);
}

// Returns the status a report adds: 2 when it could not be written.
int write_report(const std::string& what, const std::string& file, const std::string& text) {
  if (const Written w = write_file(file, text); !w.ok()) {
    say_of_file("the " + what + " " + w.error);
    return 2;
  }
  return 0;
}

coverage::Totals coverage_of(const Collected& c, const Report& report) {
  coverage::Totals totals;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    const Verdict v = report.result(i).verdict;
    if (v == Verdict::passed || v == Verdict::failed) totals.add(report.result(i).marks);
  }
  return totals;
}

std::string html_of(const Collected& c, const Report& report, const coverage::Totals& totals) {
  std::vector<ReportCase> cases;
  for (const auto& e : c.errors) {
    cases.push_back({e.path, e.path, Verdict::invalid, 0, e.message, {}});
  }
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    const Result& r = report.result(i);
    cases.push_back({r.name, c.files[i].label, r.verdict, r.seconds, r.text, r.failures});
  }
  return html_report(cases, &totals);
}

} // namespace

int test_command(const TestOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  JUnitRun run;
  run.started = std::chrono::system_clock::now();
  Collected c = collect(options.paths);
  if (!options.junit.empty()) name_classes(c);
  if (options.shards > 1) keep_shard(c, options.shard, options.shards);
  WorkPlan plan;
  for (const auto& f : c.files) plan.paths.push_back(f.path);
  plan.jobs = options.jobs;
  plan.limits.time = std::chrono::milliseconds(std::llround(options.timeout * 1000));
  plan.update = options.update;
  plan.limits.coverage = !options.coverage.empty() || !options.html.empty();
  int status = 0;
  for (const auto& e : c.errors) {
    say_of_file(e.message);
    status = 2;
  }
  Report report(c.files, options.update);
  run_all(plan, [&report](std::size_t i, Result r) { report.add(i, std::move(r)); });
  // A shard may be left no file when there are more shards than files: it says so by its totals.
  if (!c.files.empty() || options.shards > 1) report.totals();
  status = std::max(status, report.status());
  if (plan.limits.coverage && !c.files.empty()) {
    const coverage::Totals totals = coverage_of(c, report);
    if (!options.coverage.empty()) std::cout << coverage::summary(totals);
    // The console's lines are out before any report is written: a report may go where standard
    // output goes (/dev/stdout), and is then the last thing written there, whole.
    std::cout.flush();
    if (!options.coverage.empty()) {
      status = std::max(status,
                        write_report("coverage report", options.coverage, coverage::json(totals)));
    }
    if (!options.html.empty()) {
      status =
          std::max(status, write_report("HTML report", options.html, html_of(c, report, totals)));
    }
  }
  std::cout.flush();
  if (!options.junit.empty()) {
    run.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.hostname = host::host_name();
    status = std::max(status, write_junit(options.junit, c, report, run, options.shard == 1));
  }
  return status;
}

namespace {

// Checks on the option's text, so that --help shows the option's own word for its value and
// an error is one plain sentence.
CLI::Validator whole_number(int lo, int hi) {
  return {[lo, hi](std::string& s) -> std::string {
            int v = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec == std::errc() && end == s.data() + s.size() && v >= lo && v <= hi) return {};
            return "expected a whole number from " + std::to_string(lo) + " to " +
                   std::to_string(hi);
          },
          ""};
}

CLI::Validator seconds_up_to(double most) {
  return {[most](std::string& s) -> std::string {
            double v = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec == std::errc() && end == s.data() + s.size() && std::isfinite(v) && v >= 0.001 &&
                v <= most)
              return {};
            return "expected a number of seconds from 0.001 to " +
                   std::to_string(static_cast<int>(most));
          },
          ""};
}

// K/N: whole and in range, or nothing is read.
bool read_shard(const std::string& s, int& k, int& n) {
  const char* const end = s.data() + s.size();
  const auto [slash, ek] = std::from_chars(s.data(), end, k);
  if (ek != std::errc() || slash == end || *slash != '/') return false;
  const auto [last, en] = std::from_chars(slash + 1, end, n);
  return en == std::errc() && last == end && k >= 1 && n <= MAX_SHARDS && k <= n;
}

CLI::Validator a_shard() {
  return {[](const std::string& s) -> std::string {
            int k = 0;
            int n = 0;
            if (read_shard(s, k, n)) return {};
            return "expected K/N, shard K of N, with K from 1 to N and N at most " +
                   std::to_string(MAX_SHARDS);
          },
          ""};
}

// A report's file: a name that names nothing is refused, not ignored.
CLI::Validator a_file() {
  return {[](const std::string& s) -> std::string {
            return s.empty() ? "expected the name of the file to write, not an empty one" : "";
          },
          ""};
}

// test's options, made when the command line names it.
void add_test_options(CLI::App* cmd, const std::shared_ptr<TestOptions>& options) {
  cmd->add_option("PATH", options->paths, "Scenario files, or folders of *.yaml")
      ->required()
      ->type_name("FILE|FOLDER");
  cmd->add_option("-j", options->jobs,
                  "Run N scenario files at once, each worker process taking the next file "
                  "(1 to 256; default 1)")
      ->type_name("N")
      ->check(whole_number(1, MAX_JOBS));
  cmd->add_option("--timeout", options->timeout,
                  "Stop a scenario that runs longer than SECONDS and fail it at its step "
                  "(default 60, at most 86400)")
      ->type_name("SECONDS")
      ->check(seconds_up_to(MAX_TIMEOUT));
  cmd->add_option_function<std::string>(
         "--shard",
         [options](const std::string& s) {
           static_cast<void>(read_shard(s, options->shard, options->shards));
         },
         "Run shard K of N: of the files, ranked by their paths, the K-th of every N, "
         "so that N machines share a suite (default 1/1)")
      ->type_name("K/N")
      ->check(a_shard());
  cmd->add_option("--junit", options->junit, "Also write a JUnit XML report to FILE")
      ->type_name("FILE")
      ->check(a_file());
  cmd->add_option("--html", options->html,
                  "Also write a self-contained HTML report to FILE: failures drawn as the LCD "
                  "shows them, and the menu's coverage")
      ->type_name("FILE")
      ->check(a_file());
  cmd->add_option("--coverage", options->coverage,
                  "Also write which parts of the menu the scenarios reached to FILE (JSON), and "
                  "print its summary")
      ->type_name("FILE")
      ->check(a_file());
  cmd->add_flag("--update", options->update,
                "Rewrite failing expect-lcd and expect-row is to what was seen");
}

} // namespace

Command add_test_command(CLI::App& app) {
  auto options = std::make_shared<TestOptions>();
  CLI::App* cmd = add_command(app, "test", "Run scenario files and report",
                              [options](CLI::App& c) { add_test_options(&c, options); });
  return {cmd, [options] { return test_command(*options); }};
}

} // namespace lab
