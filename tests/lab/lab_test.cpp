// pesadora-lab test, run as a user runs it: scenario files in a temporary folder, the
// program's output, its status, and the files it rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/lab/lab_process.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using labtest::Ran;

using support::read_file;
using support::write_file;

// Writes small scenario files, runs the program on them and checks what it prints, the status it
// ends with and the files it leaves. Status 1 stands for a scenario that failed or an output
// stream that was lost, and status 2 for a command line, scenario or named file that could not be
// used. Later tests compare the help with tables of options and feed the listed entry names back
// to `eeprom set`. This constant is the step that matches the first picture with nothing pressed;
// its rows are indented by six spaces, which the update test relies on.
const std::string ROOT_PICTURE = "  - expect-lcd: |\n"
                                 "      * WEIGTHER  SIMULATOR*\n"
                                 "      *>Weigth            0*\n"
                                 "      * state             0*\n"
                                 "      * tdescarga        20*\n"
                                 "      * Zero              0*\n"
                                 "      * senal              *\n";

// Every test gets a fixture of its own, hence an empty folder. Inside one test the folder is
// shared by its runs: s.yaml is overwritten from case to case, and lab.out and lab.err hold only
// the latest run.
class LabTest : public testing::Test {
protected:
  support::TempDir dir;
};

// All cases share the keys ccvxxv: c twice moves the cursor from Weigth to tdescarga, v opens it,
// x twice raises 20 to 22, and v confirms. That is why the reports speak of 22 (0x16), in the menu
// and in cell 12, and why the picture's Weigth row has lost its cursor.
TEST_F(LabTest, EachKindOfWrongExpectationFailsWithItsReport) {
  const struct {
    const char* step;
    const char* report;
  } cases[] = {
      {"  - expect-lcd: |\n      * WEIGTHER  SIMULATOR*\n      *>Weigth            1*\n"
       "      * state             0*\n      * tdescarga        20*\n"
       "      * Zero              0*\n      * senal              *\n",
       "    ! *>Weigth            1*   * Weigth            0*"},
      {"  - expect-row: {row: 3, is: \"*>tdescarga        21*\"}",
       "row 3 shows       *>tdescarga        22*"},
      {"  - expect-row: {row: 3, contains: \"99\"}", "row 3 expected contains \"99\""},
      {"  - expect-row: {row: 3, matches: \"^ Zero\"}", "row 3 expected matches"},
      {"  - expect-value: {tdescarga: 23}", "tdescarga: expected 23 (0x17), held 22 (0x16)"},
      {"  - expect-saved: {N: 5}", "senal/N: expected 5 (0x5), saved 1024 (0x400)"},
      {"  - expect-eeprom: {12: 0x20}", "cell 12: expected 32 (0x20), holds 22 (0x16)"},
      {"  - expect-exit: 1", "it is still running"},
      {"  - wait-for: {contains: \"never\", within: 50}", "not shown within 50 passes"},
  };
  for (const auto& c : cases) {
    write_file("s.yaml", std::string("steps:\n  - keys: ccvxxv\n") + c.step + "\n");
    const Ran r = lab({"test", "s.yaml"});
    EXPECT_EQ(r.status, 1) << c.step;
    // The scenario has no name of its own, so the report calls it by its file name without the
    // extension.
    EXPECT_NE(r.out.find("FAIL s\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("s.yaml:3: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(keys since power-on: \"ccvxxv\")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.report), std::string::npos) << c.step << "\n" << r.out;
    EXPECT_NE(r.out.find("0 passed, 1 failed"), std::string::npos);
  }
}

TEST_F(LabTest, AnEndNoExpectationFollowsFailsAtTheStepThatCausedIt) {
  write_file("s.yaml", "steps:\n  - keys: cccccvcv\n  - expect-eeprom: {255: 255}\n");
  const Ran r = lab({"test", "s.yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("s.yaml:2: keys"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ended with exit status 1"), std::string::npos) << r.out;
}

// A scenario that cannot be understood gives status 2, apart from the 1 of an expectation that
// failed.
TEST_F(LabTest, EachKindOfErrorInAFileIsStatusTwoWithItsLine) {
  const struct {
    const char* text;
    // The place is file:line:column, counted from 1. In `  - expect-value: {Nope: 1}` the brace is
    // character 19, so Nope is reported at 20. In the case with Cero and senal, column 29 is
    // senal: Cero is accepted as a name and the fault lies with the second entry.
    const char* where;
  } cases[] = {
      {"steps:\n  - wiat: 1\n", "s.yaml:2:5: unknown step \"wiat\"; did you mean \"wait\"?\n"},
      {"steps:\n  - keys: {press: c, tims: 2}\n", "s.yaml:2:22: unknown key \"tims\""},
      {"steps:\n  - expect-value: {Nope: 1}\n",
       "s.yaml:2:20: no entry is called \"Nope\" (pesadora-lab eeprom entries lists them)"},
      {"steps:\n  - expect-value: {tdescrga: 1}\n",
       "s.yaml:2:20: no entry is called \"tdescrga\"; did you mean \"tdescarga\"?"},
      {"steps:\n  - expect-value: {Cero: 1, senal: 2}\n", "s.yaml:2:29: this entry has no value"},
      {"steps:\n  - expect-row: {row: 6, is: x}\n", "s.yaml:2:23: expected a row from 0 to 5"},
      {"steps:\n  - expect-eeprom: {256: 1}\n", "s.yaml:2:21: expected a cell from 0 to 255"},
      {"steps:\n  - expect-eeprom: {3: 0x100}\n", "s.yaml:2:24: expected a byte"},
      {"steps:\n  - wait: -1\n", "s.yaml:2:11: expected a count of passes"},
      {"steps:\n  - expect-lcd: |\n      *x*\n", "s.yaml:2:17: expected a row of 20"},
      {"steps:\n  - expect-row: {row: 1, matches: \"(\"}\n", "s.yaml:2:35: not a regular"},
      {"steps: [\n", "s.yaml:2:1:"},
      {"name: x\ncolour: red\nsteps: []\n", "s.yaml:2:1: unknown key \"colour\""},
      {"name: x\nsteps: []\n", "s.yaml:2:8: expected at least one step"},
  };
  for (const auto& c : cases) {
    write_file("s.yaml", c.text);
    const Ran r = lab({"test", "s.yaml"});
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.text << "\n" << r.err;
  }
  EXPECT_EQ(lab({"test", "missing.yaml"}).status, 2);
}

// The first picture is right and must stay as it is; the second picture and the row are wrong and
// get rewritten; the value is wrong too but is left for the user, so the run still ends with 1.
// The keys ccvxxxv raise tdescarga from 20 to 23. Comments, indentation and the unframed form of
// the row must survive the rewriting.
TEST_F(LabTest, UpdateRewritesOnlyWhatFailed) {
  const std::string before = "# a comment kept as it is\n"
                             "steps:\n"
                             "  - wait: 1\n" +
                             ROOT_PICTURE +
                             "  - keys: ccvxxxv   # tdescarga 23\n"
                             "  - expect-lcd: |\n"
                             "        * WEIGTHER  SIMULATOR*\n"
                             "        *>Weigth            0*\n"
                             "        * state             0*\n"
                             "        *>tdescarga        20*\n"
                             "        * Zero              0*\n"
                             "        * senal              *\n"
                             "  - expect-row: {row: 3, is: \">tdescarga        20\"}  # unframed\n"
                             "  - expect-value: {tdescarga: 20}\n";
  write_file("s.yaml", before);
  const Ran r = lab({"test", "--update", "s.yaml"});
  EXPECT_EQ(r.status, 1) << "the value still fails";
  // Line numbers follow from the text above: three lines, seven of the first picture, the keys on
  // 11, then the second picture's step on 12 with rows to 18, the row on 19 and the value on 20.
  EXPECT_NE(r.out.find("updated s.yaml:12: expect-lcd"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("updated s.yaml:19: expect-row"), std::string::npos) << r.out;
  std::string after = before;
  // The search starts with eight spaces, so it passes over the first picture, indented by six.
  // Each row is 31 characters, 8 of indent, 20 of text, 2 stars and a line end, and six of them
  // are replaced.
  after.replace(after.find("        * WEIGTHER"), std::size_t{6} * 31,
                "        * WEIGTHER  SIMULATOR*\n"
                "        * Weigth            0*\n"
                "        * state             0*\n"
                "        *>tdescarga        23*\n"
                "        * Zero              0*\n"
                "        * senal              *\n");
  // The opening quote makes the search find the row step and not a picture's row. The 22
  // characters are the 20 of the row and its two quotes.
  after.replace(after.find("\">tdescarga        20\""), 22, "\">tdescarga        23\"");
  EXPECT_EQ(read_file("s.yaml"), after);
  const Ran again = lab({"test", "s.yaml"});
  EXPECT_NE(again.out.find("s.yaml:20: expect-value"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("expect-lcd"), std::string::npos) << again.out;
}

TEST_F(LabTest, JUnitReportIsWellFormedAndParallelRunsGiveTheSameResults) {
  ::mkdir("set", 0755);
  write_file("set/a.yaml", "steps:\n  - wait: 1\n" + ROOT_PICTURE);
  // The name holds characters that XML must escape, while the console prints them as they are. Its
  // expectation is wrong on purpose and gives the one failure of the set.
  write_file("set/b.yaml", "name: b <&> \"quoted\"\nsteps:\n  - expect-value: {N: 3}\n");
  // Three presses take the cursor from row 1 to row 4, where Zero stands.
  write_file("set/c.yaml", "steps:\n  - keys: {press: c, times: 3}\n  - expect-row: {row: 4, "
                           "contains: \">Zero\"}\n");
  write_file("set/d.yaml", "steps:\n  - wait: 10000\n  - expect-value: {time: 47}\n");
  const Ran one = lab({"test", "--junit", "one.xml", "set"});
  const Ran four = lab({"test", "-j", "4", "--junit", "four.xml", "set"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(four.status, 1);
  // The printed results must be the same, order included, however the four scenarios were shared
  // among workers.
  EXPECT_EQ(one.out, four.out);
  EXPECT_NE(one.out.find("ok a\nFAIL b <&> \"quoted\"\n"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("3 passed, 1 failed\n"), std::string::npos) << one.out;
  // The same report but for the times it measured and the second it started.
  const std::regex time(R"( time(stamp)?="[0-9.:T-]+")");
  EXPECT_EQ(std::regex_replace(read_file("one.xml"), time, ""),
            std::regex_replace(read_file("four.xml"), time, ""));
  // Python's parser raises an error on XML that is not well formed, so its exit status covers that
  // as well as the counts of four cases and one failure. The test needs python3 on the machine.
  const std::string check = "python3 -c \"import sys, xml.dom.minidom as m; "
                            "d = m.parse('one.xml'); "
                            "sys.exit(0 if len(d.getElementsByTagName('testcase')) == 4 and "
                            "len(d.getElementsByTagName('failure')) == 1 else 1)\"";
  // A fixed command of the test's own, no outside input in it.
  EXPECT_EQ(std::system(check.c_str()), 0) << read_file("one.xml"); // NOLINT(cert-env33-c)
}

TEST_F(LabTest, CommandLineErrorsAreStatusTwoAndHelpIsThere) {
  // The message names the word that was wrong, not what it left missing.
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"frobnicate"}, "pesadora-lab: The following argument was not expected: frobnicate\n"},
      {{"tset"}, "not expected: tset; did you mean \"test\"?\n"},
      {{"tset", "x.yaml"}, "not expected: x.yaml tset; for \"tset\", did you mean \"test\"?\n"},
      {{"eeprom", "shwo"}, "not expected: shwo; did you mean \"show\"?\n"},
      {{"test", "--jnit", "j.xml", "x.yaml"}, "not expected: --jnit; did you mean \"--junit\"?"},
      {{"test", "--nope", "x.yaml"}, "not expected: --nope\n"},
      {{"test", "--nope"}, "not expected: --nope"},
      {{"test"}, "pesadora-lab: PATH is required"},
  };
  for (const auto& [args, message] : wrong) {
    const Ran r = lab(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  EXPECT_EQ(lab({"test", "-j", "0", "x.yaml"}).status, 2);
  const Ran help = lab({"test", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--junit"), std::string::npos);
  EXPECT_EQ(lab({"record", "--help"}).status, 0);
  EXPECT_NE(lab({"--version"}).out.find("pesadora-lab"), std::string::npos);
  // What a usage line shows in brackets may be left out; what is required is not in brackets.
  const Ran exp = lab({"eeprom", "export", "--help"});
  // The text is matched through to the line end, so a further word or brackets round IMAGE or
  // OUT.hex would fail the check.
  EXPECT_NE(exp.out.find(" eeprom export [OPTIONS] IMAGE OUT.hex\n"), std::string::npos) << exp.out;
  EXPECT_EQ(lab({"eeprom", "export", "e.bin"}).status, 2);
}

// The names a --help lists under HEADING ("Options:", "Subcommands:"), sorted: each entry's
// first word, an option's spellings apart ("-h,--help" is -h and --help).
std::vector<std::string> listed(const std::string& help, const std::string& heading) {
  std::vector<std::string> names;
  // A missing heading makes find return npos; std::min turns that into the text's length, so
  // substr gives an empty string and the result is an empty list instead of an exception. A
  // command without sub-commands relies on this.
  std::istringstream lines(help.substr(std::min(help.size(), help.find("\n" + heading + "\n"))));
  std::string line;
  // The text starts at the line end before the heading, so the first read takes an empty line and
  // the second the heading itself.
  std::getline(lines, line);
  std::getline(lines, line);
  // The section ends at the first line not indented by two spaces, such as a blank one, which
  // keeps the names of a later section out.
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    if (line.size() > 2 && line[2] == ' ') continue; // a description carried onto a line of its own
    std::istringstream words(line);
    std::string first;
    words >> first;
    std::istringstream spellings(first);
    for (std::string name; std::getline(spellings, name, ',');) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every command's --help, each made only when the command line names it: its usage line, its
// own options and none of another's, its own sub-commands.
TEST_F(LabTest, EachCommandsHelpHasItsUsageItsOptionsAndItsCommands) {
  using Names = std::vector<std::string>;
  const struct {
    std::vector<std::string> args;
    // What follows the program's name on the usage line. The check has a line end on both sides of
    // it, so the whole line must agree.
    std::string usage;
    Names options;
    Names commands;
  } cases[] = {
      {{},
       "[OPTIONS] SUBCOMMAND",
       {"--version"},
       {"eeprom", "picture", "record", "run", "serve", "test"}},
      {{"test"},
       "test [OPTIONS] PATH...",
       {"--coverage", "--html", "--junit", "--shard", "--timeout", "--update", "-j"},
       {}},
      {{"record"}, "record [OPTIONS] FILE", {"--eeprom", "--force"}, {}},
      {{"eeprom"},
       "eeprom [OPTIONS] SUBCOMMAND",
       {},
       {"diff", "entries", "export", "import", "set", "show"}},
      {{"eeprom", "show"}, "eeprom show [OPTIONS] [IMAGE]", {"--hex"}, {}},
      {{"eeprom", "entries"}, "eeprom entries [OPTIONS]", {}, {}},
      {{"eeprom", "set"}, "eeprom set [OPTIONS] IMAGE [ENTRY=VALUE...]", {"--cell"}, {}},
      {{"eeprom", "diff"}, "eeprom diff [OPTIONS] A B", {}, {}},
      {{"eeprom", "export"}, "eeprom export [OPTIONS] IMAGE OUT.hex", {"--format", "--ihex"}, {}},
      {{"eeprom", "import"}, "eeprom import [OPTIONS] IN.hex IMAGE", {"--format", "--ihex"}, {}},
      {{"run"}, "run [OPTIONS]", {"--eeprom", "--force", "--history", "--passes", "--speed"}, {}},
      {{"picture"}, "picture [OPTIONS] OUT", {"--eeprom", "--keys", "--svg"}, {}},
      {{"serve"},
       "serve [OPTIONS]",
       {"--allow-host", "--bind", "--eeprom", "--port", "--speed"},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--help");
    const Ran r = lab(args);
    SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nUsage: " + std::string(PESADORA_LAB) + " " + c.usage + "\n"),
              std::string::npos)
        << r.out;
    Names options = c.options;
    // The table leaves out the help option, which all the commands have. Sorting afterwards is
    // needed to match the order from listed(), where --help comes before -h because '-' sorts
    // before letters.
    options.insert(options.end(), {"--help", "-h"});
    std::sort(options.begin(), options.end());
    EXPECT_EQ(listed(r.out, "Options:"), options) << r.out;
    // Unlike the options, the table's commands are not sorted here, so they must be written in
    // sorted order.
    EXPECT_EQ(listed(r.out, "Subcommands:"), c.commands) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// eeprom entries lists every entry by the names the other commands take: each saved one's
// English and Spanish menu paths set it.
TEST_F(LabTest, EveryEntryListedIsANameThatSetTakes) {
  const Ran list = lab({"eeprom", "entries"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::istringstream lines(list.out);
  std::string line;
  // The column headings are taken off first, or the loop would read them as an entry.
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("menu path", 0), 0U) << line;
  int saved = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    // The two menu paths are the first two words of a line, which holds as long as no path has a
    // space in it.
    std::string english;
    std::string spanish;
    words >> english >> spanish;
    // Only entries marked as saved have cells in an image to set; the others are skipped.
    if (line.find(" yes ") == std::string::npos) continue;
    ++saved;
    for (const std::string& name : {english, spanish}) {
      // The limits are the last word of the line, written as lowest..highest. The part before the
      // dots is used as the value because it is sure to be in range, so a refusal can only come
      // from the name.
      const std::string limits = line.substr(line.rfind(' ') + 1);
      const Ran set =
          lab({"eeprom", "set", "e.bin", name + "=" + limits.substr(0, limits.find(".."))});
      EXPECT_EQ(set.status, 0) << name << ": " << set.err;
    }
  }
  // Guards the loop as well: if the " yes " column changed its look, no entry would be tried and
  // the checks above would pass without testing anything.
  EXPECT_EQ(saved, 6) << list.out; // tdescarga, Zero, N, D, senal/Zero, lenguaje
  EXPECT_NE(list.out.find("senal/Señal "), std::string::npos) << "Spanish names in UTF-8";
}

// A report, a recording or an export that did not reach its file or its reader is said, and
// is not a success; nothing is left half written or beside the file.
TEST_F(LabTest, WhatCannotBeWrittenIsSaidAndIsNotASuccess) {
  // The runner opens a device without creating it, so where /dev/full is missing the run would not
  // start and would report the runner's own status 125.
  if (!support::is_character_device("/dev/full"))
    GTEST_SKIP() << "/dev/full is no character device on this machine";
  write_file("s.yaml", "steps:\n  - wait: 1\n");
  const struct {
    std::vector<std::string> args;
    // Where standard output goes. Empty means the runner's lab.out, for the cases where the file
    // named on the command line is the one that fails.
    const char* out;
    // Losing standard output gives 1, since the command itself was valid; a named file that cannot
    // be written gives 2.
    int status;
    const char* said;
  } cases[] = {
      {{"eeprom", "show", "--hex", "none.bin"},
       "/dev/full",
       1,
       "pesadora-lab: standard output cannot be written (No space left on device)"},
      {{"test", "s.yaml"}, "/dev/full", 1, "standard output cannot be written"},
      {{"run", "--passes", "10", "--eeprom", "none"},
       "/dev/full",
       1,
       "pesadora-lab: standard output cannot be written (No space left on device)."},
      {{"test", "s.yaml", "--junit", "no/such/r.xml"},
       "",
       2,
       "the JUnit report no/such/r.xml cannot be written (No such file or directory)"},
      {{"eeprom", "export", "none.bin", "--ihex", "no/such/x.hex"},
       "",
       2,
       "no/such/x.hex cannot be written (No such file or directory)"},
  };
  // A full image of 256 bytes, so the commands that read it have nothing to refuse but their
  // output.
  write_file("none.bin", std::string(256, '\0'));
  for (const auto& c : cases) {
    const Ran r = lab(c.args, "", c.out);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator("."))
    left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // Exactly the two inputs and the runner's two files: no folder "no", no partly written report or
  // export and no temporary file may remain.
  EXPECT_EQ(left, (std::vector<std::string>{"lab.err", "lab.out", "none.bin", "s.yaml"}));
}

} // namespace
