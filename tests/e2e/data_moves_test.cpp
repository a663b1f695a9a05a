// Moving through a database's records from the keyboard: the standard view
// of a database of ten records loaded from the main menu shows record 1 on
// the status row; five F6 typed ahead reach record 6; a command line typed
// after Alt+X (GO TO 3) shows record 3; headless in the default look, in a
// text terminal (tmux) and in a window (Xvfb, when installed). The fixture
// database is made by the storage layer.
#include <gtest/gtest.h>

#include <cstdio>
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

namespace data_moves_test {

// The database "moves": CODE and NAME, ten records C01..C10.
bool makeMoves(const std::string& folder) {
  const DbDocCalls savedDoc = dbDoc;
  const DbIndexCalls savedIndex = dbIndex;
  const DocUpcalls savedDocUp = docUp;
  const DbUpcalls savedUp = dbUp;
  const int16_t savedModule = superModule;
  dbDoc = {enHeaderRead, enHeaderWrite, enPasswordEntry, enCipherOpen, enCipherClose, enCipher};
  dbIndex = ctIndexCalls;
  superModule = 3;
  docUp.module = [] { return 3; };
  dbUp.message = [](int number, int, const char*) { std::fprintf(stderr, "fixture: message %d\n", number); };
  bool ok = false;
  DbHandle* h = dbHandleCreate((folder + "/moves").c_str(), DB_STORE_OWN, 0);
  if (h && fileCreate(&h->fileState->dataFile)) {
    h->fileState->fieldCount = 2;
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 2));
    const char* names[] = {"CODE", "NAME"};
    for (int i = 0; i < 2; ++i) {
      h->fields[i].type = DB_T_TEXT;
      h->fields[i].length = 10;
      std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", names[i]);
    }
    ok = dbDefReread(h, FM_RW_SHARED, nullptr) != 0;
    for (int r = 1; ok && r <= 10; ++r) {
      dbRecBufClear(h);
      for (int i = 0; i < 2; ++i) {
        char* at = reinterpret_cast<char*>(h->curBuf->data + h->fields[i].offset);
        std::snprintf(at, 11, i == 0 ? "C%02d" : "Name%d", r);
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

// Into the database, the standard view written and loaded; dumps after the
// load, after five F6 typed ahead, and after GO TO 3 typed at Alt+X (then F5
// and F6 typed ahead, which come back to the same record and show the status
// row that the command menu's description covers).
std::string keysFor(const std::string& folder) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\ns\n{idle}\no\n{idle}\n" + folder + "/moves\n{Enter}\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + folder + "/moves\n{Enter}\n{idle}\n"
         "{dump " + folder + "/loaded.txt}\n"
         "{F6}\n{F6}\n{F6}\n{F6}\n{F6}\n{idle}\n"
         "{dump " + folder + "/six.txt}\n"
         "{alt+x}\n{idle}\ngoto record 3\n{Enter}\n{idle}\n{F5}\n{F6}\n{idle}\n"
         "{dump " + folder + "/three.txt}\n{quit}\n";
}

// The last row of a dump that holds text.
std::string statusRow(const std::string& dump) {
  std::string last;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    std::string row = dump.substr(start, end - start);
    if (row.find("View ") == 0) last = row;
    start = end + 1;
  }
  return last;
}

// The last rows of a dump (for failure messages).
std::string tailOf(const std::string& dump) {
  size_t at = dump.size();
  for (int i = 0; i < 6 && at != std::string::npos && at > 0; ++i) at = dump.rfind('\n', at - 1);
  return at == std::string::npos ? dump : dump.substr(at);
}

void checkRecord(const std::string& dump, int n, const char* code) {
  const std::string row = statusRow(dump);
  EXPECT_NE(row.find("moves.vws"), std::string::npos) << tailOf(dump);
  char want[32];
  std::snprintf(want, sizeof want, "Record %d  (%d)", n, n);
  EXPECT_NE(row.find(want), std::string::npos) << row << "\n" << tailOf(dump);
  EXPECT_NE(dump.find(code), std::string::npos) << dump;
}

void checkAll(const std::string& folder) {
  // Right after the load the command menu's description holds the row.
  const std::string loaded = e2eSlurp(folder + "/loaded.txt");
  EXPECT_NE(loaded.find("C01"), std::string::npos) << loaded;
  checkRecord(e2eSlurp(folder + "/six.txt"), 6, "C06");
  checkRecord(e2eSlurp(folder + "/three.txt"), 3, "C03");
}

TEST(DataMoves, FiveTypedAheadThenGoToFromTheCommandLine) {
  E2eDir dir;
  ASSERT_TRUE(makeMoves(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkAll(dir.path);
}

TEST(DataMoves, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  ASSERT_TRUE(makeMoves(dir.path));
  E2eResult r = e2eRunTmux({}, {}, keysFor(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkAll(dir.path);
}

TEST(DataMoves, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  ASSERT_TRUE(makeMoves(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       keysFor(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkAll(dir.path);
}

}  // namespace data_moves_test
