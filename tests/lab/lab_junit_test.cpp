// The JUnit report as CI servers take it: valid against the Jenkins xUnit plugin's schema and
// Ant's, read by junitparser through the system's Python, its cases named the same whatever
// the way the files were given, and a suite split by --shard merging back into the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/lab/lab_process.h"
#include "tests/support/scenarios.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using labtest::Ran;
using support::FAILS;
using support::PASSES;
using support::read_file;
using support::write_file;

// Each suite's totals, time and place, then each case as classname|name|outcome.
const char* const CASES_PY = R"(import sys
from junitparser import JUnitXml
for path in sys.argv[1:]:
    for suite in JUnitXml.fromfile(path):
        print("suite", suite.tests, suite.failures, suite.errors, suite.timestamp,
              suite.hostname, sep="|")
        for case in suite:
            kinds = ",".join(type(r).__name__ for r in case.result) or "passed"
            print(case.classname, case.name, kinds, sep="|")
)";

// A fixed command of the test's own; its standard output.
std::string shell(const std::string& command) {
  const std::string line = "(" + command + ") > shell.out";
  if (std::system(line.c_str()) != 0) return "FAILED: " + command; // NOLINT(cert-env33-c)
  return read_file("shell.out");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The cases of the reports, as junitparser reads them; the suites' lines left out.
std::vector<std::string> cases_of(const std::vector<std::string>& reports) {
  write_file("cases.py", CASES_PY);
  std::string command = "/usr/bin/python3 cases.py";
  for (const auto& r : reports) command += " " + r;
  std::vector<std::string> out;
  for (auto& line : lines_of(shell(command)))
    if (line.rfind("suite|", 0) != 0) out.push_back(line);
  return out;
}

std::string schema(const char* name) { return std::string(PESADORA_SCHEMAS) + "/" + name; }

// Jenkins's schema on the whole file, Ant's on each suite alone (its root is one testsuite).
void expect_valid(const std::string& report) {
  EXPECT_EQ(
      shell("xmllint --noout --schema " + schema("jenkins-junit-10.xsd") + " " + report + " 2>&1"),
      report + " validates\n")
      << read_file(report);
  const std::string suites = shell("xmllint --xpath 'count(/testsuites/testsuite)' " + report);
  ASSERT_EQ(suites, "1\n") << read_file(report);
  shell("xmllint --xpath '/testsuites/testsuite[1]' " + report + " > suite.xml");
  EXPECT_EQ(shell("xmllint --noout --schema " + schema("ant-junit.xsd") + " suite.xml 2>&1"),
            "suite.xml validates\n")
      << read_file(report);
}

class LabJUnit : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(LabJUnit, EveryOutcomeValidatesAgainstBothSchemas) {
  ::mkdir("set", 0755);
  write_file("set/a.yaml", "name: \"<passes> & \\\"quoted\\\" \\x01 \\uFFFE\"\n" + PASSES);
  write_file("set/b.yaml", FAILS);
  write_file("set/c.yaml", "steps:\n  - wiat: 1\n");
  write_file("set/d.yaml", "steps:\n  - wait: 1\n  - wait: 900000000\n");
  const Ran r = lab({"test", "--timeout", "0.2", "--junit", "r.xml", "set", "missing"});
  EXPECT_EQ(r.status, 2) << r.err;
  expect_valid("r.xml");
  EXPECT_EQ(read_file("r.xml").find("<property"), std::string::npos);
  // A suite with no case at all, as an empty shard writes it.
  write_file("one.yaml", PASSES);
  EXPECT_EQ(lab({"test", "--shard", "2/2", "--junit", "empty.xml", "one.yaml"}).status, 0);
  expect_valid("empty.xml");
}

TEST_F(LabJUnit, JunitparserReadsTheTotalsTheTimeAndThePlace) {
  ::mkdir("set", 0755);
  write_file("set/a.yaml", "name: the root picture\n" + PASSES);
  write_file("set/b.yaml", FAILS);
  write_file("set/c.yaml", "steps:\n  - wiat: 1\n");
  EXPECT_EQ(lab({"test", "--junit", "r.xml", "set"}).status, 2);
  write_file("cases.py", CASES_PY);
  const std::vector<std::string> got = lines_of(shell("/usr/bin/python3 cases.py r.xml"));
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  ASSERT_EQ(got.size(), 4U) << read_file("r.xml");
  // The start in UTC to the second, without a zone, as Ant's schema has it.
  const std::regex suite(
      "suite\\|3\\|1\\|1\\|[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\|(.*)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(got[0], m, suite)) << got[0];
  EXPECT_EQ(m[1].str(), host);
  const std::vector<std::string> want = {"set.a|the root picture|passed", "set.b|b|Failure",
                                         "set.c|c|Error"};
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), want);
}

// The same file has the same case whichever way it is reached, so that its history carries
// over between checkouts, folders and command lines.
TEST_F(LabJUnit, ACaseIsNamedFromItsPathInTheFolderGivenWhateverTheWayIn) {
  std::filesystem::create_directories("scenarios/menu");
  std::filesystem::create_directories("sc.v2");
  write_file("scenarios/01_root_walk.yaml", "name: root walk\n" + PASSES);
  write_file("scenarios/menu/deep.yaml", PASSES);
  write_file("scenarios/bad.yaml", "name: never read\nsteps:\n  - wiat: 1\n");
  write_file("sc.v2/a.b.yaml", PASSES);
  const std::string here = std::filesystem::current_path().string();
  const struct {
    std::string given;
    std::string wanted;
  } cases[] = {
      {"scenarios", "scenarios.01_root_walk|root walk|passed"},
      {"scenarios/", "scenarios.01_root_walk|root walk|passed"},
      {"./scenarios/.", "scenarios.01_root_walk|root walk|passed"},
      {here + "/scenarios", "scenarios.01_root_walk|root walk|passed"},
      {".", "scenarios.01_root_walk|root walk|passed"},
      {"scenarios/01_root_walk.yaml", "scenarios.01_root_walk|root walk|passed"},
      {here + "/scenarios/01_root_walk.yaml", "scenarios.01_root_walk|root walk|passed"},
      {"scenarios", "scenarios.menu.deep|deep|passed"},
      {".", "scenarios.menu.deep|deep|passed"},
      {"scenarios/menu", "menu.deep|deep|passed"},
      {"scenarios", "scenarios.bad|bad|Error"},
      {"./sc.v2", "sc_v2.a_b|a.b|passed"},
      {".", "sc_v2.a_b|a.b|passed"},
      {"sc.v2/a.b.yaml", "sc_v2.a_b|a.b|passed"},
  };
  for (const auto& c : cases) {
    static_cast<void>(lab({"test", "--junit", "r.xml", c.given}));
    const std::vector<std::string> got = cases_of({"r.xml"});
    EXPECT_NE(std::find(got.begin(), got.end(), c.wanted), got.end()) << c.given << "\n"
                                                                      << read_file("r.xml");
  }
  // A file given from its own folder has no folder's name to start with.
  ASSERT_EQ(::chdir("sc.v2"), 0);
  static_cast<void>(lab({"test", "--junit", "r.xml", "a.b.yaml"}));
  EXPECT_EQ(cases_of({"r.xml"}), std::vector<std::string>{"a_b|a.b|passed"});
  ASSERT_EQ(::chdir(".."), 0);
}

// Files whose classes would be one get one each, named over the whole run: the same whatever
// the order of the paths and in every shard, valid against both schemas; a file that shares
// its class with no other keeps it.
TEST_F(LabJUnit, FilesThatWouldShareAClassGetOneEachAndTheOthersKeepTheirs) {
  struct File {
    std::string path;
    bool fails = false; // tells apart two files of one name
  };
  const struct {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> given;
    std::vector<std::string> wanted;
  } cases[] = {
      {"a dot and an underscore",
       {{"set/a.b.yaml"}, {"set/a_b.yaml", true}, {"set/c.yaml"}},
       {"set"},
       {"set.a_b|a.b|passed", "set.a_b~2|a_b|Failure", "set.c|c|passed"}},
      {"a name made up for one file is another file's own",
       {{"set/a.b.yaml"}, {"set/a_b.yaml"}, {"set/a_b~2.yaml"}},
       {"set"},
       {"set.a_b|a.b|passed", "set.a_b~3|a_b|passed", "set.a_b~2|a_b~2|passed"}},
      {"one name made three ways, and a nested file's that is not it",
       {{"set/x.y.z.yaml"}, {"set/x_y.z.yaml"}, {"set/x_y_z.yaml"}, {"set/x/y_z.yaml"}},
       {"set"},
       {"set.x_y_z|x.y.z|passed", "set.x_y_z~2|x_y.z|passed", "set.x_y_z~3|x_y_z|passed",
        "set.x.y_z|y_z|passed"}},
      {"two folders of one name, given the other way round",
       {{"one/set/a.yaml", true}, {"two/set/a.yaml"}, {"two/set/b.yaml"}},
       {"two/set", "one/set"},
       {"set.a|a|Failure", "set.a~2|a|passed", "set.b|b|passed"}},
      {"a file named as the class of the paths that gave no scenario",
       {{"pesadora-lab.yaml"}},
       {"pesadora-lab.yaml", "missing"},
       {"pesadora-lab~2|pesadora-lab|passed", "pesadora-lab|missing|Error"}},
      {"that file where every path gave a scenario",
       {{"pesadora-lab.yaml"}},
       {"pesadora-lab.yaml"},
       {"pesadora-lab|pesadora-lab|passed"}},
  };
  // The cases of the report of a run of `paths` (in shard `shard` when not empty), sorted.
  const auto run = [](const std::vector<std::string>& paths, const std::string& shard,
                      const std::string& report) {
    std::vector<std::string> args{"test", "--junit", report};
    if (!shard.empty()) args.insert(args.end(), {"--shard", shard});
    args.insert(args.end(), paths.begin(), paths.end());
    static_cast<void>(lab(args));
    std::vector<std::string> got = cases_of({report});
    std::sort(got.begin(), got.end());
    return got;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"set", "one", "two"}) std::filesystem::remove_all(folder);
    for (const File& f : c.files) {
      const std::filesystem::path folder = std::filesystem::path(f.path).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder);
      write_file(f.path, f.fails ? FAILS : PASSES);
    }
    std::vector<std::string> wanted = c.wanted;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(run(c.given, "", "whole.xml"), wanted);
    expect_valid("whole.xml");
    const std::vector<std::string> back(c.given.rbegin(), c.given.rend());
    EXPECT_EQ(run(back, "", "back.xml"), wanted);
    for (const int n : {2, 3}) {
      std::vector<std::string> merged;
      for (int k = 1; k <= n; ++k) {
        const std::vector<std::string> own =
            run(back, std::to_string(k) + "/" + std::to_string(n), "shard.xml");
        merged.insert(merged.end(), own.begin(), own.end());
      }
      std::sort(merged.begin(), merged.end());
      EXPECT_EQ(merged, wanted) << n << " shards";
    }
  }
}

// Every shard count splits the files with none lost or run twice, and the shards' reports read
// together are the unsharded one's cases; a file's shard does not depend on the order of the
// command line's paths.
TEST_F(LabJUnit, ShardsSplitTheFilesAndMergeIntoTheWholeRun) {
  std::filesystem::create_directories("set/nest");
  for (const char* f :
       {"set/a.yaml", "set/b.yaml", "set/nest/c.yaml", "set/nest/d.yaml", "set/e.yaml"})
    write_file(f, PASSES);
  write_file("set/f.yaml", FAILS);
  write_file("g.yaml", PASSES);
  EXPECT_EQ(lab({"test", "--junit", "all.xml", "set", "g.yaml"}).status, 1);
  std::vector<std::string> whole = cases_of({"all.xml"});
  ASSERT_EQ(whole.size(), 7U);
  std::sort(whole.begin(), whole.end());
  for (const int n : {1, 2, 3, 7, 9}) {
    std::vector<std::string> reports;
    std::vector<std::string> merged;
    for (int k = 1; k <= n; ++k) {
      const std::string shard = std::to_string(k) + "/" + std::to_string(n);
      const std::string report = "shard" + std::to_string(k) + ".xml";
      const Ran r = lab({"test", "--shard", shard, "--junit", report, "set", "g.yaml"});
      const std::vector<std::string> own = cases_of({report});
      const bool failing = std::any_of(own.begin(), own.end(), [](const std::string& l) {
        return l.find("Failure") != std::string::npos;
      });
      EXPECT_EQ(r.status, failing ? 1 : 0) << shard << "\n" << r.out;
      // The paths given the other way round: the same shard.
      const Ran back = lab({"test", "--shard", shard, "--junit", "back.xml", "g.yaml", "set"});
      std::vector<std::string> own_sorted = own;
      std::vector<std::string> back_cases = cases_of({"back.xml"});
      std::sort(own_sorted.begin(), own_sorted.end());
      std::sort(back_cases.begin(), back_cases.end());
      EXPECT_EQ(back_cases, own_sorted) << shard;
      EXPECT_EQ(back.status, r.status) << shard;
      reports.push_back(report);
    }
    merged = cases_of(reports);
    std::sort(merged.begin(), merged.end());
    EXPECT_EQ(merged, whole) << n << " shards";
    EXPECT_EQ(std::set<std::string>(merged.begin(), merged.end()).size(), merged.size());
  }
  // More shards than files: the last ones run nothing, and say so by their totals.
  const Ran empty = lab({"test", "--shard", "9/9", "set", "g.yaml"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "0 passed, 0 failed\n");
}

// A path that gives no scenario fails every shard, and is a case of the first shard's report
// alone, so that the merged report holds it once.
TEST_F(LabJUnit, APathWithNoScenarioFailsEveryShardAndIsReportedOnce) {
  write_file("a.yaml", PASSES);
  write_file("b.yaml", PASSES);
  for (const char* shard : {"1/2", "2/2"}) {
    const Ran r = lab({"test", "--shard", shard, "--junit", std::string("r") + shard[0] + ".xml",
                       "a.yaml", "missing", "b.yaml"});
    EXPECT_EQ(r.status, 2) << shard;
    EXPECT_EQ(r.err, "pesadora-lab: missing: no such file or folder\n") << shard;
  }
  std::vector<std::string> merged = cases_of({"r1.xml", "r2.xml"});
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged,
            (std::vector<std::string>{"a|a|passed", "b|b|passed", "pesadora-lab|missing|Error"}));
}

TEST_F(LabJUnit, AShardOutOfRangeIsRefusedInASentence) {
  write_file("a.yaml", PASSES);
  const Ran help = lab({"test", "--help"});
  EXPECT_NE(help.out.find("--shard K/N "), std::string::npos) << help.out;
  const std::string said = "pesadora-lab: --shard: expected K/N, shard K of N, with K from 1 to "
                           "N and N at most 10000\n";
  for (const char* wrong : {"0/3", "4/3", "1/0", "3", "1/3x", "/3", "1/", "-1/3", "1/-3", " 1/3",
                            "1/10001", "1//3", "99999999999/3", ""}) {
    const Ran r = lab({"test", "--shard", wrong, "a.yaml"});
    EXPECT_EQ(r.status, 2) << wrong;
    EXPECT_EQ(r.err.rfind(said, 0), 0U) << wrong << "\n" << r.err;
    EXPECT_EQ(r.out, "") << wrong;
  }
  EXPECT_EQ(lab({"test", "--shard", "10000/10000", "a.yaml"}).status, 0);
  EXPECT_EQ(lab({"test", "--shard", "1/1", "a.yaml"}).out, "ok a\n1 passed, 0 failed\n");
}

} // namespace
