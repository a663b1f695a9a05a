// The compute command: a column block's numbers added up, or an expression
// of the text evaluated, the result put on the result key.
#include "wp/output/compute.h"

#include <algorithm>
#include <cstring>

#include "core/chartab.h"
#include "core/fmt.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_recalc.h"
#include "lang/values/number.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "wp/edit/calcfns.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/edit/range.h"
#include "wp/edit/status.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"

namespace {

// Takes the next byte of the command's arguments and moves cmdCursor past it. With no argument
// pointer it answers 0, which wpCmdCompute takes as the expression form.
int cpByte() { return cmdCursor ? *cmdCursor++ : 0; }

// The cast keeps characters above 127 from indexing the class table with a negative number. Before
// that table is loaded, plain '0' to '9' serve.
int cpIsDigit(int ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (chrClassTable) return (chrClassTable[c] & CHR_DIGIT) != 0;
  return c >= '0' && c <= '9';
}

int cpDigitValue(int ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (chrDigitValue) return chrDigitValue[c];
  return c - '0';
}

// The result text becomes the keystrokes of the result key; characters that
// no longer fit are dropped.
void cpDefineResult(const char* text) {
  enum { CAP = 2048 };
  static uint8_t room[CAP + 16];
  MacBuf buf{};
  buf.text = room;
  room[0] = 0;
  for (const char* p = text; *p; ++p)
    if (!macKeyAppend(&buf, static_cast<unsigned char>(*p), CAP)) break;
  macDefine(WP_KEY_RESULT, room);
  msgInfo(WP_MSG_COMPUTE_RESULT, text);
}

}  // namespace

int wpIsNumberChar(int ch) {
  const char c = static_cast<char>(ch);
  // A thousands separator of 0 stands for none. Without the test against 0, the zero that ends a
  // string would count as a number character.
  return cpIsDigit(ch) || c == '-' || c == '+' || c == mathDecimalSep || (c == fmtPrefs.thousandsSep && c != 0);
}

double wpParseNumber(const char** text) {
  const char* p = *text;
  // d stays 0 while whole digits are read, becomes 1 at the decimal separator and grows tenfold
  // with each decimal. With ',' for thousands and '.' for decimals, "1,234.5" builds v = 1234,
  // then d = 10 and v += 5 / 10, giving 1234.5.
  double v = 0, d = 0, s = 1;
  bool first = true;
  while (*p && wpIsNumberChar(static_cast<unsigned char>(*p))) {
    const char c = *p;
    if (cpIsDigit(static_cast<unsigned char>(c))) {
      const int digit = cpDigitValue(static_cast<unsigned char>(c));
      if (d == 0) {
        v = v * 10 + digit;
      } else {
        d *= 10;
        v += digit / d;
      }
    } else if ((c == '-' || c == '+') && first) {
      s = c == '-' ? -1 : 1;
    } else if (c == mathDecimalSep && d == 0) {
      d = 1;
    } else if (c == fmtPrefs.thousandsSep && c != mathDecimalSep) {
      // passed over
    } else {
      break;  // a sign that is not first, a second decimal separator
    }
    first = false;
    ++p;
  }
  *text = p;
  return s * v;
}

double wpComputeAddText(const char* text) {
  double sum = 0;
  const char* p = text;
  while (*p) {
    while (*p && !wpIsNumberChar(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* before = p;
    sum += wpParseNumber(&p);
    if (p == before) ++p;  // a lone separator that starts no number
  }
  return sum;
}

void wpComputeSum() {
  WpCursor& cu = wpCtx.cx_cur;
  const WpCursor saved = cu;
  double sum = 0;
  WpLineNode* last = wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start;
  // The block may have been marked from right to left, so the columns are put in order before
  // wpBuildLine gets them.
  const int left = std::min(wpSel.sl_startCol, wpSel.sl_endCol);
  const int right = std::max(wpSel.sl_startCol, wpSel.sl_endCol);
  cu.cu_line = wpSel.sl_start;
  wpPosRecount();
  char text[WP_LINE_CELLS + 1];
  for (;;) {
    WpLineNode* l = cu.cu_line;
    // The cells the line shows from the left column to the right one, both
    // included, as the block's highlight shows them.
    wpBuildLine(l, left, right);
    std::strncpy(text, reinterpret_cast<const char*>(wpLineChars), WP_LINE_CELLS);
    text[WP_LINE_CELLS] = 0;
    sum += wpComputeAddText(text);
    // The test comes after the adding, so the last line counts and a block of one line is added
    // once.
    if (l == last || wpCtx.cx_abort) break;
    // Stops when the cursor cannot go down, or stays on the same line, whose numbers would
    // otherwise be added again.
    if (!wpCursorDown() || cu.cu_line == l) break;
  }
  char out[MATH_G_SIZE];
  mathFormatG(sum, out, 14);
  cpDefineResult(out);
  wpPosRestore(&saved);
}

// Collects the text from the cursor up to '=', the end of the line or document, or 100 characters,
// then evaluates it. From "12*3=" the evaluator gets "12*3". The cursor is put back before any
// message or result.
void wpComputeExpr() {
  WpCursor& cu = wpCtx.cx_cur;
  const WpCursor saved = cu;
  char expr[WP_COMPUTE_EXPR_MAX + 1];
  int n = 0;
  wpWalkFromCursor();
  while (n < WP_COMPUTE_EXPR_MAX) {
    const int ch = wpWalkNext();
    if (ch == '=') break;
    if (ch > 0) {
      expr[n++] = static_cast<char>(ch);
      continue;
    }
    // A value that is not a character is judged by its code: the end codes stop the collecting, a
    // blank becomes a space, and other codes are passed over without using up the limit.
    const uint8_t code = wpWalker.wk_code;
    if (code == 0 || code == TK_EOL || code == TK_EOD) break;
    if (code == TK_BLANK) expr[n++] = ' ';
  }
  expr[n] = 0;
  // Also true for an empty text, where both counts are 0.
  const bool blank = std::strspn(expr, " ") == static_cast<size_t>(n);
  char result[WP_COMPUTE_RESULT_MAX + 1] = {};
  // Document text: no procedure runs, process starts, file writes or edits.
  const int restricted = calcRestricted;
  calcRestricted = 1;
  ++wpCalcReadOnly;
  // Cleared first, so that the test after the run sees an error of this expression and not one
  // left by an earlier evaluation.
  calcLastError = 0;
  const int ran = blank ? 0 : recalcFieldExpr(expr, result, WP_COMPUTE_RESULT_MAX, -1);
  --wpCalcReadOnly;
  calcRestricted = restricted;
  wpPosRestore(&saved);
  if (blank) {
    msgError(WP_MSG_COMPUTE_EMPTY);
  } else if (calcLastError) {
    msgEvalError();
  } else if (!ran || !result[0]) {
    msgError(WP_MSG_COMPUTE_EMPTY);
  } else {
    cpDefineResult(result);
  }
}

// The argument byte chooses the form: 0 evaluates at the resolved target, anything else adds up a
// column block. The selection is reset on every path, also after a cancelled marking or a refused
// kind, so nothing of it carries over into the next command.
void wpCmdCompute() {
  WpCursor& cu = wpCtx.cx_cur;
  const WpCursor saved = cu;
  const int sub = cpByte();
  if (wpCtx.cx_doc && cu.cu_line) {
    if (sub == 0) {
      wpSel.sl_fromBuffer = 0;
      if (wpTargetResolve() && !wpTargetBuffer) wpComputeExpr();
    } else if (wpRangeResolve(WP_RANGE_COLUMNS, 0)) {
      // The block's flags go before the kind is tested, so a refused block loses its highlight
      // too.
      if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
      if (wpSelKind != WP_SEL_COLUMN) msgError(WP_MSG_KIND_REFUSED);
      else if (wpSel.sl_start) wpComputeSum();
      wpWinSyncRepaint();  // the marking's highlight goes
    }
  }
  wpPosRestore(&saved);
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = 0;
  wpSelKind = WP_SEL_CHAR;
  wpShowModes();
}

// The table starts at command 40, so command 66 goes into slot 26.
void wpComputeInstall() { wpCmdTable[66 - WP_CMD_FIRST] = wpCmdCompute; }
