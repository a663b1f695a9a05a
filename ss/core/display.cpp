// The display form of a cell for painting, printing, exports and searches: a
// number with its kind and attribute words, a text (labels, text results,
// formulas written back, the not-available and error texts) or nothing. Texts
// are cut at 240 characters; a number is formatted within the same bound.
#include "ss/core/display.h"

#include <cstdio>
#include <cstring>

#include "core/fmt.h"
#include "core/msg.h"
#include "core/str.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"

int16_t ssDispForm = SS_DISP_EMPTY;
double ssDispValue;
char ssDispText[241];
uint16_t ssDispKind;
uint16_t ssDispAttr;
int16_t ssDispLocked;
int16_t ssDispDone;
int16_t ssShowFormulas;

namespace {

void dispSetText(const char* text) { strCopyN(ssDispText, text ? text : "", SS_LABEL_MAX); }

}  // namespace

int ssCellDisplay(SheetRec* sheet, int row, int col) {
  ssDispDone = 0;
  ssCellFetch(sheet, row, col);
  ssDispForm = SS_DISP_TEXT;
  CellRec* c = ssFetchCell;
  ssDispLocked = sheet && sheet->protectOn && (c ? (c->kind & SK_LOCKED) != 0 : sheet->protectEmpty != 0);
  ssDispKind = c ? c->kind : 0;
  if (!c) {
    ssDispAttr = 0;
    ssDispText[0] = 0;
    ssDispForm = SS_DISP_EMPTY;
    return 1;
  }
  switch (c->kind & SK_CONTENT) {
    case SK_LABEL:
      ssDispAttr = 0;
      dispSetText(ssLabel(c)->text);
      break;
    case SK_NUMBER:
      ssDispAttr = ssNumber(c)->attr;
      ssDispValue = ssNumber(c)->value;
      ssDispForm = SS_DISP_NUMBER;
      break;
    default: {
      SsFormulaCell* f = ssFormula(c);
      ssDispAttr = f->attr;
      if (ssShowFormulas) {
        // Names in the code belong to the cell's worksheet.
        SheetRec* saved = ssCurSheet;
        ssCurSheet = sheet;
        ssUnparse(f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0));
        ssCurSheet = saved;
        dispSetText(ssExprText);
        break;
      }
      switch (f->attr & SA_RESULT) {
        case 1:
          ssDispValue = f->result.num;
          ssDispForm = SS_DISP_NUMBER;
          break;
        case 2:
          dispSetText(f->result.str);
          break;
        case 0:
          dispSetText(msgGetText(SS_MSG_NOT_AVAILABLE, nullptr));
          break;
        default: {
          char text[300];
          const char* word = msgGetText(SS_MSG_ERROR, nullptr);
          double e = f->result.num;
          int code = (e >= -32768 && e <= 32767) ? static_cast<int>(e) : 0;
          std::snprintf(text, sizeof text, "%s %d", word ? word : "", code);
          dispSetText(text);
          break;
        }
      }
      break;
    }
  }
  ssDispDone = 1;
  return 1;
}

int ssCellText(SheetRec* sheet, int row, int col) {
  ssCellDisplay(sheet, row, col);
  if (ssDispForm != SS_DISP_TEXT || ssDispText[0] != '\\' || !sheet) return 1;
  int width = ssColChars(sheet, col);
  if (width > SS_LABEL_MAX) width = SS_LABEL_MAX;
  char pattern[SS_LABEL_MAX + 1];
  strCopyN(pattern, ssDispText + 1, width);
  size_t n = std::strlen(pattern);
  for (int i = 0; i < width; ++i) ssDispText[i] = n ? pattern[static_cast<size_t>(i) % n] : '-';
  ssDispText[width] = 0;
  return 1;
}

void ssValueText(int width) {
  unsigned word = ((ssDispAttr >> 2) & 0x1FFF) | ((ssDispKind & SK_ALIGN) << 12);
  if (width < 0) width = 0;
  if (width > SS_LABEL_MAX) width = SS_LABEL_MAX;
  char buf[FMT_BUF_SIZE + SS_LABEL_MAX + 1];
  fmtNumber(buf, ssDispValue, word, width);
  dispSetText(buf);
}

void ssValueTextForColumn(const SheetRec* sheet, int col) {
  ssValueText(0);
  int width = sheet ? ssColChars(sheet, col) : 0;
  if (width <= 0 || static_cast<int>(std::strlen(ssDispText)) <= width) return;
  // Too long for the column at its natural width: the window's text, with the
  // digits that fit (or the asterisks it shows), without the padding that
  // places it in the column. A right-aligned number keeps the fill after it
  // (the blank that holds it off the next column), which is its own.
  ssValueText(width);
  const bool right = (ssDispKind & SK_ALIGN) == SK_RIGHT;
  size_t n = std::strlen(ssDispText), a = 0;
  if (!right)
    while (n && ssDispText[n - 1] == ' ') --n;
  while (a < n && ssDispText[a] == ' ') ++a;
  std::memmove(ssDispText, ssDispText + a, n - a);
  ssDispText[n - a] = 0;
}
