// The standard view of a database: column widths and the last visible
// column, the table's and items' flags, names, date widths, the canvas of a
// view without a window, and the view file it writes, read back by the view
// reader and by the python reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dochdr.h"
#include "core/file.h"
#include "core/pwkey.h"
#include "core/mem.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "db/views/vwvalue.h"
#include "supervisor/base/state.h"
#include "view_support.h"

namespace {

// windowed() gives a test a view whose canvas size it knows, and vwBuildStandard then lays the
// database's fields out on that canvas. Given a FileRec, the build also writes the view file,
// which pyLines() reads back through the python reader, independently of vwReadFile.
class StandardView : public ViewTest {
 protected:
  // A view whose window shows cols columns and 10 rows.
  static DbView* windowed(int cols) {
    DbView* v = view();
    DbViewWindow* w = v->vw_window;
    // Both edges are inclusive: rows 3 to 12 make 10, and columns 2 to 1 + cols make cols, so 40
    // puts the right edge at 41.
    w->ww_top = 3;
    w->ww_bottom = 12;
    w->ww_left = 2;
    w->ww_right = static_cast<int16_t>(1 + cols);
    vwFitWindow(v);
    return v;
  }
  std::vector<std::string> pyLines(const std::string& p) {
    // Starting from -1 makes a run that leaves the status unset fail the check below.
    int status = -1;
    std::string out = runPython(KORVE_TEST_DATA "/view_read.py", {p}, &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
      size_t nl = out.find('\n', at);
      // A last line without a newline runs to the end of the output; at then passes out.size() and
      // the loop ends.
      if (nl == std::string::npos) nl = out.size();
      lines.push_back(out.substr(at, nl - at));
      at = nl + 1;
    }
    return lines;
  }
};

TEST_F(StandardView, WidthsFlagsAndTheLastVisibleColumn) {
  DbHandle* h = keyed("parts", {{"CODE", DB_T_TEXT, 10}, {"TITLE", DB_T_TEXT, 20}, {"PLACE", DB_T_NAME, 30}}, {});
  ASSERT_NE(h, nullptr);
  DbView* v = windowed(40);
  ASSERT_EQ(vwBuildStandard(v, h, nullptr, nullptr), 1);
  ASSERT_EQ(v->vw_nitems, 3);
  ASSERT_EQ(v->vw_ntables, 1);
  const int widths[] = {10, 20, 30};
  const int types[] = {DB_T_TEXT, DB_T_TEXT, DB_T_NAME};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v->vw_items[i].vi_width, widths[i]) << i;
    // The type sits from bit 10 upwards, so this part of the expected value differs by field while
    // the remaining bits are the same for all three items.
    EXPECT_EQ(v->vw_items[i].vi_flags, (types[i] << 10) | 0x4140) << i;
    EXPECT_EQ(v->vw_items[i].vi_fieldno, i);
    EXPECT_EQ(v->vw_items[i].vi_fileslot, 0);
  }
  EXPECT_STREQ(vwItemText(&v->vw_items[1], 0), "TITLE");
  const DbViewTable& t = v->vw_tables[0];
  // Of the 40 columns the first two items take 10 + 20 = 30; the third would need 60, so index 1
  // is the last visible one although index 2 is the last column.
  EXPECT_EQ(t.vt_lastvis, 1);
  EXPECT_EQ(t.vt_lastcol, 2);
  EXPECT_EQ(t.vt_flags, 5);
  EXPECT_EQ(t.vt_colcur, 47);
  EXPECT_EQ(t.vt_currow, 1);
  EXPECT_STREQ(t.vt_name, "parts");
  EXPECT_TRUE(v->vw_flags & DB_VIEW_TABLE_MODE);
  EXPECT_EQ(v->vw_rows, 10);
  EXPECT_EQ(v->vw_cols, 40);
  EXPECT_EQ(v->vw_npos, 1);
  EXPECT_EQ(v->vw_pos[0].vp_kind, DB_POS_TABLE);
  EXPECT_EQ(v->vw_pos[0].vp_right, 40);
  EXPECT_EQ(v->vw_nfiles, 1);
  EXPECT_GT(v->vw_created, 0);
}

namespace vwstd_test {
// Number of allocations that may still succeed; a negative count means no limit.
int allocsLeft = -1;
void* failingAlloc(size_t size) {
  // The count stays at 0 once it gets there, so with 2 the third allocation fails and so does
  // every later one until the count is set again.
  if (allocsLeft == 0) return nullptr;
  if (allocsLeft > 0) --allocsLeft;
  return memAllocZero(size);
}
}  // namespace vwstd_test

TEST_F(StandardView, AFailedAllocationShowsItsMessageAndClearsTheView) {
  DbHandle* h = keyed("parts", {{"CODE", DB_T_TEXT, 10}, {"TITLE", DB_T_TEXT, 20}}, {});
  ASSERT_NE(h, nullptr);
  // Taken before any build, so that each failed build can be shown to give back its use of the
  // shared file state.
  const int users = h->fileState->refCount;
  // Every allocation in turn fails, until the view can be built.
  int built = 0;
  // The bound only keeps a build that never succeeds from looping for ever; built is then still 0
  // and the check after the loop fails.
  for (int k = 0; k < 100 && !built; ++k) {
    SCOPED_TRACE(k);
    DbView* v = windowed(40);
    messagesClear();
    vwstd_test::allocsLeft = k;
    // The hook goes in after windowed() has made the view and comes out before the checks, so the
    // countdown covers the build alone.
    vwAllocHook = vwstd_test::failingAlloc;
    built = vwBuildStandard(v, h, nullptr, nullptr);
    vwAllocHook = memAllocZero;
    vwstd_test::allocsLeft = -1;
    if (built) break;
    EXPECT_EQ(messagesCount(VWM_STD_VIEW, DB_MSG_ERROR), 1);
    EXPECT_EQ(v->vw_nitems, 0);
    EXPECT_EQ(v->vw_ntables, 0);
    EXPECT_EQ(v->vw_nfiles, 0);
    EXPECT_EQ(v->vw_pos, nullptr);
    EXPECT_EQ(h->fileState->refCount, users);
  }
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(messages().empty());
}

TEST_F(StandardView, WideTextsDatesAndNames) {
  DbHandle* h = keyed("Sales", {{"NOTE", DB_T_TEXT, 200}, {"WHEN", DB_T_DATE, 8}, {"AT", DB_T_TIME, 8}}, {});
  ASSERT_NE(h, nullptr);
  DbView* v = windowed(78);
  ASSERT_EQ(vwBuildStandard(v, h, nullptr, nullptr), 1);
  // A text of 200 is wider than the canvas, so its item is held to the 78 columns.
  EXPECT_EQ(v->vw_items[0].vi_width, 78);
  EXPECT_EQ(v->vw_items[1].vi_width, vwItemDisplayWidth(&v->vw_items[1]));
  EXPECT_GE(v->vw_items[1].vi_width, 10);
  // A time field stored with length 8 is given 9 columns.
  EXPECT_EQ(v->vw_items[2].vi_width, 9);
  // The name is the database's path with ".vws"; only the file name is lower-cased.
  const std::string want = path("Sales");
  const std::string name = v->vw_name;
  EXPECT_EQ(name, want.substr(0, want.rfind('/') + 1) + "sales.vws");
  EXPECT_STREQ(v->vw_tables[0].vt_name, "sales");
}

TEST_F(StandardView, WithoutAWindowTheCanvasIsTheWorkAreaInsideAFrame) {
  DbHandle* h = keyed("plain", {{"A", DB_T_TEXT, 5}}, {});
  ASSERT_NE(h, nullptr);
  DbView* v = view();
  DbViewWindow* w = v->vw_window;
  // The window was remembered above because the view no longer leads to it once detached; the test
  // must free it itself.
  vwSetWindow(v, nullptr);
  memFree(&w);
  ASSERT_EQ(vwBuildStandard(v, h, nullptr, nullptr), 1);
  // An inclusive span has last - first + 1 lines, and the frame takes two of them: 1 to 23 would
  // leave 21.
  EXPECT_EQ(v->vw_rows, ScreenLayout[LAY_LAST_ROW] - ScreenLayout[LAY_FIRST_ROW] - 1);
  EXPECT_EQ(v->vw_cols, ScreenLayout[LAY_LAST_COL] - ScreenLayout[LAY_FIRST_COL] - 1);
  EXPECT_EQ(v->vw_tables[0].vt_colx, nullptr);
  EXPECT_EQ(v->vw_tables[0].vt_lastvis, 0);  // a single narrow column: 0 is the last column
}

TEST_F(StandardView, AProtectedDatabaseGivesAProtectedViewWithItsCheckValue) {
  DbHandle* h = keyed("vault", {{"SECRETFIELD", DB_T_TEXT, 10}}, {});
  ASSERT_NE(h, nullptr);
  // The protection is set by hand on the open file state, which spares making an enciphered
  // database.
  h->fileState->protection = DB_PROT_CIPHER;
  CipherCtx c{};
  ASSERT_EQ(enPasswordSet(&c, "lock"), 1);
  c.method = 1;  // no routine: the document cipher is taken
  DbView* v = windowed(40);
  const std::string p = path("vault.vws");
  FileRec f{};
  ASSERT_TRUE(fileBuildName(p.c_str(), 0, nullptr, &f));
  // With a file to write, the answer is the number of bytes written, so more than 1 tells it apart
  // from the plain success of a build without a file.
  ASSERT_GT(vwBuildStandard(v, h, &f, &c), 1);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_PROTECTED);
  uint8_t expect[16];
  // The check value is worked out again from the same key and salt, which enPasswordSet put into
  // the context.
  ASSERT_EQ(pwCheckFromKey(c.key, c.salt, expect, 16), 1);
  EXPECT_EQ(std::memcmp(v->vw_pwcheck, expect, 16), 0);
  // Written enciphered: the field's name is not in the file.
  std::string bytes;
  if (FILE* fp = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) bytes.append(buf, n);
    std::fclose(fp);
  }
  // Without this, a file that could not be opened would leave bytes empty and the search below
  // would pass for the wrong reason.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("SECRETFIELD"), std::string::npos);
}

TEST_F(StandardView, TheViewFileReadsBackAsOneTableOfAllFields) {
  DbHandle* h = keyed("stock", {{"CODE", DB_T_TEXT, 10}, {"TITLE", DB_T_TEXT, 20}, {"PLACE", DB_T_TEXT, 30}}, {});
  ASSERT_NE(h, nullptr);
  DbView* v = windowed(40);
  const std::string p = path("stock.vws");
  FileRec f{};
  ASSERT_TRUE(fileBuildName(p.c_str(), 0, nullptr, &f));
  const int size = vwBuildStandard(v, h, &f, nullptr);
  ASSERT_GT(size, 1);
  EXPECT_EQ(static_cast<long>(std::filesystem::file_size(p)), size);
  int tables = 0, items = 0;
  for (const std::string& l : pyLines(p)) {
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    if (l.rfind("table ", 0) == 0) ++tables;
    if (l.rfind("item ", 0) == 0) ++items;
  }
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(items, 3);
  DbView* r = view();
  // vwReadFile is given no path here; the view's own name tells it which file to read.
  std::snprintf(r->vw_name, sizeof r->vw_name, "%s", p.c_str());
  ASSERT_EQ(vwReadFile(r, nullptr, 0), 1);
  EXPECT_EQ(r->vw_nitems, 3);
  EXPECT_EQ(r->vw_tables[0].vt_flags, 5);
  EXPECT_EQ(r->vw_items[2].vi_width, 30);
  // Written again over the old file, through the safe update.
  FileRec g{};
  ASSERT_TRUE(fileBuildName(p.c_str(), 0, nullptr, &g));
  DbView* again = windowed(40);
  EXPECT_GT(vwBuildStandard(again, h, &g, nullptr), 1);
}

}  // namespace
