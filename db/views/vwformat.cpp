// Display text of item values and item conditions: the text a view shows for
// an item's current value (by kind, type and display format), an item's
// effective format, the display width of date and time items, a value's place
// in a choice list, and the colour, validation and go-to conditions. The
// display text lives in the shared text buffer until the next value is
// formatted; every copy into it is bounded by its capacity.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fmt.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbstate.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/value.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Zero means there is no shared buffer, and vwFormatItem stops on it before anything is written.
// The copies below put their terminator at an index up to this value, so the block must hold one
// byte more than dbFieldCap.
int vwCap() { return dbFieldBuf && dbFieldCap > 0 ? dbFieldCap : 0; }

// Message 69 with its argument into the shared buffer.
char* vwErrorText(const char* arg) {
  char text[256];
  // The message text itself is the format string, so it may hold no conversion other than one for
  // a string.
  std::snprintf(text, sizeof text, msgGetText(VWM_ERROR_TEXT, nullptr), arg);
  const size_t n = strnlen(text, static_cast<size_t>(vwCap()));
  std::memcpy(dbFieldBuf, text, n);
  dbFieldBuf[n] = 0;
  return dbFieldBuf;
}

// The text of a message kept until the next call for the same slot.
const char* vwMessageText(int number, char (*keep)[64]) {
  std::snprintf(*keep, sizeof *keep, "%s", msgGetText(number, nullptr));
  return *keep;
}

}  // namespace

const char* vwItemFormat(const DbViewItem* item) {
  // One slot serves the counter, date and time formats, so a returned pointer must be used before
  // the next call overwrites it.
  static char kept[64];
  if (!item) return "";
  // Offset 0 is where the item's name lies, so a zero vi_offformat means the item has no format of
  // its own.
  if (item->vi_offformat && item->vi_text) return item->vi_text + item->vi_offformat;
  switch (vwItemTypeOf(item)) {
    case DB_T_NUMBER: return dbDefaultFormat;
    case DB_T_AUTONUM: return vwMessageText(VWM_COUNTER_FORMAT, &kept);
    case DB_T_DATE: return vwMessageText(VWM_DATE_FORMAT, &kept);
    case DB_T_TIME: return vwMessageText(calcFnPrefs.timeForm == 1 ? VWM_TIME12_FORMAT : VWM_TIME24_FORMAT, &kept);
    default: return "";
  }
}

// Formats one column wider when the format leaves a place at the right, then takes that column
// back: for width 8 fmtNumber gets 9, and a 9-character result ending in a blank is cut to 8. A
// right-aligned result shorter than width moves one place right instead. A width of 0 means no
// fixed width, and nothing is adjusted.
char* vwFormatNumber(char* buffer, double number, unsigned format, int width) {
  const unsigned kind = (format & FMT_KIND) >> 4;
  const int extra = !(format & 0x0040) && !(format & FMT_SIGN) && !(kind == FMT_K_CURRENCY && fmtPrefs.currencyAfter);
  fmtNumber(buffer, number, format, width ? width + extra : 0);
  if (extra && width) {
    const size_t n = std::strlen(buffer);
    if (static_cast<int>(n) < width && (format & FMT_ALIGN) == FMT_RIGHT) {
      std::memmove(buffer + 1, buffer, n + 1);
      buffer[0] = ' ';
    } else if (n && buffer[n - 1] == ' ') {
      buffer[n - 1] = 0;
    }
  }
  return buffer;
}

// vwGetItemValue leaves the value in vwFetchKind, vwFetchText and vwFetchNum, and the switch turns
// that into text. The result is the shared buffer, or null when there is none. An n outside the
// view gives no item: a text is then copied unchanged and a number shows the error text.
char* vwFormatItem(DbView* view, int n, int width) {
  vwGetItemValue(view, n, 1);
  const int cap = vwCap();
  if (!cap) return nullptr;
  const DbViewItem* item = view && n >= 0 && n < view->vw_nitems ? &view->vw_items[n] : nullptr;
  char* out = dbFieldBuf;
  switch (vwFetchKind) {
    case DB_V_TEXT: {
      const char* t = vwFetchText ? static_cast<const char*>(vwFetchText) : "";
      int o = 0;
      // True once no backslash is left to drop. A name item starts with false, so "a\b\c" becomes
      // "ab\c"; other text is copied whole.
      bool dropped = !item || vwItemTypeOf(item) != DB_T_NAME;
      if (dropped) {  // nothing to drop: the text as it is
        o = static_cast<int>(strnlen(t, static_cast<size_t>(cap)));
        std::memmove(out, t, static_cast<size_t>(o));  // the value may lie in the buffer
        // After the whole copy t stands on the terminator or o equals cap, so the loop below adds
        // nothing.
        t += o;
      }
      for (; *t && o < cap; ++t) {
        if (*t == '\\' && !dropped) {
          dropped = true;  // the first backslash of a name goes
          continue;
        }
        out[o++] = *t;
      }
      out[o] = 0;
      break;
    }
    case DB_V_NA: {
      const size_t m = strnlen(msgGetText(VWM_NA_TEXT, nullptr), static_cast<size_t>(cap));
      std::memcpy(out, msgGetText(VWM_NA_TEXT, nullptr), m);
      out[m] = 0;
      break;
    }
    case DB_V_ERROR: {
      char code[16];
      // For an error the fetch pointer leads to a one-byte code, not to a text.
      std::snprintf(code, sizeof code, "%d", vwFetchText ? *static_cast<const uint8_t*>(vwFetchText) : 0);
      vwErrorText(code);
      break;
    }
    case DB_V_EMPTY: out[0] = 0; break;
    default: {
      uint16_t word = 0;
      const char* rest = nullptr;
      if (!item || vwTypeIsText(vwItemTypeOf(item)) || fmtParseSpec(vwItemFormat(item), &word, &rest) < 0) {
        vwErrorText("-");
      } else if (rest && *rest) {
        char text[CALC_DATE_TEXT_MAX + 1] = {};
        // calcSerialToDate works through the shared calcDt, so its value is saved here and put
        // back after the formatting.
        const DateTime kept = calcDt;
        calcSerialToDate(static_cast<long>(std::floor(vwFetchNum)));
        calcFormatDate(text, rest);
        calcDt = kept;
        const size_t m = strnlen(text, static_cast<size_t>(cap));
        std::memcpy(out, text, m);
        out[m] = 0;
      } else {
        char text[FMT_BUF_SIZE + 2];
        int w = width > 0 ? width : 0;
        // Leaves room for the column vwFormatNumber may add, so the width it passes on stays
        // within FMT_TEXT_MAX.
        if (w > FMT_TEXT_MAX - 1) w = FMT_TEXT_MAX - 1;
        vwFormatNumber(text, vwFetchNum, word, w);
        const size_t m = strnlen(text, static_cast<size_t>(cap));
        std::memcpy(out, text, m);
        out[m] = 0;
      }
      break;
    }
  }
  if (width > 0) {
    const char* tilde = std::strchr(out, '~');
    // Text with something after its first '~' is returned at its own length; "ab" and "ab~" are
    // both padded or cut to width.
    if (!tilde || tilde[1] == 0) mstrpad(out, STR_APPEND | STR_CUT, ' ', width < cap ? width : cap);
  }
  return out;
}

// Measures a sample date in the item's own format, with 10 columns as the least for dates and 9
// for times. The result is never below vi_width. The item must not be null.
int vwItemDisplayWidth(const DbViewItem* item) {
  int w = 0;
  const int type = vwItemTypeOf(item);
  if (type == DB_T_DATE) {
    char text[CALC_DATE_TEXT_MAX + 1] = {};
    const DateTime kept = calcDt;
    if (calcParseDate(msgGetText(VWM_SAMPLE_DATE, nullptr))) {
      const long serial = calcDateToSerial();
      uint16_t word = 0;
      const char* rest = nullptr;
      if (fmtParseSpec(vwItemFormat(item), &word, &rest) >= 0) {
        if (rest && *rest) {
          calcSerialToDate(serial);
          calcFormatDate(text, rest);
        } else {
          fmtNumber(text, static_cast<double>(serial), word, 0);
        }
      }
    }
    calcDt = kept;
    w = static_cast<int>(std::strlen(text));
    if (w < 10) w = 10;
  } else if (type == DB_T_TIME) {
    w = 9;
  }
  return w > item->vi_width ? w : item->vi_width;
}

// Gives the zero-based place of the item's value, or -1: "blue" in "red;green;blue" gives 2. Runs
// of separators count as one, so empty choices take no number, and '~' separates in both modes.
// The comparison is case-sensitive.
int vwChoiceIndex(DbView* view, int n, const char* choices, int semicolons) {
  if (!view || (view->vw_flags & DB_VIEW_DEFCOPY) || !choices) return -1;
  const char* value = vwGetItemValue(view, n, 0);
  if (vwFetchKind == DB_V_EMPTY || !value || !*value) return -1;
  const int size = vwItemSize(view, n);
  const char sep = semicolons ? ';' : ' ';
  const size_t vlen = strnlen(value, static_cast<size_t>(size > 0 ? size : 0));
  int index = 0;
  for (const char* p = choices; *p;) {
    while (*p == sep || *p == '~') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != sep && *p != '~') ++p;
    size_t wlen = static_cast<size_t>(p - start);
    // A choice longer than the field is compared by the part the field can hold: with size 3,
    // "North" matches a stored "Nor".
    if (size > 0 && wlen > static_cast<size_t>(size)) wlen = static_cast<size_t>(size);
    if (wlen == vlen && std::memcmp(start, value, wlen) == 0) return index;
    ++index;
  }
  return -1;
}

// Runs the item's conditions of one kind in stored order; the first that decides ends the loop.
// Kind 0 hands out a colour and still returns 1, kind 1 returns 0 when a condition is false, kind
// 2 sets vwEntryGotoItem and returns 4. With nothing to evaluate the result is 1.
int vwItemCondEval(DbView* view, int n, int report, int kind, uint16_t* colourOut) {
  if (!view || (view->vw_flags & DB_VIEW_DEFCOPY)) return 1;
  if (n < 0 || n >= view->vw_nitems) return 1;
  const DbItemCalc* calc = view->vw_items[n].vi_calc;
  if (!calc || !calc->ic_conds || calc->ic_ncond <= 0) return 1;
  int result = 1;
  for (int i = 0; i < calc->ic_ncond; ++i) {
    const DbItemCond& c = calc->ic_conds[i];
    if (c.ic_kind != kind || !c.ic_code || c.ic_codelen <= 0) continue;
    CalcValue* r = dbExprEvalItem(c.ic_code, static_cast<size_t>(c.ic_codelen), view, n);
    int truth = 0;
    // An error leaves truth at 0, so it fails a validation but sets no colour and causes no jump.
    // Codes 8 and 10 do so without the evaluation message.
    if (r && r->type == CV_ERROR) {
      if (r->v.err != 8 && r->v.err != 10) msgEvalError();
    } else {
      truth = calcTopSign() != 0;
    }
    // The result is popped on the error path too, keeping the value stack level, and only after
    // calcTopSign has read it.
    calcPop();
    if (kind == 0 && truth) {
      if (colourOut) *colourOut = static_cast<uint16_t>(c.ic_arg.colours & 0xFFFF);
      break;
    }
    if (kind == 1 && !truth) {
      if (report && vwShowErrorText) vwShowErrorText(c.ic_arg.text ? c.ic_arg.text : "");
      result = 0;
      break;
    }
    if (kind == 2 && truth) {
      vwEntryGotoItem = static_cast<int16_t>(c.ic_arg.item & 0xFFFF);
      result = 4;
      break;
    }
  }
  return result;
}
