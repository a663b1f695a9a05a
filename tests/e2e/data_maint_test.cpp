// Record maintenance from the database's command menu: the standard view of
// a three-record database; DELETE TOGGLE marks the current record deleted
// (the status row says so and the record's flags byte is 0x80), a second
// toggle makes it live again (RECORD DELETE TOGGLE); RECORD COMPRESS DROP of a closed ten-record database
// with three deleted records, answered yes, leaves seven records numbered 1
// to 7 in file order and a shorter data file; VIEW PASSWORD DATABASE
// ENCIPHER gives the first database a password and enciphers its records. Headless in the default look,
// in a terminal (tmux) and in a window (Xvfb, when installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "app/glue.h"
#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "db/storage/db.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_maint_e2e {

// A database of n records (CODE "C1".."Cn", NAME "Name i"), the records of
// deleted marked deleted.
bool makeDb(const std::string& stem, int n, const std::set<int>& deleted) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  bool ok = fileCreate(&fs->dataFile);
  const char* names[2] = {"CODE", "NAME"};
  fs->fieldCount = 2;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 2));
  for (int i = 0; i < 2; ++i) {
    h->fields[i].type = DB_T_TEXT;
    h->fields[i].length = 12;
    std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", names[i]);
  }
  ok = ok && dbDefReread(h, FM_RW_SHARED, nullptr);
  for (int r = 1; ok && r <= n; ++r) {
    dbRecBufClear(h);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 13, "C%d", r % 1000);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[1].offset), 13, "Name %d", r % 1000);
    h->curBuf->states[0] = h->curBuf->states[1] = DB_V_TEXT;
    ok = dbRecWrite(h, 1) == 1;
  }
  for (int d : deleted) {
    if (!ok) break;
    h->curBuf->recNumber = d;
    ok = dbRecRead(h, 0) && dbRecDeleteToggle(h);
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return ok;
}

std::string maintScript(const std::string& folder) {
  const std::string parts = folder + "/parts";
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\ns\n{idle}\no\n{idle}\n" + parts + "\n{Enter}\n{idle}\n"
         "v\n{idle}\nl\n{idle}\n" + parts + "\n{Enter}\n{idle}\n" +
         dump("loaded") +
         "r\n{idle}\nd\n{idle}\nt\n{idle}\n{F6}\n{F5}\n{idle}\n" + dump("deleted") +
         "r\n{idle}\nd\n{idle}\nt\n{idle}\n{F6}\n{F5}\n{idle}\n" + dump("live") +
         "v\n{idle}\np\n{idle}\nd\n{idle}\ne\n{idle}\nparts\n{Enter}\n{idle}\n" + dump("pwask") +
         "y\n{idle}\npw\n{Enter}\n{idle}\npw\n{Enter}\n{idle}\n" + dump("enciphered") +
         "r\n{idle}\nc\n{idle}\nd\n{idle}\n" + folder + "/old\n{Enter}\n{idle}\n" + dump("asked") + "y\n{idle}\n" +
         dump("compressed") + "{quit}\n";
}

// The header fields and record heads of an own data file, read as the file
// layout gives them: record count at 2064, data start at 2068; each record a
// lock byte, a flags byte, a 16-bit length and that many bytes.
struct Heads {
  int32_t count = -1;
  std::vector<int> flags;
  std::vector<std::string> codes;
};
Heads readHeads(const std::string& path) {
  Heads out;
  const std::string d = e2eSlurp(path);
  if (d.size() < 2072) return out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data());
  out.count = static_cast<int32_t>(memGetLong(p + 2064));
  size_t at = static_cast<size_t>(memGetLong(p + 2068));
  while (at + 4 <= d.size()) {
    const int L = memGetShort(p + at + 2);
    if (L < 2 || at + 4 + static_cast<size_t>(L) > d.size()) break;
    out.flags.push_back(p[at + 1]);
    out.codes.push_back(d.substr(at + 4 + 2, d.find('\0', at + 6) - (at + 6)));  // states, then CODE
    at += 4 + static_cast<size_t>(L);
  }
  return out;
}

void checkRun(const E2eDir& dir, size_t oldSize) {
  const std::string loaded = e2eSlurp(dir.file("loaded.txt"));
  EXPECT_NE(loaded.find("C1"), std::string::npos) << loaded;
  const std::string deleted = e2eSlurp(dir.file("deleted.txt"));
  EXPECT_NE(deleted.find("DEL"), std::string::npos) << deleted;
  const std::string live = e2eSlurp(dir.file("live.txt"));
  EXPECT_EQ(live.find("DEL"), std::string::npos) << live;
  // VIEW PASSWORD DATABASE ENCIPHER asks first, then the new password
  // twice; the records stay in their places, enciphered, and the view
  // still shows them.
  EXPECT_NE(e2eSlurp(dir.file("pwask.txt")).find("enciphered anew"), std::string::npos) << e2eSlurp(dir.file("pwask.txt"));
  EXPECT_NE(e2eSlurp(dir.file("enciphered.txt")).find("C1"), std::string::npos) << e2eSlurp(dir.file("enciphered.txt"));
  const std::string partsDb = e2eSlurp(dir.file("parts.db"));
  ASSERT_GT(partsDb.size(), 2086u);
  EXPECT_EQ(partsDb[2048 + 37], 2);
  Heads parts = readHeads(dir.file("parts.db"));
  ASSERT_EQ(parts.flags.size(), 3u);
  EXPECT_EQ(parts.flags[0], 0);
  EXPECT_EQ(partsDb.find("Name 2"), std::string::npos);
  const std::string asked = e2eSlurp(dir.file("asked.txt"));
  EXPECT_NE(asked.find("gone for good"), std::string::npos) << asked;
  Heads old = readHeads(dir.file("old.db"));
  EXPECT_EQ(old.count, 7);
  EXPECT_EQ(old.codes, (std::vector<std::string>{"C1", "C2", "C4", "C5", "C7", "C8", "C10"}));
  for (int f : old.flags) EXPECT_EQ(f, 0);
  EXPECT_LT(e2eSlurp(dir.file("old.db")).size(), oldSize);
}

bool prepare(const E2eDir& dir, size_t* oldSize) {
  if (!makeDb(dir.file("parts"), 3, {}) || !makeDb(dir.file("old"), 10, {3, 6, 9})) return false;
  *oldSize = e2eSlurp(dir.file("old.db")).size();
  Heads old = readHeads(dir.file("old.db"));
  return old.count == 10 && old.flags.size() == 10 && old.flags[2] == 0x80;
}

TEST(DataMaintRun, DeleteAndCompressHeadless) {
  E2eDir dir;
  size_t oldSize = 0;
  ASSERT_TRUE(prepare(dir, &oldSize));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, maintScript(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir, oldSize);
}

TEST(DataMaintRun, DeleteAndCompressInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  size_t oldSize = 0;
  ASSERT_TRUE(prepare(dir, &oldSize));
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, maintScript(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir, oldSize);
}

TEST(DataMaintRun, DeleteAndCompressInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  size_t oldSize = 0;
  ASSERT_TRUE(prepare(dir, &oldSize));
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       maintScript(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir, oldSize);
}

}  // namespace data_maint_e2e
