// Posting procedures: the file's bytes against hand-made fixtures and the
// reader's refusals; the check's refusals by mode; runs that add the
// quantities of transactions to their stock records, with deleted records on
// both sides, with delete set, and with a report file; the editor's pickers,
// expression editor and key help driven by keys.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbfldacc.h"
#include "db/transfer/dbpost.h"
#include "db/commands/dbunparse.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "../commands/screen_support.h"
#include "../views/view_support.h"

namespace dbpost_test {

void postStr(Bytes& b, const std::string& s) {
  b.push_back(static_cast<uint8_t>(s.size() & 0xFF));
  b.push_back(static_cast<uint8_t>(s.size() >> 8));
  b.insert(b.end(), s.begin(), s.end());
}
void postWord(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
int noStatus(int, int) { return 1; }

// Keys for the editor; a SNAP among them keeps the screen as it is then.
constexpr int SNAP = 0xF2FE;
std::deque<int> editorKeys;
std::vector<std::string> snaps;
int dryReads;
int snapKeys() {
  if (keyPushedBack()) return keyUngetTake();
  for (;;) {
    // Once the keys run out: Escape, Escape and yes, so that the list is
    // left whichever of list, field or question reads which.
    if (editorKeys.empty()) return ++dryReads % 3 ? 763 : 'Y';
    const int k = editorKeys.front();
    editorKeys.pop_front();
    if (k != SNAP) return k;
    snaps.push_back(DbScreenTest::screenDump());
  }
}
void typeKeys(const std::string& t) {
  for (char c : t) editorKeys.push_back(c == '\r' ? 749 : static_cast<unsigned char>(c));
}
void pressKeys(std::initializer_list<int> ks, int times = 1) {
  for (int n = 0; n < times; ++n)
    for (int k : ks) editorKeys.push_back(k);
}

// The header of a procedure over "trans" without a report.
Bytes header(int del = 0, int report = 0, const std::string& reportFile = "") {
  Bytes b;
  postStr(b, "trans.vw");
  postWord(b, static_cast<unsigned>(del));
  postWord(b, static_cast<unsigned>(report));
  postStr(b, reportFile);
  return b;
}

// One target (stock by item) with the assignment "qty = qty + tqty".
void target(Bytes& b, const Bytes& code, bool withAssign = true) {
  postWord(b, 1);
  postStr(b, "item");
  postStr(b, "stock.vw");
  postStr(b, "sitem");
  if (withAssign) {
    postWord(b, 1);
    postStr(b, "qty");
    postStr(b, std::string(code.begin(), code.end()));
  }
  postWord(b, 0);
}

class Posting : public ViewTest {
 protected:
  int (*savedStatus)(int, int) = nullptr;
  DbView* trans = nullptr;
  DbView* stock = nullptr;
  DbHandle* th = nullptr;
  DbHandle* sh = nullptr;
  void SetUp() override {
    ViewTest::SetUp();
    savedStatus = dbUp.statusLine;
    dbUp.statusLine = noStatus;
    dbFieldHooksInstall();
    postNowTexts = [](char* date, char* time, int size) {
      std::snprintf(date, static_cast<size_t>(size), "01/02/2003");
      std::snprintf(time, static_cast<size_t>(size), "04:05");
    };
  }
  void TearDown() override {
    for (DbView* o = dbViewList; o; o = o->vw_next)
      if (DbViewWindow* w = o->vw_window) {
        sbFree(w->ww_hscroll);
        sbFree(w->ww_vscroll);
        w->ww_hscroll = w->ww_vscroll = nullptr;
      }
    dbFieldHooksRemove();
    dbUp.statusLine = savedStatus;
    ViewTest::TearDown();
  }
  DbHandle* keyedDb(const std::string& stem, const std::vector<FieldSpec>& fields, bool dups) {
    int ok = 0;
    DbHandle* h = create(stem, fields, 0, {}, FM_RW_SHARED, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(dbLockFile(h), 0);
    DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->dupsAllowed = dups ? 1 : 0;
    k->suffixLength = 4;
    k->segFields[0] = 0;
    k->segLengths[0] = 8;
    h->fields[0].flags |= DB_FIELD_KEYED;
    h->keyDefs = k;
    h->fileState->keyCount = 1;
    h->fileState->defChanged = 1;
    EXPECT_EQ(dbKeyFileCreate(h), 1);
    close(h);
    int r = -1;
    h = open(stem, FM_RW_SHARED, &r);
    EXPECT_EQ(r, 0);
    return h;
  }
  DbView* viewOver(DbHandle* h, const std::string& name, int items) {
    DbView* v = view();
    std::strcpy(v->vw_name, path(name).c_str());
    EXPECT_EQ(vwAddFileSlot(v, h), 1);
    const int first = addPos(v, items);
    for (int i = 0; i < items; ++i) {
      DbViewPos& p = v->vw_pos[first + i];
      p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
      p.vp_left = 5;
      p.vp_right = 16;
      p.vp_kind = DB_POS_ITEM;
      p.vp_index = static_cast<int16_t>(i);
      fieldItem(v, 0, i, first + i);
    }
    v->vw_rows = 10;
    v->vw_cols = 60;
    v->vw_hasentry = 1;
    v->vw_flags2 |= DB_VIEW2_LOCK_PRIMARY;
    EXPECT_EQ(vwItemNameIndex(v), 1);
    EXPECT_EQ(vwSetCurrent(v), 1);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    return v;
  }
  // Stock records (item, qty) and transactions (item, tqty).
  void build(const std::vector<std::pair<int, int>>& stockRows, const std::vector<std::pair<int, int>>& transRows) {
    sh = keyedDb("stock", {{"sitem", DB_T_NUMBER, 8}, {"qty", DB_T_NUMBER, 8}}, true);
    for (const auto& [i, q] : stockRows) ASSERT_EQ(storeNew(sh, {std::to_string(i), std::to_string(q)}), 1);
    int ok = 0;
    th = create("trans", {{"item", DB_T_NUMBER, 8}, {"tqty", DB_T_NUMBER, 8}}, 0, {}, FM_RW_SHARED, &ok);
    ASSERT_EQ(ok, 1);
    for (const auto& [i, q] : transRows) ASSERT_EQ(storeNew(th, {std::to_string(i), std::to_string(q)}), 1);
    stock = viewOver(sh, "stock.vw", 2);
    trans = viewOver(th, "trans.vw", 2);
  }
  // Compiled as over the transaction view; stored code keeps its layout marks.
  Bytes code(const char* text, int layout = 0) {
    DbView* saved = dbCurView;
    vwSetCurrent(trans);
    const int savedLayout = parseLayout;
    parseLayout = layout;
    const int len = parseExprCompile(text);
    parseLayout = savedLayout;
    vwSetCurrent(saved);
    EXPECT_GT(len, 0) << text;
    return Bytes(calcCodeBuf, calcCodeBuf + (len > 0 ? len : 0));
  }
  PostProc* proc(const Bytes& b) { return postProcParse(b.data(), static_cast<long>(b.size())); }
  void deleteRecord(DbHandle* h, int r) {
    ASSERT_EQ(readRec(h, r, 1), 1);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
  }
  double stockQty(int r) {
    EXPECT_EQ(readRec(sh, r), 1);
    return numberOf(sh, 1);
  }
  bool transLive(int r) {
    EXPECT_EQ(readRec(th, r), 1);
    return th->curBuf->live != 0;
  }
  int run(PostProc* p) {
    vwSetCurrent(trans);
    dbRecSkip(trans, 0, 0, 0);
    EXPECT_EQ(postCheck(p, POST_CHECK_RUN), 1) << msgLastError;
    const int r = postRun(p, "proc");
    postProcFree(&p);
    return r;
  }
};


TEST(PostingFile, TheBytesReadBackAndDamageIsRefused) {
  // No targets: the header and one 0 word.
  Bytes none = header();
  postWord(none, 0);
  PostProc* p = postProcParse(none.data(), static_cast<long>(none.size()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pp_targets, nullptr);
  EXPECT_STREQ(p->pp_reportFile, "");  // an absent report name reads back empty
  postProcFree(&p);
  EXPECT_EQ(p, nullptr);
  // A target without assignments: its three strings and a 0 word.
  Bytes bare = header(1, 2, "audit");
  target(bare, {}, false);
  postWord(bare, 0);
  p = postProcParse(bare.data(), static_cast<long>(bare.size()));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->pp_targets, nullptr);
  EXPECT_STREQ(p->pp_targets->pt_keyFields, "sitem");
  EXPECT_EQ(p->pp_targets->pt_assigns, nullptr);
  EXPECT_EQ(p->pp_delete, 1);
  EXPECT_EQ(p->pp_report, 2);
  // Written again through the safe rewrite: the same bytes.
  char dir[] = "/tmp/korvepostXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string name = std::string(dir) + "/p.dft";
  FileRec f{};
  f.handle = -1;
  ASSERT_NE(fileBuildName(name.c_str(), 0, nullptr, &f), nullptr);
  ASSERT_EQ(postProcWrite(p, &f), 1);
  EXPECT_EQ(fileText(name), std::string(bare.begin(), bare.end()));
  postProcFree(&p);
  std::remove(name.c_str());
  rmdir(dir);
  // Damaged: cut after the header, cut inside a target, code that is no code.
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes cutTarget = bare;
  cutTarget.resize(cutTarget.size() - 5);
  Bytes badCode = header();
  target(badCode, Bytes{0xFF, 0xFF, 0xFF});
  postWord(badCode, 0);
  const Case cases[] = {
      {"ends after the header", header()},
      {"cut inside a target", cutTarget},
      {"code the evaluator does not know", badCode},
  };
  for (const Case& c : cases) EXPECT_EQ(postProcParse(c.bytes.data(), static_cast<long>(c.bytes.size())), nullptr) << c.what;
}

TEST_F(Posting, TheCheckRefusesByMode) {
  build({{1, 0}}, {{1, 1}});
  const Bytes add = code("stock.qty + tqty");
  struct Case {
    const char* what;
    std::string keyFields, field;
    int edit, accept, run, message;
  };
  const Case cases[] = {
      {"a good procedure", "sitem", "qty", 1, 1, 1, 0},
      {"an assignment to the key", "sitem", "sitem", 1, 0, 0, POSTM_KEY_ASSIGN},
      {"a key field that begins no key", "qty", "qty", 1, 1, 0, POSTM_NO_KEY},
  };
  for (const Case& c : cases) {
    Bytes b = header();
    postWord(b, 1);
    postStr(b, "item");
    postStr(b, "stock.vw");
    postStr(b, c.keyFields);
    postWord(b, 1);
    postStr(b, c.field);
    postStr(b, std::string(add.begin(), add.end()));
    postWord(b, 0);
    postWord(b, 0);
    const int modes[3] = {POST_CHECK_EDIT, POST_CHECK_ACCEPT, POST_CHECK_RUN};
    const int want[3] = {c.edit, c.accept, c.run};
    for (int m = 0; m < 3; ++m) {
      PostProc* p = proc(b);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(postCheck(p, modes[m]), want[m]) << c.what << " mode " << modes[m];
      postProcFree(&p);
    }
  }
  // No targets: refused before a run (2332).
  Bytes none = header();
  postWord(none, 0);
  PostProc* p = proc(none);
  EXPECT_EQ(postCheck(p, POST_CHECK_RUN), 0);
  postProcFree(&p);
}

TEST_F(Posting, QuantitiesAddUpPerItemAndDeletedRecordsArePassedOver) {
  // Stock items 1..10 (item 4 twice: both records receive), 3 deleted.
  std::vector<std::pair<int, int>> stockRows;
  for (int i = 1; i <= 10; ++i) stockRows.push_back({i, 100});
  stockRows.push_back({4, 500});
  std::vector<std::pair<int, int>> transRows;
  for (int n = 0; n < 120; ++n) transRows.push_back({(n * 7) % 12 + 1, n % 5 + 1});
  build(stockRows, transRows);
  deleteRecord(sh, 3);   // item 3's only record
  deleteRecord(th, 10);  // never posted
  const Bytes add = code("stock.qty + tqty");
  Bytes b = header();
  target(b, add);
  postWord(b, 0);
  ASSERT_EQ(run(proc(b)), 1) << msgLastError;
  std::map<int, double> sum;
  for (size_t n = 0; n < transRows.size(); ++n)
    if (n + 1 != 10) sum[transRows[n].first] += transRows[n].second;
  for (int r = 1; r <= static_cast<int>(stockRows.size()); ++r) {
    const int item = stockRows[static_cast<size_t>(r - 1)].first;
    const double base = stockRows[static_cast<size_t>(r - 1)].second;
    EXPECT_EQ(stockQty(r), r == 3 ? base : base + sum[item]) << "stock record " << r;
  }
}

TEST_F(Posting, WithDeleteSetPostedRecordsGoAndAReportIsWritten) {
  build({{1, 10}, {2, 20}}, {{1, 1}, {5, 2}, {2, 3}});
  const Bytes add = code("stock.qty + tqty");
  const std::string report = path("audit");
  Bytes b = header(1, 2, report);
  target(b, add);
  postWord(b, 0);
  ASSERT_EQ(run(proc(b)), 1) << msgLastError;
  EXPECT_EQ(stockQty(1), 11);
  EXPECT_EQ(stockQty(2), 23);
  EXPECT_FALSE(transLive(1));
  EXPECT_TRUE(transLive(2));  // item 5 has no stock record: not posted, kept
  EXPECT_FALSE(transLive(3));
  const std::string text = fileText(report + ".aud");
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("01/02/2003"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find("\n", 0), text.find("\r\n", 0) + 1);
  // An existing report file: nothing is posted.
  Bytes again = header(0, 2, report);
  target(again, add);
  postWord(again, 0);
  EXPECT_EQ(run(proc(again)), 0);
  EXPECT_EQ(stockQty(2), 23);
}

}  // namespace dbpost_test

namespace dbpost_test {

// The editor over a stored procedure: F6 on the transaction file and on the
// target file picks an open view (its stem replaces the text), F6 on the
// assignment field picks a field of the two views, F5 on the expression
// opens the expression editor, whose result above the option's 255
// characters gives 2407 and the editor again (Escape there leaves the
// option as it was) and whose accepted result becomes the option's text.
// The key help under the list follows the option. F10 keeps it all.
TEST_F(Posting, TheEditorPicksViewsAndFieldsAndEditsExpressions) {
  build({{1, 0}}, {{1, 1}});
  vwSetCurrent(trans);
  // The name tables of the shared overlay: stored code turns back into text with them.
  struct Tables {
    StrTable funcs = calcFuncNames, consts = calcConstNames;
    ~Tables() {
      calcFuncNames = funcs;
      calcConstNames = consts;
    }
  } savedTables;
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
  // An expression of about 200 characters: too long with 60 more, not with 2.
  std::string start = "tqty";
  while (start.size() < 200) start += "+1";
  const Bytes longCode = code(start.c_str(), 1);
  ASSERT_EQ(dbUnparseExpr(longCode.data(), longCode.size()), 1);
  const std::string shown = dbUnparseBuf;
  ASSERT_LT(shown.size() + 2, 256u);
  ASSERT_GT(shown.size() + 60, 255u);
  const Bytes wantCode = code((shown + "+2").c_str(), 1);
  ASSERT_EQ(dbUnparseExpr(wantCode.data(), wantCode.size()), 1);
  const std::string want = dbUnparseBuf;
  Bytes b = header();
  target(b, longCode);
  postWord(b, 0);
  PostProc* p = proc(b);
  ASSERT_NE(p, nullptr);
  char savedFolder[FILE_DIR_MAX];
  std::memcpy(savedFolder, fileFolderTable[4], sizeof savedFolder);
  std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s", KORVE_SOURCE_ROOT "/resources/startup/");
  editorKeys.clear();
  snaps.clear();
  dryReads = 0;
  int (*savedSource)() = keyModuleSource;
  keyModuleSource = snapKeys;
  const int F5 = 319, F6 = 320, F10 = 324, DOWN = 336, ESC = 763, CTRL_END = 373;
  // Option 1: the view picker takes a typed name.
  pressKeys({SNAP, F6});
  typeKeys("trans.vw\r");
  // Down to the target file (2, 3, link fields, target file).
  pressKeys({DOWN}, 4);
  pressKeys({F6});
  typeKeys("stock.vw\r");
  // Down to the assignment field: the field picker's first entry.
  pressKeys({DOWN}, 2);
  pressKeys({F6, 749});
  // The expression: too long with a second line first, then 2 more characters.
  pressKeys({DOWN, SNAP, F5, CTRL_END, 749});
  pressKeys({'+', '1'}, 30);
  // A shown error waits for a key (the blank).
  pressKeys({F10, ' ', ESC, F5, CTRL_END, '+', '2', F10, F10});
  msgLastError[0] = 0;
  vwSetCurrent(trans);
  const int accepted = postEdit(&p);
  keyModuleSource = savedSource;
  std::memcpy(fileFolderTable[4], savedFolder, sizeof savedFolder);
  EXPECT_EQ(dryReads, 0);
  ASSERT_EQ(accepted, 1) << msgLastError << "\n" << DbScreenTest::screenDump();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->pp_file, "trans");
  ASSERT_NE(p->pp_targets, nullptr);
  EXPECT_STREQ(p->pp_targets->pt_file, "stock");
  ASSERT_NE(p->pp_targets->pt_assigns, nullptr);
  const PostAssign* a = p->pp_targets->pt_assigns;
  EXPECT_STREQ(a->pa_field, "[item]");
  ASSERT_EQ(dbUnparseExpr(a->pa_code, static_cast<size_t>(a->pa_codeLen)), 1);
  EXPECT_EQ(std::string(dbUnparseBuf), want);
  char format[256];
  msgGetText(2407, format, sizeof format);
  char tooLong[256];
  std::snprintf(tooLong, sizeof tooLong, format, 255);
  EXPECT_EQ(std::string(msgLastError), tooLong);
  // The key help: the transaction file's pair, then the expression's (the
  // last button of messages 101 and 105).
  auto lastButton = [this](int n) {
    const std::string t = text(n);
    const size_t end = t.rfind('\'');
    const size_t begin = t.rfind('\'', end - 1);
    return t.substr(begin + 1, end - begin - 1);
  };
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_NE(snaps[0].find(lastButton(101)), std::string::npos) << snaps[0];
  EXPECT_NE(snaps[1].find(lastButton(105)), std::string::npos) << snaps[1];
  EXPECT_EQ(snaps[1].find(lastButton(101)), std::string::npos) << snaps[1];
  postProcFree(&p);
}

// Moving off the transaction file's option checks it even unchanged: a name
// that no open view has shows 2326 and opens the option for editing, where
// the right name is typed.
TEST_F(Posting, TheTransactionFileIsCheckedWhenTheCursorLeavesIt) {
  build({{1, 0}}, {{1, 1}});
  vwSetCurrent(trans);
  struct Tables {
    StrTable funcs = calcFuncNames, consts = calcConstNames;
    ~Tables() {
      calcFuncNames = funcs;
      calcConstNames = consts;
    }
  } savedTables;
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
  Bytes b;
  postStr(b, "gone.vw");
  postWord(b, 0);
  postWord(b, 0);
  postStr(b, "");
  target(b, code("tqty", 1));
  postWord(b, 0);
  PostProc* p = proc(b);
  ASSERT_NE(p, nullptr);
  char savedFolder[FILE_DIR_MAX];
  std::memcpy(savedFolder, fileFolderTable[4], sizeof savedFolder);
  std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s", KORVE_SOURCE_ROOT "/resources/startup/");
  editorKeys.clear();
  snaps.clear();
  dryReads = 0;
  int (*savedSource)() = keyModuleSource;
  keyModuleSource = snapKeys;
  const int F10 = 324, DOWN = 336, DEL = 339;
  // Down leaves option 1 unchanged: refused, the message waits for a key,
  // then the option is open with the cursor on its first letter, and its
  // text gives way to the open view's name.
  pressKeys({DOWN, ' '});
  pressKeys({DEL}, 7);
  typeKeys("trans\r");
  pressKeys({F10});
  msgLastError[0] = 0;
  const int accepted = postEdit(&p);
  keyModuleSource = savedSource;
  std::memcpy(fileFolderTable[4], savedFolder, sizeof savedFolder);
  EXPECT_EQ(dryReads, 0);
  ASSERT_EQ(accepted, 1) << msgLastError << "\n" << DbScreenTest::screenDump();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->pp_file, "trans");
  char format[256], refused[300];
  msgGetText(2326, format, sizeof format);
  std::snprintf(refused, sizeof refused, format, "gone.vw");
  EXPECT_EQ(std::string(msgLastError), refused);
  postProcFree(&p);
}

}  // namespace dbpost_test
