// Escaping what a report or the terminal shows: a strict UTF-8 decoder that keeps every
// printable character, or the terminal's plain question marks.
#include "lab/text/printable.h"

#include <cstdint>
#include <cstdio>

namespace lab {
namespace {

// The length of the valid UTF-8 sequence at `at` and its code point, or 0 when it is none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t sequence(std::string_view s, std::size_t at, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = 0;
  uint32_t least = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1Fu;
    least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0Fu;
    least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - at < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6u) | (c & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool shown_as_is(uint32_t cp) {
  return !(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF);
}

void escape(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char buf[8];
    static_cast<void>(std::snprintf(buf, sizeof buf, "\\x%02x",
                                    static_cast<unsigned>(static_cast<unsigned char>(c))));
    out += buf;
  }
}

std::string question_marked(std::string_view text, bool lines) {
  std::string out(text);
  for (char& c : out) {
    if ((static_cast<unsigned char>(c) < 0x20 || c == 0x7F) && !(lines && c == '\n')) c = '?';
  }
  return out;
}

} // namespace

std::string printable(std::string_view text, bool lines, Unshown as) {
  if (as == Unshown::question_mark) return question_marked(text, lines);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    uint32_t cp = b;
    const std::size_t n = b < 0x80 ? 1 : sequence(text, at, cp);
    // An invalid byte is escaped alone, and the decoding goes on after it.
    const std::string_view bytes = text.substr(at, n == 0 ? 1 : n);
    if ((n > 0 && shown_as_is(cp)) || (lines && b == '\n')) {
      out += bytes;
    } else {
      escape(out, bytes);
    }
    at += bytes.size();
  }
  return out;
}

std::string xml_text(std::string_view text, bool lines) {
  std::string out;
  for (const char c : printable(text, lines)) {
    switch (c) {
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '&':
      out += "&amp;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace lab
