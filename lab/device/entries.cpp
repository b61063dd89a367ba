// Entries by name, from the parameter table itself: the workbench never holds a copy of the
// table or of the EEPROM layout.

#include "lab/device/entries.h"

#include <algorithm>
#include <vector>

#include "firmware/par.h"
#include "firmware/ui.h"
#include "hw/view.h"
#include "lab/device/lcd_text.h"
#include "lab/text/suggest.h"

namespace lab {
namespace {

std::string field(const char (&text)[20]) {
  std::string_view raw(text, sizeof text);
  return lcd_to_utf8(raw.substr(0, raw.find('\0')));
}
} // namespace

std::string label(uint8_t row, bool english) {
  return field(english ? par[row].nome : par[row].nom);
}

std::string menu_path(uint8_t row, bool english) {
  std::string path = label(row, english);
  for (uint16_t up = par[row].padre; up != UI_ROOT && up != 0;) {
    const uint8_t i = PARFind(up);
    if (i >= NPAR) break;
    path.insert(0, label(i, english) + "/");
    up = par[i].padre;
  }
  return path;
}

std::optional<uint8_t> find_entry(std::string_view name, std::string& why) {
  std::vector<uint8_t> by_path;
  std::vector<uint8_t> by_label;
  for (uint8_t i = 0; i < NPAR; ++i) {
    for (const bool english : {true, false}) {
      if (menu_path(i, english) == name) {
        by_path.push_back(i);
        break;
      }
      if (label(i, english) == name) {
        by_label.push_back(i);
        break;
      }
    }
  }
  const auto& found = by_path.empty() ? by_label : by_path;
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    why = "no entry is called \"" + std::string(name) + "\"" + did_you_mean(name, entry_names()) +
          " (pesadora-lab eeprom entries lists them)";
  } else {
    why = "\"" + std::string(name) + "\" names several entries; give its menu path, e.g. \"" +
          menu_path(found[1], true) + "\"";
  }
  return std::nullopt;
}

std::vector<std::string> entry_names() {
  std::vector<std::string> names;
  for (uint8_t i = 0; i < NPAR; ++i) {
    for (const bool english : {true, false}) {
      names.push_back(label(i, english));
      names.push_back(menu_path(i, english));
    }
  }
  return names;
}

bool has_variable(uint8_t row) { return par[row].pVar != nullptr; }
bool is_saved(uint8_t row) { return has_variable(row) && (par[row].flags & PAR_EEPROM) != 0; }

int32_t shown_value(uint8_t row) {
  view(row);
  return lauxv;
}

// Through the firmware's own cell operations on the simulated EEPROM, so that the layout has
// one home.
int32_t raw_saved_value(std::span<const uint8_t> image, uint8_t row) {
  EEPROMSetImage(image);
  return PARLoadCells(row);
}

// The start-up's own load, PARWrite of the cells' value, on the row's variable, which is then
// given back its value: a scenario asks this between two passes of a running firmware.
int32_t saved_value(std::span<const uint8_t> image, uint8_t row) {
  int32_t kept = 0;
  if (!PARRead(par[row], kept)) return raw_saved_value(image, row);
  PARWrite(par[row], raw_saved_value(image, row));
  int32_t loaded = 0;
  PARRead(par[row], loaded);
  PARWrite(par[row], kept);
  return loaded;
}

void save_value(std::span<uint8_t> image, uint8_t row, int32_t value) {
  EEPROMSetImage(image);
  PARSaveCells(row, value);
  const auto cells = EEPROMImage();
  std::copy_n(cells.begin(), std::min(image.size(), cells.size()), image.begin());
}

bool in_limits(uint8_t row, int64_t value) {
  return value >= par[row].lMin && value <= par[row].lMax;
}

} // namespace lab
