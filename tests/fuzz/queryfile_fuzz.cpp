// Query files: the input is a query file read by each of the loads (model,
// run with compiling, edit, quick query) against a view of two items, NO (a
// number) and NAME (a text); what an edit load took is written back and read
// again. The input's text up to its first byte 0 is also compiled as a
// criteria text and as a field criterion. Messages only: no crash, no read
// past a buffer, nothing left behind.
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbquery.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "fuzz.h"

namespace {

DbView* queryView() {
  DbView* v = vwAlloc(nullptr);
  if (!v) return nullptr;
  v->vw_items = static_cast<DbViewItem*>(memAllocZero(2 * sizeof(DbViewItem)));
  if (!v->vw_items) return v;
  const char* names[2] = {"NO", "NAME"};
  for (int i = 0; i < 2; ++i) {
    DbViewItem& it = v->vw_items[i];
    it.vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (i << 10));
    it.vi_fileslot = 128;
    it.vi_width = 10;
    it.vi_pos = -1;
    it.vi_text = memStrDup(names[i]);
  }
  v->vw_nitems = 2;
  vwItemNameIndex(v);
  return v;
}

}  // namespace

KORVE_FUZZ_TARGET(queryfile) {
  fuzzEvalReady();
  dbViewOpsReset();
  vwOpsInstall();
  dbFieldHooksInstall();
  dbCheckHooksInstall();
  dbViewList = dbCurView = nullptr;
  DbView* v = queryView();
  if (!v) __builtin_trap();
  dbCurView = v;
  const std::string input = fuzzFile("input.qry", data, size);
  dbqClearState();
  std::strcpy(dbqExtRule, "qry");
  std::strcpy(dbqBackupRule, "=bqy");
  for (int kind : {DBQ_LOAD_MODEL, DBQ_LOAD_RUN, DBQ_LOAD_EDIT, DBQ_LOAD_QUICK}) {
    std::memset(&dbqFile, 0, sizeof dbqFile);
    dbqFile.handle = -1;
    if (!fileBuildName(input.c_str(), 0, "qry", &dbqFile)) __builtin_trap();
    if (dbqLoad(kind) && kind == DBQ_LOAD_EDIT) {
      dbqSave(1);
      dbqReset(&dbQuery);
      std::memset(&dbqFile, 0, sizeof dbqFile);
      dbqFile.handle = -1;
      fileBuildName(input.c_str(), 0, "qry", &dbqFile);
      dbqLoad(DBQ_LOAD_QUICK);
    }
    if (dbqFile.flags & FILE_OPEN) fileClose(&dbqFile);
    dbqReset(&dbQuery);
  }
  FuzzText text(data, size);
  DbQuery q{};
  dbqParse(&q, text.get());
  dbqReset(&q);
  for (int item = 0; item < 2; ++item) {
    DbFieldCrit* fc = dbqParseField(text.get(), item);
    dbqFieldsFree(&fc);
  }
  dbCurView = nullptr;
  while (DbView* w = dbViewList) {
    memFree(&w->vw_window);  // a view with a window stays listed
    vwFree(w);
  }
  dbCheckHooksRemove();
  dbFieldHooksRemove();
  dbViewOpsReset();
  fuzzEvalEnd();
  return 0;
}
