// The parameter table. A persistent row's position selects its EEPROM cells: rows do not move.
#include "firmware/par.h"
#include "firmware/proceso.h"
#include "hw/hw.h"

// Defines the menu as constant data that other code walks and interprets. A row hangs under the
// row whose nodo equals its padre: the rows with padre 70 belong to "senal", those with padre 80
// to "otros". The flags tell PARRead() and PARWrite() how to access pVar, and PARReset() whether
// the value has saved cells. The variable defined here is itself set through the table: its row
// allows 1 to 2 and defaults to 1. Until PARReset() has run it holds the 0 of the power-on, which
// selects the nom labels, since only 1 selects nome.
uint8_t uIdioma;

namespace {
// For a 16-bit value that can be edited but is not saved, as in the rows of wpes, dir and wadc1.
// Without PAR_EEPROM, PARReset() puts lTip, here 0, back into the variable at each start, so an
// edit does not survive a power cycle. pVar is a void pointer, so the compiler cannot check the
// type bit against the variable: PAR_U32 on a uint16_t would make PARWrite() overwrite the two
// bytes after it. The limits must fit the type as well, since PARWrite() casts without a range
// check; the 65535 of dir is the largest value that fits.
constexpr uint16_t EDIT_U16 = PAR_EDIT | PAR_U16;
// Adds saving to the flags above. The row's index gives its cells: wtdes is row 3 and owns cells
// 12 to 15, where a first start stores its default as 20, 0, 0, 0; wn is row 7, and its 1024 goes
// to cells 28 to 31 as 0, 4, 0, 0. A row inserted above wtdes would make it load cells 16 to 19,
// which hold wzero in an existing image. Row 0 must stay without PAR_EEPROM, because its first
// cell holds the marker. The last row, 27, ends at cell 111, well below the bootloader request in
// cell 255.
constexpr uint16_t SAVED_U16 = PAR_EDIT | PAR_U16 | PAR_EEPROM;
} // namespace

// clang-format off
const std::array<_tpar, NPAR> par = {{
  // nom                    nome                   nodo padre  lMin  lTip  lMax   lInc flags
  //                                                            pVar      pGet        pSet            pView    um
  {"SIMULADOR  PESADORA",  "WEIGTHER  SIMULATOR",  1,   0,    0,    0,    0,     0,   0,
                                                              nullptr,  nullptr,    nullptr,        nullptr, "",  0, 0},
  {"Peso",                 "Weigth",               2,   1,    0,    0,    127,   1,   EDIT_U16,
                                                              &wpes,    nullptr,    nullptr,        nullptr, "",  0, 0},
  {"estado",               "state",                3,   1,    0,    0,    127,   1,   PAR_EDIT | PAR_U8,
                                                              &e,       nullptr,    nullptr,        nullptr, "",  0, 0},
  {"tdescarga",            "tdescarga",            4,   1,    0,    20,   127,   1,   SAVED_U16,
                                                              &wtdes,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"Cero",                 "Zero",                 6,   1,    0,    0,    255,   1,   SAVED_U16,
                                                              &wzero,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"senal",                "senal",                70,  1,    0,    0,    0,     0,   PAR_MENU,
                                                              nullptr,  nullptr,    nullptr,        nullptr, "",  0, 0},
  {"adc0",                 "adc0",                 71,  70,   0,    0,    0,     0,   PAR_U16,
                                                              &wadc0,   nullptr,    nullptr,        nullptr, "p", 0, 0},
  {"N",                    "N",                    72,  70,   1,    1024, 1024,  1,   SAVED_U16,
                                                              &wn,      nullptr,    nullptr,        nullptr, "p", 0, 0},
  {"D",                    "D",                    73,  70,   1,    1024, 1024,  1,   SAVED_U16,
                                                              &wd,      nullptr,    nullptr,        nullptr, "p", 0, 0},
  {"Cero",                 "Zero",                 74,  70,   -1024, 0,   1023,  1,   PAR_EDIT | PAR_EEPROM | PAR_S16,
                                                              &nCero,   nullptr,    nullptr,        nullptr, "u", 0, 0},
  {"Se\xA4" "al",          "Signal",               75,  70,   0,    0,    0,     0,   PAR_S16,
                                                              &nSenal,  nullptr,    nullptr,        nullptr, "u", 0, 0},
  {"otros",                "others",               80,  1,    0,    0,    0,     0,   PAR_MENU,
                                                              nullptr,  nullptr,    nullptr,        nullptr, "",  0, 0},
  {"idioma",               "lenguaje",             81,  80,   1,    1,    2,     1,   PAR_EDIT | PAR_EEPROM | PAR_U8,
                                                              &uIdioma, nullptr,    nullptr,        nullptr, "",  0, 0},
  {"bootloader!",          "bootloader!",          82,  80,   0,    0,    0,     0,   0,
                                                              nullptr,  nullptr,    exitbootloader, nullptr, "",  0, 0},
  {"inicializa!",          "inicializate!",        83,  80,   0,    0,    0,     0,   0,
                                                              nullptr,  nullptr,    inicializa,     nullptr, "",  0, 0},
  {"temps",                "time",                 84,  80,   0,    0,    0,     0,   PAR_U32,
                                                              &temps,   nullptr,    nullptr,        nullptr, "s", 0, 0},
  {"PORTA",                "PORTA",                85,  80,   0,    0,    0,     0,   PAR_U8,
                                                              &_PORTA,  lee_port,   nullptr,        nullptr, "",  0, 0},
  {"PORTB",                "PORTB",                86,  80,   0,    0,    0,     0,   PAR_U8,
                                                              &_PORTB,  lee_port,   nullptr,        nullptr, "",  0, 0},
  {"PORTE",                "PORTE",                87,  80,   0,    0,    0,     0,   PAR_U8,
                                                              &_PORTE,  lee_port,   nullptr,        nullptr, "",  0, 0},
  {"EEPROM@",              "EEPROM@",              88,  80,   0,    0,    65535, 1,   EDIT_U16,
                                                              &dir,     nullptr,    nullptr,        nullptr, "",  0, 0},
  {"EEPROM=",              "EEPROM=",              89,  80,   0,    0,    0,     0,   PAR_U8,
                                                              &dato,    lee_eeprom, nullptr,        nullptr, "",  0, 0},
  {"DAC1",                 "DAC1",                 90,  80,   0,    0,    0,     0,   PAR_U16,
                                                              &wdac1,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"DAC2",                 "DAC2",                 91,  80,   0,    0,    0,     0,   PAR_U16,
                                                              &wdac2,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"wadc0",                "wadc0",                92,  80,   0,    0,    0,     0,   PAR_U16,
                                                              &wadc0,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"wadc1",                "wadc1",                93,  80,   0,    0,    1023,  256, EDIT_U16,
                                                              &wadc1,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"wadc2",                "wadc2",                94,  80,   0,    0,    0,     0,   PAR_U16,
                                                              &wadc2,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"wadc3",                "wadc3",                95,  80,   0,    0,    0,     0,   PAR_U16,
                                                              &wadc3,   nullptr,    nullptr,        nullptr, "",  0, 0},
  {"v2008/02/18",          "v2008/02/18",          96,  80,   0,    0,    0,     0,   0,
                                                              nullptr,  nullptr,    nullptr,        nullptr, "",  0, 0},
}};
// clang-format on
