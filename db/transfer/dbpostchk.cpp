// The posting command (database command 25) and the check of a definition
// against the open views: the transaction view, each target's view, link
// and key fields and key, and each assignment's field. Mode 1 (before
// editing) only shows what is wrong; mode 2 (the editor accepts) and mode 4
// (before a run) refuse.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbkit.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbpost.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/opted.h"

// Turns a command and a typed name into work on one definition file: create, run, delete or edit.
// postCommand takes the sub-operation and the name, and postCommandRun opens or creates the file,
// calls the check, the editor or the run, then puts the current view, table and handle back.
// postCheck goes down the tree from definition to targets to assignments, storing the views,
// items, handles and keys it resolves in the same records. Errors go through postMessage, which
// also leaves the option number in postLastOrdinal, optCurKey and postStop for the callers.
int postLastOrdinal;

namespace {

DbFieldRefItem asItem(const DbFieldRef& r) { return {r.view, r.item}; }

// A field list over one view; the count, 0 when none resolves.
int parseOver(const char* text, DbView* view, DbFieldRef** out) {
  memFree(out);
  // The scan must come first: dbParseFieldList is given no text of its own and works on what
  // dbScanFieldName has just taken in.
  if (!text || !view || !dbScanFieldName(text)) return 0;
  DbView* views[1] = {view};
  return dbParseFieldList(views, out, 1, 0, 1, 0);
}

// 1 when item of view is a field of h whose number is one of k's segments.
bool inKey(DbView* view, int item, DbHandle* h, const DbKeyDef* k) {
  DbHandle* fh = nullptr;
  int field = -1;
  if (!k || !dbItemFileField(view, item, &fh, &field) || fh != h) return false;
  for (int i = 0; i < k->segCount && i < DB_KEY_SEGMENTS; ++i)
    if (k->segFields[i] == field) return true;
  return false;
}

int checkAssign(PostProc* p, PostTarget* t, PostAssign* a, int mode) {
  const int o = a->pa_ordinal;
  DbFieldRef* refs = nullptr;
  // A plain name is looked up in the target's view first, then in the
  // transaction's; a qualified one wherever it points.
  DbView* const current = dbCurView;
  // The lookup goes by dbCurView, so each try sets it, and it is put back before any return. The
  // loop stops at the first view that gives a field.
  int n = 0;
  DbView* order[2] = {t->pt_view, p->pp_view};
  for (int i = 0; i < 2 && n < 1 && a->pa_field; ++i) {
    if (!order[i]) continue;
    dbCurView = order[i];
    memFree(&refs);
    n = dbParseFieldRefs(a->pa_field, &refs, 0);
  }
  dbCurView = current;
  if (n < 1 || !refs) {
    memFree(&refs);
    postMessage(o, POSTM_NO_FIELD, a->pa_field);
    return 0;
  }
  a->pa_view = refs[0].view;
  a->pa_item = refs[0].item;
  memFree(&refs);
  if (a->pa_view != t->pt_view && a->pa_view != p->pp_view) {
    postMessage(o, POSTM_OTHER_FIELD, a->pa_field);
    return 0;
  }
  if (a->pa_view == t->pt_view) {
    if (inKey(a->pa_view, a->pa_item, t->pt_handle, t->pt_keyDef)) {
      postMessage(o, POSTM_KEY_ASSIGN, a->pa_field);
      if (mode != POST_CHECK_EDIT) return 0;
    }
    if (dbItemTable(a->pa_view, a->pa_item)) {
      postMessage(o, POSTM_TABLE_FIELD, a->pa_field);
      return 0;
    }
    // These marks separate assignments to the target's own records from those to the transaction;
    // pp_assigned is set for both kinds.
    t->pt_ownAssign = 1;
    p->pp_assigned = 1;
    return 1;
  }
  DbView* v = p->pp_view;
  // A transaction view ordered by a key gets a message for an assignment to one of that key's
  // fields. Only a run refuses it; the editor may still accept the definition.
  if (v->vw_order.kind == DB_ORDER_KEY) {
    DbHandle* h = dbViewHandle(v, 0);
    DbKeyCtxSave saved;
    dbKeyCtxSave(&saved);
    const DbKeyDef* k = h ? dbFindKeyDef(v->vw_order.keyField, h) : nullptr;
    dbKeyCtxRestore(&saved);
    if (inKey(v, a->pa_item, h, k)) {
      postMessage(o, POSTM_KEY_ASSIGN, a->pa_field);
      if (mode == POST_CHECK_RUN) return 0;
    }
  }
  // An assignment to the transaction must lie in the same table as the first link field, or in no
  // table when that field has none.
  if (dbItemTable(v, a->pa_item) != t->pt_srcTable) {
    postMessage(o, POSTM_OTHER_FIELD, a->pa_field);
    return 0;
  }
  p->pp_assigned = 1;
  return 1;
}

int checkTarget(PostProc* p, PostTarget* t, int mode) {
  // The editor numbers a group's options in a row, so the link fields are o, the target file o + 1
  // and the key fields o + 2. With pt_ordinal 6, a bad key field is reported at 8.
  const int o = t->pt_ordinal;
  const bool refuse = mode != POST_CHECK_EDIT;
  t->pt_view = t->pt_file && t->pt_file[0] ? vwFindByName(t->pt_file) : nullptr;
  if (!t->pt_view) {
    postMessage(o + 1, POSTM_NOT_OPEN, t->pt_file);
    if (refuse) return 0;
  }
  t->pt_linkCount = static_cast<int16_t>(parseOver(t->pt_linkFields, p->pp_view, &t->pt_linkRefs));
  if (!t->pt_linkCount) {
    postMessage(o, POSTM_NO_FIELD, t->pt_linkFields);
    if (refuse) return 0;
  }
  // Reached without a view only while editing; the key fields cannot be resolved then, so the
  // target's check ends here.
  if (!t->pt_view) return 1;
  t->pt_keyCount = static_cast<int16_t>(parseOver(t->pt_keyFields, t->pt_view, &t->pt_keyRefs));
  int field = -1;
  t->pt_handle = nullptr;
  if (!t->pt_keyCount || t->pt_keyRefs[0].view != t->pt_view ||
      !dbItemFileField(t->pt_view, t->pt_keyRefs[0].item, &t->pt_handle, &field) || !t->pt_handle || field < 0) {
    t->pt_handle = nullptr;
    postMessage(o + 2, POSTM_NO_FIELD, t->pt_keyFields);
    if (refuse) return 0;
    return 1;
  }
  DbKeyCtxSave saved;
  // dbKeySelect runs between a save and a restore, so the key context in force before the check is
  // kept.
  dbKeyCtxSave(&saved);
  t->pt_keyDef = dbKeySelect(t->pt_handle, field);
  dbKeyCtxRestore(&saved);
  if (!t->pt_keyDef) {
    postMessage(o + 2, POSTM_NO_KEY, t->pt_keyFields);
    if (mode == POST_CHECK_RUN) return 0;
  } else {
    DbFieldRefItem items[DB_KEY_SEGMENTS];
    // The count is capped to fit items; a longer key list still fails below, because the test
    // there uses the uncapped pt_keyCount.
    const int kc = t->pt_keyCount < DB_KEY_SEGMENTS ? static_cast<int>(t->pt_keyCount) : static_cast<int>(DB_KEY_SEGMENTS);
    for (int i = 0; i < kc; ++i) items[i] = asItem(t->pt_keyRefs[i]);
    int bad = 0;
    const char* name = t->pt_file;
    int at = o + 2;
    // Three key fields on a key of two segments fail here, at the key option. Two key fields with
    // one link field fail in the next branch, at the link option and with the transaction file's
    // name.
    if (t->pt_keyDef->segCount < t->pt_keyCount || t->pt_keyCount > DB_KEY_SEGMENTS ||
        dbKeyMatchFields(kc, items, t->pt_handle, t->pt_keyDef) != 0) {
      bad = POSTM_KEY_FIELDS;
    } else if (t->pt_keyCount != t->pt_linkCount) {
      bad = POSTM_KEY_FIELDS;
      name = p->pp_file;
      at = o;
    } else {
      // The same array now holds the link fields, whose types are compared with the key's
      // segments.
      for (int i = 0; i < kc; ++i) items[i] = asItem(t->pt_linkRefs[i]);
      if (dbKeyCheckTypes(kc, items, t->pt_handle, t->pt_keyDef) != 0) {
        bad = POSTM_TYPES;
        at = o;
      }
    }
    if (bad) {
      postMessage(at, bad, name);
      if (refuse) return 0;
    }
    t->pt_keyLen = static_cast<int16_t>(dbKeyLength(t->pt_keyDef));
  }
  if (mode == POST_CHECK_EDIT) return 1;
  if (mode == POST_CHECK_RUN) {
    // Only a run needs the buffer. pt_keyLen is set by now, since a run without a key definition
    // has already been refused.
    memFree(&t->pt_keyBuf);
    t->pt_keyBuf = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(t->pt_keyLen) + 8));
    if (!t->pt_keyBuf) return 0;
  }
  // Index 0 is valid because every mode that gets this far has refused an empty link list.
  const DbFieldRef& first = t->pt_linkRefs[0];
  t->pt_srcTable = first.view == p->pp_view ? dbItemTable(p->pp_view, first.item) : nullptr;
  t->pt_srcHandle = dbViewHandle(p->pp_view, t->pt_srcTable ? t->pt_srcTable->vt_fileslot : 0);
  if (!t->pt_assigns) {
    postMessage(o, POSTM_NO_ASSIGN, nullptr);
    return 0;
  }
  for (PostAssign* a = t->pt_assigns; a; a = a->pa_next)
    if (!checkAssign(p, t, a, mode)) return 0;
  return 1;
}

void nameMessage(int number, const char* name) { postMessage(0, number, name); }

}  // namespace

void postMessage(int ordinal, int n, const char* text) {
  // An empty name has nothing to put into the "not open" text, so the message about a missing name
  // replaces it.
  if (n == POSTM_NOT_OPEN && (!text || !text[0])) n = POSTM_NO_NAME;
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(n, nullptr));
  char out[800];
  if (std::strstr(format, "%s"))
    std::snprintf(out, sizeof out, format, text ? text : "");
  else
    std::snprintf(out, sizeof out, "%s", format);
  dbMsgBoxText(out);
  postLastOrdinal = ordinal;
  if (ordinal) optCurKey = static_cast<uint16_t>(ordinal);
  // Ordinal 7 gives postStop 7 and moves the cursor to option 7; ordinal 0 leaves the cursor alone
  // but still gives postStop 1.
  postStop = static_cast<int16_t>(ordinal ? ordinal : 1);
}

int postCheck(PostProc* p, int mode) {
  if (!p) return 0;
  p->pp_view = p->pp_file && p->pp_file[0] ? vwFindByName(p->pp_file) : nullptr;
  if (!p->pp_view) {
    postMessage(1, POSTM_NOT_OPEN, p->pp_file);
    return mode == POST_CHECK_EDIT ? 1 : 0;
  }
  // The current view and handle stay on the transaction after the check; postCommandRun restores
  // them at its end.
  dbCurView = p->pp_view;
  dbCurHandle = dbViewHandle(p->pp_view, 0);
  if (!p->pp_targets) {
    postMessage(1, POSTM_NO_TARGETS, nullptr);
    return mode == POST_CHECK_EDIT ? 1 : 0;
  }
  for (PostTarget* t = p->pp_targets; t; t = t->pt_next)
    if (!checkTarget(p, t, mode)) return 0;
  return 1;
}

// The result tells whether the definition was read or created. A refused check, a cancelled edit
// or a failed run does not change it.
int postCommandRun(int subop, const char* name) {
  if (dbHandleCurrent()) return 0;  // 1: no database is current (shown)
  DbView* savedView = dbCurView;
  DbViewTable* savedTable = dbCurTable;
  DbHandle* savedHandle = dbCurHandle;
  FileRec file{};
  file.handle = -1;
  PostProc* proc = nullptr;
  int result = 0;
  bool newFile = false;
  bool deleteNew = false;
  if (!name || !name[0] || !fileBuildName(name, 0, "=dft", &file)) {
    postMessage(0, POSTM_NO_NAME, nullptr);
  } else if (fileExistsPlain(&file)) {
    if (subop == 0) {
      nameMessage(POSTM_EXISTS, name);
    } else {
      proc = postProcRead(&file, name, subop == 1 ? FM_READ_SHARED : FM_RW_READERS);
      result = proc ? 1 : 0;
    }
  } else if (subop != 0) {
    nameMessage(POSTM_MISSING, name);
  } else if (!dbHandleList) {
    msgError(POSTM_NO_DATABASE);
  } else if (postProcCreate(&file, name)) {
    newFile = true;
    result = 1;
  }
  if (result) {
    if (subop == 0 || subop == 3) {
      if (proc) postCheck(proc, POST_CHECK_EDIT);
      // For a new file proc is still null, and the editor starts from the current view's name. On
      // acceptance it puts the new definition into proc.
      if (postEdit(&proc)) {
        postProcWrite(proc, &file);
      } else if (newFile) {
        deleteNew = true;
      }
    } else if (subop == 1) {
      if (postCheck(proc, POST_CHECK_RUN)) postRun(proc, name);
      superRepaint = 1;
    } else if (subop == 2) {
      if (file.flags & FILE_OPEN) fileClose(&file);
      fileDelete(&file);
    }
  }
  if (file.flags & FILE_OPEN) fileClose(&file);
  // A new file whose edit was not accepted is removed, after the close above.
  if (deleteNew) fileDelete(&file);
  postProcFree(&proc);
  dbCurView = savedView;
  dbCurTable = savedTable;
  dbCurHandle = savedHandle;
  return result;
}

int postCommand(int) {
  const int subop = cmdCursor ? *cmdCursor++ : 0;
  if (subop == 4) return dbTxCommand();  // transactions of kit databases
  const char* typed = prmText();
  char name[FILE_PATH_MAX];
  std::snprintf(name, sizeof name, "%s", typed ? typed : "");
  return postCommandRun(subop, name);
}
