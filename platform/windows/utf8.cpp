// Windows' UTF-16 text in UTF-8, through WideCharToMultiByte.
#include "platform/windows/utf8.h"

#include <climits>
#include <cstddef>
#include <windows.h>

namespace host::windows {

std::string utf8_of(std::wstring_view wide) {
  // WideCharToMultiByte counts in int, and a UTF-16 unit makes at most three bytes.
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX / 3)) return {};
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  const int made =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), n, nullptr, nullptr);
  text.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return text;
}

} // namespace host::windows
