// The lookup function: the key field names a key of the result field's
// database (or a keyed relation of its view leads there), the values fill the
// key's first segments, and the field of the first record whose key begins
// with them is read from the file. No view moves and no record buffer changes.
#include "db/commands/dblookup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "db/commands/dbfldacc.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

enum : int { DBL_MODULE = 3, DBL_SEG_BYTES = CT_KEY_BUF + 16 };

bool dblOneRef(const CalcValue* cell, DbFieldRef* out) {
  if (cell->type != CV_BUFFER || dbRefListCount(cell) != 1) return false;
  std::memcpy(out, cell->v.buf.ptr, sizeof *out);
  return out->view && out->item >= 0 && out->item < out->view->vw_nitems;
}

bool dblSameFile(const DbHandle* a, const DbHandle* b) { return a && b && a->fileState == b->fileState; }

// The key of the result's database that the key field (or a keyed relation
// of its view) gives; 0 or the error.
int dblKey(const DbFieldRef& key, DbHandle* rh, DbKeyDef** kd) {
  DbHandle* kh = nullptr;
  int kfield = -1;
  int err = 0;
  if (!dbItemFileField(key.view, key.item, &kh, &kfield))
    err = DBL_E_KEY_FIELD;
  else if (!dblSameFile(kh, rh))
    err = DBL_E_OTHER_FILE;
  else if (!(*kd = dbKeySelect(rh, kfield)))
    err = DBL_E_NO_KEY;
  if (!err) return 0;
  DbView* v = key.view;
  for (int i = 0; v->vw_rels && i + 1 < v->vw_nfiles; ++i) {
    const DbViewRelation& r = v->vw_rels[i];
    if (!(r.vr_flags & DB_REL_KEYED) || !r.vr_linkitems || r.vr_linkitems[0] != key.item) continue;
    const int slot = dbRelSlot(v, &r);
    if (slot < 0 || slot >= v->vw_nfiles || !dblSameFile(dbViewHandle(v, slot), rh)) continue;
    if ((*kd = dbKeySelect(rh, r.vr_targetfield))) return 0;
    break;
  }
  return err;
}

// Reads the field of the first record whose key begins with the k values
// (cells from first): 0 with the value in dbFieldBuf and *state, or 8.
int dblSearch(DbHandle* rh, DbKeyDef* kd, int rfield, const CalcValue* first, int k, uint8_t* state) {
  CtIndexContext* ctx = ctGlobalContext;
  if (!ctx || !dbFieldBuf) return DBL_E_NO_RECORD;
  const int segs = std::min<int>(k, std::clamp<int>(kd->segCount, 0, DB_KEY_SEGMENTS));
  // Every value in a zeroed buffer of its own: a segment reads a text up to its
  // end or 8 bytes of a number, whatever the value's kind.
  auto* store = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(DB_KEY_SEGMENTS) + 2, DBL_SEG_BYTES));
  if (!store) return DBL_E_NO_RECORD;
  uint8_t* key = store + static_cast<size_t>(DB_KEY_SEGMENTS) * DBL_SEG_BYTES;
  uint8_t* found = key + DBL_SEG_BYTES;
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {}, states[DB_KEY_SEGMENTS];
  std::memset(states, DB_V_EMPTY, sizeof states);
  const int fields = rh->fileState ? rh->fileState->fieldCount : 0;
  for (int i = 0; i < segs; ++i) {
    const int f = kd->segFields[i];
    types[i] = f >= 0 && f < fields ? rh->fields[f].type : static_cast<uint8_t>(DB_T_NUMBER);
    uint8_t* buf = store + static_cast<size_t>(i) * DBL_SEG_BYTES;
    const CalcValue& c = first[i];
    if (c.type == CV_NUMBER) {
      std::memcpy(buf, &c.v.num, 8);
      states[i] = DB_V_NUMBER;
    } else if (calcIsText(&c)) {
      const char* t = c.v.str.ptr ? c.v.str.ptr : "";
      std::memcpy(buf, t, strnlen(t, CT_KEY_BUF - 1));
      states[i] = DB_V_TEXT;
    } else if (c.type == CV_ERROR) {
      buf[0] = static_cast<uint8_t>(c.v.err);
      states[i] = DB_V_ERROR;
    } else if (c.type == CV_BLANK) {
      states[i] = DB_V_EMPTY;
    } else {
      states[i] = DB_V_NA;
    }
    values[i] = buf;
  }
  DbKeyCtxSave saved;
  dbKeyCtxSave(&saved);
  ctx->curHandle = rh;
  ctx->curKeyDef = kd;
  ctx->partial = static_cast<int16_t>(segs);
  ctKeyAssemble(values, types, states, rh, kd, key, 0);
  int err = DBL_E_NO_RECORD;
  const int32_t p = ctSearchGreaterEqual(ctx, kd->keyNumber, key, found);
  if (p > 0 && ctKeyCompare(ctx, found, key) == 0 && dbFieldFetch(rh, p, rfield, dbFieldBuf, state)) err = 0;
  ctx->partial = 0;
  dbKeyCtxRestore(&saved);
  std::free(store);
  return err;
}

}  // namespace

void dbLookupFunc(int count) {
  if (count < 1) {
    calcPush();
    count = 1;
  }
  CalcValue* first = calcTop - count + 1;
  int err = 0;
  DbFieldRef key{}, result{};
  DbHandle* rh = nullptr;
  int rfield = -1;
  DbKeyDef* kd = nullptr;
  uint8_t state = DB_V_EMPTY;
  if (superModule != DBL_MODULE)
    err = 4;
  else if (count < 2 || !dblOneRef(first, &key))
    err = DBL_E_KEY_FIELD;
  else if (!dblOneRef(first + 1, &result) || !dbItemFileField(result.view, result.item, &rh, &rfield) || !rh ||
           rfield < 0)
    err = DBL_E_RESULT_FIELD;
  else
    err = dblKey(key, rh, &kd);
  if (!err) err = dblSearch(rh, kd, rfield, first + 2, count - 2, &state);
  while (calcTop > first) calcPop();
  calcCellZero();
  if (err) {
    calcSetError(err);
    return;
  }
  const int type = rh->fields[rfield].type;
  if (state == DB_V_EMPTY) {
    calcTop->type = CV_BLANK;
  } else if (state == DB_V_NA) {
    calcTop->type = CV_NA;
  } else if (state == DB_V_ERROR) {
    calcSetError(static_cast<uint8_t>(dbFieldBuf[0]));
  } else if (dbTypeIsText(type)) {
    dbFieldBuf[dbFieldCap] = 0;
    calcSetString(dbFieldBuf);
  } else {
    double x;
    std::memcpy(&x, dbFieldBuf, 8);
    calcSetNumber(x);
  }
}
