// Writing the JUnit report: the suite's totals, time and place, and for each case its class,
// name, time and what failed, in the element order both schemas take.
#include "lab/report/junit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "lab/text/paths.h"
#include "lab/text/printable.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Counts the verdicts, since the totals are attributes written ahead of the cases, then streams
// the cases in the order given into one string. Names and messages pass through xml_text, so they
// cannot break the markup. Class names come from a separate step that needs all files of a run at
// once: each gets a name from its path, then shared names are told apart. The cases only point at
// their results, which must be non-null and alive while the XML is built.
std::string in_seconds(double s) {
  char buf[32];
  static_cast<void>(std::snprintf(buf, sizeof buf, "%.3f", s));
  return buf;
}

// UTC to the second without a zone, as Ant's schema has it.
std::string timestamp(std::chrono::system_clock::time_point t) {
  namespace ch = std::chrono;
  // Floors rather than casts, so the remainder from the day lies within 0 to 24 hours even before
  // 1970. 86399.7 s after the epoch becomes day 0 and 23:59:59.
  const auto secs = ch::floor<ch::seconds>(t);
  const auto day = ch::floor<ch::days>(secs);
  const ch::year_month_day ymd{day};
  const ch::hh_mm_ss<ch::seconds> hms{secs - day};
  char buf[32];
  static_cast<void>(
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                    static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                    static_cast<int>(hms.seconds().count())));
  return buf;
}

std::string undotted(std::string name) {
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

std::string without_yaml(std::string name) {
  const std::string ext = ".yaml";
  // The name must be longer than the ending, so a file called just ".yaml" keeps its name instead
  // of becoming empty. The match is case-sensitive.
  if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    name.resize(name.size() - ext.size());
  return name;
}

// A CI shows the message beside the test's name: the report's first line says where it failed.
std::string first_line(const std::string& text) {
  const auto from = text.find_first_not_of(" \n");
  if (from == std::string::npos) return {};
  // Without a later line break find gives npos, and the count still exceeds what is left, so
  // substr takes the rest. "\n a: x\nmore" starts at 2 and yields "a: x".
  return text.substr(from, text.find('\n', from) - from);
}

void write_case(std::ostringstream& out, const JUnitCase& c) {
  const Result& r = *c.result;
  out << "    <testcase name=\"" << xml_text(c.name, false) << "\" classname=\""
      << xml_text(c.classname, false) << "\" time=\"" << in_seconds(r.seconds) << "\"";
  if (r.verdict == Verdict::passed) {
    out << "/>\n";
    return;
  }
  // A timeout is a failure; a lost worker or an invalid file is an error. junit_xml counts by the
  // same split, so the two must change together.
  const bool failure = r.verdict == Verdict::failed;
  const char* tag = failure ? "failure" : "error";
  const char* type = failure                      ? (r.timed_out ? "timeout" : "expectation")
                     : r.verdict == Verdict::lost ? "lost-worker"
                                                  : "invalid";
  out << ">\n      <" << tag << " type=\"" << type << "\" message=\""
      << xml_text(first_line(r.text), false) << "\">" << xml_text(r.text, true) << "</" << tag
      << ">\n    </testcase>\n";
}

} // namespace

std::string junit_classname(const std::string& folder, const std::string& relative) {
  std::string out;
  fs::path root = path_of(folder).lexically_normal();
  // "scenarios/" keeps its slash when normalised and so has an empty last name; its parent,
  // "scenarios", is taken. For "/" the parent is "/" again and the name stays empty.
  if (!root.has_filename()) root = root.parent_path();
  const std::string last = utf8_of(root.filename());
  if (!last.empty() && last != "." && last != "..") out = undotted(last);
  const fs::path below = path_of(relative);
  for (auto it = below.begin(); it != below.end(); ++it) {
    std::string part = utf8_of(*it);
    if (part.empty() || part == ".") continue;
    // The ending goes before the dots are replaced; the other way round "b.yaml" would become
    // "b_yaml" and no longer match.
    if (std::next(it) == below.end()) part = without_yaml(part);
    out += (out.empty() ? "" : ".") + undotted(part);
  }
  return out;
}

std::vector<std::string> junit_classnames(const std::vector<JUnitFile>& files,
                                          const std::string& reserved) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& f : files) names.push_back(junit_classname(f.folder, f.relative));
  // By class, in the classes' order, so that the names made up do not depend on the files'.
  std::map<std::string, std::vector<std::size_t>> sharing;
  for (std::size_t i = 0; i < names.size(); ++i) sharing[names[i]].push_back(i);
  // Holds the files' own classes before a name is made up, so a made-up one cannot hit a real one.
  // With classes a, a and a~2 the second a finds a~2 taken and becomes a~3.
  std::set<std::string> taken(names.begin(), names.end());
  if (!reserved.empty()) taken.insert(reserved);
  for (auto& [name, group] : sharing) {
    // No file keeps a reserved class: even a lone one is renamed, and the loop below starts at 0
    // instead of 1.
    const bool kept = name != reserved;
    if (group.size() < 2 && kept) continue;
    std::stable_sort(group.begin(), group.end(), [&files](std::size_t a, std::size_t b) {
      return std::tie(files[a].relative, files[a].path) <
             std::tie(files[b].relative, files[b].path);
    });
    // Each try either names a file or passes a name taken: at most a try per file and per name.
    std::size_t n = 2;
    for (std::size_t k = kept ? 1 : 0; k < group.size(); ++k) {
      std::string other = name + "~" + std::to_string(n++);
      while (taken.contains(other)) other = name + "~" + std::to_string(n++);
      taken.insert(other);
      names[group[k]] = std::move(other);
    }
  }
  return names;
}

std::string junit_file_name(const std::string& relative) {
  return without_yaml(utf8_of(path_of(relative).filename()));
}

std::string junit_xml(const std::vector<JUnitCase>& cases, const JUnitRun& run) {
  std::size_t failures = 0;
  std::size_t errors = 0;
  for (const auto& c : cases) {
    failures += c.result->verdict == Verdict::failed ? 1 : 0;
    errors += c.result->verdict == Verdict::invalid || c.result->verdict == Verdict::lost ? 1 : 0;
  }
  // A host name of only blanks, tabs or line breaks counts as missing too.
  const bool named = run.hostname.find_first_not_of(" \t\n") != std::string::npos;
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites>\n"
      << "  <testsuite name=\"pesadora-lab\" tests=\"" << cases.size() << "\" failures=\""
      << failures << "\" errors=\"" << errors << "\" skipped=\"0\" time=\"" << in_seconds(run.time)
      << "\" timestamp=\"" << timestamp(run.started) << "\" hostname=\""
      << xml_text(named ? run.hostname : "localhost", false) << "\">\n"
      << "    <properties/>\n";
  for (const auto& c : cases) write_case(out, c);
  out << "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
  return out.str();
}

} // namespace lab
