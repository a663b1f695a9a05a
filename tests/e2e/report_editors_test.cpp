// The report editors from outside: a small database of regions and
// quantities with its standard view and a report whose table has the columns
// REGION and QTY. From the database menu the report is edited: the form gets
// a page number and two lines of text; on the table layout screen the first
// column gets a heading, an expression column is added, a group band on
// REGION and a total band get a sum under QTY, the group band is changed to
// print a text, and the table gets a header line; then the report is printed
// to a text file. The report file must hold what was typed and the printed
// file the form, headings, rows, texts and sums line by line. Headless, in a
// terminal (tmux) and in a window (Xvfb, when installed), one key script for
// all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "lang/values/nametab.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"
#include "report_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace report_editors_e2e {

// The database "stock" (REGION, QTY): north 12, north 7, south 30, with its
// standard view.
bool makeStock(const std::string& stem) {
  return e2eDbTextNumbers(stem, "REGION", "QTY", {{"north", 12}, {"north", 7}, {"south", 30}});
}

// The starting report: a form of lines 1 to 4 with the text "Stock"; a table
// from line 8 to 50, 60 wide, with the columns REGION (0..9) and QTY (12..19,
// right-aligned), no bands and no titles.
bool makeReport(const std::string& path) {
  rpStateReset();
  if (!rpIo(RP_IO_NEW)) return false;
  RpPageSetup* p = e2eRpPageNew();
  if (!p) return false;
  if (!rpAllocT(&p->items)) return false;
  RpFormItem* text = nullptr;
  if (!rpAllocT(&text)) return false;
  text->kind = 'X';
  text->left = 29;
  text->right = 33;
  text->lines = static_cast<char**>(memAllocZero(sizeof(char*)));
  text->lines[0] = static_cast<char*>(memAllocZero(8));
  std::snprintf(text->lines[0], 8, "%s", "Stock");
  p->items->first = text;
  RpTable* t = nullptr;
  if (!rpAllocT(&t)) return false;
  p->table = t;
  t->rowLines = 1;
  e2eRpAddColumn(t, "REGION", 0, 9);
  e2eRpAddColumn(t, "QTY", 12, 19)->format = 0x8000 | 0x10;
  std::memset(&rpFile, 0, sizeof rpFile);
  rpFile.handle = -1;
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
  bool ok = fileCreate(&rpFile) && rpIo(RP_IO_SAVE);
  fileClose(&rpFile);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  return ok;
}

// The report file at path loaded into rpCur (null when it does not load). A
// message shown while loading is answered with Escape at once: this process
// has no keyboard, and a message waiting for a key would never end.
RpReport* load(const std::string& path) {
  keyModuleSource = [] { return 763; };
  // The expression column is stored compiled: its source is made again with
  // the language's name tables.
  static Overlay shared{};
  if (!shared.file && ovOpen(&shared, (e2eBuildRoot() + "/zqsys/korve.qif").c_str()) && ovLoad(&shared, 1)) {
    ovStrTable(&shared, STRTAB_FUNCTIONS, &calcFuncNames);
    ovStrTable(&shared, STRTAB_CONSTANTS, &calcConstNames);
  }
  rpStateReset();
  std::memset(&rpFile, 0, sizeof rpFile);
  rpFile.handle = -1;
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
  if (!fileOpen(&rpFile, FM_READ)) return nullptr;
  const int ok = rpLoad();
  fileClose(&rpFile);
  return ok ? rpCur : nullptr;
}

// Into the database, LOAD VIEW; View Report Edit: Form, then
//  New Page over six columns at the top left: the text "Page *", F10;
//  two lines down at the left edge New Text: Enter takes the block offered, two lines typed,
//    F10 ends them, F10 keeps the sheet; Escape;
// Table, then
//  Columns Change: heading line 1 "Region", F10; three tabs right, Columns
//    Expression "2*3", F10; Escape;
//  Groups Insert: Enter takes REGION as the break field, F10 keeps the sheet,
//    Right to QTY, "s" adds a sum, F10 ends the totals; Escape;
//  Totals Insert: F10, Right, "s", F10; Escape;
//  Groups Change: Enter keeps the break field, the text "Total", F10, F10; Escape;
//  Page-titles: header line 1 "Stock by region", F10;
// Escape, F10 saves; View Report Print to a text file; out.
std::string script(const std::string& stem, const std::string& base, const std::string& out,
                   const std::string& shots) {
  auto shot = [&](const char* name) { return "{dump " + shots + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nr\n{idle}\ne\n{idle}\n" + base + "\n{Enter}\n{idle}\n"
         "f\n{idle}\nn\n{idle}\np\n{idle}\n{Right}{Right}{Right}{Right}{Right}\n{idle}\n{Enter}\n{idle}\n" +
         shot("page") + "Page *\n{idle}\n{Enter}\n{idle}\n{F10}\n{idle}\n"
         "{Down}{Down}{Left}{Left}{Left}{Left}{Left}\n{idle}\n"
         "n\n{idle}\nt\n{idle}\n{Enter}\n{idle}\nRegions\n{idle}\n{Enter}\n{idle}\n"
         "of the shop\n{idle}\n" + shot("lines") + "{F10}\n{idle}\n{F10}\n{idle}\n" + shot("form") + "{Esc}\n{idle}\n"
         "t\n{idle}\n" + shot("layout") +
         "c\n{idle}\nc\n{idle}\n" + shot("column") + "{Down}\n{idle}\nRegion\n{idle}\n{Enter}\n{idle}\n"
         "{F10}\n{idle}\n{Tab}{Tab}{Tab}\n{idle}\ne\n{idle}\n2*3\n{idle}\n{Enter}\n{idle}\n" + shot("expression") +
         "{F10}\n{idle}\n{Esc}\n{idle}\n" + shot("headed") +
         "g\n{idle}\ni\n{idle}\n" + shot("break") + "{Enter}\n{idle}\n" + shot("sheet") + "{F10}\n{idle}\n"
         "{Right}\n{idle}\ns\n{idle}\n" + shot("totals") + "{F10}\n{idle}\n{Esc}\n{idle}\n"
         "t\n{idle}\ni\n{idle}\n{F10}\n{idle}\n{Right}\n{idle}\ns\n{idle}\n{F10}\n{idle}\n{Esc}\n{idle}\n"
         "g\n{idle}\nc\n{idle}\n{Enter}\n{idle}\n{Down}{Down}{Down}{Down}{Down}\n{idle}\n"
         "Total\n{idle}\n{Enter}\n{idle}\n"
         "{F10}\n{idle}\n{F10}\n{idle}\n{Esc}\n{idle}\n"
         "p\n{idle}\n{Down}\n{idle}\nStock by region\n{idle}\n{Enter}\n{idle}\n{F10}\n{idle}\n"
         "{Esc}\n{idle}\n{F10}\n{idle}\n"
         "v\n{idle}\nr\n{idle}\np\n{idle}\n" + base + "\n{Enter}\n{idle}\nf\n{idle}\n" + out +
         "\n{Enter}\n{idle}\nr\n{idle}\n0\n{Enter}\n{idle}\n0\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n"
         "q\n{idle}\nm\n{idle}\n{quit}\n";
}

enum Display { HEADLESS_RUN, TMUX_RUN, WINDOW_RUN };

void runEditors(Display how) {
  E2eDir dir;
  const std::string stem = dir.file("stock");
  ASSERT_TRUE(makeStock(stem));
  ASSERT_TRUE(makeReport(dir.file("base.dfr")));
  const std::string keys = script(stem, dir.file("base"), dir.file("out"), dir.path);
  E2eResult r;
  if (how == TMUX_RUN) {
    r = e2eRunTmux({}, {{"KORVE", ""}}, keys, dir);
  } else if (how == WINDOW_RUN) {
    Xvfb x;
    if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
    r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                    {"SDL_VIDEODRIVER", "x11"}},
               keys, 90);
  } else {
    r = e2eRun({}, {{"KORVE", ""}}, keys, 90);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  auto screen = [&](const char* name) { return e2eSlurp(dir.file(std::string(name) + ".txt")); };
  EXPECT_NE(screen("column").find("Heading line 1"), std::string::npos) << screen("column");
  EXPECT_NE(screen("break").find("break field"), std::string::npos) << screen("break");
  EXPECT_NE(screen("sheet").find("Group band line"), std::string::npos) << screen("sheet");
  // The sum shows under QTY, below the marker of the break column.
  EXPECT_NE(screen("totals").find("Sum"), std::string::npos) << screen("totals");
  EXPECT_NE(screen("totals").find("(break)"), std::string::npos) << screen("totals");

  RpReport* edited = load(dir.file("base.dfr"));
  ASSERT_NE(edited, nullptr) << "the report was not saved";
  // The form: the page number over columns 1 to 6, the text item as high
  // as its two lines and as wide as the longer, then the text "Stock".
  const RpFormItem* page = edited->page->items->first;
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->kind, 'P');
  EXPECT_STREQ(page->pageText, "Page *");
  EXPECT_EQ(page->right, 5);
  const RpFormItem* stock = page->next;
  ASSERT_NE(stock, nullptr);
  const RpFormItem* typed = stock->next;
  ASSERT_NE(typed, nullptr) << screen("lines") << screen("form");
  EXPECT_EQ(typed->kind, 'X');
  EXPECT_EQ(typed->top, 2);
  EXPECT_EQ(typed->bottom, 3);
  EXPECT_EQ(typed->left, 0);
  EXPECT_EQ(typed->right, 10);
  RpTable* t = edited->page->table;
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->heading1, nullptr);
  EXPECT_EQ(std::string(t->heading1).rfind("Region", 0), 0u) << t->heading1;
  // The expression column made at the cursor, three tabs from the start.
  const RpColumn* expr = t->columns && t->columns->next ? t->columns->next->next : nullptr;
  ASSERT_NE(expr, nullptr);
  EXPECT_EQ(expr->kind, 2);
  EXPECT_EQ(expr->firstCol, 24);
  ASSERT_NE(expr->text, nullptr);
  EXPECT_STREQ(expr->text, "2*3");
  // One group line on REGION with the text and a sum under QTY (column 2).
  const RpBand* g = t->groups;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->next, nullptr);
  EXPECT_EQ(g->sequence, 100);
  EXPECT_STREQ(g->name, "REGION");  // the break item is found again by this name when loaded
  ASSERT_NE(g->text, nullptr);
  EXPECT_STREQ(g->text, "Total");
  ASSERT_NE(g->items, nullptr);
  EXPECT_EQ(g->items->summary, 1);
  EXPECT_EQ(g->items->column, 2);
  EXPECT_EQ(g->items->next, nullptr);
  // One total line without break field and its sum.
  const RpBand* tb = t->totals;
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->next, nullptr);
  EXPECT_EQ(tb->breakItem, -1);
  ASSERT_NE(tb->items, nullptr);
  EXPECT_EQ(tb->items->summary, 1);
  EXPECT_EQ(tb->items->column, 2);
  ASSERT_NE(t->titles, nullptr);
  ASSERT_NE(t->titles->headings[0], nullptr);
  EXPECT_STREQ(t->titles->headings[0], "Stock by region");
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();

  // Printed: the header, the heading with its rule, the records, each
  // region's band with its text and sum, and the total band's sum.
  const std::string printed = e2eSlurp(dir.file("out.prt"));
  std::vector<std::string> lines = e2eLines(printed);
  for (std::string& l : lines)
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
  ASSERT_GE(lines.size(), 4u) << printed.substr(0, 1200);
  EXPECT_EQ(lines[0], "Page 1                       Stock");
  EXPECT_EQ(lines[2], "Regions");
  EXPECT_EQ(lines[3], "of the shop");
  size_t at = 0;
  while (at < lines.size() && lines[at] != "Stock by region") ++at;
  ASSERT_LT(at, lines.size()) << printed.substr(0, 1200);
  const std::vector<std::string> want = {
      "Stock by region",     "",
      "Region",              std::string(60, '-'),
      "north            12     6", "north             7     6",
      "      Total      19",       "south            30     6",
      "      Total      30", "                 49",
  };
  ASSERT_GE(lines.size() - at, want.size()) << printed.substr(0, 1200);
  const auto from = lines.begin() + static_cast<long>(at);
  EXPECT_EQ(std::vector<std::string>(from, from + static_cast<long>(want.size())), want) << printed.substr(0, 1200);
}

TEST(ReportEditors, AReportIsEditedOnTheLayoutScreenAndPrintedHeadless) { runEditors(HEADLESS_RUN); }

TEST(ReportEditors, AReportIsEditedOnTheLayoutScreenAndPrintedInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runEditors(TMUX_RUN);
}

TEST(ReportEditors, AReportIsEditedOnTheLayoutScreenAndPrintedInAWindow) { runEditors(WINDOW_RUN); }

}  // namespace report_editors_e2e
