// The selection output of a query that only selects: the passing records'
// positions go into a selection file in the order the scan reads them, and
// the view then shows that selection. A run that passes nothing, fails or is
// stopped leaves no file and the view as it was.
#include "db/query/dbqout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "db/query/dbqrun.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbview.h"
#include "supervisor/msgshow.h"

namespace {

DbSelHeader header;
FileRec selFile;
bool selOpen;

DbView* outView() { return dbqRunState.qr_view ? dbqRunState.qr_view : dbCurView; }

// Tries to create the selection file named name: 0 made, 1 the file exists
// (try another name), else the message number of the failure.
int tryName(const char* name, char* path) {
  FileRec f{};
  if (!fileBuildName(name, 0, dbqResultRules[0][0] ? dbqResultRules[0] : "=idx", &f)) return DBQ_BAD_DEST;
  if (fileExistsPlain(&f)) return 1;
  std::snprintf(path, FILE_PATH_MAX, "%s", name);
  const int r = dbSelCreate(1, path, &header, &f);
  if (r == DBM_SEL_IN_USE) return 1;
  if (r != 0) return r;
  selFile = f;
  selOpen = true;
  return 0;
}

bool shownByView(const char* name) {
  char stem[FILE_PATH_MAX];
  FileRec f{};
  if (!fileBuildName(name, 0, "=idx", &f)) return false;
  fileGetStem(stem, &f);
  return dbFindViewSelection(stem) != nullptr;
}

std::string lower(const char* s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The numbered name of a run right after its definition. The search goes
// once around the numbers and then gives up.
int numberedName(char* path) {
  char base[FILE_PATH_MAX];
  if (!dbqDefaultName[0]) msgGetText(DBQ_DEFAULT_NAME, dbqDefaultName, sizeof dbqDefaultName);
  const std::string def = lower(dbqDefaultName);
  int number = 0;
  DbView* v = outView();
  if (v && v->vw_order.kind == DB_ORDER_SELECTION) {
    const std::string shown = lower(v->vw_order.selName);
    if (shown.compare(0, def.size(), def) == 0) number = std::atoi(shown.c_str() + def.size());
    if (number < 0 || number > DBQ_NAME_NUMBERS) number = 0;
  }
  if (number == 0 && !shownByView(dbqDefaultName)) {
    const int r = tryName(dbqDefaultName, path);
    if (r != 1) return r;
  }
  for (int tries = 0; tries < DBQ_NAME_NUMBERS; ++tries) {
    number = number >= DBQ_NAME_NUMBERS ? 1 : number + 1;
    std::snprintf(base, sizeof base, "%s%d", dbqDefaultName, number);
    if (shownByView(base)) continue;
    const int r = tryName(base, path);
    if (r != 1) return r;
  }
  return DBM_SEL_OPEN;
}

}  // namespace

int dbqSelStart() {
  DbView* v = outView();
  DbHandle* h = v && v->vw_nfiles ? v->vw_files[0] : nullptr;
  if (!h) return 0;
  std::memset(&header, 0, sizeof header);
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, &h->fileState->dataFile);
  std::snprintf(header.sh_dbname, sizeof header.sh_dbname, "%.14s", stem);
  std::snprintf(header.sh_creator, sizeof header.sh_creator, "%s", dbqRunState.qr_mode ? "querynow" : "queryexe");
  char path[FILE_PATH_MAX];
  selOpen = false;
  const int r = numberedName(path);
  if (r != 0) {
    msgError(r);
    return 0;
  }
  std::snprintf(dbqPath, sizeof dbqPath, "%s", path);
  return 1;
}

int dbqSelAppend() {
  DbView* v = outView();
  DbHandle* h = v && v->vw_nfiles ? v->vw_files[0] : nullptr;
  if (!h || !h->curBuf || !selOpen) return 0;
  uint8_t b[4];
  memPutLong(b, h->curBuf->recNumber);
  if (!fileWrite(4, b, &selFile)) return 0;
  ++header.sh_count;
  return 1;
}

int dbqSelFinish() {
  if (!selOpen) {
    dbqRestore();
    return 0;
  }
  selOpen = false;
  if (!dbqRunState.qr_abort && dbSelFinish(&header, &selFile) && header.sh_count != 0) {
    char name[FILE_PATH_MAX];
    fileGetPathStem(name, &selFile);
    DbView* v = dbCurView;
    dbOrderSet(v, DB_ORDER_SELECTION, 0, name);
    if (v->vw_order.kind == DB_ORDER_SELECTION) {
      if (dbViewOps.freePos) dbViewOps.freePos(&dbqViewSave);
      return 1;
    }
  }
  if (selFile.flags & FILE_OPEN) fileClose(&selFile);
  fileDelete(&selFile);
  dbqRestore();
  return 0;
}
