// Printer fonts from font files: hand-made font files in a test library in
// front of the installed one (which holds the built stroke fonts).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../common/user_library.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "print/base/fontfile.h"
#include "print/base/fontmatch.h"
#include "print/base/printer.h"
#include "prrec_support.h"
#include "supervisor/fti.h"
#include "supervisor/keys/msgshow.h"

namespace fontfile_test {

// Size counts tenths of a point, so 120 is 12 points, and 0 marks a scalable face. The low hex
// digit of attr is the width mode, and format is 8 for byte metrics or 5 for word metrics.
struct FfEntry {
  uint16_t size, attr, format;
};

// A font file: every directory entry points at the one metrics block.
struct FfFile {
  uint16_t version = 1;
  std::string name = "Test Face";
  std::vector<std::string> local;  // "ll name"
  // With 0 the reader builds a width table from chars; with 1 the font ends up without one.
  uint16_t widthSwitch = 0;
  // Code of chars[0]; chars[i] describes code first + i, so the three defaults cover 32 to 34.
  uint16_t first = 32;
  std::vector<std::array<int, 3>> chars = {{1, 4, -1}, {0, 0, 0}, {2, 6, 1}};  // lead-in, advance, trailing
  // The first thirteen values nearly all differ, so a field read from the wrong byte shows up in
  // the expected numbers; the seven left out are zero.
  std::array<uint8_t, 20> metric = {200, 190, 150, 100, 60, 20, 10, 40, 6, 30, 4, 120, 90};
  std::vector<FfEntry> entries = {{120, 0x0121, 8}};

  std::vector<uint8_t> bytes() const {
    // The buffer starts zeroed, which supplies the terminators of all the names copied in below
    // and the values of the fields left unset.
    std::vector<uint8_t> b(PR_FONT_HEADER + PR_FONT_BYTE_METRICS + 64);
    memPutShort(&b[2], version);
    std::memcpy(&b[88], name.c_str(), name.size());
    int at = 128;
    for (const std::string& l : local) {
      std::memcpy(&b[static_cast<size_t>(at)], l.c_str(), l.size());
      // The extra 1 steps over a zero byte, so each name stays terminated and the zero after the
      // last one ends the list. The list has room from 128 up to the directory at 384.
      at += static_cast<int>(l.size()) + 1;
    }
    // These four fields follow the name field directly (88 to 119) and are written after it, so a
    // name that is too long cannot spoil the counts: the 60-character one runs over them first and
    // is then overwritten here.
    memPutShort(&b[120], widthSwitch);
    memPutShort(&b[122], first);
    memPutShort(&b[124], static_cast<int>(chars.size()));
    memPutShort(&b[126], static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      // Entries take 16 bytes each from 384. They have to end before PR_FONT_HEADER, because the
      // metrics are copied there afterwards and would overwrite them.
      uint8_t* e = &b[384 + 16 * i];
      memPutShort(e, entries[i].size);
      memPutShort(e + 2, entries[i].attr);
      memPutShort(e + 10, entries[i].format);
      memPutLong(e + 12, PR_FONT_HEADER);
    }
    std::memcpy(&b[PR_FONT_HEADER], metric.data(), metric.size());
    for (size_t i = 0; i < chars.size(); ++i) {
      // Character records of 12 bytes follow the 20 metric bytes. A negative value is stored as
      // its low byte, -1 as 0xFF, and has to be read back signed: 1 + 4 - 1 gives width 4.
      uint8_t* r = &b[PR_FONT_HEADER + 20 + 12 * i];
      r[0] = static_cast<uint8_t>(chars[i][0]);
      r[1] = static_cast<uint8_t>(chars[i][1]);
      r[2] = static_cast<uint8_t>(chars[i][2]);
    }
    return b;
  }
};

// A font without a file gives an empty string, so callers can compare names without checking for
// null first.
std::string ffFileName(const PrFontDesc* d) {
  return d->fd_file ? std::string(reinterpret_cast<const char*>(cstrBytes(d->fd_file)), static_cast<size_t>(cstrLen(d->fd_file)))
                    : std::string();
}

// Keeps the order of the printer's list, where new fonts are put at the head, so index 0 is the
// font added last. A negative kind takes every font, and without a printer the result is empty.
std::vector<PrFontDesc*> ffFonts(int kind = -1) {
  std::vector<PrFontDesc*> out;
  for (PrFontDesc* d = prDesc ? prDesc->pd_fonts : nullptr; d; d = d->fd_next)
    if (kind < 0 || d->fd_kind == kind) out.push_back(d);
  return out;
}

PrFontDesc* ffNewFont(const char* file) {
  // The extra uint16_t makes room for the single attribute word set below. The zeroed rest leaves
  // the link, the select texts and the width table null until a test fills them in.
  PrFontDesc* d = static_cast<PrFontDesc*>(memAllocZero(sizeof(PrFontDesc) + sizeof(uint16_t)));
  std::strcpy(d->fd_name, "Desc");
  if (file) d->fd_file = cstrFromText(file);
  d->fd_kind = 3;
  d->fd_nwords = 1;
  d->fd_words[0] = 0x0121;
  d->fd_attr1 = PrAttrList{1, 1, 1};
  return d;
}

// Reads member `name` of type 13 as kind-5 fonts into the generic printer.
int ffRead(const char* name, int kind = PR_KIND_BITMAP, int type = PR_MEMBER_DESC_FONT) {
  FileRec f{};
  fileBuildName(name, FOLDER_AS_TYPED, "", &f);
  // The result is 1 when the file was read to its end and 0 when it is missing, too new or stopped
  // by an entry. A 0 does not mean that nothing was added: fonts read before the stop stay in the
  // list.
  return prFontFileRead(&f, kind, type);
}

class FontFiles : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // The language code is program-wide and one test overwrites it. It is saved before the
    // assertion below because TearDown also runs after a failed SetUp and would otherwise restore
    // garbage.
    std::memcpy(savedLang, sysLangCode, sizeof savedLang);
    ASSERT_EQ(prGenericDesc(), 1);
  }
  void TearDown() override {
    std::memcpy(sysLangCode, savedLang, sizeof savedLang);
    PrintTest::TearDown();
  }
  char savedLang[sizeof sysLangCode];
};

TEST_F(FontFiles, BitmapFilesOfThePrintersResolutionAndEveryStrokeFont) {
  FfFile bitmap;
  LibraryScope lib({{"f300h300.003", 14, bitmap.bytes()},
                    {"f300V300.003", 14, bitmap.bytes()},
                    {"f300h150.003", 14, bitmap.bytes()},
                    {"f150h300.003", 14, bitmap.bytes()}});
  ASSERT_TRUE(lib.ok());
  // The four file names are chosen against this resolution: the two with 150 in either place must
  // be passed over, which leaves two bitmap fonts.
  ASSERT_EQ(prDesc->pd_hres, 300);
  ASSERT_EQ(prDesc->pd_vres, 300);
  const size_t before = ffFonts().size();
  prFontFilesLoad();

  std::vector<PrFontDesc*> bitmaps = ffFonts(PR_KIND_BITMAP);
  ASSERT_EQ(bitmaps.size(), 2u);
  for (PrFontDesc* d : bitmaps) {
    // The V in the name marks the sideways font, turned by 270 degrees with orientation 5; the h
    // file stays upright with orientation 3.
    const bool side = ffFileName(d) == "f300V300.003";
    EXPECT_TRUE(side || ffFileName(d) == "f300h300.003") << ffFileName(d);
    EXPECT_EQ(d->fd_rotation, side ? 270 : 0);
    EXPECT_EQ(d->fd_orient, side ? 5 : 3);
    EXPECT_EQ(d->fd_size_rule, PR_SIZE_ONE);
    EXPECT_EQ(d->fd_sizes[0], 120);
  }

  // Every stroke font of the libraries, as a scalable font of kind 6.
  ResLibEntry* strokes = resLibFind("font????.???", PR_MEMBER_STROKE_FONT, 2);
  // The expected number is counted from the libraries themselves, so adding a stroke font does not
  // break the test; only the lower bound of 20 is fixed.
  size_t strokeCount = 0;
  for (ResLibEntry* e = strokes; e; e = e->next) ++strokeCount;
  resLibFreeList(strokes);
  std::vector<PrFontDesc*> outline = ffFonts(PR_KIND_STROKE);
  EXPECT_GE(strokeCount, 20u);
  EXPECT_EQ(outline.size(), strokeCount);
  EXPECT_EQ(ffFonts().size(), before + 2 + strokeCount);
  bool sans = false;
  for (PrFontDesc* d : outline) {
    EXPECT_EQ(d->fd_size_rule, PR_SIZE_RANGE);
    EXPECT_EQ(d->fd_sizes[0], 10);
    EXPECT_EQ(d->fd_sizes[1], 1000);
    EXPECT_EQ(d->fd_rotation, 0);
    EXPECT_GT(d->fd_vmetrics[3], d->fd_em_base);
    ASSERT_NE(d->fd_widths, nullptr);
    // Fixed-pitch faces are left out because their W need not be wider than their i.
    if (!std::strstr(d->fd_name, "Mono")) {
      EXPECT_GT(d->fd_widths->wt_widths[int{'W'}], d->fd_widths->wt_widths[int{'i'}]);
    }
    if (ffFileName(d) == "FONT5551.003") sans = std::strcmp(d->fd_name, "Korve Sans") == 0;
  }
  EXPECT_TRUE(sans);

  // Matching offers a stroke font from 1 to 100 points.
  PrFont r{};
  std::strcpy(r.pf_name, "Korve Sans");
  r.pf_flags = 0x0121;
  r.pf_size = 120;
  int count = 0;
  // Depth 2 returns an allocated list of sizes that the caller frees: 10 to 1000 in steps of 10,
  // one hundred values. Depth 8 further down returns the request itself, filled in, which is given
  // back with prFontRelease.
  uint16_t* sizes = static_cast<uint16_t*>(prFontFind(&r, 2, &count));
  ASSERT_NE(sizes, nullptr);
  ASSERT_EQ(count, 100);
  EXPECT_EQ(sizes[0], 10);
  EXPECT_EQ(sizes[99], 1000);
  std::free(sizes);
  r.pf_size = 1000;
  ASSERT_EQ(prFontFind(&r, 8, &count), &r);
  EXPECT_EQ(r.pf_size, 1000);
  EXPECT_EQ(r.pf_kind, PR_KIND_STROKE);
  prFontRelease(&r);
}

TEST_F(FontFiles, OneFixtureMapsEveryMetricByte) {
  FfFile file;
  LibraryScope lib({{"face1.fnt", 13, file.bytes()}});
  ASSERT_TRUE(lib.ok());
  ASSERT_EQ(ffRead("face1.fnt"), 1);
  // The file has one entry, so the font just read is the head of the list.
  PrFontDesc* d = prDesc->pd_fonts;
  ASSERT_EQ(d->fd_kind, PR_KIND_BITMAP);
  EXPECT_STREQ(d->fd_name, "Test Face");
  EXPECT_EQ(ffFileName(d), "face1.fnt");
  EXPECT_EQ(d->fd_xlate_kind, 1);
  EXPECT_EQ(d->fd_orient, 3);
  EXPECT_EQ(d->fd_cell, 120);
  EXPECT_EQ(d->fd_advance, 90);
  const uint16_t vm[6] = {140, 40, 200, 190, 150, 60};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d->fd_vmetrics[i], vm[i]) << i;
  EXPECT_EQ(d->fd_em_base, 10);
  EXPECT_EQ(d->fd_ul_thick, 6);
  // Line positions come out as an offset plus half the thickness: 40 + 6 / 2 = 43 here, 40 + 4 / 2
  // = 42 and 30 + 4 / 2 = 32 for the double underline, and 100 + 6 / 2 = 103 for the
  // strike-through.
  EXPECT_EQ(d->fd_ul_pos, 43);
  EXPECT_EQ(d->fd_dul_thick, 4);
  EXPECT_EQ(d->fd_dul_pos1, 42);
  EXPECT_EQ(d->fd_dul_pos2, 32);
  EXPECT_EQ(d->fd_strike_thick, 6);
  EXPECT_EQ(d->fd_strike_pos, 103);
  EXPECT_EQ(d->fd_nwords, 1);
  // The entry's 0x0121 comes back with the bits 0x7000 added.
  EXPECT_EQ(d->fd_words[0], 0x7121);
  EXPECT_EQ(d->fd_attr1.al_first, 1);
  EXPECT_EQ(d->fd_attr2.al_first, 0);
  // Widths: lead-in + advance + trailing; a character of width 0 (and every
  // code the file leaves out) prints with the blank's width.
  ASSERT_NE(d->fd_widths, nullptr);
  EXPECT_EQ(d->fd_widths->wt_widths[32], 4);
  EXPECT_EQ(d->fd_widths->wt_widths[33], 4);
  EXPECT_EQ(d->fd_widths->wt_widths[34], 9);
  EXPECT_EQ(d->fd_widths->wt_widths[int{'A'}], 4);
  EXPECT_EQ(d->fd_widths->wt_uses, 1);
}

TEST_F(FontFiles, WhatEndsAFileAndWhatStays) {
  FfFile modes;  // the entry of width mode 3 stops the file; the one before stays
  modes.entries = {{120, 0x0121, 8}, {120, 0x0123, 8}, {140, 0x0122, 8}};
  FfFile newer;
  newer.version = 2;
  FfFile flat;  // scalable without a design em: not added, the file still read
  flat.entries = {{0, 0x0121, 8}, {100, 0x0421, 8}};
  flat.metric[1] = 10;
  FfFile noWidths;
  noWidths.widthSwitch = 1;
  FfFile words;  // word metrics of a fixed size
  words.entries = {{100, 0x0108, 5}};
  LibraryScope lib({{"modes.fnt", 13, modes.bytes()},
                    {"newer.fnt", 13, newer.bytes()},
                    {"flat.fnt", 13, flat.bytes()},
                    {"nowidth.fnt", 13, noWidths.bytes()},
                    {"words.fnt", 13, words.bytes()}});
  ASSERT_TRUE(lib.ok());
  struct {
    const char* name;
    int result;
    std::vector<uint16_t> sizes;  // of the fonts added, newest first
  } cases[] = {{"modes.fnt", 0, {120}}, {"newer.fnt", 0, {}},     {"flat.fnt", 1, {100}},
               {"nowidth.fnt", 1, {120}}, {"words.fnt", 1, {100}}, {"nofile.fnt", 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = ffFonts().size();
    // Reset for each case, so the check at the end counts only the messages of this read. A
    // missing file gives one; a file that is too new or has a bad entry ends without any.
    msgErrorCount = 0;
    EXPECT_EQ(ffRead(c.name), c.result);
    std::vector<PrFontDesc*> all = ffFonts();
    ASSERT_EQ(all.size(), before + c.sizes.size());
    for (size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(all[i]->fd_sizes[0], c.sizes[i]);
    EXPECT_EQ(msgErrorCount, std::strcmp(c.name, "nofile.fnt") == 0 ? 1 : 0);
  }
  // Without widths in the file, no table; word metrics read their words.
  EXPECT_EQ(ffFonts()[1]->fd_widths, nullptr);
  // Relies on the order of the cases: words.fnt was the last to add a font and nowidth.fnt the one
  // before it. A new case that adds fonts after them shifts both indexes.
  PrFontDesc* w = ffFonts()[0];
  EXPECT_EQ(w->fd_attr8.al_first, 1);
  const std::vector<uint8_t> wb = words.bytes();
  EXPECT_EQ(w->fd_vmetrics[0], memGetUShort(&wb[PR_FONT_HEADER + 4]));
  EXPECT_EQ(w->fd_cell, memGetUShort(&wb[PR_FONT_HEADER + 22]));
}

TEST_F(FontFiles, TheLocalisedFaceNameForTheLanguageWins) {
  FfFile f;
  f.local = {"en English Face", "de Deutsche Schrift", "fr Police"};
  const std::vector<uint8_t> bytes = f.bytes();
  struct {
    const char* lang;
    const char* name;
  } cases[] = {{"de", "Deutsche Schrift"}, {"en", "English Face"}, {"it", "Test Face"}, {"", "Test Face"}};
  // A language with no entry in the list, such as "it", falls back to the file's own face name.
  for (const auto& c : cases) {
    std::snprintf(sysLangCode, sizeof sysLangCode, "%s", c.lang);
    EXPECT_STREQ(prFontFileName(bytes.data()), c.name) << c.lang;
  }
  // A name longer than a font's name field is cut to 31 characters.
  FfFile longName;
  longName.name = std::string(60, 'n');
  std::snprintf(sysLangCode, sizeof sysLangCode, "xx");
  // The file bytes are a temporary that lives only to the end of this statement, so the name is
  // copied into a string at once.
  EXPECT_EQ(std::string(prFontFileName(longName.bytes().data())), std::string(31, 'n'));
}

TEST_F(FontFiles, ADownloadPrinterRebuildsItsFontsFromTheirFiles) {
  FfFile have;
  // Two entries in the file against one font in the list, so the rebuild has to turn one font into
  // two.
  have.entries = {{100, 0x0121, 8}, {120, 0x0421, 8}};
  LibraryScope lib({{"have.fnt", 13, have.bytes()}});
  ASSERT_TRUE(lib.ok());
  auto add = [](PrFontDesc* d) {
    d->fd_next = prDesc->pd_fonts;
    prDesc->pd_fonts = d;
  };
  PrFontDesc* withFile = ffNewFont("have.fnt");
  withFile->fd_xlate_kind = 3;
  withFile->fd_select = static_cast<PrStrPair*>(memAllocZero(sizeof(PrStrPair)));
  withFile->fd_select->ps_on = cstrFromText("ON");
  // Kept to compare addresses later: the rebuilt font must take over this very pair, not a copy of
  // it.
  PrStrPair* select = withFile->fd_select;
  add(withFile);
  add(ffNewFont("gone.fnt"));
  const size_t plain = ffFonts().size() - 2;  // the generic printer's own, without files

  // Not a download printer: nothing changes.
  prFontFilesRebuild();
  EXPECT_EQ(ffFonts().size(), plain + 2);

  // Kind 4 makes it a download printer, the only change between the two rebuild calls.
  prDesc->pd_kind = 4;
  msgErrorCount = 0;
  prFontFilesRebuild();
  EXPECT_EQ(msgErrorCount, 1);
  char want[256];
  // Built from the message text in use, so the check holds whatever its wording is.
  std::snprintf(want, sizeof want, msgGetText(PR_MSG_FONT_FILE, nullptr), "gone.fnt");
  EXPECT_STREQ(msgLastText, want);
  std::vector<PrFontDesc*> all = ffFonts();
  // The total is the same as before, since gone.fnt loses its font and have.fnt gains one. The
  // count alone would not show a rebuild, so the loop looks at each font.
  ASSERT_EQ(all.size(), plain + 2);
  int fromFile = 0;
  for (PrFontDesc* d : all) {
    EXPECT_NE(ffFileName(d), "gone.fnt");
    if (ffFileName(d) != "have.fnt") continue;
    ++fromFile;
    EXPECT_EQ(d->fd_kind, PR_KIND_DESC_FILE);
    EXPECT_EQ(d->fd_orient, 3);
    // Only one of the two fonts may hold the pair, or both would own the same texts. The last
    // entry read, size 120, gets it, and the other keeps the default translation kind 1.
    if (d->fd_select) {
      // The font read last took the old font's translation kind and texts.
      EXPECT_EQ(d->fd_select, select);
      EXPECT_EQ(d->fd_xlate_kind, 3);
      EXPECT_EQ(d->fd_sizes[0], 120);
    } else {
      EXPECT_EQ(d->fd_xlate_kind, 1);
    }
  }
  EXPECT_EQ(fromFile, 2);
}

}  // namespace fontfile_test
