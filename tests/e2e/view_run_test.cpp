// A database's records seen from the main menu: into the database, the
// standard view of a database of three records written beside it, then that
// view loaded into the window, which shows a heading row of the field names
// and the records in columns; headless in the default and the plain look, in
// a text terminal (tmux) and in a window (Xvfb). The fixture database is made
// on disk first by the storage layer itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "run_support.h"
#include "supervisor/prompts/password.h"
#include "supervisor/base/state.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace view_run_test {

struct Field {
  const char* name;
  int length;
};
const Field kFields[] = {{"CODE", 10}, {"TITLE", 20}, {"PLACE", 30}};
const char* const kRecords[][3] = {{"A1", "Bolt", "Rome"}, {"B2", "Nut", "Oslo"}, {"C3", "Washer", "Lima"}};

// Writes the database "stock" of three text fields and three records into
// the folder, through the program's own storage layer.
bool makeStock(const std::string& folder) {
  const DbDocCalls savedDoc = dbDoc;
  const DbIndexCalls savedIndex = dbIndex;
  const DocUpcalls savedDocUp = docUp;
  const DbUpcalls savedUp = dbUp;
  const int16_t savedModule = superModule;
  dbDoc = {enHeaderRead, enHeaderWrite, enPasswordEntry, enCipherOpen, enCipherClose, enCipher};
  dbIndex = ctIndexCalls;
  // The header names the database module; a message ends the writing
  // (nobody is there to answer it).
  superModule = 3;
  docUp.module = [] { return 3; };
  dbUp.message = [](int number, int, const char*) { std::fprintf(stderr, "fixture: message %d\n", number); };
  bool ok = false;
  DbHandle* h = dbHandleCreate((folder + "/stock").c_str(), DB_STORE_OWN, 0);
  if (h && fileCreate(&h->fileState->dataFile)) {
    const int n = static_cast<int>(std::size(kFields));
    h->fileState->fieldCount = static_cast<int16_t>(n);
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * n));
    for (int i = 0; i < n; ++i) {
      h->fields[i].type = DB_T_TEXT;
      h->fields[i].length = static_cast<int16_t>(kFields[i].length);
      std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", kFields[i].name);
    }
    ok = dbDefReread(h, FM_RW_SHARED, nullptr) != 0;
    for (const auto& rec : kRecords) {
      if (!ok) break;
      dbRecBufClear(h);
      for (int i = 0; i < n; ++i) {
        char* at = reinterpret_cast<char*>(h->curBuf->data + h->fields[i].offset);
        std::snprintf(at, static_cast<size_t>(h->fields[i].length) + 1, "%s", rec[i]);
        h->curBuf->states[i] = DB_V_TEXT;
      }
      ok = dbRecWrite(h, 1) == 1;
    }
  }
  if (h) {
    dbHandleClose(h);
    memFree(&h);
  }
  superModule = savedModule;
  dbUp = savedUp;
  docUp = savedDocUp;
  dbIndex = savedIndex;
  dbDoc = savedDoc;
  return ok;
}

// Into the database, the standard view of "stock", then LOAD VIEW of it.
std::string keysFor(const std::string& folder, const std::string& dump) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\ns\n{idle}\no\n{idle}\n" + folder + "/stock\n{Enter}\n{idle}\n{dump " + folder + "/written.txt}\n"
         "v\n{idle}\nl\n{idle}\n" + folder + "/stock\n{Enter}\n{idle}\n"
         "{dump " + dump + "}\n{quit}\n";
}

// The row of the dump that holds text, as code points.
std::u32string rowWith(const std::string& dump, const std::u32string& text) {
  for (const std::u32string& row : utf8Rows(dump))
    if (row.find(text) != std::u32string::npos) return row;
  return {};
}

// The heading row and the three records: each value starts where its
// column's name does (columns 10 and 20 wide, one column between them).
void checkColumns(const std::string& dump, bool bars) {
  const std::u32string heading = rowWith(dump, U"CODE");
  ASSERT_FALSE(heading.empty()) << dump;
  const size_t code = heading.find(U"CODE");
  EXPECT_EQ(heading.find(U"TITLE"), code + 11) << dump;
  EXPECT_EQ(heading.find(U"PLACE"), code + 32) << dump;
  for (const auto& rec : kRecords) {
    std::u32string first(rec[0], rec[0] + std::char_traits<char>::length(rec[0]));
    const std::u32string row = rowWith(dump, first);
    ASSERT_FALSE(row.empty()) << rec[0] << "\n" << dump;
    EXPECT_EQ(row.find(first), code) << dump;
    std::u32string second(rec[1], rec[1] + std::char_traits<char>::length(rec[1]));
    EXPECT_EQ(row.find(second), code + 11) << dump;
    if (bars) {
      EXPECT_EQ(row[code + 10], U'│') << dump;
      EXPECT_EQ(row[code + 31], U'│') << dump;
    }
  }
  if (bars) {
    EXPECT_EQ(heading[code + 10], U'│') << dump;
  }
}

// The view file the command wrote: one table of three items to the reader of
// view files.
void checkViewFile(const std::string& folder) {
  const std::string vws = folder + "/stock.vws";
  ASSERT_TRUE(std::filesystem::exists(vws));
  const std::string cmd = "python3 '" KORVE_SOURCE_ROOT "/tests/db/data/view_read.py' '" + vws + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
  }
  int tables = 0, items = 0;
  for (size_t at = 0; (at = out.find("\ntable ", at)) != std::string::npos; ++at) ++tables;
  for (size_t at = 0; (at = out.find("\nitem ", at)) != std::string::npos; ++at) ++items;
  EXPECT_EQ(tables, 1) << out;
  EXPECT_EQ(items, 3) << out;
}

struct Look {
  const char* what;
  std::vector<std::string> args;
  bool bars;  // the plain look divides the columns by a line
};
const Look kLooks[] = {{"the default look", {}, false}, {"the plain look", {"-ob"}, true}};

TEST(ViewRun, TheStandardViewIsWrittenThenLoadedAndShows) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    E2eDir dir;
    ASSERT_TRUE(makeStock(dir.path));
    E2eResult r = e2eRun(look.args, {{"KORVE", ""}}, keysFor(dir.path, dir.file("dump.txt")), 60);
    ASSERT_EQ(r.status, 0) << r.err;
    checkColumns(e2eSlurp(dir.file("dump.txt")), look.bars);
    checkViewFile(dir.path);
    if (HasFailure()) std::printf("after the standard view:\n%s\n%s\n", e2eSlurp(dir.file("written.txt")).c_str(), r.err.c_str());
  }
}

TEST(ViewRun, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.path));
  E2eResult r = e2eRunTmux({}, {}, keysFor(dir.path, dir.file("dump.txt")), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkColumns(e2eSlurp(dir.file("dump.txt")), false);
}

TEST(ViewRun, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeStock(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       keysFor(dir.path, dir.file("dump.txt")), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkColumns(e2eSlurp(dir.file("dump.txt")), false);
}

}  // namespace view_run_test
