// The numbered copies of a merge written to files: the base name from the
// master's stem, the question when the first copy's file exists, and each
// copy written through the safe update.
#include <cstring>

#include "core/file.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/update.h"
#include "wp/files/docfile.h"
#include "wp/output/merge.h"

char wpMergeOutBase[WP_MERGE_BASE + 1];

static const char* const kCopyExt = "=wmd";
static const char* const kBackupRule = "=bmd";

int wpMergeOutName(const char* stem) {
  wpMergeBaseName(stem, wpMergeOutBase);
  FileRec* f = &wpMergeWk.outFile;
  if (!fileBuildName(wpMergeOutBase, FOLDER_DATA, kCopyExt, f)) {
    fileCreateError();
    return 0;
  }
  if (fileExistsPlain(f)) {
    if (askMsg(WP_MSG_MERGE_EXISTS) != 1) return 0;
    msgPromptLine("");
  }
  return 1;
}

int wpMergeWriteOut(int n) {
  if (!wpMergeNumber(wpMergeOutBase, n)) {
    msgError(WP_MSG_MERGE_FILES);
    return 0;
  }
  FileRec* f = &wpMergeWk.outFile;
  std::memset(f, 0, sizeof *f);
  f->handle = -1;
  if (!fileBuildName(wpMergeOutBase, FOLDER_DATA, kCopyExt, f)) {
    fileCreateError();
    return 0;
  }
  FileRec work{};
  work.handle = -1;
  int created = 0;
  if (!updOpenFile(f, &work, kBackupRule, UPD_REWRITE, &created)) return 0;
  if (wpDocWrite(&work) && updCommit(f, &work, kBackupRule)) {
    fileClose(f);
    return 1;
  }
  updAbandonFile(f, &work, kBackupRule, created);
  return 0;
}
