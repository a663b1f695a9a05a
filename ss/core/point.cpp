// Range prompts and pointing: wherever the spreadsheet asks for a range or a
// count of rows or columns, the answer can be typed or pointed out on the
// worksheet with the cursor keys and the mouse. The block between the anchor
// and the cursor is highlighted and written as reference text (or a count)
// on the prompt row. Pointing never leaves the view moved: the current cell
// and the window's scroll position are put back when it ends.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/functions/fn_text.h"
#include "platform/scr.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/entry.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"

int16_t ssPointLastRow, ssPointLastCol;
int16_t ssPointAnchored, ssPointRowCount, ssPointColCount;
int16_t ssPointNamesAllowed = 1;
char ssPointNameDefinition[256];

namespace {

enum : int {
  K_SPACE = 32,
  MS_PRESS = 0xF200, MS_RELEASE = 0xF204, MS_HELD = 0xF210, MS_DRAGGED = 0xF21F,
  VOICE_RANGE = 26,
  ANSWER_MAX = 255,
};

const char* blockPromptText;  // the prompt of the running block prompt (null outside one)
int blockPromptFlags;

bool isMouse(int key) { return key >= KEY_MOUSE_FIRST && key <= KEY_MOUSE_LAST; }

bool typedStart(int key) {
  if (key <= 0 || key >= 256) return false;
  if (chrClassTable) return (chrClassTable[key] & 0x4001) != 0;
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

void promptRowText(const char* text, int column, const char* trailing) {
  int row = uiPromptRow();
  std::string line = std::string(text) + (trailing ? trailing : "");
  scrPutStringEol(line.c_str(), uiColour(ROLE_STANDARD), row, column < 1 ? 1 : column);
}

// A button row pushed on the bottom-line stack for the prompt; null when it
// cannot be made (the prompt goes on without it).
BtnRow* buttonsPush(int message) {
  scrFillRow(uiDescRow(), uiColour(ROLE_BACKGROUND));  // nothing of the row's last text shows past the buttons
  BtnRow* row = mbtnBarNewMsg(message, 0, uiDescRow(), uiColour(ROLE_BACKGROUND), nullptr);
  if (row) mbtnBarPush(row);
  return row;
}
void buttonsPop(BtnRow* row) {
  if (!row) return;
  mbtnBarPop();
  mbtnBarFree(row);
  ssStatusLineAll();  // the row is the status line's again
}

// ---- The range-name list (F4) -------------------------------------------------------

// The edit line under the list: letters and digits are typed into it; the
// other keys go to the list. Shared state of one list run.
struct ListEdit {
  char text[ANSWER_MAX + 1];
  int column;
  bool enterWithText;  // Enter after typed text ends the list with the text
  bool left;           // the list was left (not chosen) by the edit line
};
ListEdit listEdit;

void listEditDraw() {
  scrPutStringEol(listEdit.text, uiColour(ROLE_STANDARD), uiPromptRow(), listEdit.column);
  scrCursorSet(uiPromptRow(), listEdit.column + static_cast<int>(std::strlen(listEdit.text)));
}

// The key source of the list prompter: 0 ends the list without a choice.
int listEditSource() {
  for (;;) {
    listEditDraw();
    int k = keyGet();
    size_t n = std::strlen(listEdit.text);
    if (k == KEY_ESCAPE) {
      listEdit.left = true;
      return 0;
    }
    if (k == KEY_F10) keyCurrent = k = KEY_ENTER;
    if (k == KEY_ENTER || k == K_SPACE) {
      if (n == 0) {
        keyCurrent = KEY_ENTER;
        return 1;
      }
      if (k == KEY_ENTER) {
        listEdit.left = true;
        return 0;
      }
    }
    if (k == KEY_BACKSPACE) {
      if (n) listEdit.text[n - 1] = 0;
      else noiseError();
      continue;
    }
    if (typedStart(k)) {
      if (n < ANSWER_MAX) {
        listEdit.text[n] = static_cast<char>(k);
        listEdit.text[n + 1] = 0;
      } else {
        noiseError();
      }
      continue;
    }
    return 1;  // the list takes it
  }
}

// Lists the range names of the current worksheet; 1 when one was chosen (its
// name in answer, its definition in ssPointNameDefinition).
int nameList(int column, char* answer) {
  SheetRec* s = ssCurSheet;
  int count = 0;
  if (s)
    for (int i = 1; i <= s->nameCount; ++i)
      if (s->names && s->names[i]) ++count;
  if (!count) {
    if (blockPromptText) {
      ssCoreCalls.error(SS_MSG_NO_NAMES);
      msgInfof("%s", blockPromptText);
    } else {
      int row = uiPromptRow();
      CellRect r{static_cast<int16_t>(row), 1, static_cast<int16_t>(row), static_cast<int16_t>(scrScreenCols)};
      int size = scrSaveSize(&r);
      std::vector<uint8_t> saved(size > 0 ? static_cast<size_t>(size) : 0);
      if (size > 0) scrSave(saved.data(), &r);
      ssCoreCalls.error(SS_MSG_NO_NAMES);
      if (size > 0) scrRestore(saved.data(), &r);
    }
    return 0;
  }
  std::vector<std::string> lines;
  std::vector<char*> entries;
  for (int i = 1; i <= s->nameCount; ++i) {
    const uint8_t* e = ssNameEntry(s, i);
    if (!e) continue;
    int len = ssNameCodeLength(e);
    ssUnparse(ssNameCode(e), static_cast<size_t>(len > 0 ? len : 0));
    char line[SS_EXPR_TEXT + 64];
    std::snprintf(line, sizeof line, "%-30s%s", ssNameText(e), ssExprText);
    lines.emplace_back(line);
  }
  for (std::string& l : lines) entries.push_back(l.data());
  listEdit = ListEdit{};
  listEdit.column = column;
  int chosen = promptListEx(entries.data(), 0, uiColour(ROLE_STANDARD), ScreenLayout[LAY_FIRST_ROW], 1, ssListBottom(),
                            scrScreenCols, listEditSource,
                            static_cast<int>(entries.size()), nullptr, 0, 0, nullptr, 0);
  if (chosen < 0 || listEdit.left) return 0;
  const std::string& line = lines[static_cast<size_t>(chosen)];
  size_t blank = line.find(' ');
  std::string name = line.substr(0, blank);
  strCopyN(answer, name.c_str(), ANSWER_MAX);
  std::string rest = blank == std::string::npos ? "" : line.substr(blank);
  size_t at = rest.find_first_not_of(' ');
  strCopyN(ssPointNameDefinition, at == std::string::npos ? "" : rest.c_str() + at,
           sizeof ssPointNameDefinition - 1);
  return 1;
}

// ---- The highlighted block -----------------------------------------------------------

int minI(int a, int b) { return a < b ? a : b; }
int maxI(int a, int b) { return a > b ? a : b; }

// Repaints the strip of the main window that a move of the cursor from P
// (the last cursor cell) to Q (the cursor) changes, with the anchor A and the
// new pointed rectangle in the reference registers.
void repaintStrip(int pRow, int pCol) {
  SsWindow& w = ssFirstWindow;
  int qRow = ssCurRow, qCol = ssCurCol, aRow = ssAnchorRow, aCol = ssAnchorCol;
  int r1 = minI(ssRefRow1 & SS_REF_NUM, pRow), r2 = maxI(pRow, ssRefRow2 & SS_REF_NUM);
  int c1 = minI(ssRefCol1 & SS_REF_NUM, pCol), c2 = maxI(pCol, ssRefCol2 & SS_REF_NUM);
  if (qCol == pCol && qRow != pRow) {
    if (pRow < qRow) {
      r1 = pRow + (aRow <= pRow ? 1 : 0);
      r2 = qRow - (qRow <= aRow ? 1 : 0);
    } else {
      r1 = qRow + (aRow <= qRow ? 1 : 0);
      r2 = pRow - (pRow <= aRow ? 1 : 0);
    }
    if (r1 > r2) std::swap(r1, r2);
  } else if (qRow == pRow && qCol != pCol) {
    if (pCol < qCol) {
      c1 = pCol + (aCol <= pCol ? 1 : 0);
      c2 = qCol - (qCol <= aCol ? 1 : 0);
    } else {
      c1 = qCol + (aCol <= qCol ? 1 : 0);
      c2 = pCol - (pCol <= aCol ? 1 : 0);
    }
    if (c1 > c2) std::swap(c1, c2);
  }
  // The old and the new cursor cell are always part of it.
  r1 = minI(r1, minI(pRow, qRow));
  r2 = maxI(r2, maxI(pRow, qRow));
  c1 = minI(c1, minI(pCol, qCol));
  c2 = maxI(c2, maxI(pCol, qCol));
  bool toEdge = keyIdleHook != nullptr;  // an interrupted recalculation is pending
  ssPaintArea(&w, r1, r2, c1, toEdge ? SS_COLS : c2, 0, 0, 0);
}

// The block between anchor and cursor repainted (after it changed shape).
void repaintBlock() {
  ssPointedRange();
  ssPaintArea(&ssFirstWindow, ssRefRow1, ssRefRow2, ssRefCol1, ssRefCol2, 0, 0, 0);
}

// Moves the cursor to a cell through the cursor routine's target key.
void cursorTo(int row, int col) {
  int key = keyCurrent;
  ssTargetRow = row;
  ssTargetCol = col;
  keyCurrent = KEY_NONE;
  ssCursorKey();
  keyCurrent = key;
}

}  // namespace

int ssListBottom() {
  int msg = uiMessageRow(), prompt = uiPromptRow();
  return (msg < prompt ? msg : prompt) - 1;
}

int ssCellAtScreen(const SsWindow* w, int* row, int* col, int y, int x) {
  int r = w->v.topRow + y - w->firstScreenRow - w->v.colHeader - w->v.titleRows;
  int clamped = r < w->v.topRow ? w->v.topRow : (r > w->lastRow ? w->lastRow : r);
  int pos = w->firstCellCol, c = w->v.leftCol;
  for (;;) {
    pos += ssColWidth(w, c);
    if (pos > x || c >= SS_COLS) break;
    ++c;
  }
  int reached = c;
  *row = clamped;
  *col = c > w->lastCol ? w->lastCol : c;
  return reached <= w->lastCol && r <= w->lastRow ? 1 : 0;
}

void ssPointRange(int column, const char* trailing, char* answer) {
  SsWindow& w = ssFirstWindow;
  if (!trailing) trailing = "";
  answer[0] = 0;
  ssPointNameDefinition[0] = 0;
  if (!w.sheet) return;
  uiUp.cursorPush(0);
  int homeRow = ssCurRow, homeCol = ssCurCol;
  int homeTop = w.v.topRow, homeLeft = w.v.leftCol;
  ssAnchorRow = static_cast<int16_t>(ssCurRow + ((blockPromptFlags & SS_BP_BELOW) && ssCurRow < SS_ROWS ? 1 : 0));
  ssAnchorCol = static_cast<int16_t>(ssCurCol + ((blockPromptFlags & SS_BP_RIGHT) && ssCurCol < SS_COLS ? 1 : 0));
  ssPointLastRow = ssCurRow;
  ssPointLastCol = ssCurCol;
  bool rangeMode = !ssPointRowCount && !ssPointColCount;
  ssRepaintCell(w.sheet, ssAnchorRow, ssAnchorCol);
  int marks = 0;
  int token = 0;  // the mouse, while held
  bool chose = false, escaped = false;
  char shown[ANSWER_MAX + 1] = "";
  for (int key = keyCurrent;; key = keyGet()) {
    if (key == KEY_ESCAPE) {
      escaped = true;
      break;
    }
    if (key == KEY_ENTER) break;
    // The full stop anchors, as F2 does; other printable characters end
    // pointing and are typed after the range.
    bool anchorKey = rangeMode && (key == K_F2 || key == '.');
    if (!anchorKey && typedStart(key) && (rangeMode || (blockPromptFlags & SS_BP_TYPE_ENDS))) break;
    if (anchorKey) {
      repaintBlock();
      ssPointAnchored = 1;
      ssAnchorRow = ssCurRow;
      ssAnchorCol = ssCurCol;
      repaintBlock();
    } else if (rangeMode && key == MS_PRESS) {
      int row, col;
      if (keyEvent.row >= w.firstScreenRow && keyEvent.row <= w.lastScreenRow && keyEvent.col >= w.firstCellCol &&
          keyEvent.col <= w.lastScreenCol && ssCellAtScreen(&w, &row, &col, keyEvent.row, keyEvent.col) &&
          !token && (token = gioMouseGrab()) != 0) {
        cursorTo(row, col);
        ssPointAnchored = 1;
        ssAnchorRow = ssCurRow;
        ssAnchorCol = ssCurCol;
        ssPointLastRow = ssCurRow;
        ssPointLastCol = ssCurCol;
        ssPaintWindow(&w);
      }
    } else if (rangeMode && token && (key == MS_HELD || key == MS_DRAGGED)) {
      int pRow = ssCurRow, pCol = ssCurCol;
      if (key == MS_HELD) {
        int k = keyEvent.row > w.lastScreenRow ? K_DOWN
                : keyEvent.row < w.firstScreenRow + w.v.colHeader + w.v.titleRows ? K_UP
                : keyEvent.col > w.lastScreenCol ? K_RIGHT
                : keyEvent.col < w.firstCellCol ? K_LEFT
                                                : 0;
        if (k) {
          int saved = keyCurrent;
          keyCurrent = k;
          ssCursorKey();
          keyCurrent = saved;
        }
      } else {
        int row, col;
        ssCellAtScreen(&w, &row, &col, keyEvent.row, keyEvent.col);
        cursorTo(row, col);
      }
      ssPointedRange();
      if (ssCurRow != pRow || ssCurCol != pCol) repaintStrip(ssPointLastRow, ssPointLastCol);
      ssPointLastRow = ssCurRow;
      ssPointLastCol = ssCurCol;
    } else if (key == MS_RELEASE) {
      if (token) token = gioMouseRelease(token);
    } else if (rangeMode && key == K_F3) {
      marks = (marks + 1) % 4;
    } else if (rangeMode && key == K_F4 && ssPointNamesAllowed) {
      if (nameList(column, answer)) {
        chose = true;
        break;
      }
    } else {
      int pRow = ssCurRow, pCol = ssCurCol;
      int oldTop = w.v.topRow, oldLeft = w.v.leftCol;
      if (!ssCursorKey() && key != K_F6) noiseError();
      if (!ssPointAnchored) {
        ssAnchorRow = ssCurRow;
        ssAnchorCol = ssCurCol;
      }
      ssPointedRange();
      bool scrolled = w.v.topRow != oldTop || w.v.leftCol != oldLeft;
      if (!scrolled && (ssCurRow != pRow || ssCurCol != pCol)) repaintStrip(ssPointLastRow, ssPointLastCol);
      ssPointLastRow = ssCurRow;
      ssPointLastCol = ssCurCol;
    }
    // The shown text after every key.
    ssPointedRange();
    if (rangeMode) {
      if (marks == 1 || marks == 2) {
        ssRefRow1 = static_cast<int16_t>(ssRefRow1 | SS_REF_ABS);
        ssRefRow2 = static_cast<int16_t>(ssRefRow2 | SS_REF_ABS);
      }
      if (marks == 1 || marks == 3) {
        ssRefCol1 = static_cast<int16_t>(ssRefCol1 | SS_REF_ABS);
        ssRefCol2 = static_cast<int16_t>(ssRefCol2 | SS_REF_ABS);
      }
      calcRefWords[0] = ssRefRow1;
      calcRefWords[1] = ssRefRow2;
      calcRefWords[2] = ssRefCol1;
      calcRefWords[3] = ssRefCol2;
      char text[64];
      calcRangeText(text);
      strCopyN(shown, text, ANSWER_MAX);
    } else {
      bool rows = ssPointRowCount != 0;
      int n = ssPointAnchored ? (rows ? ssPointLastRow - ssAnchorRow : ssPointLastCol - ssAnchorCol) + 1
                              : (rows ? ssCurRow : ssCurCol);
      std::snprintf(shown, sizeof shown, "%d", n);
    }
    promptRowText(shown, column, trailing);
  }
  if (token) gioMouseRelease(token);
  if (escaped) {
    promptRowText("", column, trailing);
    answer[0] = 0;
  } else if (!chose) {
    strCopyN(answer, shown, ANSWER_MAX);
  }
  // The end: the registers hold the pointed rectangle; the cursor and the view
  // go back to where they were.
  if (!chose) ssPointedRange();
  int16_t r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2;
  int endTop = w.v.topRow, endLeft = w.v.leftCol;
  ssCurRow = static_cast<int16_t>(homeRow);
  ssCurCol = static_cast<int16_t>(homeCol);
  ssPointAnchored = 0;
  if (endTop == homeTop && endLeft == homeLeft) {
    ssPaintArea(&w, r1, r2, c1, c2, 0, 0, 0);
    ssRepaintCell(w.sheet, homeRow, homeCol);
  } else {
    w.v.topRow = static_cast<int16_t>(homeTop);
    w.v.leftCol = static_cast<int16_t>(homeLeft);
    ssWindowAttach(&w, nullptr, 0);
    ssPaintWindow(&w);
    ssRingScroll(homeTop - endTop, homeLeft - endLeft);
  }
  ssRefRow1 = r1;
  ssRefRow2 = r2;
  ssRefCol1 = c1;
  ssRefCol2 = c2;
  ssStatusLine();
  uiUp.cursorPop();
}

void ssAskRangeAt(int column, const char* trailing, char* answer) {
  int voice = voiceStateCall(VOICE_RANGE, 1, 1);
  BtnRow* row = buttonsPush(SS_MSG_RANGE_BUTTONS);
  ssPointRange(column, trailing, answer);
  buttonsPop(row);
  if (voice) voiceStateReturn();
}

void ssAskRange(int message, char* answer, int extraColumn) {
  int voice = voiceStateCall(VOICE_RANGE, 1, 1);
  BtnRow* row = buttonsPush(SS_MSG_RANGE_BUTTONS);
  int len = msgInfo(message);
  ssPointRange(len + 1 + extraColumn, nullptr, answer);
  buttonsPop(row);
  if (voice) voiceStateReturn();
}

namespace {

// The screen column of an edit field's cursor and the text after it.
int fieldCursorColumn(const EdField* f) { return f->ef_col + (f->ef_cur - f->ef_first); }
const char* fieldTail(const EdField* f) {
  int at = f->ef_cur - 1;
  int len = static_cast<int>(std::strlen(f->ef_buf));
  return f->ef_buf + (at < 0 ? 0 : at > len ? len : at);
}

}  // namespace

int ssBlockKeyRange(EdField* f) {
  int key = keyCurrent;
  if (!(ssIsMoveKey() || key == K_F2 || isMouse(key) || (key == K_F4 && ssPointNamesAllowed))) return 3;
  std::string tail = fieldTail(f);
  ssPointRange(fieldCursorColumn(f), tail.c_str(), f->ef_insbuf);
  if (keyCurrent != KEY_ESCAPE) keyUnget(keyCurrent);
  return 2;
}

int ssBlockKeyCount(EdField* f) {
  int key = keyCurrent;
  bool start = (!ssPointAnchored && (ssIsMoveKey() || key == K_F2)) ||
               (ssPointRowCount && (key == K_DOWN || key == K_END || key == K_CEND || key == K_PGDN)) ||
               (ssPointColCount && (key == K_RIGHT || key == K_CRIGHT || key == K_TAB));
  if (!start) return 3;
  int16_t anchored = ssPointAnchored;
  ssAskRangeAt(fieldCursorColumn(f), nullptr, f->ef_insbuf);
  ssPointAnchored = anchored;
  if (keyCurrent != KEY_ESCAPE) keyUnget(keyCurrent);
  return 2;
}

void ssBlockPrompt(int flags, const char* prompt) {
  int voice = voiceStateCall(VOICE_RANGE, 1, 1);
  ssPointRowCount = static_cast<int16_t>(flags & SS_BP_ROWS);
  ssPointColCount = static_cast<int16_t>(flags & SS_BP_COLS);
  bool rangeMode = !ssPointRowCount && !ssPointColCount;
  BtnRow* row = rangeMode ? buttonsPush(SS_MSG_BLOCK_BUTTONS) : nullptr;
  ssPointAnchored = (flags & SS_BP_ANCHORED) ? 1 : 0;
  blockPromptText = prompt ? prompt : "";
  blockPromptFlags = flags;
  int len = msgInfof("%s", blockPromptText);
  int col = len + 1;
  // The field stands on the prompt row under the prompt's end: nothing else
  // (such as the command line built so far) runs into it.
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  int width = scrScreenCols - col;
  int ok = edLineInput("", uiPromptRow(), col, width > 0 ? (width < ANSWER_MAX ? width : ANSWER_MAX) : 1,
                       uiColour(ROLE_STANDARD), rangeMode ? ssBlockKeyRange : ssBlockKeyCount);
  char* reply = superReplyText();
  if (ok && !reply[0]) {
    char text[64];
    if (!rangeMode && !ssPointAnchored) {
      std::snprintf(text, sizeof text, "%d", ssPointRowCount ? ssCurRow : ssCurCol);
    } else if (rangeMode) {
      const char* m = msgGetText(SS_MSG_EMPTY_RANGE, nullptr);
      strCopyN(text, m ? m : "", sizeof text - 1);
    } else {
      std::strcpy(text, "1");
    }
    superReplySet(text);
  }
  if (!ok) reply[0] = 0;
  blockPromptText = nullptr;
  blockPromptFlags = 0;
  ssPointRowCount = ssPointColCount = 0;
  ssPointAnchored = 0;
  buttonsPop(row);
  if (voice) voiceStateReturn();
}

void ssPointReset() {
  ssPointLastRow = ssPointLastCol = 0;
  ssPointAnchored = ssPointRowCount = ssPointColCount = 0;
  ssPointNamesAllowed = 1;
  ssPointNameDefinition[0] = 0;
  blockPromptText = nullptr;
  blockPromptFlags = 0;
}
