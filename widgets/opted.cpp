// The option-list editor's loop, moving, drawing, prompts and mouse. Every
// change goes into an edit copy of the current record first and reaches the
// record only at commit. Masked texts are never shown in clear, whatever they
// begin with, and never offered to an edit field as asterisks.
#include "widgets/opted.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/decor.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/keycodes.h"

// Message numbers for the prompt row. optEdPrompt picks one by the OPTF_PROMPT bits of a record's
// flags, and a two-line prompt takes the following entry as well. An entry of 0 gives an empty
// text.
int16_t optPromptMsgs[8];
const char* optPromptText;
// Key of the record drawn last, and also a signal from the hooks: 0 makes the loop in optListEdit
// repaint the whole sheet, while a key left here with a jump request names the record to go to.
uint16_t optCurKey;
int optPrefsMode;
OptEdUpcalls optEdUp;

namespace {

enum : int {
  K_BKSP = 744,
  K_ESCAPE = 763,
  M_PRESS = 0xF200, M_RELEASE = 0xF204, M_RELEASE2 = 0xF20C, M_HELD = 0xF210, M_OTHER = 0xF21F,
  K_WORD = 0xF240,
};

void optEdErrorPlain(int number, int a, int b) {
  const char* text = msgGetText(number, nullptr);
  if (text && *text) msgErrorf(text, a, b);
  else msgError(number);
}
int optEdAskPlain(int number) { return askMsg(number); }
void optEdBeepPlain() { noiseError(); }
int optEdOffPlain() { return 0; }
int optEdLoadPlain(const char*) { return 0; }
void optEdFreePlain() {}
int optEdFeedPlain(int key) { return key; }
int optEdMatchedPlain() { return -1; }

// The editor's one state.
struct OptEdState {
  int top, left, bottom, right;
  int row;                   // cursor row
  // Screen rows, both included, that the next optEdRepaint draws. It sets them back to the whole
  // window when it ends, so a caller that wants fewer rows must set them just before the call.
  int dirtyFirst, dirtyLast;
  OptRec* list;
  OptRec* first;             // first shown record
  OptRec* cur;
  // Its opt_text is the same pointer as the record's until optEdField puts a new copy there.
  // Comparing the two pointers is how commit and drop know whether there is a separate text to
  // free.
  OptRec edit;               // edit copy of cur
  // Set by optEdDrawLine for whichever line it drew last, so after drawing several rows the cursor
  // line has to be drawn again before this column is used.
  int valueCol;
  GioScrollBar* bar;
  int mouse;                 // token while the editor holds the mouse
  // Otherwise the flags of the prompt now shown, without the hidden bit. optEdPrompt does nothing
  // when they are unchanged, so code that covered the prompt row stores -1 first.
  int promptState;           // -1 stale
  int wordsKey;              // key whose words the matcher holds, 0 none
  int voiceEntered;
  OptFieldHook fieldHook;
  OptKeyHook keyHook;
  int changed;
  int fieldAccepted;         // the field ended with the F10 key: the sheet is left after the commit
};
OptEdState oe;
char optEditText[256];     // the edit text: the current value as the field starts from it
char* optPromptLine[2];    // the two button-row lines last shown
BtnRow* optPromptRow;

int colPleasing() { return uiColour(ROLE_PLEASING); }
int colInvPleasing() { return uiColour(ROLE_INV_PLEASING); }

int optShown(const OptRec* r) {
  int k = optKind(r->opt_type);
  return k != 'u' && k != 'k' && !(r->opt_flags & OPTF_HIDDEN);
}

// Lines of kind h and the types M and P are shown, but the cursor passes over them.
int optSelectable(const OptRec* r) {
  return optShown(r) && optKind(r->opt_type) != 'h' && r->opt_type != 'M' && r->opt_type != 'P';
}

int optIsChoice(const OptRec* r) { return r->opt_type == 'm' || r->opt_type == 'M'; }
int optIsValue(const OptRec* r) {
  int k = optKind(r->opt_type);
  return k == 'p' || k == 'x';
}

// The record on the top row.
OptRec* optEdTopRec() {
  // The top record is not stored anywhere; it is found by stepping back from the cursor. With top
  // 5 and cursor row 8 that is three shown records before cur. cur and row must therefore change
  // together, or every line shifts.
  OptRec* r = oe.cur;
  for (int i = oe.row; i > oe.top && r; --i) r = optPrevShown(r);
  return r;
}

void optEdMarker(int on) {
  if (on) {
    char m[4] = {static_cast<char>(scrGraphChars[23]), static_cast<char>(scrGraphChars[23]),
                 static_cast<char>(scrGraphChars[22]), 0};
    scrPutString(m, colPleasing(), oe.row, oe.left + 1);
  } else {
    scrPutString("   ", colPleasing(), oe.row, oe.left + 1);
  }
}

void optEdBlank(int row, int from) {
  int n = oe.right - from + 1;
  if (n <= 0) return;
  char buf[256];
  if (n > 255) n = 255;
  std::memset(buf, ' ', static_cast<size_t>(n));
  buf[n] = 0;
  scrPutString(buf, colPleasing(), row, from);
}

// Writes text cut to the columns up to the right edge; the column after it.
int optEdPut(const char* text, int len, int attr, int row, int col) {
  // Counts both ends: with right edge 70 and column 68 there is room for 3 characters.
  int room = oe.right - col + 1;
  if (room <= 0) return col;
  if (len > room) len = room;
  char buf[256];
  if (len > 255) len = 255;
  std::memcpy(buf, text, static_cast<size_t>(len));
  buf[len] = 0;
  scrPutString(buf, attr, row, col);
  return col + len;
}

// The value of a number or text option as the sheet shows it. Masked texts
// show one asterisk a character, whatever they begin with.
void optEdShownValue(const OptRec* r, char* out, int cap) {
  if (r->opt_sub == 'n') {
    std::snprintf(out, static_cast<size_t>(cap), "%d", r->opt_value);
    return;
  }
  const char* t = r->opt_text ? r->opt_text : "";
  int n = static_cast<int>(std::strlen(t));
  if (n > cap - 1) n = cap - 1;
  if (optKind(r->opt_type) == 'x') std::memset(out, '*', static_cast<size_t>(n));
  else std::memcpy(out, t, static_cast<size_t>(n));
  out[n] = 0;
}

void optEdScrollMarks() {
  OptRec* topRec = optEdTopRec();
  int above = topRec && topRec != oe.first;
  OptRec* r = topRec;
  // Ends on the record of the bottom row, or on null when the list stops earlier; in that case
  // nothing can lie below.
  for (int i = oe.top; i < oe.bottom && r; ++i) r = optNextShown(r);
  int below = r && optNextShown(r);
  scrPutString("   ", colPleasing(), oe.bottom + 1, oe.left + 1);
  int g = above && below ? 49 : above ? 47 : below ? 48 : 0;
  if (g) scrPutChar(scrGraphChars[g], colPleasing(), oe.bottom + 1, oe.left + 2);
}

void optEdDrawLine(OptRec* rec, int row) {
  scrCursorShape(0);
  // Drawing any line overwrites the edit copy, so a new text must be committed or dropped before
  // this is called. optEdRepaint puts the cursor record back after drawing the other rows.
  oe.edit = *rec;
  optCurKey = rec->opt_key;
  int pleasing = colPleasing(), inv = colInvPleasing();
  optEdBlank(row, oe.left + 4);
  const char* label = rec->opt_label ? rec->opt_label : "";
  int col = optEdPut(label, static_cast<int>(std::strlen(label)), pleasing, row, oe.left + 5);
  oe.valueCol = col + 1;
  if (optIsChoice(rec)) {
    const char* p = rec->opt_text ? rec->opt_text : "";
    int c = oe.valueCol;
    // The text holds the words separated by blanks, with an underscore standing for a blank inside
    // a word. Each takes its length plus 2 columns: with valueCol 20 and the text "On Off", the
    // first covers 20 to 23 and the second 24 to 28. An empty text still draws one empty word.
    for (int word = 1; *p || word == 1; ++word) {
      char w[256];
      int n = 0;
      while (*p && *p != ' ') {
        if (n < 255) w[n++] = *p == '_' ? ' ' : *p;
        ++p;
      }
      w[n] = 0;
      int chosen = word == rec->opt_value;
      if (gioModernLook) {
        optEdPut(w, n, pleasing, row, c + 1);
        gioDrawDecor(row, c, row, c + n, 'f', chosen, 0, 0);
      } else {
        char pad[258];
        std::snprintf(pad, sizeof pad, " %s ", w);
        optEdPut(pad, n + 2, chosen ? inv : pleasing, row, c);
      }
      c += n + 2;
      if (!*p) break;
      ++p;
    }
  } else if (optIsValue(rec)) {
    char shown[256];
    optEdShownValue(rec, shown, sizeof shown);
    // The field starts from the real value: a masked text is typed into a
    // hidden field (x) or typed anew (X), never re-entered as asterisks.
    if (rec->opt_sub != 'n' && optKind(rec->opt_type) == 'x') {
      const char* t = rec->opt_type == 'x' && rec->opt_text ? rec->opt_text : "";
      std::snprintf(optEditText, sizeof optEditText, "%s", t);
    } else {
      std::snprintf(optEditText, sizeof optEditText, "%s", shown);
    }
    // Leaves two columns for the blanks around the value. With right edge 70 and valueCol 50 there
    // is room for 19 characters, which with the blanks fill columns 50 to 70 exactly.
    int room = oe.right - oe.valueCol - 1;
    int n = static_cast<int>(std::strlen(shown));
    if (n > room) n = room < 0 ? 0 : room;
    shown[n] = 0;
    if (gioModernLook) {
      int width = rec->opt_sub == 'n' ? 5 : rec->opt_max;
      if (width > room) width = room;
      char pad[256];
      std::snprintf(pad, sizeof pad, "%-*s", width < 0 ? 0 : width, shown);
      optEdPut(pad, static_cast<int>(std::strlen(pad)), 240, row, oe.valueCol);
      gioDrawDecor(row, oe.valueCol, row, oe.valueCol + width, 'e', 0, 0, 0);
    } else {
      char pad[258];
      std::snprintf(pad, sizeof pad, " %s ", shown);
      optEdPut(pad, n + 2, inv, row, oe.valueCol);
    }
    scrCursorSet(row, oe.valueCol);
    scrCursorShape(2);
  }
  // The prompt follows the cursor record, not the line being drawn; otherwise a repaint would run
  // through the prompts of all the rows.
  optEdPrompt(oe.cur ? oe.cur : rec);
}

void optEdRepaint() {
  oe.promptState = -1;
  if (oe.cur) optEdPrompt(oe.cur);
  int pleasing = colPleasing();
  // The frame and title are drawn only when the whole window is due, so a one-line scroll leaves
  // them alone.
  if (oe.dirtyFirst <= oe.top && oe.dirtyLast >= oe.bottom) {
    boxDraw(oe.top - 1, oe.left - 1, oe.bottom + 1, oe.right + 1, pleasing, 0, 0);
    // The list's first record is the sheet's title (not the record before
    // the first shown one: a section's bracket may stand there).
    OptRec* title = oe.list;
    if (title && title->opt_label) scrPutPadded(title->opt_label, pleasing, oe.top - 1, oe.left + 1);
  }
  OptRec* r = optEdTopRec();
  // Goes through the clean rows too, because r has to advance with row for the dirty ones to get
  // the right record.
  for (int row = oe.top; row <= oe.bottom; ++row) {
    if (row >= oe.dirtyFirst && row <= oe.dirtyLast) {
      if (r) optEdDrawLine(r, row);
      else scrPutString("   ", pleasing, row, oe.left + 1), optEdBlank(row, oe.left + 4);
    }
    if (r) r = optNextShown(r);
  }
  // Each line drawn above left its own record in the edit copy and its key in optCurKey; both must
  // belong to the cursor record again before a key is handled.
  if (oe.cur) oe.edit = *oe.cur, optCurKey = oe.cur->opt_key;
  oe.dirtyFirst = oe.top;
  oe.dirtyLast = oe.bottom;
  optEdScrollMarks();
}

// Moves the cursor by n shown lines, stopping at the list's ends, then searches on for a
// selectable one. A count of 0 only does the search, which settles the cursor after a full
// repaint.
void optEdMove(int n) {
  optEdMarker(0);
  int paging = keyCurrent == K_PGUP || keyCurrent == K_PGDN;
  // The row where the cursor ends up if the target lies outside the window: the edge it left by,
  // or its present row when paging. Paging is recognised by keyCurrent, so callers that want it
  // must set that key first.
  int limit = paging ? oe.row : n < 0 ? oe.top : oe.bottom;
  int dir = n < 0 ? -1 : 1;
  int count = n < 0 ? -n : n;
  OptRec* r = oe.cur;
  int row = oe.row;
  // optPrevShown answers the first shown record with itself, so the upper end is turned into null
  // here; without that the search loop below would never end.
  auto step = [&](int d) -> OptRec* { return d > 0 ? optNextShown(r) : (r == oe.first ? nullptr : optPrevShown(r)); };
  while (count > 0) {
    OptRec* nx = step(dir);
    if (!nx) {
      if (dir > 0) dir = -1, limit = oe.bottom;
      else limit = oe.top;
      break;
    }
    r = nx;
    row += dir;
    --count;
  }
  // If the search runs off the lower end it turns round once and looks upwards. At the upper end
  // it gives up, leaving r on the first shown record, which the last loop of this function deals
  // with.
  while (!optSelectable(r)) {
    OptRec* nx = step(dir);
    if (!nx) {
      if (dir > 0) {
        dir = -1;
        limit = oe.bottom;
        continue;
      }
      limit = oe.top;
      break;
    }
    r = nx;
    row += dir;
  }
  oe.cur = r;
  if (row < oe.top || row > oe.bottom) {
    // For a window of rows 5 to 14 and Down on row 14, row is 15 and limit 14, so the shift is 1:
    // the content scrolls up one line and only row 14 is redrawn. A shift of a full window height
    // or more repaints everything.
    int shift = row - limit;  // > 0: the content moves up
    int height = oe.bottom - oe.top + 1;
    oe.row = limit;
    CellRect rect;
    rect.top = oe.top;
    rect.left = oe.left;
    rect.bottom = oe.bottom;
    rect.right = oe.right;
    if (std::abs(shift) < height) {
      if (shift > 0) {
        scrScrollUp(shift, &rect, colPleasing());
        oe.dirtyFirst = oe.bottom - shift + 1;
        oe.dirtyLast = oe.bottom;
      } else {
        scrScrollDown(-shift, &rect, colPleasing());
        oe.dirtyFirst = oe.top;
        oe.dirtyLast = oe.top - shift - 1;
      }
    } else {
      oe.dirtyFirst = oe.top;
      oe.dirtyLast = oe.bottom;
    }
    optEdRepaint();
  } else {
    oe.row = row;
  }
  // Reached with an unselectable line when the upward search hit the top of the list. Stepping
  // down row by row keeps those heading lines in view above the cursor.
  while (!optSelectable(oe.cur)) {
    OptRec* nx = optNextShown(oe.cur);
    if (!nx || oe.row >= oe.bottom) break;
    oe.cur = nx;
    ++oe.row;
  }
  oe.edit = *oe.cur;
  sbSetPos(oe.bar, oe.cur->opt_line, oe.list->opt_line);
  optEdScrollMarks();
}

// Makes the shown option with key current on the given row (bit 15: bottom
// row, else the middle row); 0 when there is none.
int optEdJump(int key) {
  // Only sets the position and marks the window dirty. The callers then leave optCurKey at 0, and
  // the loop does the painting and refreshes the edit copy.
  int want = key & 0x7FFF;
  int row = key & 0x8000 ? oe.bottom : (oe.top + oe.bottom) / 2;
  OptRec* hit = nullptr;
  int index = 0;
  for (OptRec* r = oe.first; r; r = optNextShown(r), ++index)
    if (r->opt_key == want) {
      hit = r;
      break;
    }
  if (!hit) return 0;
  if (oe.top + index < row) row = oe.top + index;  // nothing above the first shown record
  oe.cur = hit;
  oe.row = row;
  oe.dirtyFirst = oe.top;
  oe.dirtyLast = oe.bottom;
  return 1;
}

// The word of the choice on the cursor row under column col (1-based), 0 none.
int optEdChoiceAt(int col) {
  // Must measure the words just as optEdDrawLine lays them out: length plus 2 columns each,
  // starting at valueCol. Both looks use the same widths, so one test serves them.
  const char* p = oe.cur->opt_text ? oe.cur->opt_text : "";
  int c = oe.valueCol;
  for (int word = 1;; ++word) {
    int n = 0;
    while (p[n] && p[n] != ' ') ++n;
    if (col >= c && col <= c + n + 1) return word;
    c += n + 2;
    p += n;
    if (!*p) return 0;
    ++p;
  }
}

// Commits the edit copy into the current record.
void optEdCommit(int mouse) {
  oe.changed = 1;
  oe.edit.opt_changed = 1;
  // The old text is freed only when the edit copy brings a different one. The record then owns the
  // new text, and both point to it again.
  if (oe.cur->opt_text != oe.edit.opt_text) memFree(&oe.cur->opt_text);
  oe.cur->opt_text = oe.edit.opt_text;
  oe.cur->opt_value = oe.edit.opt_value;
  oe.cur->opt_changed = 1;
  // An Up or Down that is still the current key goes back to the key source, so the loop moves the
  // cursor once the value is stored.
  if (keyCurrent == K_UP || keyCurrent == K_DOWN) keyUnget(keyCurrent);
  // F10 that ended the field accepts the whole sheet, the typed value with it.
  if (oe.fieldAccepted && keyCurrent == K_F10) keyUnget(K_F10);
  oe.fieldAccepted = 0;
  if (mouse) {
    oe.dirtyFirst = oe.top;
    oe.dirtyLast = oe.bottom;
    optEdRepaint();
  }
}

// Drops an uncommitted new text of the edit copy.
void optEdDrop() {
  oe.fieldAccepted = 0;
  if (oe.cur && oe.edit.opt_text != oe.cur->opt_text) memFree(&oe.edit.opt_text);
  if (oe.cur) oe.edit = *oe.cur;
}

// Runs the edit field on the current number or text option and takes its
// result into the edit copy: 1 taken, 0 dropped (Escape, bounds), -1 out of memory.
int optEdField(int open) {
  // With open set to 0 no field is run, and whatever the caller left in edSharedText is taken as
  // the typed text. optEdValueKey uses this for F3, which clears the value at once.
  OptRec* r = oe.cur;
  if (open) {
    int number = r->opt_sub == 'n';
    int width = number ? 5 : r->opt_max;
    if (width < 1) width = 1;
    if (width > ED_TEXT_MAX) width = ED_TEXT_MAX;
    // The plain look writes a blank before the value, so the field starts one column further
    // right. The modern look has no such blank and starts at valueCol itself, with one column
    // more.
    int col = oe.valueCol + 1;
    if (gioModernLook) --col, ++width;
    int hidden = r->opt_type == 'x';
    int prefs = optPrefsMode && r->opt_key == 12 && superModule == 2;
    if (prefs) superModule = 3;
    oe.fieldAccepted = 0;
    edLineRun(optEditText, oe.row, col, width, colInvPleasing(), optEdFieldKeyHook, nullptr, hidden);
    if (prefs) superModule = 2;
    if (keyCurrent == K_ESCAPE) return 0;
  }
  if (r->opt_sub == 'n') {
    strScanCursor = edSharedText;
    int v = strScanInt();
    // Both bounds are allowed values: with limits 1 and 99, 99 is taken and 100 is refused. A
    // refused number leaves the edit copy as it was.
    if (v > r->opt_max || v < r->opt_min) {
      optEdUp.error(OPT_MSG_BOUNDS, r->opt_min, r->opt_max);
      oe.promptState = -1;
      optEdPrompt(r);
      return 0;
    }
    oe.edit.opt_value = static_cast<int16_t>(v);
    return 1;
  }
  char* t = memStrDup(edSharedText);
  if (!t) return -1;
  // Frees a new text from an earlier field that was never committed. The record's own text stays
  // untouched until optEdCommit, so optEdDrop can still go back to it.
  if (oe.edit.opt_text != r->opt_text) memFree(&oe.edit.opt_text);
  oe.edit.opt_text = t;
  return 1;
}

// Calls the key hook; 1 when the key is dropped.
int optEdKeyHookCall() {
  if (!oe.keyHook) return 0;
  // The hook gets the address of the cursor pointer and may change it. Result 1 redraws the line
  // and 2 jumps to the key in optCurKey; both use up the key. 4 turns the key into F10, 5 reloads
  // the edit copy and lets the key go on, and 6 records a change made by the hook.
  int r = oe.keyHook(&oe.cur);
  switch (r) {
    case 1:
      optEdDrawLine(oe.cur, oe.row);
      return 1;
    case 2:
      if (optCurKey) optEdJump(optCurKey);
      optCurKey = 0;
      return 1;
    case 4:
      keyCurrent = K_F10;
      return 0;
    case 5:
      oe.edit = *oe.cur;
      optCurKey = oe.cur->opt_key;
      return 0;
    case 6:
      oe.changed = 1;
      return 1;
    default:
      return 0;
  }
}

// Moves the cursor to the selectable line on screen row pr, if there is one.
void optEdMouseRow(int pr) {
  // Finds the record for the row by walking from the top one. A row outside the window is accepted
  // as long as the list reaches that far, and optEdMove then scrolls, which is how a held mouse
  // moves the list.
  OptRec* r = optEdTopRec();
  int row = oe.top;
  if (pr < oe.top) {
    for (; row > pr && r && r != oe.first; --row) r = optPrevShown(r);
    if (row != pr) return;
  } else {
    for (; row < pr && r; ++row) r = optNextShown(r);
  }
  if (!r || !optSelectable(r) || pr == oe.row) return;
  optEdMove(pr - oe.row);
}

// One mouse code; 1 when the editor should leave (out of memory).
int optEdMouse(int k) {
  int row = keyEvent.row, col = keyEvent.col;
  // The editor takes the mouse only on a press inside the window; until then every other mouse
  // code is ignored. Once taken, codes from outside the window count as well.
  if (k == M_PRESS && !oe.mouse && row >= oe.top && row <= oe.bottom && col >= oe.left && col <= oe.right)
    oe.mouse = gioMouseGrab();
  if (!oe.mouse) return 0;
  int release = k == M_RELEASE || k == M_RELEASE2;
  if (release) {
    gioMouseRelease(oe.mouse);
    oe.mouse = 0;
  }
  optEdMouseRow(row);
  // The cursor did not reach the row pointed at, because the line cannot be selected, the list
  // ends before it, or the window scrolled instead.
  if (row != oe.row) return 0;
  OptRec* r = oe.cur;
  if (r->opt_type == 'm') {
    int w = optEdChoiceAt(col);
    if (!w || w == r->opt_value) return 0;
    // The new word is made pending before the hook is called, so the hook can judge it and refuse
    // with 1 while the record still holds the old value.
    optPendingChoice(r, w);
    if (oe.keyHook) {
      keyCurrent = k;
      if (oe.keyHook(&oe.cur) == 1) {
        optPendingChoice(r, -1);
        return 0;
      }
      int v = 0, counted = 0;
      if (optChoiceStep(r, &v, &counted)) oe.edit.opt_value = static_cast<int16_t>(v);
    } else {
      oe.edit.opt_value = static_cast<int16_t>(optPendingChoice(r, -1));
    }
    optEdCommit(1);
    return 0;
  }
  // A value opens its field on release, not on press, so dragging across the lines only moves the
  // cursor.
  if (release && optSelectable(r) && optIsValue(r)) {
    char shown[256];
    optEdShownValue(r, shown, sizeof shown);
    if (col < oe.valueCol || col > oe.valueCol + static_cast<int>(std::strlen(shown))) return 0;
    int got = optEdField(1);
    if (got < 0) return 1;
    if (!got) return 0;
    if (oe.keyHook && oe.keyHook(&oe.cur) == 1) {
      optEdDrop();
      return 0;
    }
    optEdCommit(1);
  }
  return 0;
}

// The keys of a choice; 1 when the edit copy changed.
int optEdChoiceKey(int k) {
  OptRec* r = oe.cur;
  if (optEdUp.voiceOn() || optEdUp.typedWords()) {
    // The matcher's words are loaded when a choice first gets a key and kept while the cursor
    // stays on that option. Another option's key frees them before loading its own.
    if (r->opt_key != oe.wordsKey) {
      if (oe.wordsKey) optEdUp.wordsFree();
      optEdUp.wordsLoad(r->opt_text ? r->opt_text : "");
      oe.wordsKey = r->opt_key;
    }
    k = optEdUp.wordsFeed(k);
  }
  // opt_min of a choice holds its word count, filled in by optListEdit at the start.
  int count = r->opt_min > 0 ? r->opt_min : optWordCount(r);
  int v = oe.edit.opt_value;
  if (k == ' ' || k == '+' || k == K_RIGHT) {
    // Words count from 1 and the step wraps: with three words, 3 goes to 1, and a value of 0,
    // nothing chosen, also goes to 1. Stepping back takes 1 or 0 to 3.
    v = v % count + 1;
  } else if (k == '-' || k == K_LEFT || k == K_BKSP) {
    v = v - 1 < 1 ? count : v - 1;
  } else if (k == K_WORD) {
    int i = optEdUp.wordsMatched();
    if (i < 0) return 0;
    v = i + 1;
  } else {
    optEdUp.beep();
    return 0;
  }
  oe.edit.opt_value = static_cast<int16_t>(v);
  return 1;
}

int optIsPrintable(int k) {
  if (k < 32 || k >= 256) return 0;
  if (chrClassTable) return (chrClassTable[k] & 0x4001) != 0;
  return k < 127 || k >= 160;
}

// The keys of a number or text option: 1 taken, 0 dropped, -1 out of memory.
int optEdValueKey(int k) {
  int open = 1;
  if (k == K_F3) {
    edSharedText[0] = 0;
    open = 0;
  } else if (k == K_F2 || k == K_RIGHT) {
  } else if (k == K_F6 && oe.fieldHook) {
    // The key goes back to the source so that the field reads it and passes it to the field hook.
    keyUnget(k);
  } else if (optIsPrintable(k)) {
    // The typed character becomes the first one in the field, and the cleared start text makes it
    // replace the old value. F2 and Right keep the start text for editing.
    keyUnget(k);
    optEditText[0] = 0;
  } else {
    optEdUp.beep();
    return 0;
  }
  return optEdField(open);
}

// Ends the edit: 1 when the sheet is left.
int optEdLeave() {
  if (oe.fieldHook) {
    // Cleared first, so that a key found here afterwards was surely set by the hook. Result 1
    // refuses to leave, and 4 leaves as a cancel without the question, since it also clears the
    // change mark.
    optCurKey = 0;
    int r = oe.fieldHook(edSharedText);
    if (r == 1) {
      if (optCurKey) optEdJump(optCurKey);
      optCurKey = 0;
      return 0;
    }
    if (r == 4) {
      keyCurrent = K_ESCAPE;
      oe.changed = 0;
    }
  }
  if (keyCurrent == K_ESCAPE && oe.changed) {
    if (optEdUp.ask(OPT_MSG_LEAVE) != 1) {
      oe.promptState = -1;
      optEdPrompt(oe.cur);
      return 0;
    }
    // The reply took keyCurrent's place: callers tell a cancel by Escape.
    keyCurrent = K_ESCAPE;
  }
  return 1;
}

}  // namespace

void optEdUpcallsReset() {
  optEdUp.error = optEdErrorPlain;
  optEdUp.ask = optEdAskPlain;
  optEdUp.beep = optEdBeepPlain;
  optEdUp.voiceOn = optEdOffPlain;
  optEdUp.typedWords = optEdOffPlain;
  optEdUp.wordsLoad = optEdLoadPlain;
  optEdUp.wordsFree = optEdFreePlain;
  optEdUp.wordsFeed = optEdFeedPlain;
  optEdUp.wordsMatched = optEdMatchedPlain;
}

namespace {
struct OptEdUpInit {
  // Runs during static initialisation, so the upcalls have working defaults before a program
  // replaces them with its own.
  OptEdUpInit() { optEdUpcallsReset(); }
} optEdUpInit;

// Formats into out, cut to cap bytes with its end.
void optFmt(char* out, int cap, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(out, static_cast<size_t>(cap), fmt, ap);
  va_end(ap);
}
}  // namespace

// Every drawn line of a number or text option sets the start text again, so a text given here
// lasts only until the next such drawing.
void optEdSetEditText(const char* text) { std::snprintf(optEditText, sizeof optEditText, "%s", text ? text : ""); }

// Never returns the record passed in, which is why optListEdit can hand it the list head, the
// title, and get the first line to show. At the end of the list it returns null.
OptRec* optNextShown(OptRec* rec) {
  OptRec* r = rec ? rec->opt_next : nullptr;
  while (r && !optShown(r)) r = r->opt_next;
  return r;
}

OptRec* optPrevShown(OptRec* rec) {
  if (!rec || rec == oe.first) return rec;
  OptRec* r = rec->opt_prev;
  while (r && r != oe.first && !optShown(r)) r = r->opt_prev;
  return r ? r : oe.first;
}

int optEdFieldKeyHook(EdField* field) {
  int r = 3;
  int k = keyCurrent;
  // The hook may change keyCurrent, so the key really pressed is kept to tell a typed F10 from one
  // the hook set.
  const int pressed = k;
  if (oe.fieldHook) {
    scrCursorPush(scrCurShape);
    r = oe.fieldHook(field);
    if (optCurKey == 0 || (optCurKey == 16 && k == K_F6)) {
      field->ef_cur = 1;
      oe.dirtyFirst = oe.top;
      oe.dirtyLast = oe.bottom;
      optEdRepaint();
      // The repaint left valueCol and the start text from the last line it drew; drawing the
      // cursor line again makes them fit the open field.
      optEdDrawLine(oe.cur, oe.row);
      optCurKey = oe.cur->opt_key;
    }
    scrCursorPop();
  }
  if (r == 3) {
    k = keyCurrent;
    if (k == K_UP || k == K_DOWN || (k == M_PRESS && keyEvent.row != oe.row) || (k >= 0xF220 && k <= 0xF22F)) {
      // A moving key ends the field as F10 would, so the value is taken, and then comes back from
      // the key source to move the cursor in the main loop.
      keyUnget(k);
      keyCurrent = K_F10;
      return 4;
    }
  }
  // F10 typed in the field leaves the sheet once the value is committed.
  // A hook that sets F10 itself only ends the field with its value (a pick
  // made), as the moving keys above do.
  if (pressed == K_F10 && (r == 3 || r == 4) && keyCurrent == K_F10) oe.fieldAccepted = 1;
  if (r == 1) {
    oe.promptState = -1;
    optEdPrompt(oe.cur);
  }
  return r;
}

void optPromptItem(char* out, const char* fmt, const char* text, int flag) {
  const int cap = 255;
  char item[512];
  // A format starting with a bracket is already a button list, with a place for one more item. Any
  // other is plain text and gets wrapped: "F1 %s" with "Help" becomes ["F1 Help","F1 Help"]. The
  // two strings of the pair are the same.
  if (fmt[0] == '[') {
    if (!flag) {
      optFmt(out, cap, "%s", fmt);
      return;
    }
    if (text[0] == '[') optFmt(item, static_cast<int>(sizeof item), "%s", text);
    else optFmt(item, static_cast<int>(sizeof item), "[\"%s\",\"%s\"],", text, text);
    optFmt(out, cap, fmt, item);
    return;
  }
  if (flag) {
    char t[256];
    optFmt(t, static_cast<int>(sizeof t), fmt, text);
    optFmt(out, cap, "[\"%s\",\"%s\"]", t, t);
  } else {
    optFmt(out, cap, "[\"%s\",\"%s\"]", fmt, fmt);
  }
}

void optPromptLines(const char* keyFmt, const char* keyText, int keyFlag, const char* labelFmt,
                    const char* labelText, int labelFlag) {
  for (char*& l : optPromptLine)
    if (!l) {
      l = static_cast<char*>(memAllocZero(256));
      if (!l) {
        optEdUp.error(OPT_MSG_MEMORY, 0, 0);
        return;
      }
    }
  char line1[256], line2[256];
  line1[0] = line2[0] = 0;
  if (*keyFmt || *labelFmt) {
    optPromptItem(line1, keyFmt, keyText, keyFlag);
    optPromptItem(line2, labelFmt, labelText, labelFlag);
  }
  // The button row is rebuilt only when a line differs from the one shown, and the old row is
  // popped before it is freed. Equal lines just redraw it. Two empty formats take the row away,
  // which optEdRelease relies on.
  if (std::strcmp(line1, optPromptLine[0]) || std::strcmp(line2, optPromptLine[1])) {
    if (optPromptRow) {
      mbtnBarPop();
      mbtnBarFree(optPromptRow);
      optPromptRow = nullptr;
    }
    if (*keyFmt || *labelFmt) {
      optPromptRow = mbtnBarNew(line1, line2, uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
      if (optPromptRow) mbtnBarPush(optPromptRow);
      std::memcpy(optPromptLine[0], line1, 256);
      std::memcpy(optPromptLine[1], line2, 256);
    } else {
      optPromptLine[0][0] = optPromptLine[1][0] = 0;
    }
  } else if (optPromptRow) {
    mbtnBarRedraw();
  }
}

void optEdPrompt(OptRec* rec) {
  if (!rec) return;
  int s = rec->opt_flags & ~OPTF_HIDDEN;
  if (s == oe.promptState) return;
  oe.promptState = s;
  int i = s & OPTF_PROMPT;
  auto text = [](int n) -> const char* {
    const char* t = n ? msgGetText(n, nullptr) : "";
    return t ? t : "";
  };
  // The texts are copied: msgGetText's cached texts may be replaced by the next lookup.
  char keyFmt[256], labelFmt[256], keyText[256], labelText[256];
  if (s && (s & OPTF_TWO_LINE)) {
    std::snprintf(keyFmt, sizeof keyFmt, "%s", text(OPT_MSG_PROMPT_KEY));
    std::snprintf(keyText, sizeof keyText, "%s", text(optPromptMsgs[i]));
    std::snprintf(labelFmt, sizeof labelFmt, "%s", text(OPT_MSG_PROMPT_LABEL));
    // The second line uses the next message, wrapping from entry 7 to entry 0.
    std::snprintf(labelText, sizeof labelText, "%s", text(optPromptMsgs[(i + 1) & 7]));
    optPromptLines(keyFmt, keyText, 1, labelFmt, labelText, 1);
    return;
  }
  if (s && (s & OPTF_PROMPT_MSG)) optPromptText = text(optPromptMsgs[i]);
  std::snprintf(keyFmt, sizeof keyFmt, "%s", text(OPT_MSG_PROMPT));
  std::snprintf(keyText, sizeof keyText, "%s", s && optPromptText ? optPromptText : "");
  optPromptLines(keyFmt, keyText, 1, "", "", 0);
}

// Call this after optListEdit and before the next one: that function clears the whole state at its
// start and would forget an entered voice state and loaded words. It does not call this itself,
// not even when it returns early.
void optEdRelease() {
  if (optPromptLine[0]) optPromptLines("", "", 0, "", "", 0);
  if (oe.voiceEntered) {
    voiceStateReturn();
    oe.voiceEntered = 0;
  }
  if (oe.wordsKey) {
    optEdUp.wordsFree();
    oe.wordsKey = 0;
  }
}

// Runs until F10 or Escape and reports the outcome in keyCurrent. Values go into the records as
// each edit is committed, and Escape does not take them back.
void optListEdit(OptRec* list, const int16_t* rect, OptFieldHook fieldHook, OptKeyHook keyHook, int voiceState) {
  oe = OptEdState{};
  oe.list = list;
  oe.voiceEntered = voiceStateCall(voiceState ? voiceState : 11, 1, 1) != 0;
  oe.fieldHook = fieldHook;
  oe.keyHook = keyHook;
  oe.top = rect[0];
  oe.left = rect[1];
  oe.bottom = rect[2];
  oe.right = rect[3];
  oe.row = oe.dirtyFirst = oe.top;
  oe.dirtyLast = oe.bottom;
  oe.promptState = -1;
  oe.first = oe.cur = list ? optNextShown(list) : nullptr;
  if (!oe.first || oe.bottom < oe.top || oe.right < oe.left) {
    keyCurrent = K_ESCAPE;
    return;
  }
  scrCursorPush(0);
  for (OptRec* r = list; r; r = r->opt_next) {
    r->opt_changed = 0;
    if (optIsChoice(r)) r->opt_min = static_cast<int16_t>(optWordCount(r));
  }
  sbPush();
  ScrollBarPlace sbDesc{};
  sbDesc.length = oe.bottom - oe.top + 1;
  sbDesc.row = oe.top;
  sbDesc.col = oe.right + 1;
  sbDesc.id = -1;
  sbDesc.position = oe.first->opt_line;
  sbDesc.maximum = list->opt_line;
  sbDesc.colour = colPleasing();
  oe.bar = sbInit(&sbDesc);
  optCurKey = 0;

  for (;;) {
    if (optCurKey == 0) {
      optEdRepaint();
      optEdMove(0);
    }
    optEdMarker(1);
    // Drawn before every key, so the edit copy, the value column and the start text all belong to
    // the cursor line when the key is handled.
    optEdDrawLine(oe.cur, oe.row);
    int prefs = optPrefsMode && oe.cur->opt_key == 12 && superModule == 2;
    if (prefs) superModule = 3;
    int k = keyGet();
    if (prefs) superModule = 2;
    if (k == 0) k = keyCurrent = K_ESCAPE;  // the key source ran dry

    if (k == M_PRESS || k == M_RELEASE || k == M_RELEASE2 || k == M_HELD || k == M_OTHER) {
      if (optEdMouse(k)) {
        keyCurrent = K_ESCAPE;
        break;
      }
      continue;
    }
    if (optEdKeyHookCall()) continue;
    k = keyCurrent;
    switch (k) {
      // keyCurrent is changed along with k because optEdMove looks at it to recognise paging.
      case 0xF222: k = keyCurrent = K_UP; break;
      case 0xF223: k = keyCurrent = K_DOWN; break;
      case 0xF226: k = keyCurrent = K_PGUP; break;
      case 0xF227: k = keyCurrent = K_PGDN; break;
      default: break;
    }
    int leave = 0;
    switch (k) {
      case K_UP: optEdMove(-1); continue;
      case K_DOWN:
      case K_ENTER: optEdMove(1); continue;
      // Minus the window height: rows 5 to 14 give -10. Home and End below go to the window's
      // first and last row, not the list's; the two large counts rely on optEdMove stopping at the
      // list's ends.
      case K_PGUP: optEdMove(oe.top - oe.bottom - 1); continue;
      case K_PGDN: optEdMove(oe.bottom - oe.top + 1); continue;
      case K_HOME: optEdMove(oe.top - oe.row); continue;
      case K_END: optEdMove(oe.bottom - oe.row); continue;
      case K_CHOME: optEdMove(-9999); continue;
      case K_CEND: optEdMove(9999); continue;
      case 0xF22A:
      case 0xF22B: {
        if (!oe.bar) continue;
        int p = sbGetTrackPos(oe.bar), L = oe.cur->opt_line;
        // The page key is set only so that optEdMove keeps the cursor on its screen row while the
        // list moves under it.
        if (p < L) keyCurrent = K_PGUP, optEdMove(p - L - 1);
        else if (p > L) keyCurrent = K_PGDN, optEdMove(p - L + 1);
        continue;
      }
      case K_F10:
      case K_ESCAPE: leave = 1; break;
      default: break;
    }
    if (leave) {
      if (optEdLeave()) break;
      continue;
    }
    OptRec* r = oe.cur;
    if (r->opt_type == 'm') {
      if (optEdChoiceKey(k)) optEdCommit(0);
      continue;
    }
    if (optIsValue(r) && optSelectable(r)) {
      int got = optEdValueKey(k);
      if (got < 0) {
        keyCurrent = K_ESCAPE;
        break;
      }
      if (got) optEdCommit(0);
      else optEdDrop();
      continue;
    }
    optEdUp.beep();
  }
  if (oe.mouse) gioMouseRelease(oe.mouse), oe.mouse = 0;
  scrCursorPop();
  optPromptText = nullptr;
  sbFree(oe.bar);
  oe.bar = nullptr;
  sbPop();
}
