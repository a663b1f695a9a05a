// The title sheet of a table report: one option sheet (section 6 of the
// database option file) over the table's header and footer lines, their
// gaps, alignment and rule. Texts beginning with "=" are evaluated when the
// sheet is closed with F10 so that lines wider than the table are refused.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

// Lets the user edit a table's header and footer lines through an option list. Loading fills the
// list from the titles, or gives a table without titles a fresh block. The editor then changes
// only the list, and its callback, reached through the shared state in ts, accepts F10 once both
// groups of lines pass the checks. An accepted list is stored into the title block; otherwise a
// block made for this sheet is freed again.
enum : int {
  TS_ALIGN = 1, TS_HEAD_GAP = 5, TS_FOOT_GAP = 9, TS_RULE = 10, TS_RULE_LINES = 11,
  TS_KEY_F10 = 324, TS_KEY_ESC = 763,
  TS_OPEN_MODE = 0x5000,
  TS_NEW_LIMIT = 60,
};

const int kHeadKeys[3] = {2, 3, 4};
const int kFootKeys[3] = {6, 7, 8};

struct TsState {
  int accepted;
  OptRec* list;
};
TsState ts;

int tsWidth() { return rpLay.pw > 0 ? static_cast<int>(rpLay.pw) : static_cast<int>(RP_LINE_MAX); }

const char* tsOptText(OptRec* list, int key) {
  OptRec* r = optFind(list, key);
  return r && r->opt_text ? r->opt_text : "";
}

// Checks one group of three lines; the longest expanded length into *longest.
// 0 when the sheet must stay open (the message shown).
int tsCheckGroup(OptRec* list, const int* keys, int* longest) {
  *longest = 0;
  // Filled lines must come first: A, empty, C is refused at C, while A alone or three empty lines
  // pass.
  bool emptySeen = false;
  for (int i = 0; i < 3; ++i) {
    const char* text = tsOptText(list, keys[i]);
    const bool blank = !*text || (text[0] == ' ' && !text[1]);
    if (blank) {
      emptySeen = true;
      continue;
    }
    if (emptySeen) {
      msgError(RPM_TITLE_GAP);
      optCurKey = static_cast<uint16_t>(keys[i]);
      return 0;
    }
    int n = static_cast<int>(std::strlen(text));
    // A single leading = marks an expression, measured by its evaluated text; ==A is not evaluated
    // and counts as 3 characters.
    if (text[0] == '=' && text[1] != '=') {
      const int len = parseExprCompile(text + 1);
      if (len <= 0 || parseResult == 0) {
        rpMsgWithText(RPM_EXPR_FAILED, text);
        optCurKey = static_cast<uint16_t>(keys[i]);
        return 0;
      }
      char buffer[RP_LINE_MAX + 1];
      const char* p = text + 1;
      n = rpEvalToText(buffer, &p);
    }
    *longest = std::max(*longest, n);
  }
  return 1;
}

}  // namespace

void rpMsgWithText(int number, const char* text) {
  char shown[200];
  std::snprintf(shown, sizeof shown, "%.120s", text ? text : "");
  char message[320];
  const char* fmt = msgGetText(number, nullptr);
  std::snprintf(message, sizeof message, fmt ? fmt : "%s", shown);
  // The finished message goes through %s because the inserted text may hold percent signs of its
  // own.
  msgErrorf("%s", message);
}

int rpTitlesSheetCheck(void* arg) {
  // A call with another argument returns before ts.accepted is touched, so it neither grants nor
  // withdraws acceptance.
  if (arg != static_cast<void*>(edSharedText)) return 3;
  if (keyCurrent != TS_KEY_F10) {
    ts.accepted = 0;
    return 3;
  }
  ts.accepted = rpTitlesCheckList(ts.list);
  return ts.accepted ? 3 : 1;
}

int rpTitlesCheckList(OptRec* list) {
  int head = 0, foot = 0;
  if (!tsCheckGroup(list, kHeadKeys, &head)) return 0;
  if (!tsCheckGroup(list, kFootKeys, &foot)) return 0;
  bool ok = true;
  // A line exactly as wide as the limit passes. Both widths are tested before returning, so one
  // F10 can report header and footer.
  if (head > tsWidth()) {
    msgError(RPM_TITLE_HEAD_WIDE);
    ok = false;
  }
  if (foot > tsWidth()) {
    msgError(RPM_TITLE_FOOT_WIDE);
    ok = false;
  }
  return ok ? 1 : 0;
}

OptRec* rpTitlesSheetLoad(RpTable* t, int* created) {
  *created = 0;
  FileRec f{};
  f.handle = -1;
  const char* name = msgGetText(RP_OPTION_FILE, nullptr);
  OptRec* list = optListLoad(name ? name : "", &f, RP_OPT_SECTION_TITLES, TS_OPEN_MODE);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list) return nullptr;
  // The new block is attached to the table at once, and *created tells the caller to free it if
  // the sheet is not accepted. Only the text lines get a limit here: a width of 80 gives 60, a
  // width of 40 gives 40.
  if (!t->titles) {
    if (!rpAllocT(&t->titles)) {
      optListFree(list, nullptr);
      return nullptr;
    }
    *created = 1;
    const int limit = std::min(tsWidth(), static_cast<int>(TS_NEW_LIMIT));
    for (int key = 2; key <= 8; ++key) {
      if (key == TS_HEAD_GAP) continue;
      if (OptRec* r = optFind(list, key)) r->opt_max = static_cast<int16_t>(limit);
    }
    return list;
  }
  const RpTitles* ti = t->titles;
  auto setValue = [&](int key, int value) {
    if (OptRec* r = optFind(list, key)) r->opt_value = static_cast<int16_t>(value);
  };
  // The sheet's choices start at 1, so a gap of 0 shows as 1, headRule 0 as choice 3, and
  // ruleLines as 1 when set or 2 when clear. rpTitlesSheetStore must undo exactly this mapping.
  setValue(TS_ALIGN, ti->headAlign ? 2 : 1);
  setValue(TS_HEAD_GAP, ti->headGap + 1);
  setValue(TS_FOOT_GAP, ti->footGap + 1);
  setValue(TS_RULE, ti->headRule ? ti->headRule : 3);
  setValue(TS_RULE_LINES, ti->ruleLines ? 1 : 2);
  for (int i = 0; i < 3; ++i) {
    if (OptRec* r = optFind(list, kHeadKeys[i])) rpSetText(&r->opt_text, ti->headings[i] ? ti->headings[i] : "");
    if (OptRec* r = optFind(list, kFootKeys[i])) rpSetText(&r->opt_text, ti->footings[i] ? ti->footings[i] : "");
  }
  return list;
}

void rpTitlesSheetStore(RpTitles* ti, OptRec* list) {
  for (int i = 0; i < 3; ++i) {
    memFree(&ti->headings[i]);
    memFree(&ti->footings[i]);
  }
  auto value = [&](int key, int fallback) {
    OptRec* r = optFind(list, key);
    return r ? r->opt_value : fallback;
  };
  // Reverses the mapping of the load: alignment choice 2 gives headAlign 1, gap value 3 gives 2,
  // rule choice 3 gives 0. A missing option falls back to the choice that stores 0.
  ti->headAlign = static_cast<int16_t>(value(TS_ALIGN, 1) - 1);
  ti->headGap = static_cast<int16_t>(value(TS_HEAD_GAP, 1) - 1);
  ti->footGap = static_cast<int16_t>(value(TS_FOOT_GAP, 1) - 1);
  const int rule = value(TS_RULE, 3);
  ti->headRule = static_cast<int16_t>(rule == 3 ? 0 : rule);
  ti->ruleLines = static_cast<int16_t>(value(TS_RULE_LINES, 2) == 1 ? 1 : 0);
  for (int i = 0; i < 3; ++i) {
    // The texts are copied because rpTitlesSheet frees the list after storing.
    rpSetText(&ti->headings[i], tsOptText(list, kHeadKeys[i]));
    rpSetText(&ti->footings[i], tsOptText(list, kFootKeys[i]));
  }
}

void rpTitlesFreeBlock(RpTable* t) {
  if (!t || !t->titles) return;
  for (int i = 0; i < 3; ++i) {
    memFree(&t->titles->headings[i]);
    memFree(&t->titles->footings[i]);
  }
  memFree(&t->titles);
}

void rpTitlesSheet() {
  RpTable* t = rpCur && rpCur->page ? rpCur->page->table : nullptr;
  if (!t) return;
  const PopupLayout L = popupLayout();
  int16_t rect[4] = {static_cast<int16_t>(L.workTop + 1), static_cast<int16_t>(L.workLeft + 1),
                     static_cast<int16_t>(L.workBottom - 1), static_cast<int16_t>(L.workRight - 1)};
  int created = 0;
  OptRec* list = rpTitlesSheetLoad(t, &created);
  if (!list) {
    superRepaint = 1;
    return;
  }
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  // Cleared before editing so that an acceptance from an earlier sheet cannot count for this one.
  ts = TsState{};
  ts.list = list;
  optListEdit(list, rect, rpTitlesSheetCheck, nullptr, 0);
  // Storing needs both a passed check and a last key other than Escape. Otherwise existing titles
  // stay as they were, since the edits live in the list.
  if (keyCurrent != TS_KEY_ESC && ts.accepted) {
    rpTitlesSheetStore(t->titles, list);
    rpEdit.changed = 1;
  } else if (created) {
    rpTitlesFreeBlock(t);
  }
  ts.list = nullptr;
  optListFree(list, nullptr);
  superRepaint = 1;
}
