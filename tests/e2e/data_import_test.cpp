// IMPORT DBASE and CONVERT from the database's command menu: a small dBASE
// III file with its memo file becomes a database with its standard view
// (shown at once), and a version-3 database becomes a database of today's
// kind. One script does both; it runs headless in the default look, in a
// terminal (tmux) and in a window (Xvfb, when installed).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../common/xvfb.h"
#include "core/bytes.h"
#include "run_support.h"
#include "tmux_support.h"
#include "../db/storage/v3_support.h"
#include "../db/storage/v3_support.cpp"  // the version-3 writer of the database tests
#include "tests/common/need_tool.h"

namespace data_import_e2e {

// name C(10), qty N(6,2), note M: two records, the first with a memo.
std::string dbase() {
  std::string h(32, '\0');
  h[0] = static_cast<char>(0x83);
  memPutLong(&h[4], 2);
  memPutShort(&h[8], 32 + 3 * 32 + 1);
  memPutShort(&h[10], 1 + 10 + 6 + 10);
  const struct {
    const char* name;
    char type;
    int width, dec;
  } fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 2}, {"NOTE", 'M', 10, 0}};
  for (const auto& f : fields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.dec);
    h += d;
  }
  h += '\x0D';
  h += std::string(" Annabel    12.50         1") + "*Bob         3.00          " + "\x1A";
  return h;
}

std::string memo() {
  std::string m(512, '\0');
  m[0] = 2;
  std::string b = "first line\r\nsecond\x1A\x1A";
  b.resize(512, '\0');
  return m + b;
}

std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  auto cmd = [](const std::string& letters) {
    std::string s;
    for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
    return s;
  };
  return "{idle}\nd\n{idle}\n" + cmd("vtid") + folder + "/people\n{Enter}\n{idle}\n" + cmd("s") + dump("imported") +
         cmd("vtv") + folder + "/old\n{Enter}\n{idle}\n" + folder + "/new\n{Enter}\n{idle}\n" + dump("converted") +
         "{quit}\n";
}

int32_t recordCount(const std::string& path) {
  const std::string d = e2eSlurp(path);
  if (d.size() < 2072) return -1;
  return static_cast<int32_t>(memGetLong(reinterpret_cast<const uint8_t*>(d.data()) + 2064));
}

void prepare(const E2eDir& dir) {
  dir.write("people.dbf", dbase());
  dir.write("people.dbt", memo());
  V3Db db;
  db.fields = {{"CODE", 6, 2}, {"QTY", 8, 0x23}};
  db.records = {{{"a1", "4.5"}}, {{"b2", "7"}}, {{"c3", ""}}};
  db.keys = {{{{1, 6}}, "A"}};
  db.write(dir.file("old"));
}

void checkRun(const E2eDir& dir) {
  const std::string imported = e2eSlurp(dir.file("imported.txt"));
  EXPECT_NE(imported.find("Annabel"), std::string::npos) << imported;
  EXPECT_EQ(recordCount(dir.file("people.db")), 2) << imported;
  EXPECT_TRUE(std::filesystem::exists(dir.file("people.vws")));
  const std::string converted = e2eSlurp(dir.file("converted.txt"));
  EXPECT_EQ(recordCount(dir.file("new.db")), 3) << converted;
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.vws")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.key")));
  EXPECT_NE(converted.find("a1"), std::string::npos) << converted;
}

// The program's data folder is the folder it starts in: the import's view
// file, named after the dBASE file, goes there.
struct InFolder {
  std::filesystem::path kept = std::filesystem::current_path();
  explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
  ~InFolder() { std::filesystem::current_path(kept); }
};

// A dBASE amount of blanks is a missing amount: imported, it stays empty, and
// the comma export of the new view writes nothing there, which python's csv
// module reads as "".
std::string gaps() { return e2eDbaseNameQty("Bob \"hi\""); }

TEST(DataImportRun, BlankDbaseAmountsStayEmptyThroughTheCommaExport) {
  E2eDir dir;
  dir.write("gaps.dbf", gaps());
  InFolder here(dir.path);
  auto cmd = [](const std::string& letters) {
    std::string s;
    for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
    return s;
  };
  const std::string script = "{idle}\nd\n{idle}\n" + cmd("vtid") + dir.path + "/gaps\n{Enter}\n{idle}\n" + cmd("s") +
                             cmd("vecr") + "[NAME;QTY]\n{Enter}\n{idle}\n" + dir.path + "/gaps.csv\n{Enter}\n{idle}\n" +
                             "{dump " + dir.path + "/exported.txt}\n{quit}\n";
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string csv = e2eSlurp(dir.file("gaps.csv"));
  if (!csv.empty() && csv.back() == '\x1A') csv.pop_back();  // the end-of-file setting
  EXPECT_EQ(csv, "\"Ann\",12.5\n\"Bob \"\"hi\"\"\",\n\"Cy\",-3\n") << e2eSlurp(dir.file("exported.txt"));
  std::string rows;
  if (FILE* p = popen(("python3 -c \"import csv,sys\ndata = open(sys.argv[1], newline='').read().split('\\x1a')[0]\n"
                       "for r in csv.reader(data.splitlines()): print(repr(r))\" '" +
                       dir.file("gaps.csv") + "'").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) rows += buf;
    pclose(p);
  }
  EXPECT_EQ(rows, "['Ann', '12.5']\n['Bob \"hi\"', '']\n['Cy', '-3']\n");
}

TEST(DataImportRun, ImportAndConvertHeadless) {
  E2eDir dir;
  prepare(dir);
  InFolder here(dir.path);
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataImportRun, ImportAndConvertInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  prepare(dir);
  InFolder here(dir.path);
  E2eResult r = e2eRunTmux({}, {{"KORVE", ""}}, script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataImportRun, ImportAndConvertInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  prepare(dir);
  InFolder here(dir.path);
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                            {"SDL_VIDEODRIVER", "x11"}},
                       script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

}  // namespace data_import_e2e
