// The keypad's five keys: the byte each sends and its name, in the order the keypad shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr uint8_t KEY_DOWN = 'c';
inline constexpr uint8_t KEY_UP = 'x';
inline constexpr uint8_t KEY_OK = 'v';
inline constexpr uint8_t KEY_BACK = 'z';
inline constexpr uint8_t KEY_STOP = 'e';

struct KeypadKey {
  char code;
  std::string_view name;
};

inline constexpr std::array<KeypadKey, 5> KEYPAD{{
    {static_cast<char>(KEY_DOWN), "down"},
    {static_cast<char>(KEY_UP), "up"},
    {static_cast<char>(KEY_OK), "ok"},
    {static_cast<char>(KEY_BACK), "back"},
    {static_cast<char>(KEY_STOP), "stop"},
}};

// The five bytes in the keypad's order, as one text: "cxvze".
constexpr std::array<char, KEYPAD.size()> keypad_codes() {
  std::array<char, KEYPAD.size()> codes{};
  for (std::size_t i = 0; i < KEYPAD.size(); ++i) codes[i] = KEYPAD[i].code;
  return codes;
}
inline constexpr std::array<char, KEYPAD.size()> KEYPAD_CODE_BYTES = keypad_codes();
inline constexpr std::string_view KEYPAD_CODES{KEYPAD_CODE_BYTES.data(), KEYPAD_CODE_BYTES.size()};

// Whether the keypad sends `c`.
constexpr bool is_keypad_key(char c) { return KEYPAD_CODES.find(c) != std::string_view::npos; }
