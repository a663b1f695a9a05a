// The store-value command and the key and text tests of cell entry.
#include "ss/core/entry.h"

#include <cstring>

#include "core/chartab.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "supervisor/keys/key.h"

namespace {

// The keys that end a value or label being typed, so that the entry is
// stored and the cursor then moves.
constexpr int moveKeys[] = {320, 335, 373, 745, 271, 327, 375, 329, 337, 328, 333, 372, 331, 371, 336};

uint16_t withFormatType(uint16_t attr, int type) {
  return static_cast<uint16_t>((attr & ~SS_FMT_TYPE_MASK) | (type << 6));
}

// A date or time parameter: all digits is the serial number itself, any
// other text is read as a date or time. 0 when the text reads as neither.
int dateOrTimeValue(char* text, bool time, double* value) {
  if (ssIsDigits(text)) {
    *value = mathParseNumber(text);
    return 1;
  }
  if (time) {
    if (!calcParseTime(text)) return 0;
    *value = calcTimeToDayFraction();
  } else {
    if (!calcParseDate(text)) return 0;
    *value = static_cast<double>(calcDateToSerial());
  }
  return 1;
}

// A number parameter: a trailing percent sign divides by 100 and gives the
// percent format, else a leading dollar sign gives the currency format; the
// rest is an expression that must give a number. 0 when it does not.
int numberValue(char* text, uint16_t* attr, double* value) {
  size_t n = std::strlen(text);
  size_t last = n;
  while (last > 0 && text[last - 1] == ' ') --last;
  size_t first = 0;
  while (first < n && text[first] == ' ') ++first;
  double scale = 1.0;
  if (last > 0 && text[last - 1] == '%') {
    text[last - 1] = ' ';
    *attr = withFormatType(*attr, SS_FMT_PERCENT);
    scale = 100.0;
  } else if (first < n && text[first] == '$') {
    text[first] = ' ';
    *attr = withFormatType(*attr, SS_FMT_CURRENCY);
  }
  if (!parseExprCompile(text) || parseResult != 1) return 0;
  CalcValue* v = calcEvalCompiled(calcCodeBuf, parseCodeLen);
  bool number = v->type == CV_NUMBER && !calcLastError;
  double x = v->v.num;
  calcPop();
  if (!number) return 0;
  *value = x / scale;
  return 1;
}

}  // namespace

int ssIsDigits(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (!chrClassTable || !(chrClassTable[*p] & CHR_DIGIT)) return 0;
  return 1;
}

int ssIsMoveKey() {
  for (int k : moveKeys)
    if (keyCurrent == k) return 1;
  return 0;
}

int ssSetCellCommand() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  ssCellFetch(s, ssCurRow, ssCurCol);
  CellRec* c = ssFetchCell;
  if (s->protectOn && (c ? (c->kind & SK_LOCKED) != 0 : s->protectEmpty != 0)) return ssFail(SS_MSG_LOCKED);

  uint16_t content = c ? static_cast<uint16_t>(c->kind & SK_CONTENT) : 0;
  uint16_t kind = c ? static_cast<uint16_t>(c->kind & ~SK_CONTENT) : 0;
  uint16_t attr = content == SK_NUMBER ? ssNumber(c)->attr : content == SK_FORMULA ? ssFormula(c)->attr : s->valueAttr;
  double value = 0.0;
  const char* text = nullptr;

  int op = cmdCursor ? *cmdCursor++ : -1;
  switch (op) {
    case 0: case 1: case 2:
    case 4: case 5: {
      bool time = op >= SS_SET_TIME;
      attr = static_cast<uint16_t>((op + 10) << 6);
      if (!dateOrTimeValue(prmText(), time, &value)) return ssFail(SS_MSG_NOT_NUMBER);
      if (!c) kind = static_cast<uint16_t>(s->labelKind & ~SK_LABEL);
      kind |= SK_NUMBER;
      break;
    }
    case SS_SET_LABEL:
      if (!c) kind = s->labelKind;
      kind |= SK_LABEL;
      text = prmText();
      break;
    case SS_SET_FORMULA:
      if (!c) kind = s->valueKind;
      kind |= SK_FORMULA;
      text = prmText();
      break;
    case SS_SET_NUMBER:
      if (!c) kind = s->valueKind;
      kind |= SK_NUMBER;
      if (!numberValue(prmText(), &attr, &value)) return ssFail(SS_MSG_NOT_NUMBER);
      break;
    default:
      break;  // no content bit: the store removes the cell's content
  }

  ssEraseOverflow(s, ssCurRow, ssCurCol);
  if (!ssCellStore(s, ssCurRow, ssCurCol, value, text, kind, attr, 0)) return 0;
  if (!s->autoRecalc && (kind & SK_FORMULA)) ssRecalcCell();
  ssRepaintCell(s, ssCurRow, ssCurCol);
  return 1;
}
