// The convert command (61): an old version-3 database into a new own-format
// database and its standard view. Fields, records and keys are converted
// here; the view pass is dbv3view.cpp. The new files are written from
// scratch and deleted again on failure; the old files are only read.
#include "db/transfer/dbconvert.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbv3read.h"
#include "db/transfer/dbtrhelp.h"
#include "db/transfer/dbv3view.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/password.h"

// Runs a conversion in a fixed order: fields, view, records, key definitions, key file, then saves
// the definition and the view file. Fields come first because the later passes find their types,
// lengths and positions in the new handle. Each pass reports failure to dbConvertRun, which alone
// undoes the whole run. A confirmed stop is no failure: it sets this flag, reset at the start of
// each run, and the database is kept with the records written so far and without keys.
int dbConvertAborted;

namespace {

void show(int n, const char* arg = nullptr) {
  // Zero and negative codes stand for "no message" and stay silent.
  if (n <= 0) return;
  if (arg)
    msgErrorf(msgGetText(n, nullptr), arg);
  else
    msgError(n);
}

// The new type of a version-3 type nibble: 1 to 6 stay, the others (the
// masked kinds 7 to 9, and 0) are texts.
int newType(int v3type) {
  // The mask drops the high bits: 0x13 gives type 3, while 0x18 gives kind 8 and so a text.
  const int t = v3type & 0x0F;
  return t >= 1 && t <= 6 ? t : DB_T_TEXT;
}

// Message `number` on the prompt row.
void promptRow(int number) {
  const int row = ScreenLayout[LAY_PROMPT_ROW];
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  scrPutString(msgGetText(number, nullptr), scrColorRoles[ROLE_STANDARD], row, 0);
}

// On record 1 and every 64th: 1 when the user confirms a stop; else the
// progress (message 38, i of n) and the pass's prompt row.
int passStep(int32_t i, int32_t n, int prompt) {
  if (i != 1 && i % PROGRESS_EVERY != 0) return 0;
  if (dbCheckAbort()) return 1;
  char fmt[64];
  std::snprintf(fmt, sizeof fmt, "%s", msgGetText(DBM_PROGRESS, nullptr));
  msgInfof(fmt, static_cast<long>(i), static_cast<long>(n));
  promptRow(prompt);
  return 0;
}

// Every handle on the database sees its key definitions and index context.
void keysShare(DbHandle* h) {
  // The handles hold plain pointers to one shared list, so this must run again whenever the list
  // is replaced or freed, or the others keep stale pointers.
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o != h && o->fileState == h->fileState) {
      o->keyDefs = h->keyDefs;
      o->indexCtx = h->indexCtx;
    }
}

// Undoes the handover of the screen window to the new view. The window is detached first so that
// freeing the view cannot touch it. It returns to cur if that view has none; otherwise it is freed
// along with its scroll bars.
void windowGiveBack(DbView* view, DbView* cur) {
  if (!view) return;
  DbViewWindow* w = view->vw_window;
  vwSetWindow(view, nullptr);
  if (cur && !cur->vw_window) {
    cur->vw_window = w;
  } else if (w) {
    if (w->ww_hscroll) sbFree(w->ww_hscroll);
    if (w->ww_vscroll) sbFree(w->ww_vscroll);
    memFree(&w);
  }
}

}  // namespace

// Compares with the earlier fields, ignoring case, and on the first match appends the zero-based
// index. Field 12 named "AMOUNT" after an "Amount" becomes "AMOUNT12". A long name loses its tail
// so that the digits and the closing zero fit.
void dbConvertFieldName(DbHandle* h, char* name, int index) {
  for (int i = 0; i < index; ++i) {
    if (strCompareNoCase(h->fields[i].name, name) != 0) continue;
    char suffix[8];
    const int n = std::snprintf(suffix, sizeof suffix, "%d", index);
    size_t len = std::strlen(name);
    if (len + static_cast<size_t>(n) > DB_FIELD_NAME - 1) len = DB_FIELD_NAME - 1 - static_cast<size_t>(n);
    std::memcpy(name + len, suffix, static_cast<size_t>(n) + 1);
    return;
  }
}

int dbConvertFields(V3Ctx* ctx, DbHandle* h) {
  DbFileState* fs = h->fileState;
  const int n = ctx->fieldCount;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n)));
  if (!h->fields) return 0;
  // Four bytes plus one state byte per field come before the field lengths are added. A
  // 20-character text and a number give 4 + 2 + 20 + 8 = 34.
  long recLength = 4 + n;
  for (int i = 0; i < n; ++i) {
    DbFieldDef& d = h->fields[i];
    d.type = static_cast<uint8_t>(newType(dbV3FieldType(ctx, i + 1)));
    const int len = v3FieldLen(ctx, i + 1);
    // Everything but text is stored as an 8-byte double, whatever its old width. A text of length
    // 0 gets one byte, so no field is empty in the record.
    d.length = static_cast<int16_t>(dbTypeIsText(d.type) ? (len > 0 ? len : 1) : 8);
    char name[DB_FIELD_NAME];
    nstrncpy(name, v3FieldName(ctx, i + 1), DB_FIELD_NAME - 1);
    // Dots and trailing blanks are dealt with before the duplicate check, so names that become
    // equal only by this clean-up are still told apart.
    for (char* p = name; *p; ++p)
      if (*p == '.') *p = '_';
    for (size_t k = std::strlen(name); k > 0 && name[k - 1] == ' '; --k) name[k - 1] = 0;
    dbConvertFieldName(h, name, i);
    nstrncpy(d.name, name, DB_FIELD_NAME - 1);
    recLength += d.length;
  }
  h->recLength = static_cast<uint16_t>(recLength);
  fs->fieldCount = static_cast<int16_t>(n);
  return 1;
}

// Key entry (52 bytes): 1 the segment count, 2-17 the segments' field
// numbers (1-based, 0 ends), 18-33 their lengths, 34-49 'A' or 'D' each.
int dbConvertKeys(V3Ctx* ctx, DbHandle* h) {
  DbFileState* fs = h->fileState;
  // New definitions go to the end of the list, which keeps the keys in their old order.
  DbKeyDef** tail = &h->keyDefs;
  while (*tail) tail = &(*tail)->next;
  for (const auto& e : ctx->keys) {
    DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    if (!k) return 0;
    // 0 is a valid field number here, so unused segments are marked with -1.
    for (int s = 0; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = -1;
    int count = e[1] < static_cast<int>(DB_KEY_SEGMENTS) ? static_cast<int>(e[1]) : static_cast<int>(DB_KEY_SEGMENTS);
    int segs = 0;
    for (int s = 0; s < count; ++s) {
      const int f = e[static_cast<size_t>(2 + s)];
      if (f < 1 || f > fs->fieldCount) break;  // a 0, or a field beyond the count, ends the segments
      const DbFieldDef& d = h->fields[f - 1];
      int len = e[static_cast<size_t>(18 + s)];
      // A stored length counts only for texts and only within the field: 30 on a 20-character text
      // becomes 20, and a number takes 8.
      if (!dbTypeIsText(d.type) || len <= 0 || len > d.length) len = dbTypeIsText(d.type) ? d.length : 8;
      // segLengths holds one byte, so a longer text is keyed on its first 255 characters.
      if (len > 255) len = 255;
      const char order = static_cast<char>(e[static_cast<size_t>(34 + s)]);
      k->segFields[s] = static_cast<int16_t>(f - 1);
      k->segLengths[s] = static_cast<uint8_t>(len);
      k->segDescending[s] = static_cast<uint8_t>(order == 'A' ? 0 : order == 'D' ? 1 : 255);
      ++segs;
    }
    // A key whose very first segment is unusable is dropped without failing the conversion.
    if (segs == 0) {
      memFree(&k);
      continue;
    }
    k->segCount = static_cast<int16_t>(segs);
    // Old records may share a key value, and refusing duplicates would make the key pass fail on
    // them.
    k->dupsAllowed = 1;
    k->suffixLength = 4;
    // Only the field of the first segment is marked as keyed; dbConvertKeysDrop clears the same
    // one.
    h->fields[k->segFields[0]].flags |= DB_FIELD_KEYED;
    *tail = k;
    tail = &k->next;
    ++fs->keyCount;
  }
  fs->defChanged = 1;
  keysShare(h);
  return 1;
}

void dbConvertKeysDrop(DbHandle* h) {
  DbFileState* fs = h->fileState;
  fs->dataChanged = 1;
  // The flags are found through the definitions, so they must be cleared before the list is freed.
  for (DbKeyDef* k = h->keyDefs; k; k = k->next)
    if (k->segCount > 0 && k->segFields[0] >= 0 && k->segFields[0] < fs->fieldCount)
      h->fields[k->segFields[0]].flags &= static_cast<uint8_t>(~DB_FIELD_KEYED);
  dbKeyDefsFree(h);
  h->keyDefs = nullptr;
  fs->keyCount = 0;
  CtIndexContext* ctx = ctGlobalContext;
  // The index is closed before its slot is given up, and the mapping and file are closed before
  // the file is deleted.
  if (ctx && fs->keySlot) {
    if (fs->keyFile.flags & FILE_OPEN) ctIndexClose(ctx, fs->keySlot, 0);
    ctSlotClose(&ctGlobalContext, fs->keySlot);
  }
  fs->keySlot = 0;
  sysMapClose(&fs->keyMap);
  if (fs->keyFile.flags & FILE_OPEN) fileClose(&fs->keyFile);
  if (fs->keyFile.path[0]) fileDelete(&fs->keyFile);
  keysShare(h);
}

int dbConvertKeyFile(DbHandle* h) {
  DbFileState* fs = h->fileState;
  // Nonzero means that the buffers could not be provided.
  if (dbSharedBuffersFit(h)) {
    show(DBM_NO_MEMORY);
    return DBM_NO_MEMORY;
  }
  fs->dataChanged = 1;
  if (fs->keyCount <= 0 || !h->keyDefs) return 0;
  if (!dbKeyFileCreate(h)) {
    dbConvertKeysDrop(h);
    show(DBM_CONVERT_KEYS);
    return DBM_CONVERT_KEYS;
  }
  CtIndexContext* ctx = ctCallContext(1, CT_UNITS_STD);
  h->indexCtx = ctx;
  keysShare(h);
  const int32_t total = fs->recCount;
  uint8_t key[CT_KEY_BUF];
  // The keys are built from the new records, read back by number, so the record pass must be
  // complete by now.
  for (int32_t i = 1; i <= total; ++i) {
    if (passStep(i, total, DBM_CONVERT_KEY_PASS)) {
      // A stop drops the half-filled key file and all key definitions but returns 0, so the caller
      // keeps the database without keys.
      dbConvertAborted = 1;
      dbConvertKeysDrop(h);
      return 0;
    }
    dbRecBufClear(h);
    h->curBuf->recNumber = i;
    if (!dbRecRead(h, 0)) {
      dbConvertKeysDrop(h);
      return DBM_READ;
    }
    for (DbKeyDef* k = h->keyDefs; k; k = k->next) {
      ctx->curKeyDef = k;
      ctx->curHandle = h;
      ctx->partial = 0;
      // Clearing the buffer keeps bytes of a longer previous key out of a shorter one.
      std::memset(key, 0, sizeof key);
      ctKeyFromRecord(h, k, key);
      if (ctAddKey(ctx, k->keyNumber, key, i) != 0) {
        dbConvertKeysDrop(h);
        show(DBM_CONVERT_KEYS);
        return DBM_CONVERT_KEYS;
      }
    }
  }
  return 0;
}

int dbConvertRecords(V3Ctx* ctx, DbHandle* h) {
  const int32_t total = ctx->recCount;
  // The caller's batch setting is put back after each write, so the stop check and the old reader
  // run under it.
  const int16_t batchKept = dbBatchFlag;
  int ok = 1;
  for (int32_t i = 1; ok && i <= total; ++i) {
    if (passStep(i, total, DBM_CONVERT_RECORDS)) {
      dbConvertAborted = 1;
      break;
    }
    ctx->recNumber = i;
    if (!v3RecRead(ctx, 0)) {  // the reader showed why
      ok = 0;
      break;
    }
    DbRecBuf* b = dbRecBufClear(h)->curBuf;
    // The new fields count from 0, the old reader's from 1.
    for (int j = 0; j < ctx->fieldCount; ++j) {
      const DbFieldDef& d = h->fields[j];
      uint8_t* out = b->data + d.offset;
      uint8_t* state = &b->states[j];
      char text[V3_FIELD_LENGTH_MAX + 2];
      nstrncpy(text, v3FieldValue(ctx, j + 1), sizeof text - 1);
      double value = 0;
      switch (d.type) {
        case DB_T_NUMBER:
        case DB_T_AUTONUM: {
          // Leading blanks are skipped, so "  12.5" gives 12.5, while a field of blanks becomes
          // empty rather than the number 0.
          char* s = text;
          while (*s == ' ') ++s;
          *state = *s ? DB_V_NUMBER : DB_V_EMPTY;
          if (*s) value = mathParseNumber(s);
          std::memcpy(out, &value, 8);
          break;
        }
        case DB_T_DATE:
          if (!text[0] || std::strcmp(text, "00/00/00") == 0) {
            *state = DB_V_EMPTY;
          } else if (calcParseDateNumeric(text)) {
            // The parser leaves the date parts in shared state, so the serial must be taken before
            // another date is parsed.
            value = static_cast<double>(calcDateToSerial());
            std::memcpy(out, &value, 8);
            *state = DB_V_NUMBER;
          } else {
            calcLastError = 22;  // an invalid date: the field stays empty
            *state = DB_V_EMPTY;
          }
          break;
        case DB_T_TIME:
          if (!text[0]) {
            *state = DB_V_EMPTY;
          } else if (calcParseTime(text)) {
            value = calcTimeToDayFraction();
            std::memcpy(out, &value, 8);
            *state = DB_V_NUMBER;
          } else {
            // Unlike a bad date, a bad time stays visible in the record: the error number goes
            // into the first data byte.
            out[0] = 23;  // an invalid time
            *state = DB_V_ERROR;
          }
          break;
        default: {
          // The rest of the field is filled with zeros; a text of the full length has no closing
          // zero.
          const size_t n = strnlen(text, static_cast<size_t>(d.length));
          std::memset(out, 0, static_cast<size_t>(d.length));
          std::memcpy(out, text, n);
          *state = n ? DB_V_TEXT : DB_V_EMPTY;
          break;
        }
      }
    }
    // Records that are not live are written too and keep that mark.
    b->live = static_cast<int16_t>(ctx->live ? 1 : 0);
    dbBatchFlag = 1;
    if (!dbRecWrite(h, 1)) {
      show(DBM_CONVERT_WRITE);
      ok = 0;
    }
    dbBatchFlag = batchKept;
  }
  return ok;
}

int dbConvertRun(const char* source, const char* target) {
  dbConvertAborted = 0;
  V3Ctx* ctx = v3CtxNew();
  DbHandle* h = dbHandleCreate(target, DB_STORE_OWN, 0);
  if (!h) {
    v3Close(ctx);
    show(DBM_NO_MEMORY);
    return 0;
  }
  nstrncpy(ctx->name, source, sizeof ctx->name - 1);
  // The old database is opened before any file is made, so a failure here only needs the handle
  // closed, not files deleted.
  if (!v3Open(ctx)) {
    v3Close(ctx);
    dbHandleClose(h);
    memFree(&h);
    return 0;
  }
  DbFileState* fs = h->fileState;
  int ok = fileCreate(&fs->dataFile);
  if (ok && ctx->password[0]) {
    // The new database is protected too: a new password, checked by the
    // salted check block, the records plain.
    fs->protection = DB_PROT_CHECK;
    ok = enPasswordNew(h->cipher) && pwCheckFromKey(h->cipher->key, h->cipher->salt, fs->checkBlock, DB_CHECK_SIZE);
    h->cipher->method = 0;
  }
  fs->fixedRecords = static_cast<int16_t>(ctx->fixed ? 1 : 0);
  DbView* cur = dbCurView;
  DbView* view = nullptr;
  int locked = 0;
  ok = ok && dbConvertFields(ctx, h);
  if (ok) {
    ok = dbConvertView(ctx, h, &view);
    // A successful view pass leaves the new file locked; both ways out below release it.
    locked = ok;
  }
  ok = ok && dbConvertRecords(ctx, h);
  // Keys come after the records, so the index is filled in one pass, and before dbDefSave, so the
  // saved definition includes them.
  if (ok && !dbConvertAborted) ok = dbConvertKeys(ctx, h) && dbConvertKeyFile(h) == 0;
  if (ok && !dbDefSave(h, 0)) ok = 0;
  if (ok) dbHandleSave(h);  // records, header and key file on the medium
  v3Close(ctx);
  if (ok && view) {
    const double today = dbToday();
    view->vw_created = view->vw_changed = today;
    // The view was built before the records were written, so its count is set now.
    view->vw_order.count = fs->recCount;
    view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_MODIFIED);
    dbRecRefresh(view, 0);
    if (!vwWriteFile(view, nullptr, 0)) {
      show(DBM_CONVERT_NAME);
      ok = 0;
    }
  }
  if (!ok || !view) {
    if (locked) dbUnlockFile(h);
    dbHandleDiscard(h);
    memFree(&h);
    if (view) {
      FileRec vf{};
      vf.handle = -1;
      // The file name comes from the view, so it is built before the view is freed and used
      // afterwards to delete the file.
      const int named = fileBuildName(view->vw_name, 0, "", &vf) != nullptr;
      windowGiveBack(view, cur);
      vwFree(view);
      if (named) fileDelete(&vf);
      if (cur) vwSetCurrent(cur);
    }
    return 0;
  }
  dbUnlockFile(h);
  dbHandleClose(h);
  memFree(&h);
  vwFitWindow(view);
  dbRepaintWindows(view, 1, 0);
  return 1;
}

int dbConvertCmd(int) {
  dbConvertDateFormatBuild();
  DbView* cur = dbCurView;
  char source[FILE_PATH_MAX], target[FILE_PATH_MAX];
  const char* s = prmText();
  nstrncpy(source, s ? s : "", sizeof source - 1);
  s = prmText();
  nstrncpy(target, s ? s : "", sizeof target - 1);
  if (!source[0] || !target[0]) {
    show(DBM_CONVERT_NAME);
    return 0;
  }
  // Both files are checked before the run, because it creates them afresh and deletes them on
  // failure, which would destroy an existing database of that name.
  for (const char* ext : {"=vws", "=db"}) {
    FileRec f{};
    f.handle = -1;
    if (!fileBuildName(target, 0, ext, &f)) {
      show(DBM_CONVERT_NAME);
      return 0;
    }
    if (fileExistsPlain(&f)) {
      show(DBM_CONVERT_EXISTS, target);
      return 0;
    }
  }
  if (dbConvertRun(source, target)) return 1;
  show(DBM_CONVERT_FAILED);
  // The former view is looked up in the list first and made current again only if it still exists.
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (v == cur) {
      if (dbCurView != cur) vwSetCurrent(cur);
      break;
    }
  return 0;
}
