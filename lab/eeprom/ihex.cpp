// Intel HEX for EEPROM images, with no library: the writer matches objcopy byte for byte, the
// reader refuses every record that is malformed or cannot apply to a 256-cell image.
#include "lab/eeprom/ihex.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lab::ihex {
namespace {

constexpr std::size_t RECORD_BYTES = 16; // what objcopy puts in a data record
constexpr std::size_t HEADER = 4;        // count, address (2), type
// The order gives the values 0 to 5, which are the type numbers in the records, so apply() depends
// on it.
enum Type : uint8_t { DATA, END, SEGMENT, START_SEGMENT, LINEAR, START_LINEAR };

std::string hex2(unsigned v) {
  char buf[4];
  static_cast<void>(std::snprintf(buf, sizeof buf, "%02X", v & 0xFFU));
  return buf;
}

// Both cases of the letters are read, though the writer puts out upper case. The -1 lets parse()
// refuse a character before its value is used.
int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string shown(char c) {
  const auto b = static_cast<unsigned char>(c);
  // The space and everything outside printable ASCII are shown by number, so a tab reads "the byte
  // 0x09".
  if (b >= 0x21 && b < 0x7F) return std::string("'") + c + "'";
  return "the byte 0x" + hex2(b);
}

std::string address(uint32_t a) {
  char buf[16];
  static_cast<void>(std::snprintf(buf, sizeof buf, "0x%X", a));
  return buf;
}

struct Record {
  uint8_t type = 0;
  uint16_t offset = 0;
  std::vector<uint8_t> data;
};

// One line's record: its characters, its length and its checksum.
Record parse(std::size_t line, std::string_view text) {
  if (text.empty()) throw Error(line, "an empty line, where a record was expected");
  if (text[0] != ':') throw Error(line, "a record starts with ':', not " + shown(text[0]));
  std::vector<uint8_t> bytes;
  for (std::size_t i = 1; i < text.size(); i += 2) {
    // Both characters of a pair are checked before the odd length is, so a wrong character is
    // reported first: ":0G" is refused for the G at column 3, the index 2 plus one.
    for (const std::size_t k : {i, i + 1}) {
      if (k < text.size() && digit(text[k]) < 0) {
        throw Error(line, k + 1, shown(text[k]) + " is not a hexadecimal digit");
      }
    }
    // Must come before the pair is converted, which would read past the end of the text.
    if (i + 1 == text.size()) throw Error(line, i + 1, "the record has an odd number of digits");
    bytes.push_back(static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
  }
  // Four header bytes and the checksum are the least a record can be. A lone ':' gives no bytes at
  // all, so this check also guards the read of bytes[0] below.
  if (bytes.size() < HEADER + 1) throw Error(line, "the record is too short for one");
  if (bytes.size() != HEADER + 1 + bytes[0]) {
    throw Error(line, 2,
                "the record says " + std::to_string(bytes[0]) + " data bytes but holds " +
                    std::to_string(bytes.size() - HEADER - 1));
  }
  // The checksum makes all the record's bytes add up to 0 modulo 256. For ":00000001FF" the others
  // sum to 1, so 0xFF is wanted; a sum whose low byte is 0 gives 0x100, which narrows to 0.
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  const auto want = static_cast<uint8_t>(0x100U - (sum & 0xFFU));
  if (bytes.back() != want) {
    // The column of the checksum's first digit: 10 in a line of 11 characters.
    throw Error(line, text.size() - 1,
                "checksum 0x" + hex2(bytes.back()) + ", where the record's bytes give 0x" +
                    hex2(want));
  }
  Record r;
  r.offset = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
  r.type = bytes[3];
  r.data.assign(bytes.begin() + HEADER, bytes.end() - 1);
  return r;
}

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  Cells run() {
    std::string_view record;
    while (next(record)) {
      // Tested before parsing, so even an empty line after the end record is refused. The line
      // ending of the end record itself starts no new line in next().
      if (ended_) throw Error(line_, "something follows the end record");
      apply(parse(line_, record));
    }
    if (!ended_) throw Error(line_ + 1, "the file ends without an end record (:00000001FF)");
    return cells_;
  }

private:
  // The next line without its LF or CR LF; false at the end of the text.
  bool next(std::string_view& out) {
    if (at_ >= text_.size()) return false;
    ++line_;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    out = text_.substr(at_, end - at_);
    const bool lf = end < text_.size();
    // One past the LF, or one past the end of the text when the last line has none; the test at
    // the top of next() allows for both.
    at_ = end + 1;
    // A CR goes only together with an LF. One that ends the file without it stays in the line, and
    // parse() refuses it as a digit.
    if (lf && !out.empty() && out.back() == '\r') out.remove_suffix(1);
    if (out.size() > MAX_LINE) {
      throw Error(line_, MAX_LINE + 1,
                  "the line is longer than the longest record, " + std::to_string(MAX_LINE) +
                      " characters");
    }
    return true;
  }

  void expect_size(const Record& r, std::size_t n, const char* what) const {
    if (r.data.size() != n) {
      throw Error(line_, std::string("a record of ") + what + " holds " + std::to_string(n) +
                             " bytes, not " + std::to_string(r.data.size()));
    }
  }

  // Two bytes, high one first: 0x01 and 0x02 give 0x0102. It checks no bounds, so expect_size()
  // has to come before it.
  static uint32_t word(const Record& r, std::size_t at) {
    return static_cast<uint32_t>(r.data[at] << 8 | r.data[at + 1]);
  }

  void within(uint32_t a, const char* what) const {
    if (a >= CELLS) {
      throw Error(line_, std::string(what) + " " + address(a) +
                             " is past the EEPROM's 256 cells (0x0 to 0xFF)");
    }
  }

  // A type 02 or 04 record replaces the base for the data records after it, whichever type set it
  // before. A segment of 0x000F gives base 0xF0, and 0x0010 gives 0x100, which is refused; of the
  // linear addresses only 0 fits. Start addresses are checked against the same range but not kept,
  // since an image has no place for them.
  void apply(const Record& r) {
    switch (r.type) {
    case DATA:
      return store(r);
    case END:
      expect_size(r, 0, "type 01 (end)");
      ended_ = true;
      return;
    case SEGMENT:
      expect_size(r, 2, "type 02 (extended segment address)");
      base_ = word(r, 0) << 4;
      return within(base_, "the segment address");
    case LINEAR:
      expect_size(r, 2, "type 04 (extended linear address)");
      base_ = word(r, 0) << 16;
      return within(base_, "the linear address");
    case START_SEGMENT:
      expect_size(r, 4, "type 03 (start segment address)");
      return within((word(r, 0) << 4) + word(r, 2), "the start address");
    case START_LINEAR:
      expect_size(r, 4, "type 05 (start linear address)");
      return within(word(r, 0) << 16 | word(r, 2), "the start address");
    default:
      throw Error(line_, "record type " + hex2(r.type) + " is none of Intel HEX's 00 to 05");
    }
  }

  void store(const Record& r) {
    for (std::size_t k = 0; k < r.data.size(); ++k) {
      // Summed in 32 bits, so an address does not wrap round: base 0xF0 with offset 0x10 is 0x100
      // and is refused.
      const uint32_t a = base_ + r.offset + static_cast<uint32_t>(k);
      within(a, "the cell");
      // A cell may be given twice with the same byte; line_of_ then holds the later line. Only a
      // different byte is a conflict.
      if (cells_.named[a] && cells_.bytes[a] != r.data[k]) {
        throw Error(line_, "cell " + std::to_string(a) + " is given 0x" + hex2(r.data[k]) +
                               ", and line " + std::to_string(line_of_[a]) + " gave it 0x" +
                               hex2(cells_.bytes[a]));
      }
      cells_.bytes[a] = r.data[k];
      cells_.named[a] = true;
      line_of_[a] = line_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 0;
  uint32_t base_ = 0;
  bool ended_ = false;
  Cells cells_;
  // Meaningful only for the cells marked in cells_.named.
  std::array<std::size_t, CELLS> line_of_{};
};

} // namespace

std::string write(std::span<const uint8_t> image) {
  if (image.size() > CELLS) throw std::length_error("an EEPROM image holds at most 256 cells");
  std::string out;
  // The last record takes what is left: 17 bytes make a record of 16 and one of 1, and an empty
  // image gives the end record alone.
  for (std::size_t at = 0; at < image.size(); at += RECORD_BYTES) {
    const std::size_t n = std::min(RECORD_BYTES, image.size() - at);
    // The type byte is 00 and adds nothing, so the sum starts from the count and the two address
    // bytes.
    unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
    out += ":" + hex2(static_cast<unsigned>(n)) + hex2(static_cast<unsigned>(at >> 8)) +
           hex2(static_cast<unsigned>(at)) + "00";
    for (std::size_t k = 0; k < n; ++k) {
      out += hex2(image[at + k]);
      sum += image[at + k];
    }
    // A sum with low byte 0 makes 0x100 here, which hex2() masks to "00".
    out += hex2(0x100U - (sum & 0xFFU)) + "\r\n";
  }
  return out + ":00000001FF\r\n";
}

Cells read(std::string_view text) { return Reader(text).run(); }

} // namespace lab::ihex
