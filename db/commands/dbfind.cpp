// The FIND command: a record-by-record search through the view's order,
// forward or backward, from the current record or from the start. The value
// is converted to the field type into a buffer that holds the whole
// converted value, whatever the field's length.
#include "db/commands/dbfind.h"

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbcmdhelp.h"
#include "db/commands/dbfield.h"
#include "db/commands/dbpaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "db/views/vwscroll.h"
#include "db/views/vwvalue.h"
#include "lang/cmd.h"
#include "lang/number.h"
#include "platform/scr.h"
#include "supervisor/ask.h"
#include "supervisor/msgshow.h"
#include "supervisor/state.h"

char dbFindLastLine[DB_FIND_LINE];

namespace {

enum : int { FIND_BUF_MIN = 88, FIND_POLL = 64, FIND_OPT_FORWARD = 1, FIND_OPT_START, FIND_OPT_BACKWARD,
             FIND_OPT_CASE, FIND_OPT_WORDS };

struct FindState {
  DbView* view;
  DbFieldRef* refs;
  int count;
  int type;
  int mode;
  int ignoreCase;
  char* value;     // the converted value (texts terminated, others 8 bytes)
  char* work;      // a field text upper-cased
  size_t workCap;
};

int isWordChar(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & (CHR_LETTER | CHR_DIGIT)) != 0;
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

void upperIn(char* s) {
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    *s = static_cast<char>(chrUpperMap ? chrUpperMap[c] : (c >= 'a' && c <= 'z' ? c - 32 : c));
  }
}

// 1 when the item's current value satisfies the comparison.
int findTest(FindState& s, int item) {
  vwGetItemValue(s.view, item, 1);
  const int kind = vwFetchKind;
  if ((kind != DB_V_NUMBER && kind != DB_V_TEXT) || !vwFetchText) return 0;
  if (dbTypeIsText(s.type)) {
    if (kind != DB_V_TEXT) return 0;
    const char* text = static_cast<const char*>(vwFetchText);
    const size_t n = strnlen(text, static_cast<size_t>(vwItemSize(s.view, item)) + 1);
    if (s.workCap < n + 1) {
      memFree(&s.work);
      s.work = static_cast<char*>(memAlloc(n + 1));
      s.workCap = s.work ? n + 1 : 0;
      if (!s.work) return 0;
    }
    std::memcpy(s.work, text, n);
    s.work[n] = 0;
    if (s.ignoreCase) upperIn(s.work);
    if (s.mode == DB_FIND_CONTAINS || s.mode == DB_FIND_WORD)
      return dbFindContains(s.work, s.value, s.mode == DB_FIND_WORD);
    const int r = dbFieldCompare(s.work, s.value, s.type, 1);
    return s.mode == DB_FIND_EQUAL ? r == 0 : s.mode == DB_FIND_GREATER ? r > 0 : r < 0;
  }
  if (kind != DB_V_NUMBER) return 0;
  const int r = dbFieldCompare(vwFetchText, s.value, s.type, 1);
  return s.mode == DB_FIND_EQUAL ? r == 0 : s.mode == DB_FIND_GREATER ? r > 0 : r < 0;
}


// Shows the record and asks whether to search on: 1 go on.
int findAsk(FindState& s, int item) {
  dbRepaintWindows(s.view, 1, 0);
  char fmt[300], text[600];
  msgGetText(DBM_FIND_ASK, fmt, sizeof fmt);
  const char* name = vwItemName(s.view, item);
  std::snprintf(text, sizeof text, fmt, name ? name : "");
  const int reply = askParen(text);
  scrClearRows(uiMessageRow(), uiMessageRow());
  return reply == 1;
}

int findScan(FindState& s, int backward, int fromStart) {
  DbView* v = s.view;
  DbViewSave back;
  if (!vwSavePos(v, &back)) return 0;
  if (fromStart) {
    if (backward)
      vwOrderToLast(v, 0);
    else
      dbRecRefresh(v, 0);
  }
  int matches = 0, steps = 0;
  for (;;) {
    if (++steps % FIND_POLL == 0) {
      dbUp.statusLine(0, 0);
      if (dbCheckAbort()) {
        vwRestorePos(v, &back);
        dbRepaintWindows(v, 1, 0);
        return 0;
      }
    }
    int hit = -1;
    for (int i = 0; i < s.count && hit < 0; ++i)
      if (findTest(s, s.refs[i].item)) hit = s.refs[i].item;
    if (hit >= 0) {
      ++matches;
      if (!findAsk(s, hit)) {
        vwFreePos(&back);
        return 1;
      }
      vwFreePos(&back);
      vwSavePos(v, &back);
    }
    if (!dbRecSkip(v, backward ? -1 : 1, 0, 0)) break;
  }
  vwRestorePos(v, &back);
  dbRepaintWindows(v, 1, 0);
  msgError(matches ? DBM_FIND_NO_MORE : DBM_FIND_NONE);
  return 0;
}

}  // namespace

int dbFieldCompare(const void* a, const void* b, int type, int collate) {
  int r;
  if (dbTypeIsText(type)) {
    const char* ta = static_cast<const char*>(a);
    const char* tb = static_cast<const char*>(b);
    r = collate ? strCollate(ta, tb) : dictcomp(ta, tb);
  } else {
    double x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    r = mathCompareNum(x, y);
  }
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int dbFindContains(const char* text, const char* value, int wholeWord) {
  if (!*value) return 1;
  const size_t n = std::strlen(value);
  for (const char* p = std::strstr(text, value); p; p = std::strstr(p + 1, value)) {
    if (!wholeWord) return 1;
    const int before = p == text || !isWordChar(static_cast<unsigned char>(p[-1]));
    const int after = !isWordChar(static_cast<unsigned char>(p[n]));
    if (before && after) return 1;
  }
  return 0;
}

int dbFind(int) {
  if (cmdLineBuffer[0]) std::snprintf(dbFindLastLine, sizeof dbFindLastLine, "%s", cmdLineBuffer);
  if (dbHandleCurrent() != 0) return 0;
  DbView* v = dbCurView;
  DbHandle* h = dbViewHandle(v, 0);
  const int32_t records = v->vw_order.kind == DB_ORDER_SELECTION ? v->vw_order.count : h->fileState->recCount;
  if (records <= 0) {
    msgError(DBM_NO_RECORD);
    return 0;
  }
  FindState s{};
  s.view = v;
  const char* listText = prmText();
  char list[CMD_TEXT_BUF];
  std::snprintf(list, sizeof list, "%s", listText ? listText : "");
  s.mode = cmdCursor ? *cmdCursor++ : 0;
  const char* valueText = prmText();
  const size_t valueLen = valueText ? std::strlen(valueText) : 0;
  char* valueCopy = static_cast<char*>(memAlloc(valueLen + 1));
  if (!valueCopy) return 0;
  std::memcpy(valueCopy, valueText ? valueText : "", valueLen + 1);
  const char* optText = prmText();
  char options[CMD_TEXT_BUF];
  std::snprintf(options, sizeof options, "%s", optText ? optText : "");

  int result = 0;
  if (dbScanFieldName(list)) s.count = dbValidateFieldList(&s.refs, 0);
  if (s.count <= 0) {
    msgError(DBM_NOT_FIELD_LIST);
  } else {
    s.type = vwItemType(v, s.refs[0].item);
    int msg = 0;
    if (s.mode < 0 || s.mode > DB_FIND_CONTAINS) s.mode = DB_FIND_EQUAL;
    if (s.mode == DB_FIND_CONTAINS && !dbTypeIsText(s.type)) msg = DBM_FIND_NOT_TEXT;
    for (int i = 0; !msg && i < s.count; ++i) {
      if (s.refs[i].view != v)
        msg = DBM_FIND_NOT_VIEW;
      else if (vwItemType(v, s.refs[i].item) != s.type)
        msg = DBM_FIND_TYPES;
    }
    if (!msg && !valueCopy[0]) msg = DBM_FIND_NO_VALUE;
    // The converted value: the whole text, or one 8-byte number.
    const size_t cap = valueLen + 1 > static_cast<size_t>(FIND_BUF_MIN) ? valueLen + 1 : static_cast<size_t>(FIND_BUF_MIN);
    if (!msg) {
      s.value = static_cast<char*>(memAllocZero(cap));
      if (!s.value) msg = DBM_NO_MEMORY;
    }
    if (!msg) {
      int kind = 0;
      dbValueConvert(DB_T_TEXT, valueCopy, DB_V_TEXT, s.type, static_cast<int>(cap - 1), s.value, &kind);
    }
    int backward = 0, fromStart = 0;
    char letters[40];
    msgGetText(DBM_FIND_OPTIONS, letters, sizeof letters);
    for (const char* p = options; !msg && *p; ++p) {
      if (*p == ' ') continue;
      int which = 0;
      for (int i = 0; i < 5 && letters[i]; ++i) {
        const unsigned char a = static_cast<unsigned char>(letters[i]), b = static_cast<unsigned char>(*p);
        if ((chrUpperMap ? chrUpperMap[a] : a) == (chrUpperMap ? chrUpperMap[b] : b) ||
            ((a | 0x20) == (b | 0x20) && ((a | 0x20) >= 'a' && (a | 0x20) <= 'z')))
          which = i + 1;
      }
      switch (which) {
        case FIND_OPT_FORWARD: backward = 0; break;
        case FIND_OPT_START: fromStart = 1; break;
        case FIND_OPT_BACKWARD: backward = 1; break;
        case FIND_OPT_CASE: s.ignoreCase = dbTypeIsText(s.type); break;
        case FIND_OPT_WORDS:
          if (s.mode == DB_FIND_CONTAINS) s.mode = DB_FIND_WORD;
          break;
        default: msg = DBM_FIND_OPTION; break;
      }
    }
    if (!msg && s.ignoreCase) upperIn(s.value);
    if (msg)
      msgError(msg);
    else if (dbViewOps.writeRecord(v))
      result = findScan(s, backward, fromStart);
  }
  memFree(&s.refs);
  memFree(&s.value);
  memFree(&s.work);
  memFree(&valueCopy);
  return result;
}
