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
#include "db/commands/dbkeys.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/views/vwaccess.h"
#include "db/views/vwscroll.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"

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
  dbStatusPaint();  // the record the view stands on, while the question waits
  char fmt[300], text[600];
  msgGetText(DBM_FIND_ASK, fmt, sizeof fmt);
  const char* name = vwItemName(s.view, item);
  std::snprintf(text, sizeof text, fmt, name ? name : "");
  const int reply = askParen(text);
  scrClearRows(uiMessageRow(), uiMessageRow());
  return reply == 1;
}

// ---- Through the index

// Makes record position p the view's current record (natural or key order).
void findLoad(DbView* v, int32_t p) {
  v->vw_order.ordinal = p;
  dbRecSkipSync(v, 0, 0, 0);
}

// The view's first database made current with the key that begins with the
// field; partial compares only the first segment.
DbKeyDef* findKeySelect(DbHandle* h, int field, int partial) {
  DbKeyDef* k = dbKeySelect(h, field);
  CtIndexContext* ctx = ctGlobalContext;
  if (!k || !ctx) return nullptr;
  ctx->curHandle = h;
  ctx->curKeyDef = k;
  ctx->partial = static_cast<int16_t>(partial);
  return k;
}

// 1 when key compares with the value as the mode asks (sign: the expected
// sign of ctKeyCompare(key, value), which already follows the key's direction).
int findKeyFits(const uint8_t* key, const uint8_t* value, int sign) {
  const int c = ctKeyCompare(ctGlobalContext, key, value);
  return sign == 0 ? c == 0 : sign > 0 ? c > 0 : c < 0;
}

// The first candidate after the value in the search direction; 0 none.
int32_t findKeySeek(const FindState& s, const DbKeyDef* k, const uint8_t* value, int backward, uint8_t* out) {
  CtIndexContext* ctx = ctGlobalContext;
  const int n = k->keyNumber;
  if (s.mode == DB_FIND_EQUAL) {
    int32_t p;
    if (!backward) {
      p = ctSearchGreaterEqual(ctx, n, value, out);
    } else {
      // The last key not above the value: the one before the first key above it.
      p = ctSearchGreater(ctx, n, value, out);
      if (p > 0) {
        uint8_t above[CT_KEY_BUF];
        std::memcpy(above, out, sizeof above);
        ctx->partial = 0;
        p = ctSearchLess(ctx, n, above, out);
        ctx->partial = 1;
      } else {
        p = ctSearchLast(ctx, n, out);
      }
    }
    return p > 0 && findKeyFits(out, value, 0) ? p : 0;
  }
  const int32_t p = backward ? ctSearchLess(ctx, n, value, out) : ctSearchGreater(ctx, n, value, out);
  return p > 0 ? p : 0;
}

// The key search on one keyed field of the view's first database: 1 when it
// ended on a record the user stopped at.
int findByKey(FindState& s, int field, int backward, int item, int fromStart) {
  DbView* v = s.view;
  DbHandle* h = dbViewHandle(v, 0);
  DbKeyDef* k = findKeySelect(h, field, 1);
  if (!k) {
    msgError(DBM_FIND_NO_KEY);
    return 0;
  }
  // Mode 1 means greater in value whatever the key's direction.
  const int descending = k->segDescending[0] != 0;
  const int sign = s.mode == DB_FIND_EQUAL ? 0 : (s.mode == DB_FIND_GREATER) != descending ? 1 : -1;
  uint8_t value[CT_KEY_BUF] = {}, cur[CT_KEY_BUF] = {};
  {
    const void* values[DB_KEY_SEGMENTS] = {s.value};
    uint8_t types[DB_KEY_SEGMENTS] = {static_cast<uint8_t>(h->fields[field].type)};
    uint8_t states[DB_KEY_SEGMENTS] = {static_cast<uint8_t>(dbTypeIsText(s.type) ? DB_V_TEXT : DB_V_NUMBER)};
    // Built like the stored keys (a personal name surname first), first segment only.
    ctKeyAssemble(values, types, states, h, k, value, 0);
  }
  DbViewSave back;
  if (!vwSavePos(v, &back)) return 0;
  CtIndexContext* ctx = ctGlobalContext;
  int32_t p = 0;
  if (fromStart) {
    if (sign != 0 && (sign < 0) != (backward != 0)) {
      // The matches lie at this end of the key.
      p = backward ? ctSearchLast(ctx, k->keyNumber, cur) : ctSearchFirst(ctx, k->keyNumber, cur);
      if (p > 0 && !findKeyFits(cur, value, sign)) p = 0;
    } else {
      p = findKeySeek(s, k, value, backward, cur);
    }
  } else {
    // From the current record, whose key the order holds.
    uint8_t here[CT_KEY_BUF] = {};
    if (v->vw_order.buffer) std::memcpy(here, v->vw_order.buffer, static_cast<size_t>(dbKeyLength(k)));
    const int c = ctKeyCompare(ctx, here, value);
    if (sign == 0 ? c == 0 : sign > 0 ? c > 0 : c < 0) {
      ctx->partial = 0;
      p = h->curBuf && !h->noRecord ? ctSearchEqual(ctx, k->keyNumber, here) : 0;
      if (p > 0) std::memcpy(cur, here, sizeof cur);
      ctx->partial = 1;
    } else {
      // Keys past the value lie ahead (sign +1, or equal from below) or behind.
      const int ahead = sign != 0 ? sign > 0 : c < 0;
      if (ahead != !backward) {
        p = 0;
      } else {
        p = findKeySeek(s, k, value, backward, cur);
      }
    }
  }
  int nearest = 0;
  if (p <= 0) {
    p = ctSearchGreaterEqual(ctx, k->keyNumber, value, cur);
    if (p <= 0) p = ctSearchLast(ctx, k->keyNumber, cur);
    nearest = p > 0;
  }
  int matches = 0, stopped = 0;
  while (p > 0) {
    findLoad(v, p);
    dbRecPosClear(v);
    // The key's order holds blank and error values too; they never match.
    if (nearest || findTest(s, item)) {
      if (v->vw_flags & DB_VIEW_TABLE_MODE) dbTableAnchor(v);
      vwFreePos(&back);
      vwSavePos(v, &back);
      if (nearest) {
        dbRepaintWindows(v, 1, 0);
        break;
      }
      ++matches;
      if (!findAsk(s, item)) {
        stopped = 1;
        break;
      }
    }
    findKeySelect(h, field, 1);
    const int32_t q = dbKeyAdjacent(backward ? 0 : DB_STEP_FORWARD, cur, cur);
    findKeySelect(h, field, 1);
    if (q <= 0 || !findKeyFits(cur, value, sign)) break;
    if (dbCheckAbort()) {
      vwRestorePos(v, &back);
      dbRepaintWindows(v, 1, 0);
      if (ctGlobalContext) ctGlobalContext->partial = 0;
      return 0;
    }
    p = q;
  }
  if (ctGlobalContext) ctGlobalContext->partial = 0;
  if (stopped) {
    vwFreePos(&back);
    return 1;
  }
  vwRestorePos(v, &back);
  dbRepaintWindows(v, 1, 0);
  msgError(matches ? DBM_FIND_NO_MORE : nearest ? DBM_FIND_NEAREST : DBM_FIND_NONE);
  return 0;
}

// ---- Record by record

// A repeating table shown from its top again after a match in it.
void findTableTop(DbViewTable* t) {
  const int headings = (t->vt_flags & DB_TABLE_HEADINGS) != 0;
  t->vt_currow = static_cast<int16_t>(headings ? 1 : 0);
  t->vt_run[0] = headings ? 0 : 1;
  t->vt_redraw = 1;
}

// The first field that matches in the current record (or table row); -1 none.
int findHit(FindState& s) {
  for (int i = 0; i < s.count; ++i)
    if (findTest(s, s.refs[i].item)) return s.refs[i].item;
  return -1;
}

// Tests the current record, and with fields of a repeating table each of its
// linked rows in the direction. 1 a match went on, 0 none, -1 the user stopped.
int findRecord(FindState& s, DbViewTable* t, int backward, int& matches, DbViewSave& back) {
  DbView* v = s.view;
  int went = 0;
  if (t && backward) {
    const int32_t last = dbTableFindLast(v, t, t->vt_key2);
    if (last > 0) dbTableRecFetch(v, t, last, 0);
  }
  for (;;) {
    const int hit = findHit(s);
    if (hit >= 0) {
      ++matches;
      if (t)
        findTableTop(t);
      else if (v->vw_flags & DB_VIEW_TABLE_MODE)
        dbTableAnchor(v);
      if (!findAsk(s, hit)) return -1;
      vwFreePos(&back);
      vwSavePos(v, &back);
      went = 1;
    }
    if (!t || !dbTableStep(v, t, backward ? 0 : 1, 0)) return went;
  }
}

int findScan(FindState& s, int backward, int fromStart) {
  DbView* v = s.view;
  // Fields of a repeating table are searched row by row: all in the same table.
  DbViewTable* t = dbItemTable(v, s.refs[0].item);
  for (int i = 1; i < s.count; ++i) {
    DbViewTable* ti = dbItemTable(v, s.refs[i].item);
    if (ti != t) {
      msgError(t && ti ? DBM_FIND_TABLES : DBM_FIND_TABLE);
      return 0;
    }
  }
  if (t && (t->vt_rel < 0 || !t->vt_key2)) t = nullptr;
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
    if (findRecord(s, t, backward, matches, back) < 0) {
      vwFreePos(&back);
      return 1;
    }
    // Ends on the last record of the order (the first going backward): a
    // step that fails or stays where it was.
    DbHandle* h = dbViewHandle(v, 0);
    const int32_t ordinal = v->vw_order.ordinal, here = h && h->curBuf ? h->curBuf->recNumber : 0;
    if (!dbRecSkip(v, backward ? -1 : 1, 0, 0)) break;
    if (v->vw_order.ordinal == ordinal && h && h->curBuf && h->curBuf->recNumber == here) break;
  }
  vwRestorePos(v, &back);
  dbRepaintWindows(v, 1, 0);
  msgError(matches ? DBM_FIND_NO_MORE : DBM_FIND_NONE);
  return 0;
}

// Through the index when one keyed field of the first database is searched
// in its key's order (or from the start of a view in natural order), else
// record by record.
int findRun(FindState& s, int backward, int directionGiven, int fromStart) {
  DbView* v = s.view;
  DbHandle* h = nullptr;
  int field = -1;
  const int item = s.refs[0].item;
  if (s.count == 1 && !s.ignoreCase && s.mode >= DB_FIND_EQUAL && s.mode <= DB_FIND_LESS &&
      dbItemFileField(v, item, &h, &field) && h && field >= 0 && h == dbViewHandle(v, 0)) {
    const DbViewOrder& o = v->vw_order;
    const int byKey = o.kind == DB_ORDER_KEY && o.keyField == field;
    const int natural = o.kind == DB_ORDER_NATURAL && fromStart && !directionGiven &&
                        (h->fields[field].flags & DB_FIELD_KEYED) && dbFindKeyDef(field, h);
    if (byKey || natural) return findByKey(s, field, backward, item, fromStart);
  }
  return findScan(s, backward, fromStart);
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
    int backward = 0, fromStart = 0, directionGiven = 0;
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
        case FIND_OPT_FORWARD: backward = 0; directionGiven = 1; break;
        case FIND_OPT_START: fromStart = 1; break;
        case FIND_OPT_BACKWARD: backward = 1; directionGiven = 1; break;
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
      result = findRun(s, backward, directionGiven, fromStart);
  }
  memFree(&s.refs);
  memFree(&s.value);
  memFree(&s.work);
  memFree(&valueCopy);
  return result;
}
