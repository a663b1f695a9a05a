// The copy command: a source rectangle repeated over a destination, on one
// worksheet or between two, formulas rebased to their new place and range
// names carried into the destination worksheet; a values-only form writes
// the results of formulas. Also the single-cell copy of the file readers.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"

namespace {

void shapesCopyNone(SheetRec*, int, int, int, int, int, int, int, int, int, int) {}
void shapesInsDelNone(SheetRec*, int, int, int, int, int, int, int) {}
void shapesMoveNone(SheetRec*, int, int, int, int, int, int, int, int, int, int, int) {}

struct CopyState {
  SheetRec* srcSheet;
  SheetRec* dstSheet;
  int srcRow, srcCol, dstRow, dstCol;
  bool values;
  int16_t* nameMap;
  bool fontAsked;
};
CopyState cp;

// Removes the cell in a slot of the destination, its counts with it.
void dropSlotCell(SheetRec* s, CellRec** slot) {
  CellRec* c = *slot;
  if (!c) return;
  if ((c->kind & SK_CONTENT) == SK_FORMULA) {
    --s->formulaCount;
    s->orderStale = 1;
  }
  --s->cellCount;
  ssCellFree(c);
  *slot = nullptr;
}

// A label record holding a text (cut to the label length).
CellRec* labelOf(uint16_t kind, const char* text) {
  size_t n = strnlen(text ? text : "", SS_LABEL_MAX);
  SsLabelCell* l = static_cast<SsLabelCell*>(memAllocZero(sizeof(SsLabelCell) + n + 2));
  if (!l) return nullptr;
  l->kind = kind;
  l->mark = 0;
  std::memcpy(l->text, text ? text : "", n);
  return reinterpret_cast<CellRec*>(l);
}

// The value record that replaces a formula in a values-only copy.
CellRec* valueOf(const CellRec* c) {
  const SsFormulaCell* f = reinterpret_cast<const SsFormulaCell*>(c);
  uint16_t kind = static_cast<uint16_t>(c->kind & ~(SK_CONTENT | SK_COMPUTE | SK_SUSPENDED));
  switch (f->attr & SA_RESULT) {
    case 1: {
      SsNumberCell* n = static_cast<SsNumberCell*>(memAllocZero(sizeof(SsNumberCell)));
      if (!n) return nullptr;
      n->kind = static_cast<uint16_t>(kind | SK_NUMBER);
      n->attr = f->attr;
      n->value = f->result.num;
      n->mark = 0;
      return reinterpret_cast<CellRec*>(n);
    }
    case 2:
      return labelOf(static_cast<uint16_t>(kind | SK_LABEL), f->result.str);
    case 3: {
      char text[300];
      const char* word = msgGetText(SS_MSG_ERR_TEXT, nullptr);
      double e = f->result.num;
      int code = (e >= -32768 && e <= 32767) ? static_cast<int>(e) : 0;
      std::snprintf(text, sizeof text, "%s %d", word ? word : "", code);
      return labelOf(static_cast<uint16_t>(kind | SK_LABEL), text);
    }
    default:
      return labelOf(static_cast<uint16_t>(kind | SK_LABEL), msgGetText(SS_MSG_NA_TEXT, nullptr));
  }
}

// The destination's number for the source's font entry: an equal entry, or
// a copy in the first free one; 0 when all are used (asking once whether
// to go on: -1 stops the copy).
int carriedFont(int font) {
  const SsFontEntry* e = font >= 0 && font < SS_FONTS ? cp.srcSheet->fonts[font] : nullptr;
  if (!e) return 0;
  SheetRec* d = cp.dstSheet;
  for (int i = 0; i < SS_FONTS; ++i)
    if (d->fonts[i] && std::memcmp(d->fonts[i], e, sizeof *e) == 0) return i;
  for (int i = 0; i < SS_FONTS; ++i) {
    if (d->fonts[i]) continue;
    d->fonts[i] = static_cast<SsFontEntry*>(memAlloc(sizeof(SsFontEntry)));
    if (!d->fonts[i]) return 0;
    *d->fonts[i] = *e;
    return i;
  }
  if (!cp.fontAsked) {
    cp.fontAsked = true;
    if (ssCoreCalls.ask(SS_MSG_FONTS_FULL, nullptr) != 0) return -1;
  }
  return 0;
}

// A duplicate of a formula record with its own text result.
CellRec* formulaDup(const CellRec* c) {
  CellRec* n = nullptr;
  if (!ssCellDup(c, &n, ssCellSize(c))) return nullptr;
  SsFormulaCell* f = ssFormula(n);
  if ((f->attr & SA_RESULT) == 2 && f->result.str) {
    size_t len = std::strlen(f->result.str) + 1;
    char* t = static_cast<char*>(memAlloc(len));
    if (!t) {
      f->attr = static_cast<uint16_t>(f->attr & ~SA_RESULT);  // the copy owns no text
      memFree(&n);
      return nullptr;
    }
    std::memcpy(t, f->result.str, len);
    f->result.str = t;
  }
  return n;
}

// Copies the source cell into the slot *slot of the destination; 1, or 0
// when the copy is to stop.
int copyCell(CellRec** slot) {
  ssCellFetch(cp.srcSheet, cp.srcRow, cp.srcCol);
  CellRec* src = ssFetchCell;
  SheetRec* d = cp.dstSheet;
  bool self = cp.srcSheet == d && cp.srcRow == cp.dstRow && cp.srcCol == cp.dstCol;
  if (!src) {
    // An empty source cell gives an empty destination cell (the overlap's
    // cells were not blanked before).
    if (!self) dropSlotCell(d, slot);
    return 1;
  }
  bool formula = (src->kind & SK_CONTENT) == SK_FORMULA;
  if (self && !(cp.values && formula)) return 1;  // its own source stays as it is
  CellRec* n = nullptr;
  if (cp.values && formula) {
    n = valueOf(src);
  } else if (formula) {
    n = formulaDup(src);
  } else {
    ssCellDup(src, &n, ssCellSize(src));
  }
  if (!n) return 0;
  d->orderStale = 1;
  if (cp.srcSheet != d) {
    int font = carriedFont(ssKindFont(n->kind));
    if (font < 0) {
      ssCellFree(n);
      return 0;
    }
    n->kind = ssKindWithFont(n->kind, font);
  }
  if (!cp.values && formula) {
    SsFormulaCell* f = ssFormula(n);
    SheetRec* saved = ssCurSheet;
    ssCurSheet = d;
    int ok = ssRefShift(cp.srcSheet, cp.nameMap, f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0),
                        cp.dstRow - cp.srcRow, cp.dstCol - cp.srcCol);
    ssCurSheet = saved;
    if (!ok) {
      ssCellFree(n);
      return 0;
    }
    ++d->formulaCount;
  }
  if (*slot) {
    if (self && ((*slot)->kind & SK_HIDDEN)) n->kind |= SK_HIDDEN;
    dropSlotCell(d, slot);
  }
  *slot = n;
  ++d->cellCount;
  return 1;
}

// Blanking of the destination: every cell, except (on one worksheet) those
// inside the source rectangle.
int blankRow1, blankRow2, blankCol1, blankCol2;
bool blankSame;
void blankStep() {
  if (blankSame && ssWalkRowNo >= blankRow1 && ssWalkRowNo <= blankRow2 && ssWalkColNo >= blankCol1 &&
      ssWalkColNo <= blankCol2)
    return;
  ssBlankCell();
}

int endCopy(int result) {
  memFree(&cp.nameMap);
  ssRangeCol2 = SS_COLS;
  ssRepaintRange(0);
  return result;
}

// A count parameter (below 1: 1); 0 when it runs past the edge (message shown).
int copyCountParam(int from, int limit) {
  prmInt();
  int n = prmInteger < 1 ? 1 : prmInteger;
  if (from + n - 1 > limit) {
    ssCoreCalls.error(SS_MSG_OFF_SHEET);
    return 0;
  }
  return n;
}

}  // namespace

SsShapeCalls ssShapeCalls = {shapesCopyNone, shapesInsDelNone, shapesInsDelNone, shapesMoveNone};
void ssShapeCallsReset() { ssShapeCalls = SsShapeCalls{shapesCopyNone, shapesInsDelNone, shapesInsDelNone, shapesMoveNone}; }

int ssCopyCommand() {
  cp = CopyState{};
  SheetRec* cur = ssCurSheet;
  if (!cur) return 0;
  auto toCurrent = [&]() {
    ssRefSheet = ssRangeSheet = ssCurSheet;
    ssRefRow1 = ssRefRow2 = ssRangeRow1 = ssRangeRow2 = ssCurRow;
    ssRefCol1 = ssRefCol2 = ssRangeCol1 = ssRangeCol2 = ssCurCol;
  };
  toCurrent();
  int option = ssParamByte();
  if (option & 0xF0) {
    cp.values = true;
    ssRecalc(1);
    toCurrent();
  }
  ssRecordGoto();
  int form = option & 3;
  if (option & 4) {
    const char* t = prmText();
    std::string source = t ? t : "";
    t = prmText();
    std::string dest = t ? t : "";
    if (!ssRangeParseCurrent(dest.c_str()) || !ssRangeParse(source.c_str())) return endCopy(ssFail(SS_MSG_BAD_REF));
    form = -1;
  } else {
    int r = ssCurRow, c = ssCurCol;
    int width = 1;
    if (form == 0 || form == 2) {
      width = copyCountParam(form == 0 ? c : r, form == 0 ? SS_COLS : SS_ROWS);
      if (!width) return endCopy(0);
    }
    prmInt();
    int k = prmInteger;
    if (k == 0) return endCopy(0);
    if (k < 0) k = 1;
    bool down = form == 0 || form == 1;
    if ((down ? r : c) + k > (down ? SS_ROWS : SS_COLS)) return endCopy(ssFail(SS_MSG_OFF_SHEET));
    if (down) {
      ssRefCol2 = static_cast<int16_t>(c + width - 1);
      ssRangeRow1 = static_cast<int16_t>(r + 1);
      ssRangeRow2 = static_cast<int16_t>(r + k);
      ssRangeCol2 = ssRefCol2;
    } else {
      ssRefRow2 = static_cast<int16_t>(r + width - 1);
      ssRangeCol1 = static_cast<int16_t>(c + 1);
      ssRangeCol2 = static_cast<int16_t>(c + k);
      ssRangeRow2 = ssRefRow2;
    }
  }
  cp.srcSheet = ssRefSheet;
  cp.dstSheet = ssRangeSheet;
  SheetRec* d = cp.dstSheet;
  int sRows = ssRefRow2 - ssRefRow1 + 1, sCols = ssRefCol2 - ssRefCol1 + 1;
  if (cp.srcSheet != d) {
    cp.nameMap = static_cast<int16_t*>(memAllocZero(static_cast<size_t>(cp.srcSheet->nameCount + 1) * sizeof(int16_t)));
    if (!cp.nameMap) return endCopy(0);
  }
  if (ssRangeRow1 == ssRangeRow2 && ssRangeCol1 == ssRangeCol2) {
    ssRangeRow2 = static_cast<int16_t>(ssRangeRow1 + sRows - 1 > SS_ROWS + 1 ? SS_ROWS + 1 : ssRangeRow1 + sRows - 1);
    ssRangeCol2 = static_cast<int16_t>(ssRangeCol1 + sCols - 1 > SS_COLS + 1 ? SS_COLS + 1 : ssRangeCol1 + sCols - 1);
  }
  if (ssRangeRow2 > SS_ROWS || ssRangeCol2 > SS_COLS) {
    ssRangeRow2 = SS_ROWS;
    ssRangeCol2 = SS_COLS;
    return endCopy(ssFail(SS_MSG_OFF_SHEET));
  }
  bool same = cp.srcSheet == d;
  bool overlap = same && ssRangeRow1 <= ssRefRow2 && ssRangeRow2 >= ssRefRow1 && ssRangeCol1 <= ssRefCol2 &&
                 ssRangeCol2 >= ssRefCol1;
  if (overlap && ssRangeRow1 != ssRefRow1 && ssRangeCol1 != ssRefCol1) return endCopy(ssFail(SS_MSG_OVERLAP));
  if (!ssRangeLockCheck(1)) return endCopy(0);
  d->changed = 1;
  d->recalcNeeded = 1;
  ssCellsChanged = 1;
  if (d->calcPhase) d->calcPhase = 1;
  if (cp.srcSheet->formulasSealed) cp.values = true;

  blankSame = same;
  blankRow1 = ssRefRow1;
  blankRow2 = ssRefRow2;
  blankCol1 = ssRefCol1;
  blankCol2 = ssRefCol2;
  ssWalkCellFn = blankStep;
  if (!ssRangeWalk(1)) return endCopy(0);

  ssStatusValid &= static_cast<uint16_t>(~SS_ST_RECALC);
  int dRows = ssRangeRow2 - ssRangeRow1 + 1, dCols = ssRangeCol2 - ssRangeCol1 + 1;
  ssShapeCalls.copy(cur, form == 0 || form == 1 ? dRows : 0, form == 2 || form == 3 ? dCols : 0, ssRefRow1, ssRefCol1,
                    ssRefRow2, ssRefCol2, ssRangeRow1, ssRangeCol1, ssRangeRow2, ssRangeCol2);

  // The rebasing walks references through the registers: the source
  // rectangle is kept apart.
  const int sr1 = ssRefRow1, sr2 = ssRefRow2, sc1 = ssRefCol1, sc2 = ssRefCol2;
  cp.srcRow = sr1;
  bool stop = false;
  for (int row = ssRangeRow1; row <= ssRangeRow2 && !stop; ++row) {
    if (!ssCellSlot(d, row, ssRangeCol1, ssRangeCol2)) break;
    RowRec** rowRef = ssSlotRowRef;
    cp.dstRow = row;
    cp.srcCol = sc1;
    for (int col = ssRangeCol1; col <= ssRangeCol2; ++col) {
      cp.dstCol = col;
      CellRec** slot = &(*rowRef)->cells[col - (*rowRef)->first];
      if (!copyCell(slot)) {
        stop = true;
        break;
      }
      if (++cp.srcCol > sc2) cp.srcCol = sc1;
    }
    ssRowShrink(d->blocks[row / SS_BLOCK_ROWS], row);
    if (++cp.srcRow > sr2) cp.srcRow = sr1;
  }
  ssBlocksCompact(d);
  return endCopy(1);
}

int ssCopyCellShifted(SheetRec* sourceSheet, int sourceRow, int sourceCol, SheetRec* destSheet, int destRow,
                      int destCol) {
  if (sourceSheet) ssCellFetch(sourceSheet, sourceRow, sourceCol);
  CellRec* src = ssFetchCell;
  CellRec** slot = ssSlotCellRef;
  if (!src || !slot || !destSheet) return 1;
  bool formula = (src->kind & SK_CONTENT) == SK_FORMULA;
  CellRec* n = nullptr;
  if (formula) {
    n = formulaDup(src);
  } else {
    ssCellDup(src, &n, ssCellSize(src));
  }
  if (!n) return 0;
  if (formula) {
    SsFormulaCell* f = ssFormula(n);
    SheetRec* saved = ssCurSheet;
    ssCurSheet = destSheet;
    // Names are stepped over: the reader's worksheet holds the same names.
    ssRefShift(destSheet, nullptr, f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0),
               destRow - sourceRow, destCol - sourceCol);
    ssCurSheet = saved;
    destSheet->orderStale = 1;
    ++destSheet->formulaCount;
  }
  dropSlotCell(destSheet, slot);
  *slot = n;
  ++destSheet->cellCount;
  return 1;
}
