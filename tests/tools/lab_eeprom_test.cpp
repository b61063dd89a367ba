// pesadora-lab eeprom and run, as a user runs them: images in a temporary folder, compared
// with what the simulator itself reads and writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/images.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/lab_process.h"

namespace {

using labtest::lab;
using labtest::Ran;

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

// Runs the lab tool as a child process in a fresh current directory and checks its exit status,
// its output and the bytes of the files it leaves. The fixture's directory is entered before each
// test body, so the relative names given to the tool, to the helpers and to shell commands all
// mean the same files. Images start from the first-start image with chosen cells changed, and the
// simulator, xxd and objcopy serve as independent references.
class LabEeprom : public testing::Test {
protected:
  support::TempDir dir;
};

TEST_F(LabEeprom, ShowNamesTheStateTheEntriesAndTheOtherCells) {
  write_file("first.bin", support::first_start_image());
  const Ran first = lab({"eeprom", "show", "first.bin"});
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.out.find("256 bytes; valid"), std::string::npos) << first.out;
  // The line feed right after the last column shows that no mark follows a value inside its
  // limits.
  EXPECT_NE(first.out.find("senal/N            28-31          1024  1..1024       1024\n"),
            std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("every other cell is 0"), std::string::npos);
  EXPECT_EQ(first.out.find('!'), std::string::npos);

  // Entries are stored low byte first: 1024 is 00 04 00 00, so FF in cell 28 gives 0x04FF, which
  // is 1279.
  std::string odd = support::first_start_image();
  odd[28] = '\xFF'; // N = 1279
  odd[255] = '\xFF';
  odd[200] = 7;
  write_file("odd.bin", odd);
  const Ran o = lab({"eeprom", "show", "odd.bin"});
  EXPECT_NE(o.out.find("1279  1..1024       1024   ! outside its limits"), std::string::npos)
      << o.out;
  // The two lines are matched as one string, so a cell listed between 200 and 255 would fail the
  // test.
  EXPECT_NE(o.out.find("  200: 0x07\n  255: 0xFF (the bootloader request)"), std::string::npos)
      << o.out;

  write_file("short.bin", support::first_start_image().substr(0, 17));
  EXPECT_NE(lab({"eeprom", "show", "short.bin"}).out.find("17 bytes, short"), std::string::npos);
  EXPECT_NE(lab({"eeprom", "show", "none.bin"}).out.find("missing"), std::string::npos);
  // With no file named, show falls back to eeprom.bin, which nothing has written in this
  // directory.
  EXPECT_NE(lab({"eeprom", "show"}).out.find("eeprom.bin: missing"), std::string::npos);
}

TEST_F(LabEeprom, HexRoundTripsThroughXxd) {
  std::string img = support::first_start_image();
  // The products wrap at 256 (cell 100 holds 300 - 256 = 44), which mixes printable and
  // unprintable bytes for the text column of the dump.
  for (std::size_t c = 100; c < 256; ++c) img[c] = static_cast<char>(c * 3);
  write_file("img.bin", img);
  const Ran r = lab({"eeprom", "show", "--hex", "img.bin"});
  write_file("img.hex", r.out);
  ASSERT_EQ(std::system("xxd -r img.hex > back.bin"), 0); // NOLINT(cert-env33-c): fixed command
  EXPECT_EQ(read_file("back.bin"), img);
  ASSERT_EQ(std::system("xxd img.bin > xxd.txt"), 0); // NOLINT(cert-env33-c): fixed command
  EXPECT_EQ(r.out, read_file("xxd.txt"));
}

TEST_F(LabEeprom, SetStoresValuesTheSimulatorThenShows) {
  // Covers a short name, a name with its group, a negative number, a hexadecimal one and a raw
  // cell in a single call.
  const Ran r = lab({"eeprom", "set", "eeprom.bin", "tdescarga=99", "senal/Zero=-5", "N=0x3E8",
                     "--cell", "255=0xFF"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = read_file("eeprom.bin");
  ASSERT_EQ(file.size(), 256U);
  // -5 as a 32-bit two's complement number, low byte first, in cells 36 to 39.
  EXPECT_EQ(file.substr(36, 4), "\xFB\xFF\xFF\xFF");
  EXPECT_EQ(file[255], '\xFF');
  const Ran shown = lab({"eeprom", "show"});
  EXPECT_NE(shown.out.find("tdescarga          12-15            99"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("senal/N            28-31          1000"), std::string::npos);
  // The simulator starts in this same directory and so loads the eeprom.bin just set.
  const auto sim = support::run_keys("", 2);
  EXPECT_NE(sim.out.find("* tdescarga        99*"), std::string::npos);
}

TEST_F(LabEeprom, EveryRefusedSetLeavesTheFileByteForByte) {
  std::string img = support::first_start_image();
  // One cell differs from a first start's image, so a file rewritten with defaults would not pass
  // as untouched.
  img[3] = 9;
  write_file("eeprom.bin", img);
  // N goes wrong on both sides of 1..1024, cell 256 is one past the last, and 300 does not fit a
  // byte. In the pairs a good Zero=1 comes before the bad argument, so a tool that stored values
  // as it parsed them would be caught.
  const std::vector<std::vector<std::string>> refused = {
      {"N=2000"},          {"N=0"},           {"Nope=1"},           {"N"},
      {"adc0=1"},          {"N=abc"},         {"Zero=1", "N=5000"}, {"Zero=1", "--cell", "256=1"},
      {"--cell", "1=300"}, {"--cell", "x=1"}, {"idioma=3"},
  };
  for (const auto& args : refused) {
    std::vector<std::string> all = {"eeprom", "set", "eeprom.bin"};
    all.insert(all.end(), args.begin(), args.end());
    const Ran r = lab(all);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("pesadora-lab: "), std::string::npos) << args[0];
    EXPECT_EQ(read_file("eeprom.bin"), img) << args[0];
  }
}

TEST_F(LabEeprom, DiffNamesTheEntriesAndCells) {
  std::string b = support::first_start_image();
  // E8 03 is 0x03E8, or 1000. Two cells change, yet the report must give one line for the entry
  // they belong to.
  b[28] = '\xE8';
  b[29] = 3; // N 1000
  b[255] = '\xFF';
  write_file("a.bin", support::first_start_image());
  write_file("b.bin", b);
  const Ran r = lab({"eeprom", "diff", "a.bin", "b.bin"});
  // The status follows the diff convention: 1 for a difference, 0 for equal images.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "senal/N        cells 28-31: 1024 -> 1000\n"
                   "cell 255 (the bootloader request): 0x00 -> 0xFF\n");
  EXPECT_EQ(lab({"eeprom", "diff", "a.bin", "a.bin"}).status, 0);
}

TEST_F(LabEeprom, IntelHexAsObjcopyWritesItAndBack) {
  std::string img(256, '\0');
  // As 7 is odd, c * 7 + 3 modulo 256 takes each byte value exactly once over the 256 cells.
  for (std::size_t c = 0; c < 256; ++c) img[c] = static_cast<char>(c * 7 + 3);
  write_file("img.bin", img);
  ASSERT_EQ(lab({"eeprom", "export", "img.bin", "--ihex", "img.hex"}).status, 0);
  // NOLINTNEXTLINE(cert-env33-c): a fixed command
  ASSERT_EQ(std::system("objcopy -I binary -O ihex img.bin objcopy.hex"), 0);
  EXPECT_EQ(read_file("img.hex"), read_file("objcopy.hex"));
  ASSERT_EQ(lab({"eeprom", "import", "img.hex", "--ihex", "back.bin"}).status, 0);
  EXPECT_EQ(read_file("back.bin"), img);

  // A malformed file is named, status 2, and the image is left as it was.
  write_file("bad.hex", ":10000000ZZ\n");
  const Ran bad = lab({"eeprom", "import", "bad.hex", "--ihex", "back.bin"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("pesadora-lab: bad.hex: 1: "), std::string::npos) << bad.err;
  EXPECT_EQ(read_file("back.bin"), img);
}

// run --passes: the program's bytes at any speed, and only the file it was given.
TEST_F(LabEeprom, RunGivesTheProgramsBytesAtAnySpeedAndWritesOnlyItsFile) {
  const std::string keys = "ccvxxxvcccccvccv";
  const auto program = support::run_keys(keys, 300);
  // The reference run used this directory; removing its image keeps it out of what follows.
  fs::remove("eeprom.bin");
  write_file("keys", keys);
  fs::create_directory("run");
  // The tool runs in an empty subdirectory, so an eeprom.bin found there could only be its own
  // doing. The keys are therefore reached through the parent.
  fs::current_path("run");
  const Ran max = lab({"run", "--passes", "300", "--eeprom", "mine.bin"}, "../keys");
  EXPECT_EQ(max.status, 0) << max.err;
  EXPECT_EQ(max.out, program.out);
  EXPECT_TRUE(fs::exists("mine.bin"));
  EXPECT_FALSE(fs::exists("eeprom.bin"));
  // With none as the image, the paced run must still give the same bytes, so neither speed nor
  // storage shows in the output.
  const Ran slow = lab({"run", "--speed", "50", "--passes", "300", "--eeprom", "none"}, "../keys");
  EXPECT_EQ(slow.out, program.out);
  EXPECT_FALSE(fs::exists("eeprom.bin"));
  fs::current_path("..");
  EXPECT_EQ(lab({"run", "--speed", "fast"}).status, 2);
  EXPECT_EQ(lab({"run", "--speed", "-1"}).status, 2);
}

} // namespace
