// pesadora-lab test when files go wrong: a scenario past its time, a file that throws, hangs
// or loses its worker, a folder with nothing to test, names no terminal or XML reader should
// get raw, the JUnit report's structure and the command's help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// Longer than any test waits: 10^9 passes are minutes of the runner's time.
const std::string RUNS_LONG = "steps:\n  - wait: 1\n  - wait: 900000000\n";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A python3 check of the JUnit report: its exit status is the test's verdict.
int python(const std::string& script, const std::string& file) {
  write_file("check.py", script);
  const std::string command = "python3 check.py " + file;
  // A fixed command of the test's own, no outside input in it.
  return std::system(command.c_str()); // NOLINT(cert-env33-c)
}

class LabTestCommand : public testing::Test {
protected:
  void SetUp() override { ::mkdir("set", 0755); }
  support::TempDir dir;
};

TEST_F(LabTestCommand, AScenarioPastItsTimeFailsAtItsStepAndTheOthersStillRun) {
  write_file("set/a.yaml", PASSES);
  write_file("set/b.yaml", RUNS_LONG);
  write_file("set/c.yaml", PASSES);
  for (const char* jobs : {"1", "2"}) {
    const Ran r = lab({"test", "-j", jobs, "--timeout", "0.2", "set"});
    EXPECT_EQ(r.status, 1) << jobs << "\n" << r.err;
    EXPECT_TRUE(contains(r.out, "ok a\nFAIL b\n  set/b.yaml:3: wait, after pass ")) << r.out;
    EXPECT_TRUE(contains(r.out, "time limit of 0.2")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nok c\n2 passed, 1 failed\n")) << r.out;
  }
}

// Whatever is wrong with one file, every file gets its line, in file order, and the status is
// the worst of them, with any number of workers.
TEST_F(LabTestCommand, OneBadFileNeverHidesTheOthers) {
  // A FIFO whose one writer, this test, never writes: reading it waits for ever, where the
  // runner's clock cannot stop it, so the worker is stopped a second after the runner's limit.
  ASSERT_EQ(::mkfifo("set/never-written", 0644), 0);
  // Closed on every way out of the test, an assertion's included.
  const struct Writer {
    int fd;
    ~Writer() {
      if (fd >= 0) ::close(fd);
    }
  } writer{::open("set/never-written", O_RDWR | O_CLOEXEC)};
  ASSERT_GE(writer.fd, 0);
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"eeprom: .\nsteps:\n  - wait: 1\n", "pesadora-lab: set/bad.yaml:"},
      {"eeprom: none.bin\nsteps:\n  - wait: 1\n", "pesadora-lab: set/bad.yaml:"},
      {"steps:\n  - wiat: 1\n", "pesadora-lab: set/bad.yaml:2:"},
      {"eeprom: never-written\nsteps:\n  - wait: 1\n", "pesadora-lab: set/bad.yaml"},
  };
  write_file("set/a.yaml", PASSES);
  write_file("set/c.yaml", FAILS);
  write_file("set/z.yaml", PASSES);
  for (const auto& c : cases) {
    write_file("set/bad.yaml", c.text);
    const Ran one = lab({"test", "-j", "1", "--timeout", "1", "set"});
    EXPECT_EQ(one.status, 2) << c.text << one.err;
    EXPECT_TRUE(contains(one.out, "ok a\nFAIL set/bad.yaml\nFAIL c\n")) << c.text << one.out;
    EXPECT_TRUE(contains(one.out, "\nok z\n2 passed, 2 failed\n")) << c.text << one.out;
    EXPECT_TRUE(contains(one.err, c.said)) << c.text << one.err;
    for (const char* jobs : {"2", "5"}) {
      const Ran many = lab({"test", "-j", jobs, "--timeout", "1", "set"});
      EXPECT_EQ(many.status, 2) << c.text;
      EXPECT_EQ(many.out, one.out) << c.text << " -j " << jobs;
      EXPECT_EQ(many.err, one.err) << c.text << " -j " << jobs;
    }
  }
  ::unlink("set/bad.yaml");
  EXPECT_EQ(lab({"test", "set"}).status, 1) << "a failed expectation alone";
  ::unlink("set/c.yaml");
  EXPECT_EQ(lab({"test", "set"}).status, 0);
}

// A test's own copy of the program, left running while the test looks at it.
class Running {
public:
  explicit Running(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PESADORA_LAB};
    argv.insert(argv.end(), args.begin(), args.end());
    const int out = ::open("lab.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open("lab.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = support::spawn(argv, {STDIN_FILENO, out, err, false, nullptr});
    ::close(out);
    ::close(err);
  }
  ~Running() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // True once `done()` holds; false when the program ended first or a minute went by.
  template <class Condition> bool until(Condition done) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up || ::waitpid(pid_, nullptr, WNOHANG) != 0)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The processes whose parent is this one, from /proc.
  [[nodiscard]] std::vector<pid_t> children() const {
    std::vector<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      pid_t pid = 0;
      const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (ec != std::errc() || end != name.data() + name.size()) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...: comm may hold spaces, so read after its last ')'.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      pid_t ppid = 0;
      if (rest >> state >> ppid && ppid == pid_) found.push_back(pid);
    }
    return found;
  }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
};

TEST_F(LabTestCommand, AWorkerKilledFromOutsideIsItsFilesFailureAndTheRestStillRun) {
  write_file("set/a.yaml", PASSES);
  write_file("set/b-long.yaml", RUNS_LONG);
  write_file("set/c.yaml", PASSES);
  Running lab_run({"test", "-j", "1", "set"});
  // Once a's result is shown, the one worker has been handed b-long.yaml.
  ASSERT_TRUE(lab_run.until([] { return contains(read_file("lab.out"), "ok a\n"); }));
  const std::vector<pid_t> workers = lab_run.children();
  ASSERT_EQ(workers.size(), 1U);
  ASSERT_EQ(::kill(workers[0], SIGKILL), 0);
  EXPECT_EQ(lab_run.wait(), 2);
  EXPECT_EQ(read_file("lab.out"), "ok a\nFAIL set/b-long.yaml\nok c\n2 passed, 1 failed\n");
  EXPECT_EQ(read_file("lab.err"), "pesadora-lab: set/b-long.yaml: the worker process running it "
                                  "was killed by signal 9 (Killed) before it gave a result\n");
}

TEST_F(LabTestCommand, ARunThatFindsNothingToTestFails) {
  ::mkdir("empty", 0755);
  ::mkdir("yml", 0755);
  write_file("yml/a.yml", PASSES);
  write_file("set/a.yaml", PASSES);
  const struct {
    std::vector<std::string> paths;
    const char* out;
    const char* err;
  } cases[] = {
      {{"empty/"}, "", "pesadora-lab: no scenario files (*.yaml) in empty/\n"},
      {{"yml"},
       "",
       "pesadora-lab: no scenario files (*.yaml) in yml (1 file is named *.yml, which is not "
       "read as a scenario)\n"},
      {{"nowhere"}, "", "pesadora-lab: nowhere: no such file or folder\n"},
      {{"set", "empty"},
       "ok a\n1 passed, 0 failed\n",
       "pesadora-lab: no scenario files (*.yaml) in empty\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"test"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const Ran r = lab(args);
    EXPECT_EQ(r.status, 2) << c.paths[0];
    EXPECT_EQ(r.out, c.out) << c.paths[0];
    EXPECT_EQ(r.err, c.err) << c.paths[0];
  }
}

// Control bytes from a name's YAML escapes, and a file name that is no UTF-8, reach neither
// the terminal nor the XML report raw.
TEST_F(LabTestCommand, NamesAreEscapedOnTheConsoleAndInJUnit) {
  write_file("set/a.yaml", "name: \"red\\e[31m nul\\0 bell\\a c1\\x85 tab\\t\"\n" + PASSES);
  write_file("set/b\xff\xfe.yaml", FAILS);
  write_file("set/c.yaml", "name: \"\\e]0;title\\a \\u00f1 \\uFFFE\"\n" + FAILS);
  const Ran r = lab({"test", "--junit", "r.xml", "set"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ok red\\x1b[31m nul\\x00 bell\\x07 c1\\xc2\\x85 tab\\x09\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "FAIL b\\xff\\xfe\n  set/b\\xff\\xfe.yaml:3: expect-value")) << r.out;
  EXPECT_TRUE(contains(r.out, "FAIL \\x1b]0;title\\x07 \xc3\xb1 \\xef\\xbf\\xbe\n")) << r.out;
  for (const char raw : {'\x1b', '\0', '\a', '\t', '\xff', '\xfe', '\x85'})
    EXPECT_FALSE(contains(r.out, std::string(1, raw))) << static_cast<int>(raw);
  const char* check =
      "import sys, xml.dom.minidom as m\n"
      "d = m.parse(sys.argv[1])\n"
      "names = [c.getAttribute('name') for c in d.getElementsByTagName('testcase')]\n"
      "classes = [c.getAttribute('classname') for c in d.getElementsByTagName('testcase')]\n"
      "ok = classes == ['set.a', 'set.b\\\\xff\\\\xfe', 'set.c']\n"
      "f = d.getElementsByTagName('failure')\n"
      "ok = ok and len(f) == 2 and names[0].startswith('red\\\\x1b[31m nul\\\\x00')\n"
      "ok = ok and names[1] == 'b\\\\xff\\\\xfe' and names[2].startswith('\\\\x1b]0;title\\\\x07 "
      "')\n"
      "sys.exit(0 if ok else 1)\n";
  EXPECT_EQ(python(check, "r.xml"), 0) << read_file("r.xml");
}

// What a lax decoder would let through as UTF-8, and what it would wrongly escape.
TEST_F(LabTestCommand, FileNamesAreDecodedAsStrictUTF8) {
  const std::pair<std::string, std::string> names[] = {
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"lone \x80 byte", "lone \\x80 byte"},
      {"kept \xf0\x9f\x98\x80 \xe2\x82\xac \xc3\xb1",
       "kept \xf0\x9f\x98\x80 \xe2\x82\xac \xc3\xb1"},
  };
  for (const auto& [name, shown] : names) write_file("set/" + name + ".yaml", PASSES);
  const Ran r = lab({"test", "--junit", "r.xml", "set"});
  EXPECT_EQ(r.status, 0);
  for (const auto& [name, shown] : names)
    EXPECT_TRUE(contains(r.out, "ok " + shown + "\n")) << r.out;
  EXPECT_EQ(python("import sys, xml.dom.minidom as m\n"
                   "d = m.parse(sys.argv[1])\n"
                   "sys.exit(0 if len(d.getElementsByTagName('testcase')) == 6 else 1)\n",
                   "r.xml"),
            0)
      << read_file("r.xml");
}

TEST_F(LabTestCommand, JUnitNamesEachFileByItsClassInTheFolderWithTimesAndTotals) {
  ::mkdir("set/nest", 0755);
  ::mkdir("set/nest/a", 0755);
  ::mkdir("set/nest/a/b", 0755);
  write_file("set/nest/a/b/deep.yaml", PASSES);
  write_file("set/top.yaml", FAILS);
  write_file("set/bad.yaml", "steps:\n  - wiat: 1\n");
  write_file("one.yaml", PASSES);
  const Ran r = lab({"test", "-j", "2", "--junit", "r.xml", "set/", "one.yaml", "missing"});
  EXPECT_EQ(r.status, 2);
  const char* check =
      "import sys, xml.dom.minidom as m\n"
      "d = m.parse(sys.argv[1])\n"
      "s = d.getElementsByTagName('testsuite')[0]\n"
      "cases = [(c.getAttribute('classname'), c.getAttribute('name'), float(c.getAttribute("
      "'time'))) for c in d.getElementsByTagName('testcase')]\n"
      "want = [('pesadora-lab', 'missing'), ('set.bad', 'bad'), ('set.nest.a.b.deep', 'deep'),"
      " ('set.top', 'top'), ('one', 'one')]\n"
      "ok = [(c, n) for c, n, t in cases] == want and all(t >= 0 for c, n, t in cases)\n"
      "ok = ok and (s.getAttribute('tests'), s.getAttribute('failures'), s.getAttribute("
      "'errors')) == ('5', '1', '2') and float(s.getAttribute('time')) >= 0\n"
      "e = d.getElementsByTagName('error')\n"
      "ok = ok and e[1].getAttribute('message').startswith('set/bad.yaml:2:')\n"
      "sys.exit(0 if ok else 1)\n";
  EXPECT_EQ(python(check, "r.xml"), 0) << read_file("r.xml");
}

// The file's own name is the longest a folder takes, so the temporary file beside it cannot be
// made: the update is said, not made, and the status says so.
TEST_F(LabTestCommand, AnUpdateThatCannotBeWrittenIsStatusTwo) {
  const std::string name = std::string(250, 'u') + ".yaml";
  const std::string text =
      "steps:\n  - wait: 1\n  - expect-row: {row: 1, is: \"*>Weigth            1*\"}\n";
  write_file(name, text);
  const Ran r = lab({"test", "--update", name});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, name + " cannot be written (File name too long); it is left as it "
                                     "was\n"))
      << r.err;
  EXPECT_FALSE(contains(r.out, "updated ")) << r.out;
  EXPECT_EQ(read_file(name), text);

  write_file("ro.yaml", text);
  ::chmod("ro.yaml", 0444);
  const Ran ro = lab({"test", "--update", "ro.yaml"});
  EXPECT_EQ(ro.status, 2);
  EXPECT_EQ(ro.err, "pesadora-lab: ro.yaml is read-only, so it is left as it is\n");
  EXPECT_EQ(read_file("ro.yaml"), text);
}

// A link to nothing, a pipe and a device named *.yaml in a folder are each run and fail with
// their reason; a folder so named, or a link to one, is walked or left, never run.
TEST_F(LabTestCommand, EveryYamlInAFolderGetsItsLineWhateverItIs) {
  write_file("set/a.yaml", PASSES);
  ASSERT_EQ(::symlink("nowhere.yaml", "set/b.yaml"), 0);
  ASSERT_EQ(::mkfifo("set/c.yaml", 0644), 0); // no writer: it reads as empty
  ASSERT_EQ(::symlink("/dev/null", "set/d.yaml"), 0);
  ::mkdir("set/e.yaml", 0755);
  write_file("set/e.yaml/f.yaml", PASSES);
  ::mkdir("elsewhere", 0755);
  write_file("elsewhere/g.yaml", PASSES);
  ASSERT_EQ(::symlink("../elsewhere", "set/h.yaml"), 0);
  for (const char* jobs : {"1", "3"}) {
    const Ran r = lab({"test", "-j", jobs, "set"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "ok a\nFAIL set/b.yaml\nFAIL set/c.yaml\nFAIL set/d.yaml\nok f\n"
                     "2 passed, 3 failed\n");
    EXPECT_TRUE(contains(r.err, "pesadora-lab: set/b.yaml cannot be read (No such file or "
                                "directory)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "pesadora-lab: set/c.yaml:1:1: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "pesadora-lab: set/d.yaml:1:1: ")) << r.err;
  }
}

// A report written to what standard output stands for comes after every console line, whole:
// the console's own buffer is never left to land on it.
TEST_F(LabTestCommand, AReportOnStandardOutputFollowsTheConsoleWhole) {
  write_file("a.yaml", PASSES);
  const struct {
    const char* option;
    const char* starts;
    const char* check; // a python3 check of the report's text, in the file argv[1]
  } reports[] = {
      {"--junit", "<?xml",
       "import sys, xml.dom.minidom as m\n"
       "d = m.parse(sys.argv[1])\n"
       "sys.exit(0 if len(d.getElementsByTagName('testcase')) == 1 else 1)\n"},
      {"--coverage", "{",
       "import sys, json\n"
       "sys.exit(0 if json.load(open(sys.argv[1]))['scenarios'] == 1 else 1)\n"},
      {"--html", "<!DOCTYPE html>",
       "import sys\n"
       "t = open(sys.argv[1]).read()\n"
       "sys.exit(0 if t.count('<html') == 1 and t.endswith('</html>\\n') else 1)\n"},
  };
  for (const auto& rep : reports) {
    const Ran to_file = lab({"test", rep.option, "r.out", "a.yaml"});
    ASSERT_EQ(to_file.status, 0) << rep.option << to_file.err;
    const Ran r = lab({"test", rep.option, "/dev/stdout", "a.yaml"}, "", "both.out");
    EXPECT_EQ(r.status, 0) << rep.option << r.err;
    const std::string both = read_file("both.out");
    ASSERT_EQ(both.substr(0, to_file.out.size()), to_file.out) << rep.option << "\n" << both;
    const std::string report = both.substr(to_file.out.size());
    EXPECT_EQ(report.rfind(rep.starts, 0), 0U) << rep.option << "\n" << report.substr(0, 80);
    write_file("report", report);
    EXPECT_EQ(python(rep.check, "report"), 0) << rep.option << "\n" << report;
  }
}

// With standard output closed, the next descriptor made takes its number: a worker's socket
// there would take the console's lines as jobs. Each file still runs in its worker, and the
// console's loss is said.
TEST_F(LabTestCommand, AClosedStandardOutputIsNoWorkersSocket) {
  for (const char* name : {"set/a.yaml", "set/b.yaml", "set/c.yaml"}) write_file(name, PASSES);
  const int err = ::open("lab.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(err, 0);
  support::SpawnOptions how{-1, -1, err, false, [] { return ::close(STDOUT_FILENO) == 0; }};
  const int status =
      support::run({PESADORA_LAB, "test", "-j", "2", "--junit", "/dev/stdout", "set"}, how,
                   std::chrono::minutes(2));
  ::close(err);
  const std::string said = read_file("lab.err");
  // The report is an output given, and cannot be written either: status 2, and a line each.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << said;
  EXPECT_TRUE(contains(said, "pesadora-lab: the JUnit report /dev/stdout cannot be written ("))
      << said;
  EXPECT_TRUE(contains(said, "pesadora-lab: standard output cannot be written")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

TEST_F(LabTestCommand, HelpNamesEachValueAndBadValuesAreRefusedInASentence) {
  const Ran help = lab({"test", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* shown : {"-j N ", "--junit FILE ", "--timeout SECONDS ", "(default 60"})
    EXPECT_TRUE(contains(help.out, shown)) << shown << "\n" << help.out;
  EXPECT_FALSE(contains(help.out, "INT")) << help.out;
  EXPECT_FALSE(contains(help.out, "TEXT")) << help.out;
  write_file("a.yaml", PASSES);
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"-j", "0"}, "pesadora-lab: -j: expected a whole number from 1 to 256\n"},
      {{"-j", "257"}, "-j: expected a whole number from 1 to 256"},
      {{"-j", "2x"}, "-j: expected a whole number"},
      {{"--timeout", "0"}, "pesadora-lab: --timeout: expected a number of seconds from 0.001"},
      {{"--timeout", "-1"}, "--timeout: expected a number of seconds"},
      {{"--timeout", "nan"}, "--timeout: expected a number of seconds"},
      {{"--timeout", "1e400"}, "--timeout: expected a number of seconds"},
      {{"--timeout", "86401"}, "--timeout: expected a number of seconds from 0.001 to 86400"},
      {{"--junit", ""}, "pesadora-lab: --junit: expected the name of the file to write"},
      {{"--html", ""}, "pesadora-lab: --html: expected the name of the file to write"},
      {{"--coverage", ""}, "pesadora-lab: --coverage: expected the name of the file to write"},
  };
  for (const auto& [args, said] : wrong) {
    std::vector<std::string> line{"test"};
    line.insert(line.end(), args.begin(), args.end());
    line.emplace_back("a.yaml");
    const Ran r = lab(line);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_TRUE(contains(r.err, said)) << args[1] << "\n" << r.err;
  }
  EXPECT_EQ(lab({"test", "--timeout", "0.5", "-j", "256", "a.yaml"}).status, 0);
}

} // namespace
