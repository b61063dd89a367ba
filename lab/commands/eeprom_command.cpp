// EEPROM images read and written by entry, through the parameter table and the program's own
// EEPROM file code, so the workbench and the firmware never disagree about a cell.
// Image files follow one rule for every sub-command (eeprom_image.h); a file that cannot be
// read or written is status 2 with the system's reason.
#include "lab/commands/eeprom_command.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "base/geometry.h"
#include "firmware/par.h"
#include "lab/commands/command.h"
#include "lab/device/entries.h"
#include "lab/eeprom/eeprom_image.h"
#include "lab/eeprom/ihex.h"
#include "lab/text/error.h"
#include "lab/text/files.h"
#include "lab/text/numbers.h"

namespace lab {
namespace {

// 256 cells need 733 bytes of Intel HEX; a file of records of one byte each still fits.
constexpr std::size_t HEX_LIMIT = std::size_t{64} * 1024;

std::string hex_byte(uint8_t b) {
  char buf[8];
  static_cast<void>(std::snprintf(buf, sizeof buf, "0x%02X", b));
  return buf;
}

// As xxd prints it, a short last line included, so that xxd -r gives the bytes back.
void print_hex(std::span<const uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
    std::printf("%08zx: ", at);
    for (std::size_t k = 0; k < 16; ++k) {
      if (k < n)
        std::printf("%02x", bytes[at + k]);
      else
        std::printf("  ");
      if (k % 2 == 1 && k < 15) std::putchar(' ');
    }
    std::printf("  ");
    for (std::size_t k = 0; k < n; ++k) {
      const uint8_t c = bytes[at + k];
      std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
    }
    std::putchar('\n');
  }
}

// The value the start-up loads, and the cells' value beside it when the load narrows it.
std::string value_text(const Image& img, uint8_t row) {
  const int32_t loaded = saved_value(img, row);
  const int32_t raw = raw_saved_value(img, row);
  return std::to_string(loaded) + (raw == loaded ? "" : " [" + std::to_string(raw) + "]");
}

void print_entries(const Image& img, bool valid) {
  if (!valid) std::printf("not loaded at start-up, which writes the defaults instead:\n");
  std::printf("%-22s %-18s %-7s %11s  %-13s %s\n", "entry", "menu path", "cells", "saved", "limits",
              "default");
  bool narrowed = false;
  for (uint8_t i = 0; i < NPAR; ++i) {
    if (!is_saved(i)) continue;
    const int32_t v = saved_value(img, i);
    const int32_t raw = raw_saved_value(img, i);
    narrowed = narrowed || raw != v;
    const std::string labels = label(i, true) + " / " + label(i, false);
    const std::string cells =
        std::to_string(PARCell(i, 0)) + "-" + std::to_string(PARCell(i, PAR_CELLS - 1));
    const std::string limits = std::to_string(par[i].lMin) + ".." + std::to_string(par[i].lMax);
    const std::string mark = raw == v ? "" : "   [" + std::to_string(raw) + "]";
    std::printf("%-22s %-18s %-7s %11d  %-13s %d%s%s\n", labels.c_str(), menu_path(i, true).c_str(),
                cells.c_str(), v, limits.c_str(), par[i].lTip, mark.c_str(),
                !valid || in_limits(i, v) ? "" : "   ! outside its limits: loaded as it is");
  }
  if (narrowed) {
    std::printf("\n[N]: the cells hold N, more than the variable keeps; the start-up loads the "
                "saved value\n");
  }
}

// `text` and spaces to `width` characters: UTF-8 counted by characters, so that "Señal"
// lines up with "Signal".
std::string padded(const std::string& text, std::size_t width) {
  const auto chars = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
  return text + std::string(width > chars ? width - chars : 0, ' ') + " ";
}

// Every entry by the names a scenario file and `eeprom set` take: its menu path and label in
// English and in Spanish, whether the EEPROM keeps it, and its limits.
int eeprom_entries() {
  std::string out = padded("menu path", 20) + padded("(Spanish)", 20) + padded("label", 16) +
                    padded("(Spanish)", 16) + padded("saved", 5) + "limits\n";
  for (uint8_t i = 0; i < NPAR; ++i) {
    if (label(i, true).empty()) continue;
    const std::string limits =
        has_variable(i) ? std::to_string(par[i].lMin) + ".." + std::to_string(par[i].lMax) : "";
    std::string line = padded(menu_path(i, true), 20) + padded(menu_path(i, false), 20) +
                       padded(label(i, true), 16) + padded(label(i, false), 16) +
                       padded(is_saved(i) ? "yes" : "no", 5) + limits;
    out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  static_cast<void>(std::fputs(out.c_str(), stdout));
  return 0;
}

// The cells no saved entry and no marker covers.
bool other_cell(std::size_t c) {
  if (c == 0) return false;
  const std::size_t row = c / 4;
  return !(row < NPAR && is_saved(static_cast<uint8_t>(row)));
}

std::string cell_note(std::size_t c) {
  return c == EEPROM_BOOTLOADER_CELL ? " (the bootloader request)" : "";
}

void print_other_cells(const Image& img) {
  bool any = false;
  for (std::size_t c = 0; c < img.size(); ++c) {
    if (!other_cell(c) || img[c] == 0) continue;
    if (!any) std::printf("\nother cells that are not 0:\n");
    any = true;
    std::printf("  %3zu: %s%s\n", c, hex_byte(img[c]).c_str(), cell_note(c).c_str());
  }
  if (!any) std::printf("\nevery other cell is 0\n");
}

// ENTRY=VALUE onto the image; refused (status 2) with the sentence that says why. An entry
// or a cell named twice (by any of its names) is refused, as a scenario file refuses it.
void set_value(Image& img, const std::string& v, std::set<uint8_t>& given) {
  const auto eq = v.find('=');
  std::string why = "expected ENTRY=VALUE";
  const auto row = eq == std::string::npos ? std::nullopt : find_entry(v.substr(0, eq), why);
  if (!row) refuse(v + ": " + why);
  if (!is_saved(*row)) refuse(v + ": this entry is not saved in the EEPROM");
  if (!given.insert(*row).second) refuse(v + ": this entry is given twice");
  const std::optional<int64_t> n = parse_integer(v.substr(eq + 1));
  if (!n || !in_limits(*row, *n)) {
    refuse(v + ": expected a whole number from " + std::to_string(par[*row].lMin) + " to " +
           std::to_string(par[*row].lMax));
  }
  save_value(img, *row, static_cast<int32_t>(*n));
}

void set_cell(Image& img, const std::string& c, std::set<int64_t>& given) {
  const auto eq = c.find('=');
  const std::optional<int64_t> cell =
      eq == std::string::npos ? std::nullopt : parse_integer(c.substr(0, eq));
  const std::optional<int64_t> byte =
      eq == std::string::npos ? std::nullopt : parse_integer(c.substr(eq + 1));
  if (!cell || !byte || *cell < 0 || *cell >= EEPROM_CELLS || *byte < 0 || *byte > 255) {
    refuse("--cell " + c + ": expected CELL=BYTE, both 0 to 255");
  }
  if (!given.insert(*cell).second) refuse("--cell " + c + ": this cell is given twice");
  img[static_cast<std::size_t>(*cell)] = static_cast<uint8_t>(*byte);
}

// Runs a sub-command. A file that cannot be read or written is no image to work on: status 2,
// said by main as every error is.
int guarded(const std::function<int()>& run) {
  try {
    return run();
  } catch (const FileError& e) {
    refuse(e.what());
  }
}

} // namespace

int eeprom_show(const std::string& file, bool hex) {
  return guarded([&] {
    const LoadedImage l = load_image(file);
    if (hex) {
      print_hex(l.bytes ? std::span<const uint8_t>(l.img.data(), l.bytes->size()) : l.img);
      note_reading(l);
      return 0;
    }
    const char* validity = !l.bytes    ? ""
                           : l.valid() ? "; valid (marker 0xAA in cell 0)"
                                       : "; not valid (no marker 0xAA in cell 0): a start writes "
                                         "the defaults";
    std::printf("%s: %s%s\n\n", file.c_str(), reading(l).c_str(), validity);
    print_entries(l.img, l.valid());
    print_other_cells(l.img);
    return 0;
  });
}

int eeprom_set(const std::string& file, const std::vector<std::string>& values,
               const std::vector<std::string>& cells) {
  return guarded([&] {
    const LoadedImage l = load_image(file);
    Image img = edit_base(l);
    std::set<uint8_t> entries;
    for (const auto& v : values) set_value(img, v, entries);
    std::set<int64_t> given;
    for (const auto& c : cells) set_cell(img, c, given);
    write_image(l, img);
    return 0;
  });
}

int eeprom_diff(const std::string& a, const std::string& b) {
  return guarded([&] {
    const LoadedImage la = load_image(a);
    const LoadedImage lb = load_image(b);
    note_reading(la);
    note_reading(lb);
    bool differ = false;
    for (uint8_t i = 0; i < NPAR; ++i) {
      if (!is_saved(i) || raw_saved_value(la.img, i) == raw_saved_value(lb.img, i)) continue;
      differ = true;
      std::printf("%-14s cells %d-%d: %s -> %s\n", menu_path(i, true).c_str(), PARCell(i, 0),
                  PARCell(i, PAR_CELLS - 1), value_text(la.img, i).c_str(),
                  value_text(lb.img, i).c_str());
    }
    for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
      if ((!other_cell(c) && c != 0) || la.img[c] == lb.img[c]) continue;
      differ = true;
      std::printf("cell %zu%s: %s -> %s\n", c, c == 0 ? " (the marker)" : cell_note(c).c_str(),
                  hex_byte(la.img[c]).c_str(), hex_byte(lb.img[c]).c_str());
    }
    return differ ? 1 : 0;
  });
}

int eeprom_export(const std::string& file, const std::string& out) {
  return guarded([&] {
    const LoadedImage l = load_image(file);
    note_reading(l);
    if (out == "-") {
      std::cout << ihex::write(l.img);
      return 0;
    }
    const Written w = write_file(out, ihex::write(l.img));
    if (!w.ok()) throw FileError(w.error);
    return 0;
  });
}

int eeprom_import(const std::string& in, const std::string& file) {
  return guarded([&] {
    ihex::Cells cells;
    try {
      cells = ihex::read(read_file(in, HEX_LIMIT));
    } catch (const ihex::Error& e) {
      refuse(in + ":" + std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " +
             e.what());
    }
    const LoadedImage l = load_image(file);
    // Cells that no record names keep what the image (or its first start) holds.
    Image img = edit_base(l);
    for (std::size_t c = 0; c < img.size(); ++c) {
      if (cells.named[c]) img[c] = cells.bytes[c];
    }
    write_image(l, img);
    return 0;
  });
}

namespace {

struct EepromArgs {
  std::string file = "eeprom.bin";
  std::string other;
  std::string hex_file;
  std::string old_out; // export's older spelling: --ihex OUT
  std::string format;
  bool old_ihex = false; // import's older spelling: --ihex, a switch
  bool hex = false;
  std::vector<std::string> values;
  std::vector<std::string> cells;
};

// Intel HEX is the one format; it is said with --format or by the file's name.
void check_format(const std::string& command, const std::string& path, const EepromArgs& a) {
  if (!a.format.empty() || a.old_ihex || !a.old_out.empty() || path == "-") return;
  std::string ext = path.substr(std::min(path.size(), path.rfind('.')));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (ext == ".hex" || ext == ".ihex") return;
  throw CLI::ValidationError(command, path + ": no format is known for this name; give " +
                                          "--format ihex, or name it .hex or .ihex");
}

// The file export writes: OUT.hex, or --ihex's.
const std::string& export_target(const EepromArgs& a) {
  return a.old_out.empty() ? a.hex_file : a.old_out;
}

// export's OUT.hex may also come as --ihex OUT.hex (an older spelling), so CLI11 takes the
// positional for optional and writes [OUT.hex]; one of the two is required, and the usage line
// says so as a user gives it.
class ExportUsage : public CLI::Formatter {
public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    if (const auto at = usage.find("[OUT.hex]"); at != std::string::npos) {
      usage.replace(at, std::string_view("[OUT.hex]").size(), "OUT.hex");
    }
    return usage;
  }
};

void add_format(CLI::App* cmd, EepromArgs& a) {
  cmd->add_option("--format", a.format, "The Intel HEX file's format (default: from its name)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"ihex"}));
}

void add_show_options(CLI::App* show, EepromArgs& a) {
  show->add_option("IMAGE", a.file, "The image (default eeprom.bin)")->type_name("");
  show->add_flag("--hex", a.hex, "Print it as xxd does, for xxd -r");
}

void add_set_options(CLI::App* set, const std::shared_ptr<EepromArgs>& a) {
  set->add_option("IMAGE", a->file, "The image to change")->required()->type_name("");
  set->add_option("ENTRY=VALUE", a->values, "Values by entry label or menu path")->type_name("");
  set->add_option("--cell", a->cells, "A raw cell (repeatable)")->type_name("CELL=BYTE");
  // What the options say together, checked once the command line is parsed.
  set->callback([a] {
    if (a->values.empty() && a->cells.empty())
      throw CLI::ValidationError("set", "expected ENTRY=VALUE or --cell CELL=BYTE");
  });
}

void add_diff_options(CLI::App* diff, EepromArgs& a) {
  diff->add_option("A", a.file, "The first image")->required()->type_name("");
  diff->add_option("B", a.other, "The second image")->required()->type_name("");
}

void add_export_options(CLI::App* exp, const std::shared_ptr<EepromArgs>& a) {
  exp->add_option("IMAGE", a->file, "The image")->required()->type_name("");
  auto* out = exp->add_option("OUT.hex", a->hex_file,
                              "The Intel HEX file to write, or - for standard output (required: "
                              "here or as --ihex)")
                  ->type_name("");
  exp->add_option("--ihex", a->old_out, "The same as OUT.hex (an older spelling)")
      ->type_name("OUT.hex")
      ->excludes(out);
  exp->formatter(std::make_shared<ExportUsage>());
  add_format(exp, *a);
  exp->callback([a] {
    if (export_target(*a).empty()) throw CLI::ValidationError("export", "expected OUT.hex");
    check_format("export", export_target(*a), *a);
  });
}

void add_import_options(CLI::App* imp, const std::shared_ptr<EepromArgs>& a) {
  imp->add_option("IN.hex", a->hex_file, "The Intel HEX file to read")->required()->type_name("");
  imp->add_option("IMAGE", a->file, "The image to write")->required()->type_name("");
  imp->add_flag("--ihex", a->old_ihex, "The same as --format ihex (an older spelling)");
  add_format(imp, *a);
  imp->callback([a] { check_format("import", a->hex_file, *a); });
}

// eeprom's own sub-commands, made when the command line names eeprom; each one's options when
// it names that one.
void add_eeprom_commands(CLI::App* cmd, const std::shared_ptr<EepromArgs>& a) {
  cmd->require_subcommand(1);
  add_command(*cmd, "show", "The image by entry: values, limits, cells",
              [a](CLI::App& c) { add_show_options(&c, *a); });
  add_command(*cmd, "entries", "Every entry by the names scenarios and set take", [](CLI::App&) {});
  add_command(*cmd, "set", "Store values by entry, checked against limits",
              [a](CLI::App& c) { add_set_options(&c, a); });
  add_command(*cmd, "diff", "The entries and cells two images differ in",
              [a](CLI::App& c) { add_diff_options(&c, *a); });
  add_command(*cmd, "export", "Write an image as Intel HEX",
              [a](CLI::App& c) { add_export_options(&c, a); });
  add_command(*cmd, "import", "Write an image from Intel HEX",
              [a](CLI::App& c) { add_import_options(&c, a); });
}

// The one of eeprom's sub-commands that the command line named.
int eeprom_command(const CLI::App& cmd, const EepromArgs& a) {
  const std::vector<CLI::App*>& chosen = cmd.get_subcommands();
  if (chosen.empty()) return 2;
  const std::string& name = chosen.front()->get_name();
  if (name == "show") return eeprom_show(a.file, a.hex);
  if (name == "entries") return eeprom_entries();
  if (name == "set") return eeprom_set(a.file, a.values, a.cells);
  if (name == "diff") return eeprom_diff(a.file, a.other);
  if (name == "export") return eeprom_export(a.file, export_target(a));
  if (name == "import") return eeprom_import(a.hex_file, a.file);
  return 2;
}

} // namespace

Command add_eeprom_command(CLI::App& app) {
  auto a = std::make_shared<EepromArgs>();
  CLI::App* cmd = add_command(app, "eeprom", "Show, set, compare and convert EEPROM images",
                              [a](CLI::App& c) { add_eeprom_commands(&c, a); });
  return {cmd, [a, cmd] { return eeprom_command(*cmd, *a); }};
}

} // namespace lab
