// Defining and editing reports: the report command's define and edit paths
// with their files (kept, made, removed, saved through the safe update), the
// definition menu's fonts and title row, the page sheet's defaults, checks
// and table resizing, the form designer's moves, copies, deletes and fonts,
// and the table layout screen's geometry, keys and samples. Keys are fed
// headless; file bytes are compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "report_support.h"
#include "../../common/scratch.h"
#include "../../print/prrec_support.h"
#include "../commands/screen_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/nfmt.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/db.h"
#include "db/views/view.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "print/setup/fontpick.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "tools/resbuild/tree.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/update.h"
#include "widgets/editfield.h"
#include "widgets/optlist.h"

namespace {

enum : int { K_ESC = 763, K_F10 = 324, K_ENTER = 749, K_RIGHT = 333, K_DOWN = 336, K_UP = 328, K_LEFT = 331,
             K_PGDN = 337, K_CLEFT = 371 };

int reBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}

// The font picker's stand-in: remembers the marks it was given, answers as set.
struct RePickStub {
  std::vector<int> marked;
  int answer = -1;
  int unmark = -1;  // a font number the user unmarks
  int calls = 0;
} rePickStub;

int rePick(int type, int count, int current, const FontId* (*)(int*), FontId*, uint8_t* marks) {
  (void)current;
  ++rePickStub.calls;
  if (type == PR_PICK_MARK_SOME && marks) {
    rePickStub.marked.clear();
    for (int n = 0; n < count; ++n)
      if (marks[n]) rePickStub.marked.push_back(n);
    if (rePickStub.unmark >= 0) marks[rePickStub.unmark] = 0;
  }
  return rePickStub.answer;
}

// The definition menu's words compiled as the application compiles a typed
// line: against the menu table of the definition menu.
TreeBuilt reMenuBuilt;
CmdTree reMenuTree;
int reCompile(const char* text, uint8_t* out, int size, CmdLineStep*, int* count) {
  *count = 0;
  auto* saved = cmdCurrentTree;
  cmdCurrentTree = &reMenuTree;
  cmdSystemMode = 0;
  const int n = cmdCompile(text, out, size);
  cmdCurrentTree = saved;
  return n;
}

}  // namespace

class ReportEdit : public ReportTest {
 protected:
  std::vector<uint8_t> code;
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  decltype(superPrint.fontPick) savedPick = nullptr;
  decltype(superUp.cmdCompileTyped) savedCompile = nullptr;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportTest::SetUp());
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = reBuildName;
    savedPick = superPrint.fontPick;
    savedCompile = superUp.cmdCompileTyped;
    std::vector<std::string> problems;
    reMenuBuilt = TreeBuilt{};
    ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/rpdefine.tree", reMenuBuilt, problems));
    ASSERT_EQ(cmdTreeBind(&reMenuTree, reMenuBuilt.bytes.data(), reMenuBuilt.bytes.size()), 1);
    superUp.cmdCompileTyped = reCompile;
    superPrint.fontPick = rePick;
    rePickStub = RePickStub{};
    rpEditorSlotsReset();
    // A database behind the view, so that its names can be checked.
    DbHandle* h = keyed("ord", {{"XA", DB_T_TEXT, 8}, {"ID", DB_T_NUMBER, 8}}, {{{1, 8}}});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(vwAddFileSlot(orders, h), 1);
    paperReset();
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    ASSERT_EQ(paperNamesLoad(), 1);
    prefPaper = PaperRec{};
    prefPaper.pp_bin = 8;
    prefPaper.pp_size = 1;
    prefPaper.pp_width = 8.5;
    prefPaper.pp_height = 11;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    superPrint.fontPick = savedPick;
    superUp.cmdCompileTyped = savedCompile;
    paperReset();
    rpKeywordsFree();
    ReportTest::TearDown();
  }

  std::string file(const char* stem) const { return dir / (std::string(stem) + ".dfr"); }
  static bool exists(const std::string& p) { return std::filesystem::exists(p); }

  void text(const std::string& t) {
    const size_t n = t.size() + 5;
    code.push_back(CP_EXPR);
    code.push_back(static_cast<uint8_t>(n & 0xFF));
    code.push_back(static_cast<uint8_t>(n >> 8));
    code.push_back(0x14);
    code.insert(code.end(), t.begin(), t.end());
    code.push_back(0);
    code.push_back(0);
  }
  using ViewTest::text;
  // "report define NAME [like TEMPLATE]" or "report edit NAME", with keys.
  int run(int subop, const std::string& name, const std::string& templ, const std::vector<int>& typed) {
    code.clear();
    code.push_back(static_cast<uint8_t>(subop));
    text(name);
    if (subop == RP_CMD_DEFINE) {
      code.push_back(templ.empty() ? 0 : 1);
      if (!templ.empty()) text(templ);
    }
    code.push_back(0);
    code.push_back(0);
    keys().assign(typed.begin(), typed.end());
    cmdCursor = code.data();
    msgLastError[0] = 0;
    msgErrorCount = 0;
    fileClose(&rpFile);
    const int r = rpCommand(52);
    cmdCursor = nullptr;
    return r;
  }
  // A report with a page of a form (lines 1..20, columns 1..60) and a table
  // (lines 30..50, columns 1..40), saved at p.
  void makeAt(const std::string& p, bool withTable = true) {
    rpStateReset();
    ASSERT_EQ(rpIo(RP_IO_NEW), 1);
    ASSERT_EQ(rpAllocT(&rpCur->page), 1);
    rpPage = rpCur->page;
    RpPageSetup* pg = rpPage;
    pg->formTop = 1, pg->formLeft = 1, pg->formBottom = 20, pg->formRight = 60;
    pg->tableTop = 30, pg->tableLeft = 1, pg->tableBottom = 50, pg->tableRight = 40;
    pg->spacing = 1, pg->firstPage = 1, pg->orient = PAPER_PORTRAIT, pg->bin = 8, pg->paperCode = 1;
    pg->height = 11, pg->width = 8.5;
    ASSERT_EQ(rpAllocT(&pg->items), 1);
    if (withTable) {
      ASSERT_EQ(rpAllocT(&pg->table), 1);
    }
    RpFontEntry fe{};
    fe.font.fi_size = 120;
    ASSERT_EQ(rpFontAdd(&fe), 0);
    if (!p.empty()) {
      std::snprintf(rpFile.path, sizeof rpFile.path, "%s", p.c_str());
      put(p, "");
      ASSERT_EQ(fileOpen(&rpFile, FM_RW_EXCL), 1);
      ASSERT_EQ(rpSave(), 1);
      fileClose(&rpFile);
    }
  }
  static void addItem(char kind, int top, int left, int bottom, int right, const char* name = "NAME", int font = 0) {
    RpFormItem* it = item(kind, top, left, bottom, right);
    if (kind == 'F' || kind == 'C') {
      it->text = static_cast<char*>(memAllocZero(RP_FIELD_NAME_MAX + 1));
      std::snprintf(it->text, RP_FIELD_NAME_MAX + 1, "%s", name);
    }
    it->font = static_cast<uint8_t>(font);
    rpFontRetain(font);
    rpFormItemInsert(it, 0);
  }
  static std::vector<std::string> order() {
    std::vector<std::string> out;
    for (RpFormItem* it = rpPage->items->first; it; it = it->next)
      out.push_back(std::string(1, it->kind) + std::to_string(it->top) + "," + std::to_string(it->left));
    return out;
  }
  static std::string err(int n) { return msgGetText(n, nullptr) ? msgGetText(n, nullptr) : ""; }
};

// ---- The command's files ----------------------------------------------------------------------

TEST_F(ReportEdit, DefineAndEditKeepMakeOrRemoveTheirFiles) {
  const std::string base = file("base"), fresh = file("fresh"), other = file("other");
  ASSERT_NO_FATAL_FAILURE(makeAt(base));
  addItem('F', 0, 0, 0, 9);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  const std::string baseBytes = get(base);

  // An existing name: 2002, the file as it was.
  EXPECT_EQ(run(RP_CMD_DEFINE, base, "", {}), 0);
  EXPECT_EQ(lastError(), err(RPM_EXISTS));
  EXPECT_EQ(get(base), baseBytes);
  // A template that is not there: 2112 and no new file.
  EXPECT_EQ(run(RP_CMD_DEFINE, fresh, file("missing"), {}), 0);
  EXPECT_NE(lastError().find("missing"), std::string::npos) << lastError();
  EXPECT_FALSE(exists(fresh));
  // A new definition left with Escape: nothing to ask, no file.
  EXPECT_EQ(run(RP_CMD_DEFINE, fresh, "", {K_ESC}), 0);
  EXPECT_EQ(msgErrorCount, 0);
  EXPECT_FALSE(exists(fresh));
  // From the template and saved: the template's definition, the template untouched.
  EXPECT_EQ(run(RP_CMD_DEFINE, fresh, base, {K_F10}), 1) << lastError();
  EXPECT_EQ(get(fresh), baseBytes);
  EXPECT_EQ(get(base), baseBytes);
  // A new empty report saved gets the default font: number 0, 12 points.
  EXPECT_EQ(run(RP_CMD_DEFINE, other, "", {K_F10}), 1) << lastError();
  ASSERT_EQ(load(get(other)), 1);
  ASSERT_EQ(rpCur->fontCount, 1);
  EXPECT_EQ(rpCur->fonts[0].number, 0);
  EXPECT_EQ(rpCur->fonts[0].font.fi_size, 120);
  EXPECT_EQ(rpCur->page, nullptr);
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
}

TEST_F(ReportEdit, EditWritesOnlyWhatF10Keeps) {
  const std::string base = file("base");
  ASSERT_NO_FATAL_FAILURE(makeAt(base));
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  const std::string before = get(base);
  // No change, Escape: no question (no key left for one), nothing written.
  EXPECT_EQ(run(RP_CMD_EDIT, base, "", {K_ESC}), 0);
  EXPECT_EQ(get(base), before);
  EXPECT_TRUE(keys().empty());
  // A command ran (the page sheet, left with Escape), then Escape and the
  // first reply to the question: nothing written.
  EXPECT_EQ(run(RP_CMD_EDIT, base, "", {'p', K_ESC, K_ESC, 'y'}), 0);
  EXPECT_EQ(get(base), before);
  EXPECT_TRUE(keys().empty());
  // Another reply goes back to the menu; F10 then saves.
  EXPECT_EQ(run(RP_CMD_EDIT, base, "", {'p', K_ESC, K_ESC, 'n', K_F10}), 1) << lastError();
  EXPECT_TRUE(keys().empty());
  // A save that fails keeps the old file and shows 2157.
  char work[FILE_PATH_MAX];
  ASSERT_EQ(updWorkPath(base.c_str(), work), 1);
  std::filesystem::create_directory(work);
  const std::string kept = get(base);
  EXPECT_EQ(run(RP_CMD_EDIT, base, "", {'p', K_ESC, K_F10}), 0);
  EXPECT_EQ(lastError(), err(RPM_SAVE_FAILED));
  EXPECT_EQ(get(base), kept);
  EXPECT_TRUE(exists(base));
}

TEST_F(ReportEdit, AReportWithNamesTheViewLacksStillOpensForEditing) {
  const std::string base = file("base");
  ASSERT_NO_FATAL_FAILURE(makeAt("", true));
  addItem('F', 0, 0, 0, 9, "GONE");
  ReportTest::column(rpPage->table, "LOST", 0, 0, 5);
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", base.c_str());
  put(base, "");
  ASSERT_EQ(fileOpen(&rpFile, FM_RW_EXCL), 1);
  ASSERT_EQ(rpSave(), 1);
  fileClose(&rpFile);
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  // Both names reported, then the menu: F10 saves what was loaded.
  // The messages drop the keys typed ahead: the menu opens and is left with Escape.
  EXPECT_EQ(run(RP_CMD_EDIT, base, "", {}), 0);
  // Each missing name, then that none is in the view.
  EXPECT_EQ(msgErrorCount, 3);
  EXPECT_EQ(lastError(), err(RPM_NO_NAMES));
  EXPECT_NE(DbScreenTest::rowText(popupLayout().workTop).find(err(RPM_DEFINE_TITLE)), std::string::npos)
      << DbScreenTest::rowText(popupLayout().workTop);
}

// ---- The definition menu ------------------------------------------------------------------------

TEST_F(ReportEdit, RemovingFontsOffersTheUnusedAndNeverTheDefault) {
  ASSERT_NO_FATAL_FAILURE(makeAt(""));
  for (int n : {3, 5, 7}) {
    RpFontEntry e{};
    e.number = static_cast<int16_t>(n);
    ASSERT_GE(rpFontAdd(&e), 0);
  }
  addItem('X', 0, 0, 0, 3, "", 5);
  // Confirmed: the unused 3 and 7 were pre-marked; the user unmarked 7.
  rePickStub.answer = PR_PICK_MARKED;
  rePickStub.unmark = 7;
  rpFontsRemove();
  EXPECT_EQ(rePickStub.marked, (std::vector<int>{3, 7}));
  std::vector<int> left;
  for (int i = 0; i < rpCur->fontCount; ++i) left.push_back(rpCur->fonts[i].number);
  EXPECT_EQ(left, (std::vector<int>{0, 5, 7}));
  // Escape removes nothing; the default font stays even when nothing uses it.
  rePickStub = RePickStub{};
  rePickStub.answer = PR_PICK_ESCAPE;
  rpFontsRemove();
  EXPECT_EQ(rpCur->fontCount, 3);
  rePickStub.answer = PR_PICK_MARKED;
  rpFontsRemove();
  EXPECT_EQ(rpCur->fontCount, 2);
  EXPECT_EQ(rpCur->fonts[0].number, 0);
}

TEST_F(ReportEdit, TheTitleRowNamesTheReportOnceThePageHasAFormOrATable) {
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  std::snprintf(rpEdit.name, sizeof rpEdit.name, "%s", "SALES");
  rpDefineTitle();
  EXPECT_EQ(DbScreenTest::rowText(uiMenuRow()).rfind(err(RPM_NEW_REPORT), 0), 0u)
      << DbScreenTest::rowText(uiMenuRow());
  ASSERT_EQ(rpAllocT(&rpCur->page), 1);
  rpDefineTitle();
  EXPECT_EQ(DbScreenTest::rowText(uiMenuRow()).rfind(err(RPM_NEW_REPORT), 0), 0u);
  ASSERT_EQ(rpAllocT(&rpCur->page->items), 1);
  rpDefineTitle();
  const std::string row = DbScreenTest::rowText(uiMenuRow());
  EXPECT_EQ(row.rfind(err(RPM_REPORT_WORD) + ": SALES", 0), 0u) << row;
  EXPECT_NE(row.find(err(RPM_DESIGNER)), std::string::npos) << row;
  // An unknown choice: 2325.
  msgLastError[0] = 0;
  rpDefineChoice(9);
  EXPECT_EQ(lastError(), err(RPM_BAD_CHOICE));
}

// ---- The page sheet --------------------------------------------------------------------------------

TEST_F(ReportEdit, ANewPageTakesItsAreasFromThePaper) {
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  // F10 at once: the defaults are stored.
  keys().assign({K_F10});
  EXPECT_EQ(rpPageDefine(), 1);
  ASSERT_NE(rpCur->page, nullptr) << lastError();
  const RpPageSetup* p = rpCur->page;
  EXPECT_EQ(p->formTop, 4) << lastError();
  EXPECT_EQ(p->formBottom, 63);
  EXPECT_EQ(p->spacing, 1);
  EXPECT_EQ(p->height, 11);
  // A new page is a table without a form, so that the report prints once
  // the table has columns.
  EXPECT_EQ(p->items, nullptr);
  EXPECT_NE(p->table, nullptr);
  EXPECT_EQ(p->tableTop, 4);
  EXPECT_EQ(p->tableBottom, 63);
  EXPECT_EQ(rpEdit.changed, 1);
  // Escape on a sheet that made the page setup leaves none.
  rpFree(RP_FREE_REPORT, rpCur);
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  rpEdit = RpEditState{};
  keys().assign({K_ESC});
  EXPECT_EQ(rpPageDefine(), 1);
  EXPECT_EQ(rpCur->page, nullptr);
}

TEST_F(ReportEdit, APrintersMarginsMoveTheDefaultAreas) {
  prJobReset();
  PrRecorder rec(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
  ASSERT_EQ(prGenericDesc(), 1);
  rec.bind();
  PaperRec letter = prefPaper;
  letter.pp_orient = PAPER_PORTRAIT;
  ASSERT_EQ(prPaperToDots(&letter), 0);
  PrInfo info{};
  ASSERT_EQ(prGetInfo(&info), 1);
  // The generic printer: 300 dots an inch, half-inch margins at the top and
  // the bottom; at 6 lines an inch the areas run from line ceil(3) + 1 to
  // 66 - 3 - 3, not from 4 to 63 as without a printer.
  ASSERT_EQ(info.pi_vres, 300);
  ASSERT_EQ(letter.pp_top, 150);
  ASSERT_EQ(letter.pp_bottom, 150);
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  keys().assign({K_F10});
  EXPECT_EQ(rpPageDefine(), 1);
  ASSERT_NE(rpCur->page, nullptr) << lastError();
  EXPECT_EQ(rpCur->page->formTop, 4);
  EXPECT_EQ(rpCur->page->formBottom, 60);
  prDescFree(0);
  prJobReset();
}

namespace {
// The paper dialog's stand-in: picks A4 from the automatic feed.
int rePaperDialog(PaperRec* paper, const char*) {
  PaperRec a4{};
  a4.pp_bin = 8;
  a4.pp_size = 9;
  a4.pp_width = 8.27;
  a4.pp_height = 11.69;
  *paper = a4;
  return paperDispatch(4, &a4, nullptr);
}
}  // namespace

TEST_F(ReportEdit, F6OnThePaperPicksAPaperAndEndsTheSheetValidated) {
  ASSERT_NO_FATAL_FAILURE(makeAt(""));
  const auto saved = paperUp.dialog;
  paperUp.dialog = rePaperDialog;
  keys().assign({320});
  EXPECT_EQ(rpPageDefine(), 1);
  paperUp.dialog = saved;
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(rpPage->paperCode, 9) << lastError();
  EXPECT_NEAR(rpPage->height, 11.69, 0.01);
  EXPECT_EQ(rpEdit.changed, 1);
}

namespace {
// The page sheet over the current page: the options built, values set by
// key, validated; the message shown ("" none) and the result.
struct ReSheetRun {
  int valid;
  std::string error;
};
}  // namespace

class ReportPage : public ReportEdit {
 protected:
  ReSheetRun check(const std::vector<std::pair<int, int>>& values, const std::vector<int>& replies = {}) {
    EXPECT_EQ(rpPageBegin(), 1);
    OptRec* list = nullptr;
    EXPECT_NE(rpPageOptionsBuild(&list), nullptr);
    for (auto [key, v] : values) {
      if (OptRec* r = optFind(list, key)) r->opt_value = static_cast<int16_t>(v);
    }
    keys().assign(replies.begin(), replies.end());
    msgLastError[0] = 0;
    ReSheetRun out{rpPageValidate(list), lastError()};
    if (out.valid) {
      EXPECT_EQ(rpPageStore(), 1);
    }
    optListFree(list, nullptr);
    return out;
  }
};

TEST_F(ReportPage, EveryCheckRefusesWithItsMessage) {
  ASSERT_NO_FATAL_FAILURE(makeAt(""));
  addItem('F', 0, 0, 2, 30);
  RpColumn* c = ReportTest::column(rpPage->table, "QTY", 0, 0, 5);
  (void)c;
  RpBand* b = ReportTest::band(&rpPage->table->groups, "NAME", 0);
  b->pageLine = 35;
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> values;
    int message;  // 0: valid
  } cases[] = {
      {"as it is", {}, 0},
      {"form bottom before top", {{10, 0}}, RPM_FORM_LINES},
      {"form right before left", {{11, 0}}, RPM_FORM_COLUMNS},
      {"form past the page", {{10, 70}}, RPM_FORM_PAGE},
      {"item beyond a smaller form", {{10, 2}}, RPM_FORM_ITEMS},
      {"table past the page", {{18, 67}}, RPM_TABLE_PAGE},
      {"band line outside the table", {{16, 36}}, RPM_BAND_PLACE},
      {"table covers a repeating form", {{16, 1}, {10, 20}, {18, 50}, {19, 60}, {24, 1}, {25, 1}}, RPM_COVERS_REPEAT},
      {"table covers the form", {{16, 1}, {18, 50}, {19, 60}}, RPM_COVERS},
      {"page number below the form", {{4, 3}, {10, 64}}, RPM_FORM_NUMBER},
      {"no page number, no room needed", {{4, 6}, {10, 64}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const ReSheetRun r = check(k.values);
    EXPECT_EQ(r.valid, k.message == 0 ? 1 : 0);
    EXPECT_EQ(r.error, k.message ? err(k.message) : "");
  }
  // Position 6 stores 0.
  EXPECT_EQ(rpPage->pageNumPos, 0);
  // The form switched off over items: 1216; any reply but the first keeps the sheet.
  ReSheetRun r = check({{7, 2}}, {'n'});
  EXPECT_EQ(r.valid, 0);
  EXPECT_NE(rpPage->items, nullptr);
  r = check({{7, 2}}, {'y'});
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(rpPage->items, nullptr);
}

TEST_F(ReportPage, ResizingTheTableMovesColumnsAndHeadings) {
  ASSERT_NO_FATAL_FAILURE(makeAt("", true));
  rpPage->formBottom = 20;
  RpTable* t = rpPage->table;
  t->rowLines = 2;
  ReportTest::column(t, "NAME", 0, 2, 9);
  ReportTest::column(t, "QTY", 0, 45, 52);
  const std::string head = std::string(40, 'a') + std::string(40, 'b');
  ASSERT_EQ(rpSetText(&t->heading1, head.c_str()), 1);
  // Narrowed from 40 to 30: the second line's column moves into the new second segment.
  ReSheetRun r = check({{19, 30}});
  ASSERT_EQ(r.valid, 1) << r.error;
  EXPECT_EQ(t->columns->firstCol, 2);
  EXPECT_EQ(t->columns->next->firstCol, 35);
  EXPECT_EQ(t->columns->next->lastCol, 42);
  EXPECT_EQ(std::string(t->heading1), std::string(30, 'a') + std::string(40, 'b'));
  // Widened to 35: every segment but the last padded with blanks.
  ASSERT_EQ(rpSetText(&t->heading1, (std::string(30, 'a') + std::string(30, 'b')).c_str()), 1);
  r = check({{19, 35}});
  ASSERT_EQ(r.valid, 1) << r.error;
  EXPECT_EQ(std::string(t->heading1), std::string(30, 'a') + std::string(5, ' ') + std::string(30, 'b'));
  EXPECT_EQ(t->columns->next->firstCol, 40);
  // A column too wide for the narrower table: 2178, nothing moved.
  t->columns->lastCol = 30;
  r = check({{19, 25}});
  EXPECT_EQ(r.valid, 0);
  EXPECT_EQ(r.error, err(RPM_COLUMN_FITS));
  EXPECT_EQ(t->columns->next->firstCol, 40);
}

TEST_F(ReportPage, TheRepeatingTableOptionShowsOnlyWhereItApplies) {
  ASSERT_NO_FATAL_FAILURE(makeAt(""));
  struct Case {
    const char* what;
    int tables;
    const char* stored;
    bool shown;
  } cases[] = {{"tables", 3, "", true}, {"no tables", 0, "", false}, {"no tables, a name", 0, "lines", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orders->vw_ntables = static_cast<uint8_t>(c.tables);
    std::snprintf(rpPage->repTable, sizeof rpPage->repTable, "%s", c.stored);
    ASSERT_EQ(rpPageBegin(), 1);
    OptRec* list = nullptr;
    ASSERT_NE(rpPageOptionsBuild(&list), nullptr);
    EXPECT_EQ(optFind(list, 20) != nullptr, c.shown);
    optListFree(list, nullptr);
  }
  orders->vw_ntables = 3;
}

// ---- The form designer ----------------------------------------------------------------------------

class ReportForm : public ReportEdit {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportEdit::SetUp());
    ASSERT_NO_FATAL_FAILURE(makeAt("", false));
  }
  void start() { rpFormSetUp(); }
  void at(int row, int col) {
    rpDsg.row = row;
    rpDsg.col = col;
  }
  // A command with keys (and a sub-code byte).
  void command(int code, const std::vector<int>& typed, int sub = -1) {
    std::vector<uint8_t> bytes;
    if (sub >= 0) bytes.push_back(static_cast<uint8_t>(sub));
    cmdCursor = bytes.empty() ? nullptr : bytes.data();
    keys().assign(typed.begin(), typed.end());
    msgLastError[0] = 0;
    rpFormCommand(code);
    cmdCursor = nullptr;
  }
};

TEST_F(ReportForm, ItemsKeepTheOrderOfTheirCorners) {
  addItem('F', 2, 10, 2, 15);
  addItem('X', 2, 3, 2, 5);
  addItem('C', 0, 40, 1, 45);
  addItem('P', 2, 10, 2, 12);  // the same corner: after the first
  EXPECT_EQ(order(), (std::vector<std::string>{"C0,40", "X2,3", "F2,10", "P2,10"}));
}

TEST_F(ReportForm, MovesAndCopiesStayInsideTheFormAndOffOtherItems) {
  addItem('F', 0, 0, 0, 9);
  addItem('X', 5, 0, 5, 9);
  start();
  // Moving the item at the cursor two rows down and three columns right.
  at(0, 0);
  command(7, {K_DOWN, K_DOWN, K_RIGHT, K_RIGHT, K_RIGHT, K_ENTER});
  EXPECT_EQ(order(), (std::vector<std::string>{"F2,3", "X5,0"}));
  // Past the form's right edge (60 columns): 2141, nothing moved.
  at(2, 3);
  std::vector<int> far(55, K_RIGHT);
  far.push_back(K_ENTER);
  command(7, far);
  EXPECT_EQ(lastError(), err(RPM_OUTSIDE_FORM));
  EXPECT_EQ(order(), (std::vector<std::string>{"F2,3", "X5,0"}));
  // Copied onto a place that overlaps the original: 2188, nothing made.
  at(2, 3);
  command(5, {K_RIGHT, K_RIGHT, K_ENTER});
  EXPECT_EQ(lastError(), err(RPM_OVERLAP));
  EXPECT_EQ(order().size(), 2u);
  // Copied clear of everything: a second item with its own name.
  at(2, 3);
  command(5, {K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_ENTER});
  EXPECT_EQ(order(), (std::vector<std::string>{"F2,3", "X5,0", "F8,3"}));
  RpFormItem* copy = rpPage->items->first->next->next;
  EXPECT_STREQ(copy->text, "NAME");
  EXPECT_NE(copy->text, rpPage->items->first->text);
}

TEST_F(ReportForm, DeletingSeveralItemsAsksFirst) {
  addItem('F', 0, 0, 0, 4);
  addItem('F', 1, 0, 1, 4);
  addItem('X', 6, 0, 6, 4);
  start();
  // A block from (2,5) to (0,0): two items; the question declined keeps them.
  at(2, 5);
  command(8, {K_UP, K_UP, K_CLEFT, K_ENTER, 'n'});
  EXPECT_EQ(order().size(), 3u);
  at(2, 5);
  command(8, {K_UP, K_UP, K_CLEFT, K_ENTER, 'y'});
  EXPECT_EQ(order(), (std::vector<std::string>{"X6,0"}));
  // No item in the block: 2142.
  at(10, 10);
  command(8, {K_ENTER});
  EXPECT_EQ(lastError(), err(RPM_NO_ITEM));
  // A single item at the cursor goes without a question.
  at(6, 2);
  command(8, {});
  EXPECT_TRUE(order().empty());
  // An unknown code: 2325.
  command(12, {});
  EXPECT_EQ(lastError(), err(RPM_BAD_CHOICE));
}

TEST_F(ReportForm, AFontChangeMovesTheUseCountsAndIsSaved) {
  for (int n : {2, 4}) {
    RpFontEntry e{};
    e.number = static_cast<int16_t>(n);
    ASSERT_GE(rpFontAdd(&e), 0);
  }
  addItem('F', 0, 0, 0, 4, "NAME", 2);
  start();
  at(0, 1);
  rePickStub.answer = 4;
  command(9, {}, 1);
  EXPECT_EQ(rpPage->items->first->font, 4);
  ASSERT_EQ(save(), 1);
  ASSERT_EQ(load(fileBytes()), 1);
  EXPECT_EQ(rpCur->fonts[rpFontFind(2)].uses, 0);
  EXPECT_EQ(rpCur->fonts[rpFontFind(4)].uses, 1);
}

TEST_F(ReportForm, TheTablePlaceholderIsClippedAndCannotBePicked) {
  // A table from page line 15 to 40 over a form of lines 1 to 20: rows 14 to 19.
  ASSERT_EQ(rpAllocT(&rpPage->table), 1);
  rpPage->tableTop = 15;
  rpPage->tableBottom = 40;
  rpPage->tableLeft = 5;
  rpPage->tableRight = 90;
  start();
  ASSERT_NE(rpDsg.placeholder, nullptr);
  EXPECT_EQ(rpDsg.placeholder->top, 14);
  EXPECT_EQ(rpDsg.placeholder->bottom, 19);
  EXPECT_EQ(rpDsg.placeholder->left, 4);
  EXPECT_EQ(rpDsg.placeholder->right, 59);
  at(15, 10);
  EXPECT_EQ(rpFormItemAt(), nullptr);
  command(8, {});
  EXPECT_EQ(lastError(), err(RPM_NO_ITEM));
  // A block over it picks nothing to move.
  at(13, 3);
  command(7, {K_DOWN, K_DOWN, K_DOWN, K_RIGHT, K_RIGHT, K_ENTER, K_UP, K_ENTER});
  EXPECT_EQ(rpDsg.placeholder->top, 14);
  ASSERT_EQ(rpFormItemUnlink(rpDsg.placeholder), 1);
  rpFree(RP_FREE_ITEM, rpDsg.placeholder);
  rpDsg.placeholder = nullptr;
}

TEST_F(ReportForm, PageDownOnTheLastVisibleRowScrollsAWholeWindow) {
  rpPage->formBottom = 200;
  start();
  const int h = popupLayout().workBottom - popupLayout().workTop - 1;
  at(h - 1, 0);
  rpFormScroll();
  EXPECT_EQ(rpDsg.firstRow, 0);
  keyCurrent = K_PGDN;
  EXPECT_EQ(rpFormKeyFilter(K_PGDN), 6);
  EXPECT_EQ(rpDsg.firstRow, h);
  EXPECT_EQ(rpDsg.row, 2 * h - 1);
}

// ---- The table layout screen -------------------------------------------------------------------------

class ReportLayout : public ReportEdit {
 protected:
  RpTable* t = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportEdit::SetUp());
    ASSERT_NO_FATAL_FAILURE(makeAt("", true));
    rpPage->tableLeft = 1;
    rpPage->tableRight = 10;
    t = rpPage->table;
  }
  void TearDown() override {
    for (char*& l : rpLay.lines) memFree(&l);
    ReportEdit::TearDown();
  }
  int key(int k) {
    keyCurrent = k;
    return rpTableKey();
  }
  std::string sample(const RpColumn* c) const {
    return std::string(rpLay.lines[2] + c->firstCol, static_cast<size_t>(c->lastCol - c->firstCol + 1));
  }
};

TEST_F(ReportLayout, TheLogicalLineIsFourTableWidths) {
  ASSERT_EQ(rpTableSetUp(t), 1);
  EXPECT_EQ(rpLay.lw, 40);
  rpTableDrawScreen(1);
  const std::string ruler = DbScreenTest::rowText(rpLay.rowRuler).substr(static_cast<size_t>(rpLay.screenLeft - 1));
  EXPECT_EQ(ruler.substr(0, 21), "+---------+---------+");
  // Up on row line 1 and Down on row line 4 do nothing.
  EXPECT_EQ(key(K_UP), 1);
  EXPECT_EQ(rpLay.cursor, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(key(K_DOWN), 1);
  EXPECT_EQ(rpLay.cursor, 30);
  EXPECT_EQ(key(K_DOWN), 1);
  EXPECT_EQ(rpLay.cursor, 30);
  // Row lines from the last column; a blank heading is the empty text.
  ReportTest::column(t, "QTY", 0, 22, 25);
  rpTableFinish(t);
  EXPECT_EQ(t->rowLines, 3);
  ASSERT_NE(t->heading1, nullptr);
  EXPECT_STREQ(t->heading1, "");
  RpColumn* only = t->columns;
  t->columns = nullptr;
  memFree(&only);
  ASSERT_EQ(rpTableSetUp(t), 1);
  rpTableFinish(t);
  EXPECT_EQ(t->rowLines, 0);
}

TEST_F(ReportLayout, ColumnsShowSamplesOfWhatTheyPrint) {
  rpPage->tableRight = 60;
  RpColumn* name = ReportTest::column(t, "NAME", 0, 0, 5);
  name->dataType = DB_T_TEXT;
  RpColumn* bar = ReportTest::column(t, "QTY", 0, 7, 10);
  bar->dataType = DB_T_NUMBER;
  bar->format = 0xD0;
  RpColumn* day = ReportTest::column(t, "DAY", 0, 12, 23);
  day->dataType = DB_T_DATE;
  day->format = 0xA0 | 0x4000;
  RpColumn* wide = ReportTest::column(t, "QTY", 0, 25, 26);
  wide->dataType = DB_T_NUMBER;
  wide->format = 0x10 | 4;  // fixed, four decimals: no test number fits two places
  RpColumn* fits = ReportTest::column(t, "QTY", 0, 28, 35);
  fits->dataType = DB_T_NUMBER;
  fits->format = 0x10 | 2 | 0x8000;
  RpColumn* hour = ReportTest::column(t, "HOUR", 0, 40, 49);
  hour->dataType = DB_T_TIME;
  hour->format = 0xF0 | 0x4000;
  ASSERT_EQ(rpTableSetUp(t), 1);
  EXPECT_EQ(sample(name), "XXXXXX");
  EXPECT_EQ(sample(bar), "++++");
  char today[64];
  calcTodayText(today);
  char want[64];
  rpFormatNumber(want, static_cast<double>(calcDateToSerial()), 0, day->format, 0);
  EXPECT_EQ(sample(day).substr(0, std::strlen(rpTrim(want))), rpTrim(want)) << sample(day) << "|" << want;
  // The present time: hours, minutes and seconds.
  const std::string shown = sample(hour);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ':'), 2) << shown;
  EXPECT_EQ(sample(wide), "**");
  EXPECT_EQ(sample(fits).size(), 8u);
  EXPECT_EQ(sample(fits).find('*'), std::string::npos) << sample(fits);
  // Column mode wraps at both ends.
  rpLay.columnMode = 1;
  rpLay.current = t->columns;
  EXPECT_EQ(key(K_LEFT), 1);
  EXPECT_EQ(rpLay.current, hour);
  EXPECT_EQ(key(K_RIGHT), 1);
  EXPECT_EQ(rpLay.current, name);
  EXPECT_EQ(rpLay.cursor, 0);
}

TEST_F(ReportLayout, TheTitleFontsMakeTheTitleBlock) {
  RpFontEntry e{};
  e.number = 6;
  ASSERT_GE(rpFontAdd(&e), 0);
  ASSERT_EQ(rpTableSetUp(t), 1);
  rePickStub.answer = 6;
  for (int sub : {1, 2}) {
    if (t->titles) memFree(&t->titles);
    uint8_t bytes[] = {static_cast<uint8_t>(sub)};
    cmdCursor = bytes;
    rpTableFontCommand();
    cmdCursor = nullptr;
    ASSERT_NE(t->titles, nullptr) << sub;
    EXPECT_EQ(sub == 1 ? t->titles->headFont : t->titles->footFont, 6);
  }
  EXPECT_EQ(rpCur->fonts[rpFontFind(6)].uses, 2);
}


// ---- The column editor ---------------------------------------------------------------------------------

// Places a new column of width w at position at, as a column command does
// after its sheet; 1 when placed.
int reInsert(int at, int w, RpColumn** made = nullptr) {
  RpColumn* n = rpColumnAlloc();
  if (!n) return 0;
  n->kind = 1;
  n->firstCol = static_cast<int16_t>(at);
  n->lastCol = static_cast<int16_t>(at + w - 1);
  rpCol.heads[0][0] = rpCol.heads[1][0] = 0;
  const int ok = rpColumnInsert(n);
  if (!ok) memFree(&n);
  if (made) *made = ok ? n : nullptr;
  return ok;
}

TEST_F(ReportLayout, NewColumnsPushTheirNeighboursOrDoNotFit) {
  rpPage->tableRight = 40;  // row lines of 40: 0..39, 40..79, ...
  struct Case {
    const char* what;
    int neighbour;  // first position of the column already there (width 3)
    int at, width;
    int placed;
    int neighbourAfter;
  } cases[] = {
      {"five after the cursor moves right by six", 5, 0, 10, 1, 11},
      {"eleven after the cursor stays", 11, 0, 10, 1, 11},
      {"one blank is enough when two do not fit", 30, 0, 35, 1, 36},
      {"no room to shift the neighbour", 30, 0, 38, 0, 30},
      {"past the row line's end, the next row line empty", 60, 35, 10, 0, 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    while (RpColumn* c = t->columns) {
      t->columns = c->next;
      memFree(&c->text);
      memFree(&c);
    }
    RpColumn* old = ReportTest::column(t, "QTY", 1, k.neighbour, k.neighbour + 2, "abc");
    ASSERT_EQ(rpTableSetUp(t), 1);
    EXPECT_EQ(reInsert(k.at, k.width), k.placed);
    EXPECT_EQ(old->firstCol, k.neighbourAfter);
    EXPECT_EQ(std::string(rpLay.lines[2] + old->firstCol, 3), "abc");
    for (char*& l : rpLay.lines) memFree(&l);
  }
}

TEST_F(ReportLayout, DeletingAColumnClosesTheGapAndDropsItsBandLines) {
  rpPage->tableRight = 40;
  RpColumn* a = ReportTest::column(t, "NAME", 1, 0, 4, "aaaaa");
  RpColumn* b = ReportTest::column(t, "QTY", 1, 6, 9, "bbbb");
  RpColumn* c = ReportTest::column(t, "ID", 1, 11, 13, "ccc");
  // Group lines: one breaking on a, one whose only total is under a, one
  // with totals under a and c; two lines of one band on b.
  RpBand* onA = ReportTest::band(&t->groups, "NAME", 0);
  onA->column = a;
  RpBand* onlyA = ReportTest::band(&t->groups, "QTY", 1);
  onlyA->column = b;
  ReportTest::bandItem(onlyA, a, 1);
  RpBand* second = ReportTest::band(&t->groups, "QTY", 1);
  second->column = b;
  ReportTest::bandItem(second, a, 1);
  ReportTest::bandItem(second, c, 2);
  RpBand* total = ReportTest::band(&t->totals, "", -1);
  ReportTest::bandItem(total, a, 8);
  ASSERT_EQ(rpTableSetUp(t), 1);
  rpLay.current = a;
  ASSERT_EQ(rpColumnDelete(), 1);
  EXPECT_EQ(t->columns, b);
  EXPECT_EQ(b->firstCol, 0);
  EXPECT_EQ(c->firstCol, 5);
  EXPECT_EQ(std::string(rpLay.lines[2], 10), "bbbb ccc  ");
  // Only the line with a total left stays, numbered as a band of its own.
  ASSERT_EQ(t->groups, second);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(second->prev, nullptr);
  EXPECT_EQ(second->sequence, 100);
  ASSERT_NE(second->items, nullptr);
  EXPECT_EQ(second->items->col, c);
  EXPECT_EQ(second->items->next, nullptr);
  EXPECT_EQ(t->totals, nullptr);
  EXPECT_EQ(rpLay.current, nullptr);
  // Nothing current: 2131.
  msgLastError[0] = 0;
  EXPECT_EQ(rpColumnDelete(), 0);
  EXPECT_EQ(lastError(), err(RPM_NO_COLUMN));
}

TEST_F(ReportLayout, TheColumnSheetChecksHeadingsAndRoom) {
  rpPage->tableRight = 20;
  RpColumn* a = ReportTest::column(t, "NAME", 1, 0, 4, "aa");
  ReportTest::column(t, "QTY", 1, 10, 19, "bb");
  ASSERT_EQ(rpTableSetUp(t), 1);
  struct Case {
    const char* what;
    int mode, width;
    const char* head1;
    const char* text;
    int message;  // 0 accepted
  } cases[] = {
      {"heading longer than the width", 0, 5, "abcdef", "aa", RPM_HEAD_LONG_HINT},
      {"the text widens the column", 0, 3, "abcde", "abcdef", 0},
      {"wider, still before the next column", 2, 9, "", "aa", 0},
      {"wider, the row line's last column moved past its end", 2, 11, "", "aa", RPM_NO_ROOM_WIDER},
      {"wider, room at the row line's end", 2, 10, "", "aa", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OptRec* list = rpColumnSheetLoad(a, k.mode);
    ASSERT_NE(list, nullptr);
    rpCol.list = list;
    rpCol.column = a;
    rpCol.mode = k.mode;
    optFind(list, 1)->opt_value = static_cast<int16_t>(k.width);
    rpOptSetText(optFind(list, 2), k.head1);
    rpOptSetText(optFind(list, 16), k.text);
    keyCurrent = K_F10;
    keys().assign({' '});
    msgLastError[0] = 0;
    const int r = rpColumnSheetCheck(edSharedText);
    EXPECT_EQ(r, k.message ? 1 : 3);
    if (k.message == RPM_HEAD_LONG_HINT) {
      EXPECT_EQ(lastError(), err(RPM_HEAD_LONG));
    } else if (k.message) {
      EXPECT_EQ(lastError(), err(k.message));
    }
    optListFree(list, nullptr);
    rpCol.list = nullptr;
  }
  // A text column's sheet stores its width, text and headings.
  OptRec* list = rpColumnSheetLoad(a, 2);
  ASSERT_NE(list, nullptr);
  rpCol.newWidth = 6;
  rpOptSetText(optFind(list, 2), "Top");
  rpOptSetText(optFind(list, 16), "xyz");
  optFind(list, 4)->opt_value = 3;
  rpColumnSheetStore(a, list);
  optListFree(list, nullptr);
  EXPECT_EQ(a->lastCol, 5);
  EXPECT_STREQ(a->text, "xyz");
  EXPECT_EQ(a->align, 3);
  EXPECT_STREQ(rpCol.heads[0], "Top");
}

// ---- The title sheet -----------------------------------------------------------------------------------

TEST_F(ReportLayout, TheTitleSheetRefusesGapsAndWideLines) {
  rpPage->tableRight = 20;
  ASSERT_EQ(rpTableSetUp(t), 1);
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> texts;
    int message;  // 0 accepted
  } cases[] = {
      {"header 2 under an empty header 1", {{3, "Second"}}, RPM_TITLE_GAP},
      {"footer 1 under empty headers", {{6, "Foot"}}, 0},
      {"a header expression wider than the table", {{2, "=rept(\"x\",25)"}}, RPM_TITLE_HEAD_WIDE},
      {"a footer wider than the table", {{6, "a footer longer than twenty"}}, RPM_TITLE_FOOT_WIDE},
      {"a line of one blank counts as empty", {{2, " "}, {4, "x"}}, RPM_TITLE_GAP},
      {"a header that fits", {{2, "Orders by region"}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int created = 0;
    OptRec* list = rpTitlesSheetLoad(t, &created);
    ASSERT_NE(list, nullptr);
    for (auto [key, text] : k.texts) rpOptSetText(optFind(list, key), text);
    rpTitlesFreeBlock(t);
    msgLastError[0] = 0;
    EXPECT_EQ(rpTitlesCheckList(list), k.message ? 0 : 1);
    EXPECT_EQ(lastError(), k.message ? err(k.message) : "");
    optListFree(list, nullptr);
  }
}

TEST_F(ReportLayout, TheTitleSheetStoresItsBlockAndLimitsANewOne) {
  rpPage->tableRight = 80;
  ASSERT_EQ(rpTableSetUp(t), 1);
  int created = 0;
  OptRec* list = rpTitlesSheetLoad(t, &created);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(created, 1);
  for (int key : {2, 3, 4, 6, 7, 8}) EXPECT_EQ(optFind(list, key)->opt_max, 60) << key;
  rpOptSetText(optFind(list, 2), "Head");
  rpOptSetText(optFind(list, 3), " ");
  rpOptSetText(optFind(list, 6), "=\"F\"");
  optFind(list, 1)->opt_value = 2;
  optFind(list, 5)->opt_value = 3;
  optFind(list, 10)->opt_value = 3;
  optFind(list, 11)->opt_value = 1;
  rpTitlesSheetStore(t->titles, list);
  optListFree(list, nullptr);
  const RpTitles* ti = t->titles;
  EXPECT_STREQ(ti->headings[0], "Head");
  EXPECT_STREQ(ti->headings[1], "");
  EXPECT_STREQ(ti->footings[0], "=\"F\"");
  EXPECT_EQ(ti->headAlign, 1);
  EXPECT_EQ(ti->headGap, 2);
  EXPECT_EQ(ti->headRule, 0);
  EXPECT_EQ(ti->ruleLines, 1);
  // An existing block shows its values and keeps the file's limits.
  list = rpTitlesSheetLoad(t, &created);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(created, 0);
  EXPECT_STREQ(optFind(list, 2)->opt_text, "Head");
  EXPECT_GT(optFind(list, 2)->opt_max, 60);
  EXPECT_EQ(optFind(list, 1)->opt_value, 2);
  EXPECT_EQ(optFind(list, 5)->opt_value, 3);
  EXPECT_EQ(optFind(list, 10)->opt_value, 3);
  optListFree(list, nullptr);
  rpTitlesFreeBlock(t);
  // Escape on the sheet of a table without titles leaves none.
  keys().assign({K_ESC});
  rpTitlesSheet();
  EXPECT_EQ(t->titles, nullptr);
  // F10 keeps a new block.
  keys().assign({K_F10});
  rpTitlesSheet();
  EXPECT_NE(t->titles, nullptr);
}

// ---- The band editor ------------------------------------------------------------------------------------

class ReportBands : public ReportLayout {
 protected:
  RpColumn* name = nullptr;  // a text field column at 0..5
  RpColumn* qty = nullptr;   // a number field column at 10..17
  RpColumn* note = nullptr;  // a text column at 20..24
  RpColumn* calc = nullptr;  // an expression column at 26..33
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportLayout::SetUp());
    rpPage->tableRight = 40;
    name = ReportTest::column(t, "NAME", 0, 0, 5);
    name->item = NAME;
    name->dataType = DB_T_TEXT;
    qty = ReportTest::column(t, "QTY", 0, 10, 17);
    qty->item = QTY;
    qty->dataType = DB_T_NUMBER;
    note = ReportTest::column(t, "", 1, 20, 24, "note");
    calc = ReportTest::column(t, "", 2, 26, 33, "QTY*2");
    ASSERT_EQ(rpTableSetUp(t), 1);
    rpBnd = RpBandEditor{};
    rpBnd.tableIndex = -1;
  }
  // A band command on the group (totals 0) or total list, with keys.
  void command(int totals, int code, const std::vector<int>& typed) {
    rpBnd.totals = totals;
    keys().assign(typed.begin(), typed.end());
    msgLastError[0] = 0;
    rpBandCommand(code);
  }
  static std::vector<int> sequences(const RpBand* b) {
    std::vector<int> out;
    for (; b; b = b->next) out.push_back(b->sequence);
    return out;
  }
  static std::vector<int> breaks(const RpBand* b) {
    std::vector<int> out;
    for (; b; b = b->next) out.push_back(b->breakItem);
    return out;
  }
  static std::vector<int> kinds(const RpBand* b) {
    std::vector<int> out;
    for (const RpBandItem* it = b->items; it; it = it->next) out.push_back(it->summary);
    return out;
  }
};

TEST_F(ReportBands, InsertedLinesTakeOrAskForTheirBreakField) {
  // The first group line: Enter on the current column (NAME) gives its break
  // field, F10 keeps the sheet.
  command(0, 0, {K_ENTER, K_F10, K_F10});
  ASSERT_NE(t->groups, nullptr) << lastError();
  EXPECT_EQ(sequences(t->groups), (std::vector<int>{100}));
  EXPECT_EQ(t->groups->breakItem, NAME);
  EXPECT_STREQ(t->groups->name, "NAME");
  EXPECT_EQ(t->groups->column, name);
  // A second line after it on the same field: the pair becomes 101 and 102.
  command(0, 0, {K_ENTER, K_ENTER, K_F10, K_F10});
  EXPECT_EQ(sequences(t->groups), (std::vector<int>{101, 102}));
  // Between the two lines of one band: the band's field, nothing asked (a
  // key left for a question would stay unread).
  command(0, 0, {317, K_ENTER, K_F10, K_F10, 'x'});
  EXPECT_EQ(sequences(t->groups), (std::vector<int>{101, 102, 103}));
  EXPECT_EQ(breaks(t->groups), (std::vector<int>{NAME, NAME, NAME}));
  EXPECT_EQ(keys(), (std::deque<int>{'x'}));
  // Before the band's first line a break field is asked for: QTY this time
  // (Right moves to the next column), a band of its own.
  command(0, 0, {317, 317, 317, K_ENTER, K_RIGHT, K_ENTER, K_F10, K_F10});
  EXPECT_EQ(sequences(t->groups), (std::vector<int>{100, 201, 202, 203}));
  EXPECT_EQ(t->groups->breakItem, QTY);
  EXPECT_EQ(t->groups->column, qty);
  // Enter on a column that is not a field: 2126, and the choice goes on.
  command(0, 0, {K_ENTER, K_RIGHT, K_RIGHT, K_ENTER, K_ESC});
  EXPECT_EQ(lastError(), err(RPM_BAND_NOT_FIELD));
  EXPECT_EQ(sequences(t->groups).size(), 4u);
}

TEST_F(ReportBands, TotalLinesAreOneBandWithoutBreakField) {
  command(1, 0, {K_F10, K_F10});
  command(1, 0, {K_ENTER, K_F10, K_F10});
  command(1, 0, {317, K_ENTER, K_F10, K_F10});
  EXPECT_EQ(sequences(t->totals), (std::vector<int>{101, 102, 103}));
  EXPECT_EQ(breaks(t->totals), (std::vector<int>{-1, -1, -1}));
  // Escape in the sheet of a new line gives the line up.
  command(1, 0, {K_ENTER, K_ESC});
  EXPECT_EQ(sequences(t->totals).size(), 3u);
  // Delete, change and fonts on an empty list: 2123 for groups, 2124 for totals.
  for (int code : {1, 2}) {
    command(0, code, {});
    EXPECT_EQ(lastError(), err(RPM_NO_GROUP_BANDS));
  }
  uint8_t sub[] = {1};
  cmdCursor = sub;
  command(0, 3, {});
  cmdCursor = nullptr;
  EXPECT_EQ(lastError(), err(RPM_NO_GROUP_BANDS));
  // Deleting the middle line renumbers the others.
  command(1, 1, {317, K_ENTER, K_ESC});
  EXPECT_EQ(sequences(t->totals), (std::vector<int>{101, 102}));
}

TEST_F(ReportBands, ChangingALineChoosesItsBreakFieldAgain) {
  command(0, 0, {K_ENTER, K_F10, K_F10});
  ASSERT_NE(t->groups, nullptr);
  RpBand* b = t->groups;
  // Left while choosing: the line as it was.
  command(0, 2, {K_RIGHT, K_ESC});
  EXPECT_EQ(b->breakItem, NAME);
  EXPECT_EQ(b->column, name);
  // Right to QTY, Enter: the line breaks on QTY and takes its name; the
  // sheet and the totals are left as they come.
  command(0, 2, {K_RIGHT, K_ENTER, K_F10, K_F10});
  EXPECT_EQ(b->breakItem, QTY);
  EXPECT_STREQ(b->name, "QTY");
  EXPECT_EQ(b->column, qty);
  // A middle line of a band keeps its field: after the pick of the line
  // (F3 from the last), the sheet comes at once.
  command(0, 0, {K_ENTER, K_RIGHT, K_ENTER, K_F10, K_F10});
  command(0, 0, {K_ENTER, K_RIGHT, K_ENTER, K_F10, K_F10});
  ASSERT_EQ(sequences(t->groups), (std::vector<int>{101, 102, 103}));
  command(0, 2, {317, K_ENTER, K_F10, K_F10, K_ESC});
  EXPECT_EQ(breaks(t->groups), (std::vector<int>{QTY, QTY, QTY}));
  EXPECT_TRUE(keys().empty());
}

TEST_F(ReportBands, ASixteenthBreakFieldIsGivenUp) {
  for (int i = 0; i < 15; ++i) ReportTest::band(&t->groups, "X", 20 + i);
  ASSERT_EQ(rpBandRenumber(t->groups), 1500);
  command(0, 0, {K_ENTER, K_ENTER});
  EXPECT_EQ(lastError(), err(RPM_BAND_LEVELS));
  EXPECT_EQ(sequences(t->groups).size(), 15u);
  EXPECT_EQ(rpBandLast(t->groups)->breakItem, 34);
}

TEST_F(ReportBands, TotalsAreAddedOnceAndOnlyWhereTheyFit) {
  RpBand* b = ReportTest::band(&t->groups, "NAME", NAME);
  struct Case {
    const char* what;
    RpColumn** column;
    int kind;
    int result;
  } cases[] = {
      {"a sum of a number field", &qty, 1, 1},
      {"the same sum again", &qty, 1, 0},
      {"a count before it", &qty, 8, 1},
      {"an average goes between", &qty, 2, 1},
      {"a count of a text field", &name, 8, 1},
      {"a sum of a text field", &name, 1, -1},
      {"a count of a text column", &note, 8, -1},
      {"any kind on an expression", &calc, 5, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    msgLastError[0] = 0;
    EXPECT_EQ(rpBandItemAdd(b, *k.column, k.kind), k.result);
    EXPECT_EQ(lastError(), k.result < 0 ? err(RPM_BAND_KIND) : "");
  }
  // A column's totals lie together in ascending kind, in the order their
  // columns were first given one.
  EXPECT_EQ(kinds(b), (std::vector<int>{1, 2, 8, 8, 5}));
  EXPECT_EQ(b->items->next->next->next->col, name);
}

TEST_F(ReportBands, ATotalIsPickedFromTheListUnderItsColumn) {
  ASSERT_EQ(rpKeywordsLoad(), 1);
  RpBand* b = ReportTest::band(&t->groups, "NAME", NAME);
  b->column = name;
  ASSERT_EQ(rpBandItemAdd(b, qty, 1), 1);
  ASSERT_EQ(rpBandItemAdd(b, qty, 8), 1);
  rpLay.columnMode = 1;
  rpLay.band = b;
  struct Case {
    const char* what;
    RpColumn** from;            // the current column at the start
    std::vector<int> typed;
    int picked;                 // index of the total picked, -1 none
  } cases[] = {
      {"Enter on the first", &qty, {K_ENTER}, 0},
      {"Down to the second", &qty, {K_DOWN, K_ENTER}, 1},
      {"Escape picks nothing", &qty, {K_ESC}, -1},
      {"from a column without totals, Right to one", &name, {K_ENTER, K_RIGHT, K_ENTER}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rpLay.current = rpLay.marked = *k.from;
    rpLay.cursor = (*k.from)->firstCol;
    keys().assign(k.typed.begin(), k.typed.end());
    RpBandItem* got = rpBandItemPick(b, nullptr);
    EXPECT_EQ(got, k.picked < 0 ? nullptr : k.picked == 0 ? b->items : b->items->next);
    EXPECT_TRUE(keys().empty());
  }
  rpLay.band = nullptr;
}

namespace {
// The status row as each key is read, for what a list or editor shows
// while it waits.
std::vector<std::string> statusSeen;
int (*statusInner)();
int statusWatch() {
  statusSeen.push_back(DbScreenTest::rowText(uiDescRow()));
  return statusInner();
}
// The item part of the status row: font, kind, ":" and name.
std::string itemStatus(int font, const std::string& kind, const char* colon, const std::string& name) {
  char buf[300];
  std::snprintf(buf, sizeof buf, msgGetText(RPM_ITEM_STATUS, nullptr), font, kind.c_str(), colon, name.c_str());
  std::string out = buf;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
}  // namespace

TEST_F(ReportBands, TheStatusRowDescribesTheHighlightedTotalTheBandOrTheColumn) {
  ASSERT_EQ(rpKeywordsLoad(), 1);
  RpBand* b = ReportTest::band(&t->groups, "NAME", NAME);
  b->font = 4;
  ASSERT_EQ(rpBandItemAdd(b, qty, 1), 1);
  ASSERT_EQ(rpBandItemAdd(b, qty, 8), 1);
  b->items->font = 2;
  b->items->next->font = 3;
  qty->font = 1;
  note->font = 5;
  struct Case {
    const char* what;
    RpBandItem* total;
    RpBand* band;
    RpColumn* current;
    std::string shown, notShown;
  } cases[] = {
      {"a total before its band and column", b->items, b, qty, itemStatus(2, rpKeyword(1), "", ""),
       err(RPM_BAND_GROUP_WORD)},
      {"the band line before the column", nullptr, b, qty, itemStatus(4, err(RPM_BAND_GROUP_WORD), "", ""),
       "QTY"},
      {"a field column", nullptr, nullptr, qty, itemStatus(1, err(RPM_KIND_FIELD), ":", "QTY"),
       err(RPM_BAND_GROUP_WORD)},
      {"a text column", nullptr, nullptr, note, itemStatus(5, err(RPM_KIND_TEXT), "", ""), "QTY"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rpLay.band = k.band;
    rpLay.current = k.current;
    rpTableStatusLine(k.total);
    const std::string row = DbScreenTest::rowText(uiDescRow());
    EXPECT_NE(row.find("  " + k.shown), std::string::npos) << row;
    EXPECT_EQ(row.find(k.notShown), std::string::npos) << row;
  }
  // Picking from the totals list: while a key is awaited the row tells of
  // the total highlighted at that moment.
  rpLay.columnMode = 1;
  rpLay.band = b;
  rpLay.current = rpLay.marked = qty;
  rpLay.cursor = qty->firstCol;
  keys().assign({K_DOWN, K_ENTER});
  statusSeen.clear();
  statusInner = keyModuleSource;
  keyModuleSource = statusWatch;
  RpBandItem* got = rpBandItemPick(b, nullptr);
  keyModuleSource = statusInner;
  EXPECT_EQ(got, b->items->next);
  ASSERT_EQ(statusSeen.size(), 2u);
  EXPECT_NE(statusSeen[0].find(itemStatus(2, rpKeyword(1), "", "")), std::string::npos) << statusSeen[0];
  EXPECT_NE(statusSeen[1].find(itemStatus(3, rpKeyword(8), "", "")), std::string::npos) << statusSeen[1];
  rpLay.band = nullptr;
}

TEST_F(ReportBands, TheBandTextNeedsRoomBeforeTheTotals) {
  rpPage->tableLeft = 1;
  ASSERT_EQ(rpKeywordsLoad(), 1);  // the summary names: "Sum" is 3 long
  RpBand* b = ReportTest::band(&t->groups, "NAME", NAME);
  ReportTest::bandItem(b, qty, 1);  // a total under a column starting at 10
  struct Case {
    const char* what;
    const char* text;
    int pageCol, labels;
    int message;  // 0 good
    int second;   // the message before it, 0 none
  } cases[] = {
      {"nine characters fit", "123456789", 0, 0, 0, 0},
      {"ten do not", "1234567890", 0, 0, RPM_BAND_NO_ROOM, 0},
      {"ten with a page column", "1234567890", 5, 0, 0, 0},
      {"the summary name takes room", "abcdefg", 0, 1, RPM_BAND_NO_ROOM, 0},
      {"a text expression", "=\"Region\"", 0, 0, 0, 0},
      {"a number expression", "=QTY+1", 0, 0, RPM_EXPR_FAILED, RPM_EXPR_LEFTOVER},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    b->pageCol = static_cast<int16_t>(k.pageCol);
    b->itemLabels = static_cast<uint8_t>(k.labels);
    msgLastError[0] = 0;
    const int before = msgErrorCount;
    EXPECT_EQ(rpBandCheckText(b, k.text), k.message ? 0 : 1);
    if (k.message == RPM_EXPR_FAILED) {
      EXPECT_EQ(msgErrorCount - before, 2);
      EXPECT_NE(lastError().find("=QTY+1"), std::string::npos) << lastError();
    } else {
      EXPECT_EQ(lastError(), k.message ? err(k.message) : "");
    }
  }
}

TEST_F(ReportBands, TheSheetTestsThePageLineAndColumnEachWhenSet) {
  rpPage->tableTop = 30, rpPage->tableBottom = 50, rpPage->tableLeft = 1, rpPage->tableRight = 40;
  RpBand* b = ReportTest::band(&t->groups, "NAME", NAME);
  ReportTest::bandItem(b, qty, 1);
  ASSERT_EQ(rpSetText(&b->text, "a text too long for the room"), 1);
  std::string line = err(RPM_BAND_OUTSIDE), column = line;
  line.replace(line.find("%s"), 2, err(RPM_BAND_PAGE_LINE_WORD));
  column.replace(column.find("%s"), 2, err(RPM_BAND_PAGE_COL_WORD));
  struct Case {
    const char* what;
    int pageLine, pageCol;
    std::string message;  // "" accepted
  } cases[] = {
      {"a page line outside the table", 20, 0, line},
      {"a page column outside the table", 0, 45, column},
      {"a page column alone", 0, 5, ""},
      {"both inside", 31, 5, ""},
      {"neither: the text is checked", 0, 0, err(RPM_BAND_NO_ROOM)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OptRec* list = rpBandSheetLoad(b, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(optFind(list, 6)->opt_text, b->text);
    optFind(list, 10)->opt_value = static_cast<int16_t>(k.pageLine);
    optFind(list, 11)->opt_value = static_cast<int16_t>(k.pageCol);
    rpBnd.list = list;
    rpBnd.copy = *b;
    rpBnd.copy.text = nullptr;
    rpBnd.newLine = 0;
    keyCurrent = K_F10;
    msgLastError[0] = 0;
    EXPECT_EQ(rpBandSheetCheck(edSharedText), k.message.empty() ? 3 : 1);
    EXPECT_EQ(lastError(), k.message);
    memFree(&rpBnd.copy.text);
    rpBnd.list = nullptr;
    optListFree(list, nullptr);
  }
}

TEST_F(ReportBands, TheSheetStoresItsOptionsAndLaterLinesShareTheGroupSwitch) {
  RpBand* first = ReportTest::band(&t->groups, "NAME", NAME);
  RpBand* second = ReportTest::band(&t->groups, "NAME", NAME);
  ASSERT_EQ(rpBandRenumber(t->groups), 102);
  first->groupSwitch = 1;
  OptRec* list = rpBandSheetLoad(second, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->opt_value, 2);
  EXPECT_EQ(optKind(optFind(list, 8)->opt_type), 'u');
  EXPECT_EQ(second->groupSwitch, 1);
  optFind(list, 1)->opt_value = 5;
  optFind(list, 2)->opt_value = 4;
  optFind(list, 7)->opt_value = 7;
  optFind(list, 9)->opt_value = 1;
  optFind(list, 12)->opt_value = 1;
  optFind(list, 13)->opt_value = 2;
  rpOptSetText(optFind(list, 6), "Region");
  RpBand copy{};
  rpBandSheetStore(&copy, list);
  optListFree(list, nullptr);
  EXPECT_EQ(copy.lines[0], 0);
  EXPECT_EQ(copy.lines[1], 4);
  EXPECT_EQ(copy.pageMode, 6);
  EXPECT_EQ(copy.countLine, 1);
  EXPECT_EQ(copy.itemLabels, 1);
  EXPECT_EQ(copy.optSwitch, 0);
  EXPECT_STREQ(copy.text, "Region");
  memFree(&copy.text);
  // The total sheet has no group switch.
  rpBnd.totals = 1;
  list = rpBandSheetLoad(second, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->opt_value, 3);
  EXPECT_EQ(optFind(list, 8), nullptr);
  optListFree(list, nullptr);
}

// ---- The form items ------------------------------------------------------------------------------------

TEST_F(ReportForm, ListLinesNameOneFieldReferenceEach) {
  struct Case {
    const char* what;
    const char* text;
    int message;  // 0 good
    int line, column;
  } cases[] = {
      {"one name", "NAME~", 0, 0, 0},
      {"names, a list and empty lines", "NAME~~[DAY;HOUR]~ QTY ~", 0, 0, 0},
      {"a field the view lacks", "QTY~GONE~", RPM_LIST_NO_NAME, 2, 1},
      {"two names on a line", "QTY~NAME  GONE~", RPM_LIST_ONE_NAME, 2, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int line = 0, column = 0;
    msgLastError[0] = 0;
    EXPECT_EQ(rpFormCheckList(k.text, &line, &column), k.message ? 0 : 1);
    if (k.message == RPM_LIST_NO_NAME) {
      EXPECT_EQ(lastError(), err(k.message));
    } else if (k.message) {
      EXPECT_NE(lastError().find("GONE"), std::string::npos) << lastError();
    }
    EXPECT_EQ(line, k.line);
    EXPECT_EQ(column, k.column);
  }
}

TEST_F(ReportForm, ATextItemEndsAsHighAndWideAsItsLines) {
  addItem('F', 5, 0, 5, 9);
  start();
  at(0, 0);
  // The rectangle proposed reaches down to the item below: five rows. Three
  // lines typed, the sheet kept with its left alignment.
  command(4, {K_ENTER, 'a', 'b', K_ENTER, 'a', 'b', 'c', 'd', K_ENTER, 'c', K_F10, K_F10});
  ASSERT_EQ(order(), (std::vector<std::string>{"X0,0", "F5,0"})) << lastError();
  const RpFormItem* x = rpPage->items->first;
  EXPECT_EQ(x->bottom, 2);
  EXPECT_EQ(x->right, 3);
  EXPECT_EQ(x->align, '1');
  EXPECT_EQ(std::string(x->lines[1], 4), "abcd");
  EXPECT_EQ(rpItemLen(x->lines[2]), 1);
  // Saved and read back: the same three lines.
  ASSERT_EQ(save(), 1);
  ASSERT_EQ(load(fileBytes()), 1);
  const RpFormItem* back = rpPage->items->first;
  EXPECT_EQ(back->bottom, 2);
  EXPECT_EQ(rpItemLen(back->lines[1]), 4);
}

namespace {
// The designer window's position and the screen as each key is read.
struct WindowSeen {
  int firstRow, firstCol;
  std::vector<std::string> rows;
};
std::vector<WindowSeen> windowSeen;
int (*windowInner)();
int windowWatch() {
  WindowSeen w{rpDsg.firstRow, rpDsg.firstCol, {}};
  for (int r = 1; r <= scrScreenRows; ++r) w.rows.push_back(DbScreenTest::rowText(r));
  windowSeen.push_back(w);
  return windowInner();
}
// The character shown at a form cell in a snapshot (blank outside the row).
char cellSeen(const WindowSeen& w, int row, int col) {
  const PopupLayout L = popupLayout();
  const int r = L.workTop + 1 + row - w.firstRow, c = L.workLeft + 1 + col - w.firstCol;
  if (r < 1 || r > static_cast<int>(w.rows.size())) return '?';
  const std::string& text = w.rows[static_cast<size_t>(r - 1)];
  return c >= 1 && c <= static_cast<int>(text.size()) ? text[static_cast<size_t>(c - 1)] : ' ';
}
}  // namespace

TEST_F(ReportForm, TheLineEditorScrollsTheWindowAndShowsTheItemsAround) {
  const PopupLayout L = popupLayout();
  const int h = L.workBottom - L.workTop - 1, w = L.workRight - L.workLeft - 1;
  struct Case {
    const char* what;
    int formBottom, formRight;
    int top, left, bottom, right;  // the text item
    int fieldRow, fieldCol;        // a field item "QTY" out of the first window
    std::vector<int> typed;        // up to the key that ends the editor
    int firstRow, firstCol;        // the window when the editor ends
    int lastRow, lastCol;          // the form cell of the last character typed
  } cases[] = {
      {"down past the window's last row", 200, 60, h - 2, 0, h + 3, 9, h + 1, 20,
       {'a', K_ENTER, 'b', K_ENTER, 'c', K_ENTER, 'd'}, 2, 0, h + 1, 0},
      {"right past the window's last column", 20, 300, 2, w - 10, 3, w + 60, 0, w + 2,
       std::vector<int>(20, 'x'), 0, 11, 2, w + 9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rpPage->formBottom = static_cast<int16_t>(k.formBottom);
    rpPage->formRight = static_cast<int16_t>(k.formRight);
    while (RpFormItem* it = rpPage->items->first) {
      rpFormItemUnlink(it);
      rpFree(RP_FREE_ITEM, it);
    }
    addItem('X', k.top, k.left, k.bottom, k.right);
    addItem('F', k.fieldRow, k.fieldCol, k.fieldRow, k.fieldCol + 9, "QTY");
    start();
    ASSERT_EQ(rpDsg.firstRow, 0);
    ASSERT_EQ(rpDsg.firstCol, 0);
    rpFormRedraw();
    at(k.top, k.left);
    std::vector<int> typed = k.typed;
    typed.push_back(K_F10);  // the editor
    typed.push_back(K_F10);  // the sheet
    windowSeen.clear();
    windowInner = keyModuleSource;
    keyModuleSource = windowWatch;
    command(6, typed);
    keyModuleSource = windowInner;
    ASSERT_EQ(windowSeen.size(), typed.size()) << lastError();
    // The first key finds the window where it was, the field out of it.
    EXPECT_EQ(windowSeen[0].firstRow, 0);
    EXPECT_EQ(windowSeen[0].firstCol, 0);
    // The key that ends the editor finds the window moved with the cursor,
    // the typed text where the form puts it and the field drawn beside it.
    const WindowSeen& end = windowSeen[k.typed.size()];
    EXPECT_EQ(end.firstRow, k.firstRow);
    EXPECT_EQ(end.firstCol, k.firstCol);
    EXPECT_EQ(cellSeen(end, k.lastRow, k.lastCol), static_cast<char>(k.typed.back()));
    EXPECT_EQ(cellSeen(end, k.fieldRow, k.fieldCol), 'Q');
    EXPECT_EQ(cellSeen(end, k.fieldRow, k.fieldCol + 2), 'Y');
    // What was typed is stored.
    const RpFormItem* x = rpPage->items->first;
    if (x->kind != 'X') x = x->next;
    ASSERT_EQ(x->kind, 'X');
    ASSERT_NE(x->lines, nullptr);
    EXPECT_EQ(x->bottom, k.lastRow);
    EXPECT_EQ(rpItemLen(x->lines[k.lastRow - k.top]), k.lastCol - k.left + 1);
  }
}

TEST_F(ReportForm, CancelledSheetsRemoveNewItemsAndChangeNoOldOnes) {
  start();
  at(0, 0);
  // A new page-number item whose sheet is left: no item.
  command(3, {K_RIGHT, K_RIGHT, K_ENTER, K_ESC});
  EXPECT_TRUE(order().empty());
  // Kept: a text wider than the item shows 2144 and is stored.
  command(3, {K_RIGHT, K_RIGHT, K_ENTER, 'P', 'a', 'g', 'e', ' ', K_F10});
  ASSERT_EQ(order().size(), 1u);
  EXPECT_EQ(lastError(), err(RPM_PAGE_TEXT_WIDE));
  RpFormItem* p = rpPage->items->first;
  const std::string text = p->pageText;
  EXPECT_GT(text.size(), 3u) << text;
  // The existing item's sheet left with Escape: nothing changes.
  at(0, 1);
  command(6, {'X', K_ESC});
  EXPECT_EQ(std::string(p->pageText), text);
  // A field list naming a field the view lacks is refused, then given up.
  at(3, 0);
  command(2, {K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_ENTER, 'G', 'O', 'N', 'E', K_F10, K_ESC});
  EXPECT_EQ(lastError(), err(RPM_LIST_NO_NAME));
  EXPECT_EQ(order().size(), 1u);
  // No item at the cursor: 2142.
  at(10, 10);
  command(6, {});
  EXPECT_EQ(lastError(), err(RPM_NO_ITEM));
}

TEST_F(ReportForm, PickedFieldsGoIntoNewItems) {
  start();
  at(0, 0);
  // A new field item: the picker's first field (NAME, 20 wide as shown in
  // the view) proposes a rectangle of its width.
  command(1, {K_ENTER, K_ENTER, K_F10});
  ASSERT_EQ(order(), (std::vector<std::string>{"F0,0"})) << lastError();
  RpFormItem* f = rpPage->items->first;
  EXPECT_EQ(f->right, vwItemDisplayWidth(&orders->vw_items[NAME]) - 1);
  EXPECT_STREQ(f->text, "NAME");
  EXPECT_EQ(f->option, '2');
  // F6 in a field list's editor inserts the picked name at the cursor.
  at(2, 0);
  command(2, {K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_ENTER, 320, K_ENTER, K_F10,
              K_F10});
  ASSERT_EQ(order().size(), 2u) << lastError();
  const RpFormItem* l = rpPage->items->first->next;
  EXPECT_EQ(l->kind, 'L');
  ASSERT_NE(l->lines, nullptr);
  EXPECT_NE(std::string(l->lines[0]).find("NAME"), std::string::npos) << l->lines[0];
}

TEST_F(ReportForm, TheExpressionSheetShowsTheLayoutOfItsValue) {
  addItem('C', 0, 0, 0, 9, "\"abc\"");
  addItem('C', 2, 0, 2, 9, "QTY+1");
  RpFormItem* text = rpPage->items->first;
  RpFormItem* number = text->next;
  OptRec* list = rpFormSheetLoad(text, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list->opt_label), err(RPM_CALC_SHEET_TITLE));
  EXPECT_EQ(optKind(optFind(list, 7)->opt_type), 'u');  // no kind for a text
  optListFree(list, nullptr);
  list = rpFormSheetLoad(number, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(optKind(optFind(list, 7)->opt_type), 'm');
  EXPECT_EQ(optFind(list, 7)->opt_value, NFMT_K_NUMBER);
  EXPECT_EQ(optFind(list, 5)->opt_value, 2);  // a new item does not warn
  // Stored: right alignment, two decimals, warning on.
  optFind(list, 5)->opt_value = 1;
  optFind(list, 6)->opt_value = 3;
  optFind(list, 8)->opt_value = 2;
  rpFormSheetStore(number, list);
  optListFree(list, nullptr);
  EXPECT_EQ(number->option, '1');
  EXPECT_EQ(number->align, '3');
  EXPECT_EQ(number->format & 0xC00F, 0x8002);
}

// ---- The menu tables ---------------------------------------------------------------------------------

TEST(ReportMenus, EveryWordCompilesToItsCode) {
  struct Tree {
    const char* name;
    int number;
  } trees[] = {{"rpdefine.tree", RP_DEFINE_TABLE}, {"rptable.tree", RP_TABLE_TABLE}, {"rpform.tree", RP_FORM_TABLE},
                {"rpcolumn.tree", RP_COLUMN_TABLE}, {"rpband.tree", RP_BAND_TABLE},
                {"rpbandops.tree", RP_BAND_OPS_TABLE}};
  for (const Tree& t : trees) {
    SCOPED_TRACE(t.name);
    TreeBuilt built;
    std::vector<std::string> problems;
    ASSERT_TRUE(treeBuildFile((std::string(KORVE_SOURCE_ROOT "/resources/trees/") + t.name).c_str(), built, problems))
        << (problems.empty() ? "" : problems[0]);
    EXPECT_EQ(built.number, t.number);
    EXPECT_EQ(built.tests.size(), static_cast<size_t>(built.terminals));
    CmdTree tree{};
    ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
    const auto savedHooks = cmdHooks;
    cmdHooksReset();
    cmdCurrentTree = &tree;
    cmdSystemMode = 0;
    for (const TreeTest& tt : built.tests) {
      uint8_t out[CMD_OUT_MAX];
      const int n = cmdCompile(tt.command.c_str(), out, sizeof out);
      EXPECT_EQ(std::vector<uint8_t>(out, out + (n > 0 ? n : 0)), tt.bytes) << tt.command;
    }
    cmdCurrentTree = nullptr;
    cmdHooks = savedHooks;
  }
}
