// The report editors' helpers: the expression field driven by keys on the
// fixture view, font picking through a scripted picker, the overlap test,
// lists of lines, repeating tables, keywords and numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/fmt.h"
#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "report_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "lang/expr/eval.h"

namespace rphelp_test {

using ReportHelpers = ReportTest;

enum { F5 = 319, F6 = 320, F10 = 324, END = 335, BACKSPACE = 744, ENTER = 749, ESC = 763 };

// Edits text with the keys; the answer and the text afterwards.
std::pair<int, std::string> edit(const std::string& start, const std::vector<int>& keys) {
  ReportTest::keys().clear();
  for (int k : keys) ReportTest::keys().push_back(k);
  char* t = memStrDup(start.c_str());
  int r = rpEditExpr(&t);
  std::string out = t ? t : "(null)";
  memFree(&t);
  return {r, out};
}

std::string ones(int n) {  // "1+1+...": n characters, n odd
  std::string s = "1";
  while (static_cast<int>(s.size()) < n) s += "+1";
  return s;
}

TEST_F(ReportHelpers, TheExpressionFieldEditsShortTextsInOneLine) {
  // 255 characters: the one-line field, where End and two Backspaces cut "+1".
  auto r = edit(ones(255), {END, BACKSPACE, BACKSPACE, ENTER});
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.second, ones(253));
  // 256 characters go straight to the full editor, which keeps all of them
  // (breaking the long line with '~').
  const std::string longer = "12" + ones(255).substr(1);
  ASSERT_EQ(longer.size(), 256u);
  r = edit(longer, {F10});
  EXPECT_EQ(r.first, 1);
  std::string joined;
  for (char ch : r.second)
    if (ch != '~') joined += ch;
  EXPECT_EQ(joined, longer);
  // Escape leaves the text as it was.
  r = edit("QTY", {'x', ESC});
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "QTY");
  EXPECT_EQ(rpExprResult, nullptr);
}

TEST_F(ReportHelpers, ASyntaxErrorKeepsTheFieldOpenWithTheCursorThere) {
  auto savedEvalError = uiUp.evalError;
  uiUp.evalError = [] { return static_cast<int>(calcLastError); };  // as the program wires it
  const int errors = msgErrorCount;
  // The parse stops at "*": the error is shown (a key takes it away), the
  // cursor goes there and "2" is typed before it.
  auto r = edit("1+*3", {ENTER, ' ', '2', ENTER});
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.second, "1+2*3");
  EXPECT_EQ(msgErrorCount, errors + 1);
  EXPECT_NE(std::string(msgLastError), "");
  uiUp.evalError = savedEvalError;
}

TEST_F(ReportHelpers, F6InsertsAPickedFieldAndEscapeAfterF5KeepsTheEditorsText) {
  auto r = edit("", {F6, ENTER, ENTER});
  EXPECT_EQ(r.first, 1);
  EXPECT_NE(r.second.find("NAME"), std::string::npos) << r.second;
  // F5 opens the full editor on the text; its result stays when the field closes.
  r = edit("1+1", {F5, '2', '+', F10});
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.second, "2+1+1");
}

// ---- Fonts --------------------------------------------------------------------------

struct Scripted {
  int answer = 0;
  int type = -1;
  int start = -1;
  std::vector<int> listed;
};
Scripted picker;

int scriptedPick(int type, int, int current, const FontId* (*supplier)(int*), FontId* buffer, uint8_t*) {
  picker.type = type;
  picker.start = current;
  picker.listed.clear();
  for (int pos = 0;;) {
    const FontId* f = supplier(&pos);
    if (!f) break;
    picker.listed.push_back(pos);
    ++pos;
  }
  *buffer = FontId{};
  std::snprintf(buffer->fi_name, sizeof buffer->fi_name, "Picked%d", picker.answer);
  return picker.answer;
}

TEST_F(ReportHelpers, PickingAFontAddsItInNumberOrder) {
  auto saved = superPrint.fontPick;
  superPrint.fontPick = scriptedPick;
  ASSERT_EQ(rpIo(RP_IO_NEW), 1);
  for (int n : {0, 4, 9}) {
    RpFontEntry e{};
    e.number = static_cast<int16_t>(n);
    rpFontAdd(&e);
  }
  RpFontEntry got{};
  picker.answer = 6;
  EXPECT_EQ(rpFontPick(&got, 4), 6);
  EXPECT_EQ(picker.type, 0);
  EXPECT_EQ(picker.start, 4);
  EXPECT_EQ(picker.listed, (std::vector<int>{0, 4, 9}));
  EXPECT_EQ(got.number, 6);
  EXPECT_STREQ(got.font.fi_name, "Picked6");
  EXPECT_EQ(rpFontFind(6), 2);
  // Without a result the present entry takes the picked description.
  picker.answer = 4;
  EXPECT_EQ(rpFontPick(nullptr, 0), 4);
  EXPECT_EQ(picker.type, 1);
  EXPECT_STREQ(rpCur->fonts[1].font.fi_name, "Picked4");
  // Left: nothing changes; the remembered font stays.
  picker.answer = 9;
  EXPECT_EQ(rpFontPickLast(&got), 9);
  picker.answer = -1;
  EXPECT_EQ(rpFontPick(&got, 0), -1);
  EXPECT_EQ(rpFontPickLast(&got), 9);
  EXPECT_EQ(picker.start, 9);
  EXPECT_EQ(rpCur->fontCount, 4);
  // The enumerator's end.
  int pos = 10;
  EXPECT_EQ(rpFontList(&pos), nullptr);
  EXPECT_EQ(pos, 255);
  superPrint.fontPick = saved;
}

// ---- Form items, lists, names -------------------------------------------------------

TEST_F(ReportHelpers, ItemsOverlapWhenRowsAndColumnsMeet) {
  RpFormItem* a = item('X', 5, 10, 7, 20);
  RpFormItem* b = item('X', 10, 30, 10, 40);
  a->next = b;
  struct Case {
    int top, left, bottom, right;
    const RpFormItem* skip;
    int want;
  } cases[] = {
      {7, 20, 9, 25, nullptr, 1},   // touches a at its bottom-right corner
      {1, 1, 4, 9, nullptr, 0},     // above and left of a
      {8, 21, 9, 29, nullptr, 0},   // between the two
      {10, 40, 10, 40, nullptr, 1}, // b's last cell
      {5, 10, 7, 20, a, 0},         // a itself, skipped
      {1, 1, 20, 80, a, 1},         // covers b
  };
  for (const auto& c : cases) {
    msgLastError[0] = '\0';
    EXPECT_EQ(rpItemOverlap(a, c.top, c.left, c.bottom, c.right, c.skip, RPM_BAD_FILE), c.want);
    EXPECT_EQ(std::string(msgLastError) == text(RPM_BAD_FILE), c.want == 1);
  }
  rpFree(RP_FREE_ITEM, a);
  rpFree(RP_FREE_ITEM, b);
}

TEST_F(ReportHelpers, ListsOfLinesTextsAndNumbers) {
  char text[] = "ab~cde~";
  char* lines[3] = {text, nullptr, nullptr};
  EXPECT_EQ(rpListWidth(lines, 3), 3);
  EXPECT_EQ(rpItemLen(lines[0]), 2);
  EXPECT_STREQ(lines[1], "cde~");
  EXPECT_EQ(lines[2], text + 7);
  EXPECT_EQ(rpItemLen(nullptr), 0);
  EXPECT_EQ(rpItemLen("abc"), 3);
  char blanks[] = " \t ab c  ";
  EXPECT_STREQ(rpTrim(blanks), "ab c");
  char buf[FMT_BUF_SIZE], want[FMT_BUF_SIZE];
  EXPECT_STREQ(rpFormatNumber(buf, -5, 4, 0x4012, 0), "");
  EXPECT_STREQ(rpFormatNumber(buf, -5, 1, 0x4012, 0), fmtNumber(want, -5, 0x4012, 0));
  EXPECT_STREQ(rpFormatNumber(buf, 5, 4, 0x4012, 0), fmtNumber(want, 5, 0x4012, 0));
}

TEST_F(ReportHelpers, RepeatingTablesAreFoundFromTheLastIgnoringCase) {
  int index = 7;
  EXPECT_EQ(rpFindTable("", &index), 1);
  EXPECT_EQ(index, -1);
  index = 7;
  EXPECT_EQ(rpFindTable(nullptr, &index), 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(rpFindTable("Lines", &index), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(rpFindTable("NOTES", &index), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(rpFindTable("none", &index), 0);
}

TEST_F(ReportHelpers, KeywordsColumnsAndNameErrors) {
  EXPECT_STREQ(rpKeyword(1), "");  // no list before the command makes it
  ASSERT_EQ(rpKeywordsLoad(), 1);
  const std::string words = text(RPM_SUMMARY_WORDS);
  EXPECT_EQ(std::count(words.begin(), words.end(), ' '), 7);
  EXPECT_EQ(std::string(rpKeyword(1)), words.substr(0, words.find(' ')));
  EXPECT_EQ(std::string(rpKeyword(8)), words.substr(words.rfind(' ') + 1));
  EXPECT_STREQ(rpKeyword(9), "");
  EXPECT_STREQ(rpKeyword(0), "");
  rpKeywordsFree();
  EXPECT_EQ(rpKeywords, nullptr);

  RpTable* t = nullptr;
  ASSERT_EQ(rpAllocT(&t), 1);
  RpColumn* fixed = column(t, "", 1, 0, 3);
  fixed->item = 2;
  RpColumn* day = column(t, "DAY", 0, 5, 9);
  day->item = 2;
  EXPECT_EQ(rpColumnFind(t->columns, 2), day);
  EXPECT_EQ(rpColumnFind(t->columns, 3), nullptr);
  EXPECT_EQ(rpColumnFind(t->columns, -1), nullptr);
  rpFree(RP_FREE_TABLE, t);

  rpNameError("PRICE");
  char want[300];
  std::snprintf(want, sizeof want, text(RPM_NAME_ERROR).c_str(), "PRICE");
  EXPECT_EQ(lastError(), want);
}

int paints, statuses;
int paintHook() { return ++paints; }
int statusHook() { return ++statuses; }

TEST_F(ReportHelpers, AnEditorScreenReplacesAndPutsBackTheHooks) {
  auto savedRepaint = moduleHooks.repaint;
  auto savedStatus = superPostCommand;
  paints = statuses = 0;
  RpScreenSave save{};
  superRepaint = 1;
  rpScreenPush(&save, 0x7FFF, nullptr, nullptr, statusHook, paintHook);
  EXPECT_EQ(moduleHooks.repaint, paintHook);
  EXPECT_EQ(superPostCommand, statusHook);
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(statuses, 1);
  EXPECT_EQ(superRepaint, 0);
  EXPECT_EQ(save.repaint, savedRepaint);
  rpScreenPop(&save);
  EXPECT_EQ(moduleHooks.repaint, savedRepaint);
  EXPECT_EQ(superPostCommand, savedStatus);
  moduleHooks.repaint = savedRepaint;
  superPostCommand = savedStatus;
}

}  // namespace rphelp_test
