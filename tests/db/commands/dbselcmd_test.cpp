// The select-records command over a form of a five-record database, driven by
// key scripts: new and existing selection files marked, kept, emptied and
// left with Escape, checked byte for byte; the files it refuses (another
// database, damaged counts) left unchanged; a loop of damaged files through
// the command under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbselcmd.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwentry.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/key.h"
#include "platform/scrollbar.h"
#include "../views/view_support.h"

namespace dbselcmd_test {

// The window scroll bars the commands made (the fixture frees windows as
// plain records, as the program's window close would not).
inline void freeWindowBars() {
  for (DbView* o = dbViewList; o; o = o->vw_next)
    if (DbViewWindow* w = o->vw_window) {
      sbFree(w->ww_hscroll);
      sbFree(w->ww_vscroll);
      w->ww_hscroll = w->ww_vscroll = nullptr;
    }
}

constexpr int kEsc = 763, kF7 = 321, kF10 = 324, kDown = 336;

int buildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int noStatus(int, int) { return 1; }

int32_t le32At(const std::string& s, size_t at) {
  return static_cast<int32_t>(memGetLong(reinterpret_cast<const uint8_t*>(s.data()) + at));
}

// A selection file as the marking run writes them: whole 512-byte blocks.
std::string selFile(int32_t count, const std::string& stem, const std::vector<int32_t>& entries) {
  size_t size = (64 + 4 * entries.size() + 511) / 512 * 512;
  std::string s(size, '\0');
  uint8_t b[4];
  memPutLong(b, static_cast<uint32_t>(count));
  s.replace(0, 4, reinterpret_cast<char*>(b), 4);
  s.replace(4, stem.size(), stem);
  s.replace(28, 10, "01/01/2001");
  for (size_t i = 0; i < entries.size(); ++i) {
    memPutLong(b, static_cast<uint32_t>(entries[i]));
    s.replace(64 + 4 * i, 4, reinterpret_cast<char*>(b), 4);
  }
  return s;
}

// A form over "people" (NAME, CITY) of n records, current.
class SelCommand : public ViewTest {
 protected:
  DbView* form = nullptr;
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  std::vector<uint8_t> code;
  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    dbUp.statusLine = noStatus;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    freeWindowBars();
    ViewTest::TearDown();
  }
  void people(int n = 5) {
    DbHandle* h = keyed("people", {{"NAME", DB_T_TEXT, 12}, {"CITY", DB_T_TEXT, 12}}, {});
    ASSERT_NE(h, nullptr);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(storeNew(h, {"n" + std::to_string(i), "c" + std::to_string(i)}), 1);
    form = view();
    ASSERT_EQ(vwAddFileSlot(form, h), 1);
    close(h);
    const int first = addPos(form, 2);
    for (int i = 0; i < 2; ++i) {
      DbViewPos& p = form->vw_pos[first + i];
      p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
      p.vp_left = 5;
      p.vp_right = 16;
      p.vp_kind = DB_POS_ITEM;
      p.vp_index = static_cast<int16_t>(i);
      fieldItem(form, 0, i, first + i);
    }
    form->vw_rows = 10;
    form->vw_cols = 60;
    form->vw_hasentry = 1;
    ASSERT_EQ(vwItemNameIndex(form), 1);
    ASSERT_EQ(vwSetCurrent(form), 1);
    dbOrderSet(form, DB_ORDER_NATURAL, 0, nullptr);
  }
  // Runs the command on name with the keys; its answer.
  int run(const std::string& name, std::vector<int> k) {
    keys().assign(k.begin(), k.end());
    const std::string p = path(name);
    code.assign(1, CP_TEXT);
    code.insert(code.end(), p.begin(), p.end());
    code.push_back(0);
    cmdCursor = code.data();
    return dbSelCommand(59);
  }
  int32_t current() {
    DbHandle* h = dbViewHandle(dbCurView, 0);
    return h && h->curBuf ? h->curBuf->recNumber : 0;
  }
};

}  // namespace dbselcmd_test

using namespace dbselcmd_test;

TEST_F(SelCommand, ANewFileKeepsTheMarkedRecordsAndOrdersTheView) {
  people();
  EXPECT_EQ(run("pick", {kDown, kF7, kDown, kDown, kF7, kF10}), 1);
  const std::string s = get(path("pick.idx"));
  ASSERT_EQ(s.size(), 512u);
  EXPECT_EQ(le32At(s, 0), 2);
  EXPECT_EQ(s.substr(4, 7), std::string("people\0", 7));
  EXPECT_NE(s[28], 0);
  EXPECT_EQ(le32At(s, 64), 2);
  EXPECT_EQ(le32At(s, 68), 4);
  EXPECT_EQ(dbCurView, form);
  EXPECT_EQ(form->vw_twin, nullptr);
  EXPECT_EQ(form->vw_order.kind, DB_ORDER_SELECTION);
  EXPECT_STREQ(form->vw_order.selName, "pick");
  EXPECT_EQ(current(), 2);
  EXPECT_EQ(form->vw_flags & DB_VIEW_SEL_MARKS, 0);
}

TEST_F(SelCommand, MarkedAgainTheRecordMovesToTheEnd) {
  people();
  const std::string before = selFile(3, "people", {1, 2, 3});
  put(path("again.idx"), before);
  EXPECT_EQ(run("again", {kF7, kF7, kF10}), 1);
  const std::string s = get(path("again.idx"));
  EXPECT_EQ(le32At(s, 0), 3);
  EXPECT_EQ(le32At(s, 64), 2);
  EXPECT_EQ(le32At(s, 68), 3);
  EXPECT_EQ(le32At(s, 72), 1);
  EXPECT_EQ(s.size(), before.size());
}

TEST_F(SelCommand, EscapeLeavesAnOldFileAsItWasAndDeletesANewOne) {
  people();
  const std::string before = selFile(3, "people", {5, 1, 3});
  put(path("old.idx"), before);
  EXPECT_EQ(run("old", {kF7, kDown, kF7, kDown, kDown, kDown, kF7, kEsc}), 0);
  const std::string s = get(path("old.idx"));
  ASSERT_EQ(s.size(), before.size());
  EXPECT_EQ(s.substr(0, 28), before.substr(0, 28));
  EXPECT_EQ(s.substr(64), before.substr(64));
  EXPECT_EQ(dbCurView, form);
  EXPECT_EQ(form->vw_order.kind, DB_ORDER_NATURAL);
  EXPECT_EQ(run("fresh", {kF7, kEsc}), 0);
  EXPECT_FALSE(exists(path("fresh.idx")));
}

// F10 with nothing left deletes the file; a view ordered by that file before
// the command is left in natural order, without a missing-file message.
TEST_F(SelCommand, EmptiedSelectionIsDeletedAndTheOrderFallsBackToNatural) {
  people();
  put(path("one.idx"), selFile(1, "people", {1}));
  dbOrderSet(form, DB_ORDER_SELECTION, 0, path("one").c_str());
  ASSERT_EQ(form->vw_order.kind, DB_ORDER_SELECTION);
  messagesClear();
  EXPECT_EQ(run("one", {kF7, kF10}), 0);
  EXPECT_FALSE(exists(path("one.idx")));
  EXPECT_EQ(form->vw_order.kind, DB_ORDER_NATURAL);
  EXPECT_EQ(messages().size(), 0u);
  // Escape on a file the view was ordered by gives that order back.
  put(path("two.idx"), selFile(2, "people", {4, 2}));
  dbOrderSet(form, DB_ORDER_SELECTION, 0, path("two").c_str());
  EXPECT_EQ(run("two", {kF7, kEsc}), 0);
  EXPECT_EQ(form->vw_order.kind, DB_ORDER_SELECTION);
  EXPECT_EQ(current(), 4);
}

TEST_F(SelCommand, RefusedFilesStayByteForByte) {
  people();
  struct Case {
    const char* what;
    std::string bytes;
    int message;
  };
  const Case cases[] = {
      {"another database", selFile(2, "orders", {1, 2}), DBM_SEL_OTHER},
      {"negative count", selFile(-1, "people", {1}), DBM_SEL_BAD},
      {"more than the records", selFile(6, "people", {1, 2, 3, 4, 5, 1}), DBM_SEL_BAD},
      {"more than the file holds", selFile(5, "people", {}).substr(0, 64), DBM_SEL_BAD},
      {"short header", std::string(40, '\x01'), DBM_SEL_BAD},
  };
  for (const Case& c : cases) {
    put(path("bad.idx"), c.bytes);
    messagesClear();
    EXPECT_EQ(run("bad", {kF7, kF10}), 0) << c.what;
    EXPECT_EQ(messagesCount(c.message), 1) << c.what;
    EXPECT_EQ(get(path("bad.idx")), c.bytes) << c.what;
    EXPECT_EQ(dbCurView, form) << c.what;
  }
  // Letter case of the stem does not matter.
  put(path("case.idx"), selFile(1, "PEOPLE", {3}));
  EXPECT_EQ(run("case", {kF7, kF10}), 1);
  EXPECT_EQ(le32At(get(path("case.idx")), 0), 2);
}

TEST_F(SelCommand, The113thMarkGoesToTheSecondBlock) {
  people(113);
  std::vector<int> k;
  for (int i = 0; i < 113; ++i) {
    k.push_back(kF7);
    k.push_back(kDown);
  }
  k.push_back(kF10);
  EXPECT_EQ(run("many", k), 1);
  const std::string s = get(path("many.idx"));
  EXPECT_EQ(s.size(), 1024u);
  EXPECT_EQ(le32At(s, 0), 113);
  EXPECT_EQ(le32At(s, 64 + 4 * 111), 112);
  EXPECT_EQ(le32At(s, 512), 113);
}

// Damaged files through the whole command: messages, never a crash.
TEST_F(SelCommand, DamagedFilesGiveMessagesOnly) {
  people();
  std::mt19937 rng(74);
  const std::string good = selFile(3, "people", {1, 2, 3});
  for (int round = 0; round < 60; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    if (round % 7 == 0) bytes.resize(rng() % bytes.size());
    put(path("fz.idx"), bytes);
    std::vector<int> k;
    for (int i = 0; i < 4; ++i) k.push_back(rng() % 2 ? kF7 : kDown);
    k.push_back(round % 3 ? kF10 : kEsc);
    run("fz", k);
    EXPECT_EQ(dbCurView, form) << round;
    if (form->vw_order.kind != DB_ORDER_NATURAL) dbOrderSet(form, DB_ORDER_NATURAL, 0, nullptr);
  }
}
