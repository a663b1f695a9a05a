// Bringing the database files of a designed view up to date when the
// definition ends: a database made in the session gets its definition and
// keys written and its standard view; a database whose fields changed is
// rebuilt under a temporary name with its records copied across by field
// name. Only when every file of the view is rebuilt are the old files moved
// to backup names and the rebuilt ones put in their places, every move
// checked; any failure puts every old file back and removes the temporary
// and backup files, so the old data stays as it was.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/design/vwdesign.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/transfer/dbappend.h"
#include "db/transfer/dbnewdb.h"
#include "db/transfer/dbstorconv.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwtable.h"
#include "platform/dirs.h"
#include "supervisor/base/state.h"

namespace {

int renameDefault(const char* from, const char* to) { return sysRenameChecked(from, to); }
int32_t copyDefault(DbHandle* src, DbHandle* target, const int16_t* map) {
  return dbRecCopyAll(nullptr, src, target, map);
}

}  // namespace

VwRebuildUpcalls vwRebuildUp = {renameDefault, copyDefault, fcKitRename};

namespace {

// File states whose files this session already brought up to date.
std::vector<const DbFileState*> madeStates;

bool isMade(const DbFileState* fs) {
  for (const DbFileState* m : madeStates)
    if (m == fs) return true;
  return false;
}

void showPath(int message, const char* path) { dbUp.message(message, DB_MSG_ERROR, path); }

bool exists(const std::string& path) { return sysIsFile(path.c_str()) != 0; }

// path without its extension (folder kept).
std::string withoutExt(const char* path) {
  std::string s = path;
  const size_t slash = s.rfind('/');
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);
  return s;
}

std::string folderOf(const char* path) {
  std::string s = path;
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

const char* const kOwnExts[] = {".db", ".pix", ".key"};
const char* const kKitExts[] = {".fdb", ".fky"};

// The database's path (own: the data file; kit: the kit data file).
const char* dataPathOf(const DbFileState* fs) {
  return fs->storageKind == DB_STORE_KIT ? fs->kitDataFile.path : fs->dataPath;
}

// One changed database being rebuilt.
struct Rebuild {
  int slot = -1;
  DbNewDb made;              // the rebuilt database under its temporary name
  std::string oldStem;       // old path without extension
  std::string tempStem;      // temporary path without extension
  std::string oldVws;        // the slot's standard view, "" when none is written
  std::string tempVws;
  bool kit = false;
};

// A working handle's log-on: the server, user and password of the view's
// database, with no prompt. The caller wipes the password again (logonEnd)
// before the handle goes.
void logonLike(DbFileState* fs, const DbFileState* like) {
  fs->logonQuiet = 1;
  std::memcpy(fs->serverName, like->serverName, sizeof fs->serverName);
  std::memcpy(fs->userName, like->userName, sizeof fs->userName);
  std::memcpy(fs->password, like->password, sizeof fs->password);
}
void logonEnd(DbFileState* fs) { std::memset(fs->password, 0, sizeof fs->password); }

// A kit database's files moved from stem from to stem to, through a handle
// of their own. 0, or the kit's error.
int kitMove(const DbFileState* like, const std::string& from, const std::string& to) {
  DbHandle* k = dbHandleCreate((from + ".fdb").c_str(), DB_STORE_KIT, like->onServer);
  if (!k) return DB_KIT_MISSING;
  DbFileState* fs = k->fileState;
  logonLike(fs, like);
  int r = fcFilesOpen(fs, DB_KIT_OPEN_EXCLUSIVE);
  if (!r) r = vwRebuildUp.kitRename(fs, (to + ".fdb").c_str());
  logonEnd(fs);
  dbHandleClose(k);
  memFree(&k);
  return r;
}

// The moves of the swap, undone in reverse order on failure.
struct Move {
  std::string from, to;
  const DbFileState* kit;  // a kit database moved as a whole, else one file
};

bool moveDo(const Move& m) {
  if (m.kit) return kitMove(m.kit, m.from, m.to) == 0;
  return vwRebuildUp.rename(m.from.c_str(), m.to.c_str()) == 0;
}

// The files of one database (own: each that exists; kit: the pair) moved
// from one stem to another, the moves noted in done. false on the first
// failure (message 2298 names both).
bool moveDatabase(const DbFileState* fs, bool kit, const std::string& from, const std::string& to,
                  std::vector<Move>* done) {
  if (kit) {
    Move m{from, to, fs};
    if (!moveDo(m)) {
      std::string both = from + ".fdb," + to + ".fdb";
      showPath(VDM_SWAP_FAILED, both.c_str());
      return false;
    }
    done->push_back(m);
    return true;
  }
  for (const char* ext : kOwnExts) {
    if (!exists(from + ext)) continue;
    Move m{from + ext, to + ext, nullptr};
    if (!moveDo(m)) {
      std::string both = m.from + "," + m.to;
      showPath(VDM_SWAP_FAILED, both.c_str());
      return false;
    }
    done->push_back(m);
  }
  return true;
}

bool moveFile(const std::string& from, const std::string& to, std::vector<Move>* done) {
  if (from.empty() || !exists(from)) return true;
  Move m{from, to, nullptr};
  if (!moveDo(m)) {
    std::string both = from + "," + to;
    showPath(VDM_SWAP_FAILED, both.c_str());
    return false;
  }
  done->push_back(m);
  return true;
}

void deleteFiles(const std::string& stem, bool kit) {
  if (kit) return;  // kit files go through their handle
  for (const char* ext : kOwnExts) std::remove((stem + ext).c_str());
}

// The rebuilt database's files removed (its handle too).
void rebuildDrop(Rebuild& r) {
  if (r.made.h) {
    dbHandleDiscard(r.made.h);
    memFree(&r.made.h);
  }
  deleteFiles(r.tempStem, r.kit);
  if (!r.tempVws.empty()) std::remove(r.tempVws.c_str());
}

// A backup stem beside stem that no file uses yet.
std::string backupStem(const std::string& stem) {
  for (int n = 0; n < 1000; ++n) {
    std::string b = stem + "kbak" + (n ? std::to_string(n) : std::string());
    bool free = !exists(b + ".vws");
    for (const char* ext : kOwnExts) free = free && !exists(b + ext);
    for (const char* ext : kKitExts) free = free && !exists(b + ext);
    if (free) return b;
  }
  return std::string();
}

// Copies the keys of h, in order, to t with the record-address length of t's
// storage. false when memory runs out.
bool keysCopy(const DbHandle* h, DbHandle* t) {
  const int suffix = t->fileState->storageKind == DB_STORE_KIT ? 8 : 4;
  DbKeyDef** tail = &t->keyDefs;
  for (const DbKeyDef* k = h->keyDefs; k; k = k->next) {
    auto* copy = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    if (!copy) return false;
    *copy = *k;
    copy->next = nullptr;
    copy->suffixLength = static_cast<int16_t>(suffix);
    *tail = copy;
    tail = &copy->next;
    ++t->fileState->keyCount;
  }
  return true;
}

// The definition of h given to the new database t (its fields and switches).
int defCopy(const DbHandle* h, DbHandle* t) {
  const int n = h->fileState->fieldCount;
  t->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n > 0 ? n : 1)));
  if (!t->fields) return VDM_NO_MEMORY;
  std::memcpy(t->fields, h->fields, sizeof(DbFieldDef) * static_cast<size_t>(n));
  for (int f = 0; f < n; ++f) t->fields[f].flags = static_cast<uint8_t>(t->fields[f].flags & ~DB_FIELD_KEYED);
  t->fileState->fieldCount = static_cast<int16_t>(n);
  t->fileState->fixedRecords = h->fileState->fixedRecords;
  return 0;
}

// Writes the definition of t, then its keys: 0, -1 (shown) or a message.
int defWrite(Rebuild& r, const DbHandle* h, const uint8_t* key) {
  DbHandle* t = r.made.h;
  const bool kit = t->fileState->storageKind == DB_STORE_KIT;
  if (kit && !keysCopy(h, t)) return VDM_NO_MEMORY;
  if (int m = dbNewDbOpen(&r.made, key)) return m;
  if (!kit && h->keyDefs) {
    if (!keysCopy(h, t)) return VDM_NO_MEMORY;
    for (const DbKeyDef* k = t->keyDefs; k; k = k->next)
      if (k->segFields[0] >= 0 && k->segFields[0] < t->fileState->fieldCount)
        t->fields[k->segFields[0]].flags |= DB_FIELD_KEYED;
    if (!dbKeyFileCreate(t)) return VDM_KEY_FILE;
    t->fileState->defChanged = 1;
    if (int m = dbNewDbOpen(&r.made, key)) return m;
  }
  return 0;
}

// The source view of slot written as the rebuilt standard view at path.
bool sourceWrite(DbView* src, const std::string& path) {
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName(path.c_str(), 0, "", &f) || fileExistsPlain(&f) || !fileCreate(&f)) {
    showPath(VDM_REBUILD_FAILED, path.c_str());
    return false;
  }
  char name[sizeof src->vw_name];
  std::snprintf(name, sizeof name, "%s", src->vw_name);
  std::snprintf(src->vw_name, sizeof src->vw_name, "%s", path.c_str());
  const long ok = vwWriteFile(src, &f, 1);
  std::snprintf(src->vw_name, sizeof src->vw_name, "%s", name);
  fileClose(&f);
  return ok > 0;
}

// Rebuilds the changed database of slot under a temporary name: 1, or 0
// after its message with nothing of it left on disk.
int restructure(DbView* view, int slot, Rebuild& r) {
  DbHandle* h = view->vw_files[slot];
  DbFileState* fs = h->fileState;
  r.slot = slot;
  r.kit = fs->storageKind == DB_STORE_KIT;
  const std::string oldData = dataPathOf(fs);
  r.oldStem = withoutExt(oldData.c_str());
  FileRec* rec = vwDsg.viewFiles && slot < vwDsg.tableCap ? vwDsg.viewFiles[slot] : nullptr;
  if (rec) fileClose(rec);
  if (!vwDsg.stdView && rec) r.oldVws = rec->path;
  // 1. The view's handle keeps the new definition; its files close.
  if (int m = dbFilesClose(h)) {
    dbUp.message(m, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // 2, 3, 4. The temporary name: own files from the name "axyzb" and the
  // slot, which must not be taken; kit files as the database's name with
  // "kltmp".
  const std::string folder = folderOf(oldData.c_str());
  r.tempStem = r.kit ? r.oldStem + "kltmp" : folder + "axyzb" + std::to_string(slot);
  const char* const* exts = r.kit ? kKitExts : kOwnExts;
  const int nexts = r.kit ? 2 : 3;
  for (int e = 0; e < nexts; ++e)
    if (exists(r.tempStem + exts[e]) || exists(r.tempStem + ".vws")) {
      showPath(VDM_NO_HANDLE, (r.tempStem + exts[e]).c_str());
      r.tempStem.clear();
      return 0;
    }
  const uint8_t* key = fs->protection != DB_PROT_NONE && h->cipher ? h->cipher->key : nullptr;
  int m = dbNewDbBegin(&r.made, (r.tempStem + (r.kit ? ".fdb" : ".db")).c_str(), fs->storageKind, fs->onServer,
                       fs->serverName, fs->userName, fs->password);
  if (m == 2002) m = VDM_NO_HANDLE;
  DbHandle* old = nullptr;
  if (!m) m = defCopy(h, r.made.h);
  // 5. The old definition, from the old files.
  if (!m) {
    old = dbHandleCreate(oldData.c_str(), fs->storageKind, fs->onServer);
    if (!old) {
      m = VDM_NO_MEMORY;
    } else {
      DbFileState* ofs = old->fileState;
      logonLike(ofs, fs);
      if (h->cipher && old->cipher) *old->cipher = *h->cipher;
      if (h->cipher && old->cipher) old->cipher->work = nullptr;
      m = dbDefRead(old, FM_RW_SHARED, key);
      if (!m && fs->protection != DB_PROT_NONE) m = dbConvProtectionCopy(old, r.made.h);
    }
  }
  if (!m) m = defWrite(r, h, key);
  // 6. The records, field by field of the same name.
  if (!m && old->fileState->recCount > 0) {
    const int n = r.made.h->fileState->fieldCount;
    std::vector<int16_t> map(static_cast<size_t>(n), -1);
    for (int f = 0; f < n; ++f)
      for (int o = 0; o < old->fileState->fieldCount && map[static_cast<size_t>(f)] < 0; ++o)
        if (strCompareNoCase(r.made.h->fields[f].name, old->fields[o].name) == 0) map[static_cast<size_t>(f)] = static_cast<int16_t>(o);
    dbUp.message(VDM_COPYING, DB_MSG_INFO_BELOW, oldData.c_str());
    const int32_t want = old->fileState->recCount;
    // The old database is held whole for the copy while nobody else has it
    // open, so its records are not locked and let go one by one.
    const int held = dbLockFileIfFree(old);
    const int32_t copied = vwRebuildUp.copy(old, r.made.h, map.data());
    if (held) dbUnlockFile(old);
    dbUp.message(0, DB_MSG_CLEAR_BELOW, nullptr);
    if (copied != want) m = VDM_REBUILD_FAILED;
  }
  // 7. The record counter.
  if (!m) m = dbConvCounterCopy(old, r.made.h);
  if (old) {
    logonEnd(old->fileState);
    dbHandleClose(old);
    memFree(&old);
  }
  // 8. The rebuilt standard view.
  if (!m && !r.oldVws.empty() && vwDsg.sources && vwDsg.sources[slot]) {
    r.tempVws = r.tempStem + ".vws";
    if (!sourceWrite(vwDsg.sources[slot], r.tempVws)) m = -1;
  }
  // 9. The new files close.
  if (!m && r.made.h) {
    dbHandleClose(r.made.h);
    memFree(&r.made.h);
  }
  if (m) {
    if (m == VDM_REBUILD_FAILED)
      showPath(m, oldData.c_str());
    else if (m > 0)
      dbUp.message(m, DB_MSG_ERROR, nullptr);
    if (r.made.h) {
      dbHandleDiscard(r.made.h);
      memFree(&r.made.h);
    }
    r.made.h = nullptr;
    rebuildDrop(r);
    r.tempStem.clear();
    return 0;
  }
  return 1;
}

// The handles of h's file state read their definition again from the files
// (they share one field list and key list, which go first).
void stateReread(DbHandle* h) {
  DbFileState* fs = h->fileState;
  std::vector<DbHandle*> others;
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o != h && o->fileState == fs) others.push_back(o);
  for (DbHandle* o : others) {
    dbDefFree(o);  // the state is shared: only the handle's own buffers go
    o->fields = nullptr;
    o->keyDefs = nullptr;
  }
  const int16_t refs = fs->refCount;
  fs->refCount = 0;  // the shared lists go with this handle
  dbDefFree(h);
  fs->refCount = refs;
  const uint8_t* key = fs->protection != DB_PROT_NONE && h->cipher ? h->cipher->key : nullptr;
  if (int m = dbDefRead(h, FM_RW_SHARED, key)) {
    if (m > 0) dbUp.message(m, DB_MSG_ERROR, nullptr);
    return;
  }
  for (DbHandle* o : others) {
    o->fields = h->fields;
    o->keyDefs = h->keyDefs;
    o->recLength = h->recLength;
    dbRecBufNew(o);
  }
}

// A database made in the session: its definition and keys written, then its
// standard view. 1, or 0 after its message.
int newFileMake(DbView* view, int slot) {
  DbHandle* h = view->vw_files[slot];
  DbFileState* fs = h->fileState;
  const uint8_t* key = fs->protection != DB_PROT_NONE && h->cipher ? h->cipher->key : nullptr;
  if (fs->storageKind == DB_STORE_OWN) fileClose(&fs->posFile);
  fs->defChanged = 1;
  // Own files get their key file once the definition is there; the kit makes
  // its indexes with its files.
  const bool own = fs->storageKind == DB_STORE_OWN;
  DbKeyDef* keys = own ? h->keyDefs : nullptr;
  const int16_t keyCount = fs->keyCount;
  if (keys) {
    h->keyDefs = nullptr;
    fs->keyCount = 0;
  }
  const int ok = dbDefReread(h, FM_RW_SHARED, key);
  if (keys) {
    dbKeyDefsFree(h);
    h->keyDefs = keys;
    fs->keyCount = keyCount;
  }
  if (!ok) {
    if (own && !(fs->dataFile.flags & FILE_OPEN)) fileOpen(&fs->dataFile, FM_RW_EXCL);
    return 0;
  }
  if (keys) {
    for (const DbKeyDef* k = keys; k; k = k->next)
      if (k->segFields[0] >= 0 && k->segFields[0] < fs->fieldCount) h->fields[k->segFields[0]].flags |= DB_FIELD_KEYED;
    if (!dbKeyFileCreate(h)) return 0;
    fs->defChanged = 1;
    if (!dbDefReread(h, FM_RW_SHARED, key)) return 0;
  }
  FileRec* rec = vwDsg.viewFiles && slot < vwDsg.tableCap ? vwDsg.viewFiles[slot] : nullptr;
  DbView* src = vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
  if (!src) {
    if (vwDsg.created && rec && !vwWriteFile(view, rec, 0)) return 0;
    return 1;
  }
  if (!rec) return 1;
  if (!vwStdViewFromDesign(view, src, slot)) return 0;
  if (!(rec->flags & FILE_OPEN) && !fileOpen(rec, FM_RW_EXCL)) {
    dbUp.message(VDM_VIEW_NOT_MADE, DB_MSG_ERROR, nullptr);
    return 0;
  }
  if (!vwWriteFile(src, rec, 0)) return 0;
  fileClose(rec);
  return 1;
}

}  // namespace

void vwMadeForget(const DbFileState* fs) {
  for (size_t i = 0; i < madeStates.size(); ++i)
    if (madeStates[i] == fs) {
      madeStates.erase(madeStates.begin() + static_cast<long>(i));
      return;
    }
}

void vwMadeClear() { madeStates.clear(); }

int vwStdViewFromDesign(DbView* view, DbView* src, int slot) {
  // The table over the window: the designed view's window, as the session
  // began.
  const DbViewWindow& w = vwDsg.savedWindow;
  int height = w.ww_bottom - w.ww_top + 1, width = w.ww_right - w.ww_left + 1;
  if (height < 1) height = 1;
  if (width < 1) width = 1;
  // 5. The designer's field items of this file replace the source view's
  // items of the same field name.
  for (int n = 0; view->vw_items && n < view->vw_nitems; ++n) {
    const DbViewItem& it = view->vw_items[n];
    if (it.vi_fileslot != slot || !(it.vi_flags & DB_ITEM_FIELD)) continue;
    const char* field = vwItemText(&it, it.vi_offfield);
    for (int s = 0; src->vw_items && s < src->vw_nitems; ++s) {
      if (strCompareNoCase(vwItemText(&src->vw_items[s], 0), field) != 0) continue;
      DbViewItem copy{};
      if (!vwItemCopy(src, &it, &copy, 0)) return 0;
      vwItemNameDrop(&copy);
      DbView* saved = dbCurView;
      dbCurView = src;
      vwItemsFree(1, &src->vw_items[s]);
      dbCurView = saved;
      copy.vi_flags |= DB_ITEM_COLUMN;
      copy.vi_pos = 0;
      copy.vi_fileslot = 0;
      src->vw_items[s] = copy;
      break;
    }
  }
  // 1, 2. One repeating table over the window.
  src->vw_flags |= DB_VIEW_TABLE_MODE;
  src->vw_rows = static_cast<int16_t>(height);
  src->vw_cols = static_cast<int16_t>(width);
  if (!src->vw_npos) {
    src->vw_pos = static_cast<DbViewPos*>(vwAllocHook(sizeof(DbViewPos)));
    if (!src->vw_pos) {
      dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
      return 0;
    }
    src->vw_pos[0] = DbViewPos{1, 1, static_cast<int16_t>(height), static_cast<int16_t>(width), 0, DB_POS_TABLE, 0};
    src->vw_npos = 1;
  }
  if (!src->vw_tables || !src->vw_ntables) return 0;
  // 3.
  DbViewTable& t = src->vw_tables[0];
  char stem[FILE_PATH_MAX] = "";
  if (const DbHandle* h = dbViewHandle(src, 0)) std::snprintf(stem, sizeof stem, "%s", h->fileState->stem);
  std::snprintf(t.vt_name, sizeof t.vt_name, "%.15s", stem);
  t.vt_firstcol = 0;
  t.vt_lastcol = static_cast<int16_t>(src->vw_nitems - 1);
  t.vt_currow = 1;
  t.vt_curcol = 0;
  t.vt_fixfirst = t.vt_scrfirst = t.vt_lastvis = t.vt_nfixed = 0;
  t.vt_pos = 0;
  t.vt_fileslot = 0;
  t.vt_colcur = 47;
  t.vt_colrows = 0;
  t.vt_flags = 5;
  t.vt_stored1 = 0;
  // 4.
  for (int n = 0; src->vw_items && n < src->vw_nitems; ++n) {
    DbViewItem& it = src->vw_items[n];
    it.vi_flags |= DB_ITEM_COLUMN;
    it.vi_pos = 0;
    it.vi_fileslot = 0;
  }
  // 5.
  const int cols = t.vt_lastcol > 137 ? 140 : t.vt_lastcol + 3;
  memFree(&t.vt_colx);
  t.vt_colx = static_cast<int16_t*>(vwAllocHook(sizeof(int16_t) * static_cast<size_t>(cols > 0 ? cols : 1)));
  if (!t.vt_colx) {
    dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // 6.
  DbViewWindow window = w;
  DbViewWindow* kept = src->vw_window;
  src->vw_window = &window;
  DbView* saved = dbCurView;
  dbCurView = src;
  int ok = vwCalcItemsCompile(src, 1, view) && vwCondRefs(src, 2) && vwCondRefs(src, 1);
  t.vt_lastvis = t.vt_lastcol;
  if (ok && src->vw_nitems) vwTableFitCols(src, &t);
  dbCurView = saved;
  // 7.
  src->vw_window = kept;
  src->vw_created = src->vw_changed = dbToday();
  return ok;
}

int vwFilesUpdate() {
  DbView* view = dbCurView;
  if (!view || !view->vw_nfiles || !view->vw_files || !view->vw_filemarks) return 1;
  const int files = view->vw_nfiles;
  std::vector<Rebuild> work(static_cast<size_t>(files));
  std::vector<int> made;
  bool failed = false;
  // 2. Each file in slot order; the first failure stops the pass.
  for (int slot = 0; slot < files && !failed; ++slot) {
    DbHandle* h = view->vw_files[slot];
    if (!h || !h->fileState) continue;
    const uint8_t marks = view->vw_filemarks[slot];
    const bool create = (marks & VW_FM_CREATED) && !isMade(h->fileState);
    if (create) {
      if (!newFileMake(view, slot)) failed = true;
      else made.push_back(slot);
    } else if (marks & VW_FM_CHANGED) {
      if (!restructure(view, slot, work[static_cast<size_t>(slot)])) failed = true;
    }
  }
  auto dropAll = [&]() {
    for (Rebuild& r : work)
      if (!r.tempStem.empty()) rebuildDrop(r);
  };
  if (failed) {
    // 3. The rebuilt files of the earlier slots go; the old ones were not
    // touched.
    dropAll();
    return 0;
  }
  // 4. The swap: every old file to a backup name, every rebuilt one into its
  // place; any failed move puts everything back.
  std::vector<Move> done;
  // Each backup stem with the database it came from (kit files go through
  // a handle of their own, own files one by one).
  std::vector<std::pair<std::string, const DbFileState*>> backups;
  bool ok = true;
  for (Rebuild& r : work) {
    if (r.tempStem.empty() || !ok) continue;
    const DbFileState* fs = view->vw_files[r.slot]->fileState;
    const std::string backup = backupStem(r.oldStem);
    if (backup.empty()) {
      showPath(VDM_SWAP_FAILED, r.oldStem.c_str());
      ok = false;
      break;
    }
    backups.emplace_back(backup, r.kit ? fs : nullptr);
    ok = moveDatabase(fs, r.kit, r.oldStem, backup, &done) && moveFile(r.oldVws, backup + ".vws", &done) &&
         moveDatabase(fs, r.kit, r.tempStem, r.oldStem, &done) && moveFile(r.tempVws, r.oldVws, &done);
  }
  if (!ok) {
    for (size_t i = done.size(); i-- > 0;) {
      Move back{done[i].to, done[i].from, done[i].kit};
      moveDo(back);
    }
    dropAll();
    return 0;
  }
  // The backups go once every file is in place.
  for (const auto& [stem, kit] : backups) {
    std::remove((stem + ".vws").c_str());
    if (!kit) {
      deleteFiles(stem, false);
      continue;
    }
    DbHandle* k = dbHandleCreate((stem + ".fdb").c_str(), DB_STORE_KIT, kit->onServer);
    if (!k) continue;
    logonLike(k->fileState, kit);
    if (fcFilesOpen(k->fileState, DB_KIT_OPEN_EXCLUSIVE) == 0) dbFilesDelete(k);
    logonEnd(k->fileState);
    dbHandleClose(k);
    memFree(&k);
  }
  // The view's handles read their rebuilt files.
  for (Rebuild& r : work) {
    if (r.tempStem.empty()) continue;
    DbHandle* h = view->vw_files[r.slot];
    DbFileState* fs = h->fileState;
    stateReread(h);
    view->vw_filemarks[r.slot] = static_cast<uint8_t>(view->vw_filemarks[r.slot] & ~VW_FM_CHANGED);
    madeStates.push_back(fs);
  }
  for (int slot : made) {
    madeStates.push_back(view->vw_files[slot]->fileState);
    view->vw_filemarks[slot] = static_cast<uint8_t>(view->vw_filemarks[slot] & ~VW_FM_CHANGED);
  }
  return 1;
}
