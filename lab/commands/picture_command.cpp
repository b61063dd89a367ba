// `pesadora-lab picture`: the LCD after some keys, drawn as the module shows it, for manuals
// and bug reports.
#include <cctype>
#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "lab/commands/command.h"
#include "lab/device/device.h"
#include "lab/device/keypad.h"
#include "lab/report/lcd_svg.h"
#include "lab/text/error.h"
#include "lab/text/files.h"
#include "lab/text/output.h"

namespace lab {
namespace {

struct PictureArgs {
  std::string out;
  std::string eeprom = "none";
  std::string keys;
  bool svg = false;
};

// The name of what is written: SVG is the one format, so a name that says another image
// format would hold a drawing its viewer cannot open.
CLI::Validator svg_name() {
  return {[](const std::string& s) -> std::string {
            if (s.empty()) return "expected the name of the file to write, not an empty one";
            const auto dot = s.rfind('.');
            const auto slash = s.rfind('/');
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
            std::string ext = s.substr(dot + 1);
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const char* other : {"png", "jpg", "jpeg", "gif", "bmp", "webp", "tif", "tiff",
                                      "ico", "avif", "heic", "pdf", "eps", "ps"}) {
              if (ext == other) return "writes SVG only; name the file .svg, not ." + ext;
            }
            return {};
          },
          ""};
}

// --keys, checked once the command line is parsed (a missing OUT is named first), before the
// EEPROM image is read.
void check_keys(const std::string& keys) {
  if (const auto bad = keys.find_first_not_of(KEYPAD_CODES); bad != std::string::npos) {
    throw CLI::ValidationError("--keys", "expected the keypad's keys " + key_list(", ", " and ") +
                                             ", not '" + keys.substr(bad, 1) + "' at position " +
                                             std::to_string(bad + 1));
  }
}

int picture_command(const PictureArgs& a) {
  std::optional<std::string> image;
  if (a.eeprom != "none") {
    try {
      image = read_image(a.eeprom, EEPROM_CELLS);
    } catch (const FileError& e) {
      refuse(e.what());
    }
  }
  device::power_on(std::move(image));
  // The first pass composes the first menu; a key is read in the pass that shows its effect.
  if (a.keys.empty()) device::pass();
  for (const char k : a.keys) device::pass(k);
  const std::string svg = lcd_svg(device::picture());
  if (a.out == "-") {
    // A full device or a closed pipe is the output given, as a file would be: status 2.
    errno = 0;
    std::cout << svg;
    if (const std::string unwritten = unwritten_output(errno); !unwritten.empty()) {
      refuse(unwritten);
    }
    return 0;
  }
  // As every file the workbench cannot write: the output given is the fault, status 2.
  if (const Written w = write_file(a.out, svg); !w.ok()) refuse(w.error);
  return 0;
}

// picture's options, made when the command line names it.
void add_picture_options(CLI::App* cmd, const std::shared_ptr<PictureArgs>& a) {
  cmd->add_option("OUT", a->out, "The SVG file to write, or - for standard output")
      ->required()
      ->type_name("FILE")
      ->check(svg_name());
  cmd->add_flag("--svg", a->svg, "Write SVG (the only format)");
  cmd->add_option("--eeprom", a->eeprom, "The image the start-up finds, or none (the default)")
      ->type_name("PATH|none");
  cmd->add_option("--keys", a->keys, "Keys, one a pass, from a first start")->type_name("KEYS");
  cmd->callback([a] { check_keys(a->keys); });
}

} // namespace

Command add_picture_command(CLI::App& app) {
  auto a = std::make_shared<PictureArgs>();
  CLI::App* cmd = add_command(app, "picture", "Draw the LCD after some keys, as SVG",
                              [a](CLI::App& c) { add_picture_options(&c, a); });
  return {cmd, [a] { return picture_command(*a); }};
}

} // namespace lab
