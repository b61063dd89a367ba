// pesadora-lab record through pipes: what it refuses before a session starts, at once and
// with nothing left behind, and the help that names its values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/lab/lab_process.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using labtest::Ran;
using support::read_file;
using support::write_file;

class LabRecordTest : public testing::Test {
protected:
  support::TempDir dir;

  // The folder's files, apart from the runner's own lab.out and lab.err.
  static std::vector<std::string> files() {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
      const std::string name = e.path().lexically_relative(".").string();
      if (name != "lab.out" && name != "lab.err") left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    return left;
  }
};

// Standard input is /dev/null, so a refusal that did not come at once would be a session
// waiting for a signal: the test would never end.
TEST_F(LabRecordTest, AFileThatCannotBeWrittenIsRefusedBeforeTheSession) {
  write_file("old.yaml", "steps:\n  - wait: 1\n");
  write_file("ro.yaml", "steps:\n  - wait: 1\n");
  ::chmod("ro.yaml", 0444); // read-only for everyone, the superuser included
  std::filesystem::create_directory("folder");
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"record", "old.yaml"}, "pesadora-lab: old.yaml already exists; --force replaces it\n"},
      {{"record", "no/such/s.yaml"},
       "pesadora-lab: the recording no/such/s.yaml cannot be written (No such file or "
       "directory)\n"},
      {{"record", "folder"},
       "pesadora-lab: the recording folder cannot be written (Is a directory)\n"},
      {{"record", "--force", "folder/"},
       "pesadora-lab: the recording folder/ cannot be written (Is a directory)\n"},
      {{"record", "old.yaml/s.yaml"},
       "pesadora-lab: the recording old.yaml/s.yaml cannot be written (Not a directory)\n"},
      {{"record", "--force", "/dev/null"},
       "pesadora-lab: the recording /dev/null is not a regular file\n"},
      {{"record", "--force", "ro.yaml"},
       "pesadora-lab: the recording ro.yaml is read-only, so it is left as it is\n"},
      {{"record", ""},
       "pesadora-lab: the recording  cannot be written (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    const Ran r = lab(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_file("old.yaml"), "steps:\n  - wait: 1\n");
  EXPECT_EQ(read_file("ro.yaml"), "steps:\n  - wait: 1\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"folder", "old.yaml", "ro.yaml"}));
}

// The starting image is read as every command reads an image: one that is no image is refused
// before the session, never recorded as 256 cells of what it happened to give.
TEST_F(LabRecordTest, AStartingImageThatIsNoImageIsRefusedBeforeTheSession) {
  write_file("long.bin", std::string(257, '\x11'));
  std::filesystem::create_directory("folder");
  const struct {
    const char* image;
    const char* said;
  } cases[] = {
      {"/dev/zero", "pesadora-lab: /dev/zero is larger than 256 bytes, the most such a file may "
                    "hold\n"},
      {"long.bin", "pesadora-lab: long.bin is larger than 256 bytes, the most such a file may "
                   "hold\n"},
      {"folder", "pesadora-lab: folder is a folder, not a file\n"},
  };
  for (const auto& c : cases) {
    const Ran r = lab({"record", "--eeprom", c.image, "new.yaml"});
    EXPECT_EQ(r.status, 2) << c.image;
    EXPECT_EQ(r.err, c.said);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"folder", "long.bin"}));
}

// The superuser writes into any folder, so only another user can see this refusal.
TEST_F(LabRecordTest, AReadOnlyFolderIsRefusedBeforeTheSession) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write into a read-only folder";
  std::filesystem::create_directory("ro");
  ::chmod("ro", 0555);
  const Ran r = lab({"record", "ro/s.yaml"});
  ::chmod("ro", 0755);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "pesadora-lab: the recording ro/s.yaml cannot be written (Permission denied)\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"ro"}));
}

// A file that may be written, new or forced, passes; then the keys must come from a terminal.
TEST_F(LabRecordTest, AStandardInputThatIsNoTerminalIsRefusedAtOnce) {
  write_file("old.yaml", "steps:\n  - wait: 1\n");
  write_file("keys", "ccv");
  write_file("short.bin", "\xAA");
  const std::vector<std::vector<std::string>> runs = {
      {"record", "new.yaml"},
      {"record", "--force", "old.yaml"},
      {"record", "--eeprom", "none", "new.yaml"},
      {"record", "--eeprom", "missing.bin", "new.yaml"},
      {"record", "--eeprom", "short.bin", "new.yaml"}};
  for (const auto& args : runs) {
    for (const char* in : {"", "keys"}) {
      const Ran r = lab(args, in);
      EXPECT_EQ(r.status, 2) << args.back();
      EXPECT_EQ(r.err, "pesadora-lab: record reads its keys from a terminal, and standard input "
                       "is not one\n");
    }
  }
  EXPECT_EQ(read_file("old.yaml"), "steps:\n  - wait: 1\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"keys", "old.yaml", "short.bin"}));
}

TEST_F(LabRecordTest, HelpNamesTheValues) {
  const Ran r = lab({"record", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* shown : {"record [OPTIONS] FILE", "--eeprom PATH|none", "--force",
                            "Enter adds a checkpoint", "Ctrl-D or Ctrl-C"}) {
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  }
}

} // namespace
