// pesadora-lab test --html and --coverage, as a user runs them: the page a browser opens from
// a CI artifact, and the coverage of small scenario files whose answer is known by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/lab/lab_process.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using labtest::Ran;
using support::read_file;
using support::write_file;

// Down to tdescarga, edited to its minimum and confirmed; the row of Weigth expected wrong.
const std::string EDITS = "name: edits tdescarga\nsteps:\n  - wait: 1\n  - keys: ccv\n"
                          "  - keys: {press: c, times: 25}\n  - keys: v\n";
const std::string WRONG = "name: a wrong picture\nsteps:\n  - wait: 1\n"
                          "  - expect-row: {row: 1, is: \"*>Weigth            7*\"}\n"
                          "  - expect-value: {tdescarga: 21}\n";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LabReport : public testing::Test {
protected:
  void SetUp() override { std::filesystem::create_directory("s"); }
  support::TempDir dir;
};

TEST_F(LabReport, CoverageCountsWhatEachScenarioDidToEachEntry) {
  write_file("s/a.yaml", EDITS);
  write_file("s/b.yaml", "steps:\n  - wait: 1\n  - keys: c\n");
  const Ran r = lab({"test", "--coverage", "cov.json", "s"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = read_file("cov.json");
  EXPECT_NE(json.find("\"scenarios\": 2,"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"path\": \"tdescarga\", \"labels\": [\"tdescarga\", \"tdescarga\"], "
                      "\"kind\": \"value\", \"shown\": 1, \"opened\": 1, \"edited\": 1, "
                      "\"confirmed\": 1, \"discarded\": 0, \"at_min\": 1, \"at_max\": 0}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"path\": \"state\", \"labels\": [\"state\", \"estado\"], \"kind\": "
                      "\"value\", \"shown\": 2, \"opened\": 0"),
            std::string::npos);
  EXPECT_NE(json.find("\"browsing\": {\"c\": 3, \"x\": 0, \"v\": 1, \"z\": 0, \"e\": 0}"),
            std::string::npos);
  EXPECT_NE(json.find("\"editing\": {\"c\": 25, \"x\": 0, \"v\": 1, \"z\": 0, \"e\": 0}"),
            std::string::npos);
  EXPECT_NE(r.out.find("coverage of 2 scenarios"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("never reached: Zero senal senal/adc0"), std::string::npos) << r.out;
  // Workers hand the marks back whole: the same file from any number of them.
  ASSERT_EQ(lab({"test", "-j", "2", "--coverage", "cov2.json", "s"}).status, 0);
  EXPECT_EQ(read_file("cov2.json"), json);
}

TEST_F(LabReport, TheHtmlReportShowsEachFailureAsTheLcdShowsIt) {
  write_file("s/a.yaml", EDITS);
  write_file("s/wrong.yaml", WRONG);
  write_file("s/broken.yaml", "steps: [\n");
  const Ran r = lab({"test", "--html", "report.html", "s"});
  EXPECT_EQ(r.status, 2);
  const std::string page = read_file("report.html");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find(" src="), std::string::npos) << "nothing is fetched";
  EXPECT_EQ(page.find("href=\"http"), std::string::npos) << "nothing is fetched";
  EXPECT_NE(page.find("wrong.yaml:4: expect-row</strong>, after pass 1"), std::string::npos);
  // The expected and the actual picture, the differing character marked in each.
  EXPECT_NE(page.find("&gt;Weigth            7\n state"), std::string::npos);
  EXPECT_NE(page.find("&gt;Weigth            0\n state"), std::string::npos);
  EXPECT_EQ(count(page, "class=\"differs\""), 2u);
  EXPECT_NE(page.find("<td>tdescarga</td><td>21 (0x15)</td><td>20 (0x14)</td>"), std::string::npos);
  EXPECT_NE(page.find("broken.yaml:2:1"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"cov part\">tdescarga</span>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"cov none\">senal</span>"), std::string::npos);
  // A submenu's list sits inside its entry's item, which closes after it.
  EXPECT_NE(page.find("</span><ul class=\"tree\"><li><span class=\"cov none\">senal/adc0</span>"),
            std::string::npos);
  EXPECT_EQ(page.find("<ul class=\"tree\"></li>"), std::string::npos);
  EXPECT_NE(page.find("</li></ul></li></ul>\n"), std::string::npos);
}

// A real browser: the page opens from a file, and the pictures are part of what it parsed.
TEST_F(LabReport, TheHtmlReportOpensInABrowser) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) // NOLINT(cert-env33-c)
    GTEST_SKIP() << "chromium is not installed (tools/install_deps.sh installs it)";
  write_file("s/wrong.yaml", WRONG);
  ASSERT_EQ(lab({"test", "--html", "report.html", "s"}).status, 1);
  const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
  const std::string command =
      "chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync"
      " --user-data-dir=" +
      dir.path().string() + "/profile" + sandbox + " --dump-dom file://" + dir.path().string() +
      "/report.html > dom.html 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0); // NOLINT(cert-env33-c)
  const std::string dom = read_file("dom.html");
  EXPECT_EQ(count(dom, "<svg "), 3u) << dom.substr(0, 400);
  EXPECT_EQ(count(dom, "<figcaption>"), 3u) << "two for the row, one for the value";
  EXPECT_NE(dom.find("failed: a wrong picture"), std::string::npos);
  EXPECT_NE(dom.find("&gt;Weigth            7"), std::string::npos);
}

} // namespace
