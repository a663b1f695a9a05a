// The built installation's shared overlay: once it is loaded, its name tables
// are bound and the key layer reads and writes key names
// through the overlay's key-name table, as the readable source gives them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/strtab.h"
#include "supervisor/fti.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"

namespace {

class FtiNames : public testing::Test {
 protected:
  void SetUp() override {
    sysInstallPath = KORVE_BUILD_ROOT;
    keyNameTableSet(nullptr, 0);
  }
  void TearDown() override {
    keyNameTableSet(nullptr, 0);
    ovMenuRelease(&ovCommandTable);
    Overlay* shared = ovShared;
    ovSetShared(nullptr);
    if (shared) ovFree(shared);
    memFree(&shared);
    for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
  }
};

TEST_F(FtiNames, KeyNamesComeFromTheSharedOverlay) {
  ASSERT_EQ(keyNameToCode("f1"), 0) << "no table before the start";
  Overlay* ov = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
  FileRec rec{};
  ASSERT_TRUE(fileFindSys("korve.qif", &rec, 0x2000, nullptr));
  ASSERT_TRUE(ovOpen(ov, rec.path));
  ASSERT_TRUE(ovLoad(ov, 0));
  ovSetShared(ov);
  ASSERT_GE(ovBindStringTables(ov), 1);
  ASSERT_EQ(ftiKeyNamesInstall(), 1);
  for (int number : {0x8001, 0x8002, 0x8003, 0x8005, 0x8007, 0x8008}) {
    bool found = false;
    for (const StrTabSlot& s : strTabSlots)
      if (s.number == number) found = s.table->base != nullptr;
    EXPECT_TRUE(found) << std::hex << number;
  }

  // Every name of the source reads as its code in any case; the first name of
  // a code is the one written for it.
  std::ifstream in(KORVE_SOURCE_ROOT "/resources/keys/keynames.tsv");
  std::map<int, std::string> firstName;
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string name = line.substr(0, tab), shout = name;
    int code = std::stoi(line.substr(tab + 1), nullptr, 0);
    for (char& c : shout)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    EXPECT_EQ(keyNameToCode(name.c_str()), code) << name;
    EXPECT_EQ(keyNameToCode(shout.c_str()), code) << shout;
    firstName.emplace(code, name);
    ++rows;
  }
  EXPECT_GT(rows, 400);
  for (const auto& [code, name] : firstName) {
    EXPECT_STREQ(keyCodeToName(code, 2), name.c_str()) << code;
    EXPECT_EQ(keyNameToCode(keyCodeToName(code, 0)), code) << code;
  }
  EXPECT_STREQ(keyCodeToName(0x1234, 2), "#4660");
}

}  // namespace
