// Messages over the bottom rows that leave the screen as it was, the
// read-only text box, and the conversion of a field value to another field
// type. A conversion never writes more than the caller's size (and a text's
// terminator) into its output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/timer.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/dbhelp.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/textedit.h"

// ---- The message and prompt rows

static CellRect dbRowsRect() {
  return {static_cast<int16_t>(ScreenLayout[LAY_MSG_ROW]), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL]),
          static_cast<int16_t>(ScreenLayout[LAY_PROMPT_ROW]), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL])};
}

void* dbRowsSave() {
  CellRect r = dbRowsRect();
  void* saved = dbScreenSave(r.top, r.left, r.bottom, r.right);
  scrClearRows(r.bottom, r.bottom);
  return saved;
}

void dbRowsRestore(void* saved) {
  CellRect r = dbRowsRect();
  if (!saved) {
    scrClearRows(r.top, r.bottom);
    return;
  }
  scrRestore(saved, &r);
  memFree(&saved);
}

void dbMsgBoxText(const char* text) {
  void* saved = dbRowsSave();
  scrClearRows(ScreenLayout[LAY_PROMPT_ROW], ScreenLayout[LAY_PROMPT_ROW]);
  msgErrorf("%s", text ? text : "");
  dbRowsRestore(saved);
}

void dbMsgBoxNum(int number) {
  char text[256];
  std::snprintf(text, sizeof text, "%s", msgGetText(number, nullptr));
  dbMsgBoxText(text);
}

// ---- The read-only text box

// The read-only box's line limit and line length: those of its text (a limit
// of 1 would be the editor's one-line mode).
static int dbTextBoxLines(int lines) { return lines > 1 ? lines : 2; }
static int dbTextBoxWidth(int longest) { return longest < 1 ? 1 : longest > ED_LINE_MAX ? int{ED_LINE_MAX} : longest; }

// The number of lines of a text ("~" between lines) and its longest line.
static void dbTextMeasure(const char* text, int* lines, int* longest) {
  int run = 0;
  *lines = 1;
  *longest = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '~') {
      ++*lines;
      run = 0;
    } else if (++run > *longest) {
      *longest = run;
    }
  }
}

void dbShowTextBox(const char* text, int* rows, int* cols, int* top, int* left) {
  int lines, longest;
  dbTextMeasure(text, &lines, &longest);
  int workTop = ScreenLayout[LAY_FIRST_ROW], workLeft = ScreenLayout[LAY_FIRST_COL];
  int workHeight = ScreenLayout[LAY_LAST_ROW] - workTop + 1, workWidth = ScreenLayout[LAY_LAST_COL] - workLeft + 1;
  // The editor's scroll bars take a column and a row inside the frame where
  // the text is longer or wider than the box: the box is a column wider for
  // the vertical bar, so that the longest line still shows whole.
  int vbar = 0, hbar = 0;
  for (int pass = 0; pass < 4; ++pass) {
    *rows = lines + 2 + hbar < workHeight ? lines + 2 + hbar : workHeight;
    *cols = longest + 2 + vbar < workWidth ? longest + 2 + vbar : workWidth;
    int v = 0, h = 0;
    edFramedBars(*rows - 2, *cols - 2, lines, dbTextBoxLines(lines), dbTextBoxWidth(longest), &v, &h);
    if (v == vbar && h == hbar) break;
    vbar = v;
    hbar = h;
  }
  *top = workTop + (2 * (workHeight - *rows)) / 3;
  *left = workLeft + (2 * (workWidth - *cols)) / 3;
}

// Movement keys of the read-only editor: Home, Up, PgUp, Left, Right, End,
// Down, PgDn and their Ctrl forms.
static const int kMoveKeys[] = {327, 328, 329, 331, 333, 335, 336, 337, 371, 372, 373, 374, 375, 388};
enum : int { BOX_KEY_ESCAPE = 763, ED_KEY_USED = 1, ED_END = 4, ED_HANDLE = 0 };

// F10 ends like Escape; movement keys move; every other key is ignored.
static int dbReadOnlyKey(EdWork*) {
  if (keyCurrent == KEY_F10) keyCurrent = BOX_KEY_ESCAPE;
  if (keyCurrent == BOX_KEY_ESCAPE) return ED_END;
  for (int k : kMoveKeys)
    if (keyCurrent == k) return ED_HANDLE;
  return ED_KEY_USED;
}

int dbShowText(const char* title, const char* text) {
  int rows, cols, top, left;
  dbShowTextBox(text, &rows, &cols, &top, &left);
  int bottom = top + rows - 1, right = left + cols - 1;
  void* saved = dbScreenSave(top, left, bottom, right);
  if (!saved) return 0;
  EdParams p{};
  p.ed_title = title;
  p.ed_frame = 1;
  p.ed_row = static_cast<int16_t>(top);
  p.ed_col = static_cast<int16_t>(left);
  p.ed_row2 = static_cast<int16_t>(bottom);
  p.ed_col2 = static_cast<int16_t>(right);
  p.ed_attr = static_cast<int16_t>(uiColour(ROLE_INV_STANDARD));
  // Nothing can be typed: the text's own lines and length are its limits, so
  // the editor gives it a scroll bar only where it does not fit.
  int lines, longest;
  dbTextMeasure(text, &lines, &longest);
  p.ed_maxlines = dbTextBoxLines(lines);
  p.ed_maxlen = static_cast<int16_t>(dbTextBoxWidth(longest));
  p.ed_text = text ? text : "";
  p.ed_keyhook = dbReadOnlyKey;
  char* result = edEdit(&p);
  memFree(&result);
  CellRect r = {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
  scrRestore(saved, &r);
  memFree(&saved);
  return 1;
}

// ---- Field value conversion

static int dbIsNumericType(int type) { return type >= DB_T_NUMBER && type <= DB_T_TIME; }

void dbValueConvert(int srcType, const void* src, int kind, int dstType, int size, void* out, int* outKind) {
  uint8_t* o = static_cast<uint8_t*>(out);
  if (size < 0) size = 0;
  if (kind == DB_V_NA || kind == DB_V_ERROR || kind == DB_V_EMPTY) {
    std::memset(o, 0, static_cast<size_t>(size));
    if (kind == DB_V_ERROR && size > 0 && src) o[0] = *static_cast<const uint8_t*>(src);
    *outKind = kind;
    return;
  }
  int srcText = dbTypeIsText(srcType), dstText = dbTypeIsText(dstType);
  if (srcText && dstText) {
    const char* t = static_cast<const char*>(src);
    size_t n = strnlen(t, static_cast<size_t>(size));
    std::memcpy(o, t, n);
    o[n] = 0;
    *outKind = DB_V_TEXT;
    return;
  }
  if (srcText) {
    // The text is first copied to a scratch area of its own size limit.
    char* scratch = static_cast<char*>(memAlloc(DB_CONVERT_SCRATCH));
    *outKind = DB_V_NUMBER;
    if (!scratch) return;
    std::snprintf(scratch, DB_CONVERT_SCRATCH, "%s", static_cast<const char*>(src));
    double v = 0;
    int store = 1;
    switch (dstType) {
      case DB_T_NUMBER: v = mathParseNumber(scratch); break;
      case DB_T_AUTONUM: v = static_cast<double>(std::strtol(scratch, nullptr, 10)); break;
      case DB_T_DATE: {
        DateTime kept = calcDt;
        store = calcParseDateNumeric(scratch) != 0;
        if (store) v = static_cast<double>(calcDateToSerial());
        calcDt = kept;
        break;
      }
      case DB_T_TIME: {
        DateTime kept = calcDt;
        calcParseTime(scratch);
        v = calcTimeToDayFraction();
        calcDt = kept;
        break;
      }
      default: store = 0; break;
    }
    memFree(&scratch);
    if (store && size >= 8) std::memcpy(o, &v, 8);
    return;
  }
  if (dstText) {
    double v = 0;
    if (dbIsNumericType(srcType)) std::memcpy(&v, src, 8);
    char text[CALC_DATE_TEXT_MAX + 1] = {};
    DateTime kept = calcDt;
    switch (srcType) {
      case DB_T_DATE:
        calcSerialToDate(static_cast<long>(v));
        calcFormatDatePref2(text);
        break;
      case DB_T_TIME:
        timeFromDayFraction(v);
        calcDt.hour = sysDateTime.hour;
        calcDt.minute = sysDateTime.minute;
        calcDt.second = sysDateTime.second;
        if (calcFnPrefs.timeForm == 1)
          calcFormatTime12(text);
        else
          calcFormatTime24(text);
        break;
      case DB_T_NUMBER:
      case DB_T_AUTONUM: mathFormatGTo(v, text, sizeof text, 12); break;
      default: break;
    }
    calcDt = kept;
    size_t n = strnlen(text, static_cast<size_t>(size));
    std::memcpy(o, text, n);
    o[n] = 0;
    *outKind = DB_V_TEXT;
    return;
  }
  std::memcpy(o, src, static_cast<size_t>(size < 8 ? size : 8));
  *outKind = DB_V_NUMBER;
}
