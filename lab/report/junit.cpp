// Writing the JUnit report: the suite's totals, and for each case its time and what failed.
#include "lab/report/junit.h"

#include <cstdio>
#include <sstream>

#include "lab/text/printable.h"

namespace lab {
namespace {

std::string seconds(double s) {
  char buf[32];
  static_cast<void>(std::snprintf(buf, sizeof buf, "%.3f", s));
  return buf;
}

// A CI shows the message beside the test's name: the report's first line says where it failed.
std::string first_line(const std::string& text) {
  const auto from = text.find_first_not_of(" \n");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find('\n', from) - from);
}

void write_case(std::ostringstream& out, const JUnitCase& c) {
  const Result& r = *c.result;
  out << "    <testcase name=\"" << xml_text(c.name, false) << "\" classname=\""
      << xml_text(c.classname, false) << "\" time=\"" << seconds(r.seconds) << "\">\n";
  // The scenario's own name, as pytest records a property of a test case; a file that could
  // not be run has none.
  if (r.verdict == Verdict::passed || r.verdict == Verdict::failed) {
    out << "      <properties><property name=\"scenario\" value=\"" << xml_text(r.name, false)
        << "\"/></properties>\n";
  }
  if (r.verdict == Verdict::passed) {
    out << "    </testcase>\n";
    return;
  }
  const bool failure = r.verdict == Verdict::failed;
  const char* tag = failure ? "failure" : "error";
  const char* type = failure                      ? (r.timed_out ? "timeout" : "expectation")
                     : r.verdict == Verdict::lost ? "lost-worker"
                                                  : "invalid";
  out << "      <" << tag << " type=\"" << type << "\" message=\""
      << xml_text(first_line(r.text), false) << "\">" << xml_text(r.text, true) << "</" << tag
      << ">\n    </testcase>\n";
}

} // namespace

std::string junit_xml(const std::vector<JUnitCase>& cases, double time) {
  std::size_t failures = 0;
  std::size_t errors = 0;
  for (const auto& c : cases) {
    failures += c.result->verdict == Verdict::failed ? 1 : 0;
    errors += c.result->verdict == Verdict::invalid || c.result->verdict == Verdict::lost ? 1 : 0;
  }
  std::ostringstream totals;
  totals << " tests=\"" << cases.size() << "\" failures=\"" << failures << "\" errors=\"" << errors
         << "\" time=\"" << seconds(time) << "\"";
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites>\n"
      << "  <testsuite name=\"pesadora-lab\"" << totals.str() << " skipped=\"0\">\n";
  for (const auto& c : cases) write_case(out, c);
  out << "  </testsuite>\n</testsuites>\n";
  return out.str();
}

} // namespace lab
