// The graph option sheet's behaviour while a definition is edited: the two
// prompt rows of the current option and the function keys: F5 fills lines
// with the texts of cells; F6 makes series of a block, takes a range, a
// picture file or an entry of a list, or shows the colour strip; F7 and F8
// add and delete a group's occurrences; F10 marks the data options.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/mem.h"
#include "graph/data.h"
#include "lang/functions/fn_text.h"
#include "platform/scr.h"
#include "ss/core/commands.h"
#include "ss/core/display.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/graphs/gdefshared.h"
#include "ss/files/graphs/graphdef.h"
#include "supervisor/keys/ask.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/opsheet.h"

namespace {

enum : int {
  GK_F5 = 319, GK_F6 = 320, GK_F7 = 321, GK_F8 = 322, GK_F10 = 324,
  MSG_RANGE = 1057, MSG_GROUP_FULL = 35078, MSG_LAST_ONE = 35079, MSG_NO_SERIES = 35113,
  MSG_NO_ROOM = 2176, MSG_TOO_LONG = 2175, MSG_UNREADABLE = 2177, MSG_FILE_TITLE = 1350,
  SERIES_GROUP = 5400, TEXT_MAX = 254,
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
  const int r1 = ssRefRow1 & SS_REF_NUM, r2 = ssRefRow2 & SS_REF_NUM, c1 = ssRefCol1 & SS_REF_NUM,
            c2 = ssRefCol2 & SS_REF_NUM;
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

namespace {
// A block of cells asked on the prompt row: typed as text, or pointed at with
// the arrow keys as in every block prompt of the worksheet. Empty when left
// with Escape.
void askRangeTypedOrPointed(int message, char* answer, int) {
  answer[0] = 0;
  char prompt[128];
  msgGetText(message, prompt, sizeof prompt);
  ssBlockPrompt(0, prompt);
  const char* reply = superReplyText();
  std::snprintf(answer, 256, "%s", reply ? reply : "");
}
}  // namespace

void (*gdefAskRange)(int message, char* answer, int extraColumn) = askRangeTypedOrPointed;

namespace {
// Question 1249, answered with the letters of message 9: R rows, C columns.
int askRowsOrColumns() { return askReplyMsgs(1249, 9); }
}  // namespace

int (*gdefAskRowsOrColumns)() = askRowsOrColumns;

namespace {
int askFileByPrompt(const char* title, char* out, int size) {
  char chooser[128];
  std::snprintf(chooser, sizeof chooser, ":%s", title);  // no extensions: every file
  if (!filePrompt(chooser, SUPER_REPLY_SIZE - 1)) return 0;
  std::snprintf(out, static_cast<size_t>(size), "%s", filePromptUp.sharedText ? filePromptUp.sharedText : "");
  return 1;
}
}  // namespace

int (*gdefAskFile)(const char* title, char* out, int size) = askFileByPrompt;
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

void gdefColourStrip(int swatches) {
  const int row = uiDescRow();
  scrClearRow(row);
  const int normal = uiColour(ROLE_STANDARD);
  int col = 1;
  for (int i = 0; i < 16; ++i) {
    char cell[8];
    if (swatches) {
      // The number in the normal colours, then two cells of the colour itself.
      std::snprintf(cell, sizeof cell, "%2d", i);
      scrPutString(cell, normal, row, col);
      col += 2;
      scrPutString("  ", i * 16 + i, row, col);
      col += 2;
    } else {
      std::snprintf(cell, sizeof cell, " %2d ", i);
      scrPutString(cell, i, row, col);
      col += 4;
      scrPutString(" ", normal, row, col);
      col += 1;
    }
  }
}

namespace {

// Makes sure occurrence occ of the innermost group around the current option
// exists: when the group ends at occ - 1 one occurrence is added after it,
// taking the attributes of its number. False when there is none (message
// 35078 when the group is full).
bool occurrenceReady(const OpDesc* group, int occ) {
  if (opItemFind(group->od_id, occ)) return true;
  OpItem* last = opItemFind(group->od_id, occ - 1);
  OpSheet* s = sheetNow();
  if (!last || s->os_depth < 0) return false;
  // The group stack's entry names the occurrence the new one follows.
  OpItem* savedCur = s->os_cur;
  const uint8_t savedOcc = s->os_groups[s->os_depth].occurrence;
  s->os_cur = last;
  s->os_groups[s->os_depth].occurrence = static_cast<uint8_t>(occ - 1);
  const int r = opGroupAdd(0, 1);
  s = sheetNow();
  s->os_cur = savedCur;
  s->os_groups[s->os_depth].occurrence = savedOcc;
  if (r == 2) grafMessage(MSG_GROUP_FULL, nullptr);
  if (r != 0) return false;
  gdefCopyOccurrence(group->od_id, occ);
  return true;
}

// The group that holds the attributes (line, fill, colour, marker ...) of the
// series whose values lie in a group's occurrences; 0 when it has none, or
// when the group holds attributes of its own besides the ranges (elements 1,
// 10 and 11).
int attributeGroup(const OpDesc* values) {
  const int id = values->od_id;
  const int attrs = id == 5400 ? 5100 : id == 5410 ? 5110 : 0;
  for (const OpDesc* d = values->od_next; attrs && d && d != values->od_partner; d = d->od_next) {
    if (d->od_flags & (ODF_OPEN | ODF_CLOSE)) continue;
    const int element = d->od_id % 20;
    if (element != 1 && element != 10 && element != 11) return 0;
  }
  return attrs;
}

// On a pushed copy of the sheet: the cursor on the first line of occurrence
// occ of group id, with the group stack that a walk from the sheet's top
// gives. False when the group has no such occurrence.
bool standInOccurrence(int id, int occ) {
  OpSheet* s = sheetNow();
  s->os_depth = -1;
  for (OpItem* it = s->os_first; it; it = it->oi_next) {
    s->os_cur = it;
    if (it->oi_flags & OIF_START) {
      opGroupEnter();
      if (it->oi_desc->od_id == id && it->oi_occurrence == occ) {
        if (it->oi_next) s->os_cur = it->oi_next;
        return true;
      }
    } else if (it->oi_flags & OIF_END) {
      opGroupLeave();
    }
  }
  return false;
}

// A number put into option id of occurrence occ, marked changed.
void setNumberAt(int id, int occ, int value) {
  OpSheet* s = sheetNow();
  OpItem* saved = s->os_cur;
  if (OpItem* it = opItemFind(id, occ)) {
    s = sheetNow();
    s->os_cur = it;
    if (!(it->oi_flags & OIF_INIT)) opItemInit();
    double x = value;
    opValuePut(&x, 1);
    it->oi_flags |= OIF_CHANGED | OIF_DIRTY;
  }
  sheetNow()->os_cur = saved;
}

// The number in option id of occurrence occ; -1 when there is none.
int numberAt(int id, int occ) {
  OpSheet* s = sheetNow();
  OpItem* saved = s->os_cur;
  OpItem* it = opItemFind(id, occ);
  int n = -1;
  if (it) {
    s = sheetNow();
    s->os_cur = it;
    if (!(it->oi_flags & OIF_INIT)) opItemInit();
    if (const uint8_t* v = opValueAddr(it)) n = memGetShort(v);
  }
  sheetNow()->os_cur = saved;
  return n;
}

// F7 and F8 on a series' values add or delete the occurrence of the same
// number in the attribute group too, so the series after it keep their own
// colours and lines. A new series takes the first colour of the templates'
// order that no other series of the sheet has (number n has colour
// ((n - 1) x 5 + 5) mod 14 + 1: 6, 11, 2, 7, 12, 3 ...), with marker shape
// (n - 1) mod 11 + 1. Attribute groups shorter than the values leave the
// series past their end to the series defaults.
void pairAttributes(const OpDesc* valuesGroup, int occ, bool add) {
  const int attrs = attributeGroup(valuesGroup);
  if (!attrs || !opItemFind(attrs, occ)) return;
  if (!opSheetPush()) return;
  int r = 1;
  if (standInOccurrence(attrs, occ)) r = add ? opGroupAdd(attrs, 0) : opGroupDelete(attrs);
  OpItem* first = sheetNow()->os_first;
  opSheetPop(1);
  OpSheet* s = sheetNow();
  s->os_first = first;
  if (r != 0) return;
  s->os_modified = 1;
  if (!add) return;
  bool used[16] = {};
  for (int k = 1; k < 255 && opItemFind(attrs, k); ++k) {
    const int c = k == occ + 1 ? -1 : numberAt(105, k);
    if (c >= 0 && c < 16) used[c] = true;
  }
  int n = 1;
  while (n < 14 && used[((n - 1) * 5 + 5) % 14 + 1]) ++n;
  setNumberAt(105, occ + 1, ((n - 1) * 5 + 5) % 14 + 1);
  setNumberAt(117, occ + 1, (n - 1) % 11 + 1);
}

// Makes an option current with its value ready for a new one.
void standOn(OpItem* it) {
  sheetNow()->os_cur = it;
  if (!(it->oi_flags & OIF_INIT)) opItemInit();
}

// F5: the display texts of a range's cells (along its row when it is one row
// high, else down its first column) into this option of the current
// occurrence and the following ones; past the occurrences there are, new
// ones are added and the texts go on in the group's line option.
int fillCellTexts(OpItem* it) {
  char answer[256] = "";
  gdefAskRange(MSG_RANGE, answer, 0);
  if (!answer[0] || !ssRangeParse(answer)) return 4;
  SheetRec* sh = ssRefSheet ? ssRefSheet : ssCurSheet;
  const int r1 = ssRefRow1 & SS_REF_NUM, r2 = ssRefRow2 & SS_REF_NUM, c1 = ssRefCol1 & SS_REF_NUM;
  const int c2 = ssRefCol2 & SS_REF_NUM;
  const bool alongRow = r1 == r2;
  const int count = alongRow ? c2 - c1 + 1 : r2 - r1 + 1;
  const int id = it->oi_desc->od_id;
  const int room = it->oi_desc->od_editWidth ? int(it->oi_desc->od_editWidth) : int(TEXT_MAX);
  int occ = 0;
  const OpDesc* group = innerGroup(&occ);
  const int lineOption = !group ? 0 : group->od_id == 5500 ? 405 : group->od_id == 5600 ? 601 : 401;
  for (int k = 0; k < count; ++k) {
    const int row = alongRow ? r1 : r1 + k, col = alongRow ? c1 + k : c1;
    if (!sh || !ssCellText(sh, row, col)) {
      grafMessage(MSG_UNREADABLE, nullptr);
      break;
    }
    char text[sizeof ssDispText] = "";
    if (ssDispForm != SS_DISP_EMPTY) {
      if (ssDispForm == SS_DISP_NUMBER) ssValueText(0);
      const char* from = ssDispText;
      while (*from == ' ') ++from;
      std::snprintf(text, sizeof text, "%s", from);
      for (size_t n = std::strlen(text); n && text[n - 1] == ' '; --n) text[n - 1] = 0;
    }
    if (static_cast<int>(std::strlen(text)) >= room) {
      grafMessage(MSG_TOO_LONG, nullptr);
      break;
    }
    OpItem* at = it;
    if (k > 0) {
      at = group ? opItemFind(id, occ + k) : nullptr;
      if (!at && group) {
        if (!occurrenceReady(group, occ + k)) break;
        at = opItemFind(lineOption, occ + k);
      }
      if (!at || at->oi_desc->od_kind != OPK_STRING) {
        grafMessage(MSG_NO_ROOM, nullptr);
        break;
      }
    }
    standOn(at);
    if (!putText(text)) {
      grafMessage(MSG_TOO_LONG, nullptr);
      break;
    }
  }
  sheetNow()->os_cur = it;
  return 4;
}

// F6 on a picture option: a file chosen in the file prompt.
int pickFile(OpItem* it) {
  char title[96];
  msgGetText(MSG_FILE_TITLE, title, sizeof title);
  char name[SUPER_REPLY_SIZE] = "";
  if (!gdefAskFile(title, name, sizeof name) || !name[0]) return 4;
  standOn(it);
  if (!putText(name)) grafMessage(MSG_TOO_LONG, nullptr);
  return 4;
}

}  // namespace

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
    direction = (ssRefRow1 & SS_REF_NUM) == (ssRefRow2 & SS_REF_NUM) ? 3 : 2;
  } else {
    const int reply = gdefAskRowsOrColumns();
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
      if (!occurrenceReady(group, occ + k)) break;
      OpItem* at = opItemFind(id, occ + k);
      if (!at) break;
      sheetNow()->os_cur = at;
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

namespace {

int listKey() {
  keyCurrent = keyGet();
  if (keyCurrent == GK_F10) keyCurrent = 749;  // F10 takes the entry as Enter does
  return 1;
}

// The list prompter over the sheet's window.
int pickFromList(char** entries, int count, const char* title) {
  OpSheet* s = sheetNow();
  size_t widest = std::strlen(title);
  for (int i = 0; i < count; ++i) widest = std::max(widest, std::strlen(entries[i]));
  const int top = s->os_top, left = s->os_left + 2;
  const int width = std::min<int>(static_cast<int>(widest) + 8, s->os_right - left - 1);
  const int bottom = std::min<int>(top + count + 1, s->os_bottom);
  scrCursorPush(0);
  const int pick = promptList(entries, 0, uiColour(ROLE_INV_PLEASING), top, left, bottom, left + width, listKey, count,
                              title, 0);
  scrCursorPop();
  return pick;
}

// F6 on a list option: the entries are the texts of messages first..last
// under the title of message title; the chosen index becomes the option's
// number (a font its letter). 4 when something was chosen.
int listPick(OpItem* it, int first, int last, int title) {
  const int count = last - first + 1;
  char texts[32][80];
  char* entries[32];
  for (int i = 0; i < count && i < 32; ++i) {
    msgGetText(first + i, texts[i], sizeof texts[i]);
    entries[i] = texts[i];
  }
  char head[80];
  msgGetText(title, head, sizeof head);
  const int pick = gdefPickList(entries, count, head);
  if (pick < 0 || pick >= count) return 4;
  sheetNow()->os_cur = it;
  if (it->oi_desc->od_kind == OPK_STRING) {
    const char letter[2] = {static_cast<char>('A' + pick), 0};
    putText(letter);
  } else {
    double x = pick;
    opValuePut(&x, 1);
    it->oi_flags |= OIF_CHANGED | OIF_DIRTY;
  }
  return 4;
}

}  // namespace

int (*gdefPickList)(char** entries, int count, const char* title) = pickFromList;

int gdefCopyOccurrence(int groupId, int occurrence) {
  const int from = groupId == 5410 ? 5110 : groupId == 5400 || groupId == 5600 ? 5100 : 0;
  if (!from) return 1;
  OpSheet** var = opCurSheet;
  OpItem* saved = (*var)->os_cur;
  OpItem* dst = opItemFind(groupId, occurrence);
  OpItem* src = opItemFind(from, occurrence);
  (*var)->os_cur = saved;
  if (!dst || !src || !(dst->oi_flags & OIF_START) || !(src->oi_flags & OIF_START)) return 1;
  int ok = 1;
  for (OpItem* d = dst->oi_next; d && d != dst->oi_partner && ok; d = d->oi_next) {
    if (opIsGroup(d)) continue;
    OpItem* match = nullptr;
    for (OpItem* p = src->oi_next; p && p != src->oi_partner; p = p->oi_next)
      if (!opIsGroup(p) && p->oi_desc->od_id % 20 == d->oi_desc->od_id % 20) {
        match = p;
        break;
      }
    if (!match) continue;
    const OpDesc* dd = d->oi_desc;
    if (dd->od_kind != match->oi_desc->od_kind) {
      grafMessage(2178, nullptr);
      ok = 0;
      break;
    }
    (*var)->os_cur = d;
    if (!(d->oi_flags & OIF_INIT)) opItemInit();
    if (opIsChoiceKind(dd->od_kind)) {
      if (!d->oi_choices || !match->oi_choices) continue;
      int n = 0;
      for (int k = 0; k < dd->od_choiceCount; ++k) {
        uint16_t& v = d->oi_choices[k].oc_value;
        bool on = false;
        for (int j = 0; j < match->oi_desc->od_choiceCount; ++j)
          on |= (match->oi_choices[j].oc_value & OPC_SELECTED) &&
                (match->oi_choices[j].oc_value & OPC_VALUE) == (v & OPC_VALUE);
        v = static_cast<uint16_t>((v & OPC_VALUE) | (on ? OPC_SELECTED : 0));
        n += on;
      }
      d->oi_size = static_cast<uint8_t>(n);
    } else if (dd->od_kind == OPK_STRING) {
      const char* t = opStringAt(match, 0);
      putText(t ? t : "");
    } else {
      const uint8_t* v = opValueAddr(match);
      uint8_t* w = opValueAddr(d);
      const int size = opKindElemSize(dd);
      if (v && w && size > 0 && size <= 8) std::memcpy(w, v, static_cast<size_t>(size));
    }
  }
  (*var)->os_cur = saved;
  return ok;
}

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
    int occ = 0;
    const OpDesc* group = innerGroup(&occ);
    if (!group) return 8;
    const int r = opGroupAdd(0, 0);
    if (r == 2) grafMessage(MSG_GROUP_FULL, nullptr);
    if (r != 0) return 8;
    pairAttributes(group, occ, true);
    // A new series or text line takes the attributes of its number.
    gdefCopyOccurrence(group->od_id, occ + 1);
    return 4;
  }
  if (key == GK_F8 && groupKeys) {
    scrClearRow(uiPromptRow());
    int occ = 0;
    const OpDesc* group = innerGroup(&occ);
    if (!group) return 8;
    const int r = opGroupDelete(0);
    if (r == 3) {
      grafMessage(MSG_LAST_ONE, nullptr);
      return 8;
    }
    if (r != 0) return 8;
    pairAttributes(group, occ, false);
    return 4;
  }
  if (key == GK_F5 && promptKind == 3) return fillCellTexts(it);
  if (key != GK_F6) return 0;
  switch (promptKind) {
    case 2:
    case 3: return seriesFromBlock(promptKind);
    case 4: {
      const int element = id % 20;
      if (element == 5 || element == 8 || element == 9 || element == 15) {
        // Numbers drawn in each colour on black would not show on a sheet of
        // another background: there the colours are shown as blocks.
        gdefColourStrip((uiColour(ROLE_STANDARD) & 0xF0) != 0);
        return 8;
      }
      const int family = gdefOptionFamily(id);
      switch (element) {
        case 1: return pickFile(it);
        case 2: return listPick(it, 1320, 1326, 1328);
        case 3: return listPick(it, 1279, 1299, 1329);
        case 4: {
          // A line drawn as a line takes a line style, as does an axis.
          bool line = family == 2000;
          if (!line && gdefCurrentType == 4) {
            int occ = 0;
            if (innerGroup(&occ)) {
              OpSheet** var = opCurSheet;
              OpItem* saved = (*var)->os_cur;
              short plotAs = 0;
              if (OpItem* p = opItemFind((id / 100) * 100 + 8, occ)) {
                (*var)->os_cur = p;
                if (const uint8_t* v = opValueAddr(p)) plotAs = memGetShort(v);
              }
              (*var)->os_cur = saved;
              line = plotAs == 1;
            }
          }
          return line ? listPick(it, 1320, 1326, 1328) : listPick(it, 1300, 1313, 1319);
        }
        case 17:
          return family == 100 || family == 400 ? listPick(it, 1336, 1347, 1349) : listPick(it, 1330, 1334, 1335);
        default: return 0;
      }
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
