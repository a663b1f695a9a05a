// Procedures over a loaded view, from outside: into the database from the main
// menu, the standard view of a database of number fields loaded, a procedure
// source compiled from the database's own Procedures menu and run from its
// Run menu. One procedure fills a new record and assigns a field from two
// others; the other shows the sum and the average of a field over the view's
// records. Headless, in a terminal (tmux) and in a window (Xvfb, when
// installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "core/file.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace db_expr_e2e {

// A database of number fields (8 bytes each) with the records given, made
// through the storage layer, and its standard view beside it.
bool makeNumbers(const std::string& stem, const std::vector<const char*>& names,
                 const std::vector<std::vector<double>>& rows) {
  std::vector<E2eField> fields;
  for (const char* name : names) fields.push_back({name, DB_T_NUMBER, 8});
  DbHandle* h = e2eDbCreate(stem, fields);
  if (!h) return false;
  const int n = static_cast<int>(names.size());
  bool ok = true;
  for (const std::vector<double>& row : rows) {
    if (!ok) break;
    dbRecBufClear(h);
    for (int f = 0; f < n && f < static_cast<int>(row.size()); ++f) {
      std::memcpy(h->curBuf->data + h->fields[f].offset, &row[static_cast<size_t>(f)], 8);
      h->curBuf->states[f] = DB_V_NUMBER;
    }
    ok = dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true);
}

// Into the database, LOAD VIEW of the stem's standard view, then the source
// compiled from Procedures, Compile and its compiled file run from Run, Once
// (Space moves from Procedures to Run). One dump is taken while the
// procedure's last line waits for a key, the other after it.
std::string script(const std::string& stem, const std::string& source, const std::string& during,
                   const std::string& after) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n"
         "p\n{idle}\nc\n{idle}\n" + source + "\n{Enter}\n{idle}\n"
         "{Space}\n{idle}\n{Enter}\n{idle}\n" + source + "\n{Enter}\n{idle}\n{Enter}\n{idle}\n"
         "{dump " + during + "}\n{Enter}\n{idle}\n{dump " + after + "}\n"
         "q\n{idle}\nm\n{idle}\n{quit}\n";
}

// The two procedures and what the screens must show.
struct Case {
  const char* what;
  std::vector<const char*> fields;
  std::vector<std::vector<double>> rows;
  const char* source;  // the procedure's lines
  const char* during;  // on the screen while the last line waits
  const char* after;   // on the screen once the procedure has ended
};
const Case kCases[] = {
    // A stored record takes values only while it is being edited: the
    // procedure begins a new one, fills it and stores it.
    {"a field assigned from two others", {"QTY", "PRICE", "TOTAL"}, {{3, 7, 0}, {2, 5, 0}},
     "entry pending\n[qty] = 4\n[price] = 6\n[total] = [qty] * [price]\nrecord store\n"
     "await-key \"total \" & str([total])\n",
     "total  24", "4        6        24"},
    {"the sum and the average over the view", {"AMOUNT"}, {{1}, {2}, {3}},
     "await-key \"sum \" & str(viewsum([amount])) & \" average \" & str(viewavg([amount]))\n", "sum  6  average  2",
     "AMOUNT"},
};

enum Display { HEADLESS_RUN, TMUX_RUN, WINDOW_RUN };

void runCase(const Case& c, Display how) {
  SCOPED_TRACE(c.what);
  E2eDir dir;
  const std::string stem = dir.file("figures");
  ASSERT_TRUE(makeNumbers(stem, c.fields, c.rows));
  dir.write("calc.pf3", c.source);
  const std::string keys = script(stem, dir.file("calc"), dir.file("during.txt"), dir.file("after.txt"));
  E2eResult r;
  if (how == TMUX_RUN) {
    r = e2eRunTmux({}, {{"KORVE", ""}}, keys, dir);
  } else if (how == WINDOW_RUN) {
    Xvfb x;
    if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
    r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                    {"SDL_VIDEODRIVER", "x11"}},
               keys, 60);
  } else {
    r = e2eRun({}, {{"KORVE", ""}}, keys, 60);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("calc.rf3")));
  const std::string during = e2eSlurp(dir.file("during.txt")), after = e2eSlurp(dir.file("after.txt"));
  EXPECT_NE(during.find(c.during), std::string::npos) << during;
  EXPECT_NE(after.find(c.after), std::string::npos) << after;
  EXPECT_EQ(after.find(c.during), std::string::npos) << after;  // the question has gone
}

TEST(DbExprRun, ProceduresOverALoadedViewHeadless) {
  for (const Case& c : kCases) runCase(c, HEADLESS_RUN);
}

TEST(DbExprRun, ProceduresOverALoadedViewInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  for (const Case& c : kCases) runCase(c, TMUX_RUN);
}

TEST(DbExprRun, ProceduresOverALoadedViewInAWindow) {
  for (const Case& c : kCases) runCase(c, WINDOW_RUN);
}

}  // namespace db_expr_e2e
