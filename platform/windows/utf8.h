// Windows' UTF-16 text in the UTF-8 that the programs speak, for the platform's port and the
// host's port to Windows alike.
#pragma once

#include <string>
#include <string_view>

namespace host::windows {
// The UTF-8 form of `wide`; a lone surrogate becomes U+FFFD, as Windows converts it. Empty when
// `wide` is, or is too long for Windows to convert.
std::string utf8_of(std::wstring_view wide);
} // namespace host::windows
