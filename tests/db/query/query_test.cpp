// Queries on a form of two items, N (a number) and T (a text): the criteria
// language as tables of texts and node lists, the query file as tables of
// files read and written byte for byte, the QUERY command's paths, and the
// editor driven by key scripts (query execution faked: the run records its
// mode). A script that runs out answers Escape and "y", which leaves the
// editor; a run far past its script stops the test program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbsetup.h"
#include "db/query/dbquery.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwentry.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "widgets/editfield.h"
#include "../views/view_support.h"

namespace query_test {

constexpr int kEsc = 763, kEnter = 749, kF8 = 322, kF10 = 324, kAltQ = 272, kAltW = 273, kAltP = 281,
              kAltF2 = 361, kDel = 339, kDown = 336, kUp = 328, kF3 = 317;

std::vector<int> script;
size_t scriptAt;
int overrun;
std::vector<int> runs;  // the modes query execution was started with

int scriptKeys() {
  if (keyPushedBack()) return keyUngetTake();
  if (scriptAt < script.size()) return script[scriptAt++];
  if (++overrun > 400) {
    std::fprintf(stderr, "the query editor kept reading keys past its script\n");
    std::_Exit(3);
  }
  return overrun % 2 ? kEsc : 'y';
}
// The quick query's file as each run found it, when one is watched.
std::string watched;
std::vector<std::string> heldAtRun;
int fakeRun(int mode) {
  runs.push_back(mode);
  if (!watched.empty()) {
    std::ifstream in(watched, std::ios::binary);
    heldAtRun.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return 1;
}
int buildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int noStatus(int, int) { return 1; }
char* someFormat(DbView*, int, int) { return nullptr; }

class Query : public ViewTest {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  StrTable savedFuncs{};
  DbqUpcalls savedQ{};
  UiUpcalls savedUi{};
  char savedDir[4096] = "";
  DbView* v = nullptr;
  std::vector<uint8_t> code;

  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    dbUp.statusLine = noStatus;
    keyModuleSource = scriptKeys;
    script.clear();
    scriptAt = 0;
    overrun = 0;
    runs.clear();
    watched.clear();
    heldAtRun.clear();
    savedFuncs = calcFuncNames;
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
    savedQ = dbqUp;
    dbqUp.run = fakeRun;
    vwQueryFieldEdit = dbqeFieldEdit;  // as the program wires it
    savedUi = uiUp;
    uiUp.evalError = [] { return static_cast<int>(calcLastError); };  // as the program wires it
    ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
    ASSERT_EQ(chdir(path("").c_str()), 0);
    DbHandle* h = keyed("goods", {{"N", DB_T_NUMBER, 8}, {"T", DB_T_TEXT, 10}}, {});
    ASSERT_NE(h, nullptr);
    v = view();
    std::strcpy(v->vw_name, path("goods.vw").c_str());
    ASSERT_EQ(vwAddFileSlot(v, h), 1);
    dbRecBufClear(v->vw_files[0]);
    const int first = addPos(v, 2);
    for (int i = 0; i < 2; ++i) {
      DbViewPos& p = v->vw_pos[first + i];
      p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
      p.vp_left = 5;
      p.vp_right = 24;
      p.vp_kind = DB_POS_ITEM;
      p.vp_index = static_cast<int16_t>(i);
      fieldItem(v, 0, i, first + i);
    }
    v->vw_rows = 10;
    v->vw_cols = 60;
    v->vw_hasentry = 1;
    ASSERT_EQ(vwItemNameIndex(v), 1);
    ASSERT_EQ(vwSetCurrent(v), 1);
    dbFieldHooksInstall();
    dbCheckHooksInstall();
    dbqClearState();
    msgGetText(DBQ_EXT_RULE, dbqExtRule, sizeof dbqExtRule);
    msgGetText(DBQ_BACKUP_RULE, dbqBackupRule, sizeof dbqBackupRule);
  }
  void TearDown() override {
    dbqReset(&dbQuery);
    if (dbqFile.flags & FILE_OPEN) fileClose(&dbqFile);
    dbCheckHooksRemove();
    dbFieldHooksRemove();
    if (savedDir[0]) {
      EXPECT_EQ(chdir(savedDir), 0);
    }
    dbqUp = savedQ;
    vwQueryFieldEdit = vwQueryFieldEditNone;
    uiUp = savedUi;
    calcFuncNames = savedFuncs;
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    ViewTest::TearDown();
  }

 public:
  static void keysAre(std::vector<int> keys) {
    script = std::move(keys);
    scriptAt = 0;
  }
  static void typeText(std::vector<int>& keys, const std::string& text) {
    for (char ch : text) keys.push_back(static_cast<unsigned char>(ch));
  }
  std::string file(const std::string& name) { return path(name + ".qry"); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) { return access(file(name).c_str(), F_OK) == 0; }
  // Loads the query file `name` with kind.
  int load(const std::string& name, int kind) {
    std::memset(&dbqFile, 0, sizeof dbqFile);
    dbqFile.handle = -1;
    EXPECT_NE(fileBuildName(file(name).c_str(), 0, "qry", &dbqFile), nullptr);
    return dbqLoad(kind);
  }
  // The field criteria of the current query as "item:text" words.
  static std::vector<std::string> fields() {
    std::vector<std::string> out;
    for (DbFieldCrit* f = dbQuery.dq_fields; f; f = f->fc_next)
      out.push_back(std::to_string(f->fc_item) + ":" + f->fc_text);
    return out;
  }
  // A QUERY command: the sub-operation, then text parameters (a byte of -1
  // between them is written as given: the model flag).
  int command(std::vector<uint8_t> head, const std::vector<std::string>& texts = {}, std::vector<uint8_t> tail = {}) {
    code = std::move(head);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i == 1) code.push_back(1);  // the model flag
      code.push_back(CP_TEXT);
      code.insert(code.end(), texts[i].begin(), texts[i].end());
      code.push_back(0);
    }
    code.insert(code.end(), tail.begin(), tail.end());
    cmdCursor = code.data();
    return dbqCommand(23);
  }
  static std::string lastError() { return msgLastError; }
  static std::string msg(int n) { return text(n); }
};

// ---- Resources

TEST_F(Query, TheFieldLineFormatAgreesWithItsKeyword) {
  const std::string keyword = msg(DBQ_KW_LINE), format = msg(DBQ_FIELD_LINE);
  char line[200];
  std::snprintf(line, sizeof line, format.c_str(), "price");
  const std::string s = line;
  ASSERT_FALSE(keyword.empty());
  EXPECT_EQ(s.rfind(keyword + " ", 0), 0u) << s;
  EXPECT_EQ(s.back(), ' ') << s;
  EXPECT_NE(s.find(" price "), std::string::npos) << s;
  for (int n = DBQ_SECOND_COND; n <= DBQ_DELETE; ++n) {
    const std::string k = msg(n);
    for (char c : k) EXPECT_TRUE(c >= 'a' && c <= 'z') << n << ": the criteria keywords are lower-case words";
  }
}

// ---- The criteria language

std::string kinds(const DbCritNode* n) {
  std::string s;
  for (; n; n = n->cn_next) s += static_cast<char>('0' + n->cn_kind);
  return s;
}

TEST_F(Query, CriteriaTextsCompileIntoTheirSections) {
  struct Case {
    const char* text;
    int ok;
    const char* cond;     // "1" with a leading condition
    const char* cond2;    // the second condition's item, "" none
    const char* actions;  // node kinds in list order
  } cases[] = {
      {"[N] > 2", 1, "1", "", ""},
      {"[N] > 2 junk", 0, "", "", ""},
      {"then T = \"a\"", 1, "", "", "4"},
      {"[N] > 2 then N = 1, restore", 1, "1", "", "24"},
      {"also T = 3", 1, "", "1", ""},
      {"[N] < 5~ALSO t = 1~then delete", 1, "1", "1", "3"},
      {"[N] > 2 then N = 1 then N = 2", 0, "", "", ""},
      {"also T = 1 also T = 2", 0, "", "", ""},
      {"then junk", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DbQuery q{};
    const int ok = dbqParse(&q, c.text);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(q.dq_cond ? "1" : "", std::string(c.cond));
      EXPECT_EQ(q.dq_cond2 ? std::to_string(q.dq_cond2->cn_item) : "", std::string(c.cond2));
      EXPECT_EQ(kinds(q.dq_actions), c.actions);
      EXPECT_STREQ(q.dq_text, c.text);
    } else {
      EXPECT_EQ(calcLastError, 4);
      ASSERT_NE(dbqErrorPos, nullptr);
      EXPECT_TRUE(dbqErrorPos >= c.text && dbqErrorPos <= c.text + std::strlen(c.text));
    }
    dbqReset(&q);
  }
}

TEST_F(Query, TheErrorPositionOfACriteriaTextLiesOnTheError) {
  const char* text = "[N] > 1~then~N = 2 junk";
  DbQuery q{};
  ASSERT_EQ(dbqParse(&q, text), 0);
  EXPECT_EQ(std::string(dbqErrorPos), "junk");
  dbqReset(&q);
}

TEST_F(Query, FieldCriteriaCompileIntoNodeLists) {
  struct Case {
    const char* text;
    int item;
    const char* kinds;  // "" fails
    int stat;           // the first node's statistic code
  } cases[] = {
      {"> 5, < 9", 0, "00", 0},
      {"<- restore", 0, "2", 0},
      {"then restore", 0, "2", 0},
      {"<- delete", 1, "3", 0},
      {"<- 7", 0, "4", 0},
      {"then 7", 0, "4", 0},
      {"viewsum", 0, "1", 15},
      {"viewcount, > 1", 0, "10", 23},
      {"viewmin", 1, "1", 16},
      {"viewmax", 1, "1", 17},
      {"viewcount", 1, "1", 23},
      {"viewsum", 1, "0", 0},  // a text item knows no sum: a word compared
      {"> 5,", 0, "", 0},
      {"> 5 ; 3", 0, "", 0},
      {"<-", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DbFieldCrit* fc = dbqParseField(c.text, c.item);
    if (!*c.kinds) {
      EXPECT_EQ(fc, nullptr);
      EXPECT_NE(calcLastError, 0);
      continue;
    }
    ASSERT_NE(fc, nullptr) << calcLastError;
    EXPECT_EQ(fc->fc_item, c.item);
    EXPECT_STREQ(fc->fc_text, c.text);
    EXPECT_EQ(kinds(fc->fc_nodes), c.kinds);
    if (c.stat) {
      EXPECT_EQ(fc->fc_nodes->cn_len & 0xFF, c.stat);
    }
    dbqFieldsFree(&fc);
  }
}

TEST_F(Query, AStatisticNameBeforeAParenthesisIsNoStatistic) {
  // It starts an ordinary condition, whatever that condition's compiler then
  // makes of it.
  for (const char* t : {"viewsum([N])", "viewsum ([N])"}) {
    DbFieldCrit* fc = dbqParseField(t, 0);
    EXPECT_TRUE(!fc || kinds(fc->fc_nodes) == "0") << t;
    dbqFieldsFree(&fc);
  }
}

TEST_F(Query, AFieldConditionIsTheItemCheckCodeAndOneMoreZero) {
  for (const char* t : {"> 5", "1..4", "7"}) {
    SCOPED_TRACE(t);
    const int n = dbCompileItemExpr(t, 0);
    ASSERT_GT(n, 0);
    std::vector<uint8_t> check(calcCodeBuf, calcCodeBuf + n);
    check.push_back(0);
    DbFieldCrit* fc = dbqParseField(t, 0);
    ASSERT_NE(fc, nullptr);
    ASSERT_EQ(fc->fc_nodes->cn_len, check.size());
    EXPECT_EQ(std::vector<uint8_t>(fc->fc_nodes->cn_code, fc->fc_nodes->cn_code + fc->fc_nodes->cn_len), check);
    dbqFieldsFree(&fc);
  }
  DbFieldCrit* bad = dbqParseField("> 5, , 3", 0);
  EXPECT_EQ(bad, nullptr);
}

// ---- The query file

TEST_F(Query, FilesReadAsTheirLinesSay) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> fields;
    const char* text;  // null none
  } cases[] = {
      {"blank lines before lines", "\r\n\nfield N > 2\r\n\r\nfield T ab\r\n", {"0:> 2", "1:ab"}, nullptr},
      {"keyword in capitals", "FIELD N > 2\r\n[N] < 5\r\n", {"0:> 2"}, "[N] < 5~"},
      {"keyword and a tab", "field\tN > 2\r\n", {}, "field\tN > 2~"},
      {"first line no keyword", "[N] < 5\r\nfield N > 2\r\n", {}, "[N] < 5~field N > 2~"},
      {"empty lines kept", "field N > 2\n\n[N] < 5\n\nalso T = 1\r\n", {"0:> 2"}, "[N] < 5~~also T = 1~"},
      {"final Ctrl-Z dropped", "[N] < 5\r\n\x1a", {}, "[N] < 5~"},
      {"lone CR kept", "[N] < 5\r", {}, "[N] < 5\r"},
      {"Ctrl-Z ends a field line", std::string("field N > 2\x1a") + "more", {"0:> 2"}, nullptr},
      {"blanks after the keyword", "field    T  x\r\n", {"1: x"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("q", c.bytes);
    ASSERT_EQ(load("q", DBQ_LOAD_EDIT), 1) << lastError();
    EXPECT_EQ(fields(), c.fields);
    if (c.text)
      EXPECT_STREQ(dbQuery.dq_text, c.text);
    else
      EXPECT_EQ(dbQuery.dq_text, nullptr);
    fileClose(&dbqFile);
    dbqReset(&dbQuery);
  }
}

TEST_F(Query, WhatTheWriterWritesReadsBackByteForByte) {
  for (const std::string& bytes : {std::string("field N > 2\r\nfield T ab, c\r\n[N] < 5\r\n\r\nalso T = 1\r\n"),
                                  std::string("field T x\r\n"), std::string("\r\nthen delete\r\n")}) {
    SCOPED_TRACE(bytes);
    write("q", bytes);
    ASSERT_EQ(load("q", DBQ_LOAD_EDIT), 1);
    EXPECT_EQ(dbqSave(7) != 0, true);
    EXPECT_EQ(dbqNotWritten, 0);
    // A first empty line is skipped on reading: the file comes back without it.
    EXPECT_EQ(read("q"), bytes[0] == '\r' ? bytes.substr(2) : bytes);
    dbqReset(&dbQuery);
  }
}

TEST_F(Query, SavingAQueryThatBecameEmptyDeletesItsFile) {
  write("q", "field N > 2\r\n");
  ASSERT_EQ(load("q", DBQ_LOAD_EDIT), 1);
  dbqReset(&dbQuery);
  dbqSave(1);
  EXPECT_FALSE(exists("q"));
}

TEST_F(Query, LoadKindsAnswerTheirWay) {
  EXPECT_EQ(load("none", DBQ_LOAD_EDIT), 0);
  EXPECT_EQ(lastError(), msg(DBQ_MISSING));
  write("empty", "");
  EXPECT_EQ(load("empty", DBQ_LOAD_RUN), 0);
  EXPECT_EQ(lastError(), msg(DBQ_BAD_FILE));
  // A field the view lacks: dropped by a quick query, refused by an edit.
  write("other", "field PRICE > 1\r\nfield N > 2\r\n[N] > 1\r\n");
  ASSERT_EQ(load("other", DBQ_LOAD_QUICK), 1);
  EXPECT_EQ(fields(), std::vector<std::string>{"0:> 2"});
  EXPECT_STREQ(dbQuery.dq_text, "[N] > 1~");
  fileClose(&dbqFile);
  dbqReset(&dbQuery);
  EXPECT_EQ(load("other", DBQ_LOAD_EDIT), 0);
  EXPECT_EQ(lastError(), msg(DBQ_NO_FIELD) + " PRICE");
  EXPECT_EQ(dbQuery.dq_fields, nullptr);
  EXPECT_EQ(dbQuery.dq_text, nullptr);
  EXPECT_FALSE(dbqFile.flags & FILE_OPEN);
  // A run compiles: a criterion that does not compile shows the evaluator's
  // message and nothing runs.
  write("bad", "field N > 2, ,\r\n");
  const int errors = msgErrorCount;
  EXPECT_EQ(load("bad", DBQ_LOAD_RUN), 0);
  EXPECT_EQ(msgErrorCount, errors + 1);
  EXPECT_EQ(dbQuery.dq_fields, nullptr);
  write("good", "field N > 2\r\n[N] < 5 then T = \"x\"\r\n");
  ASSERT_EQ(load("good", DBQ_LOAD_RUN), 1);
  ASSERT_NE(dbQuery.dq_fields, nullptr);
  EXPECT_EQ(kinds(dbQuery.dq_fields->fc_nodes), "0");
  EXPECT_NE(dbQuery.dq_cond, nullptr);
  EXPECT_EQ(kinds(dbQuery.dq_actions), "4");
  EXPECT_FALSE(dbqFile.flags & FILE_OPEN);  // a read-only load closes again
}

TEST_F(Query, TheLongestCriterionOnTheLongestNameReadsBack) {
  // An item whose name is as long as a field name can be.
  DbViewItem* it = newItem(v);
  const std::string name(DB_FIELD_NAME - 1, 'W');
  itemText(it, {name, "", "", "", "", {}});
  it->vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (1 << 10));
  it->vi_fileslot = 128;
  it->vi_width = 10;
  ASSERT_EQ(vwItemNameIndex(v), 1);
  const int item = v->vw_nitems - 1;
  std::string crit(ED_TEXT_MAX, 'x');
  crit[0] = '=';
  write("long", "field N 1\r\n");
  ASSERT_EQ(load("long", DBQ_LOAD_EDIT), 1);
  DbFieldCrit* fc = dbQuery.dq_fields;
  memFree(&fc->fc_text);
  fc->fc_text = memStrDup(crit.c_str());
  fc->fc_item = static_cast<int16_t>(item);
  ASSERT_NE(dbqSave(1), 0);
  dbqReset(&dbQuery);
  ASSERT_EQ(load("long", DBQ_LOAD_EDIT), 1);
  EXPECT_EQ(fields(), std::vector<std::string>{std::to_string(item) + ":" + crit});
  fileClose(&dbqFile);
  dbqReset(&dbQuery);
  // A hand-written line longer than the reading window is refused, whole.
  write("huge", "field N " + std::string(7000, '1') + "\r\n");
  EXPECT_EQ(load("huge", DBQ_LOAD_EDIT), 0);
  EXPECT_EQ(lastError(), msg(DBQ_BAD_FILE));
}

TEST_F(Query, FileStampsArePackedAndClampedNeverZero) {
  struct Case {
    int y, mo, d, h, mi, s;
    unsigned date, time;
  } cases[] = {
      {2024, 3, 15, 13, 45, 31, (44u << 9) | (3u << 5) | 15u, (13u << 11) | (45u << 5) | 15u},
      {1970, 1, 1, 0, 0, 0, (0u << 9) | (1u << 5) | 1u, 0u},
      {2200, 6, 1, 1, 2, 3, (127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u},
  };
  for (const Case& c : cases) {
    uint16_t date = 0, time = 0;
    dbqPackDate(c.y, c.mo, c.d, c.h, c.mi, c.s, &date, &time);
    EXPECT_EQ(date, c.date) << c.y;
    EXPECT_EQ(time, c.time) << c.y;
    EXPECT_NE(date, 0);
  }
}

// ---- The command

TEST_F(Query, DeletingAsksAndOnlyTheFirstReplyLetterDeletes) {
  write("q", "field N > 2\r\n");
  for (int answer : {int{'n'}, kEsc, int{'x'}}) {
    keysAre({answer});
    command({4}, {file("q")});
    EXPECT_TRUE(exists("q")) << answer;
  }
  keysAre({'y'});
  EXPECT_EQ(command({4}, {file("q")}), 1);
  EXPECT_FALSE(exists("q"));
  keysAre({'y'});
  EXPECT_EQ(command({4}, {file("q")}), 0);
  EXPECT_EQ(lastError(), msg(DBQ_DELETE_FAILED));
}

TEST_F(Query, DefiningRefusesWhatWouldOverwriteOrIsMissing) {
  write("q", "field N > 2\r\n");
  command({0}, {file("q")}, {0});
  EXPECT_EQ(lastError(), msg(DBQ_EXISTS));
  EXPECT_EQ(read("q"), "field N > 2\r\n");
  command({0}, {file("new"), file("nomodel")});
  EXPECT_EQ(lastError(), msg(DBQ_MISSING));
  EXPECT_FALSE(exists("new"));
  // From a model: its criteria become the new query's.
  keysAre({kF10});
  command({0}, {file("copy"), file("q")});
  EXPECT_EQ(read("copy"), "field N > 2\r\n");
  EXPECT_EQ(read("q"), "field N > 2\r\n");
  EXPECT_TRUE(runs.empty());
}

TEST_F(Query, WithoutADatabaseTheCommandSays2066) {
  dbCurView = nullptr;
  messagesClear();
  command({1}, {file("q")});
  EXPECT_EQ(messagesCount(2066), 1);
  command({4}, {""});  // removing needs no database, but a name
  EXPECT_EQ(lastError(), msg(DBQ_NO_NAME));
}

TEST_F(Query, AQuickQueryRunsOnlyWhatWasAccepted) {
  // An empty default file left with Escape is deleted again.
  write(msg(DBQ_DEFAULT_NAME), "");
  keysAre({kEsc, 'y'});
  command({3});
  EXPECT_FALSE(exists(msg(DBQ_DEFAULT_NAME)));
  EXPECT_TRUE(runs.empty());
  // Accepted without criteria: no file, no run.
  keysAre({kF10});
  command({3});
  EXPECT_FALSE(exists(msg(DBQ_DEFAULT_NAME)));
  EXPECT_TRUE(runs.empty());
  // Accepted with a criterion: written and run in mode 1.
  std::vector<int> k;
  typeText(k, "> 2");
  k.push_back(kF10);
  keysAre(k);
  command({3});
  EXPECT_EQ(read(msg(DBQ_DEFAULT_NAME)), "field N > 2\r\n");
  EXPECT_EQ(runs, std::vector<int>{1});
  // Changed and run again: the run begins while the file still holds the
  // criteria before, and when the command ends it holds the new ones whole.
  watched = file(msg(DBQ_DEFAULT_NAME));
  keysAre({kEnter, '=', ' ', '1', kF10});
  command({3});
  EXPECT_EQ(heldAtRun, std::vector<std::string>{"field N > 2\r\n"});
  EXPECT_EQ(read(msg(DBQ_DEFAULT_NAME)), "field N > 2\r\nfield T = 1\r\n");
  EXPECT_TRUE(messagesCount(DBQ_NOT_SAVED) == 0) << lastError();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(path("")))
    if (e.path().filename().string().find('%') != std::string::npos) left.push_back(e.path().string());
  EXPECT_TRUE(left.empty()) << left.size() << " work files left";
  watched.clear();
  // A stored query runs in mode 0 with its compiled criteria.
  runs.clear();
  command({1}, {file(msg(DBQ_DEFAULT_NAME))});
  EXPECT_EQ(runs, std::vector<int>{0});
}

TEST_F(Query, AQuickQueryThatCouldNotBeLoadedRunsButSaysItWasNotWritten) {
  write(msg(DBQ_DEFAULT_NAME), "field N " + std::string(7000, '1') + "\r\n");
  std::vector<int> k;
  typeText(k, "> 2");
  k.push_back(kF10);
  keysAre(k);
  command({3});
  EXPECT_EQ(runs, std::vector<int>{1});
  EXPECT_EQ(lastError(), msg(DBQ_NOT_SAVED));
  EXPECT_EQ(read(msg(DBQ_DEFAULT_NAME)).size(), 7000u + 10u);  // untouched
}

TEST_F(Query, EditingLeftWithEscapeKeepsTheFileAsItWas) {
  const std::string bytes = "field N > 2\r\n[N] < 5\r\nalso T = 1\r\n";
  write("q", bytes);
  // Opens on the criteria text; Escape there, then Escape on the form, yes.
  keysAre({kEsc, kEsc, 'y'});
  command({2}, {file("q")});
  EXPECT_EQ(read("q"), bytes);
  EXPECT_TRUE(runs.empty());
  // Escape answered no goes on editing.
  std::vector<int> k = {kEsc, kF8};
  typeText(k, "< 9");
  k.insert(k.end(), {kEsc, 'n', kF10});
  keysAre(k);
  command({2}, {file("q")});
  EXPECT_EQ(read("q"), "field N < 9\r\n[N] < 5\r\nalso T = 1\r\n");
  EXPECT_EQ(overrun, 0);
}

// ---- The editor

TEST_F(Query, TheEditorKeepsTextsThroughErrorsAndPutsBackItsHooks) {
  char* (*format)(DbView*, int, int) = someFormat;
  dbItemFormatHook = format;
  int (*status)(int, int) = dbUp.statusLine;
  // Line 3 of the criteria text holds an error: the editor reopens there, at
  // the error's column; deleting the word fixes it and nothing else is lost.
  write("q", "field T ab\r\n[N] > 1\r\nthen\r\nN = 2 junk\r\n");
  std::vector<int> k = {kF10, kF10, ' ', kDel, kDel, kDel, kDel, kF10, kF10};  // Space: the error's key
  keysAre(k);
  command({2}, {file("q")});
  // The four deletions at the cursor took out exactly "junk": the editor
  // reopened on line 3 at the error's column.
  EXPECT_EQ(read("q"), "field T ab\r\n[N] > 1\r\nthen\r\nN = 2\r\n");
  EXPECT_EQ(dbItemFormatHook, format);
  EXPECT_EQ(dbUp.statusLine, status);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_QUERY);
  EXPECT_EQ(overrun, 0);
}

TEST_F(Query, AnErrorInAFieldMakesThatFieldCurrent) {
  std::vector<int> k;
  typeText(k, "> 2, ,");  // N: wrong
  k.push_back(kEnter);
  typeText(k, "ab");  // T
  k.push_back(kF10);  // the check fails on N: typing goes there again
  k.push_back(' ');   // the error's key
  k.push_back(kF8);
  typeText(k, "> 1");
  k.push_back(kF10);
  keysAre(k);
  command({0}, {file("q")}, {0});
  EXPECT_EQ(dbqeErrLine, 0);
  EXPECT_EQ(read("q"), "field N > 1\r\nfield T ab\r\n");
  EXPECT_EQ(overrun, 0);
}

TEST_F(Query, BlankTextsCountAsNoneAndAltF2ClearsEverything) {
  std::vector<int> k = {' ', ' ', kEnter, kAltQ, ' ', kEnter, ' ', kF10, kF10};
  keysAre(k);
  command({0}, {file("blank")}, {0});
  EXPECT_FALSE(exists("blank"));  // nothing was left: the query has no file
  write("q", "field N > 2\r\nfield T ab\r\n[N] < 5\r\n");
  keysAre({kEsc, kAltF2, kF10});
  command({2}, {file("q")});
  EXPECT_FALSE(exists("q"));
  EXPECT_EQ(overrun, 0);
}

TEST_F(Query, TheCriteriaTextWindowLiesInsideTheWorkArea) {
  int r[4];
  dbqeTextRect(1, 21, 1, 80, r);
  EXPECT_EQ(r[1], 1 + 20);
  EXPECT_EQ(r[3], 80 - 10);
  EXPECT_EQ(r[0], 1 + 5);
  EXPECT_EQ(r[2], 21 - 2);
  dbqeTextRect(3, 18, 5, 44, r);
  EXPECT_EQ(r[1], 5 + 10);
  EXPECT_EQ(r[3], 44 - 5);
}

TEST_F(Query, KeysEndingACriterionBecomeEntryActions) {
  DbViewTable table{};
  table.vt_firstcol = 3;
  table.vt_lastcol = 5;
  struct Case {
    int key;
    bool inTable;
    int item;
    int action;
  } cases[] = {
      {kEsc, false, 0, 3}, {kF10, true, 4, 3},  {kF3, false, 1, 2},   {kUp, false, 1, 2},
      {kUp, true, 4, 5},   {kDown, true, 3, 8}, {kEnter, true, 5, 8}, {'a', true, 5, 8},
      {kEnter, true, 4, 1}, {kEnter, false, 0, 1}, {0xF200, true, 5, 19},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dbqeKeyAction(c.key, c.inTable ? &table : nullptr, c.item), c.action) << c.key << " " << c.item;
}

TEST_F(Query, ListingsWriteWhatASaveWritesAndNameTheirParts) {
  write("q", "field N > 2\r\n[N] < 5\r\n");
  // Alt-W on the form: the proposal is the view's stem and ".txt".
  keysAre({kEsc, kAltW, kEnter, kEsc, 'y'});
  command({2}, {file("q")});
  std::ifstream in(path("goods.txt"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "field N > 2\r\n[N] < 5\r\n");
  // A name that cannot be made, and a folder that is not there.
  std::vector<int> k = {kEsc, kAltW};
  k.push_back(kF8);
  typeText(k, "nodir/x.txt");
  k.insert(k.end(), {kEnter, ' ', kEsc, 'y'});  // Space: the error's key
  keysAre(k);
  command({2}, {file("q")});
  EXPECT_EQ(lastError(), msg(DBQ_LIST_CREATE));
  EXPECT_EQ(overrun, 0);
  // Printing goes on editing whatever the printer says.
  keysAre({kEsc, kAltP, kF10});
  command({2}, {file("q")});
  EXPECT_EQ(read("q"), "field N > 2\r\n[N] < 5\r\n");
  // The listing's lines, taken while the editor runs (F6 reaches the
  // module's editor key, which records them here).
  static std::vector<std::string> lines;
  lines.clear();
  ModuleHooks savedHooks = moduleHooks;
  moduleHooks.editKey = [](int) {
    dbqeListingLines([](const char* line) {
      lines.emplace_back(line);
      return 1;
    });
    return 1;
  };
  keysAre({kEsc, 0x140, kEsc, 'y'});
  command({2}, {file("q")});
  moduleHooks = savedHooks;
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], msg(DBQ_PRINT_NAME) + file("q"));
  EXPECT_EQ(lines[1].rfind(msg(DBQ_PRINT_SAVED), 0), 0u);
  EXPECT_EQ(lines[2].rfind(msg(DBQ_PRINT_NOW), 0), 0u);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "field N > 2");
  // A query made by this command has no stamp line.
  lines.clear();
  moduleHooks.editKey = [](int) {
    dbqeListingLines([](const char* line) {
      lines.emplace_back(line);
      return 1;
    });
    return 1;
  };
  keysAre({0x140, kEsc, 'y'});
  command({0}, {file("fresh")}, {0});
  moduleHooks = savedHooks;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind(msg(DBQ_PRINT_NOW), 0), 0u);
  EXPECT_FALSE(exists("fresh"));
}

}  // namespace query_test
