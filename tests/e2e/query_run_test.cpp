// Queries from outside: into the database from the main menu, the standard
// view of a database of a number field n and a text field t loaded, a query
// defined from the View menu's Query words (a criterion in n, the criteria text with a second
// condition, accepted with F10), then changed and left with Escape, which asks
// and keeps the file as it was. Headless, in a terminal (tmux) and in a window
// (Xvfb, when installed): one script for all three.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

namespace query_e2e {

// The database "goods" (n a number, t a text of 10) with two records, and its
// standard view beside it.
bool makeGoods(const std::string& stem) {
  DbHandle* h = e2eDbCreate(stem, {{"n", DB_T_NUMBER, 8}, {"t", DB_T_TEXT, 10}});
  if (!h) return false;
  bool ok = true;
  for (int r = 1; ok && r <= 2; ++r) {
    dbRecBufClear(h);
    const double n = r * 3;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &n, 8);
    h->curBuf->states[0] = DB_V_NUMBER;
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 11, "%d", r);
    h->curBuf->states[1] = DB_V_TEXT;
    ok = dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true);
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
    if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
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
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runQuery(TMUX_RUN);
}

TEST(QueryRun, AQueryIsDefinedAndLeftUnchangedInAWindow) { runQuery(WINDOW_RUN); }

}  // namespace query_e2e
