// The font selection sheet on a headless screen, driven by scripted keys, over
// a printer with fixture fonts: what the printer offers shown plainly and what
// it does not in parentheses, the first failing level, typed values with their
// checks, choices stepped, the fields the options remove, F10 and Escape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "../common/user_library.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/strtab.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "print/base/fontmatch.h"
#include "print/setup/fontsel.h"
#include "print/setup/mkfont.h"
#include "print/setup/hdwpref.h"
#include "print/setup/picture.h"
#include "supervisor/tables/paper.h"
#include "print/base/printer.h"
#include "prrec_support.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "widgets/fbtn.h"

namespace fontsel_test {

const int kF3 = 317, kF6 = 320, kF10 = 324, kDown = 336;

// A fixture font of the printer, put in front (the newest).
void fslAddFont(const char* name, int kind, uint16_t word, std::initializer_list<uint16_t> sizes) {
  PrFontDesc* f = static_cast<PrFontDesc*>(std::calloc(1, sizeof(PrFontDesc) + sizeof(uint16_t)));
  std::strncpy(f->fd_name, name, sizeof f->fd_name - 1);
  f->fd_kind = static_cast<uint16_t>(kind);
  f->fd_size_rule = PR_SIZE_LIST;
  f->fd_size_list = static_cast<uint16_t*>(std::calloc(sizes.size(), sizeof(uint16_t)));
  int i = 0;
  for (uint16_t s : sizes) f->fd_size_list[i++] = s;
  f->fd_sizes[2] = static_cast<uint16_t>(sizes.size());
  f->fd_nwords = 1;
  f->fd_words[0] = word;
  f->fd_attr1 = PrAttrList{1, 1, 1};
  f->fd_cell = f->fd_advance = 600;
  f->fd_next = prDesc->pd_fonts;
  prDesc->pd_fonts = f;
}

FontId fslFont(const char* text) {
  FontId f{};
  fidParse(text, &f);
  return f;
}

class FontSheet : public PrintKeysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintKeysTest::SetUp());
    for (int i = 0; i < 8; ++i) savedTables[i] = *strTabSlots[i].table;
    ASSERT_GE(ovBindStringTables(shared), 1);  // the font words
    savedInstall = sysInstallPath;
    sysInstallPath = KORVE_BUILD_ROOT;  // the sheet's definition in zqsys
    installSet = true;
    ASSERT_EQ(paperNamesLoad(), 1);
    ASSERT_EQ(prnPlatformDesc(nullptr), 1);
    while (PrFontDesc* f = prDesc->pd_fonts) {
      prDesc->pd_fonts = f->fd_next;
      prFontDescFree(f, 1);
    }
    // Roman in 10 and 12 points, normal or bold; Mono fixed in 10 points.
    fslAddFont("Mono", 3, FI_NORMAL | FI_UPRIGHT | FI_WEIGHT_NORMAL, {100});
    fslAddFont("Roman", 1, FI_NORMAL | FI_UPRIGHT | FI_WEIGHT_NORMAL, {100, 120});
    fslAddFont("Roman", 1, FI_NORMAL | FI_UPRIGHT | FI_BOLD, {100, 120});
    msgErrorCount = 0;
    seen.clear();
  }
  void TearDown() override {
    if (installSet) sysInstallPath = savedInstall;
    prFontOptions = 0;
    prFontFailAllocs = 0;
    prLoadUpReset();
    hdwPrefsReset();
    // The tables point into the shared overlay, which goes now.
    for (int i = 0; i < 8; ++i) *strTabSlots[i].table = savedTables[i];
    PrintKeysTest::TearDown();
  }
  static std::string row(int r) {
    char buf[81] = {};
    int n = gioCellsRead(0, r - 1, buf, 80);
    std::string s(buf, n > 0 ? n : 0);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The sheet's line that holds the label, as the screen showed it when the
  // sheet ended (rows are read by the key source's last wait).
  std::string line(const char* label) const {
    for (const std::string& l : seen)
      if (l.find(label) != std::string::npos) return l;
    return "";
  }
  // Runs the sheet on font; the screen is kept as it stood before the last key.
  int run(FontId* font, bool make = false) {
    keySource = [](int wait) {
      if (wait && scriptAt + 1 == scriptKeys.size()) {
        current->seen.clear();
        for (int r = 1; r <= 25; ++r) current->seen.push_back(row(r));
      }
      return scriptSource(wait);
    };
    current = this;
    return make ? mfsFontDialog(font, prDesc) : prFontSelect(font, prDesc);
  }
  static inline FontSheet* current = nullptr;
  std::vector<std::string> seen;
  const char* savedInstall = nullptr;
  bool installSet = false;
  StrTable savedTables[8] = {};
};

}  // namespace fontsel_test

using namespace fontsel_test;

TEST_F(FontSheet, OfferedValuesArePlainAndTheRestInParentheses) {
  FontId f = fslFont("Roman 10pt bold");
  const FontId before = f;
  keys({kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_EQ(fidEqual(&f, &before, 1), 1) << fidFormat(&f);
  EXPECT_EQ(line("Face name").find("(Roman)"), std::string::npos) << line("Face name");
  EXPECT_NE(line("Face name").find("Roman"), std::string::npos);
  EXPECT_NE(line("Size").find("10.0"), std::string::npos) << line("Size");
  // Normal and bold are offered, medium and black are not.
  const std::string weight = line("Weight");
  EXPECT_NE(weight.find(std::string(" ") + fidWord(FW_NORMAL) + " "), std::string::npos) << weight;
  EXPECT_NE(weight.find(std::string("(") + fidWord(FW_MEDIUM) + ")"), std::string::npos) << weight;
  EXPECT_NE(weight.find(std::string(" ") + fidWord(FW_BOLD) + " "), std::string::npos) << weight;
  EXPECT_EQ(fselFirstFailing(), 0);
  const std::string info = line(msgGetText(FSEL_MSG_INFO, nullptr));
  EXPECT_NE(info.find(msgGetText(32867, nullptr)), std::string::npos) << info;  // a printer font
  EXPECT_NE(info.find(msgGetText(34093, nullptr)), std::string::npos) << info;  // upright
  // Without a pitch mode the pitch is not shown.
  EXPECT_EQ(line("Characters per inch"), "");

  // A face the printer lacks: its name in parentheses, level 1, and every
  // word of the attribute fields in parentheses; the info line names no font.
  f = fslFont("Times 14pt");
  keys({kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_NE(line("Face name").find("(Times)"), std::string::npos) << line("Face name");
  EXPECT_EQ(fselFirstFailing(), 1);
  EXPECT_NE(line("Weight").find(std::string("(") + fidWord(FW_NORMAL) + ")"), std::string::npos) << line("Weight");
  EXPECT_NE(line("Width").find(std::string("(") + fidWord(FW_NORMAL) + ")"), std::string::npos) << line("Width");
  EXPECT_NE(line(msgGetText(FSEL_MSG_INFO, nullptr)).find(msgGetText(32868, nullptr)), std::string::npos);

  // A size Roman does not have: level 3, the size in parentheses.
  f = fslFont("Roman 14pt");
  keys({kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_NE(line("Size").find("(14.0)"), std::string::npos) << line("Size");
  EXPECT_EQ(fselFirstFailing(), 3);
}

TEST_F(FontSheet, TypedValuesAreCheckedAndTheFieldsBelowFollow) {
  // A size of 0.5 points is refused with its message and leaves the size;
  // Escape drops the field, 12 is then taken.
  FontId f = fslFont("Roman 10pt");
  keys({kDown, kDown});
  typed("0.5");
  keys({KEY_ENTER, ' ', KEY_ESCAPE});  // the error waits for a key
  typed("12");
  keys({KEY_ENTER, kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_EQ(msgErrorCount, 1);
  EXPECT_EQ(f.fi_size, 120);

  // A face the printer lacks, typed: the name stored as typed, the weight
  // field below in parentheses; Mono then clears the level again.
  f = fslFont("Roman 10pt");
  typed("Courier");
  keys({KEY_ENTER, kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_STREQ(f.fi_name, "Courier");
  EXPECT_EQ(fselFirstFailing(), 1);
  EXPECT_NE(line("Weight").find(std::string("(") + fidWord(FW_BOLD) + ")"), std::string::npos) << line("Weight");
  typed("Mono");
  keys({KEY_ENTER, kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_STREQ(f.fi_name, "Mono");
  EXPECT_EQ(fselFirstFailing(), 0);
  EXPECT_NE(line(msgGetText(FSEL_MSG_INFO, nullptr)).find(msgGetText(32864, nullptr)), std::string::npos)
      << line(msgGetText(FSEL_MSG_INFO, nullptr));  // fixed-size

  // The built-in family's word is stored as the byte 1; an empty name beeps
  // and keeps the field.
  typed(fidWord(FW_BUILTIN));
  keys({KEY_ENTER, kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_EQ(f.fi_name[0], 1);
  EXPECT_EQ(f.fi_name[1], 0);

  // Colour typed as two numbers; pitch with a pitch mode.
  f = fslFont("Roman 10pt");
  for (int i = 0; i < 7; ++i) keys({kDown});  // to the pitch mode
  keys({' ', kDown});
  typed("12");
  keys({KEY_ENTER, kDown});  // Enter keeps the field's line
  typed("3,4");
  keys({KEY_ENTER, kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_EQ(f.fi_pitchmode & 3, 1);
  EXPECT_EQ(f.fi_pitch, 120);
  EXPECT_EQ(f.fi_colour & 0xFF, 0x43);
}

TEST_F(FontSheet, ChoicesStepListsPickAndEscapeKeepsTheFont) {
  // Bold stepped to black: black is not offered, the level is 6 and the
  // information line names no font.
  FontId f = fslFont("Roman 10pt bold");
  keys({kDown, kDown, kDown, kDown, kDown, ' ', kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_EQ(f.fi_flags & FI_WEIGHT_MASK, FI_BLACK);
  EXPECT_EQ(fselFirstFailing(), 6);
  EXPECT_NE(line(msgGetText(FSEL_MSG_INFO, nullptr)).find(msgGetText(32868, nullptr)), std::string::npos);

  // F6 on the face name lists Mono and Roman, Roman under the cursor; Up
  // picks Mono. F6 on the size lists 10.0 only for Mono.
  f = fslFont("Roman 12pt");
  keys({kF6, 328, KEY_ENTER, kDown, kDown, kF6, KEY_ENTER, kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_STREQ(f.fi_name, "Mono");
  EXPECT_EQ(f.fi_size, 100);
  EXPECT_EQ(fselFirstFailing(), 0);

  // F3 empties the size field: an empty size is refused; Escape on the sheet
  // with nothing changed leaves the font as it was.
  f = fslFont("Roman 10pt");
  const FontId before = f;
  keys({kDown, kDown, kF3, KEY_ENTER, ' ', KEY_ESCAPE, KEY_ESCAPE});
  EXPECT_EQ(run(&f), 0);
  EXPECT_EQ(msgErrorCount, 1);
  EXPECT_EQ(fidEqual(&f, &before, 1), 1);

  // Without a printer description the sheet does not open.
  EXPECT_EQ(prFontSelect(&f, nullptr), 0);
}

TEST_F(FontSheet, TheOptionsRemoveFieldsAndMemoryEndsTheSheet) {
  FontId f = fslFont("Roman 10pt");
  prFontOptions = 0x200 | 0x100 | 0x80;
  keys({kF10});
  EXPECT_EQ(run(&f), 1);
  EXPECT_EQ(line("Lines"), "");
  EXPECT_EQ(line("Spacing"), "");
  EXPECT_EQ(line("Colour"), "");
  EXPECT_EQ(line(msgGetText(FSEL_MSG_INFO, nullptr)), "");
  EXPECT_NE(line("Weight"), "");

  // A query that runs out of memory ends the sheet as Escape would.
  prFontOptions = 0;
  prFontFailAllocs = 1000;
  const FontId before = f;
  EXPECT_EQ(prFontSelect(&f, prDesc), 0);
  EXPECT_EQ(fidEqual(&f, &before, 1), 1);
}

// The make-font sheet: only outline and bitmap file fonts (the options of the
// command), the sheet starting on the font the request matches, only the
// face name, size, width, slant and weight editable, only offered values taken.
TEST_F(FontSheet, TheMakeFontSheetTakesSizesThePrinterOffersAndAnyFace) {
  fslAddFont("Outline", 6, FI_NORMAL | FI_UPRIGHT | FI_WEIGHT_NORMAL, {100, 120, 140});
  fslAddFont("Outline", 6, FI_NORMAL | FI_UPRIGHT | FI_BOLD, {100, 120, 140});
  prFontOptions = MKF_FONT_OPTIONS;

  // A cleared request starts on the outline font; the symbol set is passed
  // over (Down goes from the face name to the size).
  FontId f{};
  keys({kDown});
  typed("12");
  keys({KEY_ENTER, kF10});
  ASSERT_EQ(run(&f, true), 1);
  EXPECT_STREQ(f.fi_name, "Outline");
  EXPECT_EQ(f.fi_size, 120);
  const std::string info = line(msgGetText(FSEL_MSG_INFO, nullptr));
  EXPECT_NE(info.find(msgGetText(32866, nullptr)), std::string::npos) << info;  // an outline font
  EXPECT_NE(info.find(msgGetText(34093, nullptr)), std::string::npos) << info;  // upright
  EXPECT_EQ(line("Lines"), "") << "the options remove the decoration";

  // Sizes outside 10.0 to 14.0 points are refused with both ends named;
  // 13 becomes the first offered size above it, 14.05 the largest.
  struct SizeCase {
    const char* typed;
    int errors, size;
  };
  for (const SizeCase& c : {SizeCase{"8", 1, 120}, SizeCase{"14.2", 1, 120}, SizeCase{"13", 0, 140},
                            SizeCase{"14.05", 0, 140}, SizeCase{"10", 0, 100}}) {
    SCOPED_TRACE(c.typed);
    f = fslFont("Outline 12pt");
    msgErrorCount = 0;
    keys({kDown});
    typed(c.typed);
    keys({KEY_ENTER});
    if (c.errors) keys({' ', KEY_ESCAPE});  // the error waits for a key; the field is dropped
    keys({kF10});
    ASSERT_EQ(run(&f, true), 1);
    EXPECT_EQ(msgErrorCount, c.errors);
    EXPECT_EQ(f.fi_size, c.size);
  }

  // A face the printer lacks (Roman is a description font) is taken as
  // typed, without an error: the fields show it in parentheses.
  f = fslFont("Outline 12pt");
  msgErrorCount = 0;
  typed("Roman");
  keys({KEY_ENTER, kF10});
  ASSERT_EQ(run(&f, true), 1);
  EXPECT_STREQ(f.fi_name, "Roman");
  EXPECT_EQ(msgErrorCount, 0);

  // The sideways request says so on the information line. Weight steps over
  // medium, which the printer does not offer, to bold.
  f = fslFont("Outline 12pt");
  f.fi_rotation = 270;
  keys({kDown, kDown, kDown, kDown, ' ', kF10});
  ASSERT_EQ(run(&f, true), 1);
  EXPECT_STREQ(f.fi_name, "Outline");
  EXPECT_EQ(f.fi_rotation, 270);
  EXPECT_EQ(f.fi_flags & FI_WEIGHT_MASK, FI_BOLD);
  EXPECT_NE(line(msgGetText(FSEL_MSG_INFO, nullptr)).find(msgGetText(34096, nullptr)), std::string::npos)
      << line(msgGetText(FSEL_MSG_INFO, nullptr));

  // No printer: 35036; no font the request can match: 35037.
  msgErrorCount = 0;
  keys({' '});  // each error waits for a key
  EXPECT_EQ(mfsFontDialog(&f, nullptr), 0);
  EXPECT_EQ(msgErrorCount, 1);
  prFontOptions = 0xFFFF & ~0x400;  // every kind left out
  keys({' '});
  EXPECT_EQ(mfsFontDialog(&f, prDesc), 0);
  EXPECT_EQ(msgErrorCount, 2);
}

// The make-font command on the platform printer (600 dots an inch): the
// sheet, the build of every glyph and the store question; a matched bitmap
// font asks first whether to build again from the outline.
TEST_F(FontSheet, TheMakeFontCommandBuildsAndOffersTheFile) {
  // A bitmap font of Korve Sans 12 points for this printer, in the library.
  std::vector<uint8_t> bitmap;
  {
    LibraryScope outlines;
    ASSERT_EQ(prnPlatformDesc(nullptr), 1);
    PrFont r{};
    static char file[] = "FONT5551.003";
    r.pf_file = file;
    r.pf_size = 120;
    r.pf_flags = FI_DEFAULT;
    ASSERT_EQ(mkfBuildBytes(&r, &bitmap), 0);
  }
  static std::vector<int> questions;
  resLibUp.ask = [](int number, const char* replies) {
    questions.push_back(number);
    return std::strcmp(replies, "yn") == 0 ? int{'y'} : 0;  // Escape, then discard
  };
  for (const bool withBitmap : {false, true}) {
    SCOPED_TRACE(withBitmap ? "a bitmap font matched" : "an outline font matched");
    LibraryScope lib(withBitmap ? std::vector<Member>{{"f600h600.003", 14, bitmap}} : std::vector<Member>{});
    ASSERT_TRUE(lib.ok());
    ASSERT_EQ(prnPlatformDesc(nullptr), 1);
    questions.clear();
    msgErrorCount = 0;
    prFontOptions = 0x40;
    typed("Korve Sans");
    keys({KEY_ENTER, kDown});
    typed("12");
    keys({KEY_ENTER, kF10});
    if (withBitmap) keys({'n'});  // not again: nothing is built
    EXPECT_EQ(prMakeFont(0), withBitmap ? 1 : 0);
    EXPECT_EQ(msgErrorCount, 0);
    EXPECT_EQ(questions.size(), withBitmap ? 0u : 2u) << "the store question, then the discard";
    EXPECT_EQ(prFontOptions, MKF_FONT_OPTIONS);
    if (!withBitmap) continue;
    // Built again from the outline: the file is offered.
    typed("Korve Sans");
    keys({KEY_ENTER, kDown});
    typed("12");
    keys({KEY_ENTER, kF10, 'y'});
    EXPECT_EQ(prMakeFont(0), 0);
    EXPECT_EQ(prFontOptions, MKF_FONT_OPTIONS | MKF_NO_BITMAPS);
    EXPECT_EQ(questions.size(), 2u);
  }
  resLibUpcallsReset();
}
