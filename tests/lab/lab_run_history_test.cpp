// pesadora-lab run --history through pipes: the file it refuses before the firmware starts,
// the scenario written at each end a pipe can give (the passes counted, the firmware's exit,
// a signal, an output that cannot be written) and replayed by the real `test`, and a run whose
// output is the same with the history as without it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/lab/lab_process.h"
#include "tests/support/images.h"

namespace {

using labtest::lab;
using labtest::Ran;
using support::read_file;
using support::write_file;

class LabRunHistory : public testing::Test {
protected:
  support::TempDir dir;

  // The real test command on the file: it passes, and nothing else.
  static void replays(const std::string& file) {
    const Ran t = lab({"test", file});
    EXPECT_EQ(t.status, 0) << t.out << t.err << read_file(file);
    EXPECT_NE(t.out.find("1 passed, 0 failed"), std::string::npos) << t.out;
  }
};

// A saved image: the marker and tdescarga 30, the rest as a first start leaves it.
std::string saved_image() {
  std::string img = support::first_start_image();
  img[12] = 30;
  return img;
}

TEST_F(LabRunHistory, AFileThatCannotTakeTheScenarioIsRefusedBeforeTheRun) {
  write_file("old.yaml", "steps:\n  - wait: 1\n");
  write_file("ro.yaml", "steps:\n  - wait: 1\n");
  ::chmod("ro.yaml", 0444);
  std::filesystem::create_directory("folder");
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--history", "old.yaml"}, "pesadora-lab: old.yaml already exists; --force replaces it\n"},
      {{"--history", "folder"},
       "pesadora-lab: the run's scenario folder cannot be written (Is a directory)\n"},
      {{"--force", "--history", "folder/"},
       "pesadora-lab: the run's scenario folder/ cannot be written (Is a directory)\n"},
      {{"--history", "no/such/h.yaml"},
       "pesadora-lab: the run's scenario no/such/h.yaml cannot be written (No such file or "
       "directory)\n"},
      {{"--force", "--history", "/dev/null"},
       "pesadora-lab: the run's scenario /dev/null is not a regular file\n"},
      {{"--force", "--history", "ro.yaml"},
       "pesadora-lab: the run's scenario ro.yaml is read-only, so it is left as it is\n"},
      {{"--history", ""},
       "pesadora-lab: the run's scenario  cannot be written (No such file or directory)\n"},
      {{"--force"}, "pesadora-lab: --force requires --history\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"run", "--passes", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = lab(args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find("Run with --help")), c.said);
    EXPECT_EQ(r.out, "") << "the firmware started";
  }
  EXPECT_EQ(read_file("old.yaml"), "steps:\n  - wait: 1\n");
  EXPECT_FALSE(std::filesystem::exists("eeprom.bin"));
  EXPECT_FALSE(std::filesystem::exists("no"));
}

// Each run's scenario is the run itself: the keys with their passes, its end, and at the end
// the picture and cells it showed; the program's own output does not change with it.
TEST_F(LabRunHistory, TheScenarioAtTheEndReplaysTheRun) {
  const struct {
    const char* name;
    std::string keys;
    std::string image; // eeprom.bin before the run; empty: none
    std::vector<std::string> args;
    int status;
    const char* has; // in the scenario
  } cases[] = {
      {"keys then idle passes", "ccvxxxv", "", {"--passes", "60"}, 0, "  - wait: 53\n"},
      {"the folder's image", "ccvxv", saved_image(), {"--passes", "9"}, 0, "{12: 31}"},
      {"no pass at all", "", "", {"--passes", "0"}, 0, "eeprom: none\n"},
      {"bytes that are no key", "c\x1b[Ax", "", {"--passes", "8"}, 0, "{raw: \"\\x1b[A\"}"},
      {"the firmware's exit", "cccccvcv", "", {}, 1, "  - expect-exit: 1\n"},
      {"the exit from a saved image", "cccccvcv", saved_image(), {}, 1, "{cells: {12: 30}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = [&] {
      std::filesystem::remove("eeprom.bin");
      if (!c.image.empty()) write_file("eeprom.bin", c.image);
    };
    start();
    write_file("keys", c.keys);
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran plain = lab(args, "keys");
    const std::string saved = read_file("eeprom.bin");
    start();
    args.insert(args.end(), {"--force", "--history", "h.yaml"});
    const Ran r = lab(args, "keys");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(plain.status, c.status) << plain.err;
    EXPECT_EQ(r.out, plain.out) << "the history changed the run";
    EXPECT_EQ(read_file("eeprom.bin"), saved) << "the history changed the file";
    const std::string scenario = read_file("h.yaml");
    EXPECT_EQ(scenario.rfind("# Recorded with pesadora-lab run;", 0), 0U) << scenario;
    EXPECT_NE(scenario.find(c.has), std::string::npos) << scenario;
    EXPECT_NE(scenario.find("  - expect-lcd: |\n"), std::string::npos) << scenario;
    EXPECT_EQ(r.err.rfind("pesadora-lab: wrote h.yaml (", 0), 0U) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one sentence: " << r.err;
    std::filesystem::remove("eeprom.bin");
    replays("h.yaml");
  }
}

// An output that cannot be written ends the run with status 1 as without the history, the
// scenario written first.
TEST_F(LabRunHistory, LostOutputEndsTheRunWithItsScenario) {
  if (!support::is_character_device("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write_file("keys", "ccvx");
  const Ran r = lab({"run", "--eeprom", "none", "--history", "h.yaml"}, "keys", "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("pesadora-lab: wrote h.yaml (", 0), 0U) << r.err;
  EXPECT_NE(r.err.find("standard output cannot be written (No space left on device)"),
            std::string::npos)
      << r.err;
  replays("h.yaml");
}

// A signal ends the run after the pass under way, as without the history; the scenario is
// written and the status is 0, as record's Ctrl-C.
TEST_F(LabRunHistory, ASignalEndsTheRunWithItsScenario) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove("h.yaml");
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const int err = ::open("lab.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = support::spawn(
        {PESADORA_LAB, "run", "--eeprom", "none", "--speed", "1", "--history", "h.yaml"},
        {in, pipe_fds[1], err, false, nullptr});
    ::close(pipe_fds[1]);
    ::close(in);
    ::close(err);
    support::Drain out(pipe_fds[0], 0);
    // The start-up's lines and the first picture: the run is under way.
    ASSERT_TRUE(out.wait_for_bytes(58 + 144, std::chrono::seconds(30)));
    ::kill(pid, sig);
    const int status = support::wait_for(pid, std::chrono::seconds(30));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("lab.err").rfind("pesadora-lab: wrote h.yaml (", 0), 0U)
        << read_file("lab.err");
    replays("h.yaml");
  }
}

TEST_F(LabRunHistory, HelpNamesTheOptions) {
  const Ran r = lab({"run", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* shown : {"--history FILE", "--force", "scenario"}) {
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  }
}

} // namespace
