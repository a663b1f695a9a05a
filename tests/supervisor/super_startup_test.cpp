// Start-up: the install path from the program's own name, and the character
// tables from resource containers made here from the built "kp_res.qrf"
// (whole, with a wrong signature, with an item emptied or cut short).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/res.h"
#include "supervisor/startup.h"

namespace {

namespace fs = std::filesystem;

TEST(SuperHomeFolder, FolderAboveTheProgramsFolder) {
  const char* saved = std::getenv("KORVE");
  std::string keep = saved ? saved : "";
  unsetenv("KORVE");
  struct Case {
    const char* arg0;
    const char* home;
  } cases[] = {
      {"/opt/korve/bin/korvelune", "/opt/korve"},
      {"/home/ann/office/bin/korvelune", "/home/ann/office"},
      {"/korve/korvelune", "/korve"},  // directly below the root: that folder
      {"/korvelune", ""},              // in the root: empty
      {"korvelune", ""},               // no folder at all
  };
  for (const Case& c : cases) EXPECT_STREQ(superHomeFolder(c.arg0), c.home) << c.arg0;

  setenv("KORVE", "/srv/korve;/usr/share/korve", 1);
  EXPECT_STREQ(superHomeFolder("/opt/korve/bin/korvelune"), "/srv/korve;/usr/share/korve");
  if (saved) setenv("KORVE", keep.c_str(), 1);
  else unsetenv("KORVE");
}

// Each test starts with no tables and leaves the ones it found in place of
// those loaded before, which it puts back.
class SuperTables : public testing::Test {
 protected:
  void* saved[6];
  const char* savedInstall = nullptr;
  std::string inst, paths;
  std::vector<uint8_t> real;

  void SetUp() override {
    savedInstall = sysInstallPath;
    void* tables[6] = {chrClassTable, chrDigitValue, chrLowerMap, chrUpperMap, chrEquivTable, symSetTable};
    std::copy(std::begin(tables), std::end(tables), saved);
    chrClassTable = nullptr;
    chrDigitValue = chrLowerMap = chrUpperMap = chrEquivTable = symSetTable = nullptr;
    inst = testing::TempDir() + "super_tables_" + std::to_string(getpid());
    fs::create_directories(inst + "/resource");
    paths = inst;
    sysInstallPath = paths.c_str();
    std::ifstream in(std::string(KORVE_BUILD_ROOT) + "/resource/kp_res.qrf", std::ios::binary);
    real.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(real.size(), static_cast<size_t>(RES_DATA_OFFSET));
  }
  void TearDown() override {
    superFreeTables();
    chrClassTable = static_cast<uint16_t*>(saved[0]);
    chrDigitValue = static_cast<uint8_t*>(saved[1]);
    chrLowerMap = static_cast<uint8_t*>(saved[2]);
    chrUpperMap = static_cast<uint8_t*>(saved[3]);
    chrEquivTable = static_cast<uint8_t*>(saved[4]);
    symSetTable = static_cast<uint8_t*>(saved[5]);
    sysInstallPath = savedInstall;  // the list lived in this fixture
    std::error_code ec;
    fs::remove_all(inst, ec);
  }
  void install(const std::vector<uint8_t>& bytes) {
    std::ofstream(inst + "/resource/kp_res.qrf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // The element count of item n in the index.
  void setCount(std::vector<uint8_t>& bytes, int item, uint32_t count) {
    memPutLong(bytes.data() + RES_INDEX_OFFSET + RES_INDEX_ENTRY * item + 8, count);
  }
};

TEST_F(SuperTables, LoadsTheSixTables) {
  install(real);
  ASSERT_EQ(superLoadTables(), SFATAL_NONE);
  ASSERT_NE(symSetTable, nullptr);
  // The class words are stored little-endian; the table holds them as numbers.
  EXPECT_EQ(chrClassTable[uint8_t{'A'}] & CHR_LETTER, CHR_UPPER);
  EXPECT_NE(chrClassTable[uint8_t{'7'}] & CHR_DIGIT, 0);
  EXPECT_EQ(chrClassTable[uint8_t{' '}] & CHR_BLANK, CHR_BLANK);
  EXPECT_EQ(chrLowerMap[uint8_t{'Q'}], 'q');
  EXPECT_EQ(chrUpperMap[uint8_t{'q'}], 'Q');
  EXPECT_EQ(chrDigitValue[uint8_t{'7'}], 7);
  EXPECT_NE(std::string(superResPath).find("/resource/kp_res.qrf"), std::string::npos);
}

TEST_F(SuperTables, FailuresOfTheResourceFile) {
  EXPECT_EQ(superLoadTables(), SFATAL_RES_MISSING);

  std::vector<uint8_t> bad = real;
  bad[0] ^= 0xFF;  // not a container
  install(bad);
  EXPECT_EQ(superLoadTables(), SFATAL_RES_OPEN);
  EXPECT_EQ(chrClassTable, nullptr);
}

TEST_F(SuperTables, AnEmptyItem16StopsAfterTheOtherFive) {
  std::vector<uint8_t> bytes = real;
  setCount(bytes, 16, 0);
  install(bytes);
  EXPECT_EQ(superLoadTables(), SFATAL_RES_READ);
  EXPECT_NE(chrClassTable, nullptr);
  EXPECT_NE(chrDigitValue, nullptr);
  EXPECT_NE(chrLowerMap, nullptr);
  EXPECT_NE(chrUpperMap, nullptr);
  EXPECT_NE(chrEquivTable, nullptr);
  EXPECT_EQ(symSetTable, nullptr);
}

// A table shorter than its readers index would be read past its end.
TEST_F(SuperTables, AShortItemIsAReadError) {
  std::vector<uint8_t> bytes = real;
  setCount(bytes, 9, 100);  // 100 of the 256 lower-case entries
  install(bytes);
  EXPECT_EQ(superLoadTables(), SFATAL_RES_READ);
  EXPECT_EQ(chrLowerMap, nullptr);
  EXPECT_EQ(chrUpperMap, nullptr);  // loaded after item 9: never reached
}

TEST(SuperFatal, TextsNameTheResourceFile) {
  struct Case {
    int which;
    const char* text;
  } cases[] = {
      {SFATAL_RES_MISSING, "Cannot find resource file \"kp_res.qrf\""},
      {SFATAL_RES_OPEN, "Can not open resource file \"kp_res.qrf\""},
      {SFATAL_RES_READ, "Error reading resource file \"kp_res.qrf\""},
      {SFATAL_QUEUE, "Unable to setup event queue."},
  };
  for (const Case& c : cases) {
    char text[128];
    superFatalText(c.which, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
