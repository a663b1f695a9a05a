// The graph option sheet's behaviour while a definition is edited: the two
// prompt rows of the current option, the function keys (cell ranges and
// series from a block with F6, the colour strip, F7 and F8 add and delete a
// group's occurrences, F10 marks the data options) and the values a new
// definition takes from its family's template.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "lang/fn_text.h"
#include "platform/scr.h"
#include "ss/core/commands.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/graphdef.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "supervisor/popup.h"
#include "widgets/opsheet.h"

namespace {

enum : int {
  GK_F5 = 319, GK_F6 = 320, GK_F7 = 321, GK_F8 = 322, GK_F10 = 324,
  MSG_RANGE = 1057, MSG_GROUP_FULL = 35078, MSG_LAST_ONE = 35079, MSG_NO_SERIES = 35113,
  MSG_NO_ROOM = 2176, RANGE_TEXT = 20, SERIES_GROUP = 5400,
};

int promptKind;  // of the current option, for the key handler

// A range text cut to its 20 characters.
void rangeCopy(char* to, const char* from) {
  const size_t n = strnlen(from, RANGE_TEXT);
  std::memcpy(to, from, n);
  to[n] = 0;
}

OpSheet* sheetNow() { return opCurSheet ? *opCurSheet : nullptr; }

// The innermost group around the current option and its occurrence.
const OpDesc* innerGroup(int* occurrence) {
  OpSheet* s = sheetNow();
  if (!s || s->os_depth < 0) return nullptr;
  if (occurrence) *occurrence = s->os_groups[s->os_depth].occurrence;
  return s->os_groups[s->os_depth].desc;
}

// Replaces the current option's text; marks it changed.
bool putText(const char* text) {
  OpItem* it = sheetNow()->os_cur;
  if (!it || it->oi_desc->od_kind != OPK_STRING || !opStringResize(text)) return false;
  if (char* at = opStringAt(it, 0)) std::memcpy(at, text, std::strlen(text) + 1);
  it->oi_flags |= OIF_CHANGED | OIF_DIRTY;
  return true;
}

// The range texts a block splits into (direction 3 columns, 2 rows): the
// text of every line; the count of lines in *lines.
bool blockLines(const char* rangeText, int direction, char (*out)[RANGE_TEXT + 1], int cap, int* lines) {
  if (!ssRangeParse(rangeText)) return false;
  const int r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2;
  const int n = direction == 3 ? c2 - c1 + 1 : r2 - r1 + 1;
  *lines = 0;
  for (int k = 0; k < n && k < cap; ++k) {
    calcRefWords[0] = static_cast<int16_t>(direction == 3 ? r1 : r1 + k);
    calcRefWords[1] = static_cast<int16_t>(direction == 3 ? r2 : r1 + k);
    calcRefWords[2] = static_cast<int16_t>(direction == 3 ? c1 + k : c1);
    calcRefWords[3] = static_cast<int16_t>(direction == 3 ? c1 + k : c2);
    char text[96];
    calcRangeText(text);
    rangeCopy(out[k], text);
    ++*lines;
  }
  return true;
}

}  // namespace

void (*gdefAskRange)(int message, char* answer, int extraColumn) = ssAskRange;
int gdefCurrentType = 0;

int gdefPromptKind(int id, int kind) {
  int k = kind == OPK_NONE ? 0 : opIsChoiceKind(kind) ? 7 : 1;
  if (id == 701) k = 4;
  int cls = 0, prompt = 0;
  if (gdefOptionInfo(gdefOptionKey(id), &cls, &prompt) && prompt > 0 && prompt <= 7) k = prompt;
  return k;
}

int gdefRangesPerSeries(int type) {
  if (type == 12 || type == 13 || type == 15) return 3;
  if (type == 14 || type == 16 || type == 17) return 2;
  return 1;
}

int gdefSplitBlock(const char* rangeText, int direction, int perSeries, char (*out)[21], int cap, int* series) {
  int lines = 0;
  *series = 0;
  if (direction == 0) {
    rangeCopy(out[0], rangeText);
    *series = 1;
    return 1;
  }
  if (!blockLines(rangeText, direction, out, cap, &lines)) return 0;
  *series = perSeries > 0 ? lines / perSeries : 0;
  return 1;
}

void gdefPromptHandler() {
  OpSheet* s = sheetNow();
  OpItem* it = s ? s->os_cur : nullptr;
  if (!it || opIsGroup(it)) return;
  promptKind = gdefPromptKind(it->oi_desc->od_id, it->oi_desc->od_kind);
  static const int rows[8][2] = {{1121, 0},    {1112, 1113}, {1114, 1115}, {1116, 1117},
                                 {1112, 1118}, {1112, 1119}, {1114, 1120}, {1121, 0}};
  msgInfo(rows[promptKind][0]);
  if (rows[promptKind][1]) msgInfoBelow(rows[promptKind][1]);
  else scrClearRow(uiPromptRow());
  if (promptKind <= 1 || promptKind >= 5) scrClearRow(uiDescRow());
}

void gdefColourStrip() {
  const int row = uiDescRow();
  scrClearRow(row);
  int col = 1;
  for (int i = 0; i < 16; ++i) {
    char cell[8];
    std::snprintf(cell, sizeof cell, " %2d ", i);
    scrPutPadded(cell, i, row, col);
    col += 4;
    scrPutPadded(" ", uiColour(ROLE_STANDARD), row, col);
    col += 1;
  }
}

namespace {

// F6 over a series option: the block's lines as range texts, from the current
// option on over the occurrences of its group (several texts per series into
// the option and those after it in each occurrence); occurrences are added
// as the series need them.
int seriesFromBlock(int kind) {
  OpSheet* s = sheetNow();
  OpItem* it = s->os_cur;
  char answer[256] = "";
  gdefAskRange(MSG_RANGE, answer, 0);
  if (!answer[0] || !ssRangeParse(answer)) return 4;
  const int id = it->oi_desc->od_id;
  const int family = gdefOptionFamily(id);
  int direction;
  if (family == 500) {
    direction = 0;
  } else if (kind == 3) {
    direction = ssRefRow1 == ssRefRow2 ? 3 : 2;
  } else {
    const int reply = ssCoreCalls.ask(1249, nullptr);
    if (reply == 0) return 4;
    direction = reply == 1 ? 2 : 3;
  }
  const int per = family == 400 ? gdefRangesPerSeries(gdefCurrentType) : 1;
  static char texts[256][RANGE_TEXT + 1];
  int series = 0;
  if (!gdefSplitBlock(answer, direction, per, texts, 256, &series)) return 4;
  if (series == 0) {
    grafMessage(MSG_NO_SERIES, nullptr);
    return 4;
  }
  int occ = 0;
  const OpDesc* group = innerGroup(&occ);
  for (int k = 0; k < series; ++k) {
    // The option of this series: in the current occurrence, then the next ones.
    if (group) {
      OpItem* at = opItemFind(id, occ + k);
      if (!at) {
        opItemFind(id, occ + k - 1);
        if (opGroupAdd(group->od_id, 1) != 0) {
          grafMessage(MSG_GROUP_FULL, nullptr);
          break;
        }
        at = opItemFind(id, occ + k);
        if (!at) break;
      }
      s = sheetNow();
      s->os_cur = at;
    } else if (k > 0) {
      break;
    }
    OpItem* cur = sheetNow()->os_cur;
    for (int j = 0; j < per && cur; ++j) {
      sheetNow()->os_cur = cur;
      if (!(cur->oi_flags & OIF_INIT)) opItemInit();
      putText(texts[k * per + j]);
      cur = cur->oi_next;
      while (cur && (opIsGroup(cur) || cur->oi_desc->od_kind != OPK_STRING)) cur = (cur->oi_flags & OIF_END) ? nullptr : cur->oi_next;
    }
  }
  sheetNow()->os_cur = it;
  return 4;
}

}  // namespace

int gdefSheetKey(OpItem* it) {
  OpSheet* s = sheetNow();
  if (!s || !it) return 0;
  const int key = keyCurrent;
  const int id = it->oi_desc->od_id;
  if (key == GK_F10) {
    // Every data option is marked to be read again from the sheet.
    for (OpItem* p = s->os_first; p; p = p->oi_next) {
      if (opIsGroup(p) || gdefOptionFamily(p->oi_desc->od_id) != 1000 || !opIsChoiceKind(p->oi_desc->od_kind)) continue;
      if (!p->oi_choices) continue;
      for (int k = 0; k < p->oi_desc->od_choiceCount; ++k) {
        uint16_t& v = p->oi_choices[k].oc_value;
        v = static_cast<uint16_t>((v & OPC_VALUE) | ((v & OPC_VALUE) == 1 ? OPC_SELECTED : 0));
      }
      p->oi_size = 1;
    }
    return 0;
  }
  if (opIsGroup(it)) return 0;
  promptKind = gdefPromptKind(id, it->oi_desc->od_kind);
  const bool groupKeys = promptKind == 2 || promptKind == 3 || promptKind == 6;
  if (key == GK_F7 && groupKeys) {
    if (!innerGroup(nullptr)) return 8;
    const int r = opGroupAdd(0, 0);
    if (r == 2) grafMessage(MSG_GROUP_FULL, nullptr);
    return r == 0 ? 4 : 8;
  }
  if (key == GK_F8 && groupKeys) {
    scrClearRow(uiPromptRow());
    if (!innerGroup(nullptr)) return 8;
    const int r = opGroupDelete(0);
    if (r == 3) {
      grafMessage(MSG_LAST_ONE, nullptr);
      return 8;
    }
    return r == 0 ? 4 : 8;
  }
  if (key != GK_F6) return 0;
  switch (promptKind) {
    case 2:
    case 3: return seriesFromBlock(promptKind);
    case 4: {
      const int element = id % 20;
      if (element == 5 || element == 8 || element == 9 || element == 15) {
        gdefColourStrip();
        return 8;
      }
      return 0;
    }
    case 5: {
      char answer[256] = "";
      gdefAskRange(MSG_RANGE, answer, 0);
      if (answer[0]) putText(answer);
      return 4;
    }
    default: return 0;
  }
}

void gdefSheetAfterRead(OpSheet** var, int isNew, const char* stem) {
  OpSheet** saved = opCurSheet;
  opSheetReset(var);
  for (OpItem* p = (*var)->os_first; p; p = p->oi_next) {
    if (opIsGroup(p)) continue;
    const int id = p->oi_desc->od_id;
    (*var)->os_cur = p;
    if (!(p->oi_flags & OIF_INIT)) opItemInit();
    if (gdefOptionFamily(id) == 1000 && opIsChoiceKind(p->oi_desc->od_kind) && p->oi_choices) {
      const int want = isNew && id == 1003 ? 1 : 0;
      int sel = 0;
      for (int k = 0; k < p->oi_desc->od_choiceCount; ++k) {
        uint16_t& v = p->oi_choices[k].oc_value;
        const bool on = (v & OPC_VALUE) == want;
        v = static_cast<uint16_t>((v & OPC_VALUE) | (on ? OPC_SELECTED : 0));
        sel += on;
      }
      p->oi_size = static_cast<uint8_t>(sel);
    } else if (id == 202 && p->oi_desc->od_kind == OPK_STRING && stem) {
      putText(stem);
      p->oi_flags &= static_cast<uint16_t>(~(OIF_CHANGED | OIF_DIRTY));
    } else if (id == 300 && opIsChoiceKind(p->oi_desc->od_kind) && p->oi_choices) {
      for (int k = 0; k < p->oi_desc->od_choiceCount; ++k)
        if (p->oi_choices[k].oc_value & OPC_SELECTED) gdefCurrentType = p->oi_choices[k].oc_value & OPC_VALUE;
    }
  }
  opCurSheet = saved;
}
