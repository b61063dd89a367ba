// Keys in scenario files. Only what the keypad sends passes as a key; any other byte the
// firmware is to read is written as such, never mistaken for an idle pass.
#include "lab/scenario/scenario_keys.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "lab/device/keypad.h"

namespace lab {
namespace {

// A character as the user reads it: itself when printable, otherwise U+XXXX.
std::string shown(uint32_t c, const std::string& utf8) {
  // The control characters from U+0080 to U+009F are excluded as well as the ASCII ones, so a tab
  // is shown as U+0009.
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) return "\"" + utf8 + "\"";
  char buf[16];
  static_cast<void>(std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c)));
  return buf;
}

// The code point at `i` of valid UTF-8 (libyaml gives nothing else), and its length.
std::pair<uint32_t, std::size_t> decode(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length, which relies on the text being valid UTF-8.
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Cuts the length at the end of the string, so the loop below does not read past it.
  if (i + len > s.size()) len = s.size() - i;
  // The mask leaves the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9.
  uint32_t c = len == 1 ? b : b & (0x7FU >> len);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3FU);
  return {c, len};
}

KeyError empty(const yaml::Node& n) { return {n.start, "expected at least one key"}; }

std::string names(const yaml::Node& n) {
  std::string out;
  for (const yaml::Node& item : n.items) {
    // Zero stands for not found, so no key in KEYPAD may have the code 0. An item that is no
    // scalar matches nothing and gets the same error.
    char key = 0;
    for (const KeypadKey& k : KEYPAD) {
      if (item.type == yaml::Node::Type::scalar && item.value == k.name) key = k.code;
    }
    if (key == 0) {
      throw KeyError{item.start, "expected a key's name: " + key_list(", ", " or ", true)};
    }
    out += key;
  }
  if (out.empty()) throw empty(n);
  return out;
}

} // namespace

std::string keypad_keys(const std::string& text, const yaml::Node& n) {
  if (n.type == yaml::Node::Type::sequence) return names(n);
  if (n.type != yaml::Node::Type::scalar || n.is_null()) {
    throw KeyError{n.start, "expected keys: the keypad's " + key_list(" ", " ") +
                                ", or a list of their names"};
  }
  // Names are looked for before letters, so `keys: down` is answered with how to write it instead
  // of a complaint about the d.
  for (const KeypadKey& k : KEYPAD) {
    if (n.value == k.name) {
      throw KeyError{n.start, "a key's name is written in a list: keys: [" + n.value +
                                  "], or as its letter: " + std::string(1, k.code)};
    }
  }
  // Here k counts characters and i bytes. They part after a character of several bytes, and
  // char_mark() needs the character.
  std::size_t k = 0;
  for (std::size_t i = 0; i < n.value.size(); ++k) {
    const auto [c, len] = decode(n.value, i);
    if (len != 1 || !is_keypad_key(n.value[i])) {
      throw KeyError{yaml::char_mark(text, n, k),
                     shown(c, n.value.substr(i, len)) + " is not a key of the keypad (" +
                         key_list(" ", " ") + "); other bytes are written keys: {raw: \"...\"}"};
    }
    i += len;
  }
  if (n.value.empty()) throw empty(n);
  // Each character has proved to be a single byte that is a key, so the text already is the key
  // bytes.
  return n.value;
}

std::string raw_keys(const std::string& text, const yaml::Node& n) {
  if (n.type != yaml::Node::Type::scalar || n.is_null()) {
    throw KeyError{n.start, "expected raw bytes: a text of characters U+0000 to U+00FF"};
  }
  std::string out;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n.value.size(); ++k) {
    const auto [c, len] = decode(n.value, i);
    if (c > 0xFF) {
      throw KeyError{yaml::char_mark(text, n, k),
                     shown(c, n.value.substr(i, len)) +
                         " is not a byte: raw keys are characters U+0000 to U+00FF"};
    }
    // The code point becomes the byte: U+00E9, two bytes in the file's UTF-8, is sent as the
    // single byte 0xE9.
    out += static_cast<char>(c);
    i += len;
  }
  // Tests the length, so a lone U+0000 counts as a key.
  if (out.empty()) throw empty(n);
  return out;
}

} // namespace lab
