// Fuzzer: line composition for any entry 0 to 28, any working value and any language: exactly
// 20 characters, the number shown when it has room, nothing written outside the line.
#include <cstdlib>
#include <cstring>
#include <string>

#include "firmware/par.h"
#include "firmware/ui.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const auto index = static_cast<uint16_t>(data[0] % (NPAR + 1));
  uIdioma = data[1];
  int32_t value = 0;
  std::memcpy(&value, data + 2, sizeof value);
  view(index);
  lauxv = value;
  GenLin(index);
  const std::string line(s.begin(), s.end());
  check(line.find('\0') == std::string::npos);
  check(line[0] == ' ');
  if (index == NPAR) {
    check(line == std::string(20, ' '));
    return 0;
  }
  const _tpar& row = par[index];
  if (row.pVar != nullptr) check(line.find(std::to_string(value)) != std::string::npos);
  return 0;
}
