// The one-line edit field for every prompt, option text and entry line. The
// loop edits its own 256-byte copy and copies the result into edSharedText on
// leaving; the selection offsets count from the first visible character. A
// hidden field masks every character and never copies to the clipboard.
#include "widgets/editfield.h"

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/clipboard.h"
#include "platform/decor.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/edint.h"
#include "widgets/keycodes.h"

// Every field leaves its reply here, so it lasts only until the next field closes; a caller that
// needs it longer must copy it.
char edSharedText[ED_SHARED_SIZE];
static_assert(static_cast<int>(ED_SHARED_SIZE) == static_cast<int>(SUPER_REPLY_SIZE), "the edit field's reply buffer is the supervisor's");
// The end is not included: 2 and 5 select three characters. -1 in both means no selection.
int edSelStart = -1, edSelEnd = -1;

namespace {

enum : int {
  K_INS = 338, K_DEL = 339,
  K_CTRL_END = 373, K_CTRL_HOME = 375, K_SHIFT_TAB = 271,
  K_CTRL_C = 739, K_CTRL_C2 = 771, K_CTRL_V = 758, K_CTRL_V2 = 790, K_CTRL_X = 760, K_CTRL_X2 = 792,
  K_SHIFT_MOVE = 339,  // shifted movement key minus this is the plain key
  MSG_INSERT = 32813, MSG_OVERWRITE = 32814, MSG_POSITION = 32848,
};

int edCursorAtEnd;        // one-shot: the next field starts after its text
// Five characters and a NUL; a longer word is cut.
char edWords[2][6];       // cached insert words (0 overwrite, 1 insert)
int edWordsLoaded[2];
// edAnchor is the end of the selection that stays put. edExtend says that the present key extends
// the selection, and edPrevMouse is the last mouse code, which tells a new drag from a continued
// one.
int edAnchor, edExtend, edPrevMouse;

int edHasSel() { return edSelStart != edSelEnd && edSelStart >= 0; }
void efSelClear() { edSelStart = edSelEnd = -1; }
int edLen(const EdField* f) { return static_cast<int>(strlen(f->ef_buf)); }

// Writes n characters of the text from position pos (1-based) at a column,
// masked in a hidden field.
void edPutPiece(const EdField* f, int pos, int n, int col) {
  char piece[256];
  int len = edLen(f);
  // Callers may ask for the whole rest of the field; the count is cut to what the text still has.
  if (n > len - (pos - 1)) n = len - (pos - 1);
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) piece[i] = f->ef_hidden ? '*' : f->ef_buf[pos - 1 + i];
  piece[n] = 0;
  scrPutString(piece, f->ef_attr, f->ef_row, col);
}

void edLineDraw(const EdField* f) {
  int len = edLen(f);
  int n = len - (f->ef_first - 1);
  if (n > f->ef_width) n = f->ef_width;
  if (n < 0) n = 0;
  // The selection is handed to the screen through these two globals for this one write, then reset
  // so that other output is not shown as selected.
  if (edHasSel()) gioSelStart = edSelStart, gioSelEnd = edSelEnd;
  edPutPiece(f, f->ef_first, n, f->ef_col);
  gioSelStart = gioSelEnd = 0;
  // Blanks up to the right edge wipe what a longer text left behind: columns 10 to 19 with 4
  // characters need 6.
  int blanks = f->ef_col2 - (f->ef_col + n) + 1;
  for (int c = 0; c < blanks; ++c) scrPutChar(' ', f->ef_attr, f->ef_row, f->ef_col + n + c);
}

void edPlaceScreenCursor(const EdField* f) {
  // Row in the high byte, column in the low one: row 5, field column 10 and cursor offset 3 give
  // 0x050D.
  scrCursorPos = static_cast<uint16_t>((f->ef_row << 8) | ((f->ef_col + f->ef_curcol) & 0xFF));
  scrCursorPlace(0);
  if (gioModernLook) gioCaretAtChar(f->ef_buf + f->ef_first - 1, f->ef_col, f->ef_curcol, f->ef_row);
}

// -1 means behind the text. The position is held between 1 and maxlen + 1, and the visible part
// moves only when the cursor would leave it.
void edLineSetCursor(EdField* f, int p) {
  if (p == -1) p = edLen(f) + 1;
  if (p <= 0) p = 1;
  if (p > f->ef_maxlen + 1) p = f->ef_maxlen + 1;
  f->ef_cur = static_cast<int16_t>(p);
  if (f->ef_cur < f->ef_first || f->ef_cur >= f->ef_first + f->ef_width) {
    // Scrolling puts the cursor in the middle of the field, so that text shows on both sides. With
    // width 20 and maxlen 100, position 50 makes 40 the first visible character; near the end the
    // start stops at 81.
    int first = f->ef_cur - (f->ef_width >> 1);
    if (first > f->ef_maxlen + 1 - f->ef_width) first = f->ef_maxlen + 1 - f->ef_width;
    if (first < 1) first = 1;
    if (first != f->ef_first) {
      f->ef_first = static_cast<int16_t>(first);
      edLineDraw(f);
    }
  }
  f->ef_curcol = static_cast<int16_t>(f->ef_cur - f->ef_first);
  edPlaceScreenCursor(f);
}

// Removes n characters before position p (1-based cursor position).
void edRemove(EdField* f, int at, int n) {
  // at is the 0-based offset of the first character to go, and n is cut to the end of the text.
  // The move takes the NUL along: "abcdef" with at 1 and n 2 becomes "adef".
  int len = edLen(f);
  if (at < 0 || n <= 0 || at >= len) return;
  if (at + n > len) n = len - at;
  memmove(f->ef_buf + at, f->ef_buf + at + n, len - at - n + 1);
}

// Returns 1 if there was a selection, which tells Backspace and Del that their work is done.
int edLineDelSel(EdField* f) {
  if (!edHasSel()) return 0;
  // Visible offsets become positions: with ef_first 1, offsets 2 to 5 remove three characters from
  // position 3 on, and the cursor goes to 3.
  int end = f->ef_first + edSelEnd;  // cursor after the run
  int start = f->ef_first + edSelStart;
  edRemove(f, start - 1, end - start);
  // Cleared before drawing, or the remaining text would be shown as selected.
  efSelClear();
  edLineDraw(f);
  edLineSetCursor(f, start);
  return 1;
}

void edLineCopySel(const EdField* f) {
  if (f->ef_hidden || !edHasSel()) return;
  char text[256];
  int from = f->ef_first - 1 + edSelStart, n = edSelEnd - edSelStart;
  int len = edLen(f);
  if (from > len) from = len;
  if (n > len - from) n = len - from;
  memcpy(text, f->ef_buf + from, n);
  text[n] = 0;
  gioClipPutText(text);
}

void edLinePutChar(EdField* f, int ch) {
  int p = f->ef_cur, len = edLen(f);
  if (edInsertOn()) {
    int keep = len < f->ef_maxlen ? len : f->ef_maxlen - 1;  // the character at maxlen is lost
    // Makes room from the cursor on: "X" typed at position 2 of "abc" gives "aXbc". The maximum
    // covers a cursor with nothing behind it.
    memmove(f->ef_buf + p, f->ef_buf + p - 1, keep - (p - 1) > 0 ? keep - (p - 1) : 0);
    f->ef_buf[keep + 1] = 0;
    f->ef_buf[p - 1] = static_cast<char>(ch);
    edPutPiece(f, p, f->ef_width - f->ef_curcol, f->ef_col + f->ef_curcol);
  } else {
    f->ef_buf[p - 1] = static_cast<char>(ch);
    // Overwriting at the end of the text lengthens it, so the NUL has to move on by one.
    if (p - 1 == len) f->ef_buf[p] = 0;
    edPutPiece(f, p, 1, f->ef_col + f->ef_curcol);
  }
}

// Movement keys; 1 when the key was one (and handled).
int edLineMove(EdField* f, int k) {
  int c = f->ef_cur, len = edLen(f), p;
  switch (k) {
    case K_HOME: case K_CTRL_LEFT: case K_CTRL_HOME: p = 1; break;
    case K_END: case K_CTRL_RIGHT: case K_CTRL_END: p = len + 1; break;
    case K_LEFT: p = c > 1 ? c - 1 : 1; break;
    case K_RIGHT: p = c <= len ? c + 1 : c; break;
    case K_TAB:
      // Stops are at 1, 6, 11 and so on: from 3 to 6, from 5 to 6, from 6 to 11.
      p = c % 5 ? c + 5 - c % 5 + 1 : c + 1;
      if (p > len + 1) p = len + 1;
      break;
    case K_SHIFT_TAB:
      // Back to the stop before the cursor: from 8 to 6, and from 11, itself a stop, also to 6.
      p = c <= 6 ? 1 : c - c % 5 - (c % 5 <= 1 ? 5 : 0) + 1;
      break;
    case 0xF200: case 0xF208: case 0xF210: case 0xF21F: {
      // A click outside the field is no move; the loop then ignores it without a noise, as it does
      // other mouse codes.
      if (keyEvent.row < f->ef_row || keyEvent.row > f->ef_row2 || keyEvent.col < f->ef_col ||
          keyEvent.col > f->ef_col2)
        return 0;
      if (gioModernLook) p = f->ef_first - 1 + gioCharAtPixel(f->ef_buf + f->ef_first - 1, f->ef_col, keyEvent.x);
      else p = f->ef_first + keyEvent.col - f->ef_col;
      // A click behind the text goes to its last character. In an empty text this gives 0, which
      // edLineSetCursor raises to 1.
      if (p > len) p = len;
      break;
    }
    default: return 0;
  }
  edLineSetCursor(f, p);
  return 1;
}

int edIsSelMouse(int k) {
  return k == 0xF200 || k == 0xF204 || k == 0xF208 || k == 0xF20C || k == 0xF210 || k == 0xF21F;
}

// Runs at the top of each round, when the previous key has already moved the cursor, so ef_curcol
// is the moving end of the selection.
void efSelBookkeeping(EdField* f) {
  int k = keyCurrent;
  if (edIsSelMouse(k)) {
    // A new drag starts where the cursor is now, either because nothing is selected or because the
    // last mouse code ended the former drag.
    if (!edHasSel() || edPrevMouse == 0xF204 || edPrevMouse == 0xF20C) {
      edAnchor = edSelStart = edSelEnd = f->ef_curcol;
    }
    edPrevMouse = k;
    edExtend = 1;
  }
  if (edExtend) {
    // The offsets are kept in order whichever way the user goes: anchor 5 and cursor 2 select 2 to
    // 5.
    edSelStart = edAnchor < f->ef_curcol ? edAnchor : f->ef_curcol;
    edSelEnd = edAnchor < f->ef_curcol ? f->ef_curcol : edAnchor;
  } else if (k != 0xF21C) {
    efSelClear();
  }
}

void edPositionLine(const EdField* f) {
  if (!f->ef_statusrow) return;
  char text[80];
  snprintf(text, sizeof text, msgGetText(MSG_POSITION, nullptr), 1, f->ef_cur, edInsertWord(edInsertOn()));
  int len = static_cast<int>(strlen(text));
  // Set against the right edge: 20 characters on an 80-column screen start at column 61.
  int col = scrScreenCols - len + 1;
  scrPutString(text, uiColour(ROLE_BACKGROUND), f->ef_statusrow, col < 1 ? 1 : col);
}
}  // namespace

int (*edPasteActive)() = keyPasteActive;

// Each word is read from the messages once and kept until edLineReset. Only the insert word is put
// in capitals, and only its letters a to z.
const char* edInsertWord(int mode) {
  int m = mode ? 1 : 0;
  if (!edWordsLoaded[m]) {
    snprintf(edWords[m], sizeof edWords[m], "%s", msgGetText(m ? MSG_INSERT : MSG_OVERWRITE, nullptr));
    if (m)
      for (char* p = edWords[m]; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    edWordsLoaded[m] = 1;
  }
  return edWords[m];
}

void edLineReset() {
  edCursorAtEnd = 0;
  edWordsLoaded[0] = edWordsLoaded[1] = 0;
  efSelClear();
}

// Works on copies of the field and its text, so the caller's are not changed. The reply is
// delivered even after Escape; how the field was left can be told only from keyCurrent.
char* edLineLoop(const EdField* field) {
  char buf[256] = "", insbuf[256] = "";
  EdField f = *field;
  f.ef_cur = f.ef_first = f.ef_curcol = f.ef_width = 0;
  f.ef_len = 0;
  f.ef_buf = buf;
  f.ef_insbuf = insbuf;
  efSelClear();
  edExtend = 0;
  edPrevMouse = 0;
  uiUp.cursorPush(2 - edInsertOn());
  // The limits keep every position used below inside the 256-byte buffers, with room for the NUL.
  if (f.ef_maxlen > ED_TEXT_MAX) f.ef_maxlen = ED_TEXT_MAX;
  if (f.ef_maxlen < 0) f.ef_maxlen = 0;
  if (f.ef_text) strCopyN(buf, f.ef_text, f.ef_maxlen);
  buf[f.ef_maxlen] = 0;
  f.ef_cur = f.ef_first = 1;
  if (gioModernLook) {
    int bg = (scrCellAttr(0, f.ef_attr) >> 8) & 15;
    if (bg == 15 || bg == 8 || bg == 7) f.ef_attr = 240;
  }
  CellRect r = {f.ef_row, f.ef_col, f.ef_row2, f.ef_col2};
  scrScrollUp(0, &r, f.ef_attr);
  f.ef_width = static_cast<int16_t>(f.ef_col2 - f.ef_col + 1);
  if (f.ef_width < 1) f.ef_width = 1;
  edLineSetCursor(&f, f.ef_cursor0);
  edLineDraw(&f);
  for (;;) {
    efSelBookkeeping(&f);
    edLineDraw(&f);
    if (gioModernLook) gioDrawDecor(f.ef_row, f.ef_col, f.ef_row2, f.ef_col2, 'i', f.ef_attr, 0, 0);
    f.ef_len = edLen(&f);
    if (f.ef_prekey) f.ef_prekey(&f);
    // The position line and the cursor are brought up to date only when no key is waiting, which
    // spares the work during fast typing or pasting.
    if (keyPeek() == 0xFFFF) {
      edPositionLine(&f);
      edPlaceScreenCursor(&f);
    }
    int k = keyGet();
    // Cleared for each key, so a selection lives on only if this key sets it again; otherwise
    // efSelBookkeeping drops it in the next round.
    edExtend = 0;
    if (k == KEY_BREAK && uiUp.setting(UI_SET_BREAK)) {
      // The key is put back for the next reader, and the field closes as if by Escape, so
      // edLineRun reports a cancelled prompt.
      keyUnget(k);
      keyCurrent = K_ESC;
      break;
    }
    if ((k == 300 || k == 277) && uiUp.commandLineActive()) {
      keyUnget(k);
      keyCurrent = K_ESC;
      break;
    }
    if (k == K_CTRL_V || k == K_CTRL_V2) {
      // The selection goes first; the pasted characters then arrive through keyGet like typed
      // ones.
      edLineDelSel(&f);
      keyPasteClipboard();
      continue;
    }
    if (k == K_CTRL_X || k == K_CTRL_X2) {
      if (edHasSel()) {
        edLineCopySel(&f);
        edLineDelSel(&f);
      }
      continue;
    }
    if (k == K_CTRL_C || k == K_CTRL_C2) {
      if (edHasSel()) {
        // Copying must leave the selection standing, and without this the next round would clear
        // it.
        edExtend = 1;
        edLineCopySel(&f);
      }
      continue;
    }
    static const int shifted[] = {666, 667, 670, 672, 674, 675};
    for (int s : shifted)
      if (k == s) {
        // The first shifted move fixes the anchor at the cursor. The key then becomes its plain
        // form and moves as usual: 670 turns into 331, the left arrow.
        if (!edHasSel()) edAnchor = edSelStart = edSelEnd = f.ef_curcol;
        edExtend = 1;
        keyCurrent = k = k - K_SHIFT_MOVE;
      }
    if (f.ef_keyhook) {
      f.ef_len = edLen(&f);
      int res = f.ef_keyhook(&f);
      // The hook may have changed the key, as the editor's prompt does when it turns a first
      // character into F8. Result 1 drops the key, 2 inserts what the hook left in insbuf, 4
      // leaves the field, and other results go on with the key.
      k = keyCurrent;
      if (res == 1) continue;
      if (res == 2) {
        int p = f.ef_cur - 1, n = static_cast<int>(strlen(insbuf)), len = edLen(&f);
        if (p + n > f.ef_maxlen) {
          noiseError();
        } else {
          int tail = len - p;
          // The inserted text must fit as a whole, but the text behind it may be cut: with maxlen
          // 10, 3 characters put in at offset 4 of a 9-character text leave room for 3 of the 5
          // behind.
          if (p + n + tail > f.ef_maxlen) tail = f.ef_maxlen - p - n;
          // The tail has to move before insbuf is copied over its old place.
          memmove(buf + p + n, buf + p, tail);
          buf[p + n + tail] = 0;
          memcpy(buf + p, insbuf, n);
          edLineDraw(&f);
          edLineSetCursor(&f, f.ef_cur + n);
        }
        continue;
      }
      if (res == 4) break;
    }
    // Enter, Escape or F10 arriving from a paste must not close the field, so that a line break in
    // the clipboard does not send off half an answer.
    int pasting = edPasteActive();
    if ((k == K_F10 || k == K_ESC || k == K_ENTER) && !pasting) break;
    if (edLineMove(&f, k)) continue;
    int len = edLen(&f);
    if (k == K_BACKSPACE) {
      if (edLineDelSel(&f)) continue;
      if (f.ef_cur > 1) {
        edRemove(&f, f.ef_cur - 2, 1);
        edLineDraw(&f);
        edLineSetCursor(&f, f.ef_cur - 1);
      } else {
        noiseError();
      }
    } else if (k == K_ENTER) {
      // typed in from the clipboard: ignored
    } else if (k == K_DEL) {
      if (edLineDelSel(&f)) continue;
      if (f.ef_cur > f.ef_maxlen) {
        noiseError();
      } else if (f.ef_cur <= len) {
        edRemove(&f, f.ef_cur - 1, 1);
        edLineDraw(&f);
      }
    } else if (k == K_F8) {
      // The editor's prompt hook depends on this key emptying the field.
      buf[0] = 0;
      edLineDraw(&f);
      edLineSetCursor(&f, 1);
    } else if (k == K_INS) {
      int on = !edInsertOn();
      uiUp.settingSet(UI_SET_INSERT, on);
      scrCursorShape(2 - on);
    } else if (edPrintable(k) && (edHasSel() || (f.ef_cur <= f.ef_maxlen && (!edInsertOn() || len < f.ef_maxlen)))) {
      // A selection lets a character in even when the field is full, since deleting it makes the
      // room.
      edLineDelSel(&f);
      edLinePutChar(&f, k);
      edLineSetCursor(&f, f.ef_cur + 1);
    } else if (k < KEY_MOUSE_FIRST || k > 0xF2FF) {
      noiseError();
    }
  }
  uiUp.cursorPop();
  strCopyBounded(edSharedText, sizeof edSharedText, buf);  // at most 255 characters: always fits
  if (f.ef_statusrow) scrClearRows(f.ef_statusrow, f.ef_statusrow);
  return edSharedText;
}

// Builds the field for one prompt and runs it. Returns 0 after Escape, otherwise 1, with the reply
// in edSharedText.
int edLineRun(const char* text, int row, int col, int maxlen, int attr, EdKeyHook keyhook, EdPreKeyHook prekey,
              int hidden) {
  EdField f{};
  f.ef_row = f.ef_row2 = static_cast<int16_t>(row);
  // Keeps at least two columns for the field: on 80 columns it starts at 77 at most and ends at
  // 78.
  if (col > scrScreenCols - 3) col = scrScreenCols - 3;
  // One column more than maxlen, so the cursor can stand behind a full text.
  int col2 = col + maxlen;
  if (col2 > scrScreenCols - 2) col2 = scrScreenCols - 2;
  f.ef_col = static_cast<int16_t>(col);
  f.ef_col2 = static_cast<int16_t>(col2);
  f.ef_attr = static_cast<int16_t>(attr);
  f.ef_lines = 1;
  f.ef_maxlen = static_cast<int16_t>(maxlen > 0x7FFF ? 0x7FFF : maxlen);
  f.ef_text = text;
  f.ef_keyhook = keyhook;
  f.ef_prekey = prekey;
  f.ef_hidden = hidden;
  if (edCursorAtEnd) {
    f.ef_cursor0 = -1;
    // Used up before the field runs, so no later field inherits it.
    edCursorAtEnd = 0;
  }
  // On only while the hidden field is reading keys.
  if (hidden) keySetSecret(1);
  edLineLoop(&f);
  if (hidden) keySetSecret(0);
  return keyCurrent == K_ESC ? 0 : 1;
}

int edLineInput(const char* text, int row, int col, int maxlen, int attr, EdKeyHook keyhook) {
  return edLineRun(text, row, col, maxlen, attr, keyhook, nullptr, 0);
}

int edLineAsk(int msg, const char* text, int maxlen) {
  int col = msgInfo(msg);
  return edLineInput(text, uiMessageRow(), col + 1, maxlen, uiColour(ROLE_STANDARD), nullptr);
}

int edLineScratch(int row, int col, int maxlen, EdKeyHook keyhook) {
  edCursorAtEnd = 1;
  char start[256];
  strCopyN(start, edSharedText, ED_TEXT_MAX);  // the loop writes the shared buffer at its end
  return edLineInput(start, row, col, maxlen, uiColour(ROLE_STANDARD), keyhook);
}

namespace {
int edLineEnterRun(const char* label, const char* text, int maxlen, int hidden) {
  msgInfof("");
  char layout[300];
  snprintf(layout, sizeof layout, "[[ENTER],\"%s\"]", label ? label : "");
  BtnRow* row = mbtnBarNew(layout, "", uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
  mbtnBarPush(row);
  // One blank after the label: "Name" puts the field at column 6.
  int col = static_cast<int>(strlen(label ? label : "")) + 2;
  int r = edLineRun(text, uiMessageRow(), col, maxlen, uiColour(ROLE_STANDARD), nullptr, nullptr, hidden);
  if (row) {
    mbtnBarPop();
    mbtnBarFree(row);
  }
  return r;
}
}  // namespace

int edLineEnter(const char* label, const char* text, int maxlen) { return edLineEnterRun(label, text, maxlen, 0); }
int edLineEnterEx(const char* label, const char* text, int maxlen) { return edLineEnterRun(label, text, maxlen, 1); }
