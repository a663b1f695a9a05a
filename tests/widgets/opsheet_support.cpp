// The headless screen, scripted keys and collected messages of the sheet tests.
#include "opsheet_support.h"

#include "../common/headless_screen.h"

#include <cstdlib>

#include "host/host.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

// Static because the hooks below are plain functions with no fixture pointer; SetUp empties all
// four so nothing carries over between tests.
std::vector<int> OpSheetTest::keys;
std::vector<std::pair<int, int>> OpSheetTest::errors;
std::vector<int> OpSheetTest::asked;
std::vector<int> OpSheetTest::replies;

namespace {
// Takes keys from the front, so after a run the vector holds just the keys that were not read.
int scripted(int) {
  if (OpSheetTest::keys.empty()) return 763;  // Escape ends every run
  int k = OpSheetTest::keys.front();
  OpSheetTest::keys.erase(OpSheetTest::keys.begin());
  return k;
}
int error(int n) {
  OpSheetTest::errors.push_back({n, -1});
  return 0;
}
int errorNum(int n, int v) {
  OpSheetTest::errors.push_back({n, v});
  return 0;
}
// Logs the question before choosing a reply, so asked also counts the questions answered by the
// default 1.
int ask(int n) {
  OpSheetTest::asked.push_back(n);
  if (OpSheetTest::replies.empty()) return 1;
  int r = OpSheetTest::replies.front();
  OpSheetTest::replies.erase(OpSheetTest::replies.begin());
  return r;
}
// Recorded as message 0, which keeps beeps in sequence with the real messages.
void beep() { OpSheetTest::errors.push_back({0, -1}); }
}  // namespace

void OpSheetTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x07));
  superLayoutFromScreen(80, 25);
  keyReset();
  keySource = scripted;
  keys.clear();
  errors.clear();
  asked.clear();
  replies.clear();
  // The reset comes first, since the four hooks set after it must survive; a test may then replace
  // others, and TearDown resets them again.
  opUpcallsReset();
  opUp.error = error;
  opUp.errorNum = errorNum;
  opUp.ask = ask;
  opUp.beep = beep;
}

void OpSheetTest::TearDown() {
  if (sheet) roSheetFree(sheet, nullptr);
  sheet = nullptr;
  opUpcallsReset();
  scrCursorReset();
  keyReset();
  headlessScreenClose();
}

// Frees the sheet of an earlier call, so a test can read several in turn, but pointers into the
// old one die here. A malformed description leaves sheet null and returns null.
OpSheet* OpSheetTest::read(const std::string& desc, const std::vector<uint8_t>& rec1,
                           const std::vector<uint8_t>& rec2, OpCallback cb) {
  if (sheet) roSheetFree(sheet, nullptr);
  sheet = roSheetReadMem(desc.data(), static_cast<long>(desc.size()), rec1.empty() ? nullptr : rec1.data(),
                         static_cast<long>(rec1.size()), rec2.empty() ? nullptr : rec2.data(),
                         static_cast<long>(rec2.size()), cb);
  if (sheet) opSheetReset(&sheet);
  return sheet;
}

// Moves the sheet's own cursor: it ends on the last item reached, not where it stood before.
std::vector<int> OpSheetTest::path() {
  std::vector<int> ids;
  opSheetReset(&sheet);
  while (OpItem* it = opItemNext()) ids.push_back(it->oi_desc->od_id);
  return ids;
}

// Rows count from 1 and cells from 0, so row(2) reads cell row 1. Trailing blanks are dropped;
// leading ones stay, hence the substr calls in the tests.
std::string OpSheetTest::row(int r) {
  char buf[81] = {};
  int n = gioCellsRead(0, r - 1, buf, 80);
  std::string s(buf, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Header of id and data length, low byte first: opRecShort(8, 5) gives 08 00 02 00 05 00.
std::vector<uint8_t> opRecValue(int id, std::vector<uint8_t> data) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  return r + data;
}
std::vector<uint8_t> opRecShort(int id, int value) {
  return opRecValue(id, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}
// The occurrence stands where a value record has its length, so FF FF marks the end: group 5000,
// occurrence 2 starts 88 13 02 00.
std::vector<uint8_t> opRecGroup(int id, int occurrence, std::vector<uint8_t> inner) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(occurrence),
                            static_cast<uint8_t>(occurrence >> 8)};
  return r + inner + std::vector<uint8_t>{0xFF, 0xFF};
}
