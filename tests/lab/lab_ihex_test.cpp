// pesadora-lab eeprom export and import, as a user runs them: Intel HEX byte for byte as
// objcopy writes it, and a strict reader that names the line of every refused record.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "tests/lab/lab_process.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace {

using labtest::lab;
using labtest::Ran;

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

// One record, its count and checksum computed, without a line end.
std::string rec(unsigned address, unsigned type, const std::string& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  char buf[16];
  static_cast<void>(std::snprintf(buf, sizeof buf, ":%02X%04X%02X",
                                  static_cast<unsigned>(data.size()), address, type));
  std::string out = buf;
  for (const char c : data) {
    static_cast<void>(std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c)));
    out += buf;
    sum += static_cast<unsigned char>(c);
  }
  static_cast<void>(std::snprintf(buf, sizeof buf, "%02X", (0x100U - (sum & 0xFFU)) & 0xFFU));
  return out + buf;
}

const std::string END = ":00000001FF";

class LabIhex : public testing::Test {
protected:
  support::TempDir dir;
};

std::string pattern() {
  std::string img(256, '\0');
  for (std::size_t c = 0; c < 256; ++c) img[c] = static_cast<char>(c * 7 + 3);
  return img;
}

TEST_F(LabIhex, ExportIsWhatObjcopyWritesAndImportReadsItBack) {
  write_file("img.bin", pattern());
  // NOLINTNEXTLINE(cert-env33-c): a fixed command
  ASSERT_EQ(std::system("objcopy -I binary -O ihex img.bin objcopy.hex"), 0);
  const std::string oracle = read_file("objcopy.hex");
  const std::vector<std::vector<std::string>> exports = {
      {"img.bin", "a.hex"},
      {"img.bin", "b.IHEX"},
      {"img.bin", "c.txt", "--format", "ihex"},
      {"img.bin", "--ihex", "d.txt"}, // the older spelling
  };
  for (const auto& e : exports) {
    std::vector<std::string> args = {"eeprom", "export"};
    args.insert(args.end(), e.begin(), e.end());
    const Ran r = lab(args);
    ASSERT_EQ(r.status, 0) << e[1] << r.err;
    EXPECT_EQ(read_file(e[1] == "--ihex" ? e[2] : e[1]), oracle) << e[1];
  }
  const Ran out = lab({"eeprom", "export", "img.bin", "-"}); // standard output, as picture has
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, oracle);
  write_file("in.txt", oracle);
  const std::vector<std::vector<std::string>> imports = {
      {"objcopy.hex", "a.bin"},
      {"in.txt", "b.bin", "--format", "ihex"},
      {"in.txt", "--ihex", "c.bin"}, // the older spelling
  };
  for (const auto& i : imports) {
    std::vector<std::string> args = {"eeprom", "import"};
    args.insert(args.end(), i.begin(), i.end());
    const Ran r = lab(args);
    ASSERT_EQ(r.status, 0) << i[0] << r.err;
    EXPECT_EQ(read_file(i[1] == "--ihex" ? i[2] : i[1]), pattern()) << i[0];
  }
}

TEST_F(LabIhex, AFormatThatIsNotSaidIsAUsageError) {
  write_file("img.bin", pattern());
  write_file("in.txt", read_file("img.bin"));
  const std::vector<std::vector<std::string>> refused = {
      {"export", "img.bin", "out.txt"},
      {"export", "img.bin"},
      {"export", "img.bin", "a.hex", "--ihex", "b.hex"},
      {"export", "img.bin", "a.hex", "--format", "srec"},
      {"import", "in.txt", "out.bin"},
  };
  for (const auto& args : refused) {
    std::vector<std::string> all = {"eeprom"};
    all.insert(all.end(), args.begin(), args.end());
    const Ran r = lab(all);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("pesadora-lab: "), std::string::npos) << r.err;
  }
  EXPECT_NE(lab({"eeprom", "export", "img.bin", "out.txt"}).err.find("--format ihex"),
            std::string::npos);
  EXPECT_FALSE(fs::exists("out.txt") || fs::exists("a.hex") || fs::exists("out.bin"));
}

// What a reader may meet from other tools: LF ends, lower case, no line end at the end,
// address records of 0, start records, records out of order, one cell given twice alike.
TEST_F(LabIhex, ImportTakesEveryFormObjcopyAndOtherToolsWrite) {
  const std::string cells16(16, '\x11');
  const std::string file =
      rec(0x0000, 2, std::string(2, '\0')) + "\n" + rec(0x0000, 4, std::string(2, '\0')) + "\r\n" +
      rec(0x00F0, 0, std::string(16, '\x22')) + "\n" + rec(0x0000, 0, cells16) + "\n" +
      rec(0x0008, 0, "\x11\x11") + "\n" + rec(0x0000, 3, std::string("\x00\x00\x00\xFF", 4)) +
      "\n" + rec(0x0000, 5, std::string("\x00\x00\x00\x10", 4)) + "\n" + END;
  std::string lower = file;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The segment record puts the next records 16 cells on.
  const std::string segment = rec(0, 2, std::string("\x00\x01", 2)) + "\n" +
                              rec(0x0000, 0, std::string(16, '\x22')) + "\n" + END + "\n";
  for (const auto& [text, first, at] : std::vector<std::tuple<std::string, char, std::size_t>>{
           {file, '\x11', 240}, {lower, '\x11', 240}, {segment, '\xAA', 16}}) {
    write_file("in.hex", text);
    fs::remove("e.bin");
    const Ran r = lab({"eeprom", "import", "in.hex", "e.bin"});
    ASSERT_EQ(r.status, 0) << text << r.err;
    const std::string img = read_file("e.bin");
    EXPECT_EQ(img[0], first);
    EXPECT_EQ(img.substr(at, 16), std::string(16, '\x22'));
  }
}

// Cells that no record names keep what the image holds, or what a first start makes of a
// missing or invalid one.
TEST_F(LabIhex, APartialImportKeepsTheRestOfTheImage) {
  std::string target = support::first_start_image();
  target[28] = '\xE8'; // N 1000
  target[29] = 3;
  target[200] = 7;
  std::string first16 = support::first_start_image().substr(0, 16);
  first16[12] = 99; // tdescarga
  write_file("part.hex", rec(0, 0, first16) + "\r\n" + END + "\r\n");

  write_file("e.bin", target);
  ASSERT_EQ(lab({"eeprom", "import", "part.hex", "e.bin"}).status, 0);
  std::string want = target;
  want[12] = 99;
  EXPECT_EQ(read_file("e.bin"), want);

  ASSERT_EQ(lab({"eeprom", "import", "part.hex", "new.bin"}).status, 0);
  want = support::first_start_image();
  want[12] = 99;
  EXPECT_EQ(read_file("new.bin"), want);
  const Ran shown = lab({"eeprom", "show", "new.bin"});
  EXPECT_EQ(shown.out.find('!'), std::string::npos) << shown.out;

  std::string invalid = target;
  invalid[0] = 0;
  write_file("invalid.bin", invalid);
  ASSERT_EQ(lab({"eeprom", "import", "part.hex", "invalid.bin"}).status, 0);
  want = support::first_start_image();
  want[12] = 99;
  want[200] = 7;
  EXPECT_EQ(read_file("invalid.bin"), want);
}

TEST_F(LabIhex, EveryMalformedFileIsNamedByLineAndColumnAndLeavesTheImage) {
  const std::string data = rec(0, 0, std::string(16, '\x01'));
  const struct {
    std::string text;
    int line;
    int column;
    const char* says;
  } cases[] = {
      {"", 1, 1, "the file ends without an end record"},
      {data + "\n", 2, 1, "the file ends without an end record"},
      {"x" + data + "\n" + END + "\n", 1, 1, "a record starts with ':', not 'x'"},
      {":10000000ZZ\n", 1, 10, "'Z' is not a hexadecimal digit"},
      {data.substr(0, 10) + '\0' + data.substr(11) + "\n", 1, 11, "the byte 0x00 is not"},
      {data.substr(0, data.size() - 2) + "00\n" + END + "\n", 1, 42, "checksum 0x00, where"},
      {":1000000001F0\n", 1, 2, "the record says 16 data bytes but holds 1"},
      {data + "0\n" + END + "\n", 1, 44, "an odd number of digits"},
      {":00\n", 1, 1, "too short"},
      {data + "\n" + rec(0, 6, "") + "\n" + END, 2, 1, "record type 06 is none of"},
      {rec(0xF8, 0, std::string(16, '\x01')) + "\n" + END, 1, 1, "the cell 0x100 is past"},
      {rec(0, 2, std::string("\x00\x10", 2)) + "\n" + END, 1, 1, "the segment address 0x100"},
      {rec(0, 4, std::string("\x00\x01", 2)) + "\n" + END, 1, 1, "the linear address 0x10000"},
      {rec(0, 5, std::string("\x00\x00\x01\x00", 4)) + "\n" + END, 1, 1, "the start address 0x100"},
      {rec(0, 3, std::string("\x00\x10\x00\x00", 4)) + "\n" + END, 1, 1, "the start address 0x100"},
      {rec(0, 2, "\x01") + "\n" + END, 1, 1, "holds 2 bytes, not 1"},
      {rec(0, 1, "\x01") + "\n", 1, 1, "type 01 (end) holds 0 bytes, not 1"},
      {data + "\n" + rec(3, 0, "\x05") + "\n" + END, 2, 1,
       "cell 3 is given 0x05, and line 1 gave it 0x01"},
      {data + "\n" + END + "\n" + data + "\n", 3, 1, "something follows the end record"},
      {END + "\r\n\r\n", 2, 1, "something follows the end record"},
      {data + "\n\n" + END + "\n", 2, 1, "an empty line"},
      {data + "\r" + END + "\n", 1, 44, "the byte 0x0D is not a hexadecimal digit"},
      {data + "\n:" + std::string(600, '0') + "\n" + END, 2, 522, "longer than the longest record"},
  };
  const std::string image = support::first_start_image();
  write_file("e.bin", image);
  for (const auto& c : cases) {
    write_file("bad.hex", c.text);
    const Ran r = lab({"eeprom", "import", "bad.hex", "e.bin"});
    EXPECT_EQ(r.status, 2) << c.says;
    const std::string where =
        "pesadora-lab: bad.hex:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ";
    EXPECT_NE(r.err.find(where), std::string::npos) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(read_file("e.bin"), image) << c.says;
  }
}

// A writer that never ends (standard output of `yes`, say) into a FIFO. The test's own read
// end, `held`, is not kept by the writer, so that the writer ends once the test's readers have
// gone.
pid_t endless_writer(const char* fifo, int held) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(held);
    static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
    const int fd = ::open(fifo, O_WRONLY);
    const std::string line = ":00000001FF\n";
    while (fd >= 0 && ::write(fd, line.data(), line.size()) > 0) {
    }
    ::_exit(0);
  }
  return pid;
}

// Reads stop at a bound: no file of Intel HEX for 256 cells needs more than 64 KiB.
TEST_F(LabIhex, AnEndlessInputStopsAtItsBoundWithASentence) {
  write_file("e.bin", support::first_start_image());
  ASSERT_EQ(::mkfifo("fifo.hex", 0600), 0);
  // A FIFO no one writes reads as empty: the command starts once the writer has written. The
  // test's own read end lets the writer open at once; the bytes it holds are more of the same.
  struct Held {
    int fd;
    ~Held() {
      if (fd >= 0) ::close(fd);
    }
  } held{::open("fifo.hex", O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  ASSERT_GE(held.fd, 0);
  const pid_t writer = endless_writer("fifo.hex", held.fd);
  pollfd written{held.fd, POLLIN, 0};
  while (::poll(&written, 1, -1) < 0) {
  }
  const Ran fifo = lab({"eeprom", "import", "fifo.hex", "e.bin"});
  // The last reader gone, the writer's next write ends it.
  ::close(held.fd);
  held.fd = -1;
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_EQ(fifo.status, 2);
  EXPECT_NE(fifo.err.find("pesadora-lab: fifo.hex is larger than 65536 bytes"), std::string::npos)
      << fifo.err;

  const Ran zero = lab({"eeprom", "import", "/dev/zero", "e.bin", "--format", "ihex"});
  EXPECT_EQ(zero.status, 2);
  EXPECT_NE(zero.err.find("/dev/zero is larger than 65536 bytes"), std::string::npos) << zero.err;
  EXPECT_EQ(read_file("e.bin"), support::first_start_image());
}

} // namespace
