// Record maintenance on real databases: DELETE's live mark and its
// refusals, CLOSE of one view and of all views with their transaction
// question, the automatic-number command with renumbering, and COMPRESS
// with and without dropping deleted records, its refusals and its failures
// (every file left as it was).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../commands/kit_engine.h"
#include "../commands/screen_support.h"
#include "../storage/pg_support.h"
#include "../views/view_support.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbmaint.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbviewcmd.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwfile.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/need_tool.h"

namespace dbmaint_test {

int buildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int statusNone(int, int) { return 1; }

std::string slurp(const std::string& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

void spit(const std::string& p, const std::string& bytes) {
  if (FILE* f = std::fopen(p.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Header fields at 2048: version, stamp (doubles), then record count,
// data start, automatic number, data end (32-bit).
int32_t headerLong(const std::string& data, int at) {
  return static_cast<int32_t>(memGetLong(reinterpret_cast<const uint8_t*>(data.data()) + 2048 + at));
}

// Record r's slot position from the position table.
long placeOf(const std::string& pix, int r) {
  return static_cast<long>(memGetLong(reinterpret_cast<const uint8_t*>(pix.data()) + 4 * r));
}

int commits = 0;
int countCommit(DbHandle* h) {
  ++commits;
  h->fileState->txActive = 0;
  return 1;
}

class DbMaint : public ViewTest {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  std::vector<uint8_t> code;
  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    dbUp.statusLine = statusNone;
    commits = 0;
    dbTxCommit = countCommit;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    ViewTest::TearDown();
  }
  void stream(std::vector<uint8_t> head, const std::string& text, std::vector<uint8_t> tail = {}) {
    code = head;
    code.push_back(CP_TEXT);
    code.insert(code.end(), text.begin(), text.end());
    code.push_back(0);
    code.insert(code.end(), tail.begin(), tail.end());
    cmdCursor = code.data();
  }
  // A closed database of n records: CODE "R1".."Rn" (unique key), NO an
  // automatic number (1..n), QTY = i.
  void numbered(const std::string& name, int n, bool keyOnNumber = false) {
    std::vector<std::vector<std::pair<int, int>>> keys = {{{0, 6}}};
    if (keyOnNumber) keys.push_back({{1, 8}});
    DbHandle* h = keyed(name, {{"CODE", DB_T_TEXT, 6}, {"NO", DB_T_AUTONUM, 8}, {"QTY", DB_T_NUMBER, 8}}, keys);
    ASSERT_NE(h, nullptr);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(storeNew(h, {"R" + std::to_string(i), "", std::to_string(i)}), 1);
    close(h);
  }
  // The database's standard view, loaded into the current window.
  DbView* loaded(const std::string& name) {
    if (!dbCurView) vwSetCurrent(view());
    stream({0}, path(name));
    if (!dbCmdStdView(42)) {
      ADD_FAILURE() << "standard view";
      return nullptr;
    }
    stream({1, 1}, path(name), {0});
    if (!dbLoadViewCmd(27)) {
      ADD_FAILURE() << "load view";
      return nullptr;
    }
    return dbCurView;
  }
  int lastMessage() { return messages().empty() ? 0 : messages().back().number; }
  int compress(const std::string& name, int drop) {
    stream({}, name.empty() ? std::string() : path(name));
    return dbCompressCmd(drop, DB_STORE_OWN, "", "", "", 0);
  }
  int counter(double value, int renumber, const std::string& name) {
    stream({}, name);
    return dbCounterRun(value, renumber);
  }
  // Every file of the database, for byte comparisons.
  std::string files(const std::string& name) {
    return slurp(path(name + ".db")) + "|" + slurp(path(name + ".pix")) + "|" + slurp(path(name + ".key"));
  }
};

// ---- DELETE ---------------------------------------------------------------------------------

TEST_F(DbMaint, DeleteSubOperationsWriteOnlyTheFlagsByte) {
  ASSERT_NO_FATAL_FAILURE(numbered("stock", 3));
  DbView* v = loaded("stock");
  ASSERT_NE(v, nullptr);
  DbHandle* h = v->vw_files[0];
  ASSERT_EQ(h->curBuf->recNumber, 1);
  dbHandleSave(h);
  const long flag = placeOf(slurp(path("stock.pix")), 1) + 1;
  const std::string first = slurp(path("stock.db"));
  struct Step {
    int subOp, live;
  };
  // 1 on a live record and 2 on a deleted one change nothing and answer 1.
  const Step steps[] = {{1, 1}, {2, 0}, {2, 0}, {1, 1}, {0, 0}, {0, 1}};
  for (const Step& s : steps) {
    EXPECT_EQ(dbDeleteRun(s.subOp, 0), 1) << s.subOp;
    dbHandleSave(h);
    std::string now = slurp(path("stock.db"));
    ASSERT_EQ(now.size(), first.size());
    EXPECT_EQ(static_cast<uint8_t>(now[static_cast<size_t>(flag)]), s.live ? 0 : 0x80) << s.subOp;
    now[static_cast<size_t>(flag)] = first[static_cast<size_t>(flag)];
    EXPECT_EQ(now, first) << "only the flags byte changes";
    EXPECT_EQ(h->curBuf->live, s.live);
    EXPECT_EQ(dbRecIsLive(h, 1), s.live);
    EXPECT_EQ(dbRecIsLive(h, 2), 1);
    EXPECT_FALSE(regionLockedElsewhere(path("stock.db"), flag - 1, 1)) << "the record lock is given back";
  }
}

// Deleting a database on a server: the question first (No asks nothing of
// the kit); a server that cannot be reached answers 2420, and the command
// itself still answers 1.
TEST_F(DbMaint, ServerDeleteAsksFirstAndReportsAServerItCannotReach) {
  LocalKitEngine kit;
  const std::string server = "127.0.0.1:" + std::to_string(pgTestFreePort());
  auto texts = [this](const std::vector<std::string>& t) {
    code.clear();
    for (const std::string& s : t) {
      code.push_back(CP_TEXT);
      code.insert(code.end(), s.begin(), s.end());
      code.push_back(0);
    }
    cmdCursor = code.data();
  };
  struct Case {
    const char* reply;
    int message;
  } cases[] = {{"n", 0}, {"y", DBM_KIT_DELETE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    texts({server, "someone", "secret", "/far/ledger"});
    type(c.reply);
    messagesClear();
    EXPECT_EQ(dbDeleteRun(4, 0), 1);
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_TRUE(keys().empty());  // no log-on prompt for a server that does not answer
    EXPECT_EQ(dbHandleList, nullptr);
  }
}

TEST_F(DbMaint, DeleteRefusals) {
  // No database in the current view: 0 and nothing shown.
  vwSetCurrent(view());
  messagesClear();
  EXPECT_EQ(dbDeleteRun(0, 0), 0);
  EXPECT_TRUE(messages().empty());
  ASSERT_NO_FATAL_FAILURE(numbered("stock", 2));
  DbView* v = loaded("stock");
  ASSERT_NE(v, nullptr);
  // A table row without a focused table, or in a view shown as one table: 2310.
  dbCurTable = nullptr;
  messagesClear();
  EXPECT_EQ(dbDeleteRun(3, 0), 0);
  EXPECT_EQ(lastMessage(), DBM_NO_TABLE);
  DbViewTable table{};
  dbCurTable = &table;
  v->vw_flags |= DB_VIEW_TABLE_MODE;
  messagesClear();
  EXPECT_EQ(dbDeleteRun(3, 0), 0);
  EXPECT_EQ(lastMessage(), DBM_NO_TABLE);
  v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_TABLE_MODE);
  dbCurTable = nullptr;

  // Another process holds the record's lock byte: the wait ends with 2098
  // (test clock) and the file is unchanged.
  DbHandle* h = v->vw_files[0];
  dbHandleSave(h);
  const long place = placeOf(slurp(path("stock.pix")), 1);
  const std::string before = slurp(path("stock.db"));
  LockHolder other;
  if (!other.start(path("stock.db"), {{place, 1}})) KORVE_MISSING("python3 is missing (package python3)");
  messagesClear();
  EXPECT_EQ(dbDeleteRun(2, 0), 0);
  EXPECT_EQ(messagesCount(DBM_LOCKED), 1);
  other.release();
  dbHandleSave(h);
  EXPECT_EQ(slurp(path("stock.db")), before);
  EXPECT_EQ(dbRecIsLive(h, 1), 1);
}

// ---- CLOSE ----------------------------------------------------------------------------------

TEST_F(DbMaint, CloseOneViewByNameOrTheCurrentOne) {
  ASSERT_NO_FATAL_FAILURE(numbered("stock", 2));
  DbView* v = loaded("stock");
  ASSERT_NE(v, nullptr);
  // A name no view shows: 2316, nothing closed.
  stream({1}, "nosuch");
  messagesClear();
  dbCloseCmd(33);
  EXPECT_EQ(lastMessage(), DBM_VIEW_NOT_OPEN);
  EXPECT_EQ(dbCurView->vw_nfiles, 1);
  // A modified record is written back before the view goes.
  DbHandle* h = v->vw_files[0];
  ASSERT_EQ(dbViewRecLock(v, 0, 0), 1);
  putText(h, 0, "CHG");
  v->vw_flags |= DB_VIEW_MODIFIED;
  // The empty name: the current view. The window keeps an empty view
  // named by message 1.
  stream({1}, "");
  EXPECT_EQ(dbCloseCmd(33), 1);
  ASSERT_NE(dbCurView, nullptr);
  EXPECT_EQ(dbCurView->vw_nfiles, 0);
  EXPECT_EQ(std::string(dbCurView->vw_name), text(DBM_UNNAMED_VIEW));
  EXPECT_EQ(dbHandleList, nullptr);
  int r = -1;
  DbHandle* again = open("stock", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(readRec(again, 1), 1);
  EXPECT_EQ(textOf(again, 0), "CHG");
  close(again);
}

TEST_F(DbMaint, CloseAllAsksAboutOpenTransactionsBeforeFreeingAny) {
  ASSERT_NO_FATAL_FAILURE(numbered("a", 1));
  ASSERT_NO_FATAL_FAILURE(numbered("b", 1));
  DbView* va = loaded("a");
  ASSERT_NE(va, nullptr);
  DbView* vb = loaded("b");
  ASSERT_NE(vb, nullptr);
  ASSERT_NE(va, vb);
  va->vw_files[0]->fileState->txActive = 1;
  vb->vw_files[0]->fileState->txActive = 1;
  // Yes for the first view asked, no for the second: one commit, every view kept.
  type("yn");
  stream({0}, "");
  cmdCursor = code.data();
  dbCloseCmd(33);
  EXPECT_TRUE(keys().empty()) << "asked twice";
  EXPECT_EQ(commits, 1);
  int withFiles = 0;
  for (DbView* v = dbViewList; v; v = v->vw_next) withFiles += v->vw_nfiles > 0;
  EXPECT_EQ(withFiles, 2);
  // With no transaction left open every view goes; one empty view stays.
  va->vw_files[0]->fileState->txActive = 0;
  vb->vw_files[0]->fileState->txActive = 0;
  cmdCursor = code.data();
  EXPECT_EQ(dbCloseCmd(33), 1);
  ASSERT_NE(dbCurView, nullptr);
  EXPECT_EQ(dbHandleList, nullptr);
  for (DbView* v = dbViewList; v; v = v->vw_next) EXPECT_EQ(v->vw_nfiles, 0);
}

TEST_F(DbMaint, DropTakesTheCopiesOfASharedFormAlong) {
  ASSERT_NO_FATAL_FAILURE(numbered("stock", 1));
  DbView* a = loaded("stock");
  ASSERT_NE(a, nullptr);
  auto listed = [](DbView* v) {
    for (DbView* o = dbViewList; o; o = o->vw_next)
      if (o == v) return true;
    return false;
  };
  // Without the all flag a copy in another window takes only itself.
  DbView* d = vwDuplicate(a, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(a->vw_flags & DB_VIEW_SHARED);
  dbViewDrop(d, 0);
  EXPECT_FALSE(listed(d));
  EXPECT_TRUE(listed(a));
  EXPECT_EQ(a->vw_nfiles, 1);
  // The marked view takes its copies along, and keeps its window as an empty view.
  DbView* d2 = vwDuplicate(a, nullptr);
  ASSERT_NE(d2, nullptr);
  dbViewDrop(a, 1);
  EXPECT_FALSE(listed(d2));
  EXPECT_TRUE(listed(a));
  EXPECT_EQ(a->vw_nfiles, 0);
  EXPECT_FALSE(a->vw_flags & DB_VIEW_SHARED);
}

// ---- Automatic numbers ----------------------------------------------------------------------

TEST_F(DbMaint, NextNumberRangeAndTruncation) {
  ASSERT_NO_FATAL_FAILURE(numbered("num", 3));
  DbView* v = loaded("num");
  ASSERT_NE(v, nullptr);
  DbHandle* h = v->vw_files[0];
  DbFileState* fs = h->fileState;
  ASSERT_EQ(fs->autoNumber, 3);
  for (double bad : {0.0, -1.0, 2000000001.0}) {
    messagesClear();
    EXPECT_EQ(counter(bad, 0, "num"), 0) << bad;
    EXPECT_EQ(lastMessage(), DBM_COUNTER_RANGE) << bad;
    EXPECT_EQ(fs->autoNumber, 3);
  }
  EXPECT_EQ(counter(2000000000.0, 0, "num"), 1);
  EXPECT_EQ(fs->autoNumber, 1999999999);
  EXPECT_EQ(counter(7.9, 0, "num"), 1);
  EXPECT_EQ(fs->autoNumber, 6);
  messagesClear();
  EXPECT_EQ(counter(5, 0, "other"), 0);
  EXPECT_EQ(lastMessage(), DBM_NOT_IN_VIEW);
  // The records keep their numbers; the next new one takes 7.
  ASSERT_EQ(storeNew(h, {"NEW", "", "1"}), 1);
  EXPECT_EQ(numberOf(h, 1), 7);
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(readRec(h, r), 1);
    EXPECT_EQ(numberOf(h, 1), r);
  }
}

TEST_F(DbMaint, RenumberingInRecordOrderWrapsAndKeepsUniqueKeys) {
  struct Case {
    int n;
    double start;
    std::vector<double> values;
    double next;
  };
  const Case cases[] = {
      {5, 10, {10, 11, 12, 13, 14}, 15},
      {3, 1999999999, {1999999999, 2000000000, 1}, 2},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string name = "ren" + std::to_string(k++);
    ASSERT_NO_FATAL_FAILURE(numbered(name, c.n, true));
    DbView* v = loaded(name);
    ASSERT_NE(v, nullptr);
    DbHandle* h = v->vw_files[0];
    EXPECT_EQ(counter(c.start, 1, name), 1);
    for (int r = 1; r <= c.n; ++r) {
      ASSERT_EQ(readRec(h, r), 1);
      EXPECT_EQ(numberOf(h, 1), c.values[static_cast<size_t>(r - 1)]) << name << " record " << r;
      EXPECT_EQ(textOf(h, 0), "R" + std::to_string(r));
      // Found under its new number and under its code.
      char num[32];
      std::snprintf(num, sizeof num, "%.0f", c.values[static_cast<size_t>(r - 1)]);
      EXPECT_EQ(findKey(h, 1, {num}), r);
      EXPECT_EQ(findKey(h, 0, {"R" + std::to_string(r)}), r);
    }
    ASSERT_EQ(storeNew(h, {"NEW", "", "1"}), 1);
    EXPECT_EQ(numberOf(h, 1), c.next);
    stream({1}, "");
    dbCloseCmd(33);
  }
}

// ---- COMPRESS -------------------------------------------------------------------------------

TEST_F(DbMaint, CompressDropsDeletedRecordsAndRenumbers) {
  ASSERT_NO_FATAL_FAILURE(numbered("c", 10));
  int r = -1;
  DbHandle* h = open("c", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  for (int d : {3, 5, 9}) {
    ASSERT_EQ(readRec(h, d), 1);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
  }
  close(h);
  const size_t before = slurp(path("c.db")).size();
  type("y");
  EXPECT_EQ(compress("c", 1), 1);
  EXPECT_LT(slurp(path("c.db")).size(), before);
  EXPECT_FALSE(std::filesystem::exists(path("ckltmp.db")));
  h = open("c", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(h->fileState->recCount, 7);
  EXPECT_EQ(h->fileState->autoNumber, 10);
  const int kept[] = {1, 2, 4, 6, 7, 8, 10};
  for (int i = 1; i <= 7; ++i) {
    ASSERT_EQ(readRec(h, i), 1);
    const int was = kept[i - 1];
    EXPECT_EQ(textOf(h, 0), "R" + std::to_string(was));
    EXPECT_EQ(numberOf(h, 1), was) << "automatic numbers stay";
    EXPECT_EQ(h->curBuf->live, 1);
    EXPECT_EQ(findKey(h, 0, {"R" + std::to_string(was)}), i);
  }
  EXPECT_EQ(findKey(h, 0, {"R3"}), 0);
  close(h);
}

TEST_F(DbMaint, CompressKeepingDeletedRecordsRebuildsLostFilesAndCountsStrayImages) {
  ASSERT_NO_FATAL_FAILURE(numbered("k", 6));
  int r = -1;
  DbHandle* h = open("k", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(readRec(h, 2), 1);
  ASSERT_EQ(dbRecDeleteToggle(h), 1);
  close(h);
  // The header counts 5 of the 6 whole images (a store cut short before its
  // count), and the key file and position table are gone.
  std::string data = slurp(path("k.db"));
  memPutLong(reinterpret_cast<uint8_t*>(&data[0]) + 2048 + 16, 5);
  spit(path("k.db"), data);
  std::filesystem::remove(path("k.key"));
  std::filesystem::remove(path("k.pix"));
  EXPECT_EQ(compress("k", 0), 1);
  h = open("k", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(h->fileState->recCount, 6);
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(readRec(h, i), 1);
    EXPECT_EQ(textOf(h, 0), "R" + std::to_string(i));
    EXPECT_EQ(h->curBuf->live, i == 2 ? 0 : 1);
    EXPECT_EQ(findKey(h, 0, {"R" + std::to_string(i)}), i);
  }
  close(h);
}

TEST_F(DbMaint, CompressRefusalsAndFailuresLeaveEveryFileAsItWas) {
  ASSERT_NO_FATAL_FAILURE(numbered("f", 4));
  const std::string first = files("f");
  // No to the drop question.
  type("n");
  EXPECT_EQ(compress("f", 1), 0);
  EXPECT_EQ(files("f"), first);
  // No name.
  messagesClear();
  EXPECT_EQ(compress("", 0), 0);
  EXPECT_EQ(lastMessage(), DBM_NO_FILE_NAME);
  // Open in this program.
  int r = -1;
  DbHandle* h = open("f", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  messagesClear();
  EXPECT_EQ(compress("f", 0), 0);
  EXPECT_EQ(lastMessage(), DBM_DB_OPEN);
  close(h);
  EXPECT_EQ(files("f"), first);
  // A damaged record head part-way: the scan fails, 2026, the old files stay
  // and no work file is left.
  std::string data = slurp(path("f.db"));
  const long third = placeOf(slurp(path("f.pix")), 3);
  memPutShort(reinterpret_cast<uint8_t*>(&data[0]) + third + 2, 30000);
  spit(path("f.db"), data);
  const std::string damaged = files("f");
  messagesClear();
  EXPECT_EQ(compress("f", 0), 0);
  EXPECT_EQ(messagesCount(DBM_COMPRESS_FAILED), 1);
  EXPECT_EQ(files("f"), damaged);
  for (const char* ext : {".db", ".pix", ".key"}) EXPECT_FALSE(std::filesystem::exists(path(std::string("fkltmp") + ext)));
  spit(path("f.db"), first.substr(0, first.find('|')));
  // Another process holds a sharer slot: the exclusive open is refused.
  LockHolder other;
  if (!other.start(path("f.db"), {{DB_SLOT_FIRST, 1}})) KORVE_MISSING("python3 is missing (package python3)");
  messagesClear();
  EXPECT_EQ(compress("f", 0), 0);
  EXPECT_FALSE(messages().empty());
  other.release();
  EXPECT_EQ(files("f"), first);
}

TEST_F(DbMaint, AnOpenFinishesOrDropsACompressCutShort) {
  ASSERT_NO_FATAL_FAILURE(numbered("w", 3));
  const std::string first = files("w");
  // Cut before the commit: the work files are dropped, the database is as it was.
  spit(path("wkltmp.db"), "partial");
  spit(path("wkltmp.pix"), "partial");
  int r = -1;
  DbHandle* h = open("w", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  close(h);
  EXPECT_FALSE(std::filesystem::exists(path("wkltmp.db")));
  EXPECT_FALSE(std::filesystem::exists(path("wkltmp.pix")));
  // Cut after the data file's rename: the work position table and key file take their places.
  std::filesystem::rename(path("w.pix"), path("wkltmp.pix"));
  std::filesystem::rename(path("w.key"), path("wkltmp.key"));
  spit(path("w.pix"), "stale");
  h = open("w", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(readRec(h, 3), 1);
  EXPECT_EQ(textOf(h, 0), "R3");
  EXPECT_EQ(findKey(h, 0, {"R2"}), 2);
  close(h);
  EXPECT_FALSE(std::filesystem::exists(path("wkltmp.pix")));
}

// Killed at moments spread over the run, a compress leaves either the old
// database or the new one: every record reads back as it was (in the old
// numbering or the new), and every key finds its own record.
TEST_F(DbMaint, CompressKilledAtAnyMomentLosesNoRecord) {
  ASSERT_NO_FATAL_FAILURE(numbered("kill", 120));
  int r = -1;
  DbHandle* h = open("kill", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  for (int d = 5; d <= 120; d += 10) {
    ASSERT_EQ(readRec(h, d), 1);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
  }
  close(h);
  const std::string data = slurp(path("kill.db")), pix = slurp(path("kill.pix")), key = slurp(path("kill.key"));
  int sawOld = 0, sawNew = 0;
  // The last run is not killed: it must finish.
  for (int delayUs : {0, 300, 900, 2000, 4000, 7000, 12000, 20000, 40000, -1}) {
    SCOPED_TRACE(delayUs);
    spit(path("kill.db"), data);
    spit(path("kill.pix"), pix);
    spit(path("kill.key"), key);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(dbCompressFile(path("kill.db").c_str(), 1, 0, "", "", "", 0) ? 0 : 1);
    int status = 0;
    if (delayUs >= 0) {
      usleep(static_cast<useconds_t>(delayUs));
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    } else {
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    h = open("kill", FM_RW_SHARED, &r);
    ASSERT_EQ(r, 0);
    const int32_t count = h->fileState->recCount;
    ASSERT_TRUE(count == 120 || count == 108) << count;
    (count == 120 ? sawOld : sawNew)++;
    int i = 0;
    for (int was = 1; was <= 120; ++was) {
      const bool deleted = was % 10 == 5;
      if (count == 108 && deleted) {
        EXPECT_EQ(findKey(h, 0, {"R" + std::to_string(was)}), 0);
        continue;
      }
      ++i;
      ASSERT_EQ(readRec(h, i), 1);
      EXPECT_EQ(textOf(h, 0), "R" + std::to_string(was));
      EXPECT_EQ(numberOf(h, 1), was);
      EXPECT_EQ(h->curBuf->live, deleted ? 0 : 1);
      EXPECT_EQ(findKey(h, 0, {"R" + std::to_string(was)}), i);
    }
    close(h);
  }
  EXPECT_GT(sawNew, 0);
}

}  // namespace dbmaint_test

namespace dbmaint_test {

// ---- PASSWORD -------------------------------------------------------------------------------

class DbPassword : public DbMaint {
 protected:
  // The bytes of the data file from where the records begin.
  std::string records(const std::string& name) {
    const std::string d = slurp(path(name + ".db"));
    const int32_t start = headerLong(d, 20);
    return start > 0 && static_cast<size_t>(start) <= d.size() ? d.substr(static_cast<size_t>(start)) : std::string();
  }
  // The database's view loaded while it asks for its password (each open may).
  DbView* loadedWith(const std::string& name, const std::string& password) {
    passwordAnswers() = {{true, password}, {true, password}, {true, password}};
    DbView* v = loaded(name);
    passwordAnswers().clear();
    return v;
  }
  int protection(const std::string& name) { return static_cast<uint8_t>(slurp(path(name + ".db"))[2048 + 37]); }
  // Changes the password of the view's first file through the command's stream.
  int change(int action, int kind, const std::string& name) {
    stream({0, static_cast<uint8_t>(action)}, name, action ? std::vector<uint8_t>{} : std::vector<uint8_t>{static_cast<uint8_t>(kind)});
    return dbPasswordCmd(31);
  }
  // Every record of a closed database reads back as numbered() made it and
  // its key finds it; the answers prove the password when it asks for one.
  void checkRecords(const std::string& name, int n, std::vector<PasswordAnswer> answers) {
    freeAll();
    passwordAnswers() = answers;
    int r = -1;
    DbHandle* h = open(name, FM_RW_SHARED, &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(h->fileState->recCount, n);
    for (int i = 1; i <= n; ++i) {
      ASSERT_EQ(readRec(h, i), 1);
      EXPECT_EQ(textOf(h, 0), "R" + std::to_string(i));
      EXPECT_EQ(numberOf(h, 2), i);
      EXPECT_EQ(findKey(h, 0, {"R" + std::to_string(i)}), i);
    }
    close(h);
  }
};

// Set, change, encipher and remove in turn: a check-only password leaves
// every record byte as it was and asks no question; enciphering asks
// first and leaves no record text in the file; removing it brings back
// the very bytes the records had.
TEST_F(DbPassword, SetChangeEncipherAndRemove) {
  ASSERT_NO_FATAL_FAILURE(numbered("pw", 5));
  const std::string plain = records("pw");
  ASSERT_NE(plain.find("R3"), std::string::npos);
  const std::string checkBefore = slurp(path("pw.db")).substr(2088, 16);

  ASSERT_NE(loaded("pw"), nullptr);
  type("old\rold\r");
  messagesClear();
  EXPECT_EQ(change(0, 1, "pw"), 1);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(messagesCount(DBM_REENCIPHER_ASK), 0);
  EXPECT_EQ(protection("pw"), 1);
  EXPECT_NE(slurp(path("pw.db")).substr(2088, 16), checkBefore);
  EXPECT_EQ(records("pw"), plain);
  EXPECT_FALSE(std::filesystem::exists(path("pwkltmp.db")));
  ASSERT_NO_FATAL_FAILURE(checkRecords("pw", 5, {{true, "wrong"}, {true, "old"}}));
  EXPECT_EQ(passwordPrompts(), 2);

  // Another check-only password: the old one is proved first.
  ASSERT_NE(loadedWith("pw", "old"), nullptr);
  passwordAnswers() = {{true, "old"}};
  type("two\rtwo\r");
  EXPECT_EQ(change(0, 1, "pw"), 1);
  EXPECT_TRUE(passwordAnswers().empty());
  EXPECT_EQ(records("pw"), plain);
  ASSERT_NO_FATAL_FAILURE(checkRecords("pw", 5, {{true, "old"}, {true, "two"}}));

  // Enciphered: question 1213, the old password, the new one.
  ASSERT_NE(loadedWith("pw", "two"), nullptr);
  passwordAnswers() = {{true, "two"}};
  type("ythree\rthree\r");
  EXPECT_EQ(change(0, 2, "pw"), 1);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(protection("pw"), 2);
  const std::string ciphered = records("pw");
  EXPECT_EQ(ciphered.size(), plain.size()) << "records keep their places";
  EXPECT_EQ(ciphered.find("R3"), std::string::npos);
  EXPECT_EQ(slurp(path("pw.db")).find("CODE"), std::string::npos) << "the definition is enciphered too";
  ASSERT_NO_FATAL_FAILURE(checkRecords("pw", 5, {{true, "three"}}));

  // Removed: the records are plain again, byte for byte, and no password is asked.
  ASSERT_NE(loadedWith("pw", "three"), nullptr);
  passwordAnswers() = {{true, "three"}};
  type("y");
  EXPECT_EQ(change(1, 0, "pw"), 1);
  EXPECT_EQ(protection("pw"), 0);
  EXPECT_EQ(records("pw"), plain);
  const int before = passwordPrompts();
  ASSERT_NO_FATAL_FAILURE(checkRecords("pw", 5, {}));
  EXPECT_EQ(passwordPrompts(), before);
}

// Whatever stops the command leaves every file of the database as it was.
TEST_F(DbPassword, RefusalsChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(numbered("pw", 3));
  ASSERT_NE(loaded("pw"), nullptr);
  type("old\rold\r");
  ASSERT_EQ(change(0, 1, "pw"), 1);
  freeAll();
  DbView* v = loadedWith("pw", "old");
  ASSERT_NE(v, nullptr);
  dbHandleSave(v->vw_files[0]);
  const std::string first = files("pw");
  struct Case {
    const char* what;
    std::string typed;
    std::vector<PasswordAnswer> answers;
    int action, kind;
    std::string name;
    int message;  // shown, or 0
  } cases[] = {
      {"three wrong old passwords", "", {{true, "a"}, {true, "b"}, {true, "c"}}, 0, 1, "pw", DBM_PW_WRONG},
      {"the old password left with Escape", "", {{false, "", 763}}, 0, 1, "pw", 0},
      {"no to the question", "n", {}, 0, 2, "pw", 0},
      {"the new password left with Escape", "\x1b", {{true, "old"}}, 0, 1, "pw", 0},
      {"a file the view does not have", "", {}, 0, 1, "other", DBM_NOT_IN_VIEW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys().clear();
    type(c.typed);
    passwordAnswers() = c.answers;
    messagesClear();
    EXPECT_EQ(change(c.action, c.kind, c.name), 0);
    if (c.message) {
      EXPECT_EQ(messagesCount(c.message), 1);
    }
    dbHandleSave(v->vw_files[0]);
    EXPECT_EQ(files("pw"), first);
    EXPECT_FALSE(std::filesystem::exists(path("pwkltmp.db")));
  }
  // A database shared by another handle: 2303.
  v->vw_files[0]->fileState->refCount = 2;
  messagesClear();
  EXPECT_EQ(change(0, 1, "pw"), 0);
  EXPECT_EQ(messagesCount(DBM_HANDLE_SHARED), 1);
  v->vw_files[0]->fileState->refCount = 1;
  // Failures part-way: the work key file cannot be made (after the records
  // were enciphered into the copy), or a record head is damaged.
  static int (*plainOpen)(FileRec*) = nullptr;
  plainOpen = fileHooks.open;
  fileHooks.open = [](FileRec* f) { return std::strstr(f->path, "kltmp.key") ? 0 : plainOpen ? plainOpen(f) : 1; };
  keys().clear();
  type("ynew\rnew\r");
  passwordAnswers() = {{true, "old"}};
  EXPECT_EQ(change(0, 2, "pw"), 0);
  fileHooks.open = plainOpen;
  dbHandleSave(v->vw_files[0]);
  EXPECT_EQ(files("pw"), first);
  EXPECT_FALSE(std::filesystem::exists(path("pwkltmp.db")));
  EXPECT_FALSE(std::filesystem::exists(path("pwkltmp.key")));
  ASSERT_EQ(readRec(v->vw_files[0], 3), 1) << "the handle reads the old files again";
  EXPECT_EQ(textOf(v->vw_files[0], 0), "R3");
  freeAll();
  std::string data = slurp(path("pw.db"));
  memPutShort(reinterpret_cast<uint8_t*>(&data[0]) + placeOf(slurp(path("pw.pix")), 2) + 2, 30000);
  spit(path("pw.db"), data);
  v = loadedWith("pw", "old");
  ASSERT_NE(v, nullptr);
  dbHandleSave(v->vw_files[0]);
  const std::string damaged = files("pw");
  keys().clear();
  type("ynew\rnew\r");
  passwordAnswers() = {{true, "old"}};
  messagesClear();
  EXPECT_EQ(change(0, 2, "pw"), 0);
  EXPECT_EQ(messagesCount(DBM_READ), 1);
  dbHandleSave(v->vw_files[0]);
  EXPECT_EQ(files("pw"), damaged);
  EXPECT_FALSE(std::filesystem::exists(path("pwkltmp.db")));
  // A view without a database: 2016.
  freeAll();
  vwSetCurrent(view());
  messagesClear();
  EXPECT_EQ(change(0, 1, "pw"), 0);
  EXPECT_EQ(messagesCount(DBM_NO_VIEW_DB), 1);
  EXPECT_EQ(files("pw"), damaged);
}

// The view file's own password: set, then asked when the view is read,
// then removed after the current one was given.
TEST_F(DbPassword, TheViewFilesPassword) {
  ASSERT_NO_FATAL_FAILURE(numbered("vp", 2));
  DbView* v = loaded("vp");
  ASSERT_NE(v, nullptr);
  const std::string file = v->vw_name;
  type("key\rkey\r");
  stream({1, 0}, "");
  EXPECT_EQ(dbPasswordCmd(31), 1);
  EXPECT_TRUE(keys().empty());
  EXPECT_NE(dbCurView->vw_flags & DB_VIEW_PROTECTED, 0);
  EXPECT_EQ(dbCurView->vw_nfiles, 1);
  EXPECT_EQ(slurp(file).find("CODE"), std::string::npos) << "the view file is enciphered";
  // Reading it asks the password; removing it asks once more, at the re-read.
  DbView* other = view();
  std::snprintf(other->vw_name, sizeof other->vw_name, "%s", file.c_str());
  type("key\r");
  EXPECT_EQ(vwReadFile(other, nullptr, 0), 1);
  EXPECT_TRUE(keys().empty());
  vwFree(other);
  vwSetCurrent(v);
  type("key\r");
  stream({1, 1}, "");
  EXPECT_EQ(dbPasswordCmd(31), 1);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(dbCurView->vw_flags & DB_VIEW_PROTECTED, 0);
  EXPECT_NE(slurp(file).find("CODE"), std::string::npos);
}

// Killed at moments spread over the run, changing the password of an
// enciphered database leaves it under the old password or the new one,
// every record and key whole.
TEST_F(DbPassword, KilledAtAnyMomentLosesNoRecord) {
  ASSERT_NO_FATAL_FAILURE(numbered("kp", 150));
  ASSERT_NE(loaded("kp"), nullptr);
  type("yold\rold\r");
  ASSERT_EQ(change(0, 2, "kp"), 1);
  freeAll();
  const std::string data = slurp(path("kp.db")), pix = slurp(path("kp.pix")), key = slurp(path("kp.key"));
  int sawOld = 0, sawNew = 0;
  for (int delayUs : {0, 500, 1500, 3000, 6000, 10000, 20000, 40000, -1}) {
    SCOPED_TRACE(delayUs);
    spit(path("kp.db"), data);
    spit(path("kp.pix"), pix);
    spit(path("kp.key"), key);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DbView* v = loadedWith("kp", "old");
      passwordAnswers() = {{true, "old"}};
      keys().clear();
      type("ynew\rnew\r");
      _exit(v && change(0, 2, "kp") == 1 ? 0 : 1);
    }
    int status = 0;
    if (delayUs >= 0) {
      usleep(static_cast<useconds_t>(delayUs));
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    } else {
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const int before = passwordPrompts();
    ASSERT_NO_FATAL_FAILURE(checkRecords("kp", 150, {{true, "new"}, {true, "old"}}));
    (passwordPrompts() - before == 1 ? sawNew : sawOld)++;
  }
  EXPECT_GT(sawNew, 0);
}

}  // namespace dbmaint_test
