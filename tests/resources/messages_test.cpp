// Every message number the program can show has a text in the built files,
// found by the program's own readers. The numbers come from a scan of the
// sources (numbers of the shared overlay and the resource records written in
// the code), from the list beside the supervisor (numbers the code computes,
// and numbers below 3000, which every module overlay must hold) and from the
// language's table of error codes (shared message 34768 + code).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/msg.h"
#include "core/strtab.h"
#include "lang/expr/eval.h"
#include "supervisor/tables/overlay.h"

namespace {

namespace fs = std::filesystem;

// Numbers in the message ranges that the code uses for something else.
const std::set<int> msgNotMessages = {
    32768,  // bit 15, the shared overlay's mark
    34768,  // the base of the language's error texts, itself no message
    34024,  // the base of the paper bins' names (bins count from 1)
};

// Source folders of the program (the tests and the build tools are not).
bool msgScanned(const fs::path& rel) {
  std::string top = rel.begin() == rel.end() ? "" : rel.begin()->string();
  static const char* const skip[] = {"tests", "tools", "resources", "bench", "cmake", "scripts", "build"};
  for (const char* s : skip)
    if (top.rfind(s, 0) == 0) return false;
  return top.empty() || top[0] != '.';
}

// Whole decimal numbers of 32769..35999 in a text: the numbers of the shared
// overlay (32768 + n) and of the resource file's records (35768 on).
void msgScanText(const std::string& text, std::set<int>* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) continue;
    size_t j = i;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    bool alone = (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_' ||
                              text[i - 1] == '.')) &&
                 (j == text.size() || !(std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' ||
                                        text[j] == '.'));
    if (alone && j - i == 5) {
      int n = std::stoi(text.substr(i, 5));
      if (n >= 32769 && n <= 35999 && !msgNotMessages.count(n)) out->insert(n);
    }
    i = j;
  }
}

std::set<int> msgScanSources() {
  std::set<int> found;
  const fs::path root = KORVE_SOURCE_ROOT;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    fs::path rel = fs::relative(it->path(), root);
    if (it->is_directory()) {
      if (!msgScanned(rel)) it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    if ((ext != ".cpp" && ext != ".h") || !msgScanned(rel)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    msgScanText(ss.str(), &found);
  }
  return found;
}

// The list kept beside the supervisor: one number a line, "#" notes.
std::set<int> msgListed() {
  std::set<int> listed;
  std::ifstream list(KORVE_SOURCE_ROOT "/supervisor/messages_used.txt");
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream in(line);
    int n;
    if (!line.empty() && line[0] != '#' && (in >> n)) listed.insert(n);
  }
  return listed;
}

std::set<int> msgLanguageErrors() {
  std::set<int> numbers;
  for (int i = 0; i < calcErrorCodeCount; ++i) numbers.insert(CALC_MSG_ERROR_BASE + calcErrorCodes[i]);
  return numbers;
}

std::vector<std::string> msgReports;
void msgCollect(const char* text) { msgReports.push_back(text); }

// The built shared overlay, the four module overlays and the resource file,
// read by the program's own loaders for as long as the object lives.
class BuiltTexts : public testing::Test {
 protected:
  Overlay shared{};
  Overlay modules[4]{};
  void SetUp() override {
    msgReports.clear();
    msgReportHook = msgCollect;
    ovReportHook = msgCollect;
    std::string root = KORVE_BUILD_ROOT;
    msgSetResFile((root + "/resource/kp_res.qrf").c_str());
    ASSERT_TRUE(ovOpen(&shared, (root + "/zqsys/korve.qif").c_str()));
    ASSERT_EQ(ovLoad(&shared, 1), 1);
    ovSetShared(&shared);
    ASSERT_GE(ovBindStringTables(&shared), 1);
    for (int m = 1; m <= 4; ++m) {
      const char* name = strTabName(&strTabModuleLibs, (m - 1) * 2);
      ASSERT_NE(name, nullptr) << m;
      ASSERT_TRUE(ovOpen(&modules[m - 1], (root + "/zqsys/" + name).c_str())) << name;
      ASSERT_EQ(ovLoad(&modules[m - 1], 1), 1) << name;
    }
  }
  void TearDown() override {
    ovSetModule(nullptr);
    ovSetShared(nullptr);
    for (Overlay& o : modules) ovFree(&o);
    ovFree(&shared);
    for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
    msgReset();
    msgReportHookReset();
    ovReportHookReset();
  }
  // The numbers without a text (numbers below 3000 asked of every module).
  std::vector<std::string> missing(const std::set<int>& numbers) {
    std::vector<std::string> out;
    for (int n : numbers)
      for (int m = 0; m < (n < 3000 ? 4 : 1); ++m) {
        ovSetModule(n < 3000 ? &modules[m] : nullptr);
        if (msgTextLength(n) <= 0) out.push_back(std::to_string(n) + (n < 3000 ? " in module " + std::to_string(m + 1) : ""));
      }
    ovSetModule(nullptr);
    return out;
  }
};

std::string msgJoin(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) s += i + " ";
  return s;
}

TEST_F(BuiltTexts, EveryNumberTheCodeShowsHasItsText) {
  std::set<int> scanned = msgScanSources(), listed = msgListed(), errors = msgLanguageErrors();
  // The scan sees the numbers written in the code, the list and the table
  // the others: each part is there.
  EXPECT_GT(scanned.size(), 150u);
  EXPECT_TRUE(scanned.count(34851) && scanned.count(32786) && scanned.count(35770));
  EXPECT_GT(listed.size(), 50u);
  EXPECT_TRUE(errors.count(34768 + 42) && errors.count(34768 + 53) && errors.count(34768 + 58));
  std::set<int> all = scanned;
  all.insert(listed.begin(), listed.end());
  all.insert(errors.begin(), errors.end());
  std::vector<std::string> absent = missing(all);
  EXPECT_TRUE(absent.empty()) << absent.size() << " without a text: " << msgJoin(absent);
  EXPECT_TRUE(msgReports.empty()) << msgReports.size() << " reports, first: " << (msgReports.empty() ? "" : msgReports[0]);
}

// The check finds a number without a text, whether a source names it or the
// list does; numbers outside the ranges and parts of longer words are no
// message numbers.
TEST_F(BuiltTexts, ANumberWithoutATextIsFound) {
  std::set<int> scanned;
  msgScanText("msgError(35998); n = 32768 + kind; x = 340000; y = 0x35997; v3.35996; a34000b", &scanned);
  EXPECT_EQ(scanned, std::set<int>{35998});
  std::vector<std::string> absent = missing({34851, 35998, 2999});
  ASSERT_EQ(absent.size(), 5u) << msgJoin(absent);
  EXPECT_EQ(absent[0], "2999 in module 1");
  EXPECT_EQ(absent[4], "35998");
}

}  // namespace
