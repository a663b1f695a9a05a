// Table reports from outside: 1,000 sales records made by a script, imported
// into sqlite3 and stored in our database with its standard view; the view
// loaded from the menu and a table report printed twice to text files (every
// row, then only the bands), each checked against sqlite3's rows, groups and
// totals; the report's pages turned in the page preview, and a print to the
// printer after it, read back as the text file's words and pages; then the
// report file deleted from the menu. Headless, in
// a terminal (tmux) and in a window (Xvfb, when installed): one script for
// all three, the preview left out in the terminal, which shows no pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "../common/xvfb.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "print/base/fontid.h"
#include "ps_pages_support.h"
#include "report_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace report_e2e {

const std::string kScript = KORVE_SOURCE_ROOT "/tests/e2e/data/report_sales.py";

// The database "sales" (REGION, ID, PRODUCT, QTY, PRICE) from the CSV, with
// its standard view beside it.
bool makeSales(const std::string& stem, const std::string& csv) {
  DbHandle* h = e2eDbCreate(stem, {{"REGION", DB_T_TEXT, 8},
                                   {"ID", DB_T_NUMBER, 8},
                                   {"PRODUCT", DB_T_TEXT, 12},
                                   {"QTY", DB_T_NUMBER, 8},
                                   {"PRICE", DB_T_NUMBER, 8}});
  if (!h) return false;
  std::ifstream in(csv);
  std::string line;
  bool ok = true;
  while (ok && std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
    if (f.size() != 5) return false;
    dbRecBufClear(h);
    for (int i : {0, 2}) {
      std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[i].offset), h->fields[i].length + 1, "%s",
                    f[static_cast<size_t>(i)].c_str());
      h->curBuf->states[i] = DB_V_TEXT;
    }
    for (int i : {1, 3, 4}) {
      const double n = std::strtod(f[static_cast<size_t>(i)].c_str(), nullptr);
      std::memcpy(h->curBuf->data + h->fields[i].offset, &n, 8);
      h->curBuf->states[i] = DB_V_NUMBER;
    }
    ok = dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true);
}

RpBand* addBand(RpBand** head, const char* name, RpColumn* qty, RpColumn* price) {
  auto* b = static_cast<RpBand*>(memAllocZero(sizeof(RpBand)));
  std::snprintf(b->name, sizeof b->name, "%s", name);
  b->breakItem = -1;
  b->lines[0] = 4;
  b->itemLabels = 1;
  RpBandItem** link = &b->items;
  auto add = [&](RpColumn* c, int kind, int column) {
    auto* it = static_cast<RpBandItem*>(memAllocZero(sizeof(RpBandItem)));
    it->col = c;
    it->column = static_cast<int16_t>(column);
    it->summary = static_cast<uint8_t>(kind);
    *link = it;
    link = &it->next;
  };
  add(qty, 1, 4);
  add(price, 1, 5);
  for (int k = 2; k <= 8; ++k) add(qty, k, 4);
  RpBand** at = head;
  while (*at) at = &(*at)->next;
  *at = b;
  return b;
}

// The fixture report: columns region, id, product, qty, price on one row
// line of 60; a group band on REGION and a total band, each with the eight
// summaries of qty and the sum of price.
bool makeReport(const std::string& path) {
  rpStateReset();
  if (!rpIo(RP_IO_NEW)) return false;
  RpPageSetup* p = nullptr;
  if (!rpAllocT(&p)) return false;
  rpCur->page = rpPage = p;
  p->tableTop = 1;
  p->tableLeft = 1;
  p->tableBottom = 60;
  p->tableRight = 60;
  p->firstPage = 1;
  p->spacing = 1;
  p->height = 11;
  p->width = 8.5;
  p->orient = 3;
  p->bin = 4;
  RpFontEntry fe{};
  fe.font.fi_size = 120;
  fe.font.fi_flags = FI_DEFAULT;
  fe.font.fi_name[0] = 1;  // the built-in fixed-pitch family: a printer font
  rpFontAdd(&fe);
  RpTable* t = nullptr;
  if (!rpAllocT(&t)) return false;
  p->table = t;
  t->rowLines = 1;
  e2eRpAddColumn(t, "REGION", 0, 7, FMT_LEFT);
  e2eRpAddColumn(t, "ID", 9, 13, FMT_RIGHT | 0x10);
  e2eRpAddColumn(t, "PRODUCT", 15, 27, FMT_LEFT);
  RpColumn* qty = e2eRpAddColumn(t, "QTY", 30, 45, FMT_RIGHT | 0x10 | 3);
  RpColumn* price = e2eRpAddColumn(t, "PRICE", 48, 59, FMT_RIGHT | 0x10 | 2);
  addBand(&t->groups, "REGION", qty, price)->sequence = 100;
  addBand(&t->totals, "", qty, price);
  std::memset(&rpFile, 0, sizeof rpFile);
  rpFile.handle = -1;
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
  bool ok = fileCreate(&rpFile) && rpIo(RP_IO_SAVE);
  fileClose(&rpFile);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  return ok;
}

// The screens of the page preview: after F5 on page 1, then pages 2 and 3,
// F5 on page 3, page 12; after Escape; and the message row of a print to the
// printer after it.
const char* const kShots[] = {"page1", "f5first", "page2", "page3", "f5third", "page12", "ended", "printer",
                              "printed"};

// Into the database, LOAD VIEW; View Report Print to a file (rows), again
// with only the bands; with shots (a folder), the page preview: F5 on page 1,
// Enter twice, F5, Enter to page 12, Escape, then a print to the printer;
// View Report Delete; out of the database.
std::string script(const std::string& stem, const std::string& report, const std::string& rows,
                   const std::string& summary, const std::string& shots) {
  auto print = [&](const std::string& output, const char* which) {
    return "v\n{idle}\nr\n{idle}\np\n{idle}\n" + report + "\n{Enter}\n{idle}\n" + output + which +
           "\n{idle}\n0\n{Enter}\n{idle}\n0\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n";
  };
  auto toFile = [&](const std::string& out) { return "f\n{idle}\n" + out + "\n{Enter}\n{idle}\n"; };
  auto shot = [&](const char* name) { return "{dump " + shots + "/" + name + ".txt}\n"; };
  std::string keys = "{idle}\nd\n{idle}\n"
                     "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n" + print(toFile(rows), "r") +
                     print(toFile(summary), "s");
  if (!shots.empty()) {
    keys += print("l\n{idle}\n", "r") + shot("page1") + "{F5}\n{idle}\n" + shot("f5first") + "{Enter}\n{idle}\n" +
            shot("page2") + "{Enter}\n{idle}\n" + shot("page3") + "{F5}\n{idle}\n" + shot("f5third");
    for (int page = 3; page <= 12; ++page) keys += "{Enter}\n{idle}\n";
    // The print to the printer asks about the paper the printer took in place
    // of the report's, then goes to the system spooler.
    keys += shot("page12") + "{Esc}\n{idle}\n" + shot("ended") + print("p\n{idle}\n", "r") + shot("printer") +
            "y\n{idle}\n" + shot("printed");
  }
  return keys + "v\n{idle}\nr\n{idle}\nd\n{idle}\n" + report + "\n{Enter}\n{idle}\n"
                "q\n{idle}\nm\n{idle}\n{quit}\n";
}

// Whether the screen's preview status shows "page n" (n not followed by a
// digit: page 1 is not page 12).
bool showsPage(const std::string& screen, int page) {
  const std::string label = "Report page " + std::to_string(page);
  for (size_t at = screen.find(label); at != std::string::npos; at = screen.find(label, at + 1)) {
    const size_t after = at + label.size();
    if (after >= screen.size() || screen[after] < '0' || screen[after] > '9') return true;
  }
  return false;
}

enum Display { HEADLESS_RUN, TMUX_RUN, WINDOW_RUN };

// The report printed to the printer against the same report printed to a
// text file: Ghostscript's reading of the PostScript job, page after page,
// holds the same words on each line as the text file (which has no page
// breaks), and ps2pdf then pdfinfo count the pages Ghostscript read. The job
// is read in a folder of its own.
void checkPrintedLikeText(const E2eDir& dir, const std::string& job, const std::string& text) {
  const std::string folder = dir.file("printed");
  ASSERT_EQ(std::system(("mkdir '" + folder + "' && cp '" + job + "' '" + folder + "/job.ps'").c_str()), 0);
  const std::vector<PsPage> pages = psPagesByGhostscript(folder, "job.ps");
  ASSERT_GE(pages.size(), 2u);
  std::vector<PsLine> printed, filed;
  for (const PsPage& page : pages) printed.insert(printed.end(), page.begin(), page.end());
  std::istringstream in(e2eSlurp(text));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    PsLine l{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (!l.empty()) filed.push_back(l);
  }
  ASSERT_EQ(printed.size(), filed.size());
  for (size_t i = 0; i < printed.size(); ++i) ASSERT_EQ(printed[i], filed[i]) << "line " << i + 1;
  const std::string pdf = shellOut("cd '" + folder + "' && ps2pdf job.ps job.pdf && pdfinfo job.pdf | awk '/^Pages:/ {print $2}'");
  EXPECT_EQ(pdf, std::to_string(pages.size()) + "\n");
}

void runReport(Display how) {
  E2eDir dir;
  const std::string csv = dir.file("sales.csv"), stem = dir.file("sales");
  ASSERT_EQ(std::system(("python3 " + kScript + " gen 1000 " + csv).c_str()), 0);
  ASSERT_TRUE(makeSales(stem, csv));
  ASSERT_TRUE(makeReport(dir.file("byregion.dfr")));
  // A text terminal shows no pictures: the preview is left out there.
  const std::string shots = how == TMUX_RUN ? "" : dir.path;
  const std::string keys = script(stem, dir.file("byregion"), dir.file("rows"), dir.file("bands"), shots);
  const std::string spoolPath = e2eRecordingSpooler(dir);
  E2eResult r;
  if (how == TMUX_RUN) {
    r = e2eRunTmux({}, {{"KORVE", ""}, {"PATH", spoolPath}}, keys, dir);
  } else if (how == WINDOW_RUN) {
    Xvfb x;
    if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
    r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                    {"SDL_VIDEODRIVER", "x11"}, {"PATH", spoolPath}},
               keys, 90);
  } else {
    r = e2eRun({}, {{"KORVE", ""}, {"PATH", spoolPath}}, keys, 90);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shellOut("python3 " + kScript + " check " + csv + " " + dir.file("rows.prt")), "ok\n")
      << e2eSlurp(dir.file("rows.prt")).substr(0, 300);
  EXPECT_EQ(shellOut("python3 " + kScript + " check " + csv + " " + dir.file("bands.prt") + " summary"), "ok\n");
  if (!shots.empty()) {
    std::vector<std::string> screens;
    for (const char* name : kShots) screens.push_back(e2eSlurp(dir.file(std::string(name) + ".txt")));
    const int pages[] = {1, 1, 2, 3, 2, 12};  // F5 on page 1 stays; F5 on page 3 goes back
    for (size_t i = 0; i < std::size(pages); ++i) {
      SCOPED_TRACE(kShots[i]);
      EXPECT_TRUE(showsPage(screens[i], pages[i])) << screens[i];
    }
    // Escape ends the preview and puts the printer binding back: the print
    // goes to the platform printer (PostScript to the spooler), not the preview.
    const std::string& ended = screens[std::size(pages)];
    EXPECT_EQ(ended.find("Report page"), std::string::npos) << ended;
    const std::string job = e2eSlurp(dir.file("lp1.ps"));
    EXPECT_EQ(job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << job.substr(0, 200);
    EXPECT_NE(job.find("%%Page: 12 12\n"), std::string::npos);
    EXPECT_NE(job.find("%%EOF"), std::string::npos);
    EXPECT_NE(screens[std::size(pages) + 1].find("Go on?"), std::string::npos) << screens[std::size(pages) + 1];
    EXPECT_EQ(screens.back().find("Report page"), std::string::npos) << screens.back();
    if (psToolsInstalled()) checkPrintedLikeText(dir, dir.file("lp1.ps"), dir.file("rows.prt"));
  }
  FileRec f{};
  std::snprintf(f.path, sizeof f.path, "%s", dir.file("byregion.dfr").c_str());
  EXPECT_FALSE(fileExistsPlain(&f)) << "the report was not deleted";
}

TEST(ReportRun, ATableReportPrintsAsSqliteCountsHeadless) { runReport(HEADLESS_RUN); }

TEST(ReportRun, ATableReportPrintsAsSqliteCountsInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runReport(TMUX_RUN);
}

TEST(ReportRun, ATableReportPrintsAsSqliteCountsInAWindow) { runReport(WINDOW_RUN); }

// A dBASE file with blank amounts, written by a script and imported from the
// menu: a table report of it printed to a file prints nothing in the empty
// cells, and its total band's sum, average and count equal sqlite3's over the
// same records with NULL for each blank (aggregates that leave NULLs out).
namespace report_blanks {

const std::string kBlanks = KORVE_SOURCE_ROOT "/tests/e2e/data/report_blanks.py";

// Columns NAME (0-7) and QTY (30-45, 3 decimals, right) on a row line of 60;
// a total band of the sum, average and count of QTY, labels in 20-29.
bool makeBlanksReport(const std::string& path) {
  rpStateReset();
  if (!rpIo(RP_IO_NEW)) return false;
  RpPageSetup* p = nullptr;
  if (!rpAllocT(&p)) return false;
  rpCur->page = rpPage = p;
  p->tableTop = 1;
  p->tableLeft = 1;
  p->tableBottom = 60;
  p->tableRight = 60;
  p->firstPage = 1;
  p->spacing = 1;
  p->height = 11;
  p->width = 8.5;
  p->orient = 3;
  p->bin = 4;
  RpFontEntry fe{};
  fe.font.fi_size = 120;
  fe.font.fi_flags = FI_DEFAULT;
  fe.font.fi_name[0] = 1;
  rpFontAdd(&fe);
  RpTable* t = nullptr;
  if (!rpAllocT(&t)) return false;
  p->table = t;
  t->rowLines = 1;
  e2eRpAddColumn(t, "NAME", 0, 7, FMT_LEFT);
  RpColumn* qty = e2eRpAddColumn(t, "QTY", 30, 45, FMT_RIGHT | 0x10 | 3);
  auto* b = static_cast<RpBand*>(memAllocZero(sizeof(RpBand)));
  b->breakItem = -1;
  b->lines[0] = 4;
  b->itemLabels = 1;
  RpBandItem** link = &b->items;
  for (int kind : {1, 2, 8}) {  // sum, average, count
    auto* it = static_cast<RpBandItem*>(memAllocZero(sizeof(RpBandItem)));
    it->col = qty;
    it->column = 2;
    it->summary = static_cast<uint8_t>(kind);
    *link = it;
    link = &it->next;
  }
  t->totals = b;
  std::memset(&rpFile, 0, sizeof rpFile);
  rpFile.handle = -1;
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
  bool ok = fileCreate(&rpFile) && rpIo(RP_IO_SAVE);
  fileClose(&rpFile);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  return ok;
}

// The program's data folder is the folder it starts in.
struct InFolder {
  std::filesystem::path kept = std::filesystem::current_path();
  explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
  ~InFolder() { std::filesystem::current_path(kept); }
};

std::string blanksKeys(const std::string& folder) {
  auto cmd = [](const std::string& letters) {
    std::string s;
    for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
    return s;
  };
  return "{idle}\nd\n{idle}\n" + cmd("vtid") + folder + "/gaps\n{Enter}\n{idle}\n" + cmd("s") +
         "v\n{idle}\nr\n{idle}\np\n{idle}\n" + folder + "/totals\n{Enter}\n{idle}\nf\n{idle}\n" + folder +
         "/rows\n{Enter}\n{idle}\nr\n{idle}\n0\n{Enter}\n{idle}\n0\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n"
         "{dump " + folder + "/printed.txt}\nq\n{idle}\nm\n{idle}\n{quit}\n";
}

void runBlanks(Display how) {
  E2eDir dir;
  ASSERT_EQ(std::system(("python3 " + kBlanks + " gen 120 " + dir.file("gaps.dbf")).c_str()), 0);
  ASSERT_TRUE(makeBlanksReport(dir.file("totals.dfr")));
  InFolder here(dir.path);
  const std::string keys = blanksKeys(dir.path);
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
  EXPECT_EQ(shellOut("python3 " + kBlanks + " check " + dir.file("gaps.dbf") + " " + dir.file("rows.prt")), "ok\n")
      << e2eSlurp(dir.file("rows.prt")).substr(0, 600) << e2eSlurp(dir.file("printed.txt"));
}

TEST(ReportBlanks, ADbaseImportPrintsBlankCellsAndAveragesWithoutThemHeadless) { runBlanks(HEADLESS_RUN); }

TEST(ReportBlanks, ADbaseImportPrintsBlankCellsAndAveragesWithoutThemInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runBlanks(TMUX_RUN);
}

TEST(ReportBlanks, ADbaseImportPrintsBlankCellsAndAveragesWithoutThemInAWindow) { runBlanks(WINDOW_RUN); }

}  // namespace report_blanks

}  // namespace report_e2e
