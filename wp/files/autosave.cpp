// The automatic save. Each pass writes the documents changed since their last
// automatic save through the safe rewrite (no backup), so a failed write keeps
// the previous automatic-save file whole; the document keeps its request bit
// (0x2) until a write succeeds. Names that would land on a user's file (an
// open document's own file, or a document whose own kind is the automatic
// kind) are passed by. The pass may run while the user is away, so nothing in
// it shows a message or asks a question that would wait for a key.
#include "wp/files/autosave.h"

#include <cstring>

#include "core/file.h"
#include "core/str.h"
#include "core/timer.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/files/docfile.h"
#include "wp/model/prefs.h"
#include "wp/edit/status.h"
#include "wp/model/vmove.h"

namespace {

// 1 when path is the file of an open document.
int isDocFile(const char* path) {
  char own[FILE_PATH_MAX];
  for (const WpDocRec* d = wpDocList; d; d = d->dc_next)
    if (d->dc_file.path[0] && fileSameFile(fileGetPath(own, &d->dc_file), path)) return 1;
  return 0;
}

// The retry question of the file layer, answered "no" without showing it.
int noRetry(int, int, const char*, int) { return 0; }

}  // namespace

int wpAutosaveDoc(WpDocRec* doc) {
  FileRec rec{};
  rec.handle = -1;
  if (!fileBuildName(doc->dc_name, FOLDER_DATA, wpAutosaveKind, &rec)) return 0;
  char path[FILE_PATH_MAX], ext[FILE_PATH_MAX], own[FILE_PATH_MAX];
  fileGetPath(path, &rec);
  fileGetExt(ext, &rec);
  if (doc->dc_file.path[0] && strCompareNoCase(fileGetExt(own, &doc->dc_file), ext) == 0) return 0;
  if (isDocFile(path)) return 0;
  WpDocRec* current = wpCtx.cx_doc;
  const int16_t kind = doc->dc_kind;
  const uint16_t changed = doc->dc_changed;
  int ok = 0;
  if (fileExistsPlain(&rec) ? fileOpen(&rec, FM_RW_EXCL) : fileCreate(&rec)) {
    wpCtx.cx_doc = doc;
    doc->dc_kind = 0;
    FileRec work{};
    if (updOpen(&rec, &work, nullptr, UPD_REWRITE)) {
      ok = wpDocWrite(&work);
      if (ok) ok = updCommit(&rec, &work, nullptr);
      else updAbandon(&rec, &work, nullptr);
    }
    fileClose(&rec);
    doc->dc_kind = kind;
    wpCtx.cx_doc = current;
  }
  // Written: changed since the last save only. Not written: as before, so the
  // next pass tries again.
  doc->dc_changed = ok ? 1 : changed;
  return ok;
}

void wpAutosave() {
  char line[SUPER_LINE];
  std::memcpy(line, cmdLineBuffer, sizeof line);
  const int16_t backup = updKeepBackup;
  updKeepBackup = 0;
  WpDocRec* current = wpCtx.cx_doc;
  const int row = wpCtx.cx_cur.cu_row;
  const WpCursor cursor = wpCtx.cx_cur;  // the writer leaves the text as it is
  const int16_t shown = msgEnabled;
  int (*const askRetry)(int, int, const char*, int) = fileUp.askRetry;
  msgEnabled = 0;
  fileUp.askRetry = noRetry;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next)
    if ((d->dc_changed & 2) && !d->dc_lock[0]) wpAutosaveDoc(d);
  fileUp.askRetry = askRetry;
  msgEnabled = shown;
  wpShowModes();
  updKeepBackup = backup;
  wpCtx.cx_doc = current;
  if (current && cursor.cu_line) {
    wpPosRestore(&cursor);
    wpCursorSetRow(row);
  }
  timerRemove(&wpAutosaveTimerRec);
  if (wpAutosaveOn) timerAdd(&wpAutosaveTimerRec);
  wpCtx.cx_autosaveDue = 0;
  // The command line as it was; the history is not touched.
  std::memcpy(cmdLineBuffer, line, sizeof line);
}
