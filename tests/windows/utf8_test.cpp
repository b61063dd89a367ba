// Windows' UTF-16 text in UTF-8, as the command line, the machine's name, a path and a system
// message reach the programs: every length of a character, text past a null, a lone surrogate.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/windows/utf8.h"

namespace {

TEST(Utf8Of, EveryCharacterTakesItsBytesAndNothingIsCutOrAdded) {
  using namespace std::string_view_literals;
  const struct {
    const char* what;
    std::wstring_view wide;
    std::string_view utf8;
  } cases[] = {
      {"nothing", L""sv, ""sv},
      {"one byte each", L"eeprom.bin"sv, "eeprom.bin"sv},
      {"two bytes", L"b\u00e1scula"sv, "b\xc3\xa1scula"sv},
      {"three bytes", L"\u20ac 20"sv, "\xe2\x82\xac 20"sv},
      {"four bytes, from a surrogate pair", L"a\U0001F600b"sv,
       "a\xf0\x9f\x98\x80"
       "b"sv},
      {"a null inside", L"a\0b"sv, "a\0b"sv},
      {"a lone high surrogate", L"x\xD800"sv, "x\xef\xbf\xbd"sv},
      {"a lone low surrogate", L"\xDC00y"sv, "\xef\xbf\xbdy"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::windows::utf8_of(c.wide), c.utf8) << c.what;
  }
}

} // namespace
