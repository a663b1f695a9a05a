// Database menu paths run to their end from the main menu, each headless, in
// a terminal (tmux) and in a window (Xvfb), each ending with a screen dump and
// a file read by an outside reader:
// - VIEW ORDER KEY over 10,000 records: the field taken in the picker with
//   F6, typed in its bracketed form, a field that begins no key, Escape;
// - RECORD APPEND of a view open in another window, by the name typed and by
//   the file chooser's answer, and of a view that is not open;
// - a comma import into a database shown as a table: the new rows show at once;
// - VIEW STANDARD KIT of a kit database: the view loads, SQLite reads the file;
// - two cross-tabulation runs in a row give the same grid;
// - VIEW REPORT NEW EMPTY: the table set up with three fields prints to a text
//   file; the designer and the query editor leave the module's rows behind;
// - the summary of a quick query asking for eighteen statistics: every line
//   whole inside the box's frame, the scroll bar inside the frame.
// - the full-screen expression editor left after an error: the report
//   layout's own frame and title come back; the view window's title after the
//   report designer and after zoomed editing left without its changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../common/shell_out.h"
#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace data_paths_e2e {

// Plays the script (every '@' is the folder) in the display, the program
// working in the folder; the exit status and what went to stderr.
E2eResult play(E2eDisplay d, int xDisplay, const E2eDir& dir, const std::string& keys) {
  return e2eRunIn(d, xDisplay, dir, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 120);
}

// Runs body once in each display; a display whose tool is missing fails
// under CI with the package's name.
void inEveryDisplay(const std::function<void(E2eDisplay, int)>& body) {
  {
    SCOPED_TRACE("headless");
    body(HEADLESS, 0);
  }
  if (!TmuxRun::available()) {
    KORVE_MISSING("tmux is not installed (package tmux)");
  } else {
    SCOPED_TRACE("tmux");
    body(TMUX, 0);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  SCOPED_TRACE("window");
  body(WINDOW, x.display);
}

// The letters typed one menu level at a time.
std::string cmd(const std::string& letters) {
  std::string s;
  for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
  return s;
}
std::string dump(const char* name) { return std::string("{dump @/") + name + ".txt}\n"; }
std::string typed(const std::string& text) { return text + "\n{Enter}\n{idle}\n"; }

// The record count of an own database, read by python from its header.
long pyRecordCount(const std::string& db) {
  const std::string out = shellOut(
      "python3 -c \"import struct,sys; print(struct.unpack_from('<i', open(sys.argv[1],'rb').read(), 2064)[0])\" '" +
      db + "' 2>&1");
  return out.empty() ? -1 : std::atol(out.c_str());
}

// The first word of each framed window row of a dump (the rows inside the
// first window's frame, its heading row left out).
std::vector<std::string> firstWords(const std::string& screen) {
  std::vector<std::string> words;
  bool inside = false;
  for (const std::string& row : e2eLines(screen)) {
    if (row.rfind("╔", 0) == 0) {
      inside = true;
      continue;
    }
    if (row.rfind("╚", 0) == 0) break;
    if (!inside || row.rfind("║", 0) != 0) continue;
    std::string rest = row.substr(std::strlen("║"));
    const size_t start = rest.find_first_not_of(' ');
    if (start != 0 || rest.empty()) {
      words.emplace_back();
      continue;
    }
    words.push_back(rest.substr(0, rest.find(' ')));
  }
  if (!words.empty()) words.erase(words.begin());  // the field names
  return words;
}

// A database of text fields at stem, one record a row, with its standard view.
bool makeTexts(const std::string& stem, const std::vector<E2eField>& fields,
               const std::vector<std::vector<std::string>>& rows) {
  DbHandle* h = e2eDbCreate(stem, fields);
  if (!h) return false;
  bool ok = true;
  for (const auto& row : rows) {
    dbRecBufClear(h);
    for (size_t f = 0; f < row.size(); ++f) {
      std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset),
                    static_cast<size_t>(h->fields[f].length) + 1, "%s", row[f].c_str());
      h->curBuf->states[f] = DB_V_TEXT;
    }
    ok = ok && dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true);
}

// ---- VIEW ORDER KEY ----------------------------------------------------------------

// 10,000 names of six letters, upper and lower case, from a fixed-start
// pseudo-random sequence.
std::vector<std::string> tenThousandNames() {
  std::vector<std::string> names;
  uint32_t x = 12345;
  const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 10000; ++i) {
    std::string n;
    for (int k = 0; k < 6; ++k) {
      x = x * 1103515245u + 12345u;
      n += letters[(x >> 16) % 52];
    }
    names.push_back(n);
  }
  return names;
}

// Keys: load the view; KEY ADD on NAME (the view is ordered by it), natural
// order again; ORDER KEY with F6 in the picker; natural; ORDER KEY by CITY,
// which begins no key (the message, natural order; Escape takes the message
// away); ORDER KEY typed "[NAME]"; ORDER KEY left with Escape in the picker,
// the key order unchanged.
std::string orderKeys() {
  return "{idle}\n" + cmd("dvl") + typed("@/people") + cmd("ka") + typed("[NAME]") + "{F10}\n{idle}\n" + cmd("von") +
         cmd("vok") + "{F6}\n{idle}\n" + dump("picked") + cmd("von") + cmd("vok") + typed("CITY") + dump("nokey") +
         "{Esc}\n{idle}\n" + cmd("vok") + typed("[NAME]") + dump("typed") + cmd("vok") + "{Esc}\n{idle}\n" +
         dump("escaped") + "{quit}\n";
}

TEST(DataPaths, OrderByTheKeyThePickedFieldBegins) {
  const std::vector<std::string> names = tenThousandNames();
  inEveryDisplay([&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    std::vector<std::vector<std::string>> rows;
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i) {
      rows.push_back({names[i], "c" + std::to_string(i % 50)});
      listed += names[i] + "\n";
    }
    ASSERT_TRUE(makeTexts(dir.file("people"), {{"NAME", DB_T_TEXT, 10}, {"CITY", DB_T_TEXT, 8}}, rows));
    dir.write("names.txt", listed);
    const E2eResult r = play(d, xDisplay, dir, orderKeys());
    ASSERT_EQ(r.status, 0) << r.err;
    // python sorts the names by their bytes.
    const std::vector<std::string> sorted = e2eLines(shellOut(
        "python3 -c \"import sys; print('\\n'.join(sorted(open(sys.argv[1],'rb').read().decode().split(), "
        "key=lambda s: s.encode())[:12]))\" '" + dir.file("names.txt") + "'"));
    ASSERT_EQ(sorted.size(), 12u);
    for (const char* shot : {"picked", "typed", "escaped"}) {
      const std::string screen = e2eSlurp(dir.file(std::string(shot) + ".txt"));
      std::vector<std::string> first = firstWords(screen);
      ASSERT_GE(first.size(), 12u) << shot << "\n" << screen;
      first.resize(12);
      EXPECT_EQ(first, sorted) << shot << "\n" << screen;
    }
    const std::string nokey = e2eSlurp(dir.file("nokey.txt"));
    EXPECT_NE(nokey.find("No key of the database begins with that field."), std::string::npos) << nokey;
    EXPECT_EQ(firstWords(nokey).at(0), names[0]) << nokey;  // natural order
  });
}

// ---- RECORD APPEND -----------------------------------------------------------------

// Keys: "main" in window 1, the window split, "small" loaded in window 2,
// back to window 1; APPEND "small" typed: the matching screen, F10; APPEND
// with the chooser's second entry (small), F10; APPEND of a view not open
// (Escape takes the message away); VIEW FILES.
std::string appendKeys() {
  return "{idle}\n" + cmd("dvl") + typed("@/main") + cmd("wsr") + typed("12") + cmd("gwn") + cmd("vl") +
         typed("@/small") + cmd("gwn") + cmd("ra") + typed("small") + dump("matching") + "{F10}\n{idle}\n" +
         dump("appended") + cmd("ra") + "{Right}\n{idle}\n{Enter}\n{idle}\n{F10}\n{idle}\n" + cmd("ra") +
         typed("nosuch") + dump("refused") + "{Esc}\n{idle}\n" + cmd("vf") + dump("files") + "{quit}\n";
}

TEST(DataPaths, AppendFindsTheOpenViewByTheTypedNameAndByTheChooser) {
  inEveryDisplay([&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    const std::vector<E2eField> fields = {{"NAME", DB_T_TEXT, 10}, {"CITY", DB_T_TEXT, 8}};
    ASSERT_TRUE(makeTexts(dir.file("main"), fields,
                          {{"m0", "x"}, {"m1", "x"}, {"m2", "x"}, {"m3", "x"}, {"m4", "x"}, {"m5", "x"}}));
    ASSERT_TRUE(makeTexts(dir.file("small"), fields, {{"s0", "y"}, {"s1", "y"}, {"s2", "y"}}));
    const E2eResult r = play(d, xDisplay, dir, appendKeys());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string matching = e2eSlurp(dir.file("matching.txt"));
    EXPECT_NE(matching.find("From the other view"), std::string::npos) << matching;
    const std::string appended = e2eSlurp(dir.file("appended.txt"));
    EXPECT_NE(appended.find("║s0 "), std::string::npos) << appended;  // shown at once in window 1
    const std::string refused = e2eSlurp(dir.file("refused.txt"));
    EXPECT_NE(refused.find("No open view has that file name."), std::string::npos) << refused;
    // Six and twice three: VIEW FILES and python agree.
    const std::string files = e2eSlurp(dir.file("files.txt"));
    bool listed = false;
    for (const std::string& row : e2eLines(files))
      if (row.find("main.vws") != std::string::npos && row.find(" 12 ") != std::string::npos) listed = true;
    EXPECT_TRUE(listed) << files;
    EXPECT_EQ(pyRecordCount(dir.file("main.db")), 12);
    EXPECT_EQ(pyRecordCount(dir.file("small.db")), 3);
  });
}

// ---- A comma import shows its records at once ----------------------------------------

TEST(DataPaths, ImportedRecordsShowAtOnceInTheTable) {
  inEveryDisplay([&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 6; ++i) rows.push_back({"a" + std::to_string(i), "old"});
    ASSERT_TRUE(makeTexts(dir.file("stock"), {{"NAME", DB_T_TEXT, 10}, {"CITY", DB_T_TEXT, 8}}, rows));
    std::string lines;
    for (int i = 0; i < 8; ++i) lines += "b" + std::to_string(i) + ",new\n";
    dir.write("eight.txt", lines);
    const E2eResult r = play(d, xDisplay, dir,
                             "{idle}\n" + cmd("dvl") + typed("@/stock") + cmd("vtic") + typed("@/eight.txt") +
                                 typed("[NAME;CITY]") + dump("imported") + "{quit}\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string screen = e2eSlurp(dir.file("imported.txt"));
    std::vector<std::string> first = firstWords(screen);
    ASSERT_GE(first.size(), 14u) << screen;
    first.resize(14);
    EXPECT_EQ(first, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a5", "b0", "b1", "b2", "b3", "b4", "b5",
                                               "b6", "b7"}))
        << screen;
    EXPECT_EQ(pyRecordCount(dir.file("stock.db")), 14);
  });
}

// ---- VIEW STANDARD of a kit database ---------------------------------------------------

TEST(DataPaths, StandardViewOfAKitDatabase) {
  const bool sqlite = !shellOut("command -v sqlite3").empty();
  KORVE_NEED(sqlite, "sqlite3 is not installed (package sqlite3)");
  inEveryDisplay([&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    DbHandle* h = e2eKitDbCreate(dir.file("kits"), {{"CODE", DB_T_TEXT, 8}, {"PLACE", DB_T_TEXT, 12}}, 0);
    ASSERT_NE(h, nullptr);
    bool ok = true;
    const char* rows[3][2] = {{"K1", "Rome"}, {"K2", "Oslo"}, {"K3", "Lima"}};
    for (auto& row : rows) {
      dbRecBufClear(h);
      for (int f = 0; f < 2; ++f) {
        std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[f].offset),
                      static_cast<size_t>(h->fields[f].length) + 1, "%s", row[f]);
        h->curBuf->states[f] = DB_V_TEXT;
      }
      ok = ok && dbRecWrite(h, 1) == 1;
    }
    ASSERT_TRUE(e2eDbFinish(h, ok, false));
    const E2eResult r = play(d, xDisplay, dir,
                             "{idle}\n" + cmd("dvsk") + typed("@/kits") + dump("written") + cmd("vl") +
                                 typed("@/kits") + dump("loaded") + "{quit}\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(e2eSlurp(dir.file("kits.vws")).empty());
    const std::string loaded = e2eSlurp(dir.file("loaded.txt"));
    std::vector<std::string> first = firstWords(loaded);
    if (first.size() > 3) first.resize(3);
    EXPECT_EQ(first, (std::vector<std::string>{"K1", "K2", "K3"})) << loaded;
    EXPECT_EQ(shellOut("sqlite3 '" + dir.file("kits.fdb") + "' 'pragma integrity_check'"), "ok\n");
  });
}

// ---- A new report prints; the editors leave the module's rows ----------------------------

// Keys: VIEW REPORT NEW "list" EMPTY; the page sheet kept as it starts (a
// table, no form); the table's columns: NAME, CITY and QTY taken in the
// field picker, each sheet kept; back out, F10 keeps the report; it prints to
// a text file. The query editor opened on a new query and left with F10; a
// file prompt left with Escape after letters were typed.
std::string reportKeys() {
  std::string columns;
  for (const char* down : {"", "{Down}\n", "{Down}{Down}\n"})
    columns += std::string(columns.empty() ? "" : "{Tab}{Tab}\n{idle}\n") + cmd("f") + down + "{F6}\n{idle}\n{F10}\n{idle}\n";
  return "{idle}\n" + cmd("dvl") + typed("@/shop") + cmd("vrn") + typed("@/list") + cmd("e") + cmd("p") +
         "{F10}\n{idle}\n" + cmd("tc") + columns + dump("columns") + "{Esc}\n{idle}\n{Esc}\n{idle}\n{F10}\n{idle}\n" +
         dump("designed") + cmd("vrp") + typed("@/list") + cmd("f") + typed("@/out") + cmd("r") + typed("0") +
         typed("0") + typed("1") + dump("printed") + cmd("vqd") + typed("@/find") + cmd("e") + "{F10}\n{idle}\n" +
         dump("queried") + cmd("vl") + "zzq\n{idle}\n{Esc}\n{idle}\n" + dump("prompted") + "{quit}\n";
}

// The rows below the last window: what the menu, the message and the
// status rows show.
std::string bottomRows(const std::string& screen) {
  const std::vector<std::string> rows = e2eLines(screen);
  std::string out;
  for (size_t i = rows.size() > 5 ? rows.size() - 5 : 0; i < rows.size(); ++i) out += rows[i] + "\n";
  return out;
}

TEST(DataPaths, NewReportPrintsOnceItsTableIsSetUp) {
  inEveryDisplay([&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    DbHandle* h = e2eDbCreate(dir.file("shop"), {{"NAME", DB_T_TEXT, 10}, {"CITY", DB_T_TEXT, 8}, {"QTY", DB_T_NUMBER, 8}});
    ASSERT_NE(h, nullptr);
    bool ok = true;
    const char* names[4] = {"apples", "pears", "plums", "quinces"};
    for (int i = 0; i < 4; ++i) {
      dbRecBufClear(h);
      std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 11, "%s", names[i]);
      std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 9, "%s", "Rome");
      h->curBuf->states[0] = h->curBuf->states[1] = DB_V_TEXT;
      const double qty = 10 + i;
      std::memcpy(h->curBuf->data + h->fields[2].offset, &qty, 8);
      h->curBuf->states[2] = DB_V_NUMBER;
      ok = ok && dbRecWrite(h, 1) == 1;
    }
    ASSERT_TRUE(e2eDbFinish(h, ok, true));
    const E2eResult r = play(d, xDisplay, dir, reportKeys());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("form has no items"), std::string::npos) << r.err;
    const std::string columns = e2eSlurp(dir.file("columns.txt"));
    for (const char* name : {"NAME", "CITY", "QTY"}) EXPECT_NE(columns.find(name), std::string::npos) << columns;
    // Every record's line, read by python from the text printer's file.
    const std::string lines = shellOut(
        "python3 -c \"import sys\nfor l in open(sys.argv[1], encoding='cp1252').read().split('\\n'):\n"
        "  w = l.split()\n  if len(w) == 3 and w[1] == 'Rome': print(w[0], w[2])\" '" + dir.file("out.prt") + "'");
    EXPECT_EQ(lines, "apples 10\npears 11\nplums 12\nquinces 13\n") << e2eSlurp(dir.file("printed.txt"));
    const std::string printed = e2eSlurp(dir.file("printed.txt"));
    EXPECT_EQ(printed.find("form has no items"), std::string::npos) << printed;
    // The designer's and the query editor's rows are gone once they end.
    const std::string designed = bottomRows(e2eSlurp(dir.file("designed.txt")));
    EXPECT_EQ(designed.find("Designer"), std::string::npos) << designed;
    EXPECT_EQ(designed.find("Report:"), std::string::npos) << designed;
    const std::string queried = bottomRows(e2eSlurp(dir.file("queried.txt")));
    EXPECT_EQ(queried.find("criteria"), std::string::npos) << queried;
    // The window's title is its own again, not the editor's.
    const std::vector<std::string> top = e2eLines(e2eSlurp(dir.file("queried.txt")));
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0].find("Query"), std::string::npos) << top[0];
    EXPECT_NE(top[0].find("Window 1"), std::string::npos) << top[0];
    const std::string prompted = e2eSlurp(dir.file("prompted.txt"));
    EXPECT_EQ(prompted.find("zzq"), std::string::npos) << prompted;
  });
}

// ---- Two cross-tabulation runs in a row -----------------------------------------------

// Keys: the cross-tabulation defined on the grid editor (rows by REGION,
// columns by KIND, the sum of QTY), kept; run twice in a row to text files.
std::string xtabKeys() {
  return "{idle}\n" + cmd("dvl") + typed("@/sales") + cmd("vtcd") + typed("@/bykind") + cmd("lrf") + typed("REGION") +
         cmd("lcf") + typed("KIND") + cmd("t") + typed("QTY") + cmd("s") + cmd("vtcr") + typed("@/bykind") + cmd("t") +
         typed("@/first.txt") + dump("firstrun") + cmd("vtcr") + typed("@/bykind") + cmd("t") + typed("@/second.txt") +
         dump("secondrun") + "{quit}\n";
}

TEST(DataPaths, ASecondCrossTabulationRunCountsTheWholeView) {
  inEveryDisplay([&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    DbHandle* h = e2eDbCreate(dir.file("sales"),
                              {{"REGION", DB_T_TEXT, 10}, {"KIND", DB_T_TEXT, 6}, {"QTY", DB_T_NUMBER, 8}});
    ASSERT_NE(h, nullptr);
    bool ok = true;
    const char* regions[3] = {"North", "South", "West"};
    const char* kinds[2] = {"pen", "ink"};
    for (int i = 0; i < 2000 && ok; ++i) {
      dbRecBufClear(h);
      std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 11, "%s", regions[i % 3]);
      std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 7, "%s", kinds[i % 2]);
      const double qty = 1 + i % 7;
      std::memcpy(h->curBuf->data + h->fields[2].offset, &qty, 8);
      h->curBuf->states[0] = h->curBuf->states[1] = DB_V_TEXT;
      h->curBuf->states[2] = DB_V_NUMBER;
      ok = dbRecWrite(h, 1) == 1;
    }
    ASSERT_TRUE(e2eDbFinish(h, ok, true));
    const E2eResult r = play(d, xDisplay, dir, xtabKeys());
    ASSERT_EQ(r.status, 0) << r.err;
    // python adds up the grid of each run; both cover all 2,000 records.
    auto total = [&](const char* file) {
      return shellOut("python3 -c \"import sys\nt = 0\nfor l in open(sys.argv[1]).read().splitlines()[1:]:\n"
                      "  t += sum(float(w) for w in l.split()[1:])\nprint(int(t))\" '" + dir.file(file) + "'");
    };
    long expected = 0;
    for (int i = 0; i < 2000; ++i) expected += 1 + i % 7;
    EXPECT_EQ(total("first.txt"), std::to_string(expected) + "\n") << e2eSlurp(dir.file("first.txt"));
    EXPECT_EQ(e2eSlurp(dir.file("second.txt")), e2eSlurp(dir.file("first.txt"))) << e2eSlurp(dir.file("second.txt"));
  });
}

// ---- The query summary box -------------------------------------------------------------

// Every statistic of the quick query, for one field.
const char* kEveryStatistic = "viewsum, viewmin, viewmax, viewavg, viewstdev, viewstdevp, viewvar, viewsumsq, viewcount";

// A database of 100 records: n = 1 to 100, m = n * n.
bool makeSquares(const std::string& stem) {
  DbHandle* h = e2eDbCreate(stem, {{"n", DB_T_NUMBER, 8}, {"m", DB_T_NUMBER, 8}});
  if (!h) return false;
  bool ok = true;
  for (int r = 1; ok && r <= 100; ++r) {
    dbRecBufClear(h);
    const double values[2] = {static_cast<double>(r), static_cast<double>(r * r)};
    for (int f = 0; f < 2; ++f) {
      std::memcpy(h->curBuf->data + h->fields[f].offset, &values[f], 8);
      h->curBuf->states[f] = DB_V_NUMBER;
    }
    ok = dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true) && ok;
}

// The summary box of a dump: its rows from the top frame row (the one with
// the title) to the bottom one, as UTF-32, cut to the frame's columns.
std::vector<std::u32string> summaryBox(const std::vector<std::u32string>& screen) {
  const std::u32string title = U" Query result ";
  std::vector<std::u32string> box;
  size_t left = std::u32string::npos, right = 0;
  for (const std::u32string& row : screen) {
    if (left == std::u32string::npos) {
      const size_t at = row.find(title);
      if (at == std::u32string::npos || at < 2) continue;
      left = at - 2;
      right = row.find_first_of(U"┐╗", at);
      if (right == std::u32string::npos) return {};
    }
    if (row.size() <= right) return {};
    box.push_back(row.substr(left, right - left + 1));
    if (box.size() > 1 && (box.back()[0] == U'└' || box.back()[0] == U'╚')) break;
  }
  return box;
}

// python's figures for n = 1..100 and m = n*n, for the lines checked whole.
std::string pythonStatistics() {
  return shellOut(
      "python3 -c \"import statistics as s\nfor f, v in (('n', list(range(1, 101))), ('m', [i * i for i in range(1, 101)])):\n"
      "  print('Sum of %s %d' % (f, sum(v)))\n  print('Largest %s %d' % (f, max(v)))\n"
      "  print('Count of %s %d' % (f, len(v)))\n  print('Sum of squares of %s %d' % (f, sum(x * x for x in v)))\"");
}

std::string summaryKeys() {
  return "{idle}\n" + cmd("dvl") + typed("@/squares") + cmd("vqq") + std::string(kEveryStatistic) +
         "\n{Enter}\n{idle}\n" + kEveryStatistic + "\n{idle}\n{F10}\n{idle}\n" + dump("summary") + "{Esc}\n{idle}\n" +
         dump("after") + "{quit}\n";
}

// The box's rows: the frame whole on both sides and along the bottom, the
// column inside the right frame kept blank for the scroll bar, every line
// python's figures name shown whole.
void checkSummaryBox(const std::vector<std::u32string>& box, const std::string& shown) {
  ASSERT_GE(box.size(), 6u) << shown;
  const size_t w = box[0].size();
  for (size_t r = 1; r + 1 < box.size(); ++r) {
    ASSERT_EQ(box[r].size(), w) << r << "\n" << shown;
    EXPECT_TRUE(box[r][0] == U'│' || box[r][0] == U'║') << r << "\n" << shown;
    EXPECT_TRUE(box[r][w - 1] == U'│' || box[r][w - 1] == U'║') << r << "\n" << shown;
  }
  const std::u32string& bottom = box.back();
  ASSERT_EQ(bottom.size(), w) << shown;
  for (size_t c = 1; c + 1 < w; ++c) EXPECT_TRUE(bottom[c] == U'─' || bottom[c] == U'═') << c << "\n" << shown;
  // More lines than rows: the vertical bar takes the last column inside.
  for (size_t r = 1; r + 1 < box.size(); ++r) EXPECT_EQ(box[r][w - 2], U' ') << r << "\n" << shown;
  std::string inside;
  for (size_t r = 1; r + 1 < box.size(); ++r) {
    std::string row;
    for (size_t c = 1; c + 2 < w; ++c) row += box[r][c] < 128 ? static_cast<char>(box[r][c]) : '?';
    inside += row + "\n";
  }
  int found = 0;
  for (const std::string& line : e2eLines(pythonStatistics())) {
    const size_t sp = line.rfind(' ');
    const std::string label = line.substr(0, sp), value = line.substr(sp + 1);
    for (const std::string& row : e2eLines(inside)) {
      if (row.rfind(label + " ", 0) != 0) continue;
      // The row holds the label, blanks, the value and its trailing blank.
      size_t end = row.find_last_not_of(' ');
      ASSERT_NE(end, std::string::npos);
      const size_t start = row.find_last_of(' ', end) + 1;
      EXPECT_EQ(row.substr(start, end + 1 - start), value) << row;
      ++found;
    }
  }
  // The box shows 18 rows or so: the first field's lines at least.
  EXPECT_GE(found, 4) << inside;
}

TEST(DataPaths, TheQuerySummaryBoxShowsEveryLineWholeInsideItsFrame) {
  for (E2eDisplay d : {HEADLESS, WINDOW}) {
    Xvfb x;
    if (d == WINDOW && (!xvfbOnPath("Xvfb") || !x.start())) {
      KORVE_MISSING("Xvfb is not installed (package xvfb)");
      continue;
    }
    SCOPED_TRACE(d == WINDOW ? "window" : "headless");
    E2eDir dir;
    ASSERT_TRUE(makeSquares(dir.file("squares")));
    const E2eResult r = play(d, x.display, dir, summaryKeys());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shown = e2eSlurp(dir.file("summary.txt"));
    checkSummaryBox(summaryBox(utf8Rows(shown)), shown);
    const std::string after = e2eSlurp(dir.file("after.txt"));
    EXPECT_EQ(after.find("Query result"), std::string::npos) << after;
  }
  // In a terminal the bars are drawn into the cells: the vertical one in the
  // last column inside the frame, no horizontal one (nothing to scroll sideways).
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  TmuxRun t(env);
  ASSERT_TRUE(makeSquares(t.dir + "/squares"));
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  const std::string viewMenu = "COMMAND:  Load  Standard  Define  Order  Join  Unjoin  Password  Browse  Mark";
  ASSERT_TRUE(t.press("d", "Window 1")) << t.text();
  ASSERT_TRUE(t.pressRow("v", 22, viewMenu)) << t.text();
  ASSERT_TRUE(t.pressRow("l", 22, "View file to load")) << t.text();
  t.keys("-l '" + t.dir + "/squares'");
  ASSERT_TRUE(t.press("Enter", "324")) << t.text();  // the records show
  ASSERT_TRUE(t.pressRow("v", 22, viewMenu)) << t.text();
  ASSERT_TRUE(t.press("q", "Quick")) << t.text();
  ASSERT_TRUE(t.pressRow("q", 22, "Accept Criteria text Print To a file Clear all Stop")) << t.text();
  // The statistics under n, then under m (Enter goes on to the next field).
  t.keys("-l '" + std::string(kEveryStatistic) + "'");
  ASSERT_TRUE(t.press("Enter", "field m")) << t.text();
  t.keys("-l '" + std::string(kEveryStatistic) + "'");
  ASSERT_TRUE(t.press("F10", "Query result")) << t.text();
  ASSERT_TRUE(t.waitFor("\u25BC")) << t.text();
  const std::string shown = t.text();
  const std::vector<std::u32string> box = summaryBox(utf8Rows(shown));
  ASSERT_GE(box.size(), 6u) << shown;
  const size_t w = box[0].size();
  EXPECT_EQ(box[1][w - 2], U'▲') << shown;
  EXPECT_EQ(box[box.size() - 2][w - 2], U'▼') << shown;
  for (size_t r = 1; r + 1 < box.size(); ++r)
    EXPECT_TRUE(box[r][w - 1] == U'│' || box[r][w - 1] == U'║') << r << "\n" << shown;
  for (char32_t c : box.back()) EXPECT_TRUE(c != U'◄' && c != U'►' && c != U'░' && c != U'█') << shown;
  // The lines themselves, bars aside, as in the other displays.
  std::vector<std::u32string> unbarred = box;
  for (size_t r = 1; r + 1 < unbarred.size(); ++r) unbarred[r][w - 2] = U' ';
  checkSummaryBox(unbarred, shown);
  t.keys("Escape");
}

}  // namespace data_paths_e2e


namespace data_paths_e2e {

// ---- The screen after an editor ends with an error ----------------------------------------

// Keys: the view loaded; a new report "list"; in its table layout a new
// column by expression, F5 opens the full-screen expression editor; "1+" does
// not compile (the message, the editor stays; a key takes the message away),
// Escape leaves it; the same
// column again, "2*3" typed at the prompt, its sheet kept; the layout left and
// the report kept with F10. Then the zoomed editing of a NAME in entry: letters typed,
// Escape, the changes dropped.
std::string editorKeys() {
  return "{idle}\n" + cmd("dvl") + typed("@/notes") + cmd("vrn") + typed("@/list") + cmd("e") + cmd("p") +
         "{F10}\n{idle}\n" + cmd("tc") + dump("layout") + cmd("e") + "{F5}\n{idle}\n1+\n{F10}\n{idle}\n" +
         dump("erred") + "{Esc}\n{idle}\n{Esc}\n{idle}\n" + dump("left") + cmd("e") + typed("2*3") + "{F10}\n{idle}\n" +
         "{Esc}\n{idle}\n{Esc}\n{idle}\n{F10}\n{idle}\n" + dump("kept") + cmd("vrp") + typed("@/list") + cmd("f") +
         typed("@/out") + cmd("r") + typed("0") + typed("0") + typed("1") + cmd("ec") + "{Alt+T}\n{idle}\n" +
         "ZOOMTYPED\n{idle}\n{Esc}\n{idle}\ny\n{idle}\n" + dump("zoomed") + "{quit}\n";
}

TEST(DataPaths, TheScreenComesBackWhenAnEditorEndsWithAnError) {
  inEveryDisplay([&](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    ASSERT_TRUE(makeTexts(dir.file("notes"), {{"NAME", DB_T_TEXT, 10}, {"NOTE", DB_T_TEXT, 40}},
                          {{"alpha", "first note"}, {"beta", "second note"}}));
    const E2eResult r = play(d, xDisplay, dir, editorKeys());
    ASSERT_EQ(r.status, 0) << r.err;
    auto screen = [&](const char* name) { return e2eSlurp(dir.file(std::string(name) + ".txt")); };
    auto top = [&](const char* name) {
      const std::vector<std::string> rows = e2eLines(screen(name));
      return rows.empty() ? std::string() : rows[0];
    };
    // The expression editor showed the error over the layout.
    EXPECT_NE(top("erred").find("Expression"), std::string::npos) << screen("erred");
    EXPECT_NE(screen("erred").find("1+"), std::string::npos) << screen("erred");
    // Once it is left, the layout's own title and rows come back under the
    // menu, with nothing of the editor's text.
    EXPECT_NE(top("layout").find("Table layout"), std::string::npos) << screen("layout");
    EXPECT_EQ(top("left"), top("layout")) << screen("left");
    EXPECT_EQ(screen("left").find("1+"), std::string::npos) << screen("left");
    EXPECT_NE(screen("left").find("COMMAND:  Expression  Field"), std::string::npos) << screen("left");
    // The view's window has its own title after the designer and after the
    // zoomed editing was left without its changes, and never the record's or
    // the typed text.
    for (const char* name : {"kept", "zoomed"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(top(name).rfind("╔Window 1 ", 0), 0u) << screen(name);
      EXPECT_EQ(screen(name).find("ZOOMTYPED"), std::string::npos) << screen(name);
      EXPECT_EQ(screen(name).find("Editing the whole field"), std::string::npos) << screen(name);
    }
    // The report was kept with the column of the expression typed: its
    // printout, read by python, holds the value 6 on each record's line.
    const std::string sixes = shellOut(
        "python3 -c \"import sys\nprint(sum(1 for l in open(sys.argv[1], encoding='cp1252').read().split('\\n') "
        "if l.split() == ['6']))\" '" + dir.file("out.prt") + "'");
    EXPECT_EQ(sixes, "2\n") << e2eSlurp(dir.file("out.prt"));
  });
}

}  // namespace data_paths_e2e
