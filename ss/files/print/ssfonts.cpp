// The fonts command: the worksheet's font for new entries, a font applied to
// a range, an entry defined, and entries no cell uses deleted, for the
// worksheet or for the default entries that new worksheets copy (kept as
// "u" records 100 to 163 of the layout options file). An entry pairs a
// printer font description with the style the screen draws it in. Entry 0
// is never deleted; a command that fails changes nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "print/base/fontid.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "ss/files/print/ssprint.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "widgets/optlist.h"

namespace {

enum : int {
  MSG_OTHER_SHEET = 2050, MSG_BAD_ENTRY = 2085, MSG_NEED_TEXT = 2161, MSG_BAD_FONT = 2163,
  FIRST_ORDINAL = 100, SIZE_MAX_TENTHS = 999,
};
enum : unsigned { MODE_UPDATE = FM_RW_READERS };

int16_t s16(int v) { return static_cast<int16_t>(v); }

// Compares the packed bytes, not the text, so two descriptions that pack alike count as one font.
bool entryEqual(const SsFontEntry* a, const SsFontEntry* b) {
  return a->style == b->style && std::memcmp(a->fontId, b->fontId, sizeof a->fontId) == 0;
}

// The used-entry map of a worksheet: every cell's font.
uint8_t used[SS_FONTS];
void markCell() {
  if (ssWalkCell) used[ssKindFont(ssWalkCell->kind)] = 1;
}
// Rebuilds the map from nothing on each call. The walk needs the shared range set to the whole
// sheet, so the caller's range is put back afterwards; ssWalkCellFn is not, so a later walk must
// set its own callback first.
void markUsed(SheetRec* s) {
  std::memset(used, 0, sizeof used);
  SheetRec* rs = ssRangeSheet;
  int16_t r1 = ssRangeRow1, r2 = ssRangeRow2, c1 = ssRangeCol1, c2 = ssRangeCol2;
  ssRangeAll(s);
  ssWalkCellFn = markCell;
  ssRangeWalk(1);
  ssRangeSheet = rs;
  ssRangeRow1 = r1;
  ssRangeRow2 = r2;
  ssRangeCol1 = c1;
  ssRangeCol2 = c2;
}

// The walk callback takes no arguments, so the entry number reaches setCellFont through here and
// must be set before the walk starts.
int16_t fontToSet;
void setCellFont() {
  if (ssWalkCell) ssWalkCell->kind = ssKindWithFont(ssWalkCell->kind, fontToSet);
}

// The record must be out of the list, or never linked, before it comes here. Only the local
// pointer is passed to memFree, so the caller's copy must not be used again.
void freeRec(OptRec* r) {
  memFree(&r->opt_label);
  memFree(&r->opt_text);
  memFree(&r);
}

// Entry 5 becomes key 105. The label stays null until the caller sets it.
OptRec* newRec(int n) {
  OptRec* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  if (!r) return nullptr;
  r->opt_type = 'u';
  r->opt_key = static_cast<uint16_t>(FIRST_ORDINAL + n);
  return r;
}

// Only the description goes into the options file; the style word is not part of it. Bytes that do
// not unpack give an empty text, and e itself must not be null.
const char* descriptionOf(const SsFontEntry* e) {
  FontId f{};
  if (!fidUnpack(&f, e->fontId, SS_FONT_ID_BYTES)) return "";
  return fidFormat(&f);
}

}  // namespace

// Builds the word in two parts: a family code from the name or, failing that, the font's
// attributes, then the 0x2000 and 0x4000 bits. A match with the third name (i = 2) gives 0x700.
uint16_t ssFontStyleWord(const FontId* f) {
  int word = -1;
  // A first byte below 32 is a code rather than a printable name, so such fonts go straight to the
  // attribute tests.
  if (static_cast<unsigned char>(f->fi_name[0]) >= 32)
    for (int i = 0; i < 6 && word < 0; ++i) {
      const char* t = msgGetText(SS_MSG_FONT_NAMES + i, nullptr);
      if (t && *t && std::strcmp(t, f->fi_name) == 0) word = 0x500 + 0x100 * i;
    }
  // The first test that holds wins, so the order matters: pitch mode bit 0x0001 together with flag
  // 0x1000 gives 0x300, not 0x400.
  if (word < 0) {
    if (f->fi_pitchmode & 0x0001)
      word = 0x300;
    else if (f->fi_pitchmode & 0x0002)
      word = 0x200;
    else if (f->fi_flags & 0x1000)
      word = 0x400;
    else if (f->fi_flags & 0x0040)
      word = 0x100;
    else
      word = 0;
  }
  // Either bit of each mask is enough. Family codes end at 0xA00, so these bits never overlap
  // them: 0x600 with flag 0x0400 becomes 0x2600.
  if (f->fi_pitch == 0) {
    if (f->fi_flags & 0x0C00) word |= 0x2000;
    if (f->fi_flags & 0x6000) word |= 0x4000;
  }
  return static_cast<uint16_t>(word);
}

// Merges the default table into the option list in one pass, which counts on the "u" keys standing
// in ascending order. Once the list is loaded, each way out frees it together with its file
// record.
int ssFontDefaultsSave() {
  const char* name = msgGetText(SS_MSG_LAYOUT_FILE, nullptr);
  FileRec file{};
  file.handle = -1;
  // Kept as the user's copy of the layout defaults; the installation's is only read.
  OptRec* list = optListLoadOwn(name ? name : "", &file, 1, MODE_UPDATE);
  if (!list) return 0;
  if (optListOwnHeld(&file, name ? name : "")) {
    ssCoreCalls.error(SS_MSG_READ_ONLY);
    optListFree(list, &file);
    return 0;
  }
  int next = 0;  // the next default entry not yet written
  // Starts at the list's head, which the loop itself never examines, so new records have a place
  // to go even when nothing follows the head.
  OptRec* last = list;
  for (OptRec* r = list->opt_next; r;) {
    int ordinal = r->opt_key;
    if (r->opt_type != 'u' || ordinal < FIRST_ORDINAL || ordinal >= FIRST_ORDINAL + SS_FONTS) {
      last = r;
      r = r->opt_next;
      continue;
    }
    int n = ordinal - FIRST_ORDINAL;
    // Fills the gap before this record. With entries 0, 1 and 3 defined and records 100 and 103 on
    // file, reaching 103 finds next at 1: record 101 is inserted and the undefined entry 2 is
    // passed over.
    for (; next < n; ++next)
      if (ssDefaultFonts[next]) {
        OptRec* made = newRec(next);
        if (made && optSetLabel(&made->opt_label, descriptionOf(ssDefaultFonts[next])))
          optInsertBefore(made, r);
        else if (made)
          freeRec(made);
      }
    next = n + 1;
    if (ssDefaultFonts[n]) {
      optSetLabel(&r->opt_label, descriptionOf(ssDefaultFonts[n]));
      last = r;
      r = r->opt_next;
    } else {
      // The record's entry is gone, so the record goes too. r is handed over by address because
      // this branch has no other step to the following record; last still stands before it and
      // stays.
      OptRec* gone = optUnlink(&r);
      if (gone) freeRec(gone);
    }
  }
  // Entries above the highest record on file are appended. Moving last along each time keeps their
  // keys ascending for the next merge.
  for (; next < SS_FONTS; ++next)
    if (ssDefaultFonts[next]) {
      OptRec* made = newRec(next);
      if (made && optSetLabel(&made->opt_label, descriptionOf(ssDefaultFonts[next]))) {
        optInsertAfter(made, last);
        last = made;
      } else if (made) {
        freeRec(made);
      }
    }
  int ok = optListKeepOwn(list, &file, name ? name : "");
  optListFree(list, &file);
  return ok;
}

// The option byte holds the operation above its two low bits: 0 sets the font for new entries, 1
// applies one to a range, 2 defines an entry, 3 deletes. Option 9 is thus operation 2 with low bit
// 1, defining a default entry. Parameters are read from cmdCursor in order, so the range or entry
// number must be taken before the font.
int ssFontCommand() {
  ssRecordGoto();
  SheetRec* s = ssCurSheet;
  if (!s || !cmdCursor) return 0;
  int option = *cmdCursor++;
  int op = option >> 2, low = option & 3;
  bool defaults = (low & 1) != 0;
  SsFontEntry** table = (op == 2 || op == 3) && defaults ? ssDefaultFonts : s->fonts;
  int n = 0;
  if (op == 1) {
    if (!ssParamRange(low)) return 0;
    // The font number found below indexes this sheet's own table and would mean another font
    // elsewhere.
    if (ssRangeSheet && ssRangeSheet != s) return ssFail(MSG_OTHER_SHEET);
  }
  if (op == 2) {
    n = static_cast<int16_t>(prmInt());
    if (n < 0 || n >= SS_FONTS) return ssFail(MSG_BAD_ENTRY);
  }
  if (op == 3) {
    bool listed[SS_FONTS] = {};
    // A zero byte at once means no list was given, and then every unused entry goes. Otherwise a
    // nonzero byte precedes each number and a zero ends the list.
    bool all = *cmdCursor == 0;
    while (*cmdCursor) {
      ++cmdCursor;
      int k = static_cast<int16_t>(prmInt());
      if (k >= 1 && k < SS_FONTS)
        listed[k] = true;
      else
        ssCoreCalls.error(MSG_BAD_ENTRY);
    }
    ++cmdCursor;
    if (!defaults) markUsed(s);
    for (int k = 1; k < SS_FONTS; ++k) {
      if (!table[k] || !(all || listed[k])) continue;
      // Cells refer to fonts by number, so an entry in use stays, as does the one for new entries.
      // Only an entry asked for by number reports this; deleting all passes it over silently.
      if (!defaults && (used[k] || k == s->fontNo)) {
        if (!all) ssCoreCalls.error(MSG_BAD_ENTRY);
        continue;
      }
      memFree(&table[k]);
      if (!defaults) s->changed = 1;
    }
    if (defaults) ssFontDefaultsSave();
    return 1;
  }
  if (op > 3) {
    ssCoreCalls.badCommand();
    return 0;
  }
  // The font: a number names an entry, a text describes a font.
  char text[CMD_PARAM_BUF];
  text[0] = 0;
  int kind = prmNext(text, sizeof text, 1);
  if (kind == PK_NUMBER) {
    if (op == 2) return ssFail(MSG_NEED_TEXT);
    int k = prmInteger;
    if (k < 0 || k >= SS_FONTS || !s->fonts[k]) return ssFail(MSG_BAD_ENTRY);
    n = k;
  } else {
    FontId f{};
    // Sizes are in tenths of a point, so the largest accepted is 99.9 points.
    if (kind != PK_TEXT || !fidParse(text, &f) || f.fi_size > SIZE_MAX_TENTHS) return ssFail(MSG_BAD_FONT);
    SsFontEntry e{};
    e.style = ssFontStyleWord(&f);
    fidPack(&f, e.fontId);
    if (op == 2) {
      // Allocated before the old entry is freed, so running out of memory leaves the table as it
      // was.
      SsFontEntry* made = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
      if (!made) return 0;
      *made = e;
      memFree(&table[n]);
      table[n] = made;
      if (defaults) {
        ssFontDefaultsSave();
      } else {
        s->changed = 1;
        // Cells that already use this number now take on the new font without being touched
        // themselves.
        superRepaint = 1;
      }
      return 1;
    }
    // Reuses an equal entry before taking the lowest empty one. With 0, 1 and 3 defined and none
    // equal, the font goes into entry 2.
    int found = -1, free = -1;
    for (int k = 0; k < SS_FONTS && found < 0; ++k) {
      if (s->fonts[k] && entryEqual(s->fonts[k], &e)) found = k;
      if (!s->fonts[k] && free < 0) free = k;
    }
    if (found < 0 && free >= 0) {
      s->fonts[free] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
      if (s->fonts[free]) {
        *s->fonts[free] = e;
        found = free;
      }
    }
    // A full table or failed allocation falls back to entry 0.
    n = found < 0 ? 0 : found;
  }
  if (op == 0) {
    s->fontNo = s16(n);
    ssFontShown = s16(n);
    s->valueKind = ssKindWithFont(s->valueKind, n);
    s->labelKind = ssKindWithFont(s->labelKind, n);
    s->changed = 1;
    ssStatusValid = static_cast<uint16_t>(ssStatusValid & ~SS_ST_FONT);
    return 1;
  }
  if (op == 1) {
    fontToSet = s16(n);
    ssWalkCellFn = setCellFont;
    ssRangeWalk(1);
    s->changed = 1;
    ssRepaintRange(0);
  }
  return 1;
}

// ---- The font prompts ----------------------------------------------------------

namespace {

enum : int { QUOTED_MAX = 200, MARKS_MAX = 240 };

// pickSupply receives only a number, so the table and first number must be set before each
// fontPick call.
SsFontEntry** pickTable;  // the entries the picker lists
int pickFirst;            // the lowest number listed
// pickSupply returns this one buffer's address, so each call overwrites the previous font.
FontId pickFont;
char* pickedText;         // the description kind 21 or 27 picked, for kind 25

// The picker's supplier: the entry numbered *number or the next defined one.
const FontId* pickSupply(int* number) {
  // Undefined entries and those that do not unpack are skipped. With only 0 and 4 defined, asking
  // for 1 writes back 4; past the last entry the result is null and *number is unchanged.
  for (int k = *number < pickFirst ? pickFirst : *number; k < SS_FONTS; ++k)
    if (pickTable[k] && fidUnpack(&pickFont, pickTable[k]->fontId, SS_FONT_ID_BYTES)) {
      *number = k;
      return &pickFont;
    }
  return nullptr;
}

int reply(const char* text) { return superReplySet(text) ? 1 : 0; }

}  // namespace

int ssFontPrompt(int kind) {
  SheetRec* s = ssCurSheet;
  if (!s || !superPrint.fontPick) return 0;
  FontId picked{};
  char text[256];
  switch (kind) {
    case 17:
    case 19: {
      // One font to use: an entry of the worksheet, or a new description.
      int start = ssFontShown;
      // Starts from the current cell's font when there is a cell, otherwise from the font shown.
      if (kind == 19 && ssCellFetch(s, ssCurRow, ssCurCol) && ssFetchCell) start = ssKindFont(ssFetchCell->kind);
      pickTable = s->fonts;
      pickFirst = 0;
      int n = superPrint.fontPick(0, SS_FONTS, start, pickSupply, &picked, nullptr);
      if (n < 0) return 0;
      // A defined entry is answered by number, anything else by its quoted description;
      // ssFontCommand accepts either form.
      if (n < SS_FONTS && s->fonts[n]) {
        std::snprintf(text, sizeof text, "%d", n);
        return reply(text);
      }
      text[0] = 0;
      strAppendQuoted(text, fidFormat(&picked), QUOTED_MAX);
      return reply(text);
    }
    case 21:
    case 27: {
      // An entry to define, with the font edited for it (kind 25 answers it).
      pickTable = kind == 21 ? s->fonts : ssDefaultFonts;
      pickFirst = 0;
      int n = superPrint.fontPick(1, SS_FONTS, kind == 21 ? ssFontShown : 0, pickSupply, &picked, nullptr);
      if (n < 0 || n >= SS_FONTS) return 0;
      // Drops a description left from an earlier pick that kind 25 never collected.
      memFree(&pickedText);
      pickedText = memStrDup(fidFormat(&picked));
      std::snprintf(text, sizeof text, "%d", n);
      return reply(text);
    }
    case 25: {
      // The font kind 21 or 27 picked (the menu quotes a description).
      int ok = reply(pickedText ? pickedText : "");
      memFree(&pickedText);
      return ok;
    }
    case 23:
    case 29: {
      // Entries to delete: those no cell uses (23), or default entries 1 to 63.
      uint8_t marks[SS_FONTS] = {};
      if (kind == 23) {
        markUsed(s);
        // The same tests as the delete operation, so no entry it would refuse starts out marked.
        for (int k = 1; k < SS_FONTS; ++k) marks[k] = s->fonts[k] && !used[k] && k != s->fontNo;
        pickTable = s->fonts;
      } else {
        for (int k = 1; k < SS_FONTS; ++k) marks[k] = ssDefaultFonts[k] != nullptr;
        pickTable = ssDefaultFonts;
      }
      pickFirst = kind == 29 ? 1 : 0;
      if (superPrint.fontPick(2, SS_FONTS, pickFirst, pickSupply, &picked, marks) != -2) return 0;
      std::string out;
      for (int k = 1; k < SS_FONTS; ++k) {
        if (!marks[k] || !pickTable[k]) continue;
        std::snprintf(text, sizeof text, " %d", k);
        // All of 1 to 63 take 9 × 2 + 54 × 3 = 180 characters, within the limit.
        if (out.size() + std::strlen(text) > MARKS_MAX) break;
        out += text;
      }
      return reply(out.c_str());
    }
    default:
      return 1;
  }
}
