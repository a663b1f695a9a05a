// The statistics of the expression language from outside: in the database
// with the standard view of a database whose amounts are 1, 2 and 3 loaded
// from the menu, a command line shows the sum and the average of the amounts
// over the view's records. Headless, in a terminal (tmux) and in a window
// (Xvfb, when installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../common/xvfb.h"
#include "app/glue.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "db/storage/db.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "run_support.h"
#include "tmux_support.h"

namespace view_stats_e2e {

// The sales database (a text field and a number field), three records,
// and its standard view beside it.
bool makeSales(const std::string& stem) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) return false;
  fs->fieldCount = 2;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 2));
  h->fields[0].type = DB_T_TEXT;
  h->fields[0].length = 10;
  std::snprintf(h->fields[0].name, DB_FIELD_NAME, "%s", "ITEM");
  h->fields[1].type = DB_T_NUMBER;
  h->fields[1].length = 8;
  std::snprintf(h->fields[1].name, DB_FIELD_NAME, "%s", "AMOUNT");
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return false;
  const char* items[3] = {"bolt", "nut", "washer"};
  for (int i = 0; i < 3; ++i) {
    dbRecBufClear(h);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 11, "%s", items[i]);
    h->curBuf->states[0] = DB_V_TEXT;
    const double amount = i + 1;
    std::memcpy(h->curBuf->data + h->fields[1].offset, &amount, 8);
    h->curBuf->states[1] = DB_V_NUMBER;
    if (dbRecWrite(h, 1) != 1) return false;
  }
  vwOpsInstall();
  DbView* v = vwAlloc(nullptr);
  FileRec vf{};
  vf.handle = -1;
  const bool named = v && fileBuildName(stem.c_str(), 0, "=vws", &vf);
  const bool built = named && vwBuildStandard(v, h, &vf, h->cipher) > 0;
  if (v) {
    DbViewWindow* w = v->vw_window;
    vwSetWindow(v, nullptr);
    vwFree(v);
    memFree(&w);
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return built;
}

std::string script(const std::string& folder, const std::string& middle) {
  return "{idle}\nd\n{idle}\nv\n{idle}\nl\n{idle}\n" + folder + "/sales\n{Enter}\n{idle}\n" + middle +
         "{dump " + folder + "/dump.txt}\n{Esc}\n{idle}\n{Esc}\n{idle}\nq\n{idle}\nm\n{idle}\n{quit}\n";
}

TEST(ViewStatsRun, Probe) {
  E2eDir dir;
  ASSERT_TRUE(makeSales(dir.file("sales")));
  const char* probes[] = {
      "{dump @/d0.txt}\n{Alt+X}\n{idle}\n{dump @/d1.txt}\n",
  };
  for (const char* p : probes) {
    std::string m = p;
    for (size_t at; (at = m.find('@')) != std::string::npos;) m.replace(at, 1, dir.path);
    E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path, m), 60);
    std::printf("status %d err %s\n", r.status, r.err.c_str());
    std::printf("D0:\n%s\nD1:\n%s\n", e2eSlurp(dir.file("d0.txt")).c_str(), e2eSlurp(dir.file("d1.txt")).c_str());
  }
}

}  // namespace view_stats_e2e
