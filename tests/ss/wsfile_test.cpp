// The worksheet file's bytes: what a new worksheet saves as, the hand-made
// fixture (tests/ss/data/make_worksheets.py) loaded and written back byte for
// byte, text results and rows without cells, the document password, old
// "version 2.1" worksheets, damaged files, the checker of stored formula
// code, and the command words of the file commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "lang/values/nametab.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/sheet/wsformat.h"
#include "supervisor/keys/msgshow.h"
#include "tools/resbuild/tree.h"
#include "ws_support.h"

namespace {

std::vector<uint16_t> kindsOf(const std::vector<WsRec>& recs) {
  std::vector<uint16_t> k;
  for (const WsRec& r : recs) k.push_back(r.kind);
  return k;
}


// Gives the text of a label, or of a formula whose SA_RESULT bits are 2; result.str is read in
// that case only. The strings in angle brackets stand for a missing cell, a null result and a cell
// without text, so a failed comparison prints which of them it met instead of reading through a
// null pointer.
std::string textAt(SheetRec* s, int row, int col) {
  CellRec* c = ssTestCell(s, row, col);
  if (!c) return "<none>";
  if ((c->kind & SK_CONTENT) == SK_LABEL) return ssLabel(c)->text;
  if ((c->kind & SK_CONTENT) == SK_FORMULA && (ssFormula(c)->attr & SA_RESULT) == 2)
    return ssFormula(c)->result.str ? ssFormula(c)->result.str : "<null>";
  return "<not text>";
}

// ---- What a save writes -------------------------------------------------------

TEST_F(WsFileTest, ANewEmptyWorksheetSavesAsTheRecordTablesSay) {
  // One font slot is filled by hand so that exactly one WS_SLOT record is written. Its style 3 is
  // looked for again below, at offset 4 of that record.
  sheet->fonts[0] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
  sheet->fonts[0]->style = 3;
  sheet->fonts[0]->fontId[0] = 120;
  // The reply to the one question this save asks. save() gets no name here, so the file name
  // empty.ws comes from this answer.
  answers = {"empty"};
  ASSERT_EQ(save(), 1) << (errors.empty() ? 0 : errors[0]);
  EXPECT_EQ(prompts, std::vector<int>{WS_MSG_SAVE_NAME});  // a default-named worksheet asks for a name
  std::string f = get(at("empty.ws"));
  size_t h = wsHeaderLength(f);
  ASSERT_GE(h, static_cast<size_t>(DOC_FIXED));
  EXPECT_EQ(static_cast<uint8_t>(f[2]), 1);  // module
  EXPECT_EQ(static_cast<uint8_t>(f[3]), 1);  // kind
  std::vector<WsRec> recs = wsRecords(f);
  EXPECT_EQ(kindsOf(recs), (std::vector<uint16_t>{WS_HEADER, WS_WIDTHS, WS_NAMES, WS_SLOT, WS_END}));
  ASSERT_EQ(recs.size(), 5u);
  // A record's length counts its own head word. The 2 here is therefore a head word with no widths
  // after it, and the 4 of WS_NAMES is a head word and the name count.
  EXPECT_EQ(recs[1].len, 2);
  EXPECT_EQ(recs[2].len, 4);
  EXPECT_EQ(memGetUShort(f.data() + recs[2].at + 2), 0);  // no names
  EXPECT_EQ(recs[3].len, 54);
  EXPECT_EQ(memGetUShort(f.data() + recs[3].at + 4), 3);  // the slot's style word
  // The head word before the end announces 4; the file ends 00 00 00 00.
  EXPECT_EQ(memGetUShort(f.data() + recs[3].at) & WS_LENGTH_MASK, 4);
  EXPECT_EQ(f.substr(f.size() - 4), std::string(4, '\0'));
  // Without a password the file is the header and the records, nothing more.
  EXPECT_EQ(f.size(), h + 300 + 2 + 4 + 54 + 4);
  EXPECT_STREQ(ssCurSheet->name, "empty");
  EXPECT_EQ(ssCurSheet->changed, 0);
}

TEST_F(WsFileTest, TheFixtureLoadsAndIsWrittenBackByteForByte) {
  fixture("plain.ws");
  ASSERT_EQ(load("plain"), 1) << (errors.empty() ? 0 : errors[0]);
  SheetRec* s = ssCurSheet;
  ASSERT_STREQ(s->name, "plain");
  EXPECT_EQ(ssFirstWindow.sheet, s);
  EXPECT_EQ(ssSheetList->next, nullptr);  // the empty untitled worksheet gave way
  EXPECT_EQ(s->changed, 0);
  EXPECT_DOUBLE_EQ(wsNumberAt(s, 1, 1), 1.5);
  EXPECT_EQ(textAt(s, 1, 2), "abc");
  EXPECT_DOUBLE_EQ(wsNumberAt(s, 1, 3), 3.0);
  CellRec* product = ssTestCell(s, 1, 3);
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(ssTestUnparse(std::vector<uint8_t>(ssFormula(product)->tokens,
                                                ssFormula(product)->tokens + ssFormula(product)->tokenLength)),
            "R1C1*2");
  EXPECT_EQ(textAt(s, 1, 4), "ab");
  // The four cells are 1.5, "abc" and the two formulas, all in row 1. Row 3 has none and so adds
  // nothing to either count.
  EXPECT_EQ(s->cellCount, 4);
  EXPECT_EQ(s->formulaCount, 2);
  // Row 3 keeps its height without cells.
  ssCellFetch(s, 3, 1);
  ASSERT_NE(ssFetchRow, nullptr);
  EXPECT_EQ(ssFetchRow->height, 20);
  EXPECT_EQ(ssFetchCell, nullptr);
  // ssNameFind gives the name's index, counted from 1, which must come back from the file
  // unchanged.
  EXPECT_EQ(ssNameFind("total", s), 2);
  EXPECT_EQ(ssNameFind("first", s), 1);
  ASSERT_EQ(s->widthCount, 4);
  EXPECT_EQ(s->widths[2], 5);
  // The array is indexed by slot number, with null for a slot the file does not hold: slot 5 is
  // filled and slot 1 stays empty.
  ASSERT_NE(s->fonts[5], nullptr);
  EXPECT_EQ(s->fonts[5]->style, 2);
  EXPECT_EQ(s->fonts[1], nullptr);
  ASSERT_NE(s->shapes, nullptr);
  EXPECT_EQ(s->shapes->lastRow, 3);
  EXPECT_EQ(s->shapes->lineMade, 2);
  EXPECT_EQ(s->shapes->next, nullptr);

  ASSERT_EQ(save(), 1) << (errors.empty() ? 0 : errors[0]);
  EXPECT_TRUE(asked.empty());  // its own file: no question
  // The save has written over the working copy, so the result is compared with the file in the
  // test data directory.
  std::string before = get(KORVE_TEST_DATA "/plain.ws");
  std::string after = get(at("plain.ws"));
  size_t h = wsHeaderLength(before);
  ASSERT_EQ(wsHeaderLength(after), h);
  // Only the records have to match byte for byte. Of the document header, the length, the module
  // and kind bytes and the ten bytes of the creation stamp are compared, and the rest may differ.
  EXPECT_EQ(after.substr(h), before.substr(h));
  EXPECT_EQ(after.substr(2, 2), std::string("\x01\x01"));
  EXPECT_EQ(after.substr(DOC_FIXED, 10), before.substr(DOC_FIXED, 10));  // the creation stamp is kept
  EXPECT_EQ(s->changed, 0);
}

// Cells typed in: one WS_STRING, right after the formula whose result is a
// text; a row with a height and no cells is written and read back.
TEST_F(WsFileTest, TextResultsAndRowsWithoutCellsRoundTrip) {
  number(1, 1, 1.5);
  label(1, 2, "abc");
  formula(1, 3, "R1C1*2");
  formula(1, 4, "\"x\"|\"y\"");
  formula(2, 1, "R1C1+1");
  sheet->calcPhase = 1;
  // The results must exist before the save: the text that goes into WS_STRING is the calculated
  // "xy", not the formula. The next line makes sure that it is there.
  ssRecalc(1);
  ASSERT_EQ(textAt(sheet, 1, 4), "xy");
  // Makes row 5 without putting a cell in it and leaves the row in ssSlotRow. The height set next
  // is then all there is to save for this row; after loading, its last column is still 0.
  ASSERT_EQ(ssCellSlot(sheet, 5, 1, 0), 1);
  ssSlotRow->height = 33;
  ASSERT_EQ(save("typed"), 1);
  std::string f = get(at("typed.ws"));
  std::vector<WsRec> recs = wsRecords(f);
  int strings = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].kind != WS_STRING) continue;
    ++strings;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(recs[i - 1].kind, WS_FORMULA);
    EXPECT_EQ(memGetUShort(f.data() + recs[i - 1].at + 2), 4);  // column 4
    // The text begins four bytes into the record and is stored with its ending zero. The length 3
    // is given to std::string because "xy\0" alone would stop at the zero.
    EXPECT_EQ(f.substr(recs[i].at + 4, 3), std::string("xy\0", 3));
  }
  EXPECT_EQ(strings, 1);

  // Closed and loaded again: the same cells, the row's height.
  answers = {};
  ASSERT_EQ(run(53, {}), 1);
  ASSERT_EQ(load("typed"), 1);
  SheetRec* s = ssCurSheet;
  EXPECT_DOUBLE_EQ(wsNumberAt(s, 1, 3), 3.0);
  EXPECT_DOUBLE_EQ(wsNumberAt(s, 2, 1), 2.5);
  EXPECT_EQ(textAt(s, 1, 2), "abc");
  EXPECT_EQ(textAt(s, 1, 4), "xy");
  ssCellFetch(s, 5, 1);
  ASSERT_NE(ssFetchRow, nullptr);
  EXPECT_EQ(ssFetchRow->height, 33);
  EXPECT_EQ(ssFetchRow->last, 0);
}

// ---- Passwords -------------------------------------------------------------------------

TEST_F(WsFileTest, APasswordEnciphersTheStreamAndOnlyTheRightOneOpensIt) {
  number(1, 1, 42);
  label(1, 2, "Sesame-cells");
  ASSERT_EQ(save("open"), 1);
  // The new password is typed twice, each time ended by Enter. When the worksheet is loaded later,
  // it is typed once.
  keys("Blue42x\rBlue42x\r");
  ASSERT_EQ(run(70, {0}), 1);
  EXPECT_EQ(ssCurSheet->changed, 1);
  ASSERT_EQ(save("locked"), 1);
  std::string plain = get(at("open.ws")), locked = get(at("locked.ws"));
  size_t h = wsHeaderLength(locked);
  ASSERT_GT(h, 0u);
  // Enciphering keeps the length of the record stream. The document headers are left out on both
  // sides, since the two files were saved under different names.
  EXPECT_EQ(plain.size() - wsHeaderLength(plain), locked.size() - h);
  EXPECT_NE(plain.substr(wsHeaderLength(plain)), locked.substr(h));
  EXPECT_EQ(locked.find("Sesame"), std::string::npos);
  EXPECT_EQ(locked.find("Blue42x"), std::string::npos);  // the password is nowhere in the file
  EXPECT_EQ(plain.find("Blue42x"), std::string::npos);

  // Closed, then loaded with the right password.
  ASSERT_EQ(run(53, {}), 1);
  keys("Blue42x\r");
  ASSERT_EQ(load("locked"), 1) << (errors.empty() ? 0 : errors[0]);
  EXPECT_DOUBLE_EQ(wsNumberAt(ssCurSheet, 1, 1), 42);
  EXPECT_EQ(textAt(ssCurSheet, 1, 2), "Sesame-cells");
  EXPECT_NE(ssCurSheet->cipher.method, 0);

  // Three wrong passwords: each shown, and nothing changes.
  SheetRec* shown = ssCurSheet;
  int before = wsOpenSheets();
  msgErrorCount = 0;
  // The same bytes under another name, because "locked" is the worksheet that is open now.
  put(at("locked2.ws"), locked);
  keys("a\r b\r c\r ");
  EXPECT_EQ(load("locked2", 5), 0);
  // Wrong passwords are counted in msgErrorCount and add nothing to errors, which is why errors is
  // still empty below. After the third one the load gives up with 0.
  EXPECT_EQ(msgErrorCount, 3);
  EXPECT_EQ(wsOpenSheets(), before);
  EXPECT_EQ(ssCurSheet, shown);
  EXPECT_TRUE(errors.empty());

  // A flipped byte in WS_HEADER with the right password: 2075.
  std::string damaged = locked;
  // Offset 40 lies within the 300 bytes of the first record. XOR with a value other than 0 is
  // certain to change the byte. In an enciphered file this damage is reported as a wrong password,
  // not as WS_MSG_DAMAGED.
  damaged[h + 40] = static_cast<char>(damaged[h + 40] ^ 0x5A);
  put(at("flipped.ws"), damaged);
  keys("Blue42x\r");
  EXPECT_EQ(load("flipped", 5), 0);
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_WRONG_PASSWORD});
  EXPECT_EQ(wsOpenSheets(), before);

  // The password removed: the next save is plain again.
  errors.clear();
  // With the argument 1, command 70 removes the password; with 0, as above, it sets one. The
  // cipher method of the worksheet goes back to 0, and the label's text can be read in the saved
  // file again.
  ASSERT_EQ(run(70, {1}), 1);
  EXPECT_EQ(ssCurSheet->cipher.method, 0);
  ASSERT_EQ(save("unlocked"), 1);
  std::string unlocked = get(at("unlocked.ws"));
  EXPECT_NE(unlocked.find("Sesame-cells"), std::string::npos);
}

TEST_F(WsFileTest, RemovingAPasswordThatIsNotThereSays2080AndMarksTheWorksheet) {
  ASSERT_EQ(sheet->changed, 0);
  // The command reports failure and still sets the changed flag, which the line before showed to
  // be 0. Code that takes a result of 0 to mean an untouched worksheet would be wrong here.
  EXPECT_EQ(run(70, {1}), 0);
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_NO_PASSWORD});
  EXPECT_EQ(sheet->changed, 1);
}

// ---- Old worksheets ------------------------------------------------------------------------

TEST_F(WsFileTest, AnOldWorksheetLoadsConverted) {
  fixture("old.ws");
  ASSERT_EQ(load("old"), 1) << (errors.empty() ? 0 : errors[0]);
  SheetRec* s = ssCurSheet;
  EXPECT_EQ(s->view.viewSpare, 1);       // field 21: converted
  EXPECT_EQ(s->valueKind, 0x08);         // alignment 4 became 8
  EXPECT_EQ(s->labelKind, 0x0C);         // 0 became 12
  EXPECT_EQ(s->valueAttr, 0x0341);       // 0x0011
  // Converting counts as a change, although nothing has been edited. A worksheet in the current
  // format, such as the plain fixture, has the flag at 0 after loading.
  EXPECT_EQ(s->changed, 1);
  // The second run reaches beyond 999: its width is the default too.
  EXPECT_EQ(s->defaultWidth, 7);
  ASSERT_EQ(s->widthCount, 3);
  EXPECT_EQ(s->widths[0], 12);
  EXPECT_EQ(s->widths[2], 12);
  CellRec* n = ssTestCell(s, 1, 1);
  ASSERT_NE(n, nullptr);
  // The kind byte joins the content bits with the converted alignment: 0x40 | 0x08 here, 0x20 |
  // 0x04 for the label and 0x80 | 0x0C for the formula below.
  EXPECT_EQ(n->kind, 0x48);
  EXPECT_EQ(ssNumber(n)->attr, 0x64CD);  // 0x0800 | 0x0200 | 0x3000 | 1
  EXPECT_DOUBLE_EQ(ssNumber(n)->value, 2.5);
  CellRec* t = ssTestCell(s, 1, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, 0x24);
  EXPECT_STREQ(ssLabel(t)->text, "old");
  CellRec* f = ssTestCell(s, 1, 3);
  ASSERT_NE(f, nullptr);
  // SK_MARK is masked out, so the comparison holds whether or not that bit is set after the
  // recalculation.
  EXPECT_EQ(f->kind & ~SK_MARK, 0x8C);
  EXPECT_EQ(ssFormula(f)->attr, 0x0341);
  // Loaded, it was recalculated: its stored value was 0.
  EXPECT_DOUBLE_EQ(ssFormula(f)->result.num, 5.0);
  EXPECT_EQ(s->recalcNeeded, 0);
}

TEST_F(WsFileTest, AnOldWorksheetWithAPasswordIsRefused) {
  fixture("old_locked.ws");
  // No password is typed in this test. The load ends with the wrong-password message, and the
  // untitled worksheet stays the only one and the current one.
  EXPECT_EQ(load("old_locked"), 0);
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_WRONG_PASSWORD});
  EXPECT_EQ(wsOpenSheets(), 1);
  EXPECT_EQ(ssCurSheet, sheet);
}

TEST_F(WsFileTest, OldAlignmentsAndFormats) {
  // Only the bits 0x0C are converted: 4 and 8 change places and 0 becomes 0x0C, while 0x0C stays.
  // The last row shows that the other bits are kept, 0x1F44 becoming 0x1F48. Since 0 and 0x0C both
  // give 0x0C, the conversion cannot be undone.
  struct {
    uint16_t in, out;
  } align[] = {{0x04, 0x08}, {0x08, 0x04}, {0x00, 0x0C}, {0x0C, 0x0C}, {0x1F44, 0x1F48}};
  for (auto c : align) EXPECT_EQ(ssAlignFromV21(c.in), c.out) << c.in;
  // In these rows the top four bits move down by ten: 0x5000 gives 0x14, and with the 0x40 of a
  // word that has no other format bits the result is 0x54. The first word of the second line is
  // 0x3A01, which becomes 0x60C0 | 0x0400 | 0x0C | 1 = 0x64CD. In the last row 0x0010 decides
  // alone, so the 0x0400 that 0x0200 gives elsewhere is missing.
  struct {
    uint16_t in, out;
  } format[] = {
      {0x0011, 0x0341}, {0x0022, 0x0302}, {0x0040, 0x02C0}, {0x0083, 0x0283},
      {0x0800 | 0x0200 | 0x3000 | 1, 0x64CD}, {0x0800 | 0x1000, 0x60C4}, {0x0600 | 0x2000, 0x0508},
      {0x0400, 0x0100}, {0x0100 | 0xF000, 0x00BC}, {0x0200, 0x0440}, {0x0003, 0x0043}, {0x5000, 0x0054},
      {0x0210, 0x0340},  // the first match wins
  };
  for (auto c : format) EXPECT_EQ(ssFormatFromV21(c.in), c.out) << std::hex << c.in;
}

// ---- Damaged files ----------------------------------------------------------------------------

struct Damage {
  // Shown by SCOPED_TRACE, so that a failure in the loop names the damage at work.
  const char* what;
  // Changes the fixture's bytes; recs are its records.
  void (*change)(std::string& f, const std::vector<WsRec>& recs);
};

// Offset of the record of this kind that has n others of its kind before it. The test order
// matters: n goes down only when the kind matches. For WS_NAMES, 0 is the record with the count,
// and 1 and 2 are the entries of the two names. The record must exist, as the callers add to the
// offset and write there without a check.
size_t nth(const std::vector<WsRec>& recs, uint16_t kind, int n = 0) {
  for (const WsRec& r : recs)
    if (r.kind == kind && n-- == 0) return r.at;
  return std::string::npos;
}

// Stores the low 16 bits, low byte first, as the file has its words. A negative value works too:
// -1 is written as FF FF.
void setWord(std::string& f, size_t at, int v) {
  f[at] = static_cast<char>(v & 0xFF);
  f[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The head word of the record before the one at index i announces len.
void announce(std::string& f, const std::vector<WsRec>& recs, size_t i, int len) {
  // A head word holds the kind of its own record and the length of the next one, so a record's
  // length has to be changed one record earlier. The kind bits there are kept. i must be at least
  // 1, as nothing stands before the first record.
  size_t prev = recs[i - 1].at;
  setWord(f, prev, (memGetUShort(f.data() + prev) & WS_KIND_MASK) | len);
}

// Expects an offset that came from nth on the same records. An offset that is not found gives 0,
// an index announce cannot take.
size_t indexOf(const std::vector<WsRec>& recs, size_t at) {
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].at == at) return i;
  return 0;
}

// Each entry breaks one rule of the format in a fresh copy of the fixture. Offsets are relative to
// the start of a record, whose head word takes the first two bytes; thus + 2 is the first field
// after it. An entry that changes the size of a record must also correct the announced length, or
// the reader would lose its place and refuse the file for another reason.
const Damage kDamage[] = {
    {"a record of length 0 that is not the end",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, r[1].at, WS_WIDTHS); }},
    {"a stream that ends early", [](std::string& f, const std::vector<WsRec>& r) { f.resize(nth(r, WS_TEXT) + 3); }},
    {"a name count of 10001",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_NAMES) + 2, 10001); }},
    {"a name index 0", [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_NAMES, 1) + 2, 0); }},
    {"a name index above the count",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_NAMES, 1) + 2, 3); }},
    {"a name entry longer than its record",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_NAMES, 1) + 4, 60); }},
    {"a name definition that is no formula",
     [](std::string& f, const std::vector<WsRec>& r) { f[nth(r, WS_NAMES, 2) + 6] = '\xFF'; }},
    {"slot index 64", [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_SLOT) + 2, 64); }},
    {"a shape off the sheet",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_SHAPE) + 12 + 4, 10000); }},
    {"a row in a block whose flag is 0",
     [](std::string& f, const std::vector<WsRec>& r) { f[r[0].at + WS_FLAGS_AT] = 0; }},
    {"rows out of order",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_ROW, 1) + 2, 0x8001); }},
    {"a row past 9999", [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_ROW, 1) + 2, 0x8000 | 10000); }},
    {"a row's last column below its first less one",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_ROW) + 6, -1); }},
    {"field 31 of 79",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, r[0].at + WS_IMAGE_AT + 62, 79); }},
    {"a short cell record",
     [](std::string& f, const std::vector<WsRec>& r) {
       size_t at = nth(r, WS_NUMBER);
       // The announced length and the bytes shrink together, so the next head word is found right
       // after the ten bytes that are left. What remains wrong is only that the record is too
       // short for its kind.
       announce(f, r, indexOf(r, at), 10);
       f.erase(at + 10, 8);
     }},
    {"a formula of wrong length",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_FORMULA) + 16, 6); }},
    {"a formula that is no formula",
     [](std::string& f, const std::vector<WsRec>& r) { f[nth(r, WS_FORMULA) + 21] = '\xFF'; }},
    {"a text longer than 240",
     [](std::string& f, const std::vector<WsRec>& r) {
       size_t at = nth(r, WS_TEXT);
       // The 9 is made up of the eight bytes before the text and its ending zero. The fixture's
       // "abc" has three characters already, so 238 more make 241, one above the limit.
       announce(f, r, indexOf(r, at), 9 + 241);
       f.insert(at + 8, std::string(241 - 3, 'x'));
     }},
    {"a cell of no kind", [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_NUMBER) + 4, 0); }},
    {"a text result with no text after it",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_STRING) + 2, 7); }},
    {"a text after a number",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_FORMULA, 1) + 6, 1); }},
    {"a second WS_WIDTHS in place of the names",
     [](std::string& f, const std::vector<WsRec>& r) {
       // Changes the kind and keeps the length bits, because they belong to the record that
       // follows.
       setWord(f, r[2].at, WS_WIDTHS | (memGetUShort(f.data() + r[2].at) & WS_LENGTH_MASK));
     }},
    {"a cell outside its row",
     [](std::string& f, const std::vector<WsRec>& r) { setWord(f, nth(r, WS_NUMBER) + 2, 9); }},
};

TEST_F(WsFileTest, DamagedFilesAreRefusedWith2045AndChangeNothing) {
  const std::string good = get(KORVE_TEST_DATA "/plain.ws");
  const std::vector<WsRec> recs = wsRecords(good);
  // The damages pick records by index and by count within a kind. If the fixture is made anew with
  // other records, this stops the test before an offset points elsewhere.
  ASSERT_EQ(recs.size(), 16u);
  // A value in the untitled worksheet that each refused load must leave in place. It is checked
  // after every damage, together with the current sheet and the first window's sheet.
  number(2, 2, 7);
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    std::string f = good;
    // recs describes the undamaged bytes, which is right for each round because f starts again as
    // a copy of good.
    d.change(f, recs);
    put(at("bad.ws"), f);
    errors.clear();
    EXPECT_EQ(load("bad"), 0);
    EXPECT_EQ(errors, std::vector<int>{WS_MSG_DAMAGED});
    EXPECT_EQ(wsOpenSheets(), 1);
    EXPECT_EQ(ssCurSheet, sheet);
    EXPECT_EQ(ssFirstWindow.sheet, sheet);
    EXPECT_DOUBLE_EQ(wsNumberAt(sheet, 2, 2), 7);
  }
  // The good file still loads.
  put(at("bad.ws"), good);
  errors.clear();
  EXPECT_EQ(load("bad", 5), 1);
  EXPECT_TRUE(errors.empty());
}

// A file cut at every length is refused (or, cut after its end record, loads).
TEST_F(WsFileTest, EveryCutOfTheFixtureIsRefusedCleanly) {
  const std::string good = get(KORVE_TEST_DATA "/plain.ws");
  // The lengths go up in steps of 7, beginning with the empty file. The full length is never
  // tried.
  for (size_t n = 0; n < good.size(); n += 7) {
    SCOPED_TRACE(n);
    put(at("cut.ws"), good.substr(0, n));
    errors.clear();
    EXPECT_EQ(load("cut", 5), 0);
    // Exactly one message per cut, whichever it is: a cut may fall in the document header or in
    // the records.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(wsOpenSheets(), 1);
  }
}

// ---- The checker of stored code ------------------------------------------------------------------

TEST_F(WsFileTest, EveryFormulaTheCompilerWritesPassesTheCodeCheck) {
  // Must exist before the loop, because one of the formulas refers to a cell of the sheet "other".
  ssTestSheet("other");
  const char* formulas[] = {
      "R1C1*2", "\"a\"|\"b\"", "sum(R1C1:3)", "@if(R1C1>1,2,3)", "-R[1]C[-1]^2", "avg(R1:9C1)",
      "@round(pi*2, 3)", "date(2020,1,2)", "other.R1C1+1", "max(R1C1, 3, \"x\")",
      "@choose(2,R1C1,R1C2,R1C3)",
  };
  for (const char* f : formulas) {
    std::vector<uint8_t> code = ssTestCompile(f);
    // A text that does not compile gives no code and is passed over, so it neither fails nor
    // proves anything here.
    if (code.empty()) continue;
    EXPECT_EQ(ssCodeCheck(code.data(), code.size()), 1) << f;
    // Cut short, or with its end byte gone, it fails.
    EXPECT_EQ(ssCodeCheck(code.data(), code.size() - 1), 0) << f;
    std::vector<uint8_t> longer = code;
    // The end byte has to be the last byte of the given length. Even another zero after it makes
    // the check fail.
    longer.push_back(0);
    EXPECT_EQ(ssCodeCheck(longer.data(), longer.size()), 0) << f;
  }
  // An object member: the check, like every reader, stops there.
  std::vector<uint8_t> member = ssTestCompile("x.y+1");
  ASSERT_FALSE(member.empty());
  EXPECT_EQ(ssCodeCheck(member.data(), member.size()), 1);
  // Every function of the table with its least arguments.
  int checked = 0;
  for (unsigned op = 1; op < 512; ++op) {
    FuncDesc d;
    // Leaves out numbers without a description and those whose kind is outside 3 to 7. The name
    // test below also drops names that do not begin with a small letter.
    if (!calcFuncDesc(op, &d) || d.kind < 3 || d.kind > 7) continue;
    const char* name = strTabName(&calcFuncNames, static_cast<int>(op));
    if (!name || name[0] == '.' || !((name[0] >= 'a' && name[0] <= 'z'))) continue;
    std::string text = std::string(name) + "(";
    // A function that needs no argument is still given one. With minArgs 2 the text becomes
    // "name(1,1)".
    int args = d.minArgs > 0 ? d.minArgs : 1;
    for (int i = 0; i < args; ++i) text += i ? ",1" : "1";
    text += ")";
    std::vector<uint8_t> code = ssTestCompile(text.c_str());
    if (code.empty()) continue;
    ++checked;
    EXPECT_EQ(ssCodeCheck(code.data(), code.size()), 1) << text;
  }
  // Keeps the test from passing with nothing tested, since the loop skips a lot without a word.
  EXPECT_GT(checked, 100);
}

TEST_F(WsFileTest, DamagedCodeFailsTheCodeCheck) {
  // The two jumps carry their distance as a signed word, low byte first: 0x0040 is 64 forward and
  // 0xFFF0 is 16 back, both outside a code of four bytes.
  struct {
    const char* what;
    std::vector<uint8_t> code;
  } cases[] = {
      {"empty", {}},
      {"no end byte", {0x19, 1, 0, 1}},
      {"a cell cut short", {0x19, 1, 0}},
      {"byte 255", {0xFF, 0}},
      {"a text without its zero", {0x14, 'a', 'b'}},
      {"a jump out of the code", {0x29, 0x40, 0x00, 0}},
      {"a jump before the code", {0x29, 0xF0, 0xFF, 0}},
      {"bytes after the end", {0x30, 0, 0x30, 0}},
      {"an other-sheet prefix without its reference", {0x1e, 'm', 0, 0x30, 0}},
  };
  // The empty case passes length 0 with a data pointer that may be null, so the length must be
  // looked at before any byte.
  for (auto& c : cases) EXPECT_EQ(ssCodeCheck(c.code.data(), c.code.size()), 0) << c.what;
  // The counterpart of "no end byte" above: the same four bytes with the 0 added pass, so it is
  // the missing end alone that fails there.
  std::vector<uint8_t> good{0x19, 1, 0, 1, 0};
  EXPECT_EQ(ssCodeCheck(good.data(), good.size()), 1);
}

// ---- The command words ------------------------------------------------------------------------------

TEST_F(WsFileTest, EveryFormOfTheFileCommandsCompiles) {
  TreeBuilt built;
  std::vector<std::string> errs;
  // The tree source also holds the test commands with the bytes expected for them, so a form added
  // there is tested without a change here.
  ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/sheet.tree", built, errs))
      << (errs.empty() ? "" : errs[0]);
  CmdTree tree{};
  ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
  CmdTree* saved = cmdCurrentTree;
  // cmdCurrentTree is global and tree is local, so the old pointer must be put back before the
  // test ends. Nothing between here and there may return early, which is why the loop uses EXPECT
  // and not ASSERT.
  cmdCurrentTree = &tree;
  std::vector<int> codes;
  for (const TreeTest& t : built.tests) {
    uint8_t out[CMD_OUT_MAX];
    int n = cmdCompile(t.command.c_str(), out, sizeof out);
    // A command that fails to compile counts as no bytes at all, so what was left in out is not
    // compared.
    EXPECT_EQ(std::vector<uint8_t>(out, out + (n > 0 ? n : 0)), t.bytes) << t.line << ": " << t.command;
    if (n > 0) codes.push_back(out[0]);
  }
  cmdCurrentTree = saved;
  // The first byte of the compiled bytes is the command's code. Each of these commands must come
  // up in at least one test line of the tree.
  for (int code : {53, 58, 64, 65, 68, 69, 70, 71})
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
}

}  // namespace
