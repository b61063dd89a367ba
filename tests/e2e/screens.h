// Pictures the simulator paints, as the end-to-end tests expect them byte for byte.
#pragma once

#include <array>
#include <string>

namespace screens {

using Rows = std::array<std::string, 6>;

// A run prints 58 newlines before its first repaint, so a change in that count shifts every
// picture that frame_at cuts out.
inline constexpr std::size_t START = 58; // the start-up line feeds
// Six rows of 24 bytes: a star, 20 characters, a star, LF and CR. It must change together with
// frame, or repaints after the first would be cut at the wrong offset.
inline constexpr std::size_t FRAME = 144;

// One repaint as it reaches a pipe: each row framed by '*' and ended by LF CR.
inline std::string frame(const Rows& rows) {
  std::string f;
  for (const auto& r : rows) f += "*" + r + "*\n\r";
  return f;
}

// Repaint k (0 is the first) of a piped run.
inline std::string frame_at(const std::string& out, std::size_t k) {
  // Repaint 1 begins at 58 + 144 = 202. Output that stops inside a repaint gives a shorter string,
  // and a start beyond the end of out makes substr throw std::out_of_range.
  return out.substr(START + k * FRAME, FRAME);
}

inline const Rows BLANK = {std::string(20, ' '), std::string(20, ' '), std::string(20, ' '),
                           std::string(20, ' '), std::string(20, ' '), std::string(20, ' ')};

inline const Rows ROOT = {" WEIGTHER  SIMULATOR", ">Weigth            0", " state             0",
                          " tdescarga        20", " Zero              0", " senal              "};

// The title row stays put while the entries move up by one, so the first entry drops out and the
// cursor ends on the last row.
inline const Rows ROOT_SCROLLED = {" WEIGTHER  SIMULATOR", " state             0",
                                   " tdescarga        20", " Zero              0",
                                   " senal              ", ">others             "};

inline const Rows SENAL = {" senal              ", ">adc0            0 p", " N            1024 p",
                           " D            1024 p", " Zero            0 u", " Signal          0 u"};

inline const Rows OTROS = {" others             ", ">lenguaje          1", " bootloader!        ",
                           " inicializate!      ", " time            0 s", " PORTA             0"};

inline const Rows OTROS_END = {" others             ", " wadc0             0",
                               " wadc1             0", " wadc2             0",
                               " wadc3             0", ">v2008/02/18        "};

inline const Rows RAIZ = {" SIMULADOR  PESADORA", ">Peso              0", " estado            0",
                          " tdescarga        20", " Cero              0", " senal              "};

// The label holds the single byte A4, which keeps the row at 20 bytes. The literal is split
// because the "a" after it is a hex digit and would be read as part of the escape.
inline const Rows SENAL_ES = {" senal              ",
                              ">adc0            0 p",
                              " N            1021 p",
                              " D            1024 p",
                              " Cero            0 u",
                              " Se\xA4"
                              "al           0 u"};

} // namespace screens
