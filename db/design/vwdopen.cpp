// Opening a view for definition: reads from the command stream what is to be
// designed (an existing view file, a database's standard view, or a new view
// file, empty or started from another one, optionally protected), prepares the
// working copy with 32 spare item slots on a canvas of 32000 by 255 cells and
// loads the source view of each file. On failure everything is put back: the
// previous view current again, a view made here freed, its tables released.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/commands/dbsetup.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/services/dbpaint.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbwindow.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwfile.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"

namespace {

// name without its extension, then ".vws" or ".vw".
void viewFileName(char* out, size_t size, const char* name, int standard) {
  char base[FILE_PATH_MAX];
  std::snprintf(base, sizeof base, "%s", name ? name : "");
  char* slash = std::strrchr(base, '/');
  char* dot = std::strrchr(base, '.');
  // The dot counts only in the last part of the path: "orders.dat" becomes "orders.vw", while
  // "lib.v2/orders" keeps its directory and becomes "lib.v2/orders.vw".
  if (dot && (!slash || dot > slash)) *dot = '\0';
  const char* ext = standard ? ".vws" : ".vw";
  const size_t a = std::strlen(base), b = std::strlen(ext);
  if (a + b + 1 > size) {
    out[0] = '\0';  // too long: no name, refused as a bad one
    return;
  }
  std::memcpy(out, base, a);
  std::memcpy(out + a, ext, b + 1);
}

// The designer's texts of a relation linked by fields.
int relationTexts(DbView* view) {
  // There is one relation fewer than there are files, hence q + 1.
  for (int q = 0; view->vw_rels && q + 1 < view->vw_nfiles; ++q) {
    DbViewRelation& r = view->vw_rels[q];
    if (!(r.vr_flags & 1)) continue;
    // The target text stays empty when the file has no handle or the field number is out of range.
    char target[300] = "";
    DbHandle* h = dbViewHandle(view, r.vr_targetfile);
    if (h && h->fields && r.vr_targetfield >= 0 && r.vr_targetfield < h->fileState->fieldCount)
      std::snprintf(target, sizeof target, "[%s]", h->fields[r.vr_targetfield].name);
    char links[1024] = "[";
    // The list of link items ends at a negative index. Two items A and B give the text "[A;B]".
    for (int i = 0; r.vr_linkitems && r.vr_linkitems[i] >= 0 && i < VW_LINK_ITEMS_MAX; ++i) {
      const char* name = vwItemName(view, r.vr_linkitems[i]);
      const size_t len = std::strlen(links);
      std::snprintf(links + len, sizeof links - len, "%s%s", i ? ";" : "", name ? name : "");
    }
    // The size passed leaves room for the terminator, so with the buffer already full the bracket
    // is dropped rather than written past the end.
    std::strncat(links, "]", sizeof links - std::strlen(links) - 1);
    memFree(&r.vr_targetlabel);
    memFree(&r.vr_linklabel);
    r.vr_targetlabel = static_cast<char*>(vwAllocHook(std::strlen(target) + 1));
    r.vr_linklabel = static_cast<char*>(vwAllocHook(std::strlen(links) + 1));
    // If just one allocation succeeded, that label stays with the relation and is released by
    // vwDesignTablesFree when the caller fails.
    if (!r.vr_targetlabel || !r.vr_linklabel) return 0;
    std::strcpy(r.vr_targetlabel, target);
    std::strcpy(r.vr_linklabel, links);
  }
  return 1;
}

void defaultName(DbView* view) { msgGetText(VDM_UNNAMED, view->vw_name, sizeof view->vw_name); }

}  // namespace

void vwDesignTablesFree(DbView* view) {
  for (int i = 0; vwDsg.sources && i < vwDsg.tableCap; ++i) {
    if (DbView* src = vwDsg.sources[i]) {
      // A source view that shares the designed view's handle of its slot
      // leaves it open; one added with its own handle closes that.
      const bool shared = !view || (src->vw_nfiles && src->vw_files && view->vw_files && i < view->vw_nfiles &&
                                    src->vw_files[0] == view->vw_files[i]);
      // With no files counted, vwFree has no handle to close for this source view.
      if (shared) src->vw_nfiles = 0;
      src->vw_window = nullptr;
      vwFree(src);
      vwDsg.sources[i] = nullptr;
    }
    if (vwDsg.viewFiles && vwDsg.viewFiles[i]) {
      fileClose(vwDsg.viewFiles[i]);
      memFree(&vwDsg.viewFiles[i]);
    }
  }
  // The labels are reached through the view's relations and file count, so this function must run
  // before vwClear on the same view.
  for (int q = 0; view && view->vw_rels && q + 1 < view->vw_nfiles; ++q) {
    memFree(&view->vw_rels[q].vr_linklabel);
    memFree(&view->vw_rels[q].vr_targetlabel);
  }
  memFree(&vwDsg.sources);
  memFree(&vwDsg.viewFiles);
  // A zero capacity makes a second call skip the slots.
  vwDsg.tableCap = 0;
}

// Reads its arguments from the command stream as it goes, so the order of the nextByte and prmText
// calls is part of the command's format. Returns 1 with the view ready for design, or 0 after a
// message.
int vwDefineStart() {
  DbView* const prev = dbCurView;
  DbView* view = nullptr;
  bool made = false, foundOpen = false, readFailed = false;
  bool handedOver = false;  // the zoom passed from the previous view's window to the designed view's
  int message = 0;
  bool quiet = false;
  bool pending = false;  // the new view's message holds the status row
  const int sub = nextByte();
  vwDsg.file = FileRec{};
  vwDsg.file.handle = -1;
  vwDsg.created = 0;
  vwDsg.zoomedHere = 0;
  char name[FILE_PATH_MAX];

  // Captures by reference, so it sees which steps were done at the moment of failure and undoes
  // just those. With quiet set it adds no message of its own; otherwise it reports lack of memory.
  auto fail = [&]() {
    if (message || !quiet) dbUp.message(message ? message : VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    if (vwDsg.zoomedHere) {
      dbZoom(0);
      vwDsg.zoomedHere = 0;
    }
    if (handedOver && dbZoomSave && view && view->vw_window && prev && prev->vw_window) dbZoomHandOver(view, prev);
    if (view) {
      // Noted before vwClear, which empties the view. It decides whether there was a layout to
      // read back from the file.
      const bool had = view->vw_npos > 0;
      // The design tables go first, because releasing them needs the view's files and relations.
      vwDesignTablesFree(view);
      if (readFailed) defaultName(view);
      vwClear(view);
      if (view == prev && had) {
        if (!vwReadFile(view, nullptr, 0)) {
          defaultName(view);
          dbUp.message(VDM_REREAD, DB_MSG_ERROR, nullptr);
        }
      } else {
        view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_DEFCOPY);
      }
      if (prev && dbCurView != prev) vwSetCurrent(prev);
      // Only a view allocated by this command is freed. One that was open before stays, and if it
      // was the current view with a layout it has been read in again.
      if (made) vwFree(view);
    }
    fileClose(&vwDsg.file);
    return 0;
  };

  if (sub) {
    vwDsg.stdView = nextByte() ? 1 : 0;
    viewFileName(name, sizeof name, prmText(), vwDsg.stdView);
    if (!fileBuildName(name, 0, "", &vwDsg.file)) {
      // No view has been touched at this point, so a plain return is enough and fail isn't needed.
      dbUp.message(VDM_BAD_NAME, DB_MSG_ERROR, nullptr);
      return 0;
    }
    fileGetPath(name, &vwDsg.file);
    char base[FILE_PATH_MAX];
    fileGetName(base, &vwDsg.file);
    if (DbView* open = dbViewFindByFileName(base)) {
      if (open->vw_flags & DB_VIEW_SHARED) {
        dbUp.message(VDM_SHARED, DB_MSG_ERROR, nullptr);
        return 0;
      }
      // The current record is written before the view is cleared, or its changes would be lost.
      vwWriteRecord(open);
      if (DbView* twin = open->vw_twin) {
        // The twin is unhooked before it is freed, so the view never points to released memory.
        open->vw_twin = nullptr;
        vwClear(twin);
        memFree(&twin);
      }
      vwClear(open);
      view = open;
      foundOpen = true;
      // A window zoomed before the session would otherwise keep the screen
      // while the designed view, hidden behind it, is made current.
      if (dbZoomSave && open != prev && prev && prev->vw_window && open->vw_window &&
          open->vw_window != prev->vw_window) {
        dbZoomHandOver(prev, open);
        handedOver = true;
      }
    } else {
      view = vwAlloc(prev);
      if (!view) return fail();
      made = true;
    }
    if (!vwSetCurrent(view)) {
      if (made && prev) vwSetCurrent(prev);
      return fail();
    }
    std::snprintf(view->vw_name, sizeof view->vw_name, "%s", name);
    // The flag is on before the file is read, and fail takes it off again unless the view was the
    // previous one and is read anew.
    view->vw_flags |= DB_VIEW_DEFCOPY;
    if (!vwReadFile(view, nullptr, 0)) {
      // Makes fail give the view the default name, so it doesn't keep the name of a file that
      // couldn't be read.
      readFailed = true;
      quiet = true;
      return fail();
    }
    // When both flags are set, table mode is switched off for the session, the first table's row
    // positions are zeroed and no table is current.
    if ((view->vw_flags & DB_VIEW_TABLE_MODE) && (view->vw_flags & DB_VIEW_TABLE_INSET)) {
      view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_TABLE_MODE);
      if (view->vw_ntables && view->vw_tables && view->vw_tables[0].vt_rowpos)
        std::memset(view->vw_tables[0].vt_rowpos, 0,
                    sizeof(int32_t) * static_cast<size_t>(view->vw_tables[0].vt_colrows ? view->vw_tables[0].vt_colrows : 1));
      dbCurTable = nullptr;
    }
  } else {
    vwDsg.stdView = 0;
    const char* typed = prmText();
    std::snprintf(name, sizeof name, "%s", typed ? typed : "");
    if (!name[0] || strCompareNoCase(name, msgGetText(VDM_UNNAMED, nullptr)) == 0 ||
        !fileBuildName(name, 0, "=vw", &vwDsg.file)) {
      dbUp.message(VDM_BAD_NAME, DB_MSG_ERROR, nullptr);
      return 0;
    }
    // Tested before fileCreate, so an existing view file is refused and not overwritten.
    if (fileExistsHook(&vwDsg.file)) {
      dbUp.message(VDM_VIEW_EXISTS, DB_MSG_ERROR, nullptr);
      return 0;
    }
    if (!fileCreate(&vwDsg.file)) {
      dbUp.message(VDM_VIEW_NOT_MADE, DB_MSG_ERROR, nullptr);
      return 0;
    }
    vwDsg.created = 1;
    const int from = nextByte();
    int fromStd = 0;
    char fromName[FILE_PATH_MAX] = "";
    if (from) {
      fromStd = nextByte();
      viewFileName(fromName, sizeof fromName, prmText(), fromStd);
    }
    // This byte follows in the stream whether or not a source view was named, so it is read
    // outside the branch above.
    const int protect = nextByte();
    view = vwAlloc(prev);
    if (!view) return fail();
    made = true;
    if (!vwSetCurrent(view)) {
      if (prev) vwSetCurrent(prev);
      return fail();
    }
    if (from) {
      std::snprintf(view->vw_name, sizeof view->vw_name, "%s", fromName);
      view->vw_flags |= DB_VIEW_DEFCOPY;
      if (!vwReadFile(view, nullptr, 0)) {
        quiet = true;
        return fail();
      }
      // The new view doesn't inherit the source's protection; it is protected only if asked for
      // below. The changed flag is set because the layout came from another file.
      view->vw_flags = static_cast<uint16_t>((view->vw_flags & ~DB_VIEW_PROTECTED) | DB_VIEW_CHANGED);
      if (view->vw_cipher) std::memset(view->vw_pwcheck, 0, sizeof view->vw_pwcheck);
    } else {
      view->vw_currow = view->vw_curcol = 1;
      vwCursorStatus();
      // On the designer's status row, before the cursor display; it stays
      // until the first key paints the status line.
      scrPutString(msgGetText(VDM_NEW_VIEW, nullptr), uiColour(ROLE_EDITING), uiMenuRow(), 1);
      pending = true;
    }
    // Until here vw_name held the source view's name, which vwReadFile needed; now it becomes the
    // path of the new file.
    fileGetPath(view->vw_name, &vwDsg.file);
    view->vw_created = view->vw_changed = dbToday();
    if (!view->vw_cipher) {
      view->vw_cipher = static_cast<CipherCtx*>(vwAllocHook(sizeof(CipherCtx)));
      if (!view->vw_cipher) return fail();
    }
    if (protect) {
      if (!vwDsgUp.passwordNew(view->vw_cipher)) {
        quiet = true;
        return fail();
      }
      // The check value is derived from the key and salt, so it must come after passwordNew has
      // been given the cipher context.
      if (!pwCheckFromKey(view->vw_cipher->key, view->vw_cipher->salt, view->vw_pwcheck, sizeof view->vw_pwcheck))
        return fail();
      view->vw_flags |= DB_VIEW_PROTECTED;
    }
  }

  // Common steps.
  if (view->vw_window) vwDsg.savedWindow = *view->vw_window;
  view->vw_flags = static_cast<uint16_t>((view->vw_flags & ~DB_VIEW_FRAMED) | (vwDsg.frameBit & DB_VIEW_FRAMED) |
                                         DB_VIEW_DEFCOPY);
  if (dbWinCount > 1 && !dbZoomSave) {
    dbZoom(0);
    // Remembered so that fail undoes only a zoom made here, not one the user already had.
    vwDsg.zoomedHere = 1;
  }
  if (!vwDesignTablesGrow(view->vw_nfiles + 1)) return fail();
  if (!vwDsg.stdView) {
    for (int i = 0; i < view->vw_nfiles; ++i) {
      const int r = vwSourceLoad(view, i);
      // A source view that can't be found is no failure: the file is marked as having none and the
      // loop goes on. Only a result of 0 ends the command.
      if (r < 0) {
        view->vw_filemarks[i] |= VW_FM_NO_SOURCE;
      } else if (r == 0) {
        quiet = true;
        return fail();
      }
    }
    if (!relationTexts(view)) return fail();
  }
  if (!vwCondRefs(view, 0)) {
    quiet = true;
    return fail();
  }
  const int n = view->vw_nitems > 0 ? view->vw_nitems : 0;
  // Grows the array but leaves vw_nitems alone: 10 items give a capacity of 42, kept in itemCap. A
  // negative count is taken as 0.
  if (!vwPartGrow(&view->vw_items, sizeof(DbViewItem) * static_cast<size_t>(n + VW_ITEM_SPARE),
                  sizeof(DbViewItem) * static_cast<size_t>(n)))
    return fail();
  vwDsg.itemCap = static_cast<int16_t>(n + VW_ITEM_SPARE);
  view->vw_rows = VW_CANVAS_ROWS;
  view->vw_cols = VW_CANVAS_COLS;
  view->vw_currow = view->vw_curcol = 1;
  view->vw_toprow = view->vw_leftcol = 1;
  vwFitWindow(view);
  // The previous view is made current again first, so that vwShowInWindow starts from it when a
  // new view needs a window.
  if (prev && prev != view && dbCurView != prev) vwSetCurrent(prev);
  if (foundOpen || !prev || prev == view) {
    vwSetCurrent(view);
  } else if (!vwShowInWindow(view)) {
    return fail();
  }
  if (dbCurTable) dbCurTable->vt_currow = 1;
  dbRepaintWindows(dbViewList, dbWinCount, 0);
  // The new view's message is still on the status row, so only the right part is painted; a full
  // repaint would wipe it.
  if (pending)
    vwDesignStatusRight();
  else
    vwDesignStatus(0, 0);
  vwMarkCalcFiles(dbCurView);
  return 1;
}
