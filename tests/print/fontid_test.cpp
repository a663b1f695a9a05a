// Font descriptions with the built font words and symbol sets: the text form
// both ways, the packed form against hand-made bytes and damaged copies of
// them, comparing and copying into printer font requests, run widths; then
// the generic printer's two fonts as the printing stand-in matches them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/values/number.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/driver.h"
#include "print/base/printer.h"
#include "tests/common/built_names.h"
#include "tests/common/sans_standin.h"

namespace {

class FontText : public testing::Test {
 protected:
  // The lower-case map an earlier test of the program loaded for the option
  // lists stays the program's: it is put back, not dropped.
  void SetUp() override {
    savedLower = chrLowerMap;
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    mathDecimalSep = '.';
  }
  void TearDown() override {
    builtNamesUnbind();
    chrLowerMap = savedLower;
    mathDecimalSep = '.';
  }
  uint8_t* savedLower = nullptr;
  static std::string w(int i) { return fidWord(i); }
};

FontId builtin12() {
  FontId f{};
  f.fi_name[0] = 1;
  f.fi_size = 120;
  f.fi_flags = FI_DEFAULT;
  return f;
}

}  // namespace

TEST_F(FontText, DefaultRequestRoundTrips) {
  FontId f = builtin12();
  std::string text = fidFormat(&f);
  EXPECT_EQ(text, w(FW_BUILTIN) + " 12" + w(FW_SIZE));
  FontId back;
  ASSERT_EQ(fidParse(text.c_str(), &back), 1);
  EXPECT_TRUE(fidEqual(&f, &back, 1));
  // The built-in face is found in any case and stored as the byte 1.
  std::string shouted = w(FW_BUILTIN);
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(fidParse((shouted + " 12" + w(FW_SIZE)).c_str(), &back), 1);
  EXPECT_EQ(back.fi_name[0], 1);
  EXPECT_EQ(back.fi_name[1], 0);
}

TEST_F(FontText, AttributeWordsInAnyOrder) {
  const std::string head = "Roman 10" + w(FW_SIZE) + " ";
  for (const char* order : {"13 1 3", "1 3 13", "3 13 1"}) {
    std::string text = head;
    for (const char* p = order; *p;) {
      int n = std::atoi(p);
      text += w(n) + " ";
      while (*p && *p != ' ') ++p;
      while (*p == ' ') ++p;
    }
    FontId f;
    ASSERT_EQ(fidParse(text.c_str(), &f), 1) << text;
    EXPECT_EQ(f.fi_flags, 0x2422) << text;
    EXPECT_EQ(std::string(fidFormat(&f)), head + w(13) + " " + w(1) + " " + w(3));
  }
  struct Case {
    std::vector<int> words;
    uint16_t flags;
  } cases[] = {
      {{FW_BOLD, FW_BLACK}, 0x0821},                // one weight: the last wins
      {{FW_UNDERLINE, FW_DUNDERLINE}, 0x4121},      // underline and double underline exclude each other
      {{FW_DUNDERLINE, FW_UNDERLINE}, 0x2121},
      {{FW_STRIKE, FW_DECO4, FW_UNDERLINE}, 0xB121}, // strike-through and the fourth add
      {{FW_ITALIC, FW_CONDENSED, FW_MEDIUM}, 0x0244},
      {{FW_NORMAL, FW_NO_DECO, FW_SIZE_TITLE}, FI_DEFAULT},  // sheet words are passed over
  };
  for (const Case& c : cases) {
    std::string text = head;
    for (int n : c.words) text += w(n) + " ";
    FontId f;
    EXPECT_EQ(fidParse(text.c_str(), &f), 1) << text;
    EXPECT_EQ(f.fi_flags, c.flags) << text;
  }
  // A word that is no font word ends the parse.
  FontId f;
  EXPECT_EQ(fidParse((head + w(FW_BOLD) + " crooked " + w(FW_ITALIC)).c_str(), &f), 0);
  EXPECT_EQ(f.fi_flags, 0x0421) << "what was read so far";
}

TEST_F(FontText, SizesPitchesAndColours) {
  FontId f;
  ASSERT_EQ(fidParse(("Roman 10.5" + w(FW_SIZE)).c_str(), &f), 1);
  EXPECT_EQ(f.fi_size, 105);
  EXPECT_EQ(std::string(fidFormat(&f)), "Roman 10.5" + w(FW_SIZE));
  mathDecimalSep = ',';
  ASSERT_EQ(fidParse(("Roman 10,5" + w(FW_SIZE)).c_str(), &f), 1);
  EXPECT_EQ(f.fi_size, 105);
  EXPECT_EQ(std::string(fidFormat(&f)), "Roman 10,5" + w(FW_SIZE));
  mathDecimalSep = '.';
  // A number without the size word is part of the name: no size.
  EXPECT_EQ(fidParse("Roman 12", &f), 0);
  EXPECT_STREQ(f.fi_name, "Roman 12");
  EXPECT_EQ(f.fi_size, 0);
  EXPECT_EQ(fidParse(("Roman 12" + w(FW_SIZE) + "x").c_str(), &f), 0) << "the size word ends the token";
  EXPECT_EQ(fidParse(("12" + w(FW_SIZE)).c_str(), &f), 0) << "no name";
  // Halves round away from zero.
  ASSERT_EQ(fidParse(("Roman 9.25" + w(FW_SIZE)).c_str(), &f), 1);
  EXPECT_EQ(f.fi_size, 93);
  // Pitch and colour words take a number.
  std::string text = "Roman 12" + w(FW_SIZE) + " " + w(FW_PITCH2) + " 16.7 " + w(FW_COLOUR) + " 3 " + w(FW_COLOUR2) + " 2";
  ASSERT_EQ(fidParse(text.c_str(), &f), 1) << text;
  EXPECT_EQ(f.fi_pitchmode, 2);
  EXPECT_EQ(f.fi_pitch, 167);
  EXPECT_EQ(f.fi_colour, 0x23);
  EXPECT_EQ(std::string(fidFormat(&f)),
            "Roman 12" + w(FW_SIZE) + " " + w(FW_PITCH2) + " 16.7 " + w(FW_COLOUR2) + " 2 " + w(FW_COLOUR) + " 3");
  f.fi_pitch = 0;
  f.fi_colour = 0;
  f.fi_pitchmode = 1;
  EXPECT_EQ(std::string(fidFormat(&f)), "Roman 12" + w(FW_SIZE) + " " + w(FW_PITCH1) + " ");
}

TEST_F(FontText, SymbolSetsAfterASlash) {
  EXPECT_EQ(symSetLookup("Latin-1"), 3);
  EXPECT_EQ(symSetLookup("Roman-8"), 0) << "code 1 is the default set";
  EXPECT_EQ(symSetLookup("latin-1"), 0xFFFF) << "names are compared exactly";
  EXPECT_EQ(symSetLookup(nullptr), 0xFFFF);
  FontId f;
  ASSERT_EQ(fidParse(("Roman/Latin-1 12" + w(FW_SIZE)).c_str(), &f), 1);
  EXPECT_STREQ(f.fi_name, "Roman");
  EXPECT_EQ(f.fi_symset, 3);
  EXPECT_EQ(std::string(fidFormat(&f)), "Roman/Latin-1 12" + w(FW_SIZE));
  ASSERT_EQ(fidParse(("Roman/Klingon 12" + w(FW_SIZE)).c_str(), &f), 1);
  EXPECT_EQ(f.fi_symset, 0xFFFF);
  EXPECT_EQ(std::string(fidFormat(&f)), "Roman 12" + w(FW_SIZE)) << "an unknown set formats as the default";
}

// The packed form: eight words low byte first (spare before colour), the name
// and its terminator.
TEST_F(FontText, PackedFormAndItsDamagedCopies) {
  FontId f{};
  f.fi_size = 0x0102;
  f.fi_flags = 0x0304;
  f.fi_pitchmode = 0x0506;
  f.fi_colour = 0x0708;
  f.fi_symset = 0x090A;
  f.fi_spare = 0x0B0C;
  f.fi_rotation = 270;
  f.fi_pitch = 0x0F10;
  std::memcpy(f.fi_name, "Sans", 5);
  uint8_t out[FID_PACKED_MAX];
  ASSERT_EQ(fidPack(&f, out), 21);
  const uint8_t want[21] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x0C, 0x0B, 0x0A, 0x09, 0x08,
                            0x07, 0x0E, 0x01, 0x10, 0x0F, 'S',  'a',  'n',  's',  0};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  FontId back;
  ASSERT_EQ(fidUnpack(&back, out, sizeof out), 21);
  EXPECT_TRUE(fidEqual(&f, &back, 1));
  // A 31-character name: 48 bytes, read back equal.
  std::memset(f.fi_name, 'n', 31);
  ASSERT_EQ(fidPack(&f, out), 48);
  ASSERT_EQ(fidUnpack(&back, out, 48), 48);
  EXPECT_TRUE(fidEqual(&f, &back, 1));
  // A slash in a stored name names the symbol set.
  const char stored[] = "Roman/Latin-1";
  std::memcpy(out + 16, stored, sizeof stored);
  ASSERT_EQ(fidUnpack(&back, out, 16 + sizeof stored), static_cast<int>(16 + sizeof stored));
  EXPECT_STREQ(back.fi_name, "Roman");
  EXPECT_EQ(back.fi_symset, 3);
  std::memcpy(out + 16, "Roman/Klingon", 14);
  ASSERT_GT(fidUnpack(&back, out, 30), 0);
  EXPECT_EQ(back.fi_symset, 0);
  // Cut or damaged copies: never read past the bytes given, a name without
  // its terminator within 32 bytes refused.
  std::memset(f.fi_name, 0, sizeof f.fi_name);
  std::memcpy(f.fi_name, "Swiss", 6);
  int n = fidPack(&f, out);
  for (int len = 0; len < n; ++len) {
    std::vector<uint8_t> cut(out, out + len);  // exactly len bytes on the heap
    EXPECT_EQ(fidUnpack(&back, cut.data(), cut.size()), 0) << len;
  }
  std::vector<uint8_t> noEnd(16 + 40, 'x');
  EXPECT_EQ(fidUnpack(&back, noEnd.data(), noEnd.size()), 0);
  uint32_t seed = 0x1234567u;
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> bytes(out, out + n);
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      bytes[(seed >> 8) % bytes.size()] = static_cast<uint8_t>(seed >> 16);
    }
    bytes.resize(1 + (seed >> 4) % bytes.size());
    int pos = fidUnpack(&back, bytes.data(), bytes.size());
    EXPECT_LE(pos, static_cast<int>(bytes.size()));
    if (pos) {
      EXPECT_LT(std::strlen(back.fi_name), 32u);
    }
  }
}

TEST_F(FontText, EqualityCopiesAndRunWidths) {
  FontId a = builtin12(), b = builtin12();
  b.fi_flags = 0x421;
  EXPECT_TRUE(fidEqual(&a, &b, 0));
  EXPECT_FALSE(fidEqual(&a, &b, 1));
  b = a;
  b.fi_spare = 1;
  EXPECT_FALSE(fidEqual(&a, &b, 0));
  PrFont pf{};
  pf.pf_advance = 7;
  pf.pf_cellwidth = 9;
  fidToPrFont(&a, &pf);
  EXPECT_EQ(pf.pf_size, 120);
  EXPECT_EQ(pf.pf_name[0], 1);
  EXPECT_EQ(pf.pf_advance, 7) << "other fields untouched";
  FontId c;
  fidFromPrFont(&c, &pf);
  EXPECT_TRUE(fidEqual(&a, &c, 1));
  // Widths of runs: a table or the advance; justified runs give the extra
  // dots to the first blanks.
  const uint8_t run[] = {'a', ' ', 'b', ' ', 'c', ' ', 'd'};
  pf.pf_advance = 10;
  EXPECT_EQ(prStringWidth(0, run, 7, &pf, 0, 0), 70u);
  EXPECT_EQ(prStringWidth(8, run, 7, &pf, 6, 0), 40u + 18u);
  EXPECT_EQ(prStringWidth(8, run, 7, &pf, 6, -2), 40u + 18u - 2u);
  EXPECT_EQ(prStringWidth(8, run, 7, &pf, 6, 5), 40u + 18u + 3u);
  int16_t widths[256] = {};
  widths[int{'a'}] = 12;
  widths[int{' '}] = 5;
  pf.pf_widths = widths;
  EXPECT_EQ(prStringWidth(0, run, 3, &pf, 6, 0), 17u);
}

// ---- the platform printer's fonts ----------------------------------------------------------------

TEST_F(FontText, ThePlatformPrintersFonts) {
  ASSERT_EQ(prFontResolution(), 0) << "no printer";
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  ASSERT_EQ(prTestSansInstall(), 1);  // measured with the stand-in face
  struct Unload {
    ~Unload() {
      prDescFree(0);
      prDriverUnbind();
    }
  } unload;
  ASSERT_EQ(prFontResolution(), 600);
  int count = 0;
  // The built-in family at 12 points: 10 characters per inch, no table.
  PrFont r{};
  FontId f = builtin12();
  fidToPrFont(&f, &r);
  ASSERT_EQ(prFontFind(&r, 7, &count), &r);
  EXPECT_EQ(prFontChanged, 0);
  EXPECT_EQ(r.pf_advance, 60);
  EXPECT_EQ(r.pf_widths, nullptr);
  EXPECT_EQ(r.pf_kind, 2);
  EXPECT_GE(r.pf_ul_thick, 1);
  // The proportional face: a table of its own, scaled to the size.
  PrFont s{};
  std::strcpy(s.pf_name, "Sans");
  s.pf_size = 100;
  s.pf_flags = FI_DEFAULT;
  ASSERT_NE(prFontFind(&s, 7, &count), nullptr);
  ASSERT_NE(s.pf_widths, nullptr);
  EXPECT_EQ(s.pf_widths[int{'W'}], (989 * 100 * 600 + 360000) / 720000);
  EXPECT_EQ(s.pf_widths[int{'i'}], (278 * 100 * 600 + 360000) / 720000);
  EXPECT_EQ(s.pf_widths[0x81], 0) << "no character";
  EXPECT_EQ(prFontRelease(&s), 2);
  EXPECT_EQ(s.pf_widths, nullptr);
  // Depth 8 leaves the table out; elite makes widths five sixths.
  s.pf_flags = FI_ELITE | FI_UPRIGHT | FI_WEIGHT_NORMAL;
  ASSERT_NE(prFontFind(&s, 8, &count), nullptr);
  EXPECT_EQ(s.pf_widths, nullptr);
  EXPECT_EQ(s.pf_advance, (636 * 100 * 600 + 360000) / 720000 * 5 / 6);
  // What the printer lacks is relaxed, and said so.
  struct Relax {
    const char* name;
    int size, flags;
    const char* gotName;
    int gotSize, gotFlags;
  } relax[] = {
      {"Roman", 120, FI_DEFAULT, "\x01", 120, FI_DEFAULT},
      {"", 0, FI_DEFAULT, "\x01", 120, FI_DEFAULT},
      {"Sans", 105, FI_DEFAULT, "Sans", 110, FI_DEFAULT},
      {"Sans", 4000, FI_DEFAULT, "Sans", 1000, FI_DEFAULT},
      {"Sans", 120, 0x0181, "Sans", 120, 0x0121},
  };
  for (const Relax& x : relax) {
    PrFont q{};
    std::strcpy(q.pf_name, x.name);
    q.pf_size = static_cast<uint16_t>(x.size);
    q.pf_flags = static_cast<uint16_t>(x.flags);
    ASSERT_NE(prFontFind(&q, 7, &count), nullptr) << x.name;
    EXPECT_EQ(prFontChanged, 1) << x.name << " " << x.size;
    EXPECT_STREQ(q.pf_name, x.gotName);
    EXPECT_EQ(q.pf_size, x.gotSize);
    EXPECT_EQ(q.pf_flags, x.gotFlags);
    prFontRelease(&q);
  }
  // The lists: the two faces and the four PostScript families, a hundred
  // sizes, the groups' bits.
  const char** names = static_cast<const char**>(prFontFind(&s, 0, &count));
  ASSERT_EQ(count, 6);
  EXPECT_EQ(names[0][0], 1);
  EXPECT_STREQ(names[1], "Courier");
  EXPECT_STREQ(names[2], "Helvetica");
  EXPECT_STREQ(names[3], "Sans");
  EXPECT_STREQ(names[4], "Symbol");
  EXPECT_STREQ(names[5], "Times");
  std::free(names);
  uint16_t* sizes = static_cast<uint16_t*>(prFontFind(&s, 2, &count));
  ASSERT_EQ(count, 100);
  EXPECT_EQ(sizes[0], 10);
  EXPECT_EQ(sizes[99], 1000);
  std::free(sizes);
  s.pf_size = 120;
  uint16_t* bits = static_cast<uint16_t*>(prFontFind(&s, 5, &count));
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(*bits, 0x0F00);
  std::free(bits);
  EXPECT_EQ(prFontFind(nullptr, 7, &count), nullptr);
  EXPECT_EQ(std::string(prFontDisplayName("\x01")), w(FW_BUILTIN));
  EXPECT_STREQ(prFontDisplayName("Sans"), "Sans");
}
