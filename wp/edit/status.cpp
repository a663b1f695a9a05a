// Key routers, the status row and the menu line of the document screen. The
// routers answer with the supervisor's mode results (1 command line, 3
// command mode, 5 nothing, 6 handled); the status row is drawn field by field
// at the columns its label messages fix, and every text is bounded by the
// screen row it is written on.
#include "wp/edit/status.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/info.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "wp/edit/blockbuf.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/edit/motion.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"

WpMoveCalls wpMove;
void wpMoveReset() { wpMove = WpMoveCalls{}; }

int16_t wpInEditLoop;
BtnRow* wpMenuRing;
static int wpControlKeysDefault() { return 6; }
int (*wpControlKeysHook)() = wpControlKeysDefault;

// ---- the cursor-key router -------------------------------------------------------

void wpCursorShape(int shape) {
  if (scrCursorDepth > 0) scrCursorPop();
  scrCursorPush(shape);
}

static int wpMoveCall(int (*fn)()) { return fn ? (fn(), 1) : 0; }

// Up and down a table's rows from a table line: a line waiting for its
// reformat is laid out first. Outside tables nothing moves, yet the key counts
// as taken.
static int wpTableRowKey(int back) {
  WpLineNode* line = wpCtx.cx_cur.cu_line;
  if (!line || !(line->ln_kind & LK_TABLE)) return 1;
  if (line->ln_flags & LN_REFORMAT) wpCoreUp.reformatAtCursor(1);
  line = wpCtx.cx_cur.cu_line;
  if (line && wpTblRowStep(&line, back)) {
    wpCtx.cx_cur.cu_line = line;
    wpPosRecount();
  }
  return 1;
}

int wpCursorKeys() {
  if (!wpCtx.cx_doc || !wpCtx.cx_cur.cu_line) return 0;
  const int key = keyCurrent;
  int taken;
  switch (key) {
    case 327: taken = wpMoveCall(wpMove.home); break;
    case 335: taken = wpMoveCall(wpMove.end); break;
    case 328: wpLineUpDownKey(0); taken = 1; break;
    case 336: wpLineUpDownKey(1); taken = 1; break;
    case 329: taken = wpMoveCall(wpMove.pageUp); break;
    case 337: taken = wpMoveCall(wpMove.pageDown); break;
    case 331: wpCharLeftShow(); taken = 1; break;
    case 333: wpCharRightShow(); taken = 1; break;
    case 352: taken = wpTableRowKey(1); break;
    case 353: taken = wpTableRowKey(0); break;
    case 354: taken = wpMoveCall(wpMove.sentenceStart); break;
    case 355: taken = wpMoveCall(wpMove.sentenceEnd); break;
    case 371: wpCursorLineStart(); taken = 1; break;
    case 372: wpCursorLineEnd(); taken = 1; break;
    case 373: taken = wpMoveCall(wpMove.docEnd); break;
    case 375: wpDocStartKey(1); taken = 1; break;
    case 374: taken = wpMoveCall(wpMove.paraEnd); break;
    case 388: taken = wpMoveCall(wpMove.paraStart); break;
    case 742: taken = wpMoveCall(wpMove.wordLeft); break;
    case 743: taken = wpMoveCall(wpMove.wordRight); break;
    default:
      taken = key >= 0xF200 && key <= 0xF2FF && wpMove.mouse ? (wpMove.mouse(key), 1) : 0;
      break;
  }
  if (taken && !wpInEditLoop) {
    wpWinSyncShow();
    wpStatusPosition();
  }
  return taken;
}

// ---- the menu-key router ---------------------------------------------------------

// Another page of the menu line: the row is cleared first, so nothing of a
// longer page stays beside a shorter one.
static void wpMenuPage(int forward) {
  if (!wpMenuRing) return;
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_EDITING]);
  if (forward) mbtnBarNextPage();
  else mbtnBarPrevPage();
}

int wpMenuKeys() {
  const int key = keyCurrent;
  switch (key) {
    case WP_KEY_MENU_NEXT:
      wpWinSyncShow();
      wpMenuPage(1);
      return 6;
    case WP_KEY_F10: {
      MacroNode* keys = keyStuffText(msgGetText(WP_MSG_MENU_KEYS, nullptr));
      if (keys) keyPlayPush(keys);
      wpWinSyncShow();
      return 1;
    }
    case WP_KEY_INSERT: {
      const int mode = uiUp.setting(UI_SET_INSERT) ? 0 : 1;
      uiUp.settingSet(UI_SET_INSERT, mode);
      if (wpInEditLoop) wpCursorShape(2 - mode);
      wpShowModes();
      wpWinSyncShow();
      return 6;
    }
    case WP_KEY_MENU_PREV:
      wpWinSyncShow();
      wpMenuPage(0);
      return 6;
    case WP_KEY_INFO:
      wpWinSyncShow();
      infoBoxShow();
      if (wpRepaintAfterProc) {
        wpRepaintAfterProc = 0;
        wpCoreUp.redisplay(1, 1);
      }
      return 6;
    case WP_KEY_BUFCLEAR:
      scrFillRow(ScreenLayout[LAY_MENU_ROW] + 1, scrColorRoles[ROLE_STANDARD]);
      wpBufClear(WP_MSG_BUF_PASTE, 9);
      wpBufClear(WP_MSG_BUF_DELETE, 45);
      wpWinSyncShow();
      return wpInEditLoop ? 6 : 3;
    default:
      if (key >= 0xF200 && key <= 0xF2FF) return 5;
      {
        int result = wpControlKeysHook();
        wpWinSyncShow();
        return result;
      }
  }
}

int wpCmdModeKeysNoArg() {
  return wpCursorKeys() ? 6 : wpMenuKeys();
}

int wpCmdModeKeys(int key) {
  keyCurrent = key;
  return wpCmdModeKeysNoArg();
}

// ---- the buffer line -------------------------------------------------------------

// Empties the paste (question 73) or the deletion buffer (72) when the user
// agrees, and clears its preview in the label.
int wpBufClear(int question, int position) {
  int answer = askMsg(question);
  if (answer == 1) {  // the first reply letter
    WpDocRec** slot = question == WP_MSG_BUF_PASTE ? &wpPasteBuf : question == WP_MSG_BUF_DELETE ? &wpDeleteBuf : nullptr;
    if (slot) {
      wpDocFree(*slot);
      *slot = nullptr;
    }
    char* label = wpCtx.cx_bufLabel;
    const int cap = static_cast<int>(sizeof wpCtx.cx_bufLabel);
    if (position >= 0 && position < cap - 1) {
      label[position] = ']';
      for (int i = 1; i <= 23 && position + i < cap - 1; ++i) label[position + i] = ' ';
      if (static_cast<int>(std::strlen(label)) < position + 24 && position + 24 < cap) label[position + 24] = '\0';
    }
  }
  return answer;
}

// ---- the status row --------------------------------------------------------------

int wpStatusRow() { return uiUp.descLineOn() ? ScreenLayout[LAY_DESC_ROW] : 0; }

// Writes text at col on the status row, cut at the row's end (the screen
// cells bound it), and clears what follows when asked.
static void wpStatusPut(const char* text, int role, int col, int clearRest) {
  const int row = wpStatusRow();
  if (!row) return;
  const int cols = ScreenLayout[LAY_COLUMNS];
  if (col > cols) return;
  char cut[256];
  std::snprintf(cut, sizeof cut, "%.*s", cols - col + 1, text ? text : "");
  if (clearRest) scrPutStringEol(cut, scrColorRoles[role], row, col);
  else scrPutString(cut, scrColorRoles[role], row, col);
}

void wpStatusMsg(const char* text) { wpStatusPut(text, ROLE_STANDARD, 70, 1); }

void wpShowModes() {
  if (!wpStatusRow()) return;
  const char* label = msgGetText(WP_MSG_MODES, nullptr);
  char modes[64];
  std::snprintf(modes, sizeof modes, "%s", label);
  wpStatusPut(modes, ROLE_BACKGROUND, 70, 1);
  const int insert = uiUp.setting(UI_SET_INSERT) ? 1 : 0;
  wpStatusPut(msgGetText(WP_MSG_TYPEOVER - insert, nullptr), ROLE_EDITING, 70 + static_cast<int>(std::strlen(modes)), 0);
}

// The style word of a font code: empty below 32, else message 46 + code / 32.
static const char* wpStyleWord(int code, char* out, int cap) {
  out[0] = '\0';
  if ((code & 0x7F) >= 32) std::snprintf(out, static_cast<size_t>(cap), "%s", msgGetText(WP_MSG_MODES + (code & 0x7F) / 32, nullptr));
  return out;
}

void wpFontIndicator() {
  const int row = wpStatusRow();
  if (!row) return;
  scrPutString("     ", scrColorRoles[ROLE_BACKGROUND], row, 65);
  if (wpCtx.cx_fontSwitch) {
    wpStatusPut("*", ROLE_EDITING, 65, 0);
    return;
  }
  const int code = wpCtx.cx_doc ? wpCtx.cx_doc->dc_fontDefault : 0;
  char style[32], text[48];
  std::snprintf(text, sizeof text, "%d%s", code & 0x1F, wpStyleWord(code, style, sizeof style));
  char shown[6];
  strCopyN(shown, text, sizeof shown - 1);  // columns 65 to 69
  wpStatusPut(shown, ROLE_EDITING, 65, 0);
}

// The n-th blank-separated word of text into out; its start column in *at.
static int wpWordAt(const char* text, int n, char* out, int cap, int* at) {
  const char* p = text;
  for (int i = 0;; ++i) {
    while (*p == ' ') ++p;
    if (!*p) return 0;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (i == n) {
      int len = static_cast<int>(p - start);
      if (len >= cap) len = cap - 1;
      std::memcpy(out, start, static_cast<size_t>(len));
      out[len] = '\0';
      if (at) *at = static_cast<int>(start - text);
      return 1;
    }
  }
}

void wpStatusPosition() {
  if (!wpStatusRow()) return;
  const WpCursor& cu = wpCtx.cx_cur;
  char labels[160];
  std::snprintf(labels, sizeof labels, "%s", msgGetText(WP_MSG_POS_LABELS, nullptr));
  int ends[8] = {};
  int count = 0;
  char word[64];
  for (int at = 0; count < 8 && wpWordAt(labels, count, word, sizeof word, &at); ++count) {
    wpStatusPut(word, ROLE_BACKGROUND, 20 + at, 1);
    ends[count] = 20 + at + static_cast<int>(std::strlen(word));
  }
  int font = cu.cu_font;
  if (wpCtx.cx_c3Type == MK_NOTE && wpCtx.cx_doc) font = wpCtx.cx_doc->dc_noteFont;
  char style[32], format[64], values[160];
  wpStyleWord(font, style, sizeof style);
  std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_POS_VALUES, nullptr));
  std::snprintf(values, sizeof values, format, cu.cu_sectNum, cu.cu_pageNum, cu.cu_pageLine, cu.cu_col, font & 0x1F, style);
  for (int n = 0; n < count && wpWordAt(values, n, word, sizeof word, nullptr); ++n)
    wpStatusPut(word, ROLE_EDITING, ends[n], 0);
  // The labels cleared the rest of the row: the indicators after them again.
  wpFontIndicator();
  wpShowModes();
}

void wpStatusLine() {
  if (!wpStatusRow()) return;
  const WpDocRec* doc = wpCtx.cx_doc;
  const int kind = doc ? doc->dc_kind : 0;
  char labels[160];
  std::snprintf(labels, sizeof labels, "%s", msgGetText(WP_MSG_KIND_LABELS + (kind == 1 ? 1 : 0), nullptr));
  wpStatusPut("", ROLE_BACKGROUND, 1, 1);
  char word[64];
  for (int n = 0, at = 0; wpWordAt(labels, n, word, sizeof word, &at); ++n) wpStatusPut(word, ROLE_BACKGROUND, 1 + at, 0);
  char stem[FILE_PATH_MAX] = "";
  if (doc) {
    if (doc->dc_file.path[0]) fileGetStem(stem, &doc->dc_file);
    else strCopyN(stem, doc->dc_name, sizeof stem - 1);
  }
  char shown[10];
  strCopyN(shown, stem, sizeof shown - 1);  // the name's field ends at column 19
  wpStatusPut(shown, ROLE_EDITING, 11, 0);
  wpStatusPosition();  // with the font and mode indicators
}

// ---- the menu line ---------------------------------------------------------------

// The fifteen rows, first to last: the key layout of each pair makes the row.
static const int wpMenuPairs[WP_MENU_ROWS][2] = {
    {1195, 1195}, {0, 1196}, {1193, 1194}, {1191, 1192}, {1189, 1190}, {1187, 1188}, {66, 67}, {64, 65},
    {62, 63},     {60, 61},  {58, 59},     {56, 57},     {54, 55},     {52, 53},     {50, 51},
};

void wpMenuLine() {
  const int row = ScreenLayout[LAY_MENU_ROW];
  if (!wpMenuRing) {
    BtnRow* ring = nullptr;
    for (const auto& pair : wpMenuPairs) {
      BtnRow* r = mbtnBarNewMsg(pair[1], 0, row, scrColorRoles[ROLE_EDITING], ring);
      if (!r) {
        if (ring) mbtnBarFree(ring);
        return;
      }
      if (!ring) ring = r;
    }
    if (!mbtnBarPush(ring)) {
      mbtnBarFree(ring);
      return;
    }
    wpMenuRing = ring;
    return;
  }
  mbtnBarRedraw();
  if (mbtnBarPageNo(wpMenuRing) == 14) {
    char label[74];
    strCopyN(label, wpCtx.cx_bufLabel, sizeof label - 1);  // 73 characters
    scrPutStringEol(label, scrColorRoles[ROLE_EDITING], row, 1);
    scrFillRow(row + 1, scrColorRoles[ROLE_STANDARD]);
  }
}

void wpMenuLineSelect(int n, int flag) {
  if (wpMenuRing) mbtnBarSetPage(wpMenuRing, flag ? n : n);
}

void wpMenuLineFree() {
  if (!wpMenuRing) return;
  mbtnBarFree(wpMenuRing);
  wpMenuRing = nullptr;
}
