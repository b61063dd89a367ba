// Running scenario files: one after the other, or in N processes at once with the same
// results reported in the same order.
#include "tools/lab/test_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/lab/command.h"
#include "tools/lab/runner.h"
#include "tools/lab/scenario.h"
#include "tools/lab/text_file.h"
#include "tools/lab/update.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Turns paths into scenario files, runs each one and reports the outcome on the console and, on
// request, as JUnit XML. Everything meets in Result: a file that cannot be used becomes one just
// as a finished run does, so printing, counting and the XML share one list. With several jobs each
// file runs in a forked child, which sends its Result back through a pipe as text. The order of
// the list matters: results of files that ran come first, in the order of the file list, because
// the update step finds a file by its result's index.
enum class Verdict { passed, failed, invalid };

struct Result {
  Verdict verdict = Verdict::passed;
  std::string name;
  std::string text; // the failure's report, or the file's error
  std::vector<Seen> seen;
};

// A folder means every *.yaml under it, in name order.
std::vector<std::string> collect(const std::vector<std::string>& paths, std::vector<Result>& bad) {
  std::vector<std::string> files;
  for (const auto& p : paths) {
    std::error_code ec;
    // The error_code overloads answer false on failure instead of throwing, so a path that cannot
    // be examined ends up in the last branch as an invalid result.
    if (fs::is_directory(p, ec)) {
      std::vector<std::string> found;
      for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".yaml") found.push_back(e.path());
      }
      // Directory iteration has no defined order. Sorting each folder by itself gives repeatable
      // runs and still keeps the order of the arguments; a file reached through two arguments is
      // listed twice.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::exists(p, ec)) {
      files.push_back(p);
    } else {
      bad.push_back({Verdict::invalid, p, p + ": no such file or folder", {}});
    }
  }
  return files;
}

// Turns a ScenarioError into an invalid result, so one bad file does not stop the others. Such a
// result carries the path as its name, since no outcome exists to supply one.
Result run_file(const std::string& path) {
  try {
    const Scenario sc = load_scenario(path);
    const Outcome o = run_scenario(sc);
    return {o.passed ? Verdict::passed : Verdict::failed, o.name, o.report, o.seen};
  } catch (const ScenarioError& e) {
    return {Verdict::invalid, path, e.what(), {}};
  }
}

// A result through a pipe: fields as length-prefixed strings.
void put_field(std::string& out, const std::string& s) {
  out += std::to_string(s.size()) + ":" + s;
}
// Reads the field at `at` and moves `at` past it. For "1:05:hello" and at 0 the colon is at 1 and
// the length is 1, so it returns "0" and leaves at 3, where "5:hello" begins. The length decides
// where a field ends, so the text may itself hold colons or newlines. Without a further colon it
// returns an empty string and `at` stays.
std::string get_field(const std::string& in, std::size_t& at) {
  const auto colon = in.find(':', at);
  if (colon == std::string::npos) return {};
  const auto n = static_cast<std::size_t>(std::stoull(in.substr(at, colon - at)));
  at = colon + 1 + n;
  return in.substr(colon + 1, n);
}

// The order of the fields is the whole format and must match deserialize. Only the number of Seen
// entries is sent; the rows of a picture need no count because both sides loop over the same fixed
// member.
std::string serialize(const Result& r) {
  std::string out;
  put_field(out, std::to_string(static_cast<int>(r.verdict)));
  put_field(out, r.name);
  put_field(out, r.text);
  put_field(out, std::to_string(r.seen.size()));
  for (const Seen& s : r.seen) {
    put_field(out, std::to_string(s.step));
    put_field(out, s.row);
    for (const auto& row : s.picture) put_field(out, row);
  }
  return out;
}

Result deserialize(const std::string& in) {
  Result r;
  std::size_t at = 0;
  const std::string verdict = get_field(in, at);
  // A verdict is written as at least one digit, so an empty one means that the child sent nothing,
  // for instance because it crashed during the run.
  if (verdict.empty())
    return {Verdict::invalid, "?", "a worker process ended without a result", {}};
  r.verdict = static_cast<Verdict>(std::stoi(verdict));
  r.name = get_field(in, at);
  r.text = get_field(in, at);
  const auto n = std::stoull(get_field(in, at));
  for (std::size_t i = 0; i < n; ++i) {
    Seen s;
    s.step = std::stoull(get_field(in, at));
    s.row = get_field(in, at);
    for (auto& row : s.picture) row = get_field(in, at);
    r.seen.push_back(s);
  }
  return r;
}

struct Worker {
  pid_t pid;
  int fd;
  std::size_t index;
};

// Reads until end of file, which a pipe reports only when every copy of its write end is closed. A
// read interrupted by a signal is repeated; another error ends the loop with what has arrived.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return out;
}

// Keeps up to `jobs` children running and stores each result under its file's index. With 5 files
// and 2 jobs, files 0 and 1 start, 0 is read to its end, then 2 starts. A slot is freed only by
// the oldest child, even if a younger one finishes first.
std::vector<Result> run_parallel(const std::vector<std::string>& files, int jobs) {
  std::vector<Result> results(files.size());
  std::vector<Worker> running;
  std::size_t next = 0;
  // A fork copies buffered output as well, so the buffer is emptied first to keep a child from
  // printing the same text again.
  std::cout.flush();
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && running.size() < static_cast<std::size_t>(jobs)) {
      int p[2];
      if (::pipe(p) != 0) {
        // Without a pipe the file runs in this process; its result goes into the same slot, so the
        // caller sees no difference.
        results[next] = run_file(files[next]);
        ++next;
        continue;
      }
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(p[0]);
        const std::string out = serialize(run_file(files[next]));
        std::size_t sent = 0;
        while (sent < out.size()) {
          // A pipe may accept fewer bytes than offered, so the loop goes on from `sent`.
          const ssize_t n = ::write(p[1], out.data() + sent, out.size() - sent);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        ::_exit(0);
      }
      ::close(p[1]);
      running.push_back({pid, p[0], next});
      ++next;
    }
    // Results are read in the order the workers were started, so no pipe fills while waiting.
    const Worker w = running.front();
    running.erase(running.begin());
    results[w.index] = deserialize(read_all(w.fd));
    ::close(w.fd);
    ::waitpid(w.pid, nullptr, 0);
  }
  return results;
}

std::string xml(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '&':
      out += "&amp;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      // XML 1.0 does not allow most control characters, even escaped, so they become '?'. The cast
      // matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, count as
      // below 0x20 and be lost.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
        out += '?';
      } else {
        out += c;
      }
    }
  }
  return out;
}

// Returns what failed, or an empty string.
std::string write_junit(const std::string& file, const std::vector<Result>& results) {
  std::size_t failures = 0;
  std::size_t errors = 0;
  for (const auto& r : results) {
    failures += r.verdict == Verdict::failed ? 1 : 0;
    errors += r.verdict == Verdict::invalid ? 1 : 0;
  }
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
      << "<testsuite name=\"pesadora-lab\" tests=\"" << results.size() << "\" failures=\""
      << failures << "\" errors=\"" << errors << "\">\n";
  for (const auto& r : results) {
    out << "  <testcase classname=\"scenarios\" name=\"" << xml(r.name) << "\"";
    if (r.verdict == Verdict::passed) {
      out << "/>\n";
      continue;
    }
    const char* tag = r.verdict == Verdict::failed ? "failure" : "error";
    out << ">\n    <" << tag << " message=\""
        << (r.verdict == Verdict::failed ? "expectation failed" : "invalid scenario") << "\">"
        << xml(r.text) << "</" << tag << ">\n  </testcase>\n";
  }
  out << "</testsuite>\n</testsuites>\n";
  return replace_file(file, out.str());
}

} // namespace

int test_command(const TestOptions& options) {
  std::vector<Result> results;
  const std::vector<std::string> files = collect(options.paths, results);
  std::vector<Result> ran;
  if (options.jobs > 1) {
    ran = run_parallel(files, options.jobs);
  } else {
    for (const auto& f : files) ran.push_back(run_file(f));
  }
  // Puts the runs ahead of the paths collect rejected, so that results[i] belongs to files[i] for
  // every i below files.size().
  results.insert(results.begin(), ran.begin(), ran.end());
  std::size_t passed = 0;
  std::size_t failed = 0;
  bool invalid = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    if (r.verdict == Verdict::passed) {
      std::cout << "ok " << r.name << "\n";
      ++passed;
      continue;
    }
    // Invalid files count as failed in the summary too; the separate flag only raises the exit
    // status to 2.
    ++failed;
    if (r.verdict == Verdict::invalid) {
      invalid = true;
      std::cout << "FAIL " << r.name << "\n";
      std::cerr << "pesadora-lab: " << r.text << "\n";
      continue;
    }
    std::cout << "FAIL " << r.name << "\n" << r.text;
    // The index leads back to the file to rewrite. A rewritten scenario still counts as failed in
    // this run.
    if (options.update && !r.seen.empty() && i < files.size()) {
      // The file is replaced in one rename.
      const Updated u = update_file(load_scenario(files[i]), r.seen);
      if (const std::string err = replace_file(files[i], u.text); !err.empty()) {
        std::cerr << "pesadora-lab: " << err << "\n";
      } else {
        for (const auto& line : u.changes) std::cout << "  " << line << "\n";
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  if (!options.junit.empty()) {
    // An unwritten report gives status 2 even when every scenario passed.
    if (const std::string err = write_junit(options.junit, results); !err.empty()) {
      std::cerr << "pesadora-lab: the JUnit report " << err << "\n";
      return 2;
    }
  }
  if (invalid) return 2;
  return failed > 0 ? 1 : 0;
}

Command add_test_command(CLI::App& app) {
  // Parsing fills these fields after this function has returned, so the lambda's copy of the
  // shared pointer keeps them alive.
  auto options = std::make_shared<TestOptions>();
  CLI::App* cmd = app.add_subcommand("test", "Run scenario files and report");
  cmd->add_option("PATH", options->paths, "Scenario files, or folders of *.yaml")->required();
  cmd->add_option("--junit", options->junit, "Also write a JUnit XML report to FILE");
  cmd->add_flag("--update", options->update,
                "Rewrite failing expect-lcd and expect-row is to what was seen");
  cmd->add_option("-j", options->jobs, "Run N scenarios at once")->check(CLI::Range(1, 256));
  return {cmd, [options] { return test_command(*options); }};
}

} // namespace lab
