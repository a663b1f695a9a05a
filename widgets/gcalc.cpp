// The pop-up calculator: the formula mode runs the text editor in a three-line
// box and works the formula out through the language layer; the key mode is a
// desk calculator. The display text is bounded (31 characters and its end);
// what does not fit is refused with the error beep, and a division by zero
// leaves the entry and the pending operator as they were.
#include "widgets/gcalc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "widgets/edint.h"
#include "widgets/editfield.h"

namespace {
// Runs the calculator as a loop in gcalcRun that hands control to gcFormulaMode or gcKeys
// according to gcalc.mode, until one of them sets gcalc.quit. Formula mode passes the edited text
// to gcalcUp.formula and shows what comes back; key mode builds an entry in gcalc.display and
// combines it with the accumulator. While gcalc.entering is set the display text is the operand,
// otherwise gcalc.value is, and gcValue hides that difference. gcFormat turns numbers into text
// for both modes. The first functions here serve until gcalcUp is filled with others.
int gcNoFormula(const char*, int* kind, double* num, char* text, int cap, int* error, int* errAt, int* warning) {
  *kind = 0;
  *num = 0;
  if (cap > 0) text[0] = 0;
  *error = 1;
  *errAt = 0;
  *warning = 0;
  // Result 1 is an error with a position: gcFormulaMode reports 2000 + 1 = 2001 (with 0x8000 set)
  // and puts the cursor on the first character.
  return 1;
}
double gcParsePlain(char* text) { return strtod(text, nullptr); }
char gcDecimalPlain() { return '.'; }
constexpr GcalcUpcalls gcFallbacks{gcNoFormula, gcParsePlain, gcDecimalPlain};

enum : int {
  GC_ENTRY_MAX = 31,
  GC_MSG_MEMORY = 32796, GC_MSG_FORMULA_MODE = 32797, GC_MSG_KEY_MODE = 32798, GC_MSG_EXPONENT = 32799,
  GC_MSG_TITLE = 32800, GC_MSG_FORMULA_TITLE = 32801, GC_MSG_DECIMALS = 32802, GC_MSG_SCIENTIFIC = 32803,
  GC_MSG_HEX = 32804, GC_MSG_OCTAL = 32882, GC_MSG_TEXT = 32883, GC_MSG_DECIMAL = 32884,
  GC_MSG_FORMULA_KEYS = 33776, GC_MSG_FORMULA_LABELS = 33777, GC_MSG_KEY_KEYS = 33778,
  GC_MSG_KEY_LABELS = 33779, GC_MSG_ASK_DECIMALS = 33780, GC_MSG_DIV_ZERO = 34779, GC_MSG_WARNING = 34980,
};

char* gcFormula;          // the formula text, owned
// Where the editor opens next, counted from 1: the last cursor place the key hook stored, or the
// place of an error.
int32_t gcFormulaLine = 1;
int gcFormulaCol = 1;
int gcResultKind;         // 0 number, 1 text, other
double gcResultNum;
char gcResultText[31];
int gcHelpWas;
BtnRow* gcRing;

int gcMsgRow() { return uiMessageRow(); }
int gcG() { return (scrScreenCols - 43) >> 1; }
int gcR() { return gcG() + 39; }

void gcPut(const char* text, int attr, int row, int col) {
  if (row >= 1 && col >= 1) scrPutString(text, attr, row, col);
}

// out needs 31 bytes. Bases 0 and 1 use gcalc.decimals; bases 2 and 3 show the whole part as a
// 32-bit integer, cut toward zero, with negatives in two's complement.
void gcFormat(double v, char* out) {
  char buf[FMT_BUF_SIZE + 16];
  switch (gcalc.base) {
    case 0:
      fmtNumber(buf, v, gcalc.decimals < 15 ? 0x8000u + 0x10u + static_cast<unsigned>(gcalc.decimals) : 0x8000u + 15u, 0);
      break;
    case 1: fmtNumber(buf, v, 0x8000u + 0x20u + static_cast<unsigned>(gcalc.decimals), 0); break;
    case 2: {
      double t = std::trunc(v);
      // Values out of range are clamped before the cast, which would be undefined for them:
      // 3000000000 shows as 7fffffff.
      int32_t n = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(t);
      uint32_t u = static_cast<uint32_t>(n);
      if (n >= 0) snprintf(buf, sizeof buf, "%11lx", static_cast<unsigned long>(u));
      else snprintf(buf, sizeof buf, "%7lx%04lx", static_cast<unsigned long>(u >> 16), static_cast<unsigned long>(u & 0xFFFF));
      break;
    }
    default: {
      double t = std::trunc(v);
      int32_t n = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(t);
      snprintf(buf, sizeof buf, "%11lo", static_cast<unsigned long>(static_cast<uint32_t>(n)));
      break;
    }
  }
  buf[30] = 0;
  strSqueeze(buf);
  strCopyN(out, buf, 30);
}

// The value keeps its full precision while the display is rounded: 1/3 at 2 decimals shows as
// 0.33, yet the next operator works with 1/3, because entering is 0.
void gcShow(double v) {
  gcalc.value = v;
  gcalc.entering = 0;
  gcFormat(v, gcalc.display);
}

// Text is right-aligned to end in column r - 1. The 35 blanks run from r - 31 to r + 3 and so also
// wipe the operator at r + 2.
void gcDrawDisplay() {
  int row = gcMsgRow() - 10, r = gcR();
  int attr = uiColour(ROLE_PLEASING);
  char blank[40];
  memset(blank, ' ', 35);
  blank[35] = 0;
  gcPut(blank, attr, row, r - 31);
  if (gcalc.mode == 1 && !gcalc.entering) {
    if (gcalc.pending) {
      char op[2] = {static_cast<char>(gcalc.op), 0};
      gcPut(op, attr, row, r + 2);
    }
    gcPut("0", attr, row, r - 1);
  }
  int n = static_cast<int>(strlen(gcalc.display));
  if (n) gcPut(gcalc.display, attr, row, r - n);
}

void gcLabels() {
  static const int baseMsg[4] = {GC_MSG_DECIMAL, GC_MSG_SCIENTIFIC, GC_MSG_HEX, GC_MSG_OCTAL};
  int row = gcMsgRow() - 9, r = gcR(), attr = uiColour(ROLE_PLEASING);
  char blank[40];
  memset(blank, ' ', 35);
  blank[35] = 0;
  gcPut(blank, attr, row, r - 31);
  char t[32];
  strCopyN(t, msgGetText(baseMsg[gcalc.base & 3], nullptr), 14);
  gcPut(t, attr, row, r - 31);
  if (gcalc.mode == 0) {
    strCopyN(t, msgGetText(gcResultKind == 1 ? GC_MSG_TEXT : GC_MSG_DECIMAL, nullptr), 14);
    gcPut(t, attr, row, r - 15);
  }
}

void gcShowResult() {
  if (gcResultKind == 0) gcFormat(gcResultNum, gcalc.display);
  else if (gcResultKind == 1) strCopyN(gcalc.display, gcResultText, 30);
  else strCopyN(gcalc.display, "0", 30);
  gcDrawDisplay();
  gcLabels();
}

void gcStatus() {
  // The bar is turned a page just when the mode differs from the one last shown; a second turn
  // would bring back the other mode's labels.
  if (gcalc.mode != gcalc.shownMode) {
    mbtnBarNextPage();
    gcalc.shownMode = gcalc.mode;
  } else {
    mbtnBarRedraw();
  }
  int row = uiMenuRow(), attr = uiColour(ROLE_BACKGROUND);
  scrClearRows(row, row);
  scrFillRow(row, attr);
  char t[128];
  strCopyN(t, msgGetText(gcalc.mode ? GC_MSG_KEY_MODE : GC_MSG_FORMULA_MODE, nullptr), 23);
  gcPut(t, attr, row, 1);
  snprintf(t, sizeof t, msgGetText(GC_MSG_DECIMALS, nullptr), gcalc.decimals);
  gcPut(t, attr, row, 25);
  if (gcalc.mode == 1 && gcalc.memorySet) {
    strCopyN(t, msgGetText(GC_MSG_MEMORY, nullptr), 20);
    gcPut(t, attr, row, 43);
    char v[32];
    gcFormat(gcalc.memory, v);
    gcPut(v, uiColour(ROLE_EDITING), row, 44 + static_cast<int>(strlen(t)));
  }
  if (gcalc.mode == 0) {
    strCopyN(t, msgGetText(uiUp.setting(UI_SET_INSERT) ? EDM_INSERT_WORD : EDM_INSERT_WORD + 1, nullptr), 10);
    gcPut(t, attr, row, 70);
  }
}

void gcDrawFrame() {
  int m = gcMsgRow(), g = gcG();
  int pleasing = uiColour(ROLE_PLEASING);
  boxDraw(m - 11, g + 1, m - 8, g + 43, pleasing, 0, 1);
  char t[64];
  snprintf(t, sizeof t, " %.36s ", msgGetText(GC_MSG_TITLE, nullptr));
  gcPut(t, pleasing, m - 11, g + 3);
  if (gcalc.mode == 0) {
    boxDraw(m - 6, 1, m - 2, scrScreenCols, pleasing, 0, 1);
    snprintf(t, sizeof t, " %.40s ", msgGetText(GC_MSG_FORMULA_TITLE, nullptr));
    gcPut(t, pleasing, m - 6, 3);
  } else {
    scrClearRows(m - 6, m - 2);
  }
  gcLabels();
}

// The value on the display: the entry read in the base, or the current value.
double gcValue() {
  if (!gcalc.entering) return gcalc.value;
  char text[40];
  strCopyN(text, gcalc.display, sizeof text - 1);
  if (gcalc.base == 2 || gcalc.base == 3) {
    double v = 0;
    for (const char* p = text; *p; ++p) {
      int c = *p, d;
      // Both cases are read because gcFormat writes hex digits in lower case and gcAddChar in
      // upper case, and Backspace can turn a formatted value into an entry. Hex 1F gives 1 * 16 +
      // 15 = 31.
      if (c >= '0' && c <= '9') d = c - '0';
      else if (gcalc.base == 2 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else if (gcalc.base == 2 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else break;
      if (gcalc.base == 3 && d > 7) break;
      v = v * (gcalc.base == 2 ? 16 : 8) + d;
    }
    return v;
  }
  return gcalcUp.parseNumber(text);
}

// The first character replaces the displayed result and starts an entry; later ones are appended
// up to 31. Upper case matters for the exponent letter, which is searched for in the display in
// that form.
void gcAddChar(int c) {
  if (c >= 'a' && c <= 'z') c -= 32;
  if (!gcalc.entering) {
    gcalc.display[0] = static_cast<char>(c);
    gcalc.display[1] = 0;
    gcalc.entering = 1;
    return;
  }
  size_t n = strlen(gcalc.display);
  if (n >= GC_ENTRY_MAX) {
    noiseError();
    return;
  }
  gcalc.display[n] = static_cast<char>(c);
  gcalc.display[n + 1] = 0;
}

void gcType(int k) {
  char sep = gcalcUp.decimalChar();
  if (k == sep) {
    // No separator in hex or octal, none twice, and none after the exponent letter. As the first
    // key of an entry it gets a 0 in front.
    if (gcalc.base >= 2 || (gcalc.entering && (strchr(gcalc.display, sep) || strchr(gcalc.display, gcalc.expLetter)))) {
      noiseError();
      return;
    }
    if (!gcalc.entering) gcAddChar('0');
    gcAddChar(k);
    return;
  }
  if (k >= 256) {
    noiseError();
    return;
  }
  int up = k >= 'a' && k <= 'z' ? k - 32 : k;
  int ok = 0;
  // A second exponent letter falls through to the digit test and is refused there.
  if (gcalc.base == 1 && up == gcalc.expLetter) {
    if (!gcalc.entering || !strchr(gcalc.display, gcalc.expLetter)) {
      gcAddChar(k);
      return;
    }
  }
  if (gcalc.base <= 1) ok = k >= '0' && k <= '9';
  else if (gcalc.base == 2) ok = (k >= '0' && k <= '9') || (up >= 'A' && up <= 'F');
  else ok = k >= '0' && k <= '7';
  if (!ok) {
    noiseError();
    return;
  }
  gcAddChar(k);
}

// Applies the pending operator to the accumulator and the current value; 0
// (after the error) for a division by zero.
int gcApply(int k) {
  double a = gcalc.acc, c = gcalc.value, r = 0;
  // Examples with the accumulator first: 200 * 10 % is 20, 50 + 200 % is 250 * 100 / 200 = 125, 50
  // - 40 % is 10 * 100 / 40 = 25, and 50 / 200 % is 25.
  if (k == '%') {
    switch (gcalc.op) {
      case '*': r = (c / 100) * a; break;
      case '+':
      case '-':
        if (c == 0) {
          msgError(GC_MSG_DIV_ZERO);
          return 0;
        }
        r = (gcalc.op == '+' ? a + c : a - c) * 100 / c;
        break;
      case '/':
        if (c == 0) {
          msgError(GC_MSG_DIV_ZERO);
          return 0;
        }
        r = a / (c / 100);
        break;
      default: r = 0; break;
    }
  } else {
    switch (gcalc.op) {
      case '*': r = a * c; break;
      case '+': r = a + c; break;
      case '-': r = a - c; break;
      case '/':
        if (c == 0) {
          msgError(GC_MSG_DIV_ZERO);
          return 0;
        }
        r = a / c;
        break;
      default: r = 0; break;
    }
  }
  gcalc.value = r;
  return 1;
}

// Operators work strictly from left to right: 2 + 3 * 4 = stores 2, then 5 at the "*", and ends
// with 20. With clear set, k is not looked at: during an entry the first call drops the entry and
// brings back the accumulator (0 when no operator waits), and a second call resets the accumulator
// and the pending operator too.
void gcOperator(int k, int clear) {
  if (clear) {
    if (gcalc.entering) {
      if (!gcalc.pending) gcalc.acc = 0;
      gcShow(gcalc.acc);
    } else {
      gcalc.acc = 0;
      gcalc.pending = 0;
      gcShow(0);
    }
    gcalc.entering = 0;
    return;
  }
  if (gcalc.pending) {
    // gcApply reads its second operand from gcalc.value, so the entry goes there first; keep
    // undoes that on failure. With nothing typed the shown value is the operand: 5 + = gives 10.
    double keep = gcalc.value;
    gcalc.value = gcValue();
    if (!gcApply(k)) {
      gcalc.value = keep;
      gcStatus();
      return;  // the entry and the pending operator stay
    }
    gcShow(gcalc.value);
    if (k == EK_ENTER || k == '=' || k == '%') {
      gcalc.pending = 0;
    } else {
      gcalc.op = k;
      gcalc.acc = gcalc.value;
    }
    edResultMacro(gcalc.display);
  } else {
    gcalc.acc = gcalc.value = gcValue();
    gcalc.op = k;
    gcalc.pending = 1;
    gcShow(gcalc.value);
  }
  gcalc.entering = 0;
}

void gcDecimals() {
  scrClearRows(gcMsgRow(), uiPromptRow());
  char label[256];
  strCopyN(label, msgGetText(GC_MSG_ASK_DECIMALS, nullptr), sizeof label - 1);
  // The field starts empty, so that the digits typed are the number (typed
  // into the old number they would be inserted before it); nothing typed
  // keeps the decimals.
  char now[8] = "";
  if (edLineEnter(label, now, 2) && edSharedText[0]) {
    int d = atoi(edSharedText);
    if (d < 0) d = 0;
    gcalc.decimals = d > 15 ? 15 : d;
  }
  gcStatus();
  if (gcalc.mode == 1) {
    // An entry in progress is left as typed; the new decimals apply from the next formatted value.
    if (!gcalc.entering) gcShow(gcalc.value);
  } else {
    gcShowResult();
  }
}

void gcNextBase() {
  gcalc.base = (gcalc.base + 1) % 4;
  gcLabels();
  if (gcalc.mode == 1) {
    gcShow(gcValue());
    if (gcalc.memorySet) gcStatus();
  } else {
    gcShowResult();
  }
}

void gcKeys() {
  gcShow(gcalc.value);
  gcalc.pending = 0;
  gcLabels();
  gcStatus();
  int m = gcMsgRow(), r = gcR();
  while (!gcalc.quit && gcalc.mode == 1) {
    gcDrawDisplay();
    scrCursorPos = static_cast<uint16_t>(((m - 10) & 0xFF) << 8 | (r & 0xFF));
    scrCursorPlace(0);
    int k = keyGet();
    switch (k) {
      case '=':
      case '%':
      case EK_ENTER:
        // Without a pending operator these keys just turn the entry into the value; % does not
        // divide then.
        if (!gcalc.pending) {
          gcalc.acc = gcalc.value = gcValue();
          gcShow(gcalc.value);
        } else {
          gcOperator(k, 0);
        }
        break;
      case '*': case '+': case '/': gcOperator(k, 0); break;
      case '-':
        // Right after the exponent letter a minus is a sign, so 2E-3 can be typed.
        if (gcalc.base == 1 && gcalc.entering && gcalc.display[0] &&
            gcalc.display[strlen(gcalc.display) - 1] == gcalc.expLetter)
          gcAddChar('-');
        else
          gcOperator(k, 0);
        break;
      case EK_F2: gcalc.mode = 0; break;
      case EK_F3: gcDecimals(); break;
      case EK_F4: gcNextBase(); break;
      case EK_F5:
        gcalc.memory = gcValue();
        gcalc.memorySet = 1;
        gcStatus();
        break;
      case EK_F6:
        if (!gcalc.memorySet) noiseError();
        else gcShow(gcalc.memory);
        break;
      case EK_F7: {
        double v = gcValue();
        if (v == 0) msgError(GC_MSG_DIV_ZERO);
        else gcShow(1 / v);
        break;
      }
      case EK_F8: gcOperator(k, 1); break;
      case EK_F9: gcShow(-gcValue()); break;
      case EK_F10:
      case EK_ESC: gcalc.quit = 1; break;
      case EK_BACKSPACE: {
        // Shortening a shown result makes its text the operand, so digits hidden by rounding are
        // gone: 12.34 becomes the entry 12.3. An empty display stays empty.
        size_t n = strlen(gcalc.display);
        if (n) gcalc.display[n - 1] = 0;
        gcalc.entering = 1;
        break;
      }
      default: gcType(k); break;
    }
  }
}

// Result 1 swallows the key, 3 lets the editor go on with it and 4 ends the edit. A module's own
// hook comes first, and a result other than 3 from it is final.
int gcFormulaKeyHook(EdWork* w) {
  if (gcalcModuleKeyHook) {
    int r = gcalcModuleKeyHook(w);
    if (r != 3) return r;
  }
  // Stored before the key is acted on, so the next edEdit opens at the same place.
  gcFormulaLine = w->line;
  gcFormulaCol = w->cur;
  switch (keyCurrent) {
    case EK_F1:
      if (gcHelpWas) return 3;
      return 1;
    case EK_F2: gcalc.mode = 1; return 4;
    case EK_F3: gcDecimals(); return 1;
    case EK_F4: gcNextBase(); return 1;
    case EK_F5:
    case EK_F7: return 4;
    case EK_F8:
      gcResultKind = 0;
      gcResultNum = 0;
      gcShowResult();
      return 1;
    case EK_F9: case 279: case 281: case 288: case 290: case 302: case 361: case 362: case 761: return 1;
    case EK_F10:
    case EK_ESC: gcalc.quit = 1; return 4;
    case EK_INS:
      // The setting is flipped just while the status row is drawn, so the row shows the coming
      // state, and flipped back before the key goes on to the editor.
      uiUp.settingSet(UI_SET_INSERT, !uiUp.setting(UI_SET_INSERT));
      gcStatus();
      uiUp.settingSet(UI_SET_INSERT, !uiUp.setting(UI_SET_INSERT));
      return 3;
    default: return 3;
  }
}

// A pass edits the formula, then acts on the key that ended the edit. A result is handed to
// edResultMacro once, at the start of the next pass or after the loop.
void gcFormulaMode() {
  int hadResult = 0;
  gcStatus();
  while (!gcalc.quit && gcalc.mode == 0) {
    if (hadResult) edResultMacro(gcalc.display);
    hadResult = 0;
    gcShowResult();
    int m = gcMsgRow();
    EdParams p{};
    p.ed_row = static_cast<int16_t>(m - 5);
    p.ed_col = 2;
    p.ed_row2 = static_cast<int16_t>(m - 3);
    p.ed_col2 = static_cast<int16_t>(scrScreenCols - 1);
    p.ed_maxlines = 3;
    p.ed_maxlen = static_cast<int16_t>(scrScreenCols - 2 > ED_LINE_MAX ? ED_LINE_MAX : scrScreenCols - 2);
    p.ed_attr = static_cast<int16_t>(uiColour(ROLE_PLEASING));
    p.ed_text = gcFormula;
    p.ed_keyhook = gcFormulaKeyHook;
    p.ed_line0 = gcFormulaLine;
    p.ed_col0 = static_cast<int16_t>(gcFormulaCol);
    char* text = edEdit(&p);
    int k = keyCurrent;
    if (text) {
      memFree(&gcFormula);
      gcFormula = text;
    }
    if (k == EK_F7) {
      memFree(&gcFormula);
      gcFormulaLine = 1;
      gcFormulaCol = 1;
      continue;
    }
    if (k == EK_ESC) gcalc.quit = 1;
    // F2 leaves here with the formula kept, so a return to this mode finds it again.
    if (gcalc.quit || gcalc.mode != 0) break;
    // F5: the formula is worked out.
    char src[1024];
    strCopyN(src, gcFormula ? gcFormula : "", sizeof src - 1);
    size_t n = strlen(src);
    // A closing "~" is dropped; the others become one blank each, so errAt still counts the same
    // characters in gcFormula.
    if (n && src[n - 1] == '~') src[--n] = 0;
    for (char* c = src; *c; ++c)
      if (*c == '~') *c = ' ';
    int kind = 0, error = 0, errAt = 0, warning = 0;
    double num = 0;
    char textOut[31];
    int r = gcalcUp.formula(src, &kind, &num, textOut, sizeof textOut, &error, &errAt, &warning);
    if (warning) msgError(GC_MSG_WARNING);
    if (r == 1) {
      int32_t line = 1;
      int col = 1;
      for (int i = 0; i < errAt && gcFormula && gcFormula[i]; ++i) {
        if (gcFormula[i] == '~') {
          ++line;
          col = 1;
        } else {
          ++col;
        }
      }
      gcFormulaLine = line;
      gcFormulaCol = col;
      msgError(0x8000 | (2000 + error));
      gcStatus();
      continue;
    }
    if (r == 2) msgError(0x8000 | (2000 + error));
    if (r == 0) {
      gcResultKind = kind;
      if (kind == 0) gcResultNum = num;
      else strCopyN(gcResultText, textOut, 30);
      hadResult = 1;
      gcShowResult();
    }
    if (r != 0 || warning) gcStatus();
  }
  if (hadResult) edResultMacro(gcalc.display);
}
}  // namespace

GcalcUpcalls gcalcUp = gcFallbacks;
void gcalcUpcallsReset() { gcalcUp = gcFallbacks; }
int (*gcalcModuleKeyHook)(EdWork* ed);
GcalcState gcalc;

// Returns arg unchanged. gcalc is one shared state, so a call while the calculator is open returns
// at once instead of resetting it. The pushes at the start are matched by pops at the end, and
// gcalc.open is cleared last.
int gcalcRun(int arg) {
  if (gcalc.open) return arg;
  int voice = voiceStateCall(12, 1, 1);
  gcalc = GcalcState{};
  gcalc.open = 1;
  gcalc.decimals = 2;
  superRepaint = 1;
  uiUp.cursorPush(1);
  sbPush();
  const char* e = msgGetText(GC_MSG_EXPONENT, nullptr);
  // Made upper case to match what gcAddChar stores; "E" serves when the message is empty.
  gcalc.expLetter = e && e[0] ? static_cast<char>(e[0] >= 'a' && e[0] <= 'z' ? e[0] - 32 : e[0]) : 'E';
  // The formula row's labels with the caller's F6 item in place of the placeholder.
  char f6[300], labels[700];
  const char* l = f6Label;
  if (!l || !*l) snprintf(f6, sizeof f6, "%s", "[\" \"/21,\" \"],");  // blank, but drawn over the other page
  else if (*l == '[') snprintf(f6, sizeof f6, "%s", l);
  else snprintf(f6, sizeof f6, "[[F6],\" %s\"],", l);
  strCopyN(labels, msgGetText(GC_MSG_FORMULA_LABELS, nullptr), sizeof labels - 1);
  const char* ph = "[\"\"/14,\"\"]";
  const char* at = strstr(labels, ph);
  std::string joined = labels;
  if (at && at != labels) {
    const char* after = at + strlen(ph);
    // Skips the comma after the placeholder, since the items built above end in their own.
    if (*after) ++after;
    joined.assign(labels, static_cast<size_t>(at - labels));
    joined += f6;
    joined += after;
  }
  int row = gcMsgRow(), attr = uiColour(ROLE_EDITING);
  BtnRow* keyRow = mbtnBarNewMsg(GC_MSG_KEY_KEYS, GC_MSG_KEY_LABELS, row, attr, nullptr);
  char keys[400];
  strCopyN(keys, msgGetText(GC_MSG_FORMULA_KEYS, nullptr), sizeof keys - 1);
  gcRing = mbtnBarNew(keys, joined.c_str(), row, attr, keyRow);
  if (!gcRing) gcRing = keyRow;
  if (gcRing) mbtnBarPush(gcRing);
  scrClearRows(1, row - 1);
  for (int r = 1; r < row; ++r) scrFillRow(r, uiColour(ROLE_STANDARD));
  memFree(&gcFormula);
  gcFormulaLine = 1;
  gcFormulaCol = 1;
  gcResultKind = 0;
  gcResultNum = 0;
  gcHelpWas = keyHelpOn;
  while (!gcalc.quit) {
    gcDrawFrame();
    if (gcalc.mode == 0) {
      // Key help is off while a formula is edited; gcHelpWas brings it back and tells the key hook
      // whether F1 may pass.
      keyHelpOn = 0;
      gcFormulaMode();
      keyHelpOn = gcHelpWas;
    } else {
      gcKeys();
    }
  }
  if (voice) voiceStateReturn();
  if (gcRing) {
    mbtnBarPop();
    mbtnBarFree(gcRing);
    gcRing = nullptr;
  }
  sbPop();
  scrClearRows(row, uiMenuRow());
  uiUp.cursorPop();
  memFree(&gcFormula);
  gcalc.open = 0;
  return arg;
}
