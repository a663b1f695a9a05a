// Defining and editing reports from outside: a small database with its
// standard view and a fixture report (a form with two items over a table of
// two columns, a second font); from the database menu a new report is
// defined from the fixture (its page sheet shown and changed), saved and
// printed to a text file; then the fixture is edited (its field item moved
// two lines down and given the second font) and saved. The files are read
// back and must hold what the screens showed. Headless, in a terminal
// (tmux) and in a window (Xvfb, when installed), one key script for all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../common/xvfb.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "report_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace report_define_e2e {

// The database "shop" (NAME, QTY) of three records with its standard view.
bool makeShop(const std::string& stem) {
  return e2eDbTextNumbers(stem, "NAME", "QTY", {{"apples", 12}, {"pears", 7}, {"plums", 30}});
}

// The fixture report: a form of lines 1 to 4 holding the field NAME at its
// top left and a text "Stock" in column 30; a table from line 8 to 50 with
// the columns NAME and QTY; fonts 0 and 3.
bool makeReport(const std::string& path) {
  rpStateReset();
  if (!rpIo(RP_IO_NEW)) return false;
  RpPageSetup* p = e2eRpPageNew();
  if (!p) return false;
  RpFontEntry fe{};
  fe.number = 3;
  fe.font.fi_size = 100;
  rpFontAdd(&fe);
  if (!rpAllocT(&p->items)) return false;
  RpFormItem* field = nullptr;
  RpFormItem* text = nullptr;
  if (!rpAllocT(&field) || !rpAllocT(&text)) return false;
  field->kind = 'F';
  field->right = 9;
  field->text = static_cast<char*>(memAllocZero(RP_FIELD_NAME_MAX + 1));
  std::snprintf(field->text, RP_FIELD_NAME_MAX + 1, "%s", "NAME");
  text->kind = 'X';
  text->left = 29;
  text->right = 33;
  text->lines = static_cast<char**>(memAllocZero(sizeof(char*)));
  text->lines[0] = static_cast<char*>(memAllocZero(8));
  std::snprintf(text->lines[0], 8, "%s", "Stock");
  p->items->first = field;
  field->next = text;
  RpTable* t = nullptr;
  if (!rpAllocT(&t)) return false;
  p->table = t;
  t->rowLines = 1;
  e2eRpAddColumn(t, "NAME", 0, 9);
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

// The report file at path loaded into rpCur (null when it does not load).
RpReport* load(const std::string& path) {
  rpStateReset();
  std::memset(&rpFile, 0, sizeof rpFile);
  rpFile.handle = -1;
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
  if (!fileOpen(&rpFile, FM_READ)) return nullptr;
  const int ok = rpLoad();
  fileClose(&rpFile);
  return ok ? rpCur : nullptr;
}

// Into the database, LOAD VIEW; View Report New like the fixture: the
// page sheet, the first page number set to 2, F10, F10; View Report New from
// nothing: the page sheet (a new page starts as a table without a form),
// the form switched on and its last line 20, the table's first line 30, F10, F10; View Report Print to
// a text file; View Report Edit of the fixture: the form designer, the field
// item moved two lines down, its font set to 3, Escape; the table layout,
// the table's font set to 3, Escape; F10; out.
std::string script(const std::string& stem, const std::string& fresh, const std::string& empty,
                   const std::string& base, const std::string& out, const std::string& shots) {
  auto shot = [&](const char* name) { return "{dump " + shots + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + stem + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nr\n{idle}\nn\n{idle}\n" + fresh + "\n{Enter}\n{idle}\nl\n{idle}\n" + base +
         "\n{Enter}\n{idle}\n" + shot("menu") +
         "p\n{idle}\n" + shot("page") + "{Down}{Down}{Down}\n{idle}\n2\n{idle}\n{Enter}\n{idle}\n" + shot("typed") +
         "{F10}\n{idle}\n" + shot("stored") + "{F10}\n{idle}\n"
         "v\n{idle}\nr\n{idle}\nn\n{idle}\n" + empty + "\n{Enter}\n{idle}\ne\n{idle}\n" + shot("empty") +
         "p\n{idle}\n{Down}{Down}{Down}{Down}{Down}\n{idle}\n \n{idle}\n{Down}{Down}{Down}\n{idle}\n2\n{idle}\n0\n{idle}\n"
         "{Enter}\n{idle}\n{Down}{Down}\n{idle}\n" + shot("table") + "{Down}\n{idle}\n3\n{idle}\n0\n{idle}\n{Enter}\n{idle}\n"
         "{F10}\n{idle}\n" + shot("areas") + "{F10}\n{idle}\n"
         "v\n{idle}\nr\n{idle}\np\n{idle}\n" + fresh + "\n{Enter}\n{idle}\nf\n{idle}\n" + out +
         "\n{Enter}\n{idle}\nr\n{idle}\n0\n{Enter}\n{idle}\n0\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n"
         "v\n{idle}\nr\n{idle}\ne\n{idle}\n" + base + "\n{Enter}\n{idle}\n"
         "f\n{idle}\n" + shot("form") + "m\n{idle}\n{Down}\n{idle}\n{Down}\n{idle}\n{Enter}\n{idle}\n" + shot("moved") +
         "f\n{idle}\ni\n{idle}\n3\n{idle}\n{Enter}\n{idle}\n" + shot("font") + "{Esc}\n{idle}\n"
         "t\n{idle}\n" + shot("layout") + "f\n{idle}\nt\n{idle}\n3\n{idle}\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
         "{F10}\n{idle}\n"
         "q\n{idle}\nm\n{idle}\n{quit}\n";
}

enum Display { HEADLESS_RUN, TMUX_RUN, WINDOW_RUN };

void runDefine(Display how) {
  E2eDir dir;
  const std::string stem = dir.file("shop");
  ASSERT_TRUE(makeShop(stem));
  ASSERT_TRUE(makeReport(dir.file("base.dfr")));
  const std::string keys =
      script(stem, dir.file("fresh"), dir.file("empty"), dir.file("base"), dir.file("out"), dir.path);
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
  // The definition menu names the report; the page sheet shows its options.
  EXPECT_NE(screen("menu").find("Report: fresh"), std::string::npos) << screen("menu");
  EXPECT_NE(screen("page").find("Page of the report"), std::string::npos) << screen("page");
  EXPECT_NE(screen("page").find("Is there a table?"), std::string::npos) << screen("page");
  EXPECT_NE(screen("typed").find("Number of the first page"), std::string::npos);

  // The new report: the fixture's definition with the first page number 2.
  RpReport* made = load(dir.file("fresh.dfr"));
  ASSERT_NE(made, nullptr) << "the new report was not saved";
  ASSERT_NE(made->page, nullptr);
  EXPECT_EQ(made->page->firstPage, 2);
  ASSERT_NE(made->page->items, nullptr);
  ASSERT_NE(made->page->items->first, nullptr);
  EXPECT_STREQ(made->page->items->first->text, "NAME");
  ASSERT_NE(made->page->table, nullptr);
  EXPECT_NE(made->page->table->columns, nullptr);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  // The report from nothing: the program's printer (600 dots an inch,
  // quarter-inch margins) puts a new page's areas on lines 3 to 61; the form
  // was ended at line 20 and the table begun at line 30.
  EXPECT_NE(screen("empty").find("New report"), std::string::npos) << screen("empty");
  EXPECT_NE(screen("table").find("Top left corner of the table"), std::string::npos) << screen("table");
  EXPECT_NE(screen("areas").find("Report: empty"), std::string::npos) << screen("areas");
  RpReport* areas = load(dir.file("empty.dfr"));
  ASSERT_NE(areas, nullptr) << "the report from nothing was not saved";
  ASSERT_NE(areas->page, nullptr);
  EXPECT_EQ(areas->page->formTop, 3);
  EXPECT_EQ(areas->page->formBottom, 20);
  EXPECT_NE(areas->page->items, nullptr);
  ASSERT_NE(areas->page->table, nullptr);
  EXPECT_EQ(areas->page->tableTop, 30);
  EXPECT_EQ(areas->page->tableBottom, 61);
  EXPECT_EQ(areas->fontCount, 1);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  // Printed: every record's name in the table.
  const std::string printed = e2eSlurp(dir.file("out.prt"));
  for (const char* name : {"apples", "pears", "plums"})
    EXPECT_NE(printed.find(name), std::string::npos) << name << "\n" << printed.substr(0, 400);
  EXPECT_NE(printed.find("Stock"), std::string::npos);

  // The form designer showed the items; after the move the field is on the
  // third line, as the file holds it, with font 3.
  EXPECT_NE(screen("form").find(" Form "), std::string::npos) << screen("form");
  EXPECT_NE(screen("form").find("NAME"), std::string::npos);
  // The screen rows under the frame's top: the field before the move on the
  // first, after it on the third.
  auto rowOf = [](const std::string& shown, const std::string& what) {
    const size_t frame = shown.find(" Form ");
    const size_t at = shown.find(what, frame == std::string::npos ? 0 : frame);
    if (frame == std::string::npos || at == std::string::npos) return -1;
    int rows = 0;
    for (size_t i = frame; i < at; ++i) rows += shown[i] == '\n';
    return rows;
  };
  EXPECT_EQ(rowOf(screen("form"), "NAME"), 1) << screen("form");
  EXPECT_EQ(rowOf(screen("moved"), "NAME"), 3) << screen("moved");
  EXPECT_EQ(rowOf(screen("moved"), "Stock"), 1);
  RpReport* edited = load(dir.file("base.dfr"));
  ASSERT_NE(edited, nullptr);
  RpFormItem* first = edited->page->items->first;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, 'X');  // the field now comes after the text of the first line
  RpFormItem* moved = first->next;
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->kind, 'F');
  EXPECT_EQ(moved->top, 2);
  EXPECT_EQ(moved->bottom, 2);
  EXPECT_EQ(moved->left, 0);
  EXPECT_EQ(moved->font, 3);
  // The table layout showed the headings' ruler and a sample of each
  // column; the table's font is 3 too, so font 3 has two users.
  const std::string layout = screen("layout");
  EXPECT_NE(layout.find(" Table layout "), std::string::npos) << layout;
  EXPECT_NE(layout.find("+-----------------------------------------------------------+"), std::string::npos) << layout;
  EXPECT_NE(layout.find("XXXXXXXXXX"), std::string::npos) << layout;
  ASSERT_NE(edited->page->table, nullptr);
  EXPECT_EQ(edited->page->table->font, 3);
  EXPECT_EQ(edited->page->table->rowLines, 1);
  EXPECT_EQ(edited->fonts[1].number, 3);
  EXPECT_EQ(edited->fonts[1].uses, 2);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
}

TEST(ReportDefine, AReportIsDefinedPrintedAndEditedHeadless) { runDefine(HEADLESS_RUN); }

TEST(ReportDefine, AReportIsDefinedPrintedAndEditedInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runDefine(TMUX_RUN);
}

TEST(ReportDefine, AReportIsDefinedPrintedAndEditedInAWindow) { runDefine(WINDOW_RUN); }

}  // namespace report_define_e2e
