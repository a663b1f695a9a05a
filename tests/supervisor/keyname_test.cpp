// Key names both ways, and the key-name table source itself.
#include <cstring>
#include <set>
#include <string>

#include "key_support.h"
#include "supervisor/keys/key.h"

using KeyNames = KeyTest;

TEST_F(KeyNames, NamesGiveCodes) {
  struct Case {
    const char* name;
    int code;
  };
  // Zero stands for "no such key". A number must be digits to its end, so "#12x" fails, while "#"
  // alone is the character itself. Names match in either case, and "escape" and "ESC" share 763.
  // The last name is one character over the limit of 31.
  const Case cases[] = {
      {"#65529", 65529}, {"#256", 0},      {"#12x", 0},   {"#", '#'},      {"#65535", 0},
      {"#769", 769},     {"a", 'a'},       {"\xE9", 233}, {"F1", 315},     {"Ctrl-Home", 375},
      {"ESC", 763},      {"escape", 763},  {"left-press", 0xF200},         {"no-key", 0xFFFF},
      {"nothing-such", 0}, {"", 0},        {"abcdefghijklmnopqrstuvwxyzabcdef", 0},  // 32 characters
  };
  for (const Case& c : cases) EXPECT_EQ(keyNameToCode(c.name), c.code) << c.name;
  EXPECT_EQ(keyNameToCode(nullptr), 0);
}

TEST_F(KeyNames, CodesGiveNamesByStyle) {
  struct Case {
    int code, style;
    const char* name;
  };
  // Style 1 gives the number even for 'a'. Styles 0 and 2 differ on the space, which is itself in
  // one and spelled out in the other. 0x1234 has no name and falls back to its decimal value,
  // 4660.
  const Case cases[] = {
      {'a', 0, "a"},          {'a', 1, "#97"},          {'a', 2, "a"},
      {' ', 0, " "},          {' ', 2, "space"},        {1, 0, "raw-ctrl-a"},
      {315, 0, "f1"},         {744, 2, "backspace"},    {763, 0, "escape"},
      {0x1234, 0, "#4660"},   {0x1234, 2, "#4660"},     {0xF202, 2, "right-press"},
      {0xFFFF, 2, "no-key"},  {233, 2, "\xE9"},
  };
  for (const Case& c : cases) EXPECT_STREQ(keyCodeToName(c.code, c.style), c.name) << c.code << " style " << c.style;
}

TEST_F(KeyNames, EveryKeyOfTheTableConvertsToItsNameAndBack) {
  const auto& table = keyTestNames();
  ASSERT_GT(table.size(), 400u);
  std::set<std::string> seen;
  int prev = -1;
  for (const KeyNameEntry& e : table) {
    std::string name = e.name;
    // A name of one character would clash with the character that stands for itself.
    EXPECT_GE(name.size(), 2u) << name;
    EXPECT_LE(name.size(), static_cast<size_t>(KEY_NAME_MAX)) << name;
    // These characters separate or quote items in keystroke files, so a name containing one could
    // not be read back.
    EXPECT_EQ(name.find_first_of(" \t,\"'()"), std::string::npos) << name;
    std::string folded;
    for (char c : name) folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Names are compared folded to lower case because lookup ignores case: two that differ only in
    // case would be the same name.
    EXPECT_TRUE(seen.insert(folded).second) << "twice: " << name;
    // Equal neighbours are allowed, since one code may have several names.
    EXPECT_GE(static_cast<int>(e.code), prev) << name;
    prev = e.code;
    EXPECT_EQ(keyNameToCode(e.name), e.code) << name;
    EXPECT_EQ(keyNameToCode(keyCodeToName(e.code, 2)), e.code) << name;
    EXPECT_EQ(keyNameToCode(keyCodeToName(e.code, 0)), e.code) << name;
  }
}

TEST_F(KeyNames, EveryRecordableCodeRoundTrips) {
  // Every key below 1024, the playback controls and the pointer keys.
  std::vector<int> codes;
  // Starts at 1, because 0 is the answer for an unknown name and could not be told from a failure.
  for (int c = 1; c < 1024; ++c) codes.push_back(c);
  for (int c = 0xF001; c <= 0xF016; ++c) codes.push_back(c);
  for (int c : {0xF200, 0xF201, 0xF202, 0xF204, 0xF205, 0xF206, 0xF208, 0xF20A, 0xF20C, 0xF20E, 0xF210, 0xF212,
                0xF21C, 0xF21F, 0xF220, 0xF22B, 0xF230, 0xF232, 0xF235, 0xF240, 0xF241, 0xF261, 0xF267, 0xFFFE, 0xFFFF})
    codes.push_back(c);
  for (int c : codes)
    for (int style : {0, 2}) EXPECT_EQ(keyNameToCode(keyCodeToName(c, style)), c) << c << " style " << style;
}

TEST_F(KeyNames, WithoutATableOnlyCharactersAndNumbersWork) {
  // Takes away the table that SetUp installed; the next test's SetUp loads it again.
  keyNameTableSet(nullptr, 0);
  EXPECT_EQ(keyNameToCode("f1"), 0);
  EXPECT_STREQ(keyCodeToName(315, 2), "#315");
  EXPECT_EQ(keyNameToCode("#315"), 315);
}
