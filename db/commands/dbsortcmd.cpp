// The SORT command and sort definition files. Names and lists longer than
// the command takes are refused, never cut: a cut name would name another
// file, a cut list other fields.
#include "db/commands/dbsortcmd.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbcmdshared.h"
#include "db/commands/dbkeyedit.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbstr.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/views/dbpick.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "lang/expr/parse.h"
#include "supervisor/base/update.h"
#include "supervisor/keys/msgshow.h"

// The field picker over the view, starting from the definition's list.
static int dbSortPickFields(DbView* view, char* list, int size) {
  // dbPickField is not told how large the list buffer is, so a buffer under 256 bytes is refused
  // before the picker can write to it. The 0 reads as leaving without a list; sortDefEdit passes
  // 521 bytes.
  if (size < 256) return 0;
  DbView* views[2] = {view, nullptr};
  return dbPickField(view ? views : nullptr, list, nullptr, 0, 0, 0, 0) > 0 ? 1 : 0;
}
int (*dbSortFieldPick)(DbView* view, char* list, int size) = dbSortPickFields;

namespace {

enum : unsigned { SORT_DEF_READ_MODE = 0x6000, SORT_DEF_UPDATE_MODE = 0x9002 };

// The next text parameter into out; 0 when it is longer than the command takes.
int textNext(char* out) {
  const char* t = prmText();
  if (!t) t = "";
  // A text of exactly 520 characters passes and one of 521 is refused. The parameter has been
  // taken from the stream by then, so a caller can go on to the next one.
  if (std::strlen(t) > DB_SORT_TEXT_MAX) {
    out[0] = 0;
    return 0;
  }
  std::snprintf(out, DB_SORT_TEXT_MAX + 1, "%s", t);
  return 1;
}

// The text of msg is itself the format and takes name as its one string argument.
void showNamed(int msg, const char* name) {
  char fmt[300];
  msgGetText(msg, fmt, sizeof fmt);
  msgErrorf(fmt, name);
}

int sortFileName(const char* name, FileRec* f) {
  std::memset(f, 0, sizeof *f);
  f->handle = -1;
  return fileBuildName(name, FOLDER_DATA, "dfs", f) != nullptr;
}

// How many records a sort would cover: the selection's count when the view is ordered by one,
// otherwise the file's record count. A view without a handle counts as 0, which sortChecks reports
// as no record.
int32_t orderCount(DbView* v) {
  DbHandle* h = dbViewHandle(v, 0);
  if (!h) return 0;
  return v->vw_order.kind == DB_ORDER_SELECTION ? v->vw_order.count : h->fileState->recCount;
}

// The checks of sub-operations 1 and 2 before a sort: records, the selection name.
int sortChecks(const char* selection) {
  if (orderCount(dbCurView) <= 0) {
    msgError(DBM_NO_RECORD);
    return 0;
  }
  // A selection name that was too long arrives here empty, so it gets this message too.
  if (!selection[0]) {
    msgError(DBM_SORT_NO_SELECTION);
    return 0;
  }
  if (dbFindViewSelection(selection)) {
    msgError(DBM_SORT_SEL_IN_USE);
    return 0;
  }
  return 1;
}

int sortInline(const char* selection, int collate, const char* list, int descending) {
  // Zeroed because dbSortDefParse frees the list text already in the definition before it stores
  // its own. dbSortDefFree below also runs when the parse failed.
  DbSortDef def{};
  def.collate = static_cast<int16_t>(collate ? 1 : 0);
  int r = dbSortDefParse(&def, list);
  if (r) {
    dbSortDefDefaults(&def, descending ? 1 : 0);
    r = dbSortRun(&def, selection);
  }
  dbSortDefFree(&def);
  return r;
}

int sortStored(const char* name, const char* selection, int collate) {
  DbSortDef def{};
  int r = dbSortDefCheckRead(&def, name);
  if (r) {
    // A definition file holds no collating choice, so it comes from the command.
    def.collate = static_cast<int16_t>(collate ? 1 : 0);
    r = dbSortRun(&def, selection);
  }
  dbSortDefFree(&def);
  return r;
}

// Creates or changes a stored definition: name, file, field list, then the key editor, then a
// rewrite through a work file. Answers 1 when the definition was written or the picker was left
// without a list, otherwise 0.
int sortDefEdit(int isNew) {
  char name[DB_SORT_TEXT_MAX + 1];
  if (!textNext(name) || !name[0]) {
    msgError(DBM_SORT_NO_NAME);
    return 0;
  }
  FileRec f;
  if (!sortFileName(name, &f)) {
    showNamed(DBM_SORT_DEF_NAME, name);
    return 0;
  }
  const int exists = fileExistsPlain(&f);
  if (isNew && exists) {
    showNamed(DBM_SORT_DEF_EXISTS, name);
    return 0;
  }
  if (!isNew && !exists) {
    showNamed(DBM_SORT_DEF_MISSING, name);
    return 0;
  }
  char list[DB_SORT_TEXT_MAX + 1] = {};
  // A new definition's list comes from the stream, before anything is made.
  const int listOk = isNew ? textNext(list) : 1;
  if (isNew ? !fileCreate(&f) : !fileOpen(&f, SORT_DEF_UPDATE_MODE)) {
    showNamed(isNew ? DBM_SORT_DEF_OPEN : DBM_SORT_DEF_UPDATE_OPEN, name);
    if (isNew) fileDelete(&f);
    return 0;
  }
  DbSortDef def{};
  // 1 goes on to the key editor, 0 is a failure already reported, and -1 means the picker was
  // left.
  int ok = 1;
  if (isNew) {
    ok = listOk ? dbSortDefParse(&def, list) : 0;
    if (!listOk) msgError(DBM_NOT_FIELD_LIST);
    if (ok) dbSortDefDefaults(&def, 0);
  } else if (!dbSortDefRead(&def, &f)) {
    showNamed(DBM_SORT_DEF_READ, name);
    ok = 0;
  } else {
    DbSortDef old = def;
    // The struct copy shares the text pointer with def, and the parse below frees that text. Only
    // the items, lengths and directions of old are used.
    old.listText = nullptr;
    std::snprintf(list, sizeof list, "%s", def.listText ? def.listText : "");
    int picked = dbSortFieldPick ? dbSortFieldPick(dbCurView, list, sizeof list) : 1;
    if (!picked) {
      ok = -1;  // left without a list: nothing more happens
    } else if ((ok = dbSortDefParse(&def, list)) != 0) {
      dbSortDefDefaults(&def, 0);
      // Fields that stay in the list keep their length and direction, wherever they moved. With
      // old items 3 and 7 of lengths 10 and 20, a new list of 7 and 5 gives 7 its old 20, while 5
      // keeps the defaults set above.
      for (int i = 0; i < def.count; ++i)
        for (int j = 0; j < old.count; ++j)
          if (old.items[j] == def.items[i]) {
            def.lengths[i] = old.lengths[j];
            def.descending[i] = old.descending[j];
            break;
          }
    }
  }
  int written = 0;
  if (ok == 1) {
    DbKeyDef k;
    dbSortDefToKey(&def, &k);
    if (dbKeyEdit(&k, DB_KEYEDIT_SORT)) {
      dbSortDefFromKey(&def, &k);
      FileRec work{};
      work.handle = -1;
      // The new content goes to a work file, and updCommit is reached only after a complete write.
      // A failed write is abandoned instead.
      if (!updOpen(&f, &work, "=bfs", UPD_REWRITE)) {
        msgError(DBM_SORT_DEF_UPDATE);
      } else if (!dbSortDefWrite(&def, &work)) {
        msgError(DBM_SORT_DEF_WRITE);
        updAbandon(&f, &work, "=bfs");
      } else {
        written = updCommit(&f, &work, "=bfs");
      }
    }
  }
  fileClose(&f);
  // A new definition's file was created before its list was parsed, so any failure or a cancelled
  // editor has to remove it again, after the close.
  if (isNew && !written) fileDelete(&f);
  dbSortDefFree(&def);
  return written || ok == -1;
}

}  // namespace

void dbSortDefFree(DbSortDef* def) { memFree(&def->listText); }

int dbSortDefParse(DbSortDef* def, const char* text) {
  DbFieldRef refs[DB_SORT_FIELDS];
  DbFieldRef* p = refs;
  // The list is the whole text: "[A],[B]" is no list, not a sort on A alone.
  const char* after = text ? dbScanFieldName(text) : nullptr;
  while (after && (*after == ' ' || *after == '\t')) ++after;
  // The validation is not handed the text: it works on what dbScanFieldName has just scanned, so
  // no other scan may come between the two.
  const int n = after && !*after ? dbValidateFieldList(&p, DB_SORT_FIELDS) : 0;
  if (n <= 0) {
    msgError(DBM_NOT_FIELD_LIST);
    return 0;
  }
  const size_t len = std::strlen(text);
  char* copy = static_cast<char*>(memAlloc(len + 1));
  if (!copy) {
    msgError(DBM_NO_MEMORY);
    return 0;
  }
  std::memcpy(copy, text, len + 1);
  // The old text goes only once the copy exists, so running out of memory leaves the definition
  // unchanged.
  memFree(&def->listText);
  def->listText = copy;
  def->count = static_cast<int16_t>(n);
  // Lengths and directions are not touched here; callers must set them afterwards, from the
  // defaults or from the file.
  for (int i = 0; i < n; ++i) def->items[i] = refs[i].item;
  return 1;
}

void dbSortDefDefaults(DbSortDef* def, int descending) {
  for (int i = 0; i < def->count; ++i) {
    const int size = vwItemSize(dbCurView, def->items[i]);
    // Sizes are held to 1 to 100: a 30-byte field gets 30, one of 250 gets 100, and a size of 0
    // gets 1.
    def->lengths[i] = static_cast<uint8_t>(size > DB_SORT_LENGTH_MAX ? DB_SORT_LENGTH_MAX : size < 1 ? 1 : size);
    def->descending[i] = static_cast<uint8_t>(descending);
  }
}

int dbSortDefRead(DbSortDef* def, FileRec* f) {
  char* text = nullptr;
  if (dbStrRead(&text, f) < 0) return 0;
  uint8_t lengths[DB_KEY_SEGMENTS], directions[DB_KEY_SEGMENTS];
  // The order of reading is the file's layout. With a 10-byte list text, the lengths start at
  // offset 12 and the directions at 28.
  int ok = fileRead(DB_KEY_SEGMENTS, lengths, f) && fileRead(DB_KEY_SEGMENTS, directions, f);
  ok = ok && dbSortDefParse(def, text);
  memFree(&text);
  if (!ok) return 0;
  std::memcpy(def->lengths, lengths, sizeof lengths);
  std::memcpy(def->descending, directions, sizeof directions);
  return 1;
}

int dbSortDefWrite(const DbSortDef* def, FileRec* f) {
  return dbStrWrite(def->listText ? def->listText : "", f) && fileWrite(DB_KEY_SEGMENTS, def->lengths, f) &&
         fileWrite(DB_KEY_SEGMENTS, def->descending, f);
}

int dbSortDefCheckRead(DbSortDef* def, const char* name) {
  FileRec f;
  if (!sortFileName(name, &f) || !fileOpen(&f, SORT_DEF_READ_MODE)) {
    showNamed(DBM_SORT_DEF_OPEN, name);
    return 0;
  }
  // Holds the first failure and stops the later checks, so the file is closed in one place and one
  // message is shown.
  int msg = 0;
  if (!dbSortDefRead(def, &f)) msg = DBM_SORT_DEF_READ;
  DbView* v = dbCurView;
  // Without a current view there are 0 items, so any count fails the next check.
  const int items = v ? v->vw_nitems : 0;
  if (!msg && (def->count < 1 || def->count > items)) msg = DBM_SORT_DEF_COUNT;
  for (int i = 0; !msg && i < def->count; ++i) {
    // The view may differ from the one the definition was made on. A stored length of 40 is
    // refused when the field is now 20 bytes; one above 100 passes if the field is that long.
    if (def->items[i] < 0 || def->items[i] >= items)
      msg = DBM_SORT_DEF_ITEM;
    else if (def->lengths[i] < 1 || def->lengths[i] > vwItemSize(v, def->items[i]))
      msg = DBM_SORT_DEF_LENGTH;
    else if (def->descending[i] > 1)
      msg = DBM_SORT_DEF_DIRECTION;
  }
  fileClose(&f);
  if (msg) {
    showNamed(msg, name);
    return 0;
  }
  return 1;
}

int dbSortCommand(int) {
  if (dbHandleCurrent() != 0) return 0;
  const int sub = byteNext();
  char selection[DB_SORT_TEXT_MAX + 1], list[DB_SORT_TEXT_MAX + 1], name[DB_SORT_TEXT_MAX + 1];
  switch (sub) {
    case 0: return sortDefEdit(1);
    case 1: {
      // The parameters are taken in stream order, and all of them before the first check, so a
      // refused sort leaves none of them unread.
      const int collate = byteNext();
      const int selOk = textNext(selection);
      const int listOk = textNext(list);
      const int descending = byteNext();
      if (!selOk) selection[0] = 0;
      if (!sortChecks(selection)) return 0;
      if (!listOk) {
        msgError(DBM_NOT_FIELD_LIST);
        return 0;
      }
      return sortInline(selection, collate, list, descending);
    }
    case 2: {
      const int collate = byteNext();
      const int nameOk = textNext(name);
      const int selOk = textNext(selection);
      if (!selOk) selection[0] = 0;
      if (!sortChecks(selection)) return 0;
      if (!nameOk || !name[0]) {
        msgError(DBM_SORT_NO_NAME);
        return 0;
      }
      return sortStored(name, selection, collate);
    }
    case 3: {
      FileRec f{};
      f.handle = -1;
      // An unusable name, an empty path and a failed delete all end in the same message.
      if (!prmFileName("=dfs", &f) || !f.path[0] || !fileDelete(&f)) {
        msgError(DBM_SORT_NO_NAME);
        return 0;
      }
      return 1;
    }
    case 4: return sortDefEdit(0);
    default: return sub;
  }
}
