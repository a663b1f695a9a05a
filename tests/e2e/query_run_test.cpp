// Queries from outside: into the database from the main menu, the standard
// view of a database of a number field n and a text field t loaded, a query
// defined from the View menu's Query words (a criterion in n, the criteria text with a second
// condition, accepted with F10), then changed and left with Escape, which asks
// and keeps the file as it was. Headless, in a terminal (tmux) and in a window
// (Xvfb, when installed): one script for all three.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

namespace query_e2e {

// The database "goods" (n a number, t a text of 10) with two records, and its
// standard view beside it.
bool makeGoods(const std::string& stem) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  bool ok = fileCreate(&fs->dataFile) != 0;
  if (ok) {
    fs->fieldCount = 2;
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 2));
    h->fields[0].type = DB_T_NUMBER;
    h->fields[0].length = 8;
    std::snprintf(h->fields[0].name, DB_FIELD_NAME, "n");
    h->fields[1].type = DB_T_TEXT;
    h->fields[1].length = 10;
    std::snprintf(h->fields[1].name, DB_FIELD_NAME, "t");
    ok = dbDefReread(h, FM_RW_SHARED, nullptr) != 0;
  }
  for (int r = 1; ok && r <= 2; ++r) {
    dbRecBufClear(h);
    const double n = r * 3;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &n, 8);
    h->curBuf->states[0] = DB_V_NUMBER;
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 11, "%d", r);
    h->curBuf->states[1] = DB_V_TEXT;
    ok = dbRecWrite(h, 1) == 1;
  }
  if (ok) {
    vwOpsInstall();
    DbView* v = vwAlloc(nullptr);
    FileRec vf{};
    vf.handle = -1;
    ok = v && fileBuildName(stem.c_str(), 0, "=vws", &vf) && vwBuildStandard(v, h, &vf, h->cipher) > 0;
    if (v) {
      DbViewWindow* w = v->vw_window;
      vwSetWindow(v, nullptr);
      vwFree(v);
      memFree(&w);
    }
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return ok;
}

// Into the database, LOAD VIEW, entry left; View Query Define q1 Empty: "> 2" in n,
// Alt-Q, the criteria text, Alt-Q, F10. Then View Query Change q1: it opens on the
// criteria text (first dump), Escape shows the form (second dump), Escape
// asks and "y" leaves it.
std::string script(const std::string& stem, const std::string& query, const std::string& text,
                   const std::string& form) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n{dump " + stem + "-loaded.txt}\n"
         "v\n{idle}\nq\n{idle}\nd\n{idle}\n" + query + "\n{Enter}\n{idle}\ne\n{idle}\n{dump " + stem + "-editor.txt}\n"
         "> 2\n{Alt+Q}\n{idle}\n[n] < 5\n{Enter}\nalso t = 1\n{Alt+Q}\n{idle}\n{F10}\n{idle}\n"
         "v\n{idle}\nq\n{idle}\nc\n{idle}\n" + query + "\n{Enter}\n{idle}\n{dump " + text + "}\n"
         "{Esc}\n{idle}\n{dump " + form + "}\n{Esc}\n{idle}\ny\n{idle}\n"
         "q\n{idle}\nm\n{idle}\n{quit}\n";
}

enum Display { HEADLESS_RUN, TMUX_RUN, WINDOW_RUN };

void runQuery(Display how) {
  E2eDir dir;
  const std::string stem = dir.file("goods");
  ASSERT_TRUE(makeGoods(stem));
  const std::string keys = script(stem, dir.file("q1"), dir.file("text.txt"), dir.file("form.txt"));
  E2eResult r;
  if (how == TMUX_RUN) {
    r = e2eRunTmux({}, {{"KORVE", ""}}, keys, dir);
  } else if (how == WINDOW_RUN) {
    Xvfb x;
    if (!xvfbOnPath("Xvfb") || !x.start()) GTEST_SKIP() << "Xvfb is not installed";
    r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                    {"SDL_VIDEODRIVER", "x11"}},
               keys, 60);
  } else {
    r = e2eRun({}, {{"KORVE", ""}}, keys, 60);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  SCOPED_TRACE("loaded:\n" + e2eSlurp(stem + "-loaded.txt") + "\neditor:\n" + e2eSlurp(stem + "-editor.txt"));
  // The field line (1111 with n, then the criterion) and the criteria text's
  // two lines as typed, each ended by CR LF; the change left it so.
  EXPECT_EQ(e2eSlurp(dir.file("q1.qry")), "field n > 2\r\n[n] < 5\r\nalso t = 1\r\n");
  const std::string text = e2eSlurp(dir.file("text.txt")), form = e2eSlurp(dir.file("form.txt"));
  EXPECT_NE(text.find("also t = 1"), std::string::npos) << text;
  EXPECT_NE(form.find("> 2"), std::string::npos) << form;
  EXPECT_EQ(form.find("also t = 1"), std::string::npos) << form;
}

TEST(QueryRun, AQueryIsDefinedAndLeftUnchangedHeadless) { runQuery(HEADLESS_RUN); }

TEST(QueryRun, AQueryIsDefinedAndLeftUnchangedInATerminal) {
  if (!TmuxRun::available()) GTEST_SKIP() << "tmux is not installed";
  runQuery(TMUX_RUN);
}

TEST(QueryRun, AQueryIsDefinedAndLeftUnchangedInAWindow) { runQuery(WINDOW_RUN); }

// The database "nums" (numbers n and m) of 100 records, n = r and m = 0, and
// its standard view.
bool makeNums(const std::string& stem) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  bool ok = fileCreate(&fs->dataFile) != 0;
  if (ok) {
    fs->fieldCount = 2;
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 2));
    for (int f = 0; f < 2; ++f) {
      h->fields[f].type = DB_T_NUMBER;
      h->fields[f].length = 8;
      std::snprintf(h->fields[f].name, DB_FIELD_NAME, "%s", f ? "m" : "n");
    }
    ok = dbDefReread(h, FM_RW_SHARED, nullptr) != 0;
  }
  for (int r = 1; ok && r <= 100; ++r) {
    dbRecBufClear(h);
    const double n = r, m = 0;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &n, 8);
    std::memcpy(h->curBuf->data + h->fields[1].offset, &m, 8);
    h->curBuf->states[0] = h->curBuf->states[1] = DB_V_NUMBER;
    ok = dbRecWrite(h, 1) == 1;
  }
  if (ok) {
    vwOpsInstall();
    DbView* v = vwAlloc(nullptr);
    FileRec vf{};
    vf.handle = -1;
    ok = v && fileBuildName(stem.c_str(), 0, "=vws", &vf) && vwBuildStandard(v, h, &vf, h->cipher) > 0;
    if (v) {
      DbViewWindow* w = v->vw_window;
      vwSetWindow(v, nullptr);
      vwFree(v);
      memFree(&w);
    }
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return ok;
}

// The records as the python3 reader of the stored layout prints them.
std::string recordsOnDisk(const std::string& stem, int* status) {
  std::string out;
  const std::string cmd = "python3 " KORVE_SOURCE_ROOT "/tests/db/data/record_read.py " + stem + ".db " + stem + ".pix 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Into the database, LOAD VIEW, then View Query Quick: "> 95" in n, the
// assignment in m, F10 runs it; the module is left and the program quits.
std::string quickScript(const std::string& stem) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nq\n{idle}\nq\n{idle}\n"
         "> 95\n{Down}\n{idle}\n<- [n] * 2\n{idle}\n{F10}\n{idle}\n{dump " + stem + "-after.txt}\n"
         "q\n{idle}\nm\n{idle}\n{quit}\n";
}

void runQuick(Display how) {
  E2eDir dir;
  const std::string stem = dir.file("nums");
  ASSERT_TRUE(makeNums(stem));
  const std::string keys = quickScript(stem);
  E2eResult r;
  if (how == TMUX_RUN) {
    r = e2eRunTmux({}, {{"KORVE", ""}}, keys, dir);
  } else if (how == WINDOW_RUN) {
    Xvfb x;
    if (!xvfbOnPath("Xvfb") || !x.start()) GTEST_SKIP() << "Xvfb is not installed";
    r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                    {"SDL_VIDEODRIVER", "x11"}},
               keys, 60);
  } else {
    r = e2eRun({}, {{"KORVE", ""}}, keys, 60);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  SCOPED_TRACE("after the run:\n" + e2eSlurp(stem + "-after.txt"));
  int status = -1;
  const std::string out = recordsOnDisk(stem, &status);
  ASSERT_EQ(status, 0) << out;
  // One line per record: r, P, flags, L, states, then "n|m".
  int seen = 0;
  size_t at = 0;
  while ((at = out.find('\n', at)) != std::string::npos) {
    const size_t start = ++at;
    const size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int rec = 0;
    double n = 0, m = 0;
    const size_t bar = line.find('|');
    if (bar == std::string::npos || std::sscanf(line.c_str(), "%d", &rec) != 1) continue;
    const size_t sp = line.rfind(' ', bar);
    n = std::atof(line.c_str() + sp + 1);
    m = std::atof(line.c_str() + bar + 1);
    EXPECT_EQ(n, rec) << line;
    EXPECT_EQ(m, rec > 95 ? 2.0 * rec : 0.0) << line;
    ++seen;
  }
  EXPECT_EQ(seen, 100) << out;
}

TEST(QueryRun, AQuickActionQueryAssignsThePassingRecordsHeadless) { runQuick(HEADLESS_RUN); }

TEST(QueryRun, AQuickActionQueryAssignsThePassingRecordsInATerminal) {
  if (!TmuxRun::available()) GTEST_SKIP() << "tmux is not installed";
  runQuick(TMUX_RUN);
}

TEST(QueryRun, AQuickActionQueryAssignsThePassingRecordsInAWindow) { runQuick(WINDOW_RUN); }

}  // namespace query_e2e
