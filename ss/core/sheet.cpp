// Worksheets: creating one from the module's defaults, the list of open
// worksheets, closing and freeing, and the module state of the store. A failed
// creation leaves nothing behind; freeing goes through the range walk so that
// the cell counts stay right to the end.
#include "ss/core/sheet.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "ss/core/display.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"

// Builds worksheet records from ssDefaults and ssDefaultFonts, keeps them on one linked list and
// takes them apart again. Teardown runs in two steps: ssSheetClose settles the disk file and
// empties the record, then ssSheetUnlink drops it from the list and frees it. Emptying borrows the
// shared range and walk globals, so a caller's current range and walk callbacks do not survive it.
// Questions and errors go through the ssCoreCalls table, whose start entries are the fallbacks
// here.
SheetRec* ssSheetList;
SheetRec* ssCurSheet;
int16_t ssCurRow = 1, ssCurCol = 1;
int16_t ssCommandCode;
int16_t ssCellsChanged;
uint16_t ssStatusValid;
SsDefaults ssDefaults;
SsFontEntry* ssDefaultFonts[SS_FONTS];

// The empty initializer zeroes every field, so only nonzero start values need a line; calcOrder,
// for one, becomes 0, natural order.
void ssDefaultsReset() {
  ssDefaults = SsDefaults{};
  ssDefaults.defaultWidth = 9;
  ssDefaults.rowHeight = 12;
  ssDefaults.autoRecalc = 1;
  ssDefaults.valueAttr = 0;  // general format
}

// ---- Calls into the message layers -----------------------------------------

namespace {

int ssAskFallback(int message, const char* arg) {
  char text[300];
  const char* format = msgGetText(message, nullptr);
  std::snprintf(text, sizeof text, format ? format : "%s", arg ? arg : "");
  return askReplyDefault(text);
}

// out is written only after an accepted edit; a cancel leaves it as it was.
int ssEditFallback(int message, const char* text, int maxLen, char* out, int outSize) {
  if (!edLineAsk(message, text, maxLen)) return 0;
  strCopyN(out, edSharedText, outSize - 1);
  return 1;
}

void ssErrorFallback(int message) { msgError(message); }
void ssEvalErrorFallback() { msgEvalError(); }
void ssBadCommandFallback() { msgBadCommand(); }
void ssErrorNumberFallback(int message, long n) {
  const char* format = msgGetText(message, nullptr);
  if (format) msgErrorf(format, n);
}
void ssErrorNumbersFallback(int message, long a, long b, long c) {
  const char* format = msgGetText(message, nullptr);
  if (format) msgErrorf(format, a, b, c);
}

}  // namespace

SsCoreCalls ssCoreCalls = {ssAskFallback, ssEditFallback, ssErrorFallback, ssEvalErrorFallback,
                           ssBadCommandFallback, ssErrorNumberFallback, ssErrorNumbersFallback};

void ssCoreCallsReset() {
  ssCoreCalls = SsCoreCalls{ssAskFallback, ssEditFallback, ssErrorFallback, ssEvalErrorFallback,
                            ssBadCommandFallback, ssErrorNumberFallback, ssErrorNumbersFallback};
}

// ---- Worksheets ------------------------------------------------------------------

void ssSheetLink(SheetRec* sheet) {
  // The old head must be saved here before the list moves on, or the other worksheets are lost.
  // The worksheet must not be on the list yet: linking the head again would make it point to
  // itself.
  sheet->next = ssSheetList;
  ssSheetList = sheet;
}

SheetRec* ssSheetNew(const char* name, const char* path) {
  SheetRec* s = static_cast<SheetRec*>(memAllocZero(sizeof(SheetRec)));
  if (!s) return nullptr;
  for (int i = 0; i < SS_FONTS; ++i) {
    if (!ssDefaultFonts[i]) continue;
    s->fonts[i] = static_cast<SsFontEntry*>(memAlloc(sizeof(SsFontEntry)));
    if (!s->fonts[i]) {
      // Only entries below i can hold copies: a failure at 5 frees 0 to 4, some of them null
      // because their default is undefined.
      for (int j = 0; j < i; ++j) memFree(&s->fonts[j]);
      memFree(&s);
      return nullptr;
    }
    *s->fonts[i] = *ssDefaultFonts[i];
  }
  strCopyN(s->name, name ? name : "", SS_SHEET_NAME - 1);
  strCopyN(s->file.path, path ? path : "", FILE_PATH_MAX - 1);
  s->file.handle = -1;

  SsView& v = s->view;
  v.frameColor = scrColorRoles[ROLE_STANDARD];
  v.headColor = gioModernLook ? 0x70 : 0;
  v.normColor = gioModernLook ? 0xF0 : scrColorRoles[ROLE_EDITING];
  v.cursorColor = scrColorRoles[ROLE_INV_STANDARD];
  v.framed = 1;
  v.colHeader = 1;
  v.rowNumWidth = 4;

  const SsDefaults& d = ssDefaults;
  s->defaultWidth = d.defaultWidth;
  s->widthUnit = static_cast<uint16_t>(d.widthUnit);
  s->rowHeight = d.rowHeight;
  s->calcOrder = d.calcOrder;
  s->autoRecalc = d.autoRecalc;
  s->valueKind = d.valueKind;
  s->labelKind = d.labelKind;
  s->valueAttr = d.valueAttr;
  s->rowHeightInches = d.rowHeightInches;
  // The sizes come from the worksheet's arrays, so SsDefaults must keep the same 10 and 4 entries.
  std::memcpy(s->printSet, d.printSet, sizeof s->printSet);
  std::memcpy(s->paperSet, d.paperSet, sizeof s->paperSet);
  s->newSheetMark = 1;
  // The zeroed record would read as mark 0, the lowest there is; 0xFFFF means none.
  s->restartMark = SS_MARK_NONE;
  s->calcPos = SS_MARK_NONE;
  // Linking comes last, so the failure path above never has to unlink.
  ssSheetLink(s);
  return s;
}

void ssSheetUnlink(SheetRec* sheet) {
  // p points at the link itself, so head and middle need no separate cases: removing B from A, B,
  // C writes C into A's next.
  for (SheetRec** p = &ssSheetList; *p; p = &(*p)->next) {
    if (*p == sheet) {
      *p = sheet->next;
      break;
    }
  }
  // These globals would otherwise point into freed memory.
  if (ssCurSheet == sheet) ssCurSheet = nullptr;
  if (ssRangeSheet == sheet) ssRangeSheet = nullptr;
  if (ssRefSheet == sheet) ssRefSheet = nullptr;
  memFree(&sheet);
}

void ssSheetClose(SheetRec* sheet) {
  if (sheet->file.flags & FILE_OPEN) fileClose(&sheet->file);
  if (sheet->tempFile || sheet->created) fileDelete(&sheet->file);
  sheet->created = 0;
  ssSheetFreeContents(sheet);
}

namespace {

// Row end of the freeing walk: the row record goes with its cells.
void ssFreeRowEnd() {
  // Only the block's slot is freed; clearing ssWalkRowRef itself would end the walk after this
  // row.
  if (ssWalkRowRef && *ssWalkRowRef) memFree(ssWalkRowRef);
}

// Block end: row records the cell walk passed over (rows that only keep a
// height), then the block itself.
void ssFreeBlockEnd() {
  RowBlock* block = ssWalkBlock;
  if (!block) return;
  for (RowRec*& r : *block) memFree(&r);
  // ssSheetFreeContents set the range to the worksheet being freed, so this is its owner.
  SheetRec* s = ssRangeSheet;
  if (ssWalkBlockNo >= 0 && ssWalkBlockNo < SS_BLOCKS) memFree(&s->blocks[ssWalkBlockNo]);
}

}  // namespace

void ssSheetFreeContents(SheetRec* sheet) {
  ssNameTableFree(sheet);
  for (SsFontEntry*& f : sheet->fonts) memFree(&f);
  memFree(&sheet->widths);
  sheet->widthCount = 0;
  memFree(&sheet->headerCopy);
  sheet->headerLength = 0;
  while (sheet->shapes) {
    ShapeRec* next = sheet->shapes->next;
    memFree(&sheet->shapes);
    sheet->shapes = next;
  }
  // The password's key lives only as long as the worksheet.
  std::memset(&sheet->cipher, 0, sizeof sheet->cipher);
  ssRangeAll(sheet);
  ssWalkCellFn = ssBlankCell;
  ssWalkRowEndFn = ssFreeRowEnd;
  ssWalkBlockEndFn = ssFreeBlockEnd;
  // Mode 1 visits each cell, which lets ssBlankCell adjust the counts before the row and block go.
  ssRangeWalk(1);
  // Blocks the walk did not reach (none when lastBlock is right) go as well.
  for (RowBlock*& b : sheet->blocks) {
    if (!b) continue;
    for (RowRec*& r : *b) memFree(&r);
    memFree(&b);
  }
  sheet->lastBlock = 0;
}

// Names, widths and row heights do not count as content.
int ssSheetIsEmpty(const SheetRec* sheet) { return sheet->cellCount == 0; }

void ssCoreReset() {
  while (ssSheetList) {
    SheetRec* s = ssSheetList;
    ssSheetFreeContents(s);
    ssSheetUnlink(s);
  }
  ssCurSheet = nullptr;
  ssCurRow = ssCurCol = 1;
  ssCommandCode = 0;
  ssCellsChanged = 0;
  ssStatusValid = 0;
  for (SsFontEntry*& f : ssDefaultFonts) memFree(&f);
  ssDefaultsReset();
  ssFetchCount = 0;
  ssKeepMarks = 0;
  ssNameMatch = 0;
  ssNameDefining = 0;
  ssShowFormulas = 0;
  // The walk clears only the three optional callbacks, so ssBlankCell would stay installed.
  ssWalkCellFn = nullptr;
  ssWalkRowStartFn = ssWalkRowEndFn = ssWalkBlockEndFn = nullptr;
  ssRangeAll(nullptr);
  ssRefSheet = nullptr;
}
