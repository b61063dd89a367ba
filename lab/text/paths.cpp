// Paths as UTF-8 and back, through std::filesystem's UTF-8 forms.
#include "lab/text/paths.h"

namespace lab {

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

} // namespace lab
