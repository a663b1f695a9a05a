// Item values: locating an item's value (a field of its file's current
// record, its own value record, or the global variable named like it),
// copying it to and from the evaluator's top cell, converting a value to the
// item's type, the entry checks and the store, putting an old value back,
// the links a changed link item feeds, and the word wrapping of typed texts.
// Every write into a field, a value record or the shared text buffer is
// bounded by the room the item has (vwItemSize) or the buffer's capacity.
#include "db/views/vwvalue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbpaint.h"
#include "db/services/dbstate.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "db/storage/dbvalue.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

int16_t vwEmptyTextBlank;
int16_t vwEntryGotoItem = -1;

namespace {

// The kind byte of a variable item's located value (vwFetchState points here).
uint8_t vwVarState;
// A converted variable value that is a text (the empty text of a type-3 item).
char vwEmptyText[1];

constexpr double VW_LAST_DAY = 2958465.0;  // 31 December 9999

enum : int { VW_REFUSED_SILENT = -6 };  // refused after its own message was shown

void vwShowErrorTextDefault(const char* text);

DbViewItem* vwItem(DbView* view, int n) {
  return view && view->vw_items && n >= 0 && n < view->vw_nitems ? &view->vw_items[n] : nullptr;
}

void vwItemMessage(int number, DbView* view, int n) {
  const DbViewItem* it = vwItem(view, n);
  dbUp.message(number, DB_MSG_ERROR, it ? vwItemText(it, 0) : "");
}

// The shared text buffer's capacity in characters (0 when there is none).
int vwTextCap() { return dbFieldBuf && dbFieldCap > 0 ? dbFieldCap : 0; }

// Copies text into the shared text buffer, cut at its capacity.
char* vwTextPut(const char* text) {
  const int cap = vwTextCap();
  if (!cap) return nullptr;
  const size_t n = strnlen(text ? text : "", static_cast<size_t>(cap));
  std::memmove(dbFieldBuf, text ? text : "", n);
  dbFieldBuf[n] = 0;
  return dbFieldBuf;
}

void vwFetchErrorCode(int code) {
  vwFetchKind = DB_V_ERROR;
  vwFetchNum = 0;
  uint8_t* p = reinterpret_cast<uint8_t*>(&vwFetchNum);
  p[0] = static_cast<uint8_t>(code);
  vwFetchText = &vwFetchNum;
}

void vwFetchNumber(double x) {
  vwFetchKind = DB_V_NUMBER;
  vwFetchNum = x;
  vwFetchText = &vwFetchNum;
}

// A variable's cell as a located value.
void vwFetchVariable(const VarCell& cell) {
  switch (cell.tag) {
    case VT_NA: vwFetchKind = DB_V_NA; break;
    case VT_BLANK: vwFetchKind = DB_V_EMPTY; break;
    case VT_ERROR: vwFetchErrorCode(cell.len); break;
    case VT_HEAPSTR:
      vwFetchKind = DB_V_TEXT;
      vwFetchText = cell.u.heap ? cell.u.heap : vwEmptyText;
      break;
    case VT_SHORTSTR:
      vwFetchKind = DB_V_TEXT;
      vwFetchText = const_cast<char*>(cell.u.text);
      break;
    default: vwFetchNumber(cell.u.num); break;  // a number, or any other tag's bytes as they are
  }
}

// Step 5 of locating: a variable's number or text made the item's type.
void vwFetchConvert() {
  const int type = vwFetchType;
  if (vwFetchKind == DB_V_NUMBER) {
    const double x = vwFetchNum;
    if (vwTypeIsText(type)) {
      vwFetchErrorCode(VWE_NUMBER_IN_TEXT);
    } else if (type == DB_T_DATE && !(x >= 1.0 && x <= VW_LAST_DAY)) {
      vwFetchErrorCode(VWE_BAD_DATE);
    } else if (type == DB_T_TIME && !(x >= 0.0 && x < 1.0)) {
      vwFetchErrorCode(VWE_BAD_TIME);
    }
    return;
  }
  if (vwFetchKind != DB_V_TEXT) return;
  const char* text = static_cast<const char*>(vwFetchText);
  if (type == DB_T_NUMBER) {
    vwEmptyText[0] = 0;
    vwFetchText = vwEmptyText;
  } else if (type == DB_T_DATE || type == DB_T_TIME) {
    const DateTime kept = calcDt;
    if (type == DB_T_DATE) {
      if (calcParseDate(text) && calcDateValid())
        vwFetchNumber(static_cast<double>(calcDateToSerial()));
      else
        vwFetchErrorCode(VWE_BAD_DATE);
    } else {
      if (calcParseTime(text))
        vwFetchNumber(calcTimeToDayFraction());
      else
        vwFetchErrorCode(VWE_BAD_TIME);
    }
    calcDt = kept;
  }
}

// The edit text of the located value (step 6 of locating).
char* vwEditText(const DbViewItem* item) {
  const int cap = vwTextCap();
  if (!cap) return nullptr;
  char code[16];
  switch (vwFetchKind) {
    case DB_V_NA: return vwTextPut(msgGetText(VWM_NA_TEXT, nullptr));
    case DB_V_ERROR: {
      std::snprintf(code, sizeof code, "%d", vwFetchText ? *static_cast<const uint8_t*>(vwFetchText) : 0);
      char text[256];
      std::snprintf(text, sizeof text, msgGetText(VWM_ERROR_TEXT, nullptr), code);
      return vwTextPut(text);
    }
    case DB_V_EMPTY: vwTextPut(""); return nullptr;
    case DB_V_TEXT: return vwTextPut(static_cast<const char*>(vwFetchText));
    default: break;
  }
  const int type = vwFetchType;
  uint16_t word = 0x4000;
  const char* picture = nullptr;
  if (type == DB_T_DATE || type == DB_T_TIME) {
    uint16_t parsed = 0;
    const char* rest = nullptr;
    if (fmtParseSpec(vwItemFormat(item), &parsed, &rest) >= 0) {
      if (type == DB_T_TIME)
        word = static_cast<uint16_t>(parsed & 0x00F0);
      else if (rest && *rest)
        picture = rest;
      else
        word = parsed;
    }
  }
  if (word == 0x4000 && item->vi_width >= 1 && item->vi_width <= 14) {
    // The general format in 1 to 14 characters, as vwFormatNumber writes it
    // (a field of width + 1 characters, left aligned), without the padding
    // that the trimming below takes off again.
    char text[FMT_BUF_SIZE + 2];
    fmtGeneralFit(text, vwFetchNum + 0.0, item->vi_width + 1);
    fmtLastAlign = FMT_LEFT;
    vwTextPut(text);
  } else if (picture) {
    char text[CALC_DATE_TEXT_MAX + 1] = {};
    const DateTime kept = calcDt;
    calcSerialToDate(static_cast<long>(std::floor(vwFetchNum)));
    calcFormatDate(text, picture);
    calcDt = kept;
    vwTextPut(text);
  } else {
    char text[FMT_BUF_SIZE + 2];
    int width = item->vi_width > 0 ? item->vi_width : 0;
    if (width > FMT_TEXT_MAX - 1) width = FMT_TEXT_MAX - 1;
    vwFormatNumber(text, vwFetchNum, word, width);
    vwTextPut(text);
  }
  size_t n = std::strlen(dbFieldBuf);
  while (n > 0 && dbFieldBuf[n - 1] == ' ') dbFieldBuf[--n] = 0;
  return dbFieldBuf;
}

// Locates field f of h's current record (the rest of vwGetItemValue's
// locate for a field item); no such field locates as not available.
void vwFetchField(DbHandle* h, int f) {
  if (h && h->curBuf && f >= 0 && f < h->fileState->fieldCount) {
    vwFetchText = h->curBuf->data + h->fields[f].offset;
    vwFetchState = &h->curBuf->states[f];
    vwFetchKind = *vwFetchState;
    if (vwFetchKind == DB_V_NUMBER) std::memcpy(&vwFetchNum, vwFetchText, 8);
  } else {
    vwFetchKind = DB_V_NA;
    vwVarState = DB_V_NA;
    vwFetchState = &vwVarState;
  }
}

// ---- Storing

// The old value of an item, kept while a new one is checked.
struct VwOldValue {
  int kind = 0;
  double number = 0;
  uint8_t code = 0;
  char* text = nullptr;   // a copy of a text (null when it could not be kept)
  char* owned = nullptr;  // the copy when it did not fit in short
  char shortText[64];     // written only when a text is kept
};

void vwOldKeep(VwOldValue* old) {
  old->kind = vwFetchKind;
  old->text = nullptr;
  old->owned = nullptr;
  old->number = 0;
  old->code = 0;
  switch (old->kind) {
    case DB_V_NUMBER: old->number = vwFetchNum; break;
    case DB_V_ERROR: old->code = vwFetchText ? *static_cast<const uint8_t*>(vwFetchText) : 0; break;
    case DB_V_TEXT: {
      // Most values are short: they are kept without a heap block.
      const char* t = vwFetchText ? static_cast<const char*>(vwFetchText) : "";
      const size_t n = std::strlen(t);
      if (n < sizeof old->shortText)
        old->text = old->shortText;
      else
        old->text = old->owned = static_cast<char*>(memAlloc(n + 1));
      if (old->text) std::memcpy(old->text, t, n + 1);
      break;
    }
    default: break;
  }
}

// Writes a value of kind into the located place of a field or own value
// (vwFetchText, vwFetchState) with at most size characters of a text.
void vwStorePlace(int kind, double number, uint8_t code, const char* text, int textClass, int size) {
  uint8_t* p = static_cast<uint8_t*>(vwFetchText);
  if (!p || !vwFetchState) return;
  *vwFetchState = static_cast<uint8_t>(kind);
  vwFetchKind = static_cast<int16_t>(kind);
  switch (kind) {
    case DB_V_ERROR:
      p[0] = code;
      if (!textClass || size > 0) p[1] = 0;
      break;
    case DB_V_TEXT: {
      const size_t n = strnlen(text ? text : "", static_cast<size_t>(size > 0 ? size : 0));
      std::memmove(p, text ? text : "", n);
      p[n] = 0;
      break;
    }
    case DB_V_NUMBER: std::memcpy(p, &number, 8); break;
    default:
      if (textClass) {
        p[0] = 0;
      } else {
        const double zero = 0;
        std::memcpy(p, &zero, 8);
      }
      break;
  }
}

// The kind (DB_V_*) of the top cell, -1 for a cell no item takes.
int vwTopKind() {
  switch (calcTop->type) {
    case CV_NUMBER: return DB_V_NUMBER;
    case CV_STRING:
    case CV_SHORTSTR: return DB_V_TEXT;
    case CV_NA: return DB_V_NA;
    case CV_ERROR: return DB_V_ERROR;
    case CV_BLANK: return DB_V_EMPTY;
    default: return -1;
  }
}

const char* vwTopText() { return calcTop->v.str.ptr ? calcTop->v.str.ptr : ""; }

// Converts the top cell to the item's type: 1, or 0 for a value of the wrong form.
int vwConvertInput(int type) {
  const int kind = vwTopKind();
  if (kind == DB_V_TEXT) {
    const char* text = vwTopText();
    if (!*text && (vwEmptyTextBlank || !vwTypeIsText(type))) {
      calcCellRelease();
      calcTop->type = CV_BLANK;
      return 1;
    }
    if (vwTypeIsText(type)) return 1;
    const DateTime kept = calcDt;
    int ok = 1;
    double x = 0;
    if (type == DB_T_DATE) {
      ok = calcParseDate(text) && calcDateValid();
      if (ok) x = static_cast<double>(calcDateToSerial());
    } else if (type == DB_T_TIME) {
      ok = calcParseTime(text);
      if (ok) x = calcTimeToDayFraction();
    } else {
      // Read as a number with the configured separator; text left over that
      // is not blank is a value of the wrong form.
      char copy[256];
      std::snprintf(copy, sizeof copy, "%s", text);
      x = mathParseNumber(copy);
      const char* end = mathParseEnd;
      while (end && (*end == ' ' || *end == '\t')) ++end;
      ok = end && *end == 0 && end != copy;
    }
    calcDt = kept;
    if (!ok) return 0;
    calcSetNumber(x);
    return 1;
  }
  if (kind == DB_V_NUMBER && vwTypeIsText(type)) {
    char text[64];
    mathFormatGTo(calcTop->v.num, text, sizeof text, 12);
    return calcSetString(text) ? 1 : 0;
  }
  return kind >= 0;
}

int vwItemIsEmptyValue(int kind, const char* text) { return kind == DB_V_EMPTY || (kind == DB_V_TEXT && !*text); }

// Assigns the top cell to the variable item's global variable: 1 or 0.
int vwAssignVar(const DbViewItem* item) {
  VarRef ref{};
  ref.kind = VK_GLOBAL;
  std::snprintf(ref.name, sizeof ref.name, "%s", vwItemText(item, 0));
  return varAssign(&ref) ? 1 : 0;
}

// Puts the kept old value back into the item.
void vwRestoreValue(DbView* view, int n, const VwOldValue* old) {
  DbViewItem* it = vwItem(view, n);
  vwGetItemValue(view, n, 1);
  const int textClass = vwTypeIsText(vwFetchType);
  if (!(it->vi_flags & (DB_ITEM_FIELD | DB_ITEM_OWNVALUE))) {
    // A variable item: the old value is assigned again.
    if (!calcPush()) return;
    switch (old->kind) {
      case DB_V_NUMBER: calcSetNumber(old->number); break;
      case DB_V_TEXT: calcSetString(old->text ? old->text : ""); break;
      case DB_V_ERROR: calcSetError(old->code); break;
      case DB_V_NA: calcTop->type = CV_NA; break;
      default: calcTop->type = CV_BLANK; break;
    }
    vwAssignVar(it);
    calcPop();
    vwGetItemValue(view, n, 1);
    return;
  }
  if (old->kind == DB_V_TEXT && !old->text) {
    // The old text could not be kept: read it again from the stored record.
    if ((it->vi_flags & DB_ITEM_FIELD) && calcPush()) {
      const int fetched = vwFetchStored(view, n, 0);
      const int kind = fetched ? vwTopKind() : -1;
      vwGetItemValue(view, n, 1);
      if (kind == DB_V_TEXT)
        vwStorePlace(DB_V_TEXT, 0, 0, vwTopText(), textClass, vwItemSize(view, n));
      else if (kind >= 0)
        vwStorePlace(kind, kind == DB_V_NUMBER ? calcTop->v.num : 0,
                     kind == DB_V_ERROR ? static_cast<uint8_t>(calcTop->v.err) : 0, nullptr, textClass,
                     vwItemSize(view, n));
      else
        vwStorePlace(DB_V_EMPTY, 0, 0, nullptr, textClass, 0);
      calcPop();
    } else {
      vwStorePlace(DB_V_EMPTY, 0, 0, nullptr, textClass, 0);
    }
    return;
  }
  vwStorePlace(old->kind, old->number, old->code, old->text, textClass, vwItemSize(view, n));
}

// The relation whose target is file slot (slot 1 and above), or null.
DbViewRelation* vwRelationTo(DbView* view, int slot) {
  if (!view->vw_rels || slot < 1) return nullptr;
  for (int j = 0; j + 1 < view->vw_nfiles; ++j)
    if (dbRelSlot(view, &view->vw_rels[j]) == slot) return &view->vw_rels[j];
  return nullptr;
}

// The entry checks and the store (result as vwPutItemValue's steps give it);
// h and field are the item's file and field when it is a field item.
int vwCheckEntry(DbView* view, int n, int force, DbHandle* h, int field) {
  DbViewItem* it = vwItem(view, n);
  const int kind = vwTopKind();
  if (kind < 0) return 0;
  const char* text = kind == DB_V_TEXT ? vwTopText() : "";
  const double number = kind == DB_V_NUMBER ? calcTop->v.num : 0;
  const uint8_t code = kind == DB_V_ERROR ? static_cast<uint8_t>(calcTop->v.err) : 0;
  // Equal to the old value: nothing changes. Texts are equal only byte for
  // byte (the collating compare would take a change of letter case for none).
  const void* newValue = kind == DB_V_TEXT ? static_cast<const void*>(text)
                         : kind == DB_V_ERROR ? static_cast<const void*>(&code)
                                              : static_cast<const void*>(&number);
  const void* oldValue = vwFetchKind == DB_V_NUMBER ? static_cast<const void*>(&vwFetchNum) : vwFetchText;
  if (oldValue || (vwFetchKind != DB_V_TEXT && vwFetchKind != DB_V_ERROR)) {
    int same = dbCompareValues(vwFetchType, kind, newValue, vwFetchKind, oldValue ? oldValue : "", 0) == 0;
    if (same && kind == DB_V_TEXT) same = std::strcmp(text, static_cast<const char*>(oldValue)) == 0;
    if (same) return 2;
  }
  const int mode = (it->vi_flags & DB_ITEM_ENTRY_MODE) >> 3;
  if (mode == 1 || (mode == 3 && !force)) return -1;
  if (it->vi_flags & DB_ITEM_CALC) {
    const DbItemExpr* e = it->vi_calc ? it->vi_calc->ic_expr : nullptr;
    if (!(view->vw_flags2 & DB_VIEW2_CALC_STORE) && !(e && (e->ie_words[0] & 0x0002))) return -5;
  }
  if (mode == 2 && vwItemIsEmptyValue(kind, text)) return -3;
  if (it->vi_flags & (DB_ITEM_FIELD | DB_ITEM_OWNVALUE)) {
    if (!vwFetchText || (h && !h->curBuf)) return 0;
    // Only a text or an error code needs the item's room (a field's length).
    int size = 0;
    if (kind == DB_V_TEXT || kind == DB_V_ERROR)
      size = h && field >= 0 && field < h->fileState->fieldCount ? h->fields[field].length : vwItemSize(view, n);
    vwStorePlace(kind, number, code, text, vwTypeIsText(vwFetchType), size);
    return 1;
  }
  return vwAssignVar(it);
}

void vwShowErrorTextDefault(const char* text) { dbUp.msgBoxText(text); }

}  // namespace

void (*vwShowErrorText)(const char* text) = vwShowErrorTextDefault;

int vwItemTypeOf(const DbViewItem* item) { return (item->vi_flags & DB_ITEM_TYPE) >> 10; }
int vwTypeIsText(int type) { return type == DB_T_NAME || type == DB_T_TEXT; }

char* vwGetItemValue(DbView* view, int n, int raw) {
  vwFetchText = nullptr;
  DbViewItem* it = vwItem(view, n);
  if (!it) {
    vwFetchType = 0;
    vwFetchKind = DB_V_NA;
    vwVarState = DB_V_NA;
    vwFetchState = &vwVarState;
    return raw ? nullptr : vwEditText(nullptr);
  }
  vwFetchType = static_cast<int16_t>(vwItemTypeOf(it));
  if (it->vi_flags & DB_ITEM_FIELD) {
    DbHandle* h = nullptr;
    int f = -1;
    dbItemFileField(view, n, &h, &f);
    vwFetchField(h, f);
  } else if (it->vi_flags & DB_ITEM_OWNVALUE) {
    DbItemValue* v = it->vi_calc ? it->vi_calc->ic_value : nullptr;
    if (v) {
      vwFetchState = &v->iv_kind;
      vwFetchKind = v->iv_kind;
      if (vwTypeIsText(vwFetchType)) {
        vwFetchText = v->iv.text;
      } else {
        vwFetchText = &v->iv.number;
        vwFetchNum = v->iv.number;
      }
      if (!vwFetchText) vwFetchKind = DB_V_NA;
    } else {
      vwFetchKind = DB_V_NA;
      vwVarState = DB_V_NA;
      vwFetchState = &vwVarState;
    }
  } else {
    vwFetchText = &vwFetchNum;
    vwFetchState = &vwVarState;
    VarGlobalEntry* var = varFindGlobalTab(vwItemText(it, 0));
    if (!var) {
      vwFetchErrorCode(VWE_NO_VARIABLE);
      vwVarState = DB_V_ERROR;
      dbUp.message(VWM_NO_VARIABLE, DB_MSG_ERROR, nullptr);
      return raw ? nullptr : vwEditText(it);
    }
    vwFetchVariable(var->cell);
    vwFetchConvert();
    vwVarState = static_cast<uint8_t>(vwFetchKind);
  }
  if (raw) return nullptr;
  return vwEditText(it);
}

void vwGetFieldValue(DbView* view, int n, DbHandle* h, int f) {
  vwFetchText = nullptr;
  vwFetchType = static_cast<int16_t>(vwItemTypeOf(&view->vw_items[n]));
  vwFetchField(h, f);
}

void vwPushItemValue() {
  switch (vwFetchKind) {
    case DB_V_NUMBER: calcSetNumber(vwFetchNum); break;
    case DB_V_TEXT: calcSetString(vwFetchText ? static_cast<const char*>(vwFetchText) : ""); break;
    case DB_V_ERROR:
      calcCellZero();
      calcSetError(vwFetchText ? *static_cast<const uint8_t*>(vwFetchText) : 0);
      break;
    default:
      calcCellRelease();
      calcTop->type = static_cast<uint32_t>(vwFetchKind);
      break;
  }
}

namespace {

// vwPutItemValue; popped: the caller pops the top cell right after, so it
// is left as it is rather than zeroed first (the pop releases it).
int vwPutValue(DbView* view, int n, int force, bool popped) {
  const int forEval = (n & 0x8000) != 0;
  n &= 0x7FFF;
  DbViewItem* it = vwItem(view, n);
  if (!it) return 0;
  if (calcTop->type == CV_VOID) return 1;
  const int entry = (view->vw_flags & DB_VIEW_ENTRY) != 0;
  const int isField = (it->vi_flags & DB_ITEM_FIELD) != 0;
  DbHandle* h = nullptr;
  int slot = it->vi_fileslot;
  int f = -1;
  if (isField && slot < view->vw_nfiles && view->vw_files) {
    h = view->vw_files[slot];
    f = it->vi_fieldno;
  }
  int result;
  VwOldValue old;
  if (vwItemTypeOf(it) == 4 && !entry) {
    vwGetItemValue(view, n, 1);
    result = -1;
  } else {
    // Locking may read the records again: the value is located after it.
    // A view whose primary file keeps no record held for entry and that has
    // no links has nothing to lock: the try would only clear the status.
    if (h && dbLockHeld(h)) {
      if ((view->vw_flags2 & DB_VIEW2_LOCK_PRIMARY) || (view->vw_nfiles >= 2 && view->vw_rels))
        dbViewRecLock(view, 0, 0);
      else
        fileStatus = 0;
    }
    if (h)
      vwGetFieldValue(view, n, h, f);
    else
      vwGetItemValue(view, n, 1);
    vwOldKeep(&old);
    if (!vwConvertInput(vwFetchType)) {
      result = 0;
    } else {
      result = vwCheckEntry(view, n, force, h, f);
    }
  }
  if (result == 1) {
    DbRecBuf* b = h ? h->curBuf : nullptr;
    int accepted = 0;
    // A field of a view without relations, with no validation to run and no
    // row buffer to add, stays where it was located: the store's own locate
    // is the located value.
    const DbItemCalc* calc = it->vi_calc;
    const bool conds = calc && calc->ic_conds && calc->ic_ncond > 0;
    bool placeKept = isField && !(view->vw_nfiles >= 2 && view->vw_rels) && !conds;
    if (!isField || !b || b->recNumber <= 0 || b->locked) {
      // An item without conditions passes its validation.
      if (conds && !vwItemCondEval(view, n, entry, 1, nullptr)) {
        result = -2;
      } else if (h && view->vw_filemarks && slot < view->vw_nfiles && (view->vw_filemarks[slot] & DB_FILE_TABLE) &&
                 entry && h->curBuf == h->bufList) {
        // A repeating table keeps a spare buffer in front for its next new row.
        DbRecBuf* cur = h->curBuf;
        placeKept = false;
        if (dbRecBufNew(h)) {
          h->curBuf = cur;
          accepted = 1;
        } else {
          dbUp.message(VWM_NO_ROW_BUFFER, DB_MSG_ERROR, nullptr);
          result = -4;
        }
      } else {
        accepted = 1;
      }
    } else {
      // A stored record that is not being edited takes no value.
      dbUp.message(VWM_NOT_EDITING, DB_MSG_ERROR, nullptr);
      result = VW_REFUSED_SILENT;
    }
    if (accepted) {
      if (isField && b && b->recNumber == 0) {
        if (DbViewRelation* r = vwRelationTo(view, slot)) dbLinkFieldsInit(view, r);
        b->recNumber = h->pendingLow > INT16_MIN ? --h->pendingLow : h->pendingLow;
      }
      view->vw_flags |= DB_VIEW_MODIFIED;
      ++dbChangeCount;
      if (isField && view->vw_filemarks && slot < view->vw_nfiles) view->vw_filemarks[slot] |= DB_FILE_MODIFIED;
      vwRefreshLinks(view, n);
      if (placeKept && vwFetchState && vwFetchText) {
        vwFetchKind = *vwFetchState;
        if (vwFetchKind == DB_V_NUMBER) std::memcpy(&vwFetchNum, vwFetchText, 8);
      } else {
        vwGetItemValue(view, n, 1);
      }
    } else {
      vwRestoreValue(view, n, &old);
    }
  }
  if (old.owned) memFree(&old.owned);
  if (forEval ? result < 1 : !popped) calcCellZero();
  if (result >= 1) return result;
  if (result != VW_REFUSED_SILENT) {
    const int number = result == -5 ? VWM_CALCULATED : result == 0 ? VWM_BAD_FORM : result == -3 ? VWM_REQUIRED
                                                                                                 : VWM_REFUSED;
    if ((entry && result != -2) || (result == -5 && forEval)) vwItemMessage(number, view, n);
  }
  if (forEval) calcSetError(VWE_REFUSED);
  return 0;
}

}  // namespace

int vwPutItemValue(DbView* view, int n, int force) { return vwPutValue(view, n, force, false); }

char* vwSetItemValue(DbView* view, int n, const void* value, int kind) {
  DbViewItem* it = vwItem(view, n & 0x7FFF);
  if (!it || !calcPush()) return nullptr;
  if (kind == DB_V_NUMBER) {
    double x = 0;
    if (value) std::memcpy(&x, value, 8);
    calcSetNumber(x);
  } else {
    const char* text = value ? static_cast<const char*>(value) : "";
    const int textClass = vwTypeIsText(vwItemTypeOf(it));
    char* copy = nullptr;
    if (*text && (kind == DB_V_TEXT || kind == DB_V_EMPTY) && textClass) {
      copy = vwWrapText(text, it->vi_width);
      if (copy) {
        const size_t len = std::strlen(copy);
        if (len && copy[len - 1] == '~') copy[len - 1] = 0;
      }
    } else {
      copy = vwTextPut(text);
    }
    if (!copy) copy = const_cast<char*>("");
    if (*copy) {
      calcSetString(copy);
    } else if (kind == DB_V_TEXT) {
      // An empty text over a blank value changes nothing.
      vwGetItemValue(view, n & 0x7FFF, 1);
      int blank = vwFetchKind == DB_V_EMPTY;
      if (vwFetchKind == DB_V_TEXT && vwFetchText) {
        blank = 1;
        for (const char* p = static_cast<const char*>(vwFetchText); *p; ++p)
          if (*p != ' ') blank = 0;
      }
      if (blank)
        calcTop->type = CV_VOID;
      else
        calcSetString("");
    } else if (kind == DB_V_NA || kind == DB_V_ERROR || kind == DB_V_EMPTY) {
      calcTop->type = CV_VOID;
    } else {
      calcSetString("");
    }
  }
  const bool nothing = calcTop->type == CV_VOID;
  const int stored = vwPutValue(view, n, 0, true);
  calcPop();
  // A store of a value that answers 1 or 2 ends with item n located: only its
  // edit text is left to make.
  if (stored >= 1 && !nothing) return vwEditText(it);
  return vwGetItemValue(view, n & 0x7FFF, 0);
}

char* vwWrapText(const char* text, int width) {
  const int cap = vwTextCap();
  if (!cap) return nullptr;
  if (!text) text = "";
  if (width < 1) width = 1;
  // A text inside the buffer itself is read from a copy: the output can grow.
  char* own = nullptr;
  if (text >= dbFieldBuf && text < dbFieldBuf + cap + 16) {
    const size_t n = strnlen(text, static_cast<size_t>(dbFieldBuf + cap + 16 - text));
    own = static_cast<char*>(memAlloc(n + 1));
    if (!own) return nullptr;
    std::memcpy(own, text, n);
    own[n] = 0;
    text = own;
  }
  char* out = dbFieldBuf;
  // A text of one line that fits, without blanks, tabs or '~', stays as it is.
  const size_t plain = std::strcspn(text, " \t~");
  if (!text[plain] && plain <= static_cast<size_t>(width) && plain <= static_cast<size_t>(cap)) {
    std::memmove(out, text, plain);
    out[plain] = 0;
    memFree(&own);
    return out;
  }
  int o = 0;
  const char* p = text;
  bool first = true;
  while (true) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    if (!first) {
      if (o >= cap) break;
      out[o++] = '~';
    }
    first = false;
    const int start = o;
    int lastBlank = -1;
    const char* afterBlank = nullptr;
    int count = 0;
    bool ended = false;
    while (*p && count < width) {
      if (p[0] == '~' && p[1] == '~') {
        // Two '~' end the line at once, both kept: an empty line follows.
        if (o + 2 > cap) break;
        out[o++] = '~';
        out[o++] = '~';
        p += 2;
        ended = true;
        first = true;  // the pair already separates the lines
        break;
      }
      const char c = *p == '~' ? ' ' : *p;
      if (o >= cap) break;
      out[o++] = c;
      ++p;
      ++count;
      if (c == ' ') {
        lastBlank = o - 1;
        afterBlank = p;
      }
    }
    if (ended || !*p || o >= cap) continue;
    // The line is full: cut at its last blank, or after width characters.
    if (lastBlank > start && *p != ' ' && *p != '~') {
      o = lastBlank;
      p = afterBlank;
    } else if (*p == ' ' || *p == '~') {
      ++p;
    }
  }
  out[o] = 0;
  memFree(&own);
  return out;
}

int vwFetchStored(DbView* view, int n, int restore) {
  DbViewItem* it = vwItem(view, n);
  if (!it || !(it->vi_flags & DB_ITEM_FIELD)) {
    calcSetError(VWE_NOT_FIELD);
    return 0;
  }
  DbHandle* h = nullptr;
  int f = -1;
  int fetched = 0;
  uint8_t state = DB_V_NA;
  const int slot = it->vi_fileslot;
  const int32_t pos = view->vw_recpos && slot < view->vw_nfiles ? view->vw_recpos[slot] : 0;
  if (dbItemFileField(view, n, &h, &f) && h && f >= 0 && f < h->fileState->fieldCount && pos > 0 && vwTextCap()) {
    const DbFieldDef& d = h->fields[f];
    DbRecBuf* held = nullptr;
    // Another buffer holding the stored record keeps its value on file; the
    // buffer being edited does not.
    if (restore)
      for (DbRecBuf* b = h->bufList; b; b = b->next)
        if (b->recNumber == pos && b != h->curBuf) held = b;
    if (held) {
      state = held->states[f];
      const int len = dbTypeIsText(d.type) ? std::min<int>(d.length, vwTextCap()) : 8;
      std::memcpy(dbFieldBuf, held->data + d.offset, static_cast<size_t>(len));
      dbFieldBuf[len] = 0;
      fetched = 1;
    } else if (d.length <= vwTextCap() || !dbTypeIsText(d.type)) {
      fetched = dbFieldFetch(h, pos, f, dbFieldBuf, &state);
    }
  }
  if (fetched) {
    switch (state) {
      case DB_V_NUMBER: {
        double x;
        std::memcpy(&x, dbFieldBuf, 8);
        calcSetNumber(x);
        break;
      }
      case DB_V_TEXT: calcSetString(dbFieldBuf); break;
      case DB_V_ERROR:
        calcCellZero();
        calcSetError(static_cast<uint8_t>(dbFieldBuf[0]));
        break;
      default:
        calcCellRelease();
        calcTop->type = state;
        break;
    }
  } else {
    calcCellRelease();
    calcTop->type = CV_NA;
  }
  if (restore) {
    if (fetched) {
      vwPutItemValue(view, n, 1);
      vwGetItemValue(view, n, 0);
    } else {
      dbUp.message(VWM_NO_STORED, DB_MSG_ERROR, nullptr);
    }
  }
  return fetched;
}

int vwLinksRefresh(const DbView* view) {
  // A posting's write-back carries no link values into linked records.
  return view && view->vw_nfiles >= 2 && view->vw_rels && !dbPostingFlag;
}

void vwRefreshLinks(DbView* view, int n) {
  if (!vwLinksRefresh(view)) return;
  int refreshed = 0;
  for (int j = 0; j + 1 < view->vw_nfiles; ++j) {
    DbViewRelation* r = &view->vw_rels[j];
    if (!(r->vr_flags & DB_REL_KEYED) || !r->vr_linkitems) continue;
    int place = -1;
    for (int i = 0; i < DB_KEY_SEGMENTS && r->vr_linkitems[i] != -1; ++i)
      if (r->vr_linkitems[i] == n) {
        place = i;
        break;
      }
    if (place < 0) continue;
    const int slot = dbRelSlot(view, r);
    DbHandle* lh = dbViewHandle(view, slot);
    DbKeyDef* k = lh ? dbLinkKeySelect(view, r) : nullptr;
    if (!k) continue;
    DbKeyCtxSave save;
    dbKeyCtxSave(&save);
    if (place >= k->segCount) {
      char text[300];
      std::snprintf(text, sizeof text, msgGetText(DBM_LINK_TOO_LONG, nullptr), lh->fileState->stem);
      dbUp.msgBoxText(text);
      dbKeyCtxRestore(&save);
      break;
    }
    const int field = place == 0 && r->vr_targetfield >= 0 ? r->vr_targetfield : k->segFields[place];
    vwGetItemValue(view, n, 1);
    int differs = 1;
    if (lh->curBuf && field >= 0 && field < lh->fileState->fieldCount) {
      const uint8_t* p = lh->curBuf->data + lh->fields[field].offset;
      double x = 0;
      const int lk = lh->curBuf->states[field];
      if (lk == DB_V_NUMBER) std::memcpy(&x, p, 8);
      const void* linked = lk == DB_V_NUMBER ? static_cast<const void*>(&x) : static_cast<const void*>(p);
      const void* mine = vwFetchKind == DB_V_NUMBER ? static_cast<const void*>(&vwFetchNum) : vwFetchText;
      differs = dbCompareValues(lh->fields[field].type, vwFetchKind, mine ? mine : "", lk, linked, 0) != 0;
    }
    if (differs) {
      if (DbViewTable* t = dbRelTable(view, r)) {
        const int32_t p = dbTableFindMatch(view, t, 1, t->vt_key2 ? t->vt_key2 : t->vt_key);
        dbTableRecFetchRetry(view, t, p, 0);
        t->vt_redraw = 1;
      } else {
        dbRelRecFetch(view, r, 0);
      }
      // Records of that file being entered take the new link values.
      DbRecBuf* cur = lh->curBuf;
      for (DbRecBuf* b = lh->bufList; b; b = b->next)
        if (b->recNumber <= 0) {
          lh->curBuf = b;
          dbLinkFieldsInit(view, r);
        }
      lh->curBuf = cur;
      vwGetItemValue(view, n, 1);
      refreshed = 1;
    }
    dbKeyCtxRestore(&save);
  }
  if (refreshed) dbPaintContent(view);
}

void vwMarkCalcFiles(DbView* view) {
  if (!view || !view->vw_filemarks) return;
  for (int i = 0; i < view->vw_nfiles; ++i) view->vw_filemarks[i] &= static_cast<uint8_t>(~0x40);
  for (int i = 0; i < view->vw_nitems; ++i) {
    const DbViewItem& it = view->vw_items[i];
    const DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    if (!(it.vi_flags & DB_ITEM_AID) || !e || !(e->ie_words[0] & 0x0020)) continue;
    const int slot = e->ie_words[5];
    if (slot < view->vw_nfiles) view->vw_filemarks[slot] |= 0x40;
  }
}

int vwSelectionIndex(int32_t position) {
  // While records are marked by hand the selection is in memory.
  if (dbSelRunActive()) return dbSelRunIndex(position);
  DbView* v = dbCurView;
  if (!v || v->vw_order.kind != DB_ORDER_SELECTION || !v->vw_order.selFile || position <= 0) return -1;
  DbHandle* h = dbViewHandle(v, 0);
  if (!h) return -1;
  const int32_t recCount = h->fileState->recCount;
  for (int32_t k = 1; k <= v->vw_order.count; ++k)
    if (dbSelPosition(&v->vw_order, k, recCount) == position) return dbSelIndexOf(k);
  return -1;
}
