// EEPROM image and its file in the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/memory/memory_host.h"
#include "hw/hw.h"
#include "hw/hw_state.h"

namespace {

std::string image() { return {reinterpret_cast<const char*>(eeprom.data()), eeprom.size()}; }

class Eeprom : public testing::Test {
protected:
};

TEST_F(Eeprom, FirstStartWithoutAFileHasAnEmptyInvalidImage) {
  // Needs a start with no file set; the cells then read as zero and the marker is absent, so
  // bEEPROM is 0.
  EEPROMReset();
  EXPECT_EQ(image(), std::string(256, '\0'));
  EXPECT_EQ(bEEPROM, 0);
  EXPECT_FALSE(host::memory::file().has_value()) << "reading never creates the file";
}

TEST_F(Eeprom, StartLoadsUpTo256BytesAndChecksTheMarker) {
  struct Case {
    std::string file;
    uint8_t valid;
    std::size_t covered;
  };
  // The marker is a first byte of 0xAA. It decides only bEEPROM: the 0xAB file is loaded in full
  // and still counts as invalid. Of the 300-byte file, 256 bytes are taken.
  const Case cases[] = {
      {"", 0, 0},
      {"\xAA" + std::string(16, '\x11'), 1, 17},
      {"\xAB" + std::string(255, '\x22'), 0, 256},
      {"\xAA" + std::string(299, '\x33'), 1, 256},
  };
  for (const Case& c : cases) {
    // A short file covers only its own length, so the cells beyond it must not hold bytes from the
    // case before.
    eeprom.fill(0);
    host::memory::set_file(c.file);
    EEPROMReset();
    EXPECT_EQ(bEEPROM, c.valid) << c.file.size();
    std::string want = c.file.substr(0, c.covered);
    want.resize(256, '\0');
    EXPECT_EQ(image(), want) << c.file.size();
  }
}

TEST_F(Eeprom, EveryWriteReachesTheFileOverWhatTheFileHolds) {
  host::memory::set_file("\xAA" + std::string(16, '\x11'));
  EEPROMReset();
  EEPROMWrite(200, 0x5A);
  EXPECT_EQ(host::memory::file_bytes(), image());
  EXPECT_EQ(eeprom[200], 0x5A);
  EXPECT_EQ(eeprom[16], 0x11);

  // Another writer changed the file meanwhile: its cells stay, a longer file is cut to 256.
  host::memory::set_file(std::string(400, '\x01'));
  // The write starts from the file's present content, not from the image in memory: the 0x5A
  // stored in cell 200 is gone, and the result is 3 + 1 + 252 = 256 bytes.
  EEPROMWrite(3, 0x03);
  EXPECT_EQ(host::memory::file_bytes(), std::string(3, '\x01') + '\x03' + std::string(252, '\x01'));
}

TEST_F(Eeprom, AddressesAboveTheLastCellWrapLikeTheEightBitAddressRegister) {
  EEPROMReset();
  // Only the low eight bits count: 0x1FF goes to cell 255, and below 256 reads cell 0 and 65535
  // reads cell 255.
  EEPROMWrite(0x1FF, 0xFF);
  EXPECT_EQ(eeprom[255], 0xFF);
  EEPROMWrite(0, 0xAA);
  EXPECT_EQ(EEPROMRead(256), 0xAA);
  EXPECT_EQ(EEPROMRead(65535), 0xFF);
}

TEST_F(Eeprom, BootloaderRequestEndsWithStatusOneAfterSavingCell255) {
  host::memory::set_file(std::string(256, '\x42'));
  EEPROMReset();
  // The memory host turns the program's exit into an exception, so the test can go on and look at
  // the file.
  try {
    exitbootloader();
    FAIL() << "exitbootloader returned";
  } catch (const host::memory::Exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(host::memory::file_bytes(), std::string(255, '\x42') + "\xFF");
}

TEST_F(Eeprom, InicializaClearsOnlyTheMarker) {
  host::memory::set_file("\xAA" + std::string(255, '\x42'));
  EEPROMReset();
  inicializa();
  EXPECT_EQ(host::memory::file_bytes(), std::string(1, '\0') + std::string(255, '\x42'));
  // Writes the same 0xFF into the last cell as exitbootloader, but returns to its caller.
  activatebootloader();
  EXPECT_EQ(host::memory::file_bytes().back(), '\xFF') << "and the program goes on";
}

} // namespace
