// The file description report over small real databases: databases named
// by stem or by path, the server's names without its password, key segment
// names cut, long texts wrapped at the indent with '~' starting lines, the
// tables section left out for a view shown as one table; the scratch file
// gone after the display, and a failed save that keeps the old text file;
// a full disk asked about and the copy made again; the opening expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../views/view_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/services/dbexpred.h"
#include "db/commands/dbfiledesc.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "supervisor/keys/msgshow.h"

namespace dbfiledesc_test {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string shownPath;
int shownAnswer = 1;
int showStub(const char* path, const char*) {
  shownPath = path;
  EXPECT_TRUE(exists(path));
  return shownAnswer;
}
int failingWrite(long, const void*, FileRec*) { return 0; }
// The first write finds the disk full after part of the piece went out;
// the later ones write.
int fullWrites = 0;
int fullOnceWrite(long n, const void* buf, FileRec* f) {
  if (fullWrites++ == 0) {
    fileWrite(n / 2, buf, f);
    fileStatus = FST_FULL;
    return 0;
  }
  return fileWrite(n, buf, f);
}

class FileDescription : public ViewTest {
 protected:
  DbView* v = nullptr;
  DbHandle* h = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ViewTest::SetUp());
    dbDescShow = showStub;
    shownPath.clear();
    shownAnswer = 1;
  }
  void TearDown() override {
    dbDescShow = savedShow;
    dbDescWrite = savedWrite;
    ViewTest::TearDown();
  }
  // The view "parts" over a keyed database whose first field has a long name.
  void make(const char* viewName = nullptr) {
    h = keyed("parts", {{"ABCDEFGHIJKLMNOPQRSTUVWXY", DB_T_TEXT, 10}, {"QTY", DB_T_NUMBER, 8}}, {{{0, 10}}});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(storeNew(h, {"ann", "5"}), 1);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, h), 1);
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", viewName ? viewName : path("parts.vws").c_str());
    addPos(v, 2);
    for (int i = 0; i < 2; ++i) {
      v->vw_pos[i] = DbViewPos{static_cast<int16_t>(i + 1), 1, static_cast<int16_t>(i + 1), 20,
                               static_cast<int16_t>(i), DB_POS_ITEM, 0};
      fieldItem(v, 0, i, i);
    }
    vwItemNameIndex(v);
    dbCurView = v;
    dbCurHandle = v->vw_files[0];
  }
  int (*savedShow)(const char*, const char*) = dbDescShow;
  int (*savedWrite)(long, const void*, FileRec*) = dbDescWrite;
};

TEST_F(FileDescription, DatabasesByStemOrPathAndTheServerWithoutItsPassword) {
  ASSERT_NO_FATAL_FAILURE(make());
  std::string report = dbDescReport(v);
  EXPECT_NE(report.find("Database:               parts\n"), std::string::npos) << report;
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", "/elsewhere/parts.vws");
  report = dbDescReport(v);
  EXPECT_NE(report.find("Database:               " + std::string(h->fileState->dataPath) + "\n"), std::string::npos)
      << report;
  // As a database on a server: its server and user shown, its password never.
  DbFileState* fs = h->fileState;
  const DbFileState saved = *fs;
  fs->storageKind = DB_STORE_KIT;
  fs->onServer = 1;
  std::strcpy(fs->serverName, "srv9");
  std::strcpy(fs->userName, "clerk");
  std::strcpy(fs->password, "secret99");
  report = dbDescReport(v);
  fs->storageKind = saved.storageKind;
  fs->onServer = saved.onServer;
  std::memset(fs->password, 0, sizeof fs->password);
  EXPECT_NE(report.find("Server:                 srv9"), std::string::npos) << report;
  EXPECT_NE(report.find("User:                   clerk"), std::string::npos) << report;
  EXPECT_EQ(report.find("secret99"), std::string::npos) << report;
}

TEST_F(FileDescription, KeySegmentNamesAreCutAndLongTextsWrapAtTheIndent) {
  ASSERT_NO_FATAL_FAILURE(make());
  // A check expression's text: long, with a line break of its own.
  std::string source = "first~";
  for (int i = 0; i < 30; ++i) source += "word" + std::to_string(i) + " ";
  itemExpr(&v->vw_items[1], {0x00}, source);
  const std::string report = dbDescReport(v);
  EXPECT_NE(report.find("ABCDEFGHIJKLMNOPQRS                10"), std::string::npos) << report;
  EXPECT_EQ(report.find("ABCDEFGHIJKLMNOPQRST "), std::string::npos) << report;
  const std::vector<std::string> lines = linesOf(report);
  size_t at = 0;
  while (at < lines.size() && lines[at].find("first") == std::string::npos) ++at;
  ASSERT_LT(at + 3, lines.size()) << report;
  EXPECT_EQ(lines[at].substr(24), "first");
  const std::string indent(24, ' ');
  EXPECT_EQ(lines[at + 1].rfind(indent + "word0 ", 0), 0u) << lines[at + 1];
  EXPECT_EQ(lines[at + 2].rfind(indent, 0), 0u) << lines[at + 2];
  for (const std::string& l : lines) EXPECT_LE(l.size(), 77u) << l;
}

TEST_F(FileDescription, AViewShownAsOneTableHasNoTablesSection) {
  ASSERT_NO_FATAL_FAILURE(make());
  std::snprintf(newTable(v)->vt_name, 16, "%s", "lines");
  v->vw_tables[0].vt_fileslot = 0;
  EXPECT_NE(dbDescReport(v).find("REPEATING TABLES"), std::string::npos);
  v->vw_flags |= DB_VIEW_TABLE_MODE;
  EXPECT_EQ(dbDescReport(v).find("REPEATING TABLES"), std::string::npos);
}

TEST_F(FileDescription, TheScratchFileGoesAfterTheDisplayWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(make());
  type("y");  // a key no question may take
  ASSERT_EQ(dbFileSpec(58), 1);
  ASSERT_FALSE(shownPath.empty());
  EXPECT_FALSE(exists(shownPath));
  EXPECT_EQ(keys().size(), 1u);
}

TEST_F(FileDescription, AFailedSaveOverAnExistingFileKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(make());
  shownAnswer = 0;  // the display did not take place: the save is offered
  const std::string target = path("description.txt");
  put(target, "the old text\n");
  dbDescWrite = failingWrite;
  type("y" + target + "\ry");
  ASSERT_EQ(dbFileSpec(58), 1);
  EXPECT_EQ(slurp(target), "the old text\n");
  EXPECT_FALSE(exists(shownPath));
  // The same save that succeeds replaces the text.
  dbDescWrite = savedWrite;
  type("y" + target + "\ry");
  ASSERT_EQ(dbFileSpec(58), 1);
  EXPECT_NE(slurp(target).find("THE VIEW"), std::string::npos) << msgLastError << slurp(target);
  EXPECT_FALSE(exists(shownPath));
}

// A full disk while copying asks whether to try again: yes writes the whole
// report again from its start, anything else gives up with the old file (or
// no file) left as it was.
TEST_F(FileDescription, AFullDiskAsksToCopyAgain) {
  ASSERT_NO_FATAL_FAILURE(make());
  shownAnswer = 0;
  const std::string report = dbDescReport(v);
  struct Case {
    bool existing;
    const char* reply;
    bool copied;
  } cases[] = {{false, "y", true}, {false, "n", false}, {true, "y", true}, {true, "n", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string target = path("full" + std::to_string(n++) + ".txt");
    if (c.existing) put(target, "the old text\n");
    fullWrites = 0;
    msgLastError[0] = 0;
    dbDescWrite = fullOnceWrite;
    type(std::string("y") + target + "\r" + (c.existing ? "y" : "") + c.reply);
    ASSERT_EQ(dbFileSpec(58), 1);
    EXPECT_TRUE(keys().empty());
    EXPECT_GE(fullWrites, c.copied ? 2 : 1);
    if (c.copied) {
      EXPECT_EQ(slurp(target), report);
      EXPECT_STREQ(msgLastError, "");
    } else {
      EXPECT_EQ(fullWrites, 1);
      EXPECT_STREQ(msgLastError, msgGetText(DBM_DESC_COPY, nullptr));
      if (c.existing) EXPECT_EQ(slurp(target), "the old text\n");
      else EXPECT_FALSE(exists(target));
    }
    EXPECT_FALSE(exists(shownPath));
  }
}

// Files opened through expressions show each expression in parentheses
// after what it gave; the password, as expression or value, shows nowhere.
TEST_F(FileDescription, OpeningExpressionsShowInParenthesesWithoutThePassword) {
  ASSERT_NO_FATAL_FAILURE(make());
  char name[DB_FILE_EXPR_OUT], server[DB_FILE_EXPR_OUT], user[DB_FILE_EXPR_OUT], password[DB_FILE_EXPR_OUT];
  int kind = 0;
  ASSERT_EQ(dbFileExprEval("=\"pa\"|\"rts\"", "=1+1", "=\"srv\"|\"9\"", "=\"cl\"|\"erk\"", "=\"hush\"|\"42\"", v, 0,
                           name, &kind, server, user, password),
            0);
  EXPECT_STREQ(password, "hush42");
  DbFileState* fs = h->fileState;
  const DbFileState saved = *fs;
  fs->storageKind = DB_STORE_KIT;
  fs->onServer = 1;
  std::strcpy(fs->serverName, server);
  std::strcpy(fs->userName, user);
  std::strcpy(fs->password, password);
  const std::string served = dbDescReport(v);
  fs->storageKind = saved.storageKind;
  fs->onServer = saved.onServer;
  std::memset(fs->password, 0, sizeof fs->password);
  const std::string own = dbDescReport(v);
  dbFileExprDrop(v);
  const std::string plain = dbDescReport(v);
  for (const char* want : {"Database:               parts (=\"pa\"|\"rts\")\n", " (=1+1)\n",
                           "Server:                 srv9 (=\"srv\"|\"9\")\n",
                           "User:                   clerk (=\"cl\"|\"erk\")\n"})
    EXPECT_NE(served.find(want), std::string::npos) << want << "\n" << served;
  // Own storage: the name and the kind's expressions, no server or user.
  EXPECT_NE(own.find("parts (=\"pa\"|\"rts\")\n"), std::string::npos) << own;
  EXPECT_NE(own.find(" (=1+1)\n"), std::string::npos) << own;
  EXPECT_EQ(own.find("srv9"), std::string::npos) << own;
  // Without remembered texts nothing is in parentheses.
  EXPECT_EQ(plain.find(" (="), std::string::npos) << plain;
  for (const std::string* r : {&served, &own, &plain}) EXPECT_EQ(r->find("hush"), std::string::npos) << *r;
}

}  // namespace dbfiledesc_test
