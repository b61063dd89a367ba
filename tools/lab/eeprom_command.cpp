// EEPROM images read and written by entry, through the parameter table and the program's own
// EEPROM file code, so the workbench and the firmware never disagree about a cell.
#include "tools/lab/eeprom_command.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <unistd.h>

#include <srecord/input/file/intel.h>
#include <srecord/output/file/intel.h>
#include <srecord/quit.h>
#include <srecord/record.h>

#include "firmware/par.h"
#include "host/posix/eeprom_file.h"
#include "hw/geometry.h"
#include "tools/lab/command.h"
#include "tools/lab/entries.h"
#include "tools/lab/text_file.h"

namespace lab {
namespace {

using Image = std::array<uint8_t, EEPROM_CELLS>;
// The byte that cell 0 must hold for an image to count as valid. eeprom_show and eeprom_set test
// for it; eeprom_import writes an image without it as it stands.
constexpr uint8_t MARKER = 0xAA;
constexpr std::size_t BOOTLOADER_CELL = 255;

// No value means the file could not be opened, whether absent or unreadable; callers that treat
// the two differently ask the file system next. An empty file gives an empty string, not nullopt.
std::optional<std::string> read_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// As the start-up loads it: the first 256 bytes, the rest 0.
Image image_of(const std::string& bytes) {
  // Zeroed first, and the loop stops at whichever end comes first: 3 bytes fill cells 0 to 2 and
  // leave the others 0, and 300 bytes lose the last 44.
  Image img{};
  for (std::size_t c = 0; c < img.size() && c < bytes.size(); ++c) {
    img[c] = static_cast<uint8_t>(bytes[c]);
  }
  return img;
}

std::string hex_byte(uint8_t b) {
  char buf[8];
  static_cast<void>(std::snprintf(buf, sizeof buf, "0x%02X", b));
  return buf;
}

// Follows xxd's layout so that xxd -r can read it back: an offset, eight pairs of bytes, then the
// text column. The second row begins 00000010:. The inner loops index up to at + 15, so the image
// size must stay a multiple of 16.
void print_hex(const Image& img) {
  for (std::size_t at = 0; at < img.size(); at += 16) {
    std::printf("%08zx:", at);
    for (std::size_t k = 0; k < 16; k += 2) std::printf(" %02x%02x", img[at + k], img[at + k + 1]);
    std::printf("  ");
    for (std::size_t k = 0; k < 16; ++k) {
      // Unsigned, so that a byte from 0x80 up compares as 128 or more and prints as a dot like the
      // control characters.
      const uint8_t c = img[at + k];
      std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
    }
    std::putchar('\n');
  }
}

std::string state_of(const std::optional<std::string>& bytes) {
  if (!bytes) return "missing: a first start writes the defaults";
  std::string s = std::to_string(bytes->size()) + " bytes";
  if (bytes->size() < EEPROM_CELLS) s += ", short: the cells past its end read as 0";
  if (bytes->size() > EEPROM_CELLS) s += ", long: only the first 256 bytes are read";
  // The empty test must come before the first byte is read. The cast matters where char is signed:
  // 0xAA would otherwise be -86 and never equal the marker.
  const bool valid = !bytes->empty() && static_cast<uint8_t>((*bytes)[0]) == MARKER;
  return s + (valid ? "; valid (marker 0xAA in cell 0)"
                    : "; not valid (no marker 0xAA in cell 0): a start writes the defaults");
}

// The values are listed even when the marker is missing, but then under a heading that says they
// are not loaded, and without the out-of-limits note, which speaks of a value that start-up loads.
void print_entries(const Image& img, bool valid) {
  if (!valid) std::printf("not loaded at start-up, which writes the defaults instead:\n");
  std::printf("%-22s %-18s %-7s %11s  %-13s %s\n", "entry", "menu path", "cells", "saved", "limits",
              "default");
  // The counter is a uint8_t, so NPAR must stay at or below 255 or the loop would never end.
  for (uint8_t i = 0; i < NPAR; ++i) {
    if (!is_saved(i)) continue;
    const int32_t v = saved_value(img, i);
    const std::string labels = label(i, true) + " / " + label(i, false);
    // Row i of the table owns four cells in a row from 4 * i, saved or not: row 5 has cells 20-23.
    // other_cell divides by 4 to go back the other way.
    const std::string cells = std::to_string(4 * i) + "-" + std::to_string(4 * i + 3);
    const std::string limits = std::to_string(par[i].lMin) + ".." + std::to_string(par[i].lMax);
    std::printf("%-22s %-18s %-7s %11d  %-13s %d%s\n", labels.c_str(), menu_path(i, true).c_str(),
                cells.c_str(), v, limits.c_str(), par[i].lTip,
                !valid || in_limits(i, v) ? "" : "   ! outside its limits: loaded as it is");
  }
}

// The cells no saved entry and no marker covers.
bool other_cell(std::size_t c) {
  if (c == 0) return false;
  const std::size_t row = c / 4;
  // Cell 21 belongs to row 5 and counts as other only if that row is not saved. The bound is
  // tested first so that is_saved is never asked about a row past the table.
  return !(row < NPAR && is_saved(static_cast<uint8_t>(row)));
}

std::string cell_note(std::size_t c) {
  return c == BOOTLOADER_CELL ? " (the bootloader request)" : "";
}

// Compares with the bytes the caller read, not with scratch. A file of exactly 256 bytes has only
// its changed cells written; a missing, short or long one has every cell written. A failed save is
// reported here, so callers only turn false into status 1.
bool write_image(const std::string& file, const Image& img, const std::optional<std::string>& old) {
  host::posix::EepromFile f(file);
  Image scratch{};
  f.load(scratch);
  const Image before = old ? image_of(*old) : Image{};
  for (std::size_t c = 0; c < img.size(); ++c) {
    // Every cell, so that a short or long file becomes 256 bytes.
    if (img[c] != before[c] || !old || old->size() != EEPROM_CELLS) {
      f.write(static_cast<uint8_t>(c), img[c]);
    }
  }
  if (f.save()) return true;
  std::cerr << "pesadora-lab: " << f.error() << "\n";
  return false;
}

// srecord ends the process on a malformed file; its message is caught here instead, so a bad
// file is reported as any other and leaves the image as it was.
class SrecordError : public srecord::quit {
public:
  // Not derived from std::exception, so the handler in main would not take it; whoever reads with
  // this quit object must catch it, as eeprom_import does.
  struct Thrown {
    std::string message;
  };
  void message_v(const char* fmt, va_list ap) override {
    char buf[512];
    static_cast<void>(std::vsnprintf(buf, sizeof buf, fmt, ap));
    // Kept until exit is called, since the text and the end of the process arrive as two calls. A
    // later message replaces an earlier one, and text past 511 characters is cut.
    last_ = buf;
  }
  void exit(int /*status*/) override { throw Thrown{last_}; }

private:
  std::string last_;
};

// Accepts decimal, or hex with a lower-case 0x: -0x10 gives -16, and 010 is ten, not octal. Text
// left over fails, as 12a uses 2 of its 3 characters; empty or overflowing text makes stoll throw,
// which also gives false. On false, v may already have changed.
bool parse_number(const std::string& text, int64_t& v) {
  try {
    std::size_t used = 0;
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0;
    v = std::stoll(text, &used, hex ? 16 : 10);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace

// An absent file is shown as an all-zero image with its state explained, and still gives status 0;
// only one that exists but cannot be opened is an error.
int eeprom_show(const std::string& file, bool hex) {
  const auto bytes = read_bytes(file);
  if (!bytes && std::filesystem::exists(file)) {
    std::cerr << "pesadora-lab: " << file << " cannot be read\n";
    return 2;
  }
  const Image img = image_of(bytes.value_or(""));
  if (hex) {
    print_hex(img);
    return 0;
  }
  std::printf("%s: %s\n\n", file.c_str(), state_of(bytes).c_str());
  print_entries(img, img[0] == MARKER);
  bool any = false;
  for (std::size_t c = 0; c < img.size(); ++c) {
    // Entries are already in the table above, so this lists only what they leave out. The heading
    // waits for the first such cell, and any then decides the closing line.
    if (!other_cell(c) || img[c] == 0) continue;
    if (!any) std::printf("\nother cells that are not 0:\n");
    any = true;
    std::printf("  %3zu: %s%s\n", c, hex_byte(img[c]).c_str(), cell_note(c).c_str());
  }
  if (!any) std::printf("\nevery other cell is 0\n");
  return 0;
}

// All changes are made in memory and the file is written once at the end, so a bad value or cell
// returns 2 with the file untouched. Status 1 means the write itself failed.
int eeprom_set(const std::string& file, const std::vector<std::string>& values,
               const std::vector<std::string>& cells) {
  const auto bytes = read_bytes(file);
  if (!bytes && std::filesystem::exists(file)) {
    std::cerr << "pesadora-lab: " << file << " cannot be read\n";
    return 2;
  }
  // A missing or invalid image first becomes what a first start would make of it.
  Image img = image_of(bytes.value_or(""));
  if (img[0] != MARKER) {
    img = image_of(first_start_image(bytes));
  }
  for (const auto& v : values) {
    const auto eq = v.find('=');
    std::string why = "expected ENTRY=VALUE";
    int64_t n = 0;
    // Without an equals sign find_entry is not called, and why keeps its general text; otherwise
    // find_entry can put its own reason there.
    const auto row = eq == std::string::npos ? std::nullopt : find_entry(v.substr(0, eq), why);
    if (!row) {
      std::cerr << "pesadora-lab: " << v << ": " << why << "\n";
      return 2;
    }
    if (!is_saved(*row)) {
      std::cerr << "pesadora-lab: " << v << ": this entry is not saved in the EEPROM\n";
      return 2;
    }
    if (!parse_number(v.substr(eq + 1), n) || !in_limits(*row, n)) {
      std::cerr << "pesadora-lab: " << v << ": expected a whole number from " << par[*row].lMin
                << " to " << par[*row].lMax << "\n";
      return 2;
    }
    save_value(img, *row, static_cast<int32_t>(n));
  }
  // Applied after the entries, so a raw cell wins over an entry that covers it. No limits of an
  // entry are checked here, and cell 0 may be given too, which can change the marker.
  for (const auto& c : cells) {
    const auto eq = c.find('=');
    int64_t cell = -1;
    int64_t byte = -1;
    // Both halves must parse and lie in 0 to 255 before the casts below, so neither can lose bits
    // or index past the image: 255=0x1F passes, 256=0 does not.
    if (eq == std::string::npos || !parse_number(c.substr(0, eq), cell) ||
        !parse_number(c.substr(eq + 1), byte) || cell < 0 || cell > 255 || byte < 0 || byte > 255) {
      std::cerr << "pesadora-lab: --cell " << c << ": expected CELL=BYTE, both 0 to 255\n";
      return 2;
    }
    img[static_cast<std::size_t>(cell)] = static_cast<uint8_t>(byte);
  }
  return write_image(file, img, bytes) ? 0 : 1;
}

// Status 0 for no difference, 1 for some and 2 for a file that cannot be read. Images are compared
// after padding, so a 100-byte file equals the same bytes followed by 156 zeros.
int eeprom_diff(const std::string& a, const std::string& b) {
  const auto ba = read_bytes(a);
  const auto bb = read_bytes(b);
  for (const auto& [name, bytes] : {std::pair{a, ba}, std::pair{b, bb}}) {
    if (!bytes) {
      std::cerr << "pesadora-lab: " << name << " cannot be read\n";
      return 2;
    }
  }
  const Image ia = image_of(*ba);
  const Image ib = image_of(*bb);
  bool differ = false;
  for (uint8_t i = 0; i < NPAR; ++i) {
    if (!is_saved(i) || saved_value(ia, i) == saved_value(ib, i)) continue;
    differ = true;
    std::printf("%-14s cells %d-%d: %d -> %d\n", menu_path(i, true).c_str(), 4 * i, 4 * i + 3,
                saved_value(ia, i), saved_value(ib, i));
  }
  for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
    // other_cell leaves out the marker, so cell 0 is let through by name; cells of saved entries
    // were compared as whole values above.
    if (!other_cell(c) && c != 0) continue;
    if (ia[c] == ib[c]) continue;
    differ = true;
    std::printf("cell %zu%s: %s -> %s\n", c, c == 0 ? " (the marker)" : cell_note(c).c_str(),
                hex_byte(ia[c]).c_str(), hex_byte(ib[c]).c_str());
  }
  return differ ? 1 : 0;
}

int eeprom_export(const std::string& file, const std::string& out) {
  const auto bytes = read_bytes(file);
  if (!bytes) {
    std::cerr << "pesadora-lab: " << file << " cannot be read\n";
    return 2;
  }
  const Image img = image_of(*bytes);
  // srecord ends its lines with LF; the Intel HEX of objcopy and of most programmers with
  // CR LF, which this file takes on before it is renamed into place. srecord writes into a
  // file of the workbench's own, so that a folder it cannot write is reported as any other.
  std::string lf = (std::filesystem::temp_directory_path() / "pesadora-lab-XXXXXX").string();
  // mkstemp fills in the X's within lf itself, so lf is the real name from here on. Only the name
  // is needed, and the descriptor is closed at once.
  const int fd = ::mkstemp(lf.data());
  if (fd < 0) {
    std::cerr << "pesadora-lab: a temporary file cannot be made in "
              << std::filesystem::temp_directory_path().string() << "\n";
    return 1;
  }
  ::close(fd);
  {
    // The block ends the writer's life before the file is read back below; without it, buffered
    // records could be missing from the text.
    auto w = srecord::output_file_intel::create(lf);
    w->preferred_block_size_set(16);
    // Two address bytes reach 65535, far beyond the last cell.
    w->address_length_set(2);
    w->write_data(0, img.data(), img.size());
  }
  const auto text = read_bytes(lf);
  std::filesystem::remove(lf);
  std::string crlf;
  for (const char c : text.value_or(""))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // An empty string from replace_file means success. A temporary file that could not be read back
  // takes the same error path and leaves out alone.
  const std::string err = text ? replace_file(out, crlf) : out + " cannot be written";
  if (!err.empty()) {
    std::cerr << "pesadora-lab: " << err << "\n";
    return 1;
  }
  return 0;
}

int eeprom_import(const std::string& in, const std::string& file) {
  // The content is dropped: this only gives an unreadable path the workbench's own message before
  // srecord opens it.
  if (!read_bytes(in)) {
    std::cerr << "pesadora-lab: " << in << " cannot be read\n";
    return 2;
  }
  // Starts from zeros, not from the existing image, so cells that no record covers end up 0 in the
  // file.
  Image img{};
  auto r = srecord::input_file_intel::create(in);
  SrecordError errors;
  r->set_quit(errors);
  srecord::record rec;
  try {
    while (r->read(rec)) {
      if (rec.get_type() != srecord::record::type_data) continue;
      for (std::size_t k = 0; k < rec.get_length(); ++k) {
        const auto at = rec.get_address() + k;
        // Checked for each byte, as a record can begin inside and run out: 16 bytes at address 250
        // fail on the seventh, at 256. Nothing has been written to the image file by then.
        if (at >= EEPROM_CELLS) {
          std::cerr << "pesadora-lab: " << in << ": data at address " << at
                    << ", past the EEPROM's 256 cells\n";
          return 2;
        }
        img[at] = static_cast<uint8_t>(rec.get_data(k));
      }
    }
  } catch (const SrecordError::Thrown& e) {
    std::cerr << "pesadora-lab: " << e.message << "\n";
    return 2;
  }
  return write_image(file, img, read_bytes(file)) ? 0 : 1;
}

namespace {
// One set of fields serves all the subcommands, which works because exactly one of them runs. The
// default file name matters only to show; the others require theirs.
struct EepromArgs {
  std::string file = "eeprom.bin";
  std::string other;
  std::string hex_file;
  bool hex = false;
  bool ihex = false;
  std::vector<std::string> values;
  std::vector<std::string> cells;
};
} // namespace

Command add_eeprom_command(CLI::App& app) {
  // The options keep references to these fields and the action runs after this function has
  // returned, so the action holds a share of the ownership.
  auto a = std::make_shared<EepromArgs>();
  CLI::App* cmd = app.add_subcommand("eeprom", "Show, set, compare and convert EEPROM images");
  cmd->require_subcommand(1);
  CLI::App* show = cmd->add_subcommand("show", "The image by entry: values, limits, cells");
  show->add_option("FILE", a->file, "The image (default eeprom.bin)");
  show->add_flag("--hex", a->hex, "Print it as xxd does, for xxd -r");
  CLI::App* set = cmd->add_subcommand("set", "Store values by entry, checked against limits");
  set->add_option("FILE", a->file, "The image to change")->required();
  set->add_option("ENTRY=VALUE", a->values, "Values by entry label or menu path");
  set->add_option("--cell", a->cells, "A raw cell, CELL=BYTE (repeatable)");
  CLI::App* diff = cmd->add_subcommand("diff", "The entries and cells two images differ in");
  diff->add_option("A", a->file, "The first image")->required();
  diff->add_option("B", a->other, "The second image")->required();
  CLI::App* exp = cmd->add_subcommand("export", "Write an image as Intel HEX");
  exp->add_option("FILE", a->file, "The image")->required();
  exp->add_option("--ihex", a->hex_file, "The Intel HEX file to write")->required();
  CLI::App* imp = cmd->add_subcommand("import", "Write an image from Intel HEX");
  imp->add_option("IN", a->hex_file, "The Intel HEX file to read")->required();
  // Required but never read by the action: its presence is all that is checked.
  imp->add_flag("--ihex", a->ihex, "The input is Intel HEX")->required();
  imp->add_option("FILE", a->file, "The image to write")->required();
  return {cmd, [a, show, set, diff, exp, imp] {
            if (*show) return eeprom_show(a->file, a->hex);
            if (*set) {
              // Neither option can be marked required, since either one is enough. The check runs
              // with the action, after parsing, so whoever calls the action must be ready for a
              // CLI::ValidationError.
              if (a->values.empty() && a->cells.empty())
                throw CLI::ValidationError("set", "expected ENTRY=VALUE or --cell CELL=BYTE");
              return eeprom_set(a->file, a->values, a->cells);
            }
            if (*diff) return eeprom_diff(a->file, a->other);
            if (*exp) return eeprom_export(a->file, a->hex_file);
            if (*imp) return eeprom_import(a->hex_file, a->file);
            return 2;
          }};
}

} // namespace lab
