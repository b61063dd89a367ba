// The keypad's keys in the workbench's sentences.
#include "lab/device/keypad.h"

namespace lab {

std::string key_list(std::string_view between, std::string_view last, bool names) {
  std::string out;
  for (std::size_t i = 0; i < KEYPAD.size(); ++i) {
    if (i > 0) out += i + 1 == KEYPAD.size() ? last : between;
    if (names) {
      out += KEYPAD[i].name;
    } else {
      out += KEYPAD[i].code;
    }
  }
  return out;
}

} // namespace lab
