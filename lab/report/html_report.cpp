// The HTML report: plain HTML and inline CSS, the pictures inline SVG, readable without
// JavaScript and from a CI artifact with no network.
#include "lab/report/html_report.h"

#include <cstdio>
#include <sstream>

#include "lab/device/entries.h"
#include "lab/report/lcd_svg.h"
#include "lab/text/printable.h"

namespace lab {
namespace {

// The class names are shared with the code below: verdict_word() returns passed, failed and
// invalid, coverage_class() returns full, part and none. A name changed in one place loses its
// colours unless it is changed in the other.
const char* STYLE = R"css(
body { font-family: system-ui, sans-serif; margin: 2em; color: #1d2125; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 2em; }
table { border-collapse: collapse; } td, th { padding: .2em .8em; border-bottom: 1px solid #ddd;
  text-align: left; vertical-align: top; }
.passed { color: #1a7f37; } .failed, .invalid { color: #cf222e; font-weight: bold; }
.pictures { display: flex; gap: 1.5em; flex-wrap: wrap; } figure { margin: 0; }
figure svg { width: 330px; height: auto; } figcaption { font-size: .9em; color: #57606a; }
pre { background: #f6f8fa; padding: .6em; overflow-x: auto; }
.failure { border-left: 4px solid #cf222e; padding-left: 1em; margin: 1em 0; }
ul.tree { list-style: none; padding-left: 1.2em; } ul.tree li { margin: .15em 0; }
.cov { display: inline-block; min-width: 15em; padding: 0 .4em; border-radius: 3px; }
.full { background: #dafbe1; } .part { background: #fff8c5; } .none { background: #ffebe9; }
.counts { color: #57606a; font-size: .85em; }
)css";

// The page shows a file whose worker was lost as one that could not be run.
std::string verdict_word(Verdict v) {
  // The word serves both as the text shown and as the CSS class.
  return v == Verdict::passed ? "passed" : v == Verdict::failed ? "failed" : "invalid";
}

// The unit changes at one second: 0.0123 gives "12.3 ms" and 1.5 gives "1.50 s".
std::string seconds(double s) {
  char buf[32];
  if (s < 1) {
    static_cast<void>(std::snprintf(buf, sizeof buf, "%.1f ms", s * 1000));
  } else {
    static_cast<void>(std::snprintf(buf, sizeof buf, "%.2f s", s));
  }
  return buf;
}

// A failure with an expected screen gets two pictures side by side, with the cells that differ
// worked out here. Without one, no cell is marked and only the LCD's own picture is drawn.
void pictures(std::ostringstream& out, const Failure& f, const std::string& id) {
  SvgOptions marks;
  if (f.expected) {
    for (std::size_t r = 0; r < LCD_ROWS; ++r) {
      for (std::size_t c = 0; c < LCD_COLS; ++c) {
        const auto& e = (*f.expected)[r];
        const auto& a = f.actual[r];
        // A row shorter than the LCD counts as filled up with spaces, so missing trailing spaces
        // are no difference, and neither text is read past its end.
        marks.marked[r][c] = (c < e.size() ? e[c] : ' ') != (c < a.size() ? a[c] : ' ');
      }
    }
  }
  out << "<div class=\"pictures\">";
  if (f.expected) {
    SvgOptions plain = marks;
    // The suffixes "e" and "a" keep the ids of a failure's two pictures apart within the one page.
    plain.id = id + "e";
    out << "<figure>" << lcd_svg(*f.expected, plain)
        << "<figcaption>expected</figcaption></figure>";
  }
  marks.id = id + "a";
  out << "<figure>" << lcd_svg(f.actual, marks) << "<figcaption>"
      << (f.expected ? "actual (differences marked)" : "the LCD at the failure")
      << "</figcaption></figure></div>\n";
}

void failure(std::ostringstream& out, const ReportCase& c, const Failure& f,
             const std::string& id) {
  // The file, the step and the keys go through xml_text(), because a quote or a '<' in them would
  // otherwise be read as markup.
  out << "<div class=\"failure\"><p><strong>" << xml_text(c.file) << ":" << f.line << ": "
      << xml_text(f.step) << "</strong>, after pass " << f.pass << " (keys since power-on: <code>\""
      << xml_text(f.keys) << "\"</code>)</p>\n";
  pictures(out, f, id);
  if (!f.compared.empty()) {
    out << "<table><tr><th>what</th><th>expected</th><th>found</th></tr>";
    for (const auto& row : f.compared) {
      out << "<tr><td>" << xml_text(row[0]) << "</td><td>" << xml_text(row[1]) << "</td><td>"
          << xml_text(row[2]) << "</td></tr>";
    }
    out << "</table>\n";
  }
  // With `true` the line feeds are kept, and the pre element shows them as lines.
  out << "<pre>" << xml_text(f.details, true) << "</pre></div>\n";
}

// Event 0 is the entry being shown, and without it the answer is "none" whatever the other counts
// are. An entry without PAR_EDIT needs nothing more to be "full"; an editable one needs every
// other event except event 1 as well, and a single zero among them makes it "part".
std::string coverage_class(const coverage::Totals& t, uint8_t row) {
  const auto& n = t.rows[row];
  if (n[0] == 0) return "none";
  const bool editable = (par[row].flags & PAR_EDIT) != 0;
  if (!editable) return n[0] > 0 ? "full" : "none";
  for (std::size_t e = 0; e < coverage::EVENTS; ++e) {
    if (e == 1) continue; // opening an editable entry is editing it
    if (n[e] == 0) return "part";
  }
  return "full";
}

// Turns the flat list of rows and depths into nested lists. An entry's li is left open after its
// counts, so that a deeper list opened for the next entry lies inside it. `depth` is the number of
// lists open, starting at 1 for the one opened with the heading.
void tree(std::ostringstream& out, const coverage::Totals& t) {
  out << "<h2 id=\"coverage\">Menu coverage</h2>\n<p>Of " << t.scenarios
      << " scenarios: green, every event reached; yellow, shown but not every edit event; red, "
         "never under the cursor.</p>\n<ul class=\"tree\">";
  int depth = 1;
  bool first = true;
  for (const auto& [row, d] : coverage::menu_order()) {
    for (; depth < d; ++depth) out << "<ul class=\"tree\">";
    // Each level left closes its last item and its list: going from depth 3 to 1 writes the pair
    // twice.
    for (; depth > d; --depth) out << "</li></ul>";
    out << (first ? "" : "</li>") << "<li><span class=\"cov " << coverage_class(t, row) << "\">"
        << xml_text(menu_path(row, true)) << "</span> <span class=\"counts\">";
    for (std::size_t e = 0; e < coverage::EVENTS; ++e) {
      out << coverage::event_name(e) << " " << t.rows[row][e]
          << (e + 1 < coverage::EVENTS ? ", " : "");
    }
    out << "</span>";
    first = false;
  }
  // Closes what the last entry left open, down to the outermost list, which the line after ends.
  for (; depth > 1; --depth) out << "</li></ul>";
  out << "</li></ul>\n";
}

} // namespace

// Builds the whole page in memory: the summary table, then a section for each case that did not
// pass, then the menu tree when `cov` is given. A null `cov` leaves the tree out.
std::string html_report(const std::vector<ReportCase>& cases, const coverage::Totals* cov) {
  std::size_t passed = 0;
  double total = 0;
  for (const auto& c : cases) {
    passed += c.verdict == Verdict::passed ? 1 : 0;
    total += c.seconds;
  }
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      << "<title>pesadora-lab: " << passed << " of " << cases.size() << " scenarios passed</title>"
      << "<style>" << STYLE << "</style></head><body>\n<h1>pesadora-lab: " << passed << " passed, "
      << cases.size() - passed << " failed, " << seconds(total) << "</h1>\n"
      << "<table><tr><th>scenario</th><th>file</th><th>status</th><th>time</th></tr>\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string v = verdict_word(c.verdict);
    out << "<tr><td>"
        << (c.verdict == Verdict::passed ? "" : "<a href=\"#s" + std::to_string(i) + "\">")
        << xml_text(c.name) << (c.verdict == Verdict::passed ? "" : "</a>") << "</td><td>"
        << xml_text(c.file) << "</td><td class=\"" << v << "\">" << v << "</td><td>"
        << seconds(c.seconds) << "</td></tr>\n";
  }
  out << "</table>\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    if (c.verdict == Verdict::passed) continue;
    out << "<h2 id=\"s" << i << "\" class=\"" << verdict_word(c.verdict) << "\">"
        << verdict_word(c.verdict) << ": " << xml_text(c.name) << "</h2>\n";
    for (std::size_t k = 0; k < c.failures.size(); ++k) {
      // The id joins the case and the failure, and pictures() adds its letter: the first failure
      // of case 2 has pictures "s2f0e" and "s2f0a".
      failure(out, c, c.failures[k], "s" + std::to_string(i) + "f" + std::to_string(k));
    }
    // A case can fail to pass without a recorded failure; its own text then stands in the section
    // instead.
    if (c.failures.empty()) out << "<pre>" << xml_text(c.text, true) << "</pre>\n";
  }
  if (cov != nullptr) tree(out, *cov);
  out << "</body></html>\n";
  return out.str();
}

} // namespace lab
