// `pesadora-lab eeprom`: EEPROM images by entry name: show, set, diff, Intel HEX.
#pragma once

#include <string>
#include <vector>

namespace lab {

int eeprom_show(const std::string& file, bool hex);
int eeprom_set(const std::string& file, const std::vector<std::string>& values,
               const std::vector<std::string>& cells);
int eeprom_diff(const std::string& a, const std::string& b);
int eeprom_export(const std::string& file, const std::string& out);
int eeprom_import(const std::string& in, const std::string& file);

} // namespace lab
