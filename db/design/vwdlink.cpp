// The designer's link sheet: one block of options per database of the view
// (its name, its storage and log-on) and, for every database after the first,
// its link (the items of the view that give the value, the field of the
// linked database its key begins with). F10 applies the sheet: naming the
// blocks in another order reorders the databases of the view, naming another
// database of the same fields replaces one. Every refusal shows one message
// and leaves the relations and the order of the files as they were.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbsrvpick.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/services/dbexpred.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/dbpick.h"
#include "db/views/view.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

// A slot number, LINK_NEW and LINK_ERROR all travel in the same int, so a result has to be
// compared with the two special values before it indexes the files or the source views.
enum : int {
  K_F6 = 320,
  // BLOCK is the number of options each database after the first has: keys 8 to 18 for the second,
  // 19 to 29 for the third. The first block has just keys 1 to 7, as it carries no link.
  LINK_SECTION = 3, BLOCK = 11,
  // Choices of the storage option.
  ST_KIT = 1, ST_SERVER = 2, ST_OWN = 3, ST_EXPR = 4,
  // Results of vwLinkFileOpen beside a slot.
  LINK_NEW = 129, LINK_ERROR = 128,
};

// The hooks are handed neither the view nor the list, so vwLinkSheet sets both pointers right
// before optListEdit and clears them right after it.
DbView* linkView = nullptr;  // the view whose sheet is open
OptRec* linkList = nullptr;

// The key of an option of a block: pos 1..7 of the first, 8..18 of the others.
int keyOf(int block, int pos) { return block == 0 ? pos : pos + BLOCK * (block - 1); }
// The block and the position (1..7 first block, 8..18 others) of a key.
void blockOf(int key, int* block, int* pos) {
  // The inverse of keyOf. Key 19 gives block (19 - 8) / 11 + 1 = 2 and position 19 - 11 = 8, the
  // name of the third database; key 18 still gives block 1, position 18.
  if (key <= 7) {
    *block = 0;
    *pos = key;
  } else {
    *block = (key - 8) / BLOCK + 1;
    *pos = key - BLOCK * (*block - 1);
  }
}

// A missing option and a null text both read as the empty string, so callers need no null test.
// The pointer belongs to the record and dies when setText replaces that text.
const char* textOf(OptRec* list, int key) {
  const OptRec* r = optFind(list, key);
  return r && r->opt_text ? r->opt_text : "";
}

// A missing option counts as success; 0 means that memory ran out. The copy is made before the old
// text is freed, so a failure keeps the old text and the new one may even be the record's own.
int setText(OptRec* r, const char* text) {
  if (!r) return 1;
  char* copy = memStrDup(text ? text : "");
  if (!copy) return 0;
  memFree(&r->opt_text);
  r->opt_text = copy;
  return 1;
}

// The server, user, password and keep options of a block follow its storage:
// offered only for a server.
void availability(OptRec* list, int block) {
  // Both kinds of block hold the same run of options: name, storage, expression, server, user,
  // password, keep. The five handled here are therefore positions 3 to 7 in the first block and 10
  // to 14 in the others.
  const OptRec* st = optFind(list, keyOf(block, block ? 9 : 2));
  const bool expr = st && st->opt_value == ST_EXPR;
  const bool server = expr || (st && st->opt_value == ST_SERVER);
  const int first = block ? 10 : 3;
  const char kinds[5] = {'p', 'p', 'p', 'x', 'm'};
  for (int i = 0; i < 5; ++i) {
    OptRec* r = optFind(list, keyOf(block, first + i));
    if (!r) continue;
    const bool on = i == 0 ? expr : server;  // the expression line only for an expression
    // The type 'u' overwrites the option's real type, which is why the table of kinds is needed to
    // bring it back. The text stays in the record meanwhile, so choosing the earlier storage again
    // shows it unchanged.
    r->opt_type = static_cast<uint8_t>(on ? kinds[i] : 'u');
  }
}

// The label of a file: its path without extension when its folder is not the
// view file's, else its name.
void fileLabel(const DbView*, const DbHandle* h, char* out, size_t size) {
  char path[FILE_PATH_MAX];
  std::snprintf(path, sizeof path, "%s", h->fileState->dataPath);
  char* dot = std::strrchr(path, '.');
  char* slash = std::strrchr(path, '/');
  // A dot counts as the start of an extension only after the last slash: "/data/v1.2/stock" keeps
  // its whole path, while "/data/v1.2/stock.db" loses ".db".
  if (dot && (!slash || dot > slash)) *dot = '\0';
  char folder[FILE_PATH_MAX] = "";
  fileGetDir(folder, &vwDsg.file);
  // The slash is kept in the folder part because the view file's folder is compared with it, and
  // fileOpen likewise joins that folder and a name without adding one.
  const std::string dir(path, slash ? static_cast<size_t>(slash - path + 1) : 0);
  // A server database shows its bare name whatever its path; fileOpen adds no folder to a server
  // name either, so the label reads back in the same form.
  if (h->fileState->onServer || strCompareNoCase(dir.c_str(), folder) == 0)
    std::snprintf(out, size, "%s", fileBaseName(path));
  else
    std::snprintf(out, size, "%s", path);
}

// Fills the options of one block from the view's file and relation.
int blockFill(DbView* view, OptRec* list, int block) {
  // Returns 0 only when a text could not be copied. The block's records must already be in the
  // list, since every option is found there by its key.
  const DbHandle* h = view->vw_files[block];
  const DbFileState* fs = h->fileState;
  char label[FILE_PATH_MAX];
  fileLabel(view, h, label, sizeof label);
  if (!setText(optFind(list, keyOf(block, block ? 8 : 1)), label)) return 0;
  OptRec* st = optFind(list, keyOf(block, block ? 9 : 2));
  // The order of the tests matters: own storage is decided first, and the server flag only divides
  // the remaining databases into server and kit.
  if (st) st->opt_value = static_cast<int16_t>(fs->storageKind == DB_STORE_OWN ? ST_OWN : fs->onServer ? ST_SERVER : ST_KIT);
  const int first = block ? 11 : 4;
  if (!setText(optFind(list, keyOf(block, first)), fs->serverName) ||
      !setText(optFind(list, keyOf(block, first + 1)), fs->userName) ||
      !setText(optFind(list, keyOf(block, first + 2)), ""))  // the password is never shown
    return 0;
  // Yes and no options hold 1 for yes and 2 for no; vwLinkSheetApply compares with 1, so any other
  // value reads as no.
  if (OptRec* keep = optFind(list, keyOf(block, first + 3))) keep->opt_value = fs->logonQuiet ? 1 : 2;
  // The texts the view opened the file with, when it remembers them: a name
  // or a storage given by an expression shows as that expression.
  char name[DB_FILE_EXPR_OUT], kind[DB_FILE_EXPR_OUT], server[DB_FILE_EXPR_OUT], user[DB_FILE_EXPR_OUT],
      password[DB_FILE_EXPR_OUT];
  // This runs after the plain values are filled in and replaces just those texts that begin with
  // "=", so a file opened by a fixed name keeps the label built above.
  if (dbFileExprGet(view, block, name, kind, server, user, password)) {
    bool ok = true;
    if (name[0] == '=') ok = setText(optFind(list, keyOf(block, block ? 8 : 1)), name);
    if (kind[0] == '=') {
      if (st) st->opt_value = ST_EXPR;
      ok = ok && setText(optFind(list, keyOf(block, block ? 10 : 3)), kind);
    }
    if (server[0] == '=') ok = ok && setText(optFind(list, keyOf(block, first)), server);
    if (user[0] == '=') ok = ok && setText(optFind(list, keyOf(block, first + 1)), user);
    if (password[0] == '=') ok = ok && setText(optFind(list, keyOf(block, first + 2)), password);
    // The expression or password text has been copied into the list by now if it was needed; the
    // stack copy is cleared before either return below.
    std::memset(password, 0, sizeof password);
    if (!ok) return 0;
  }
  // The types can be settled only now, because an expression found above may have changed the
  // storage choice to ST_EXPR.
  availability(list, block);
  if (!block) return 1;
  // There is one relation fewer than there are files: the one at index block - 1 links the file of
  // this block, and the first file has none.
  const DbViewRelation& r = view->vw_rels[block - 1];
  if (OptRec* s2 = optFind(list, keyOf(block, 15))) s2->opt_value = (r.vr_flags & 2) ? 1 : 2;
  if (OptRec* linked = optFind(list, keyOf(block, 16))) linked->opt_value = (r.vr_flags & 1) ? 1 : 2;
  OptRec* target = optFind(list, keyOf(block, 17));
  // Without a source view for this slot there are no items to look the field up in. The type 'P'
  // marks that, and vwLinkSheetApply then leaves the text of this line unread.
  if (target && !(vwDsg.sources && block < vwDsg.tableCap && vwDsg.sources[block])) target->opt_type = 'P';
  if (r.vr_flags & 1) {
    if (!setText(target, r.vr_targetlabel ? r.vr_targetlabel : "") ||
        !setText(optFind(list, keyOf(block, 18)), r.vr_linklabel ? r.vr_linklabel : ""))
      return 0;
  }
  return 1;
}

// The section's records from the first heading after key 7, keys moved to
// block's.
OptRec* blockLoad(const char* name, int block) {
  // The whole section is loaded afresh for each block and the part after key 7 is cut out of it,
  // so every block owns its own records and texts.
  FileRec f{};
  f.handle = -1;
  OptRec* copy = optListLoad(name, &f, LINK_SECTION, FM_READ);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!copy) return nullptr;
  OptRec* seven = optFind(copy, 7);
  OptRec* part = seven ? seven->opt_next : nullptr;
  if (!part) {
    optListFree(copy, nullptr);
    return nullptr;
  }
  // The chain is cut on both sides before the front part is freed; otherwise optListFree would run
  // on into the records that are to be returned.
  seven->opt_next = nullptr;
  part->opt_prev = nullptr;
  optListFree(copy, nullptr);
  for (OptRec* r = part; r; r = r->opt_next)
    if (r->opt_key >= 8) r->opt_key = static_cast<uint16_t>(r->opt_key + BLOCK * (block - 1));
  // The caller owns the part, whose first record has no predecessor until it is hooked onto a
  // list. For block 1 the keys moved by 0, for block 2 by 11, so 8 became 19.
  return part;
}

// Frees a chain cut off from its list, with each record's label and text. The next pointer is read
// first because the record is gone after memFree; a null chain is fine.
void partFree(OptRec* part) {
  while (part) {
    OptRec* next = part->opt_next;
    memFree(&part->opt_label);
    memFree(&part->opt_text);
    memFree(&part);
    part = next;
  }
}

}  // namespace

// Returns a list the caller must free with optListFree, or null after a message has been shown.
// The first block comes from the section's front part and each later one from blockLoad, and
// blockFill then sets the values.
OptRec* vwLinkSheetBuild(DbView* view) {
  char name[FILE_PATH_MAX];
  msgGetText(VDM_OPTIONS_FILE, name, sizeof name);
  FileRec f{};
  f.handle = -1;
  OptRec* list = optListLoad(name, &f, LINK_SECTION, FM_READ);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list || !optFind(list, 7)) {
    if (list) optListFree(list, nullptr);
    error(VDM_SHEET_SECTION);
    return nullptr;
  }
  // The first file's options end the list at key 7.
  OptRec* seven = optFind(list, 7);
  // The section's pattern for later blocks is dropped here, even when the view has a second file,
  // because blockLoad makes its own copy for each of them.
  partFree(seven->opt_next);
  seven->opt_next = nullptr;
  bool ok = blockFill(view, list, 0) != 0;
  for (int b = 1; ok && b < view->vw_nfiles; ++b) {
    OptRec* part = blockLoad(name, b);
    if (!part) {
      error(VDM_SHEET_SECTION);
      optListFree(list, nullptr);
      return nullptr;
    }
    OptRec* last = optLast(list);
    // The part is joined before it is filled, since blockFill searches the whole list by key. It
    // also means one optListFree releases everything if the filling fails.
    last->opt_next = part;
    part->opt_prev = last;
    ok = blockFill(view, list, b) != 0;
  }
  if (!ok) {
    error(VDM_NO_MEMORY);
    optListFree(list, nullptr);
    return nullptr;
  }
  // The counted lines before each record, and of the whole list in the first.
  int counted = 0;
  for (OptRec* r = list->opt_next; r; r = r->opt_next) {
    // Each record gets the count before its own line is added, so the first counted record after
    // the head has 0. The head itself is outside the loop and is what the + 1 below adds to the
    // total.
    r->opt_line = counted;
    const int k = optKind(r->opt_type);
    if (k == 'h' || k == 'm' || k == 'p' || k == 'x') ++counted;
  }
  list->opt_line = counted + 1;
  return list;
}

// slots[p] is the old slot of the file that goes to position p. It must name each slot from 0 to n
// - 1 exactly once; this is not checked here, and vwLinkSheetApply makes sure of it before
// calling.
int vwFilesReorder(DbView* view, const int16_t* slots) {
  const int n = view->vw_nfiles;
  bool same = true;
  for (int p = 0; p < n; ++p) same = same && slots[p] == p;
  if (same) return 1;
  // Everything is copied out first, because writing the new order in place would overwrite files
  // still to be moved.
  std::vector<DbHandle*> files(static_cast<size_t>(n));
  std::vector<uint8_t> marks(static_cast<size_t>(n));
  std::vector<DbView*> sources(static_cast<size_t>(n));
  std::vector<FileRec*> records(static_cast<size_t>(n));
  std::vector<int> newPos(static_cast<size_t>(n));
  for (int p = 0; p < n; ++p) {
    const int s = slots[p];
    files[static_cast<size_t>(p)] = view->vw_files[s];
    marks[static_cast<size_t>(p)] = view->vw_filemarks[s];
    sources[static_cast<size_t>(p)] = vwDsg.sources && s < vwDsg.tableCap ? vwDsg.sources[s] : nullptr;
    records[static_cast<size_t>(p)] = vwDsg.viewFiles && s < vwDsg.tableCap ? vwDsg.viewFiles[s] : nullptr;
    // The inverse of slots, needed to renumber references. With slots 2, 0, 1 the old slot 2
    // becomes 0, old 0 becomes 1 and old 1 becomes 2.
    newPos[static_cast<size_t>(s)] = p;
  }
  for (int p = 0; p < n; ++p) {
    view->vw_files[p] = files[static_cast<size_t>(p)];
    view->vw_filemarks[p] = marks[static_cast<size_t>(p)];
    if (vwDsg.sources && p < vwDsg.tableCap) vwDsg.sources[p] = sources[static_cast<size_t>(p)];
    if (vwDsg.viewFiles && p < vwDsg.tableCap) vwDsg.viewFiles[p] = records[static_cast<size_t>(p)];
  }
  // A number outside the view's slots is passed through unchanged, so markers such as -1 survive
  // the renumbering.
  auto moved = [&](int slot) { return slot >= 0 && slot < n ? newPos[static_cast<size_t>(slot)] : slot; };
  for (int i = 0; view->vw_items && i < view->vw_nitems; ++i) {
    DbViewItem& it = view->vw_items[i];
    // The value 128 means no slot in items and tables and must not be renumbered.
    if (it.vi_fileslot != 128) it.vi_fileslot = static_cast<uint8_t>(moved(it.vi_fileslot));
    DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    // Such an expression keeps a file slot in its sixth word, so it has to follow the move like
    // the item's own slot.
    if (e && (it.vi_flags & DB_ITEM_AID) && (e->ie_words[0] & 0x0020))
      e->ie_words[5] = static_cast<uint16_t>(moved(e->ie_words[5]));
  }
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t) {
    DbViewTable& table = view->vw_tables[t];
    if (table.vt_fileslot != 128) table.vt_fileslot = static_cast<int16_t>(moved(table.vt_fileslot));
  }
  // Only the target numbers change; the relations keep their places in the array. Running the
  // function again with the inverse order therefore restores them exactly, which vwLinkSheetApply
  // relies on when the links are refused.
  for (int q = 0; view->vw_rels && q + 1 < n; ++q)
    view->vw_rels[q].vr_targetfile = static_cast<int16_t>(moved(view->vw_rels[q].vr_targetfile));
  vwDsg.curSlot = static_cast<int16_t>(moved(vwDsg.curSlot));
  return 1;
}

// Finds a slot by the name alone, ignoring folder and case, and opens nothing. The search runs
// from the last file down, so the highest slot wins if two names agree; no match gives LINK_ERROR
// without a message.
int vwLinkFileSlot(DbView* view, const char* label) {
  char value[DB_FILE_EXPR_OUT];
  if (label[0] == '=') {
    // Worked out with no current view, remembered nowhere.
    if (dbFileExprEval(label, nullptr, nullptr, nullptr, nullptr, nullptr, 0, value, nullptr, nullptr, nullptr,
                       nullptr) != 0)
      return LINK_ERROR;
    label = value;
  }
  const char* base = fileBaseName(label);
  for (int i = view->vw_nfiles - 1; i >= 0; --i) {
    const DbHandle* h = view->vw_files[i];
    if (h && strCompareNoCase(h->fileState->stem, base) == 0) return i;
  }
  return LINK_ERROR;
}

namespace {

// The database a block names: its slot in the view, LINK_NEW with a new
// handle in *out, or LINK_ERROR after a message.
int fileOpen(DbView* view, int block, const char* label, int storage, const char* exprText, const char* server,
             const char* user, const char* password, DbHandle** out) {
  // Texts beginning with "=" are expressions, worked out now and remembered
  // for the block's slot; a storage they give overrides the sheet's.
  char nameOut[DB_FILE_EXPR_OUT], serverOut[DB_FILE_EXPR_OUT], userOut[DB_FILE_EXPR_OUT], passwordOut[DB_FILE_EXPR_OUT];
  // Stays -1 when the evaluation gives no storage, and then the sheet's own choice holds.
  int kindOut = -1;
  const bool exprKind = storage == ST_EXPR && exprText[0] == '=';
  if (dbFileExprEval(label, exprKind ? exprText : nullptr, server, user, password, view, block, nameOut, &kindOut,
                     serverOut, userOut, passwordOut) != 0) {
    std::memset(passwordOut, 0, sizeof passwordOut);
    return LINK_ERROR;
  }
  // From here on every return clears the evaluated password through this destructor; the failed
  // evaluation above had to clear it by hand.
  struct Wipe {
    char* p;
    ~Wipe() { std::memset(p, 0, DB_FILE_EXPR_OUT); }
  } wipe{passwordOut};
  label = nameOut;
  server = serverOut;
  user = userOut;
  password = passwordOut;
  if (kindOut == 1) storage = ST_OWN;
  else if (kindOut == 2) storage = ST_KIT;
  else if (kindOut == 3) storage = ST_SERVER;
  else if (storage == ST_EXPR) storage = server[0] ? ST_SERVER : ST_OWN;
  const bool onServer = storage == ST_SERVER;
  const int kind = storage == ST_OWN ? DB_STORE_OWN : DB_STORE_KIT;
  // A name without a folder is looked for beside the view file.
  std::string name = label;
  if (!onServer && !std::strchr(label, '/')) {
    char folder[FILE_PATH_MAX] = "";
    fileGetDir(folder, &vwDsg.file);
    name = std::string(folder) + label;
  }
  FileRec built{};
  built.handle = -1;
  if (!fileBuildName(name.c_str(), onServer ? 3 : 0, kind == DB_STORE_OWN ? "=db" : "=fdb", &built)) {
    error(VDM_BAD_NAME);
    return LINK_ERROR;
  }
  // A path already in the view gives its slot and no new handle. A server database counts as the
  // same only when it was created or changed in this view; otherwise it gets a new handle, so that
  // the log-on on the sheet is used. A storage expression skips the search altogether.
  for (int i = view->vw_nfiles - 1; i >= 0 && !exprKind; --i) {
    const DbFileState* fs = view->vw_files[i]->fileState;
    if (std::strcmp(fs->dataPath, built.path) != 0) continue;
    if (!onServer || (view->vw_filemarks[i] & (VW_FM_CREATED | VW_FM_CHANGED))) return i;
  }
  if (!onServer && !fileExistsPlain(&built)) {
    error(VDM_LINK_NO_DB, built.path);
    return LINK_ERROR;
  }
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, &built);
  // Two databases with the same stem but different paths are not allowed when the other one is
  // held by more than one handle.
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o->fileState->refCount > 1 && strCompareNoCase(o->fileState->stem, stem) == 0 &&
        std::strcmp(o->fileState->dataPath, built.path) != 0) {
      error(VDM_DB_OPEN_ELSEWHERE, stem);
      return LINK_ERROR;
    }
  DbHandle* h = dbHandleCreate(built.path, kind, onServer ? 1 : 0);
  if (!h) {
    error(VDM_NO_MEMORY);
    return LINK_ERROR;
  }
  if (onServer) {
    DbFileState* fs = h->fileState;
    nstrncpy(fs->serverName, server, sizeof fs->serverName - 1);
    nstrncpy(fs->userName, user, sizeof fs->userName - 1);
    nstrncpy(fs->password, password, sizeof fs->password - 1);
    // This is just the starting value: vwLinkSheetApply replaces it with the block's keep option
    // when the sheet has one.
    fs->logonQuiet = 1;
  }
  *out = h;
  return LINK_NEW;
}

// Accepts a null handle, so it can run over all entries of the opened array. The password is
// cleared while the file state is still reachable, before the handle is closed.
void handleDrop(DbHandle** h) {
  if (!*h) return;
  std::memset((*h)->fileState->password, 0, sizeof (*h)->fileState->password);
  dbHandleClose(*h);
  memFree(h);
}

}  // namespace

// Returns 0 or the number of the message to show. All refusals come before the first change to the
// view, and the caller keeps ownership of h in every case, since the view receives a shared second
// handle.
int vwLinkFileReplace(DbView* view, DbHandle* h, int slot) {
  const char* base = h->fileState->stem;
  for (int i = 0; i < view->vw_nfiles; ++i)
    if (i != slot && strCompareNoCase(view->vw_files[i]->fileState->stem, base) == 0) return VDM_FILE_IN_VIEW;
  if (view->vw_filemarks[slot] & (VW_FM_CREATED | VW_FM_CHANGED)) return VDM_LINK_NO_REPLACE;
  DbHandle* old = view->vw_files[slot];
  // The definition must be read before the fields can be compared. A positive result is itself a
  // message number; a negative one is reported as lack of memory.
  if (const int m = dbDefRead(h, FM_RW_SHARED, nullptr)) return m > 0 ? m : VDM_NO_MEMORY;
  const DbFileState* a = old->fileState;
  const DbFileState* b = h->fileState;
  // Items refer to fields by number, so the new database must have the same fields in the same
  // order; only the case of the names may differ. The counts are compared first, which keeps the
  // loop within both arrays.
  bool same = a->fieldCount == b->fieldCount && a->fixedRecords == b->fixedRecords;
  for (int f = 0; same && f < a->fieldCount; ++f) {
    const DbFieldDef& x = old->fields[f];
    const DbFieldDef& y = h->fields[f];
    same = x.length == y.length && x.type == y.type && x.flags == y.flags && strCompareNoCase(x.name, y.name) == 0;
  }
  if (!same) return VDM_LINK_OTHER_FIELDS;
  DbHandle* taken = dbHandleShare(h);
  if (!taken) return VDM_DAMAGED;
  // The source view of the slot follows the view to the new database.
  DbView* src = vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
  if (src && src->vw_nfiles && src->vw_files) {
    DbHandle* own = src->vw_files[0];
    // The source view may hold the very handle that the view holds. In that case it is closed
    // once, further down, and not here as well.
    if (own && own != old) {
      dbHandleClose(own);
      memFree(&own);
    }
    src->vw_files[0] = taken;
  }
  view->vw_files[slot] = taken;
  dbHandleClose(old);
  memFree(&old);
  return 0;
}

// Returns 0 when the sheet was applied, else the key of the option the cursor should go to. New
// relations are gathered in tmp and new handles in opened, and the view's own relations are
// replaced only after vwLinkCheck has accepted the new ones.
int vwLinkSheetApply(DbView* view, OptRec* list) {
  const int n = view->vw_nfiles;
  std::vector<DbViewRelation> tmp(static_cast<size_t>(n));
  std::vector<int16_t> slots(static_cast<size_t>(n), -1);
  std::vector<DbHandle*> opened(static_cast<size_t>(n), nullptr);
  bool orderSame = true;
  int newCount = 0, result = 0;
  auto dropTexts = [&]() {
    for (DbViewRelation& r : tmp) {
      memFree(&r.vr_linklabel);
      memFree(&r.vr_targetlabel);
      memFree(&r.vr_linkitems);
    }
  };
  // Every return goes through here. The texts are freed only on refusal, because success hands
  // them to the view, but the opened handles are dropped either way, as vwLinkFileReplace shared
  // them.
  auto finish = [&](int r) {
    if (r) dropTexts();
    for (DbHandle*& h : opened) handleDrop(&h);
    return r;
  };
  for (int b = 0; b < n; ++b) {
    const int keyLabel = keyOf(b, b ? 8 : 1);
    const char* label = textOf(list, keyLabel);
    const OptRec* st = optFind(list, keyOf(b, b ? 9 : 2));
    const int storage = st ? static_cast<int>(st->opt_value) : static_cast<int>(ST_OWN);
    const int first = b ? 11 : 4;
    if (!*label) {
      error(b ? VDM_LINK_NAME_NEEDED : VDM_LINK_FIRST);
      return finish(keyLabel);
    }
    DbHandle* h = nullptr;
    const int slot = fileOpen(view, b, label, storage, textOf(list, keyOf(b, b ? 10 : 3)), textOf(list, keyOf(b, first)),
                              textOf(list, keyOf(b, first + 1)), textOf(list, keyOf(b, first + 2)), &h);
    if (slot == LINK_ERROR) return finish(keyLabel);
    // A new database does not disturb the order: it is meant to replace the file at its own
    // block's position.
    if (slot != b && slot != LINK_NEW) orderSame = false;
    if (slot == LINK_NEW) {
      ++newCount;
      opened[static_cast<size_t>(b)] = h;
      if (const OptRec* keep = optFind(list, keyOf(b, first + 3))) h->fileState->logonQuiet = keep->opt_value == 1;
    }
    slots[static_cast<size_t>(b)] = static_cast<int16_t>(slot);
    if (b == 0) {
      tmp[0].vr_flags = 1;
      continue;
    }
    DbViewRelation& r = tmp[static_cast<size_t>(b)];
    const OptRec* s2 = optFind(list, keyOf(b, 15));
    const OptRec* linked = optFind(list, keyOf(b, 16));
    r.vr_flags = static_cast<uint16_t>((s2 && s2->opt_value == 1 ? 2 : 0) | (linked && linked->opt_value == 1 ? 1 : 0));
    // The target is the block's position in the new order, not its present slot. That is why the
    // links can be checked only after vwFilesReorder has run.
    r.vr_targetfile = static_cast<int16_t>(b);
    if (r.vr_flags & 1) {
      const OptRec* target = optFind(list, keyOf(b, 17));
      if (target && target->opt_type != 'P') {
        const char* text = target->opt_text ? target->opt_text : "";
        if (!*text) {
          error(VDM_LINK_TARGET_NEEDED);
          return finish(keyOf(b, 17));
        }
        // While the order is unchanged the block's own source view serves, even for a new
        // database, whose fields must match anyway. Once the order differs, the source view is
        // still found at the old slot.
        const int of = orderSame ? b : slot;
        DbView* src = of >= 0 && of < n && vwDsg.sources && of < vwDsg.tableCap ? vwDsg.sources[of] : nullptr;
        DbFieldRef ref{};
        DbFieldRef* refs = &ref;
        DbView* views[1] = {src};
        const int found = src && dbScanFieldName(text) ? dbParseFieldList(views, &refs, 1, 1, 1, 0) : 0;
        if (found <= 0 || ref.item < 0 || ref.item >= src->vw_nitems) {
          error(VDM_NO_FIELD_PICKED);
          return finish(keyOf(b, 17));
        }
        // The item number is valid only inside the source view, so the field number of the
        // database is what the relation stores.
        r.vr_targetfield = src->vw_items[ref.item].vi_fieldno;
        r.vr_targetlabel = memStrDup(text);
      }
      const char* items = textOf(list, keyOf(b, 18));
      DbFieldRef refs[VW_LINK_FIELDS_MAX];
      DbFieldRef* list2 = refs;
      DbView* views[1] = {view};
      const int count = *items && dbScanFieldName(items) ? dbParseFieldList(views, &list2, 1, VW_LINK_FIELDS_MAX, 1, 0) : 0;
      if (count <= 0) {
        error(VDM_NO_FIELD_PICKED);
        return finish(keyOf(b, 18));
      }
      // One element more than the fields found, for the -1 that ends the list: two items 4 and 7
      // are stored as 4, 7, -1.
      r.vr_linkitems = static_cast<int16_t*>(memAllocZero(sizeof(int16_t) * static_cast<size_t>(count + 1)));
      r.vr_linklabel = memStrDup(items);
      if (!r.vr_linkitems || !r.vr_linklabel) {
        error(VDM_NO_MEMORY);
        return finish(keyOf(b, 18));
      }
      for (int i = 0; i < count; ++i) r.vr_linkitems[i] = static_cast<int16_t>(refs[i].item);
      r.vr_linkitems[count] = -1;
    }
    // The same database named twice.
    for (int e = 0; e < b && slot != LINK_NEW; ++e)
      if (slots[static_cast<size_t>(e)] == slot) {
        error(VDM_LINK_TWICE, view->vw_files[slot]->fileState->stem);
        return finish(keyLabel);
      }
  }
  // A new order and a new database in one apply: one step at a time.
  if (!orderSame && newCount) {
    error(VDM_LINK_TWO_STEPS);
    return finish(keyOf(0, 1));
  }
  // Every file of the view is named once when the order changes.
  if (!orderSame) {
    // This proves that slots is a full permutation, as vwFilesReorder needs. No entry is LINK_NEW
    // here, since a new order together with a new database was refused above.
    std::vector<int> seen(static_cast<size_t>(n), 0);
    for (int16_t s : slots) seen[static_cast<size_t>(s)]++;
    for (int s = 0; s < n; ++s)
      if (seen[static_cast<size_t>(s)] != 1) {
        error(VDM_LINK_TWICE, view->vw_files[s]->fileState->stem);
        return finish(keyOf(0, 1));
      }
  }
  // Replacements.
  for (int b = 0; b < n; ++b) {
    DbHandle*& h = opened[static_cast<size_t>(b)];
    if (!h) continue;
    if (const int m = vwLinkFileReplace(view, h, b)) {
      if (m == VDM_LINK_OTHER_FIELDS)
        error(m, h->fileState->dataPath);
      else
        error(m);
      return finish(keyOf(b, b ? 8 : 1));
    }
    // From now on the new database counts as the block's own slot, so slots holds no LINK_NEW when
    // the inverse is built from it.
    slots[static_cast<size_t>(b)] = static_cast<int16_t>(b);
  }
  // The new order, then the links checked on it; a refused check puts the
  // order back.
  std::vector<int16_t> back(static_cast<size_t>(n));
  // The inverse order, prepared before anything moves: slots 2, 0, 1 gives back 1, 2, 0, and
  // applying one after the other restores the start.
  for (int p = 0; p < n; ++p) back[static_cast<size_t>(slots[static_cast<size_t>(p)])] = static_cast<int16_t>(p);
  if (!orderSame) vwFilesReorder(view, slots.data());
  // The first element belongs to the first file, which has no link, so the check gets the array
  // from the second on, lined up with vw_rels. A single file has nothing to check.
  result = n > 1 ? vwLinkCheck(view, tmp.data() + 1, 0) : 0;
  if (result) {
    if (!orderSame) vwFilesReorder(view, back.data());
    return finish(result > 0 ? result : keyOf(0, 1));
  }
  // Commit the relations.
  for (int q = 0; view->vw_rels && q + 1 < n; ++q) {
    DbViewRelation& r = view->vw_rels[q];
    memFree(&r.vr_linklabel);
    memFree(&r.vr_targetlabel);
    memFree(&r.vr_linkitems);
    r = tmp[static_cast<size_t>(q + 1)];
    // The assignment above copied the pointers, so tmp is emptied to leave the view as the only
    // owner of the texts and the item list.
    tmp[static_cast<size_t>(q + 1)] = DbViewRelation{};
  }
  vwMarkChanged();
  return finish(0);
}

namespace {

// F6 turns into the editing key, pushed back for the field hook.
int linkChangeHook(OptRec** current) {
  OptRec* r = *current;
  // The storage of any block may have just been changed, so all blocks are brought up to date on
  // each call, whatever the key.
  for (int b = 0; linkView && b < linkView->vw_nfiles; ++b) availability(linkList, b);
  if (keyCurrent != K_F6) return HOOK_PASS;
  int block = 0, pos = 0;
  blockOf(r->opt_key, &block, &pos);
  // These two are the yes and no choices of the link; they have no text to pick, so F6 is left as
  // it is.
  if (pos == 15 || pos == 16) return HOOK_PASS;
  keyUnget(K_F6);
  keyCurrent = K_F2;
  return HOOK_PASS;
}

// Puts a picked text into the field and ends its editing as if F10 had been typed. A longer text
// is cut: 60 characters into a field of 40 keep the first 40. A length of 0 or less means no limit
// of the field's own.
int endWith(EdField* f, const char* text) {
  const int limit = ED_TEXT_MAX;
  const int max = f->ef_maxlen > 0 && f->ef_maxlen < limit ? f->ef_maxlen : limit;
  // At most the field's length, and at most its buffer.
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
  if (n > 255) n = 255;  // the edit buffer holds 256 bytes
  std::memcpy(f->ef_buf, text, n);
  f->ef_buf[n] = '\0';
  keyCurrent = K_F10;
  return HOOK_END;
}

int linkFieldHook(void* arg) {
  const int k = keyCurrent;
  // The hook serves both the sheet and its single fields. With the shared text as argument it is
  // the sheet that asks, and only F10 matters there.
  if (arg == static_cast<void*>(edSharedText)) {
    if (k != K_F10) return HOOK_PASS;
    const int r = vwLinkSheetApply(linkView, linkList);
    if (r == 0) return HOOK_PASS;
    // On refusal the cursor goes to the option at fault and the key is reported as used, so the
    // sheet stays open with what was typed. On success F10 is passed on.
    optCurKey = static_cast<uint16_t>(r);
    return HOOK_USED;
  }
  if (k != K_F6) return HOOK_PASS;
  EdField* f = static_cast<EdField*>(arg);
  int block = 0, pos = 0;
  blockOf(optCurKey, &block, &pos);
  if (pos == 1 || pos == 8) {
    char prompt[256];
    msgGetText(VDM_LINK_PICK_PROMPT, prompt, sizeof prompt);
    // The chosen name comes back in the shared text; when nothing is chosen the field keeps its
    // contents.
    if (dbPickSpecial(191, prompt)) return endWith(f, edSharedText);
    return HOOK_USED;
  }
  if (pos == 4 || pos == 11) {
    dbServerPick();
    if (keyCurrent != K_ESCAPE && dbServerChoice[0]) return endWith(f, dbServerChoice);
    return HOOK_USED;
  }
  // Position 17 picks from the linked database's source view, position 18 from the view being
  // edited.
  if (pos == 17 || pos == 18) {
    DbView* views[1] = {linkView};
    if (pos == 17) {
      const char* label = textOf(linkList, keyOf(block, 8));
      if (!*label) {
        error(VDM_LINK_NAME_NEEDED);
        return HOOK_USED;
      }
      // The slot follows the name now on the sheet, which need not be the block's own slot if the
      // names were rearranged. A database not yet in the view has no slot, so its fields cannot be
      // picked before it is applied.
      const int slot = vwLinkFileSlot(linkView, label);
      if (slot == LINK_ERROR) {
        error(VDM_NO_SUCH_FILE);
        return HOOK_USED;
      }
      views[0] = vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
      if (!views[0]) return HOOK_USED;
    }
    char picked[512];
    // The picker starts from a copy of the field's text and writes into it, so the field changes
    // only when something was picked.
    std::snprintf(picked, sizeof picked, "%s", f->ef_buf);
    if (vwDsgUp.pickField(views, picked, nullptr, pos == 17, 0, 0, 0) > 0) return endWith(f, picked);
    return HOOK_USED;
  }
  return HOOK_PASS;
}

}  // namespace

// Works on the current view. Returns 0 when the sheet could not be opened and 1 once it was shown,
// whether or not it was applied.
int vwLinkSheet() {
  DbView* view = dbCurView;
  if (!view || !view->vw_nfiles ||
      (vwDsg.stdView && !(view->vw_files[0]->fileState->storageKind == DB_STORE_KIT && view->vw_files[0]->fileState->onServer))) {
    error(VDM_LINK_NO_FILES);
    return 0;
  }
  const int top = ScreenLayout[LAY_FIRST_ROW] + 1;
  // One database takes 10 rows. More take 12 * n - 4: 20 for two, 32 for three, cut to the screen
  // just below, where the list no longer fits whole.
  int bottom = view->vw_nfiles == 1 ? top + 9 : top + 12 * view->vw_nfiles - 5;
  if (bottom > ScreenLayout[LAY_LAST_ROW] - 1) bottom = ScreenLayout[LAY_LAST_ROW] - 1;
  const int16_t rect[4] = {static_cast<int16_t>(top), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                           static_cast<int16_t>(bottom), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  OptRec* list = vwLinkSheetBuild(view);
  if (!list) return 0;
  // The saved area is one cell wider on each side than the list, and the same widened rectangle is
  // used to restore it.
  void* saved = dbScreenSave(rect[0] - 1, rect[1] - 1, rect[2] + 1, rect[3] + 1);
  const char* savedPrompt = optPromptText;
  optPromptText = msgGetText(VDM_SHEET_TITLE, nullptr);
  linkView = view;
  linkList = list;
  optListEdit(list, rect, linkFieldHook, linkChangeHook, 0);
  linkView = nullptr;
  linkList = nullptr;
  // The password typed is wiped with the list.
  for (OptRec* r = list; r; r = r->opt_next)
    if (r->opt_text && (r->opt_type == 'x' || r->opt_type == 'X')) std::memset(r->opt_text, 0, std::strlen(r->opt_text));
  optListFree(list, nullptr);
  if (saved) {
    CellRect under{static_cast<int16_t>(rect[0] - 1), static_cast<int16_t>(rect[1] - 1), static_cast<int16_t>(rect[2] + 1),
                   static_cast<int16_t>(rect[3] + 1)};
    scrRestore(saved, &under);
    memFree(&saved);
  }
  // The prompt is a global that other option lists use too, so the caller's text is put back
  // before returning.
  optPromptText = savedPrompt;
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  return 1;
}
