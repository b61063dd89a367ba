// Parameter table and the start-up load from the EEPROM image.
#include <set>
#include <string>

#include "firmware/par.h"
#include "firmware/proceso.h"
#include "hw/hw.h"
#include "tests/firmware/firmware_test.h"

namespace {

// Checks the parameter table for consistent structure and known labels, then checks what start-up
// does with three EEPROM images: none set by the test, one with a wrong marker and one with a
// valid marker. The load tests set up the image or the variables first, call MAINReset, and then
// compare both the variables and the stored bytes. A table row with index i owns the four bytes
// from 4 * i, low byte first, and byte 0 holds the marker AA.
int type_bits(const _tpar& r) {
  return ((r.flags & PAR_U8) != 0) + ((r.flags & PAR_U32) != 0) + ((r.flags & PAR_S16) != 0) +
         ((r.flags & PAR_U16) != 0);
}

TEST(ParTable, FormsOneTreeWithOneTypePerVariable) {
  std::set<uint16_t> nodes;
  for (const _tpar& r : par) {
    EXPECT_NE(r.nodo, 0);
    EXPECT_TRUE(nodes.insert(r.nodo).second) << r.nodo;
    // A row with a variable needs exactly one type flag, and a row without one, such as a submenu,
    // must have none.
    EXPECT_EQ(type_bits(r), r.pVar != nullptr ? 1 : 0) << r.nodo;
    EXPECT_EQ(r.nom[19], 0);
    EXPECT_EQ(r.nome[19], 0);
    EXPECT_EQ(r.um[3], 0);
    EXPECT_EQ(r.pView, nullptr);
  }
  // Parents are looked up in a second pass, once all nodes are collected, so a child may stand
  // before its parent in the table. Only node 1 may have parent 0.
  for (const _tpar& r : par) {
    EXPECT_TRUE(r.padre == 0 ? r.nodo == 1 : nodes.count(r.padre) == 1) << r.nodo;
  }
}

TEST(ParTable, LabelsAreTheFirmwaresBytes) {
  EXPECT_STREQ(par[0].nome, "WEIGTHER  SIMULATOR");
  EXPECT_STREQ(par[0].nom, "SIMULADOR  PESADORA");
  EXPECT_STREQ(par[10].nom, "Se\xA4"
                            "al");
  EXPECT_STREQ(par[14].nome, "inicializate!");
  // Node 5 is not in the table, and PARFind reports that by returning NPAR, one past the last
  // index.
  EXPECT_EQ(PARFind(5), NPAR);
  EXPECT_EQ(PARFind(96), 27);
}

class StartupLoad : public Firmware {};

TEST_F(StartupLoad, FirstStartWritesDefaultsAndTheMarker) {
  // Nonzero values beforehand show that start-up really overwrites these two variables.
  wpes = 9;
  temps = 7;
  MAINReset();
  std::string want(256, '\0');
  want[0] = '\xAA';
  want[12] = 0x14;
  // Row 7 starts at byte 28, so 04 in byte 29 is 4 * 256 = 1024, the default of N.
  want[29] = 0x04;
  want[33] = 0x04;
  want[48] = 0x01;
  EXPECT_EQ(host::memory::file_bytes(), want);
  EXPECT_EQ(wtdes, 20);
  EXPECT_EQ(wn, 1024);
  EXPECT_EQ(wd, 1024);
  EXPECT_EQ(uIdioma, 1);
  EXPECT_EQ(wpes, 0);
  EXPECT_EQ(temps, 0U) << "the running time restarts from its default, not from 1";
  EXPECT_EQ(bEEPROM, 0);
}

TEST_F(StartupLoad, AnInvalidMarkerRewritesOnlyTheSavedCellsAndTheMarker) {
  // The 55 filler makes every untouched byte visible: cells of rows that are not saved must still
  // hold it afterwards.
  host::memory::set_file("\xAB" + std::string(255, '\x55'));
  MAINReset();
  std::string want = "\xAA" + std::string(255, '\x55');
  const std::pair<std::size_t, uint32_t> saved[] = {{3, 20},   {4, 0}, {7, 1024},
                                                    {8, 1024}, {9, 0}, {12, 1}};
  for (const auto& [rowi, v] : saved) {
    // For row 7, 1024 becomes the bytes 00 04 00 00 at offsets 28 to 31.
    for (std::size_t k = 0; k < 4; ++k) want[4 * rowi + k] = static_cast<char>(v >> (8 * k));
  }
  EXPECT_EQ(host::memory::file_bytes(), want);
  EXPECT_EQ(wzero, 0);
}

TEST_F(StartupLoad, AValidImageIsLoadedAsStoredEvenOutsideTheLimits) {
  std::string img(256, '\0');
  img[0] = '\xAA';
  img[12] = 99;                                           // tdescarga
  img[28] = 0x00, img[29] = 0x02;                         // N = 512
  img[36] = '\xFB', img[37] = img[38] = img[39] = '\xFF'; // Cero = -5
  // The variable takes the low byte alone, so these cells load as 2 and not as 258.
  img[48] = 2, img[49] = 1;                               // idioma cells 02 01 00 00
  img[16] = '\x2C', img[17] = 1;                          // Cero (root) = 300, above 255
  host::memory::set_file(img);                            // D = 0, below its minimum
  wpes = 5;
  MAINReset();
  EXPECT_EQ(wtdes, 99);
  EXPECT_EQ(wn, 512);
  EXPECT_EQ(wd, 0);
  EXPECT_EQ(nCero, -5);
  EXPECT_EQ(uIdioma, 2);
  EXPECT_EQ(wzero, 300);
  EXPECT_EQ(wpes, 0);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(host::memory::file_bytes(), img) << "a valid image is not written";
  // Two passes are needed because the first repaint is still blank.
  press(std::string(2, '\0'));
  EXPECT_EQ(row(0), " SIMULADOR  PESADORA");
}

} // namespace
