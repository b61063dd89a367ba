// The parameter table's entries by name, for scenario files and EEPROM images: labels in
// either language, menu paths, values as the menu shows them and as the cells hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

// The row of the entry named by its label or menu path ("N", "senal/Zero", "otros/idioma");
// nothing, with the reason in `why`, when none or two match (with the names nearest to an
// unknown one).
std::optional<uint8_t> find_entry(std::string_view name, std::string& why);
// Every name find_entry takes: each entry's labels and menu paths in both languages.
std::vector<std::string> entry_names();

// Labels as UTF-8, in the language of uIdioma 1 (English) or the other (Spanish).
std::string label(uint8_t row, bool english);
// The entry's submenus below the root and its label, '/'-joined.
std::string menu_path(uint8_t row, bool english);

bool has_variable(uint8_t row);
bool is_saved(uint8_t row);
// The value the menu shows, fetched as the panel fetches it.
int32_t shown_value(uint8_t row);
// The value the start-up loads from the row's four cells into its variable, as the menu shows
// that variable: the cells' value narrowed to the variable's type (tdescarga keeps 16 bits,
// lenguaje 8) and widened back.
int32_t saved_value(std::span<const uint8_t> image, uint8_t row);
// The row's four cells as one 32-bit value, least significant byte first, before narrowing.
int32_t raw_saved_value(std::span<const uint8_t> image, uint8_t row);
// The row's cells set as a confirmed edit saves the value.
void save_value(std::span<uint8_t> image, uint8_t row, int32_t value);
// Whether the value fits the row's limits and its variable's type.
bool in_limits(uint8_t row, int64_t value);

} // namespace lab
