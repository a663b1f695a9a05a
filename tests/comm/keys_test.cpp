// Key definitions: the key sheet's texts, the sheet's marks of the special
// keys, the key file's two forms and the texts keys send.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/keys.h"
#include "comm/module.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/mem.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/optlist.h"

namespace {

// Parses a text and hands back the bytes, with the parser's code in *result. The length starts at
// -1, so a parse that sets no length gives an empty vector and never an iterator range running
// backwards.
std::vector<uint8_t> bytesOf(const char* text, int* result) {
  uint8_t b[CM_KEY_TEXT_MAX];
  int len = -1;
  *result = cmKeyTextParse(text, b, &len);
  return std::vector<uint8_t>(b, b + (len > 0 ? len : 0));
}

// Each test runs with text set 1 of kvcomm.qov as the message module and freshly allocated key
// definitions. Tests share the globals cmKeysWork and cmKeysActive, so whatever SetUp puts in
// place has to be undone in TearDown, which gtest runs even when an ASSERT in SetUp fails.
class CommKeys : public ::testing::Test {
 protected:
  Overlay texts{};
  void SetUp() override {
    ASSERT_TRUE(ovOpen(&texts, KORVE_BUILD_ROOT "/zqsys/kvcomm.qov"));
    ASSERT_EQ(ovLoad(&texts, 1), 1);
    ovSetModule(&texts);
    msgEnabled = 0;
    ASSERT_EQ(cmKeysAlloc(), 1);
  }
  void TearDown() override {
    cmKeysRelease();
    // The three special key codes are globals that outlive the fixture, so they go back to their
    // defaults before the next test.
    cmKeyMenu = CM_KEY_MENU;
    cmKeyCommand = CM_KEY_COMMAND;
    cmKeyBreak = CM_KEY_BREAK;
    msgEnabled = 1;
    // The module setting is cleared before the overlay it was given is freed.
    ovSetModule(nullptr);
    ovFree(&texts);
  }
  // A key sheet: one text option per key, the given texts, the rest empty.
  static OptRec* sheet(const std::vector<std::pair<int, std::string>>& texts) {
    // The list starts with a zeroed head record whose opt_key is 0; the key records 1 to CM_KEYS
    // follow in key order. Everything is on the heap and the caller frees it with optListFree.
    OptRec* head = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
    OptRec* last = head;
    for (int k = 1; k <= CM_KEYS; k++) {
      OptRec* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
      r->opt_type = 'p';
      r->opt_sub = 'c';
      r->opt_key = static_cast<uint16_t>(k);
      r->opt_label = memStrDup(("key " + std::to_string(k)).c_str());
      // A key may occur once in the given texts, as a second pair would replace the pointer to the
      // first copy. Keys not named keep a null opt_text.
      for (const auto& t : texts)
        if (t.first == k) r->opt_text = memStrDup(t.second.c_str());
      r->opt_prev = last;
      last->opt_next = r;
      last = r;
    }
    return head;
  }
  // A key file in the current form with the given texts.
  static std::vector<uint8_t> file(const std::vector<std::pair<int, std::string>>& texts) {
    CmKeyDefs kd{};
    cmKeysDefaults(&kd);
    std::vector<std::string> keep;
    for (const auto& t : texts) {
      // The entries borrow the callers' strings, so kd must not go to cmKeysFree and the strings
      // must live until cmKeysEncode has run. The length is one byte: a text of 256 characters
      // would be stored as 0.
      kd.kd_entries[t.first].len = static_cast<uint8_t>(t.second.size());
      kd.kd_entries[t.first].text = reinterpret_cast<uint8_t*>(const_cast<char*>(t.second.data()));
    }
    std::vector<uint8_t> out(CM_KEY_FILE_MAX);
    // The buffer has the largest size a key file can have while it is encoded, then shrinks to the
    // count cmKeysEncode returns.
    out.resize(cmKeysEncode(&kd, out.data()));
    return out;
  }
};

TEST_F(CommKeys, KeyTextsParse) {
  struct Case {
    const char* text;
    int result;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"27,91,65", 1, {27, 91, 65}},
      {"H1B \"[A\"", 1, {27, 91, 65}},
      {"h1b+\"[A\"", 1, {27, 91, 65}},
      {"H1B\"[A\"", 5, {}},              // an item straight after another
      {"256", 5, {}},
      {"H100", 5, {}},
      {"H", 5, {}},
      {"\"open", 5, {}},
      {"x", 5, {}},
      {"13 ; 10 / 0 - 255 : \"a b\"", 1, {13, 10, 0, 255, 'a', ' ', 'b'}},
      {"", 1, {}},
      {" menu ", 6, {}},
      {"Command", 9, {}},
      {"BREAK", 12, {}},
  };
  // Result 1 is a valid text and 5 an invalid one. The words for the special keys give 6, 9 and 12
  // instead, whatever their letter case, and these are marks without bytes, so bytes are compared
  // for result 1 alone.
  for (const Case& c : cases) {
    int r = 0;
    auto b = bytesOf(c.text, &r);
    EXPECT_EQ(r, c.result) << c.text;
    if (r == 1) {
      EXPECT_EQ(b, c.bytes) << c.text;
    }
  }
  int r = 0;
  // The limit counts bytes and not characters of the text: 50 x's in quotes are 52 characters and
  // pass, while the added 13 makes a 51st byte and fails.
  std::string fifty = "\"" + std::string(50, 'x') + "\"";
  EXPECT_EQ(bytesOf(fifty.c_str(), &r).size(), 50u);
  EXPECT_EQ(r, 1);
  std::string more = "\"" + std::string(50, 'x') + "\" 13";
  bytesOf(more.c_str(), &r);
  EXPECT_EQ(r, 5);
}

TEST_F(CommKeys, ShownDefinitionsReadBackAlike) {
  const std::vector<std::vector<uint8_t>> defs = {
      {27, '[', 'A'}, {'a', 'b', 13, 10}, {'"', 'q', '"'}, {0, 255, 1}, {' ', 'x'}, {}};
  // The set holds the awkward bytes: a quote, which also delimits strings, a zero, a leading blank
  // and a definition of no bytes at all.
  for (const auto& d : defs) {
    char shown[256];
    cmKeyTextShow(d.data(), static_cast<int>(d.size()), shown, sizeof shown);
    int r = 0;
    EXPECT_EQ(bytesOf(shown, &r), d) << shown;
    EXPECT_EQ(r, 1) << shown;
  }
  char shown[256];
  const uint8_t esc[] = {27, '[', 'A', 13};
  cmKeyTextShow(esc, 4, shown, sizeof shown);
  EXPECT_STREQ(shown, "27 \"[A\" 13");
}

TEST_F(CommKeys, TheSheetNeedsOneMarkOfEachKind) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> texts;
    int result, at;
  } cases[] = {
      {"all three", {{13, "COMMAND"}, {84, "MENU"}, {35, "BREAK"}, {82, "H1B \"OP\""}}, 1, 0},
      {"two menu marks", {{13, "COMMAND"}, {84, "MENU"}, {85, "MENU"}, {35, "BREAK"}}, 7, 85},
      {"two command marks", {{13, "COMMAND"}, {12, "COMMAND"}, {84, "MENU"}, {35, "BREAK"}}, 10, 13},
      {"two break marks", {{13, "COMMAND"}, {84, "MENU"}, {35, "BREAK"}, {36, "BREAK"}}, 13, 36},
      {"an invalid text", {{13, "COMMAND"}, {84, "MENU"}, {35, "BREAK"}, {40, "1 2 x"}}, 5, 40},
      {"no break key", {{13, "COMMAND"}, {84, "MENU"}}, 14, 0},
      {"no command key", {{84, "MENU"}, {35, "BREAK"}}, 11, 0},
      {"no menu key", {{13, "COMMAND"}, {35, "BREAK"}}, 8, 0},
  };
  for (const Case& c : cases) {
    OptRec* list = sheet(c.texts);
    // Starting at -1 shows that cmKeysFromSheet sets the key number itself, also to 0 when a mark
    // is missing and no key can be named. For a duplicate it is the later key in sheet order:
    // COMMAND at 13 and 12 reports 13, although 13 is listed first.
    int at = -1;
    EXPECT_EQ(cmKeysFromSheet(list, &at), c.result) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
    optListFree(list, nullptr);
  }
  // The accepted sheet: the key codes of the marked keys and the text.
  OptRec* list = sheet({{1, "COMMAND"}, {91, "MENU"}, {35, "BREAK"}, {82, "H1B \"OP\""}});
  int at = 0;
  ASSERT_EQ(cmKeysFromSheet(list, &at), 1);
  // The marks are stored as key codes, not key numbers: key 1 has code 328, key 91 has 324 and key
  // 35 has 304.
  EXPECT_EQ(cmKeysWork->kd_cmdkey, 328);
  EXPECT_EQ(cmKeysWork->kd_menukey, 324);
  EXPECT_EQ(cmKeysWork->kd_breakkey, 304);
  ASSERT_EQ(cmKeysWork->kd_entries[82].len, 3);
  EXPECT_EQ(std::memcmp(cmKeysWork->kd_entries[82].text, "\x1bOP", 3), 0);
  // And back into a sheet: the marks and the shown text.
  OptRec* again = sheet({});
  // This reads cmKeysWork as the accepted sheet above left it, so the order of the two halves
  // matters. The new sheet starts with null texts; key 2 showing an empty string proves that
  // undefined keys are filled in too.
  ASSERT_EQ(cmKeysToSheet(again), 1);
  EXPECT_STREQ(optFind(again, 1)->opt_text, "COMMAND");
  EXPECT_STREQ(optFind(again, 91)->opt_text, "MENU");
  EXPECT_STREQ(optFind(again, 82)->opt_text, "27 \"OP\"");
  EXPECT_STREQ(optFind(again, 2)->opt_text, "");
  optListFree(list, nullptr);
  optListFree(again, nullptr);
}

TEST_F(CommKeys, KeyFilesInBothForms) {
  auto f = file({{1, "\x1b[A"}, {121, std::string(50, 'z')}});
  // Eight 16-bit values make 16 bytes, 121 entries have a length byte each, and the two texts add
  // 3 and 50, together 190.
  ASSERT_EQ(f.size(), 16u + 121 + 3 + 50);
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[1], 0xFF);
  EXPECT_EQ(f[2], 4);
  CmKeyDefs kd{};
  ASSERT_EQ(cmKeysDecode(f.data(), f.size(), &kd), 1);
  EXPECT_EQ(kd.kd_cmdkey, 763);
  EXPECT_EQ(kd.kd_cmdidx, 13);
  EXPECT_EQ(kd.kd_menukey, 317);
  EXPECT_EQ(kd.kd_breakidx, 35);
  ASSERT_EQ(kd.kd_entries[1].len, 3);
  EXPECT_EQ(std::memcmp(kd.kd_entries[1].text, "\x1b[A", 3), 0);
  EXPECT_EQ(kd.kd_entries[121].len, 50);
  std::vector<uint8_t> again(CM_KEY_FILE_MAX);
  again.resize(cmKeysEncode(&kd, again.data()));
  EXPECT_EQ(again, f);

  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto plus = f;
  plus.push_back(0);
  auto cut = f;
  cut.pop_back();
  auto past = file({});
  // With no texts each entry is a lone zero length byte, so the last byte of the file is the
  // length of entry 121.
  past.back() = 5;  // entry 121 says 5 bytes that are not there
  auto badIdx = file({});
  // Byte 6 is the low byte of the fourth value, the command key's number, which may be 1 to 121.
  badIdx[6] = 122;
  auto tooLong = file({});
  // Byte 16 is the length of entry 1. The 51 bytes it announces are really inserted, so the file
  // is consistent and fails on the limit of 50 alone.
  tooLong[16] = 51;
  tooLong.insert(tooLong.begin() + 17, 51, 'x');
  const Damage damages[] = {{"a byte after entry 121", plus}, {"one byte short", cut},
                            {"a length past the end", past},  {"key number 122", badIdx},
                            {"a text of 51 bytes", tooLong},  {"nothing", {}}};
  for (const Damage& d : damages) {
    // kd still holds the entries of the good file on the first pass; a rejected file must leave
    // them empty, not half replaced.
    EXPECT_EQ(cmKeysDecode(d.bytes.data(), d.bytes.size(), &kd), 0) << d.name;
    for (const auto& e : kd.kd_entries) EXPECT_TRUE(!e.text && !e.len) << d.name;
  }

  // The older form: six values with key values as the keyboard gave them.
  auto older = [](int cmd, int cmdIdx, int menu, int menuIdx, int brk, int brkIdx) {
    // No header here: twelve bytes of values, low byte first, then 121 zero lengths.
    std::vector<uint8_t> o;
    for (int v : {cmd, cmdIdx, menu, menuIdx, brk, brkIdx}) {
      o.push_back(static_cast<uint8_t>(v & 0xFF));
      o.push_back(static_cast<uint8_t>(v >> 8));
    }
    o.insert(o.end(), CM_KEYS, 0);
    return o;
  };
  auto o = older(0x3B00, 82, 27, 13, 0x4400, 91);
  ASSERT_EQ(cmKeysDecode(o.data(), o.size(), &kd), 1);
  // An extended key has its code in the high byte and becomes 256 plus that code: 0x3B00 gives 256
  // + 59 = 315 and 0x4400 gives 324. The plain character 27 is turned into the named key 763.
  EXPECT_EQ(kd.kd_cmdkey, 315);
  EXPECT_EQ(kd.kd_menukey, 763);
  EXPECT_EQ(kd.kd_breakkey, 324);
  for (int idx : {0, 122}) {
    auto bad = older(0x3B00, idx, 27, 13, 0x4400, 91);
    EXPECT_EQ(cmKeysDecode(bad.data(), bad.size(), &kd), 0) << idx;
  }
  cmKeysFree(&kd);
}

// A written key file as an outside reader sees it: header -1 and 4, the six
// values, then 121 length-prefixed entries and nothing after them.
TEST_F(CommKeys, AWrittenKeyFileReadsOutside) {
  cmKeysDefaults(cmKeysWork);
  cmKeysWork->kd_entries[82].text = static_cast<uint8_t*>(memAlloc(3));
  std::memcpy(cmKeysWork->kd_entries[82].text, "\x1bOP", 3);
  cmKeysWork->kd_entries[82].len = 3;
  std::string path = ::testing::TempDir() + "/written.key";
  FileRec f{};
  f.handle = -1;
  ASSERT_TRUE(fileBuildName(path.c_str(), 0, nullptr, &f));
  ASSERT_EQ(cmKeysWrite(&f), 1);
  // The script stands inside double quotes on the shell's command line, so it may use single
  // quotes only. Its list counts from 0, which makes e[81] the entry of key 82.
  const std::string reader =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "h=struct.unpack_from('<8h',d,0)\n"
      "p=16\n"
      "e=[]\n"
      "for i in range(121):\n"
      "  n=d[p]; e.append(d[p+1:p+1+n]); p+=1+n\n"
      "print(*h, len(e[81]), e[81].hex(), p==len(d))\n";
  std::string cmd = "python3 -c \"" + reader + "\" " + path;
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[256] = {};
  ASSERT_NE(fgets(out, sizeof out, pipe), nullptr);
  pclose(pipe);
  EXPECT_STREQ(out, "-1 4 763 13 317 84 304 35 3 1b4f50 True\n");
  FileRec again{};
  again.handle = -1;
  ASSERT_TRUE(fileBuildName(path.c_str(), 0, nullptr, &again));
  ASSERT_EQ(cmKeysRead(&again), 1);
  EXPECT_EQ(cmKeysWork->kd_entries[82].len, 3);
  std::remove(path.c_str());
}

// Cut and flipped key files: every cut is rejected, a flip is read or rejected,
// never read past the end (the sanitizers watch).
TEST_F(CommKeys, DamagedKeyFilesAreRejectedWhole) {
  auto f = file({{1, "\x1b[A"}, {50, "abc"}, {121, "z"}});
  CmKeyDefs kd{};
  for (size_t n = 0; n < f.size(); n++) {
    std::vector<uint8_t> cut(f.begin(), f.begin() + static_cast<long>(n));
    EXPECT_EQ(cmKeysDecode(cut.data(), cut.size(), &kd), 0) << n;
  }
  for (size_t i = 0; i < f.size(); i++) {
    // Bit 0 moves a length by one, 3 to 2, while bit 7 makes it far too large, 3 to 131. Both
    // outcomes are allowed; a rejected file must still leave no entries.
    for (uint8_t bit : {0x01, 0x80}) {
      auto flipped = f;
      flipped[i] ^= bit;
      int r = cmKeysDecode(flipped.data(), flipped.size(), &kd);
      if (!r) {
        for (const auto& e : kd.kd_entries) EXPECT_TRUE(!e.text && !e.len) << i;
      }
    }
  }
  cmKeysFree(&kd);
}

TEST_F(CommKeys, ADefinedKeySendsItsText) {
  char buf[256];
  // Without a definition a character sends itself and a named key its
  // control character; a cursor or function key sends nothing, never the
  // letter of its code's low byte.
  struct Plain {
    int key;
    const char* sent;
  } plain[] = {{'a', "a"}, {749, "\r"}, {763, "\033"}, {746, "\n"}, {315, ""}, {327, ""}, {328, ""}, {339, ""}};
  for (const Plain& p : plain) {
    // The return value is the length of a definition, so it is 0 here even when buf receives a
    // character.
    EXPECT_EQ(cmKeyText(p.key, buf), 0) << p.key;
    EXPECT_STREQ(buf, p.sent) << p.key;
  }
  // Entry 82 belongs to key 315, which sent nothing in the loop above. The definition goes into
  // cmKeysActive, the set cmKeyText reads, and its zero byte in the middle means the returned
  // length, not a terminator, marks the end.
  cmKeysActive->kd_entries[82].text = static_cast<uint8_t*>(memAlloc(3));
  std::memcpy(cmKeysActive->kd_entries[82].text, "a\0b", 3);
  cmKeysActive->kd_entries[82].len = 3;
  ASSERT_EQ(cmKeyText(315, buf), 3);
  EXPECT_EQ(std::memcmp(buf, "a\0b", 3), 0);
}

}  // namespace
