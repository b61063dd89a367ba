// pesadora-lab eeprom and run, as a user runs them: images in a temporary folder, compared
// with what the simulator itself reads and writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/lab/lab_process.h"
#include "tests/support/images.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using labtest::Ran;

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

// Checks the image commands from the outside: a test writes an image, runs a command line through
// `lab`, and judges the exit status, the two output streams and the files left behind. The steps
// of a test share the current folder, so a file that one command writes is often the input of the
// next, and their order matters. Expected results come from the first-start image with a few cells
// changed, from xxd and objcopy, or from the simulator run by `run_keys`. Across the tests, status
// 0 is success, 1 is a difference found or an expectation not met, and 2 is a refusal.
class LabEeprom : public testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so no test sees the images of another.
  support::TempDir dir;
};

// Goes from a clean image to one with odd values, a short one and a missing one. The rows are
// matched with their exact spacing, so a change to the column layout of `show` breaks these checks
// too.
TEST_F(LabEeprom, ShowNamesTheStateTheEntriesAndTheOtherCells) {
  write_file("first.bin", support::first_start_image());
  const Ran first = lab({"eeprom", "show", "first.bin"});
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.out.find("256 bytes; valid"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("senal/N            28-31          1024  1..1024       1024\n"),
            std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("every other cell is 0"), std::string::npos);
  // `!` marks a value outside its limits and `[` a narrowed one, so a clean image must print
  // neither anywhere.
  EXPECT_EQ(first.out.find('!'), std::string::npos);
  EXPECT_EQ(first.out.find('['), std::string::npos);

  // N lies in cells 28 to 31, lowest byte first: 1024 is 00 04 00 00. Putting FF in cell 28 makes
  // it 0x04FF, which is 1279 and above the limit of 1024. Cells 200 and 255 belong to no entry and
  // must be listed on their own.
  std::string odd = support::first_start_image();
  odd[28] = '\xFF'; // N = 1279
  odd[255] = '\xFF';
  odd[200] = 7;
  write_file("odd.bin", odd);
  const Ran o = lab({"eeprom", "show", "odd.bin"});
  EXPECT_NE(o.out.find("1279  1..1024       1024   ! outside its limits"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("  200: 0x07\n  255: 0xFF (the bootloader request)"), std::string::npos)
      << o.out;

  // The first 17 bytes are cells 0 to 16, so the cells that read as 0 begin at 17.
  write_file("short.bin", support::first_start_image().substr(0, 17));
  const Ran s = lab({"eeprom", "show", "short.bin"});
  EXPECT_NE(s.out.find("17 bytes, short: the start-up sees cells 17 to 255 as 0"),
            std::string::npos)
      << s.out;
  EXPECT_NE(lab({"eeprom", "show", "none.bin"}).out.find("missing"), std::string::npos);
  // With no file named, `show` falls back to eeprom.bin, which this test never creates.
  EXPECT_NE(lab({"eeprom", "show"}).out.find("eeprom.bin: missing"), std::string::npos);
}

// The start-up narrows the four cells to the variable: tdescarga keeps its low 16 bits,
// lenguaje its low 8, senal/Zero its low 16 as a signed number.
TEST_F(LabEeprom, ShowGivesTheValueTheStartUpLoadsAndMarksANarrowedOne) {
  // Each change touches only cells above the variable's width, so the loaded value stays and the
  // bracket shows the whole four-cell number. For tdescarga, 0x00010014 is 65536 + 20 = 65556, and
  // its low 16 bits are still 20. For lenguaje, 0x0101 is 257 with a low byte of 1. For
  // senal/Zero, 0x7F0000 is 8323072 with low 16 bits of 0.
  std::string img = support::first_start_image();
  img[14] = 1;    // tdescarga: cells 0x00010014
  img[49] = 1;    // lenguaje: cells 0x00000101
  img[38] = 0x7F; // senal/Zero: cells 0x007F0000
  write_file("e.bin", img);
  const Ran r = lab({"eeprom", "show", "e.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("tdescarga          12-15            20  0..127        20   [65556]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("others/lenguaje    48-51             1  1..2          1   [257]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("senal/Zero         36-39             0  -1024..1023   0   [8323072]\n"),
            std::string::npos)
      << r.out;
  // The newline right after the default proves that an entry which is not narrowed gets no
  // bracket.
  EXPECT_NE(r.out.find("senal/N            28-31          1024  1..1024       1024\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n[N]: the cells hold N, more than the variable keeps"), std::string::npos)
      << r.out;

  // The simulator loads what show says.
  write_file("eeprom.bin", img);
  EXPECT_NE(support::run_keys("", 2).out.find("* tdescarga        20*"), std::string::npos);
}

// A missing image is what the start-up finds, said in words; a short one reads as 0 past
// its end; either way the status is 0.
TEST_F(LabEeprom, AMissingImageIsAllZeroForEverySubCommand) {
  write_file("first.bin", support::first_start_image());
  // The expected dump and hex file are made by xxd and objcopy from 256 real zero bytes, so the
  // command is held to the format of those tools and not to its own idea of it.
  const std::string zeros(256, '\0');
  write_file("zeros.bin", zeros);
  ASSERT_EQ(std::system("xxd zeros.bin > zeros.xxd"), 0); // NOLINT(cert-env33-c): fixed command
  ASSERT_EQ(std::system("objcopy -I binary -O ihex zeros.bin zeros.hex"), 0); // NOLINT

  // The note about the missing file goes to the error stream, which leaves the standard output
  // equal to the dump byte for byte.
  const Ran hex = lab({"eeprom", "show", "--hex", "nosuch.bin"});
  EXPECT_EQ(hex.status, 0);
  EXPECT_EQ(hex.out, read_file("zeros.xxd"));
  EXPECT_NE(hex.err.find("nosuch.bin: missing"), std::string::npos) << hex.err;

  const Ran diff = lab({"eeprom", "diff", "nosuch.bin", "first.bin"});
  EXPECT_EQ(diff.status, 1) << diff.err;
  EXPECT_NE(diff.out.find("tdescarga      cells 12-15: 0 -> 20\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("cell 0 (the marker): 0x00 -> 0xAA\n"), std::string::npos);
  EXPECT_NE(diff.err.find("nosuch.bin: missing"), std::string::npos) << diff.err;
  // A missing image and a file of 256 zeros count as equal, so the status is 0 although the note
  // is still due for the first name.
  EXPECT_EQ(lab({"eeprom", "diff", "nosuch.bin", "zeros.bin"}).status, 0);

  const Ran exp = lab({"eeprom", "export", "nosuch.bin", "out.hex"});
  EXPECT_EQ(exp.status, 0) << exp.err;
  EXPECT_EQ(read_file("out.hex"), read_file("zeros.hex"));
  EXPECT_NE(exp.err.find("nosuch.bin: missing"), std::string::npos);

  // `set` is the exception to the zeros: for a file that does not exist it starts from the
  // first-start image and then stores the value. Cell 29 has to be cleared as well, because 1024
  // keeps its 04 there and N would otherwise read 0x0405, which is 1029.
  EXPECT_EQ(lab({"eeprom", "set", "new.bin", "N=5"}).status, 0);
  std::string want = support::first_start_image();
  want[28] = 5;
  want[29] = 0;
  EXPECT_EQ(read_file("new.bin"), want);
  // Reading a missing image must not create it, neither for `show` and `diff` nor for `export`.
  EXPECT_FALSE(fs::exists("nosuch.bin"));
}

// The dump must hold the bytes of the file and no padding up to 256, or the way back through xxd
// would give a longer file.
TEST_F(LabEeprom, HexOfAShortFileIsItsBytesAsXxdPrintsThem) {
  // Twenty bytes make one full xxd line of 16 and a second line of 4, which tests the padding
  // before the text column. The last literal stands apart because a hex escape takes every hex
  // digit that follows, so `\x80ab` would be read as a single escape.
  const std::string bytes = "\xAA\x01\x02\x03" + std::string(12, 'x') + "\x7F\x80" + "ab";
  write_file("short.bin", bytes);
  const Ran r = lab({"eeprom", "show", "--hex", "short.bin"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(std::system("xxd short.bin > xxd.txt"), 0); // NOLINT(cert-env33-c): fixed command
  EXPECT_EQ(r.out, read_file("xxd.txt"));
  EXPECT_NE(r.err.find("short.bin: 20 bytes, short: the start-up sees cells 20 to 255 as 0"),
            std::string::npos)
      << r.err;
  write_file("dump.txt", r.out);
  ASSERT_EQ(std::system("xxd -r dump.txt > back.bin"), 0); // NOLINT(cert-env33-c): fixed command
  EXPECT_EQ(read_file("back.bin"), bytes);
}

// A file that cannot be read, or is larger than an EEPROM, is status 2 with the reason, for
// every sub-command, and no file is written.
TEST_F(LabEeprom, AnUnreadableOrLargeImageIsRefusedWithTheReason) {
  fs::create_directory("dir.bin");
  write_file("big.bin", support::first_start_image() + "x");
  // This is the end record of Intel HEX alone: a valid file without data, so a refused `import`
  // can only be due to the image it should write to.
  write_file("ok.hex", ":00000001FF\n");
  // The three files fail in different ways. /dev/zero has no end, so the command can report it as
  // too large only if it stops reading once it is past 256 bytes.
  const struct {
    const char* file;
    const char* reason;
  } files[] = {{"dir.bin", "dir.bin is a folder, not a file"},
               {"big.bin", "big.bin is larger than 256 bytes"},
               {"/dev/zero", "/dev/zero is larger than 256 bytes"}};
  for (const auto& f : files) {
    // For `import` the bad file is the destination and for the others it is the source, yet the
    // reason given must be the same.
    const std::vector<std::vector<std::string>> commands = {
        {"show", f.file},          {"show", "--hex", f.file},     {"set", f.file, "N=5"},
        {"diff", f.file, "x.bin"}, {"export", f.file, "out.hex"}, {"import", "ok.hex", f.file}};
    for (const auto& c : commands) {
      std::vector<std::string> args = {"eeprom"};
      args.insert(args.end(), c.begin(), c.end());
      const Ran r = lab(args);
      EXPECT_EQ(r.status, 2) << c[0] << " " << f.file;
      EXPECT_NE(r.err.find("pesadora-lab: " + std::string(f.reason)), std::string::npos)
          << c[0] << " " << f.file << ": " << r.err;
      EXPECT_EQ(r.out, "") << c[0] << " " << f.file;
    }
  }
  // `set` and `import` both had big.bin as their target, so its bytes show that the refusal came
  // before any writing.
  EXPECT_EQ(read_file("big.bin"), support::first_start_image() + "x");
  EXPECT_FALSE(fs::exists("out.hex"));
}

// In a shared folder (sticky and writable by all, as /tmp is) a link that another user made
// is refused by every command that reads an image, as the start-up and every save refuse it:
// never followed to a file of the user who runs the command.
TEST_F(LabEeprom, AnotherUsersLinkInASharedFolderIsReadByNoCommand) {
  // Only a privileged process may give a file to another user, so without root the test is skipped
  // and does not fail.
  if (::geteuid() != 0) GTEST_SKIP() << "run as root, to give a link to another user";
  write_file("mine.bin", support::first_start_image());
  fs::create_directory("shared");
  // The mode is set separately because the umask can take bits away from a newly created folder.
  ASSERT_EQ(::chmod("shared", 01777), 0);
  fs::create_symlink(fs::absolute("mine.bin"), "shared/img.bin");
  // `lchown` changes the owner of the link itself, where `chown` would follow it and give away
  // mine.bin.
  ASSERT_EQ(::lchown("shared/img.bin", 65534, 65534), 0);
  // `test` takes its image from the scenario, so the link has to be named inside the file.
  write_file("s.yaml", "eeprom: shared/img.bin\nsteps:\n  - wait: 1\n");
  const std::string refused =
      "shared/img.bin is a link that another user made in a shared folder, so it is not followed";
  const std::vector<std::vector<std::string>> commands = {
      {"eeprom", "show", "shared/img.bin"},
      {"eeprom", "show", "--hex", "shared/img.bin"},
      {"eeprom", "diff", "shared/img.bin", "mine.bin"},
      {"eeprom", "export", "shared/img.bin", "out.hex"},
      {"picture", "--eeprom", "shared/img.bin", "-"},
      {"test", "s.yaml"}};
  for (const auto& c : commands) {
    const Ran r = lab(c);
    EXPECT_NE(r.status, 0) << c[1];
    EXPECT_NE(r.err.find(refused), std::string::npos) << c[1] << ": " << r.err;
    EXPECT_EQ(r.out.find("Weigth"), std::string::npos) << c[1];
    // `show` prints this word for a first-start image, so finding it would mean that the linked
    // file was read in spite of the message.
    EXPECT_EQ(r.out.find("valid"), std::string::npos) << c[1];
  }
  EXPECT_FALSE(fs::exists("out.hex"));
}

// The folder on the path does not exist, so it is the writing that fails. The missing source of
// `export` is no obstacle, since it reads as zeros.
TEST_F(LabEeprom, AnImageThatCannotBeWrittenIsStatus2WithTheReason) {
  write_file("ok.hex", ":00000001FF\n");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"set", "/nonexistent/dir/e.bin", "N=5"},
                                             {"import", "ok.hex", "/nonexistent/dir/e.bin"},
                                             {"export", "nosuch.bin", "/nonexistent/dir/e.hex"}}) {
    std::vector<std::string> all = {"eeprom"};
    all.insert(all.end(), args.begin(), args.end());
    const Ran r = lab(all);
    EXPECT_EQ(r.status, 2) << args[0];
    // The prefix stops before the extension so that it fits both e.bin and e.hex.
    EXPECT_NE(r.err.find("/nonexistent/dir/e."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(No such file or directory)"), std::string::npos) << r.err;
  }
}

// A file its owner made read-only is refused by every sub-command that writes, the superuser's
// run included, as every file the workbench writes.
TEST_F(LabEeprom, AReadOnlyFileIsRefusedByEverySubCommandThatWrites) {
  // The record stores one byte, 07, at address 0x0010, which is cell 16. Its checksum brings the
  // sum to zero: 01 + 10 + 07 is 0x18, and 0x18 + 0xE8 is 0x100. The import would therefore change
  // ro.bin if it were let through.
  write_file("ok.hex", ":0100100007E8\n:00000001FF\n");
  write_file("ro.bin", support::first_start_image());
  write_file("ro.hex", "kept");
  ::chmod("ro.bin", 0444);
  ::chmod("ro.hex", 0444);
  // The mode does not stop the superuser from opening a file for writing, so the refusal cannot
  // rest on a failed open. In the last case the source is read-only too, but the message names
  // only ro.hex: reading such a file is allowed.
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"set", "ro.bin", "N=5"}, "pesadora-lab: ro.bin is read-only, so it is left as it is\n"},
      {{"set", "ro.bin", "--cell", "3=1"},
       "pesadora-lab: ro.bin is read-only, so it is left as it is\n"},
      {{"import", "ok.hex", "ro.bin"},
       "pesadora-lab: ro.bin is read-only, so it is left as it is\n"},
      {{"export", "ro.bin", "ro.hex"},
       "pesadora-lab: ro.hex is read-only, so it is left as it is\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> all = {"eeprom"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    const Ran r = lab(all);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.said);
  }
  EXPECT_EQ(read_file("ro.bin"), support::first_start_image());
  EXPECT_EQ(read_file("ro.hex"), "kept");
  // The mode must survive as well, which rules out a command that replaces the file or lifts its
  // protection.
  EXPECT_EQ(fs::status("ro.bin").permissions(), fs::perms(0444));
}

// Covers a bare name, a name with its menu path, a negative number, a hex number and a raw cell in
// one command, on a file that does not exist yet.
TEST_F(LabEeprom, SetStoresValuesTheSimulatorThenShows) {
  const Ran r = lab({"eeprom", "set", "eeprom.bin", "tdescarga=99", "senal/Zero=-5", "N=0x3E8",
                     "--cell", "255=0xFF"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = read_file("eeprom.bin");
  ASSERT_EQ(file.size(), 256U);
  // -5 is stored across all four cells with its sign extended: 0xFFFFFFFB, lowest byte first.
  EXPECT_EQ(file.substr(36, 4), "\xFB\xFF\xFF\xFF");
  EXPECT_EQ(file[255], '\xFF');
  const Ran shown = lab({"eeprom", "show"});
  EXPECT_NE(shown.out.find("tdescarga          12-15            99"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("senal/N            28-31          1000"), std::string::npos);
  // The simulator is the second witness: it must load from the same file the value that `show`
  // printed.
  const auto sim = support::run_keys("", 2);
  EXPECT_NE(sim.out.find("* tdescarga        99*"), std::string::npos);
}

TEST_F(LabEeprom, EveryRefusedSetLeavesTheFileByteForByte) {
  std::string img = support::first_start_image();
  // This cell makes the image differ from a first-start one, so a refused command that wrote the
  // defaults back would be noticed.
  img[3] = 9;
  write_file("eeprom.bin", img);
  // The pairs that begin with a valid `Zero=1` matter most: the second part is refused, and the
  // file must not keep the first, so everything is checked before anything is written. Duplicates
  // are found by what they mean and not by their text: N and senal/N are one entry, 10 and 0x0A
  // are one cell.
  const std::vector<std::vector<std::string>> refused = {
      {"N=2000"},
      {"N=0"},
      {"Nope=1"},
      {"N"},
      {"adc0=1"},
      {"N=abc"},
      {"Zero=1", "N=5000"},
      {"Zero=1", "--cell", "256=1"},
      {"--cell", "1=300"},
      {"--cell", "x=1"},
      {"idioma=3"},
      // One rule for the number's text, and each entry and cell at most once, by any name.
      {"N= 5"},
      {"N=5 "},
      {"--cell", " 3=1"},
      {"N=5", "N=6"},
      {"N=5", "senal/N=6"},
      {"--cell", "10=3", "--cell", "0x0A=0x0B"},
  };
  for (const auto& args : refused) {
    std::vector<std::string> all = {"eeprom", "set", "eeprom.bin"};
    all.insert(all.end(), args.begin(), args.end());
    const Ran r = lab(all);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("pesadora-lab: "), std::string::npos) << args[0];
    EXPECT_EQ(read_file("eeprom.bin"), img) << args[0];
  }
  // The message quotes the second of the two arguments, spelled as the user gave it.
  EXPECT_EQ(lab({"eeprom", "set", "eeprom.bin", "N=5", "senal/N=6"}).err,
            "pesadora-lab: senal/N=6: this entry is given twice\n");
  EXPECT_EQ(lab({"eeprom", "set", "eeprom.bin", "--cell", "10=3", "--cell", "0x0A=0x0B"}).err,
            "pesadora-lab: --cell 0x0A=0x0B: this cell is given twice\n");
}

// The whole output is compared, so the order is fixed too: here it follows the cells upward.
TEST_F(LabEeprom, DiffNamesTheEntriesAndCells) {
  std::string b = support::first_start_image();
  b[28] = '\xE8';
  b[29] = 3; // N 1000
  b[255] = '\xFF';
  // Cell 15 is the highest byte, so the number becomes 0x01000014, which is 16777236, while its
  // low 16 bits stay 20. `diff` must still report it, with the whole number in brackets.
  b[15] = 1; // tdescarga's cells change; the value the start-up loads does not
  write_file("a.bin", support::first_start_image());
  write_file("b.bin", b);
  const Ran r = lab({"eeprom", "diff", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "tdescarga      cells 12-15: 20 -> 20 [16777236]\n"
                   "senal/N        cells 28-31: 1024 -> 1000\n"
                   "cell 255 (the bootloader request): 0x00 -> 0xFF\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lab({"eeprom", "diff", "a.bin", "a.bin"}).status, 0);
}

// expect-saved reads the cells as the start-up does: garbage in the cells above the
// variable's width is not part of the value.
TEST_F(LabEeprom, ExpectSavedIsTheValueTheStartUpLoads) {
  // The cells of tdescarga hold 0x80010014 and those of lenguaje 0xFF000301, whose low 16 and low
  // 8 bits are 20 and 1. The same values are asked of the saved cells before a pass, then of the
  // variables and the picture after one.
  write_file("garbage.yaml", "eeprom: {cells: {14: 0x01, 15: 0x80, 49: 0x03, 51: 0xFF}}\n"
                             "steps:\n"
                             "  - expect-saved: {tdescarga: 20, lenguaje: 1}\n"
                             "  - wait: 1\n"
                             "  - expect-value: {tdescarga: 20, lenguaje: 1}\n"
                             "  - expect-row: {row: 3, is: \"* tdescarga        20*\"}\n");
  const Ran r = lab({"test", "garbage.yaml"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The reverse case: 65556 is what all four cells hold, so expecting it must fail with status 1,
  // and the message gives the loaded 20.
  write_file("raw.yaml", "eeprom: {cells: {14: 0x01}}\n"
                         "steps:\n"
                         "  - expect-saved: {tdescarga: 65556}\n");
  const Ran raw = lab({"test", "raw.yaml"});
  EXPECT_EQ(raw.status, 1);
  EXPECT_NE(raw.out.find("tdescarga: expected 65556 (0x10014), saved 20 (0x14)"), std::string::npos)
      << raw.out;
}

// run --passes: the program's bytes at any speed, and only the file it was given.
TEST_F(LabEeprom, RunGivesTheProgramsBytesAtAnySpeedAndWritesOnlyItsFile) {
  const std::string keys = "ccvxxxvcccccvccv";
  const auto program = support::run_keys(keys, 300);
  fs::remove("eeprom.bin");
  write_file("keys", keys);
  // The commands run in a new, empty folder, so any file found there is their own work. The keys
  // stay one level up for the same reason.
  fs::create_directory("run");
  fs::current_path("run");
  const Ran max = lab({"run", "--passes", "300", "--eeprom", "mine.bin"}, "../keys");
  EXPECT_EQ(max.status, 0) << max.err;
  EXPECT_EQ(max.out, program.out);
  EXPECT_TRUE(fs::exists("mine.bin"));
  EXPECT_FALSE(fs::exists("eeprom.bin"));
  // At the pace the Pacer tests check, speed 1 is about 209 passes a second, so 300 passes at
  // speed 50 take about 29 ms. The pacing may change only the time taken, not the bytes. With
  // `none` for the image no eeprom.bin may appear.
  const Ran slow = lab({"run", "--speed", "50", "--passes", "300", "--eeprom", "none"}, "../keys");
  EXPECT_EQ(slow.out, program.out);
  EXPECT_FALSE(fs::exists("eeprom.bin"));
  fs::current_path("..");
  // A speed is `max` or a plain number within bounds, so a word and a negative number are both
  // refused.
  EXPECT_EQ(lab({"run", "--speed", "fast"}).status, 2);
  EXPECT_EQ(lab({"run", "--speed", "-1"}).status, 2);
}

} // namespace
