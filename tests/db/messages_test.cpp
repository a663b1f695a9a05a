// Every message number the database folders list beside their code exists in
// the built overlays, found by the program's own readers: below 3000 in the
// database module's overlay, the others in the shared overlay.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/msg.h"
#include "core/strtab.h"
#include "supervisor/overlay.h"
#include "supervisor/state.h"

namespace {
std::vector<std::string> reports;
void collect(const char* text) { reports.push_back(text); }
}  // namespace

TEST(DbMessages, BuiltOverlaysHoldEveryListedMessage) {
  reports.clear();
  msgReportHook = collect;
  std::string root = KORVE_BUILD_ROOT;
  msgSetResFile((root + "/resource/kp_res.qrf").c_str());
  Overlay shared{}, data{};
  ASSERT_TRUE(ovOpen(&shared, (root + "/zqsys/korve.qif").c_str()));
  ASSERT_EQ(ovLoad(&shared, 1), 1);
  ovSetShared(&shared);
  ASSERT_GE(ovBindStringTables(&shared), 1);
  const char* name = strTabName(&strTabModuleLibs, 2 * 2);  // module 3, the database
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(ovOpen(&data, (root + "/zqsys/" + name).c_str())) << name;
  ASSERT_EQ(ovLoad(&data, 1), 1);
  ovSetModule(&data);

  std::ifstream list(KORVE_SOURCE_ROOT "/db/messages_used.txt");
  ASSERT_TRUE(list.good());
  std::string line;
  int checked = 0;
  while (std::getline(list, line)) {
    std::istringstream in(line);
    long n;
    if (line.empty() || line[0] == '#' || !(in >> n)) continue;
    EXPECT_GT(msgTextLength(static_cast<int>(n)), 0) << n;
    ++checked;
  }
  EXPECT_GT(checked, 10);
  EXPECT_TRUE(reports.empty()) << reports.size() << " reports, first: " << (reports.empty() ? "" : reports[0]);
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  ovFree(&data);
  ovFree(&shared);
  for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
  msgReportHookReset();
}
