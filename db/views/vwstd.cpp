// The standard view of a database: every field a column of one repeating
// table that fills the window, with a headings row and column separators.
#include "db/views/vwstd.h"

#include <algorithm>
#include <cstring>

#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwtable.h"
#include "db/views/vwvalue.h"
#include "supervisor/base/state.h"

namespace {

constexpr uint16_t STD_ITEM_FLAGS = DB_ITEM_COLUMN | DB_ITEM_FIELD | 0x0040;
constexpr uint16_t STD_TABLE_FLAGS = 5;  // headings row and column separators
constexpr uint16_t STD_CURSOR_COLOUR = 47;

// Lower-cases the name after the last folder separator.
void lowerFileName(char* path) {
  char* slash = std::strrchr(path, '/');
  strLower(slash ? slash + 1 : path);
}

// The view's name: the file's path, or the database's own name + ".vws".
void standardName(DbView* view, DbHandle* h, FileRec* file) {
  if (file) {
    fileGetPath(view->vw_name, file);
  } else {
    const DbFileState* fs = h->fileState;
    char base[FILE_PATH_MAX];
    if (fs->storageKind == DB_STORE_KIT) {
      nstrncpy(base, fs->stem, sizeof base - 1);
    } else {
      nstrncpy(base, fs->dataPath, sizeof base - 1);
      char* slash = std::strrchr(base, '/');
      char* dot = std::strrchr(slash ? slash : base, '.');
      if (dot) *dot = 0;
    }
    const size_t n = std::min(std::strlen(base), sizeof view->vw_name - 5);
    std::memcpy(view->vw_name, base, n);
    std::memcpy(view->vw_name + n, ".vws", 5);
  }
  lowerFileName(view->vw_name);
}

// The table's name: the stem of the view's file name, at most 15 characters.
void tableName(const DbView* view, char* out) {
  const char* slash = std::strrchr(view->vw_name, '/');
  const char* s = slash ? slash + 1 : view->vw_name;
  const char* dot = std::strrchr(s, '.');
  const size_t n = std::min<size_t>(dot ? static_cast<size_t>(dot - s) : std::strlen(s), 15);
  std::memcpy(out, s, n);
  out[n] = 0;
}

int build(DbView* view, DbHandle* h, CipherCtx* cipher) {
  const int nfields = h->fileState->fieldCount;
  view->vw_created = view->vw_changed = dbToday();
  view->vw_ntables = 1;
  view->vw_nitems = static_cast<int16_t>(nfields);
  if (!vwAddFileSlot(view, h)) return 0;
  view->vw_npos = 1;
  if (!vwPartAlloc(&view->vw_pos, sizeof(DbViewPos))) return 0;
  if (!view->vw_cipher && !vwPartAlloc(&view->vw_cipher, sizeof(CipherCtx))) return 0;
  if (!vwPartsAlloc(view)) return 0;
  const uint16_t framed = dbCurView ? (dbCurView->vw_flags & DB_VIEW_FRAMED) : (view->vw_flags & DB_VIEW_FRAMED);
  view->vw_flags = static_cast<uint16_t>((view->vw_flags & ~DB_VIEW_FRAMED) | framed | DB_VIEW_TABLE_MODE);
  if (const DbViewWindow* w = view->vw_window) {
    view->vw_rows = static_cast<int16_t>(w->ww_bottom - w->ww_top + 1);
    view->vw_cols = static_cast<int16_t>(w->ww_right - w->ww_left + 1);
  } else {
    view->vw_rows = static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - ScreenLayout[LAY_FIRST_ROW] - 1);
    view->vw_cols = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - ScreenLayout[LAY_FIRST_COL] - 1);
  }
  view->vw_pos[0] = DbViewPos{1, 1, view->vw_rows, view->vw_cols, 0, DB_POS_TABLE, 0};
  DbViewTable& t = view->vw_tables[0];
  tableName(view, t.vt_name);
  t.vt_currow = 1;
  t.vt_colcur = STD_CURSOR_COLOUR;
  t.vt_flags = STD_TABLE_FLAGS;
  t.vt_lastcol = static_cast<int16_t>(nfields - 1);
  if (cipher) {
    *view->vw_cipher = *cipher;
    view->vw_cipher->work = nullptr;
    // A context without a routine takes the document cipher; the writer sets
    // it up (enCipherOpen) before its first use.
    if (cipher->method && !view->vw_cipher->routine) view->vw_cipher->routine = enCipher;
    if (cipher->method) pwCheckFromKey(cipher->key, cipher->salt, view->vw_pwcheck, sizeof view->vw_pwcheck);
    if (h->fileState->protection != DB_PROT_NONE) view->vw_flags |= DB_VIEW_PROTECTED;
  }
  int left = view->vw_cols;
  for (int i = 0; i < nfields; ++i) {
    const DbFieldDef& f = h->fields[i];
    DbViewItem& it = view->vw_items[i];
    const uint16_t type = static_cast<uint16_t>((f.type & 7) << 10);
    it.vi_flags = static_cast<uint16_t>(type | STD_ITEM_FLAGS);
    it.vi_fieldno = static_cast<int16_t>(i);
    it.vi_fileslot = 0;
    it.vi_pos = 0;
    const size_t len = std::strlen(f.name);
    if (!vwPartAlloc(&it.vi_text, len + 1)) return 0;
    std::memcpy(it.vi_text, f.name, len);
    if (f.type == DB_T_DATE || f.type == DB_T_TIME)
      it.vi_width = static_cast<int16_t>(vwItemDisplayWidth(&it));
    else
      it.vi_width = static_cast<int16_t>(std::min<int>(f.length, view->vw_cols));
    if (left != 0) {
      left -= it.vi_width + 1;
      if (t.vt_lastvis == 0 && left < 1) t.vt_lastvis = static_cast<int16_t>(std::max(i - 1, 0));
    }
  }
  if (t.vt_lastvis == 0) t.vt_lastvis = t.vt_lastcol;
  // Every column is a field that takes entries, as the view reader marks them.
  if (nfields) view->vw_flags2 |= DB_VIEW2_LOCK_PRIMARY;
  if (view->vw_window) {
    if (!vwTableAlloc(view, &t)) return 0;
    if (t.vt_rowpos) t.vt_rowpos[1] = 1;
    t.vt_colx[0] = 1;
    vwTableFitCols(view, &t);
  }
  return vwItemNameIndex(view);
}

}  // namespace

int vwBuildStandard(DbView* view, DbHandle* handle, FileRec* file, CipherCtx* cipher) {
  standardName(view, handle, file);
  long result = build(view, handle, cipher) ? 1 : 0;
  if (result && file) {
    // A file record that is not open names the file to write (or replace)
    // through the safe update.
    result = vwWriteFile(view, (file->flags & FILE_OPEN) ? file : nullptr, 1);
  }
  if (file && (file->flags & FILE_OPEN)) fileClose(file);
  if (!result) {
    dbUp.message(VWM_STD_VIEW, DB_MSG_ERROR, nullptr);
    vwClear(view);
    return 0;
  }
  return static_cast<int>(std::min<long>(result, 0x7FFFFFFF));
}
