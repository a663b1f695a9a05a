// The cell-entry loop of menu mode: it shows the current cell on the prompt
// row, reads the first key and decides what the user types (a label, a
// number, a date, a time or a formula) or whether the key is a command, a
// cursor move or a key of the command layer. A finished entry becomes a
// command line of menu words ("enter", the kind, the text) that the
// supervisor compiles and runs as the store-value command, so typing,
// procedures and command lines store cells the same way. Edit mode changes the
// current cell's contents in place and stores them directly.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/chartab.h"
#include "core/fmt.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/display.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "widgets/textedit.h"

namespace {

// One kind of entry: the first key that starts it, its menu word, its prompt
// messages (new entry, edit mode).
struct EntryKind {
  int key;
  int word;
  int prompt, editPrompt;
};

constexpr EntryKind kinds[] = {
    {'1', SS_WORD_NUMBER, 53, 52},  {'"', SS_WORD_LABEL, 55, 54},   {'=', SS_WORD_FORMULA, 48, 47},
    {'@', SS_WORD_DATE, 50, 49},    {'#', SS_WORD_DATE2, 51, 49},   {':', SS_WORD_TIME, 64, 63},
    {';', SS_WORD_TIME2, 66, 65},
};

const EntryKind& kindOf(int key) {
  for (const EntryKind& k : kinds)
    if (k.key == key) return k;
  return kinds[0];
}

enum : int {
  MSG_SEALED_TEXT = 1,
  MSG_TYPE_HERE = 7,
  MSG_KIND_FORMULA = 43,
  MSG_KIND_LABEL = 44,
  MSG_KIND_DATE = 45,
  MSG_KIND_NUMBER = 46,
  MSG_KIND_TIME = 68,
  MSG_LOCKED_HERE = 1065,
  MSG_FORMULA_TITLE = 1052,
  MSG_FORMULA_BUTTONS = 1054,
  ENTRY_HELP = 1654,
  FIELD_MAX = 240,
  VALUE_MAX = 80,
  FORMULA_MAX = 1000,
  KEY_FULL_EDIT = 289,
  KEY_F6 = 320,
};

// Entry state: the cell being typed into and the echo of a label.
int newEntry;               // 0 in edit mode
int echoKind;               // kind word the label echo is drawn with
int echoRow, echoFirst, echoLast;  // screen row and columns of the echo; echoFirst 0: none
int spillCol;               // the last column the label may spill into
int echoCols;               // the columns the echo covers now
int shownLength;            // displayed length of the label

bool valueStart(int c) {
  if (c == fmtPrefs.decimalSep) return true;
  if (std::strchr("+-$@#:;", c) && c) return true;
  return chrClassTable && (chrClassTable[c & 0xFF] & CHR_DIGIT);
}

bool labelStart(int c) {
  if (chrClassTable) return (chrClassTable[c & 0xFF] & 0x4001) != 0;
  return c >= 0x20 && c < 0x7F;
}

bool locked(const SheetRec* s, const CellRec* c) {
  return s->protectOn && (c ? (c->kind & SK_LOCKED) != 0 : s->protectEmpty != 0);
}

// The evaluator error of the last compile as a message (error + 2000 of the
// shared overlay), 2162 when text was left over.
int compileMessage() {
  if (parseResult == 2) return SS_MSG_TEXT_LEFT;
  return MSG_SHARED | (2000 + (calcLastError ? calcLastError : 1));
}

// ---- The field hooks -----------------------------------------------------------

// Geometry of the label echo in the main window.
void echoGeometry() {
  SsWindow& w = ssFirstWindow;
  SheetRec* s = w.sheet;
  spillCol = ssCurCol;
  if (ssColWidth(&w, ssCurCol) > 0) {
    for (int c = ssCurCol + 1; c <= w.lastCol; ++c) {
      if (ssColWidth(&w, c) == 0) {
        spillCol = c;
        continue;
      }
      ssCellFetch(s, ssCurRow, c);
      if (ssFetchCell) break;
      spillCol = c;
    }
  }
  echoRow = w.firstScreenRow + w.v.titleRows + w.v.colHeader + (ssCurRow - w.v.topRow);
  echoFirst = ssColScreenPos(&w, ssCurCol);
  echoLast = echoFirst + ssColWidth(&w, ssCurCol) - 1;
  echoCols = ssCurCol;
  if (ssCurRow < w.v.topRow || ssCurRow > w.lastRow || ssCurCol < w.v.leftCol || ssCurCol > w.lastCol ||
      echoLast > w.lastScreenCol)
    echoFirst = 0;
}

// Draws the label being typed into its cell and the columns it spills into.
void entryEcho(EdField* f) {
  if (!echoFirst) return;
  SsWindow& w = ssFirstWindow;
  int len = static_cast<int>(std::strlen(f->ef_buf));
  while (len > 0 && f->ef_buf[len - 1] == ' ') --len;
  if (len < f->ef_cur - 1) len = f->ef_cur - 1;
  shownLength = len;
  int width = ssColWidth(&w, ssCurCol);
  int oldCols = echoCols;
  // The area grows column by column while the label is longer than it.
  int last = ssCurCol, areaEnd = echoFirst + width - 1;
  while (areaEnd - echoFirst + 1 < len && last < spillCol) {
    ++last;
    areaEnd += ssColWidth(&w, last);
  }
  if (areaEnd > w.lastScreenCol) areaEnd = w.lastScreenCol;
  echoCols = last;
  int area = areaEnd - echoFirst + 1;
  if (area <= 0) return;
  char image[1024];
  if (area > static_cast<int>(sizeof image) - 1) area = static_cast<int>(sizeof image) - 1;
  std::memset(image, ' ', static_cast<size_t>(area));
  image[area] = 0;
  const char* text = f->ef_buf;
  if (text[0] == '\\') {
    const char* rep = text[1] ? text + 1 : "-";
    int n = static_cast<int>(std::strlen(rep));
    for (int i = 0; i < width && i < area; ++i) image[i] = rep[i % n];
  } else if (len < width) {
    int align = echoKind & SK_ALIGN;
    int off = align == SK_LEFT ? 0 : align == SK_RIGHT ? width - len - 1 : (width - len + 1) / 2;
    if (off < 0) off = 0;
    std::memcpy(image + off, text, static_cast<size_t>(len));
  } else {
    std::memcpy(image, text, static_cast<size_t>(len < area ? len : area));
  }
  scrPutString(image, w.v.cursorColor, echoRow, echoFirst);
  // Columns no longer used get their own contents back.
  for (int c = oldCols; c > echoCols; --c) ssRepaintCell(w.sheet, ssCurRow, c);
}

// The formula field: key 289 goes to the full-screen editor; a mouse code,
// F6 or, in a new entry, a cursor key points out a range whose text goes in
// at the field's cursor.
int formulaKey(EdField* f) {
  int key = keyCurrent;
  if (key == KEY_FULL_EDIT) return 4;
  bool mouse = key >= KEY_MOUSE_FIRST && key <= KEY_MOUSE_LAST;
  if (!(mouse || key == KEY_F6 || (newEntry && ssIsMoveKey()))) return 3;
  int column = f->ef_col + (f->ef_cur - f->ef_first);
  ssAskRangeAt(column, nullptr, f->ef_insbuf);
  if (keyCurrent != KEY_ESCAPE) keyUnget(keyCurrent);
  return 2;
}

int valueKey(EdField*) {
  if (newEntry && !superUp.pfRunning() && ssIsMoveKey()) {
    keyUnget(keyCurrent);
    return 4;
  }
  return 3;
}

// A one-line field on the message row after a prompt message.
int fieldRun(int prompt, const char* text, int maxlen, EdKeyHook hook, EdPreKeyHook draw, int cursor) {
  int row = uiMessageRow();
  scrClearRows(row, row);
  int col = msgShow(msgGetText(prompt, nullptr), 0);
  if (col < 1) col = 1;
  EdField f{};
  f.ef_row = f.ef_row2 = static_cast<int16_t>(row);
  f.ef_col = static_cast<int16_t>(col);
  int col2 = col + maxlen;
  if (col2 > scrScreenCols - 2) col2 = scrScreenCols - 2;
  if (col2 < col) col2 = col;
  f.ef_col2 = static_cast<int16_t>(col2);
  f.ef_attr = static_cast<int16_t>(uiColour(ROLE_STANDARD));
  f.ef_lines = 1;
  f.ef_maxlen = static_cast<int16_t>(maxlen);
  f.ef_text = text;
  f.ef_keyhook = hook;
  f.ef_prekey = draw;
  f.ef_cursor0 = static_cast<int16_t>(cursor);
  edLineLoop(&f);
  return keyCurrent == KEY_ESCAPE ? 0 : 1;
}

// ---- The cell's present contents -----------------------------------------------

struct Present {
  int message;       // kind message, 0 for an empty cell
  int key;           // the key that starts its kind
  bool sealed;
  const char* text;  // what the prompt row shows and edit mode starts from
  uint16_t kind, attr;
  bool partial;      // a formula the unparser could not write whole: not to be edited
};

// The message that refuses to edit a formula whose code cannot be written back
// as text whole (editing the part that was written would store another formula).
constexpr int MSG_FORMULA_UNWRITABLE = MSG_SHARED | (2000 + CE_BADCODE);

char presentText[SS_EXPR_TEXT];

Present presentOf(SheetRec* s) {
  Present p{0, '1', false, "", 0, 0, false};
  ssCellText(s, ssCurRow, ssCurCol);
  CellRec* c = ssFetchCell;
  presentText[0] = 0;
  p.text = presentText;
  if (!c) return p;
  p.kind = c->kind;
  switch (c->kind & SK_CONTENT) {
    case SK_FORMULA: {
      SsFormulaCell* f = ssFormula(c);
      p.attr = f->attr;
      p.message = MSG_KIND_FORMULA;
      p.key = '=';
      if (s->formulasSealed) {
        p.sealed = true;
        strCopyN(presentText, msgGetText(MSG_SEALED_TEXT, nullptr), sizeof presentText - 1);
      } else {
        p.partial = !ssUnparse(f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0));
        strCopyN(presentText, ssExprText, sizeof presentText - 1);
      }
      break;
    }
    case SK_LABEL:
      p.message = MSG_KIND_LABEL;
      p.key = '"';
      strCopyN(presentText, ssLabel(c)->text, sizeof presentText - 1);
      break;
    default: {
      SsNumberCell* n = ssNumber(c);
      p.attr = n->attr;
      int type = ssFormatType(n->attr);
      p.message = type >= 14 ? MSG_KIND_TIME : type >= 10 && type != 13 ? MSG_KIND_DATE : MSG_KIND_NUMBER;
      p.key = type == 10 || type == 12 ? '@' : type == 11 ? '#' : type == 14 ? ':' : type == 15 ? ';' : '1';
      if (type < 10 || type == 13) {
        char g[MATH_G_SIZE];
        strCopyN(presentText, mathFormatG(n->value, g, 15), sizeof presentText - 1);
      } else if (type == 12) {
        calcSerialToDate(static_cast<long>(n->value));
        char out[128] = "";
        calcFormatDatePref1(out);
        strCopyN(presentText, out, sizeof presentText - 1);
      } else {
        ssDispAttr = n->attr;
        if (!(c->kind & SK_ALIGN)) ssDispKind = static_cast<uint16_t>(c->kind | (s->valueKind & SK_ALIGN));
        ssValueText(0);
        const char* t = ssDispText;
        while (*t == ' ') ++t;
        strCopyN(presentText, t, sizeof presentText - 1);
        size_t n2 = std::strlen(presentText);
        while (n2 && presentText[n2 - 1] == ' ') presentText[--n2] = 0;
      }
      break;
    }
  }
  return p;
}

void showPresent(const Present& p) {
  int col = 1;
  if (p.message) {
    ssEntryPromptMsg(p.message, 1);
    const char* m = msgGetText(p.message, nullptr);
    col = 1 + static_cast<int>(m ? std::strlen(m) : 0) + 1;
  }
  ssEntryPrompt(p.text, col);
}

// ---- Building and storing an entry ---------------------------------------------

void setLine(const char* a, const char* b, const char* c) {
  std::string line = std::string(a) + " " + b + " " + c;
  strCopyN(cmdLineBuffer, line.c_str(), sizeof cmdLineBuffer - 1);
}

// Writes "enter KIND TEXT" into the supervisor's command-line text; texts of
// every kind but number are quoted. 2: the line is ready.
int buildLine(int word, char* text) {
  char enter[64], kind[64];
  strMenuWord(SS_WORD_ENTER, enter, sizeof enter);
  strMenuWord(word, kind, sizeof kind);
  if (word != SS_WORD_NUMBER) {
    int room = 253 - static_cast<int>(std::strlen(enter) + std::strlen(kind));
    char quoted[SS_EXPR_TEXT];
    strCopyN(quoted, text, sizeof quoted - 1);
    strQuoteInPlace(quoted, room > 2 ? room : 2);
    if (!ssQuotedReadsBack(quoted, text)) msgError(SS_MSG_QUOTE_LOST);
    setLine(enter, kind, quoted);
  } else {
    setLine(enter, kind, text);
  }
  ttsSpeak(TTS_CELL, text);
  return 2;
}

// Stores an entry of edit mode directly into the current cell.
int storeInPlace(SheetRec* s, const Present& p, int key, const char* text) {
  uint16_t kind = static_cast<uint16_t>(p.kind & ~SK_CONTENT);
  uint16_t attr = p.attr;
  double value = 0;
  const char* t = nullptr;
  char buf[SS_EXPR_TEXT];
  strCopyN(buf, text, sizeof buf - 1);
  switch (key) {
    case '=':
      kind |= SK_FORMULA;
      t = text;
      break;
    case '"':
      kind |= SK_LABEL;
      t = text;
      break;
    case '1':
      kind |= SK_NUMBER;
      value = mathParseNumber(buf);
      break;
    case ':':
    case ';':
      if (!calcParseTime(buf)) return ssFail(SS_MSG_NOT_NUMBER);
      value = calcTimeToDayFraction();
      kind |= SK_NUMBER;
      break;
    default:
      if (!calcParseDate(buf)) return ssFail(SS_MSG_NOT_NUMBER);
      value = static_cast<double>(calcDateToSerial());
      kind |= SK_NUMBER;
      break;
  }
  ssEraseOverflow(s, ssCurRow, ssCurCol);
  int stored = ssCellStore(s, ssCurRow, ssCurCol, value, t, kind, attr, 0);
  if (stored && !s->autoRecalc && key == '=') ssRecalcCell();
  ssRepaintCell(s, ssCurRow, ssCurCol);
  ttsSpeak(TTS_CELL, text);
  return stored;
}

// The formula field: edited until the text compiles or the user gives up.
// 1 a formula is in edSharedText, 0 cancelled, 2 it went to the full-screen
// editor (which stored it or not).
int formulaEntry(const Present& p, int mode) {
  char text[FIELD_MAX + 1] = "";
  if (mode == 3) {
    if (std::strlen(p.text) >= FIELD_MAX) {
      ssFormulaEdit(p.text);
      return 2;
    }
    strCopyN(text, p.text, FIELD_MAX);
  }
  int cursor = 0;
  // In edit mode the cell's present error comes first.
  if (mode == 3) {
    ssCellFetch(ssCurSheet, ssCurRow, ssCurCol);
    ssCellError(0);
  }
  for (;;) {
    if (!fieldRun(mode == 3 ? 47 : 48, text, FIELD_MAX, formulaKey, nullptr, cursor)) return 0;
    strCopyN(text, edSharedText, FIELD_MAX);
    if (keyCurrent == KEY_FULL_EDIT) {
      ssFormulaEdit(text);
      return 2;
    }
    calcLastError = 0;
    int ok = parseExprCompile(text);
    if (ok && parseResult != 0 && parseResult != 2 && !calcLastError) return 1;
    int message = compileMessage();
    char line[300];
    const char* what = msgGetText(message, nullptr);
    std::snprintf(line, sizeof line, "%s: %s", msgGetText(MSG_ERROR_WORD, nullptr), what ? what : "");
    ssEntryPrompt(line, 1);
    noiseError();
    int at = parseErrorPos && parseErrorPos >= text && parseErrorPos <= text + std::strlen(text)
                 ? static_cast<int>(parseErrorPos - text) + 1
                 : -1;
    cursor = at;
    newEntry = 0;
  }
}

}  // namespace

int16_t ssEntrySlash;

int ssQuotedReadsBack(const char* quoted, const char* text) {
  // The command language reads a quoted text as a string constant: doubled
  // quotes stand for one.
  size_t n = std::strlen(quoted);
  if (n < 2 || quoted[0] != '"' || quoted[n - 1] != '"') return 0;
  std::string_view inner(quoted + 1, n - 2);
  size_t i = 0, j = 0, len = std::strlen(text);
  while (i < inner.size()) {
    char c = inner[i];
    if (c == '"') {
      if (i + 1 >= inner.size() || inner[i + 1] != '"') return 0;
      ++i;
    }
    if (j >= len || text[j] != c) return 0;
    ++i;
    ++j;
  }
  return j == len;
}

void ssEntryPrompt(const char* text, int column) {
  scrPutStringEol(text ? text : "", uiColour(ROLE_BACKGROUND), uiPromptRow(), column);
}

void ssEntryPromptMsg(int n, int column) { ssEntryPrompt(msgGetText(n, nullptr), column); }

int ssEntryLoop(int mode) {
  if (mode < 0) mode = 0;
  int result = 5;
  SheetRec* s = ssCurSheet;
  if (!s) return 5;
  for (;;) {
    helpContext = ENTRY_HELP;
    newEntry = mode != 3;
    if (newEntry) ssCommandCode = 201;
    Present p = presentOf(s);
    CellRec* cell = ssFetchCell;
    bool lockedCell = locked(s, cell);
    if (mode == 3 && !cell) {
      ssFail(SS_MSG_EDIT_EMPTY);
      return 5;
    }
    if (mode != 0) {
      if (lockedCell) {
        ssFail(SS_MSG_LOCKED);
        return 5;
      }
      if (p.sealed) {
        ssFail(SS_MSG_SEALED);
        return 5;
      }
      if (mode == 3 && p.partial) {
        ssFail(MSG_FORMULA_UNWRITABLE);
        return 5;
      }
    }
    showPresent(p);

    int key;
    if (mode == 1) {
      key = '"';
    } else if (mode == 2) {
      key = '1';
    } else if (mode == 3) {
      key = p.key;
    } else {
      uiUp.cursorPush(1);
      int row = uiMessageRow();
      scrClearRows(row, row);
      int col = msgShow(msgGetText(lockedCell ? MSG_LOCKED_HERE : MSG_TYPE_HERE, nullptr), 0);
      if (!lockedCell && col > 0) scrCursorSet(row, col);
      // While the user does nothing a suspended recalculation goes on.
      if (keyPeek() == KEY_NONE && keyIdleHook == ssRecalcIdle) {
        uiUp.cursorPop();
        ssRecalc(0);
        if (keyPeek() == KEY_NONE && keyIdleHook != ssRecalcIdle) continue;
        uiUp.cursorPush(1);
      }
      key = keyGet();
      msgErrorCount = 0;
      uiUp.cursorPop();
    }

    if (mode == 0 && key == '/') {
      ssEntrySlash = 1;
      return 1;
    }
    ssEntrySlash = 0;
    if (key == KEY_BREAK) {
      keyUnget(key);
      return result;
    }
    if (key == 300 || key == KEY_ESCAPE) return 3;
    if (key >= 256) {
      if (superUp.pfRunning()) return result;
      if (!ssCursorKey()) return result;
      if (mode != 0) return result;
      continue;
    }
    if ((lockedCell || p.sealed) && mode == 0) {
      noiseError();
      continue;
    }

    int kindKey;
    if (key == '=') kindKey = '=';
    else if (valueStart(key) && key != '"') kindKey = std::strchr("@#:;", key) ? key : '1';
    else if (key == '"' || labelStart(key)) kindKey = '"';
    else return result;  // the command layer's key
    const EntryKind& k = kindOf(kindKey);

    int done = 0;  // 0 cancelled
    char text[SS_EXPR_TEXT] = "";
    if (kindKey == '=') {
      done = formulaEntry(p, mode);
      if (done == 2) return result;
      if (done) strCopyN(text, edSharedText, sizeof text - 1);
    } else if (kindKey == '"') {
      echoKind = cell && (cell->kind & SK_CONTENT) == SK_LABEL ? cell->kind : s->labelKind;
      echoGeometry();
      ssEraseOverflow(s, ssCurRow, ssCurCol);
      const char* start = mode == 3 ? p.text : "";
      if (mode != 3 && mode != 1 && key != '"') keyUnget(key);
      scrClearRows(uiMessageRow(), uiMessageRow());
      ssEntryPromptMsg(mode == 3 ? k.editPrompt : k.prompt, 1);
      shownLength = 0;
      done = fieldRun(mode == 3 ? k.editPrompt : k.prompt, start, FIELD_MAX, valueKey,
                      ssFirstWindow.v.viewMode ? nullptr : entryEcho, 0);
      if (!done) {
        for (int c = echoCols; c >= ssCurCol; --c) ssRepaintCell(s, ssCurRow, c);
      } else {
        strCopyN(text, edSharedText, sizeof text - 1);
        // Trailing blanks count as far as the echo showed them.
        size_t n = std::strlen(text);
        if (static_cast<int>(n) > shownLength && shownLength >= 0) {
          size_t keep = static_cast<size_t>(shownLength);
          while (n > keep && text[n - 1] == ' ') text[--n] = 0;
        }
        if (std::strcmp(text, "\\") == 0) std::strcpy(text, "\\-");
      }
    } else {
      const char* start = "";
      if (mode == 3) {
        start = p.text;
      } else if (mode == 0 && kindKey == '1') {
        keyUnget(key);
      }
      done = fieldRun(mode == 3 ? k.editPrompt : k.prompt, start, VALUE_MAX, valueKey, nullptr, 0);
      if (done) strCopyN(text, edSharedText, sizeof text - 1);
    }

    if (!done) {
      if (mode == 0) continue;
      return result;
    }
    if (mode == 3) {
      storeInPlace(s, p, kindKey, text);
      return result;
    }
    int word = k.word;
    return buildLine(word, text);
  }
}

int ssEntryCommand() {
  ssEntryLoop(3);
  return 1;
}

int ssFormulaEdit(const char* text) {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  ssCellFetch(s, ssCurRow, ssCurCol);
  CellRec* c = ssFetchCell;
  bool formula = c && (c->kind & SK_CONTENT) == SK_FORMULA;
  if (formula && s->formulasSealed) {
    ssEntryPrompt("", 1);
    return ssFail(SS_MSG_SEALED);
  }
  if (formula && (c->kind & SK_LOCKED)) {
    ssEntryPrompt("", 1);
    return ssFail(SS_MSG_LOCKED);
  }
  uint16_t kind = formula ? c->kind : static_cast<uint16_t>((s->valueKind & ~SK_CONTENT) | SK_FORMULA);
  uint16_t attr = formula ? ssFormula(c)->attr : s->valueAttr;
  // The editor keeps lines apart with "~"; formulas with line breaks.
  static char work[FORMULA_MAX * 2 + 2];
  if (text) {
    strCopyN(work, text, sizeof work - 1);
  } else if (formula) {
    if (!ssUnparse(ssFormula(c)->tokens, static_cast<size_t>(ssFormula(c)->tokenLength))) {
      ssEntryPrompt("", 1);
      return ssFail(MSG_FORMULA_UNWRITABLE);
    }
    strCopyN(work, ssExprText, sizeof work - 1);
  } else {
    work[0] = 0;
  }
  for (char* q = work; *q; ++q)
    if (*q == '\n') *q = '~';
  int line0 = 1, col0 = 1;
  for (;;) {
    EdParams e{};
    e.ed_title = msgGetText(MSG_FORMULA_TITLE, nullptr);
    e.ed_help = msgGetText(MSG_FORMULA_BUTTONS, nullptr);
    e.ed_frame = 1;
    e.ed_row = 1;
    e.ed_col = 1;
    e.ed_row2 = static_cast<int16_t>(uiMessageRow() - 1);
    e.ed_col2 = static_cast<int16_t>(scrScreenCols);
    e.ed_attr = static_cast<int16_t>(uiColour(ROLE_STANDARD));
    e.ed_maxlen = 255;
    e.ed_text = work;
    e.ed_bufsize = FORMULA_MAX + 1;
    e.ed_line0 = line0;
    e.ed_col0 = static_cast<int16_t>(col0);
    e.ed_interactive = 1;
    e.ed_keyhook = ssFormulaEditKey;
    char* out = edEdit(&e);
    if (!out || keyCurrent == KEY_ESCAPE) {
      ssRepaintAll();
      ssAfterCommand();
      return 0;
    }
    strCopyN(work, out, sizeof work - 1);
    size_t n = std::strlen(work);
    while (n && work[n - 1] == '~') work[--n] = 0;
    if (n > FORMULA_MAX) {
      msgError(SS_MSG_FORMULA_LONG);
      continue;
    }
    char formula[FORMULA_MAX + 1];
    strCopyN(formula, work, FORMULA_MAX);
    for (char* q = formula; *q; ++q)
      if (*q == '~') *q = '\n';
    calcLastError = 0;
    int ok = parseExprCompile(formula);
    if (!ok || parseResult != 1 || calcLastError) {
      if (ok && parseResult == 2) calcLastError = 4;
      int lines = 0;
      const char* at = parseErrorPos && parseErrorPos >= formula ? parseErrorPos : formula;
      col0 = parseLinePos(formula, at, &lines);
      line0 = lines > 0 ? lines : 1;
      msgError(MSG_SHARED | (2000 + (calcLastError ? calcLastError : 1)));
      continue;
    }
    ssEraseOverflow(s, ssCurRow, ssCurCol);
    ssCellStore(s, ssCurRow, ssCurCol, 0, formula, kind, attr, 0);
    if (!s->autoRecalc) ssRecalcCell();
    ssRepaintAll();
    ssAfterCommand();
    return 1;
  }
}
