// Helpers many database commands share: the abort check of long record
// loops, view fields checked against a key's leading segments, a field's
// place in a record buffer, and the picker of open database files. The
// picker's entries live in storage of their own, at most 256 of them (the
// surplus is refused), so no entry is ever written past its room.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/list.h"
#include "supervisor/loop/super.h"

enum : int { DB_KEY_ESCAPE = 763, DB_KEY_ENTER = 749, DB_REPLY_YES = 1, DB_PICK_ROWS = 11, DB_NAME_MAX = 255 };
enum : uint16_t { DB_VIEW_IN_DESIGNER = 0x0200 };

// ---- The abort check

int dbCheckAbort() {
  // Ctrl-Z (its key code 762 counts as the same key), else Escape.
  if (!keyTake(KEY_BREAK_CHAR) && !keyTake(DB_KEY_ESCAPE)) return 0;
  int stop = askMsgParen(DBM_ABORT_ASK) == DB_REPLY_YES;
  scrClearRows(uiMessageRow(), uiMessageRow());
  return stop;
}

// ---- View fields against a key

int dbKeyMatchFields(int n, const DbFieldRefItem* refs, DbHandle* h, const DbKeyDef* k) {
  int matched = 0;
  for (int i = 0; i < n && k && i < k->segCount && i < DB_KEY_SEGMENTS; ++i) {
    DbHandle* fh = nullptr;
    int field = -1;
    if (!dbItemFileField(refs[i].view, refs[i].item, &fh, &field) || fh != h || field != k->segFields[i]) break;
    ++matched;
  }
  if (matched == n) return 0;
  return matched > 0 ? matched : -1;
}

int dbKeyCheckTypes(int n, const DbFieldRefItem* refs, DbHandle* h, const DbKeyDef* k) {
  if (!h || !k) return 0;
  for (int i = 0; i < n && i < k->segCount && i < DB_KEY_SEGMENTS; ++i) {
    int f = k->segFields[i];
    if (f < 0 || f >= h->fileState->fieldCount) return i + 1;
    int itemType = dbViewOps.itemType(refs[i].view, refs[i].item);
    if (dbTypeIsText(itemType) != dbTypeIsText(h->fields[f].type)) return i + 1;
  }
  return 0;
}

uint8_t* dbFieldPtr(DbHandle* h, int field) { return h->curBuf->data + h->fields[field].offset; }

// ---- The picker of open files

static int dbPickNameKeyDefault(int key) { return key >= 32 && key < 256 && key != 127; }
int (*dbFilePickNameKey)(int key) = dbPickNameKeyDefault;

// A file may count for the picker: with openTx only files with an open
// transaction; outside the current view only kit files on a server.
static int dbPickCounts(DbHandle* h, int openTx, int current) {
  DbFileState* fs = h->fileState;
  if (openTx && !fs->txActive) return 0;
  return current || (fs->storageKind == DB_STORE_KIT && fs->onServer);
}

// Adds a copy of text as the next entry; 0 when the table is full.
static int dbPickAdd(char** entries, DbHandle** owners, int* count, int max, const char* text, DbHandle* h) {
  if (*count >= max) return 0;
  char* e = static_cast<char*>(memAlloc(DB_PICK_TEXT));
  if (!e) return 0;
  std::snprintf(e, DB_PICK_TEXT, "%s", text);
  entries[*count] = e;
  owners[*count] = h;
  ++*count;
  return 1;
}

int dbFilePickEntries(int allViews, int openTx, int perSavepoint, char** entries, int max) {
  if (max > DB_PICK_PLACES) max = DB_PICK_PLACES;
  DbHandle* owners[DB_PICK_PLACES];
  int count = 0;
  int wide = allViews || openTx || perSavepoint;
  for (DbView* v = wide ? dbViewList : dbCurView; v; v = wide ? v->vw_next : nullptr) {
    for (int i = 0; i < v->vw_nfiles && v->vw_files; ++i) {
      DbHandle* h = v->vw_files[i];
      if (!h || !h->fileState) continue;
      int listed = 0;
      for (int j = 0; j < count && !listed; ++j) listed = owners[j] == h || owners[j]->fileState == h->fileState;
      if (listed || !dbPickCounts(h, openTx, v == dbCurView)) continue;
      if (!perSavepoint) {
        if (!dbPickAdd(entries, owners, &count, max, h->fileState->stem, h)) return count;
        continue;
      }
      for (int s = 0; s < 256 && h->fileState->savePoints[s] != 0xFFFFFFFFu; ++s) {
        char text[DB_PICK_TEXT];
        std::snprintf(text, sizeof text, "%s:%d", h->fileState->stem, s + 1);
        if (!dbPickAdd(entries, owners, &count, max, text, h)) return count;
      }
    }
  }
  return count;
}

// The name typed into the picker (empty when none).
static char dbPickTyped[DB_NAME_MAX + 1];

// The picker's key source: a key that belongs to a name starts an edit on
// the message row after the prompt; Enter on a typed name or an abandoned
// edit ends the list (0), any other key goes to the list (1).
static int dbFilePickType() {
  int key = keyGet();
  if (!dbFilePickNameKey(key)) return 1;
  dbPickTyped[0] = 0;
  keyUnget(key);
  int col = static_cast<int>(std::strlen(msgLastText)) + 2;
  int ended = superUp.lineEdit(uiMessageRow(), col, dbPickTyped, DB_NAME_MAX, nullptr);
  if (!ended || keyCurrent == DB_KEY_ESCAPE) dbPickTyped[0] = 0;
  if (ended && keyCurrent == DB_KEY_ENTER && dbPickTyped[0]) return 0;
  if (!ended) return 0;
  return 1;
}

void dbFilePick(int single, const char* prompt, int allViews, int openTx, int perSavepoint) {
  char* entries[DB_PICK_PLACES] = {};
  int n = dbFilePickEntries(allViews, openTx, perSavepoint, entries, DB_PICK_PLACES);
  char* reply = superReplyText();
  reply[0] = 0;
  dbPickTyped[0] = 0;
  DbView* cur = dbCurView;
  if (n == 0) {
    int msg = cur && (cur->vw_flags & DB_VIEW_IN_DESIGNER) ? DBM_DESIGNER_NO_FILE
              : !openTx                                     ? DBM_NO_OPEN_FILE
                                                            : DBM_NO_TRANSACTION;
    dbUp.message(msg, DB_MSG_ERROR, nullptr);
    keyCurrent = DB_KEY_ESCAPE;
    return;
  }
  int chosen = -1;
  if (n == 1 && single) {
    chosen = 0;
  } else {
    msgInfof("%s", prompt ? prompt : "");
    int bottom = ScreenLayout[LAY_LAST_ROW];
    int top = bottom - DB_PICK_ROWS + 1;
    if (top < ScreenLayout[LAY_FIRST_ROW]) top = ScreenLayout[LAY_FIRST_ROW];
    promptList(entries, 0, uiColour(ROLE_PLEASING), top, ScreenLayout[LAY_FIRST_COL], bottom,
               ScreenLayout[LAY_LAST_COL], dbFilePickType, n, nullptr, 0);
    chosen = promptListCurrent;
  }
  if (chosen >= 0 && chosen < n) {
    std::snprintf(reply, SUPER_REPLY_SIZE, "%s", entries[chosen]);
  } else if (dbPickTyped[0]) {
    std::snprintf(reply, SUPER_REPLY_SIZE, "%s", dbPickTyped);
  } else {
    keyCurrent = DB_KEY_ESCAPE;
  }
  for (int i = 0; i < n; ++i) memFree(&entries[i]);
}
