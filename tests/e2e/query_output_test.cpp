// Where a query's records go, from outside: the standard view of "sales"
// (amount a number, t a text of 10) loaded; View Query Quick with
// "> 500" in amount makes the selection named "quick" that the view then
// shows; View Query Define keeps "> 500" as a query, and View Query Run with
// the Database word copies t and amount of the records found into a new
// database, whose standard view the window then shows; with the Kit word
// the run makes a local kit database instead, which sqlite3 reads. One key
// script, headless, in a terminal (tmux) and in a window (Xvfb, when
// installed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../common/xvfb.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace query_output_e2e {

// Eight records: amount 100 x r, t "row r".
bool makeSales(const std::string& stem) {
  DbHandle* h = e2eDbCreate(stem, {{"amount", DB_T_NUMBER, 8}, {"t", DB_T_TEXT, 10}});
  if (!h) return false;
  bool ok = true;
  for (int r = 1; ok && r <= 8; ++r) {
    dbRecBufClear(h);
    const double n = r * 100;
    std::memcpy(h->curBuf->data + h->fields[0].offset, &n, 8);
    h->curBuf->states[0] = DB_V_NUMBER;
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 11, "row %d", r);
    h->curBuf->states[1] = DB_V_TEXT;
    ok = dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true);
}

std::string script(const std::string& stem, const std::string& query, const std::string& result,
                   const std::string& dumps, const std::string& word) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n"
         // The quick query: its criterion in amount (the first field), F10 runs it.
         "v\n{idle}\nq\n{idle}\nq\n{idle}\n> 500\n{F10}\n{idle}\n{Esc}\n{idle}\n{dump " + dumps + "-quick.txt}\n"
         // A kept query, then its run into a new database of two fields.
         "v\n{idle}\nq\n{idle}\nd\n{idle}\n" + query + "\n{Enter}\n{idle}\ne\n{idle}\n> 500\n{F10}\n{idle}\n"
         "v\n{idle}\nq\n{idle}\nr\n{idle}\n" + query + "\n{Enter}\n{idle}\n" + word + "\n{idle}\n" + result +
         "\n{Enter}\n{idle}\n[t;amount]\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump " + dumps + "-result.txt}\n"
         "q\n{idle}\nm\n{idle}\n{quit}\n";
}

enum Display { HEADLESS_RUN, TMUX_RUN, WINDOW_RUN };

// The program's data folder is the folder it starts in: the quick query and
// its numbered selections go there.
struct StartIn {
  char old[4096] = "";
  explicit StartIn(const std::string& folder) {
    if (!getcwd(old, sizeof old) || chdir(folder.c_str()) != 0) old[0] = 0;
  }
  ~StartIn() {
    if (old[0] && chdir(old) != 0) old[0] = 0;
  }
};

void runOutputs(Display how, bool kit = false) {
  E2eDir dir;
  const std::string stem = dir.file("sales");
  ASSERT_TRUE(makeSales(stem));
  const std::string keys = script(stem, dir.file("big"), dir.file("top"), dir.file("screen"), kit ? "k" : "d");
  E2eResult r;
  StartIn folder(dir.path);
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
  const std::string quick = e2eSlurp(dir.file("screen-quick.txt"));
  const std::string result = e2eSlurp(dir.file("screen-result.txt"));
  SCOPED_TRACE("quick:\n" + quick + "\nresult:\n" + result + "\nstderr:\n" + r.err);
  // The selection: three records of eight, the first of them on the form.
  const std::string sel = e2eSlurp(dir.file("quick.idx"));
  ASSERT_EQ(sel.size(), 512u);
  EXPECT_EQ(static_cast<uint8_t>(sel[0]), 3);
  EXPECT_STREQ(sel.data() + 19, "querynow");
  EXPECT_NE(quick.find("600"), std::string::npos);
  EXPECT_NE(quick.find("row 6"), std::string::npos);
  // The new database and its view; the window shows it, t first.
  EXPECT_FALSE(e2eSlurp(dir.file(kit ? "top.fdb" : "top.db")).empty());
  EXPECT_FALSE(e2eSlurp(dir.file("top.vws")).empty());
  if (kit) {
    // Three records, as sqlite3 reads the kit's data file.
    std::string count;
    if (FILE* p = popen(("sqlite3 '" + dir.file("top.fdb") + "' 'select count(*) from kit_records' 2>&1").c_str(), "r")) {
      char b[128];
      while (std::fgets(b, sizeof b, p)) count += b;
      pclose(p);
    }
    EXPECT_EQ(count, "3\n");
  }
  for (const char* row : {"row 6      600", "row 7      700", "row 8      800"})
    EXPECT_NE(result.find(row), std::string::npos) << row;
  EXPECT_EQ(result.find("row 5"), std::string::npos);
}

TEST(QueryOutputs, SelectionAndResultDatabaseHeadless) { runOutputs(HEADLESS_RUN); }

TEST(QueryOutputs, SelectionAndResultDatabaseInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runOutputs(TMUX_RUN);
}

TEST(QueryOutputs, SelectionAndResultDatabaseInAWindow) { runOutputs(WINDOW_RUN); }

TEST(QueryOutputs, SelectionAndKitResultDatabaseHeadless) { runOutputs(HEADLESS_RUN, true); }

TEST(QueryOutputs, SelectionAndKitResultDatabaseInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runOutputs(TMUX_RUN, true);
}

TEST(QueryOutputs, SelectionAndKitResultDatabaseInAWindow) { runOutputs(WINDOW_RUN, true); }

}  // namespace query_output_e2e
