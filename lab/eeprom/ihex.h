// Intel HEX for EEPROM images: written as `objcopy -I binary -O ihex` writes it, and read
// strictly, every record checked, for an image of at most 256 cells.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lab::ihex {

inline constexpr std::size_t CELLS = 256;
// The longest record: ':', count, address, type, 255 data bytes and the checksum.
inline constexpr std::size_t MAX_LINE = 1 + 2 * (1 + 2 + 1 + 255 + 1);

// A file the reader refuses; `line` and `column` are 1-based (the column of the character at
// fault, or 1 for a record as a whole), `what()` one sentence without the file name.
class Error : public std::runtime_error {
public:
  Error(std::size_t line, const std::string& what) : Error(line, 1, what) {}
  Error(std::size_t line, std::size_t column, const std::string& what)
      : std::runtime_error(what), line_(line), column_(column) {}
  [[nodiscard]] std::size_t line() const { return line_; }
  [[nodiscard]] std::size_t column() const { return column_; }

private:
  std::size_t line_;
  std::size_t column_;
};

// The cells a file's data records name, and their bytes; every other byte is 0.
struct Cells {
  std::array<uint8_t, CELLS> bytes{};
  std::bitset<CELLS> named;
};

// The image in 16-byte data records from address 0 and an end record, lines ended by CR LF.
std::string write(std::span<const uint8_t> image);

// Records 00 (data), 01 (end), 02 and 04 (extended addresses) and 03 and 05 (start
// addresses). Throws Error for anything else: a bad character or checksum, a record past
// cell 255, two records that give one cell different bytes, no end record, anything after it.
Cells read(std::string_view text);

} // namespace lab::ihex
