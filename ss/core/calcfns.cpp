// The worksheet's functions of the expression language: range operands
// (ranges, other worksheets, range names, reference texts), the cell of a
// range, the lookups, cell information, a row's screen text, cells by number
// (fetch and store), database criteria, the list of open worksheets and
// assignments to cells from procedures. Every failure is an evaluation error
// in the result cell; nothing is shown here.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_stats.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "ss/core/commands.h"
#include "ss/core/display.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/loop/super.h"

namespace {

// Supplies the expression evaluator with worksheet access: operands and functions that take
// arguments from the value stack and leave one result, or an error value, in their place.
// ssCalcFunctionsInstall hangs them on calcHooks and moduleHooks. ssRefValue pushes cells and
// ranges; a range value carries its owning worksheet, which the lookup, offset and information
// functions then read through ssCalcFetch. Stores by number and by reference text meet in
// ssCellPut, which takes the value from the top of the stack. Reference parsing answers in the
// ssRef globals, so these must be used before the next parse.
constexpr int E_NOFUNC = 4, E_NOTFOUND = 8, E_BADREF = 12, E_NOTNOW = 13, E_ARG = 18, E_NOSHEET = 19,
              E_UNRESOLVED = 20, E_NORANGE = 29, E_OUTSIDE = 32, E_LOCKED = 39;

// Drops every cell above base; base then holds the result.
void dropTo(CalcValue* base) {
  while (calcTop > base) calcPop();
}

// The error goes into the top cell, so the arguments above base have to be dropped first.
void errorAt(CalcValue* base, int code) {
  dropTo(base);
  calcSetError(code);
}

// The first error among the cells from base to the top, 0 when none.
int argError(CalcValue* base) {
  // An error value with code 0 is reported as 1, since 0 tells the caller that no argument failed.
  for (CalcValue* c = base; c <= calcTop; ++c)
    if (c->type == CV_ERROR) return c->v.err ? c->v.err : 1;
  return 0;
}

// A blank counts as a number because ssCalcFetch leaves v.num at 0 for it, so an empty cell used
// as an argument reads as 0.
bool isNumber(const CalcValue* c) { return c->type == CV_NUMBER || c->type == CV_BLANK; }

// Fetches a cell of a worksheet into the base cell (the arguments above it dropped).
void fetchAt(CalcValue* base, SheetRec* sheet, int row, int col) {
  // ssCalcFetch writes into the top cell and releases what it held, so base must be on top by
  // then. A caller that still needs the range in base copies it beforehand.
  dropTo(base);
  ssCalcFetch(sheet, row, col);
}

void pushRange(SheetRec* sheet, int r1, int r2, int c1, int c2) {
  // The corners are stored unchecked in 16 bits. A corner off the worksheet does no harm when its
  // cell is read, as ssCalcFetch gives a blank there.
  calcPush();
  calcTop->type = CV_RANGE;
  calcTop->v.range.owner = sheet;
  calcTop->v.range.row1 = static_cast<int16_t>(r1);
  calcTop->v.range.row2 = static_cast<int16_t>(r2);
  calcTop->v.range.col1 = static_cast<int16_t>(c1);
  calcTop->v.range.col2 = static_cast<int16_t>(c2);
}

// Reads a word stored low byte first and clears its top bit, so the result lies in 0..32767: the
// bytes 05 80 give 5.
int calcfnsWord(const uint8_t* p) { return (p[0] | p[1] << 8) & 0x7FFF; }

// A resolved reference of a name or a text: one cell fetched, else a range.
void pushResolved(SheetRec* sheet, bool rangeForm) {
  // With rangeForm set even a single cell stays a range, which functions such as ssRangeCell and
  // ssLookup insist on; without it they would get the cell's value and answer E_NORANGE.
  if (!rangeForm && ssRefRow1 == ssRefRow2 && ssRefCol1 == ssRefCol2) {
    calcPush();
    ssCalcFetch(sheet, ssRefRow1, ssRefCol1);
  } else {
    pushRange(sheet, ssRefRow1, ssRefRow2, ssRefCol1, ssRefCol2);
  }
}

// ---- Criteria --------------------------------------------------------------------

int criteriaDepth;

// A copy of a criteria formula with the rows of its row-relative cell
// references moved by the data row's offset.
int criteriaEval(SheetRec* sheet, int row, int col, SsFormulaCell* f, int offset) {
  // Returns 0 when the formula holds and 1 when it does not, like ssCriterionTest. A negative
  // token length counts as empty code, and a formula too long for the local buffer does not hold.
  size_t len = static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0);
  uint8_t code[CALC_CODE_BUF];
  if (len > sizeof code) return 1;
  // The references are moved in a local copy, because the stored formula is evaluated again for
  // other data rows and must keep its own rows.
  std::memcpy(code, f->tokens, len);
  ssTokenStart(code, len);
  for (int t; (t = ssTokenNext(0)) != SS_TOK_END;) {
    if ((t == SS_OP_CELL || t == SS_OP_CELL_COLABS) && (ssTokLastOp == SS_OP_CELL || ssTokLastOp == SS_OP_CELL_COLABS)) {
      uint8_t* p = const_cast<uint8_t*>(ssTokCursor);
      // With an offset of 3 a reference to row 2 becomes row 5, the column staying as it is. A
      // reference that would leave rows 1..SS_ROWS is not moved.
      int r = ssCellOpRow(p) + offset;
      if (r >= 1 && r <= SS_ROWS) ssCellOpPut(p, r, ssCellOpCol(p));
    }
  }
  // This runs in the middle of another evaluation, so the current worksheet, the current cell and
  // calcSheet are saved here and put back below. ssRefValue and ssCellInfo read them to find their
  // worksheet and cell.
  SheetRec* savedSheet = ssCurSheet;
  int16_t savedRow = ssCurRow, savedCol = ssCurCol;
  void* savedCalc = calcSheet;
  ssCurSheet = sheet;
  ssCurRow = static_cast<int16_t>(row);
  ssCurCol = static_cast<int16_t>(col);
  calcSheet = sheet;
  CalcValue* v = calcEvalCompiled(code, len);
  // A nonzero number is the one result that holds; text, blanks and errors count as not holding.
  // The verdict is taken before calcPop gives up the value.
  bool holds = v->type == CV_NUMBER && v->v.num != 0;
  calcPop();
  ssCurSheet = savedSheet;
  ssCurRow = savedRow;
  ssCurCol = savedCol;
  calcSheet = savedCalc;
  return holds ? 0 : 1;
}

// Uses the loaded lower-case table when there is one; without it just A to Z are folded, 'A' (65)
// becoming 'a' (97).
unsigned char fold(unsigned char c) {
  if (chrLowerMap) return chrLowerMap[c];
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

// Returns 1 on a match, ignoring case. Both strings advance together, so "a?c" matches "ABC" but
// not "ac", where the text ends before the final c.
int ssWildMatch(const char* pattern, const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  for (;; ++p, ++t) {
    // Tested before the end of the text, so "ab*" also matches "ab". The comparison ends here, and
    // what follows the star is not read.
    if (*p == '*') return 1;
    if (!*p) return *t == 0;
    // Coming before the '?' test, this makes '?' demand a character.
    if (!*t) return 0;
    if (*p == '?') continue;
    if (fold(*p) != fold(*t)) return 0;
  }
}

// Returns 0 when the criterion holds and 1 when it does not. A formula criterion is evaluated for
// the data row; another criterion is compared with the data cell on the value stack, which is
// brought back to its old height.
int ssCriterionTest(void* critOwner, int critRow, int critCol, void* dataOwner, int dataRow, int dataCol,
                    int rowOffset) {
  SheetRec* cs = static_cast<SheetRec*>(critOwner);
  ssCellFetch(cs, critRow, critCol);
  // The pointer is kept because the later fetches overwrite ssFetchCell.
  CellRec* c = ssFetchCell;
  // An empty criterion cell holds for every data cell.
  if (!c) return 0;
  if ((c->kind & SK_CONTENT) == SK_FORMULA) {
    if (criteriaDepth) return 1;  // nested criteria: error 17, does not hold
    // The depth is raised just around the evaluation, so criteria reached from within this formula
    // are turned away above instead of recursing.
    ++criteriaDepth;
    int r = criteriaEval(cs, critRow, critCol, ssFormula(c), rowOffset);
    --criteriaDepth;
    return r;
  }
  CalcValue* base = calcTop;
  // The criterion is pushed first and the data second, so they are found at calcTop - 1 and
  // calcTop.
  calcPush();
  ssCalcFetch(cs, critRow, critCol);
  calcPush();
  ssCalcFetch(dataOwner, dataRow, dataCol);
  int holds;
  if (calcIsText(calcTop - 1) && calcIsText(calcTop)) {
    const char* pattern = (calcTop - 1)->v.str.ptr ? (calcTop - 1)->v.str.ptr : "";
    const char* data = calcTop->v.str.ptr ? calcTop->v.str.ptr : "";
    // A leading '~' reverses the test. For "~AB*" against "ABC" the match gives 1, which equals
    // negate, so holds becomes 0 and the function returns 1.
    bool negate = *pattern == '~';
    if (negate) ++pattern;
    holds = ssWildMatch(pattern, data) != negate;
  } else {
    holds = calcCompareTop2() == 0;
  }
  dropTo(base);
  return holds ? 0 : 1;
}

// Slot 12: opcodes 29, 30, 34, 35 push their value.
int ssRefValue(int opcode, CalcCursor* cur) {
  // References belong to the worksheet whose formula is being evaluated; ssCurSheet serves when
  // calcSheet is null. A return of 0 means the operand bytes are cut short or unknown and nothing
  // was pushed; 1 means one value was pushed, perhaps an error.
  SheetRec* sheet = static_cast<SheetRec*>(calcSheet ? calcSheet : ssCurSheet);
  const uint8_t* p = cur->cur;
  const uint8_t* end = cur->end;
  switch (opcode) {
    case SS_OP_RANGE:
      // Four words follow: first row, last row, first column, last column.
      if (end - p < 8) return 0;
      pushRange(sheet, calcfnsWord(p), calcfnsWord(p + 2), calcfnsWord(p + 4), calcfnsWord(p + 6));
      cur->cur = p + 8;
      return 1;
    case SS_OP_SHEET: {
      const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
      // The worksheet's name ends in a zero byte, and at least the opcode of the inner reference
      // must follow it.
      if (!z || z + 1 >= end) return 0;
      SheetRec* other = nullptr;
      // A worksheet that is not open is not a decoding failure: the operand's bytes are still
      // passed over and E_NOSHEET becomes its value, so the code after it is read from the right
      // place.
      bool open = ssSheetFind(reinterpret_cast<const char*>(p), &other) && other;
      int kind = z[1];
      const uint8_t* q = z + 2;
      // This relies on the cell opcodes being numbered consecutively from SS_OP_CELL to
      // SS_OP_CELL_ABS; each carries a three-byte operand.
      if (kind >= SS_OP_CELL && kind <= SS_OP_CELL_ABS) {
        if (end - q < 3) return 0;
        calcPush();
        if (open) ssCalcFetch(other, ssCellOpRow(q), ssCellOpCol(q));
        else calcSetError(E_NOSHEET);
        cur->cur = q + 3;
        return 1;
      }
      if (kind == SS_OP_RANGE) {
        if (end - q < 8) return 0;
        if (open) {
          pushRange(other, calcfnsWord(q), calcfnsWord(q + 2), calcfnsWord(q + 4), calcfnsWord(q + 6));
        } else {
          calcPush();
          calcSetError(E_NOSHEET);
        }
        cur->cur = q + 8;
        return 1;
      }
      return 0;
    }
    case SS_OP_NAME: {
      if (end - p < 2) return 0;
      int index = p[0] | p[1] << 8;
      p += 2;
      // An optional FF byte after the index asks for a range even when the name covers one cell.
      // It must be passed over here, or it would be taken for the next opcode.
      bool rangeForm = p < end && *p == 0xFF;
      if (rangeForm) ++p;
      cur->cur = p;
      if (!ssNameResolve(sheet, index)) {
        calcPush();
        calcSetError(E_UNRESOLVED);
        return 1;
      }
      // A null ssRefSheet means the reference named no worksheet of its own, so the formula's
      // worksheet is used.
      pushResolved(ssRefSheet ? ssRefSheet : sheet, rangeForm);
      return 1;
    }
    case SS_OP_TEXTREF: {
      bool rangeForm = p < end && *p == '!';
      if (rangeForm) ++p;
      const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
      if (!z) return 0;
      char text[256];
      strCopyN(text, reinterpret_cast<const char*>(p), sizeof text - 1);
      // The cursor goes past the whole text up to its zero byte, even where the copy was cut to
      // fit the buffer.
      cur->cur = z + 1;
      SheetRec* savedSheet = ssCurSheet;
      // The text is parsed with the formula's worksheet as the current one. It is put back before
      // the outcome is tested, so a failed parse restores it too.
      ssCurSheet = sheet;
      int ok = ssRangeParse(text);
      ssCurSheet = savedSheet;
      if (!ok) {
        calcPush();
        calcSetError(E_UNRESOLVED);
        return 1;
      }
      pushResolved(ssRefSheet ? ssRefSheet : sheet, rangeForm);
      return 1;
    }
    default: return 0;
  }
}

// Slot 8: opcode 165 (range, row offset, column offset).
int ssRangeCell(int, CalcCursor* cur) {
  // A leading FF byte says that the column offset was pushed before the row offset. With it, the
  // arguments 2 and 1 mean column offset 2 and row offset 1.
  bool swapped = cur->cur < cur->end && *cur->cur == 0xFF;
  if (swapped) ++cur->cur;
  CalcValue* base = calcTop - 2;
  // Errors in the two offsets are looked for first, so they win over an error in the range
  // argument.
  int err = argError(base + 1);
  if (err || !isNumber(calcTop) || !isNumber(calcTop - 1)) {
    errorAt(base, err ? err : E_ARG);
    return 1;
  }
  double a = (calcTop - 1)->v.num, b = calcTop->v.num;
  double rowOff = swapped ? b : a, colOff = swapped ? a : b;
  if (base->type != CV_RANGE) {
    errorAt(base, base->type == CV_ERROR ? base->v.err : E_NORANGE);
    return 1;
  }
  CalcRange r = base->v.range;
  // Offsets count from 0: in rows 3 to 7 the row offsets 0 to 4 are allowed. The test comes before
  // the fraction is cut off, so 4.5 is refused there while 1.7 picks offset 1.
  if (rowOff < 0 || colOff < 0 || rowOff > r.row2 - r.row1 || colOff > r.col2 - r.col1) {
    errorAt(base, E_OUTSIDE);
    return 1;
  }
  fetchAt(base, static_cast<SheetRec*>(r.owner), r.row1 + static_cast<int>(rowOff), r.col1 + static_cast<int>(colOff));
  return 1;
}

// Slot 9: opcodes 172 (along the first row) and 173 (down the first column);
// the cursor holds the flag byte and the argument count.
int ssLookup(int opcode, CalcCursor* cur) {
  int approximate = cur->cur[0] != 0;
  int count = cur->cur[1];
  // The stack holds the key, the range and, with three arguments, an offset. base is the key's
  // cell, which finally receives the result.
  CalcValue* base = calcTop - (count == 3 ? 2 : 1);
  int offset = 0;
  if (count == 3) {
    if (calcTop->type == CV_ERROR || !isNumber(calcTop)) {
      errorAt(base, calcTop->type == CV_ERROR ? calcTop->v.err : E_ARG);
      return 1;
    }
    offset = static_cast<int>(calcTop->v.num);
    calcPop();
  }
  if (calcTop->type != CV_RANGE) {
    errorAt(base, calcTop->type == CV_ERROR ? calcTop->v.err : E_NORANGE);
    return 1;
  }
  CalcRange r = calcTop->v.range;
  SheetRec* sheet = static_cast<SheetRec*>(r.owner);
  calcPop();  // the key is now on top
  // A key that is neither number nor text, an error for instance, matches no cell and ends as
  // E_NOTFOUND.
  bool keyNumber = isNumber(calcTop), keyText = calcIsText(calcTop);
  double keyValue = keyNumber ? calcTop->v.num : 0;
  int n = opcode == 172 ? r.col2 - r.col1 + 1 : r.row2 - r.row1 + 1;
  int match = -1;
  for (int i = 0; i < n; ++i) {
    int row = opcode == 172 ? r.row1 : r.row1 + i, col = opcode == 172 ? r.col1 + i : r.col1;
    calcPush();
    ssCalcFetch(sheet, row, col);
    CalcValue* cell = calcTop;
    bool stop = false;
    if (cell->type == CV_NUMBER && keyNumber) {
      if (approximate) {
        // Approximate search keeps the last number not above the key and stops at the first larger
        // one, so it relies on ascending order. With 10, 20, 30 and key 25, match goes 0, 1 and
        // the search stops at 30, leaving 1. Blank and text cells are passed over.
        if (cell->v.num > keyValue) stop = true;
        else match = i;
      } else if (cell->v.num == keyValue) {
        match = i;
        stop = true;
      }
    } else if (calcIsText(cell) && keyText) {
      const char* a = cell->v.str.ptr ? cell->v.str.ptr : "";
      // The key lies just below the cell pushed for this step. Text has to be equal, case
      // included, whether or not the approximate flag is set.
      const char* b = (calcTop - 1)->v.str.ptr ? (calcTop - 1)->v.str.ptr : "";
      if (std::strcmp(a, b) == 0) {
        match = i;
        stop = true;
      }
    }
    // The pop comes before the loop can end, so the key is on top again on every way out.
    calcPop();
    if (stop) break;
  }
  if (match < 0) {
    errorAt(base, E_NOTFOUND);
    return 1;
  }
  int row, col;
  if (opcode == 172) {
    col = r.col1 + match;
    // Without an offset the result comes from the range's far edge; with one it counts from the
    // first row. In B2:D5 a match in column C with offset 2 gives C4, and without an offset C5.
    row = count == 3 ? r.row1 + offset : r.row2;
  } else {
    row = r.row1 + match;
    col = count == 3 ? r.col1 + offset : r.col2;
  }
  // Catches an offset that is negative or reaches past the range; match itself is within it.
  if (row < r.row1 || row > r.row2 || col < r.col1 || col > r.col2) {
    errorAt(base, E_OUTSIDE);
    return 1;
  }
  fetchAt(base, sheet, row, col);
  return 1;
}

// Slot 5: opcodes 221 (key) and 225 (range, key).
int ssCellInfo(int opcode, CalcCursor*) {
  // Opcode 225 has a range below the key and uses that range's upper left cell; opcode 221
  // describes the current cell.
  CalcValue* base = opcode == 225 ? calcTop - 1 : calcTop;
  SheetRec* sheet = ssCurSheet;
  int row = ssCurRow, col = ssCurCol;
  if (opcode == 225) {
    if (base->type != CV_RANGE) {
      errorAt(base, base->type == CV_ERROR ? base->v.err : E_NORANGE);
      return 1;
    }
    sheet = static_cast<SheetRec*>(base->v.range.owner);
    row = base->v.range.row1;
    col = base->v.range.col1;
  }
  if (calcTop->type == CV_ERROR) {
    errorAt(base, calcTop->v.err);
    return 1;
  }
  int key = -1;
  if (calcIsText(calcTop)) {
    const char* k = calcTop->v.str.ptr ? calcTop->v.str.ptr : "";
    // The key word becomes its place in ssInfoWords counted from 1, case ignored; the switch below
    // depends on that order.
    for (int i = 0; i < SS_INFO_WORDS; ++i)
      if (ssInfoWords[i] && strcasecmp(k, ssInfoWords[i]) == 0) key = i + 1;
  }
  if (key < 0 || !sheet) {
    errorAt(base, E_ARG);
    return 1;
  }
  dropTo(base);
  ssCellFetch(sheet, row, col);
  CellRec* c = ssFetchCell;
  uint16_t content = c ? static_cast<uint16_t>(c->kind & SK_CONTENT) : 0;
  uint16_t kind = c ? c->kind : 0;
  // Labels carry no attribute word, so they and empty cells start with 0.
  uint16_t attr = content == SK_NUMBER ? ssNumber(c)->attr : content == SK_FORMULA ? ssFormula(c)->attr : 0;
  if (key == 5 || key == 6 || key == 7 || key == 9) {
    ssCellText(sheet, row, col);
    if (c && !(kind & SK_ALIGN)) {
      // A cell without alignment bits takes the worksheet's default alignment, from labelKind for
      // a label and valueKind otherwise, along with the default format bits. Just the local copies
      // change, not the cell.
      kind = static_cast<uint16_t>(kind | ((content == SK_LABEL ? sheet->labelKind : sheet->valueKind) & SK_ALIGN));
      attr = static_cast<uint16_t>((attr & ~SA_FORMAT) | (sheet->valueAttr & SA_FORMAT));
    }
  }
  char text[64];
  switch (key) {
    case 1:
      std::snprintf(text, sizeof text, ssCellFormatAbs, row, col);
      calcSetString(text);
      break;
    case 2: calcSetNumber(row); break;
    case 3: calcSetNumber(col); break;
    case 4: ssCalcFetch(sheet, row, col); break;
    case 5: {
      // A number record that carries only a format counts as empty, in agreement with ssCalcFetch,
      // which reads it as a blank.
      bool formatOnly = content == SK_NUMBER && (attr & SA_FORMAT_ONLY);
      bool text2 = content == SK_LABEL || (content == SK_FORMULA && (ssFormula(c)->attr & SA_RESULT) == 2);
      text[0] = !c || formatOnly ? 'b' : text2 ? ssPrefixLetters[17] : ssPrefixLetters[16];
      text[1] = 0;
      calcSetString(text);
      break;
    }
    case 6:
      // The alignment bits divided by 4 index the letters from place 4 on, so a value of 4 picks
      // letter 5. An empty cell gives a space.
      text[0] = c ? ssPrefixLetters[4 + (kind & SK_ALIGN) / 4] : ' ';
      text[1] = 0;
      calcSetString(text);
      break;
    case 7:
      // ssCellDisplay is called for its side effect: it leaves the answer in ssDispLocked.
      ssCellDisplay(sheet, row, col);
      calcSetNumber(ssDispLocked);
      break;
    case 8: calcSetNumber(ssColWidth(&ssFirstWindow, col)); break;
    default: {
      if (content == SK_NUMBER || content == SK_FORMULA) {
        int type = ssFormatType(attr);
        int n = 0;
        text[n++] = ssPrefixLetters[type];
        // Some format types share a letter and are told apart by a digit: type 15 gives 2 and type
        // 11 also gives 2. Types 1 to 4 show the number held in attribute bits 2 to 5 instead.
        if (type == 14 || type == 15) text[n++] = static_cast<char>('0' + type - 13);
        else if (type >= 10 && type <= 12) text[n++] = static_cast<char>('0' + type - 9);
        else if (type >= 1 && type <= 4) {
          n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%d", (attr >> 2) & 0x0F);
        }
        text[n] = 0;
      } else {
        std::strcpy(text, " ");
      }
      calcSetString(text);
      break;
    }
  }
  return 1;
}

// Slot 6: opcode 201 (reference text): what the range's first row shows.
int ssRangeTextFn(int, CalcCursor*) {
  // The argument's cell is also the result's, so nothing is pushed or popped here.
  CalcValue* base = calcTop;
  if (!calcIsText(calcTop)) {
    errorAt(base, calcTop->type == CV_ERROR ? calcTop->v.err : E_BADREF);
    return 1;
  }
  char ref[256];
  strCopyN(ref, calcTop->v.str.ptr ? calcTop->v.str.ptr : "", sizeof ref - 1);
  if (!ssRangeParse(ref)) {
    errorAt(base, E_BADREF);
    return 1;
  }
  static char text[1001];
  text[0] = 0;
  // Only the first row of the parsed range is used; a reference without a worksheet means the
  // current one.
  SheetRec* sheet = ssRefSheet ? ssRefSheet : ssCurSheet;
  ssRowText(sheet, ssRefRow1, ssRefCol1, ssRefCol2, ssRefCol2, text, 1000);
  calcSetString(text);
  return 1;
}

// Stores the top stack value in a cell and returns 1 when that succeeded. A refusal for a locked
// or formula cell puts E_LOCKED in the top cell; a failure inside ssCellStore returns 0 and leaves
// the value there.
int ssCellPut(SheetRec* sheet, int row, int col) {
  ssCellFetch(sheet, row, col);
  CellRec* old = ssFetchCell;
  // While a procedure runs under a command other than these, it may overwrite formulas; a locked
  // cell is refused even then.
  bool procedure = superUp.pfRunning() && ssCommandCode != 0 && ssCommandCode != 201 && ssCommandCode != 202 &&
                   ssCommandCode != 203;
  if (old && ((old->kind & SK_LOCKED) || ((old->kind & SK_CONTENT) == SK_FORMULA && !procedure))) {
    calcCellZero();
    calcSetError(E_LOCKED);
    return 0;
  }
  uint16_t content = old ? static_cast<uint16_t>(old->kind & SK_CONTENT) : 0;
  // An existing cell keeps its remaining kind bits, such as alignment, but not its content type or
  // its recalculation state. A new cell takes the worksheet's defaults below.
  uint16_t keep = old ? static_cast<uint16_t>(old->kind & ~SK_CONTENT & ~SK_COMPUTE & ~SK_SUSPENDED) : 0;
  uint16_t attr = content == SK_NUMBER ? ssNumber(old)->attr : content == SK_FORMULA ? ssFormula(old)->attr
                                                                                      : sheet->valueAttr;
  CalcValue* v = calcTop;
  char text[300];
  const char* label = nullptr;
  double value = 0;
  uint16_t kind;
  switch (v->type) {
    case CV_NUMBER:
    case CV_BLANK:
      value = v->v.num;
      kind = static_cast<uint16_t>((old ? keep : sheet->valueKind & ~SK_CONTENT) | SK_NUMBER);
      break;
    case CV_STRING:
    case CV_SHORTSTR:
      label = v->v.str.ptr ? v->v.str.ptr : "";
      kind = static_cast<uint16_t>((old ? keep : sheet->labelKind & ~SK_CONTENT) | SK_LABEL);
      break;
    case CV_NA:
      label = msgGetText(SS_MSG_NOT_AVAILABLE, nullptr);
      kind = static_cast<uint16_t>((old ? keep : sheet->labelKind & ~SK_CONTENT) | SK_LABEL);
      break;
    case CV_VOID:
      kind = keep;  // no content: the cell is removed
      break;
    default: {
      const char* err = msgGetText(SS_MSG_ERROR, nullptr);
      // An error is stored as a label, the message text followed by the code, for example 8 for a
      // failed lookup. Other types that no cell can hold, such as a range, are written with code
      // 4.
      std::snprintf(text, sizeof text, "%s %d", err ? err : "", v->type == CV_ERROR ? v->v.err : E_NOFUNC);
      label = text;
      kind = static_cast<uint16_t>((old ? keep : sheet->labelKind & ~SK_CONTENT) | SK_LABEL);
      break;
    }
  }
  // label may point into the value on the stack, so that value has to stay there until ssCellStore
  // has copied the text.
  return ssCellStore(sheet, row, col, value, label, kind, attr, 0) ? 1 : 0;
}

// Slot 10: extended 46 (fetch: [sheet,] row, column) and 45 (store: value,
// [sheet,] row, column); the cursor holds the argument count.
int ssCellByNumber(int code, CalcCursor* cur) {
  int count = cur->cur[0];
  int place = code == 45 ? count - 1 : count;  // arguments that name the cell
  // For a store of value, worksheet, row and column, count is 4 and place 3: base is calcTop - 3,
  // the value, and at is calcTop - 2, the worksheet name.
  CalcValue* base = calcTop - (count - 1);
  CalcValue* at = calcTop - (place - 1);
  if (calcTop->type == CV_ERROR) {
    errorAt(base, calcTop->v.err);
    return 1;
  }
  if (!isNumber(calcTop) || !isNumber(calcTop - 1)) {
    errorAt(base, E_ARG);
    return 1;
  }
  int row = static_cast<int>(calcTop[-1].v.num), col = static_cast<int>(calcTop->v.num);
  SheetRec* sheet = ssCurSheet;
  if (place == 3) {
    if (!calcIsText(at)) {
      errorAt(base, E_ARG);
      return 1;
    }
    // An unknown worksheet gives the number 0 rather than an error, for the fetch as well as the
    // store.
    if (!ssSheetFind(at->v.str.ptr ? at->v.str.ptr : "", &sheet) || !sheet) {
      dropTo(base);
      calcCellRelease();
      calcSetNumber(0);
      return 1;
    }
  }
  if (row < 1 || row > SS_ROWS || col < 1 || col > SS_COLS) {
    errorAt(base, E_OUTSIDE);
    return 1;
  }
  if (code == 46) {
    fetchAt(base, sheet, row, col);
    return 1;
  }
  // A store during recalculation is refused with E_NOTNOW; the fetch above is allowed at that
  // time.
  if (ssCommandCode == SS_CMD_RECALC) {
    errorAt(base, E_NOTNOW);
    return 1;
  }
  dropTo(base);  // the value to store is on top
  int stored = ssCellPut(sheet, row, col);
  // An error left by ssCellPut stays as the result; otherwise the stored value gives way to 1 or 0
  // for success.
  if (calcTop->type != CV_ERROR) {
    calcCellRelease();
    calcSetNumber(stored);
  }
  return 1;
}

// Slot 4: extended 54, a block typed at the prompt line.
int ssBlockPromptFn(int, CalcCursor*) {
  bool allowed = superUp.pfRunning();
  // With no command active, or one of these three, a running procedure is not enough: keyBindDepth
  // must be above 0 as well.
  if (allowed && (ssCommandCode == 0 || ssCommandCode == 201 || ssCommandCode == 202 || ssCommandCode == 203))
    allowed = keyBindDepth > 0;
  if (!allowed) {
    calcPush();
    calcSetError(E_NOTNOW);
    return 1;
  }
  // The block prompt with message 5; its answer (empty after Escape) is the
  // value.
  const char* prompt = msgGetText(SS_MSG_POINT_PROMPT, nullptr);
  char text[256];
  strCopyN(text, prompt ? prompt : "", sizeof text - 1);
  ssBlockPrompt(0, text);
  strCopyN(text, superReplyText(), sizeof text - 1);
  calcPushString(text);
  return 1;
}

// Module slot 0: the names (n below 2) or file names of the open worksheets,
// the current one first.
int ssSheetListText(char* buffer, int n) {
  // The buffer must have room for 1024 bytes. Each name needs its length plus one for the blank
  // after it, and the first name that does not fit ends the list.
  size_t at = 0, size = 1024;
  buffer[0] = 0;
  auto add = [&](const SheetRec* s) {
    const char* t = n < 2 ? s->name : s->file.path;
    size_t len = std::strlen(t);
    if (at + len + 1 > size) return false;
    std::memcpy(buffer + at, t, len);
    at += len;
    buffer[at++] = ' ';
    return true;
  };
  bool room = !ssCurSheet || add(ssCurSheet);
  for (SheetRec* s = ssSheetList; s && room; s = s->next)
    if (s != ssCurSheet) room = add(s);
  // The last blank becomes the terminator: "A B " with at 4 is cut at index 3. With no names the
  // text is empty.
  buffer[at ? at - 1 : 0] = 0;
  return 1;
}

// Module slot 7: an assignment to a cell named by a reference text.
int ssRefStore(intptr_t reference) {
  VarRef* ref = reinterpret_cast<VarRef*>(reference);
  // A null reference is treated as an empty text and left to ssRangeParse to judge.
  const char* text = ref ? ref->name : "";
  if (!ssRangeParse(text)) {
    calcCellZero();
    calcSetError(E_BADREF);
    return 0;
  }
  if (ssCommandCode == SS_CMD_RECALC) {
    calcCellZero();
    calcSetError(E_NOTNOW);
    return 0;
  }
  // A reference to a range stores into its first cell alone.
  return ssCellPut(ssRefSheet ? ssRefSheet : ssCurSheet, ssRefRow1, ssRefCol1);
}

namespace {
// The handlers found at installation, kept so that ssCalcFunctionsRemove can put them back.
int (*otherEvalText)(char*, int) = nullptr;
int (*otherStore)(intptr_t) = nullptr;
}  // namespace

void ssCalcFunctionsInstall() {
  // The comparison keeps a second installation from saving this module's own handler as the
  // previous one.
  if (moduleHooks.evalText != ssSheetListText) otherEvalText = moduleHooks.evalText;
  if (moduleHooks.store != ssRefStore) otherStore = moduleHooks.store;
  calcHooks.rangeOperand = ssRefValue;
  calcHooks.fn8 = ssRangeCell;
  calcHooks.fn9 = ssLookup;
  calcHooks.fn5 = ssCellInfo;
  calcHooks.fn6 = ssRangeTextFn;
  calcHooks.ext10 = ssCellByNumber;
  calcHooks.ext4 = ssBlockPromptFn;
  calcStatCriteriaHook = ssCriterionTest;
  moduleHooks.evalText = ssSheetListText;
  moduleHooks.store = ssRefStore;
}

void ssCalcFunctionsRemove() {
  calcHooks.rangeOperand = calcHooksDefaults.rangeOperand;
  calcHooks.fn8 = calcHooksDefaults.fn8;
  calcHooks.fn9 = calcHooksDefaults.fn9;
  calcHooks.fn5 = calcHooksDefaults.fn5;
  calcHooks.fn6 = calcHooksDefaults.fn6;
  calcHooks.ext10 = calcHooksDefaults.ext10;
  calcHooks.ext4 = calcHooksDefaults.ext4;
  calcStatCriteriaHook = nullptr;
  // The earlier handler returns only while this module's own is still in place, so one hung there
  // later is not overwritten.
  if (moduleHooks.evalText == ssSheetListText && otherEvalText) moduleHooks.evalText = otherEvalText;
  if (moduleHooks.store == ssRefStore && otherStore) moduleHooks.store = otherStore;
}
