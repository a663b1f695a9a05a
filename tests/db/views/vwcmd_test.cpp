// The standard-view command and LOAD VIEW, run from command streams: a view
// file written beside its database and loaded into the current window, and
// the refusals (an open database, a kept old file, a view already open, a bad
// name, a non-empty current view).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/file.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbviewcmd.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "view_support.h"

namespace {

// Runs dbCmdStdView and dbLoadViewCmd the way the interpreter would, by pointing the global
// cmdCursor at hand-built parameter bytes. The fixture swaps in a file-name hook and a silent
// status line, and its helpers build the stream, call the command and collect the error numbers
// shown. Tests then compare return values, messages, files on disk, the screen and the globals
// dbCurView, dbViewList and dbHandleList. A test that loads a view first writes the .vws file with
// stdView and makes a view current.
int buildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int noStatus(int, int) { return 1; }

class ViewCommands : public ViewTest {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  std::vector<uint8_t> code;
  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    dbUp.statusLine = noStatus;
  }
  void TearDown() override {
    // The cursor points into code, which dies with the fixture, so it must not outlive the test.
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    ViewTest::TearDown();
  }
  // The stock database of three records, closed again.
  void stock() {
    DbHandle* h = keyed("stock", {{"CODE", DB_T_TEXT, 10}, {"TITLE", DB_T_TEXT, 20}, {"PLACE", DB_T_TEXT, 30}}, {});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(storeNew(h, {"A1", "Bolt", "Rome"}), 1);
    ASSERT_EQ(storeNew(h, {"B2", "Nut", "Oslo"}), 1);
    ASSERT_EQ(storeNew(h, {"C3", "Washer", "Lima"}), 1);
    // Closed so that the command has to open the database itself; a handle left here would also
    // break the later check that dbHandleList is null.
    close(h);
  }
  // Lays out head bytes, CP_TEXT, the text with its ending zero, then the tail. For example,
  // loadView(1, "ab") gives 1, 1, CP_TEXT, 'a', 'b', 0, 0.
  void stream(std::vector<uint8_t> head, const std::string& text, std::vector<uint8_t> tail = {}) {
    code = head;
    code.push_back(CP_TEXT);
    code.insert(code.end(), text.begin(), text.end());
    code.push_back(0);
    code.insert(code.end(), tail.begin(), tail.end());
    // Set only after the last insert, since a growing vector may move its bytes.
    cmdCursor = code.data();
  }
  int stdView(const std::string& name) {
    stream({0}, name);
    return dbCmdStdView(42);
  }
  int loadView(int subOp, const std::string& name) {
    stream({static_cast<uint8_t>(subOp), 1}, name, {0});
    return dbLoadViewCmd(27);
  }
  // Keeps the order of showing and counts everything since the last messagesClear, so comparing
  // with a one-element vector also proves that no second error appeared.
  static std::vector<int> errors() {
    std::vector<int> out;
    for (const ShownMessage& m : messages())
      if (m.kind == DB_MSG_ERROR) out.push_back(m.number);
    return out;
  }
  // A file that cannot be opened gives an empty string, so a caller must check for that before
  // comparing contents.
  static std::string slurp(const std::string& p) {
    std::string s;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
      std::fclose(f);
    }
    return s;
  }
};

TEST_F(ViewCommands, TheStandardViewIsWrittenThenLoadedAndShown) {
  ASSERT_NO_FATAL_FAILURE(stock());
  messagesClear();
  stdView(path("stock"));
  EXPECT_TRUE(errors().empty());
  const std::string vws = path("stock.vws");
  ASSERT_TRUE(std::filesystem::exists(vws));
  int status = -1;
  const std::string out = runPython(KORVE_TEST_DATA "/view_read.py", {vws}, &status);
  EXPECT_EQ(status, 0) << out;
  size_t tables = 0, items = 0;
  // The leading newline ties the match to the start of a line, and ++at steps past the match just
  // counted so that the search moves on.
  for (size_t at = 0; (at = out.find("\ntable ", at)) != std::string::npos; ++at) ++tables;
  for (size_t at = 0; (at = out.find("\nitem ", at)) != std::string::npos; ++at) ++items;
  EXPECT_EQ(tables, 1u);
  EXPECT_EQ(items, 3u);
  EXPECT_EQ(dbHandleList, nullptr);  // the database was closed again

  DbView* start = view();
  ASSERT_EQ(vwSetCurrent(start), 1);
  ASSERT_EQ(loadView(1, path("stock")), 1);
  ASSERT_NE(dbCurView, nullptr);
  EXPECT_EQ(std::string(dbCurView->vw_name), vws);
  // The cursor must stop on the tail byte added by loadView, neither short of it nor beyond it.
  EXPECT_EQ(*cmdCursor, 0);  // the procedure-run byte stays
  const std::string bar(1, static_cast<char>(scrGraphChars[GCH_VERT]));
  const std::string screen = DbScreenTest::screenDump();
  // CODE is 10 wide, so its four letters are followed by six blanks before the bar; "A1" below
  // gets eight.
  EXPECT_NE(screen.find("CODE      " + bar + "TITLE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("A1        " + bar + "Bolt"), std::string::npos) << screen;
  EXPECT_NE(screen.find("C3        " + bar + "Washer"), std::string::npos) << screen;
  EXPECT_EQ(dbCurView->vw_hasentry, 1);
}

TEST_F(ViewCommands, ADatabaseThatIsNotThereGivesTheReadersMessageOnly) {
  messagesClear();
  stdView(path("nowhere"));
  const std::vector<int> shown = errors();
  ASSERT_EQ(shown.size(), 1u);
  // The single error must come from opening the database; the command must not report its own
  // instead.
  EXPECT_NE(shown[0], VWM_STD_VIEW);
  EXPECT_FALSE(std::filesystem::exists(path("nowhere.vws")));
  EXPECT_EQ(dbHandleList, nullptr);
}

TEST_F(ViewCommands, RefusalsLeaveEverythingAsItWas) {
  ASSERT_NO_FATAL_FAILURE(stock());
  ASSERT_EQ(stdView(path("stock")), 1);
  const std::string vws = path("stock.vws");
  const std::string first = slurp(vws);
  ASSERT_FALSE(first.empty());
  // Any answer but the first to the replace question keeps the old file.
  std::filesystem::last_write_time(vws, std::filesystem::file_time_type{});
  // Queued before the command runs, because the question is answered from inside it.
  type("n");
  stdView(path("stock"));
  EXPECT_EQ(std::filesystem::last_write_time(vws), std::filesystem::file_time_type{});
  EXPECT_EQ(slurp(vws), first);
  // Loaded, the view is open: LOAD VIEW again gives 2062, and the standard
  // view command on its database 2075.
  DbView* start = view();
  ASSERT_EQ(vwSetCurrent(start), 1);
  ASSERT_EQ(loadView(1, path("stock")), 1);
  messagesClear();
  EXPECT_EQ(loadView(1, path("stock")), 0);
  EXPECT_EQ(errors(), std::vector<int>{DBV_ALREADY_OPEN});
  messagesClear();
  stdView(path("stock"));
  EXPECT_EQ(errors(), std::vector<int>{DBV_OPEN});
  EXPECT_EQ(slurp(vws), first);
  messagesClear();
  EXPECT_EQ(loadView(1, ""), 0);
  EXPECT_EQ(errors(), std::vector<int>{VWM_BAD_NAME});
}

TEST_F(ViewCommands, SubOperationZeroKeepsTheViewInTheListOverANonEmptyView) {
  ASSERT_NO_FATAL_FAILURE(stock());
  ASSERT_EQ(stdView(path("stock")), 1);
  // A second name is needed, as loading stock.vws again would be refused as already open.
  std::filesystem::copy_file(path("stock.vws"), path("other.vws"));
  DbView* start = view();
  ASSERT_EQ(vwSetCurrent(start), 1);
  ASSERT_EQ(loadView(1, path("stock")), 1);
  DbView* shown = dbCurView;
  ASSERT_EQ(loadView(0, path("other")), 1);
  EXPECT_EQ(dbCurView, shown);
  bool listed = false;
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (std::string(v->vw_name) == path("other.vws")) listed = v->vw_window == nullptr;
  EXPECT_TRUE(listed);
}

}  // namespace
