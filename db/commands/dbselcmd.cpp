// The select-records command (59) and its marking run. The view is shown in
// its browse form while the user marks records with F7; F10 keeps the marks
// as a selection file and orders the view by it, Escape restores the file as
// it was (or deletes a file the command made). A file whose header does not
// fit the database or the file's length is refused before anything is read.
#include "db/commands/dbselcmd.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwbrowse.h"
#include "db/views/vwentry.h"
#include "db/views/vwscroll.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"

namespace {

void selShow(int number) { dbUp.message(number, DB_MSG_ERROR, nullptr); }

// The header as read (or made) for the run; its creator bytes are kept.
DbSelHeader selHeader;

void drawCurrentTable(DbView* v) {
  if (dbCurTable) dbDrawTable(v, dbCurTable);
  else vwRedraw(v, 0);
}

void closeFile(FileRec* f) {
  if (f->flags & FILE_OPEN) fileClose(f);
}

// Ends the run with the header rewritten: today's date and count entries.
int finishHeader(FileRec* f, int32_t count) {
  selHeader.sh_count = count;
  dbSelDateToday(&selHeader);
  const int ok = dbSelHeaderWrite(&selHeader, f);
  if (!ok) selShow(DBM_SEL_WRITE);
  closeFile(f);
  return ok;
}

}  // namespace

int dbSelMark(FileRec* file) {
  DbView* v = dbCurView;
  // 1.
  BtnRow* buttons = mbtnBarNewMsg(DBM_SEL_BUTTONS, 0, uiPromptRow(), uiColour(ROLE_STANDARD), nullptr);
  if (buttons) mbtnBarPush(buttons);
  const bool voice = voiceStateCall(42, 0, 0) != 0;
  scrClearRows(uiMessageRow(), uiMessageRow());
  v->vw_flags |= DB_VIEW_SEL_MARKS;
  drawCurrentTable(v);
  // 2.
  int kept = 0;
  for (;;) {
    const int key = keyGet();
    if (key == VK_F7) {
      DbHandle* h = dbViewHandle(v, 0);
      const int32_t pos = h && h->curBuf ? h->curBuf->recNumber : 0;
      if (pos <= 0) {
        noiseError();
        continue;
      }
      if (dbSelToggle(pos, file)) {
        drawCurrentTable(v);
        continue;
      }
      const int32_t n = dbSelCompact(file);
      finishHeader(file, n > 0 ? n : 0);
      break;
    }
    if (key == VK_F10) {
      const int32_t n = dbSelCompact(file);
      if (n > 0) {
        kept = finishHeader(file, n);
      } else {
        closeFile(file);
        fileDelete(file);
      }
      break;
    }
    if (key == VK_ESC) {
      if (dbSelRunCreated()) {
        closeFile(file);
        fileDelete(file);
      } else {
        // The old entries and count come back; only the date changes.
        if (dbSelRunUndo(file)) finishHeader(file, dbSelRunCount());
        else closeFile(file);
      }
      break;
    }
    vwScrollKey(v, key);
  }
  // 3.
  if (voice) voiceStateReturn();
  if (buttons) {
    mbtnBarPop();
    mbtnBarFree(buttons);
  }
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_SEL_MARKS);
  dbSelRunEnd();
  return kept;
}

int dbSelCommand(int) {
  DbView* v = dbCurView;
  // 1. An order by a selection is left for the run and given back after it.
  char remembered[FILE_PATH_MAX] = "";
  if (v && v->vw_order.kind == DB_ORDER_SELECTION && v->vw_order.selFile) {
    fileGetPath(remembered, v->vw_order.selFile);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    dbUp.statusLine(0, 0);
  }
  auto restoreOrder = [&]() {
    // A selection this command deleted no longer orders anything.
    if (remembered[0] && dbCurView && fileInfo(remembered, 0) > 0) {
      char name[FILE_PATH_MAX];
      std::snprintf(name, sizeof name, "%s", remembered);
      dbOrderSet(dbCurView, DB_ORDER_SELECTION, 0, name);
      vwRedraw(dbCurView, 0);
    }
  };
  // 2.
  if (dbHandleCurrent()) return 0;
  DbHandle* h = dbViewHandle(dbCurView, 0);
  FileRec* f = fileNew();
  if (!f) {
    selShow(DBM_NO_MEMORY);
    restoreOrder();
    return 0;
  }
  f->handle = -1;
  auto fail = [&](int msg) {
    if (msg) selShow(msg);
    closeFile(f);
    memFree(&f);
    restoreOrder();
    return 0;
  };
  if (!prmFileName("=idx", f) || !f->path[0]) return fail(DBM_SEL_OPEN);
  // 3.
  std::memset(&selHeader, 0, sizeof selHeader);
  int created = 0;
  if (fileOpen(f, FM_RW_EXCL)) {
    uint8_t bytes[DB_SEL_HEADER];
    if (!filePread(0, DB_SEL_HEADER, bytes, f)) return fail(DBM_SEL_BAD);
    dbSelHeaderUnpack(bytes, &selHeader);
    if (!std::memchr(bytes + 4, 0, DB_SEL_STEM + 1)) return fail(DBM_SEL_BAD);
    if (strCompareNoCaseN(selHeader.sh_dbname, h->fileState->stem, DB_SEL_STEM) != 0) return fail(DBM_SEL_OTHER);
  } else {
    // Only a file that is not there is made: one that exists but cannot be
    // opened is never created over.
    if (fileExistsPlain(f) || !fileCreate(f)) return fail(DBM_SEL_OPEN);
    created = 1;
    dbSelDateToday(&selHeader);
    selHeader.sh_count = 0;
    std::snprintf(selHeader.sh_dbname, sizeof selHeader.sh_dbname, "%.*s", static_cast<int>(DB_SEL_STEM),
                  h->fileState->stem);
    if (!dbSelHeaderWrite(&selHeader, f)) {
      selShow(DBM_SEL_WRITE);
      closeFile(f);
      fileDelete(f);
      return fail(0);
    }
  }
  if (!dbSelRunBegin(f, selHeader.sh_count, h->fileState->recCount, created)) return fail(0);
  // 4.
  const bool twin = dbCurView->vw_twin != nullptr;
  if (!twin) vwBrowseRun(VWB_ALL);
  // 5.
  const int kept = dbSelMark(f);
  if (kept) {
    char path[FILE_PATH_MAX];
    fileGetPath(path, f);
    const size_t n = std::strlen(path);
    if (n > 3 && (std::strcmp(path + n - 4, ".idx") == 0 || std::strcmp(path + n - 4, ".IDX") == 0))
      path[n - 4] = 0;
    dbOrderSet(dbCurView, DB_ORDER_SELECTION, 0, path);
  }
  // 6.
  if (twin) {
    if (dbCurTable) dbDrawTable(dbCurView, dbCurTable);
  } else {
    vwBrowseRun(VWB_BACK);
  }
  // 7.
  if (!kept) {
    closeFile(f);
    memFree(&f);
    restoreOrder();
    return 0;
  }
  memFree(&f);
  return 1;
}
