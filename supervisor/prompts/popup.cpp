// The colour chooser, popup save and restore, the cursor stack and the row
// helpers shared by the prompts, menus and lists of the character screen.
// Saved popup areas are the rectangle grown by one cell on each side, so a
// frame drawn around it comes back too; restore with the same rectangle.
#include "supervisor/prompts/popup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "platform/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"

// Screen helpers that reach other services through the popupUp table, whose fallbacks draw
// straight onto the character screen. colorPick ties the parts together: it paints sixteen colours
// on the menu row, runs the table's line editor, and its hook turns a click there into a number.
// Rows come from popupLayout, so a replaced layout slot moves the chooser and the padded text
// alike. Saves and cursor pushes are meant to be paired by the caller with a restore or pop.
int popupMsgLast;
int popupBeeps;

uint16_t colorPickBackground;
uint16_t colorPickClicked = 0xFFFF;
char colorPickText[256];

int scrCursorDepth;

namespace {
// The shape and place of the cursor before a push; pos packs the row in the high byte and the
// column in the low one.
struct CursorEntry {
  uint8_t shape;
  uint16_t pos;
};
CursorEntry cursorStack[CURSOR_STACK];

// The bottom four rows are taken for messages, prompt, menu and description. A screen of 25 rows
// gives work rows 1 to 21 and then rows 22, 23, 24 and 25; a size not yet known counts as 25 by
// 80.
void fbLayout(PopupLayout* o) {
  int r = scrScreenRows > 0 ? scrScreenRows : 25, c = scrScreenCols > 0 ? scrScreenCols : 80;
  *o = PopupLayout{r, c, 1, r - 4, 1, c, r - 3, r - 2, r - 1, r};
}
void fbMsgError(int num) { popupMsgLast = num; }
// The text goes out through the table and not straight to fbMsgInfoText, so a replaced msgInfoText
// slot receives it too.
void fbMsgInfo(int num) {
  popupMsgLast = num;
  char buf[256];
  const char* t = msgGetText(num, buf, sizeof buf);
  popupUp.msgInfoText(t ? t : "");
}
int fbMsgInfoText(const char* text) {
  PopupLayout l = popupLayout();
  scrClearRow(l.messageRow);
  return scrPutString(text ? text : "", scrColorRoles[ROLE_BACKGROUND], l.messageRow, 1);
}
void fbPromptLine(const char* text) {
  PopupLayout l = popupLayout();
  scrPutStringEol(text ? text : "", scrColorRoles[ROLE_BACKGROUND], l.promptRow, 1);
}
void fbBeep() {
  ++popupBeeps;
  keyFlush();
  gioBeep();
}
void fbSpeak(const char*, int) {}

// A character frame: double or single lines from the graphic table, then the
// inside cleared, as the frame service of the prompts draws it in plain look.
int fbBoxDraw(int top, int left, int bottom, int right, int attr, int flags, int single) {
  // Bit 2 of flags leaves out the frame and bit 1 the clearing. The answer is 0, with nothing
  // drawn, when the rectangle is reversed or leaves the screen; one row or one column has no room
  // for a frame and is only cleared.
  PopupLayout l = popupLayout();
  if (top > bottom || left > right || top < 1 || left < 1 || bottom > l.screenRows || right > l.screenCols) return 0;
  CellRect r{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
  if (top == bottom || left == right) {
    scrScrollUp(0, &r, attr);
    return 1;
  }
  if (!(flags & 2)) {
    int base = single ? 0 : GCH_DOUBLE;
    const uint8_t* g = scrGraphChars;
    char line[512];
    int w = right - left + 1;
    if (w > static_cast<int>(sizeof line) - 1) w = sizeof line - 1;
    std::memset(line, g[base + GCH_HORZ], w);
    line[w] = 0;
    line[0] = static_cast<char>(g[base + GCH_TOP_LEFT]);
    line[w - 1] = static_cast<char>(g[base + GCH_TOP_RIGHT]);
    scrPutString(line, attr, top, left);
    line[0] = static_cast<char>(g[base + GCH_BOTTOM_LEFT]);
    line[w - 1] = static_cast<char>(g[base + GCH_BOTTOM_RIGHT]);
    scrPutString(line, attr, bottom, left);
    for (int row = top + 1; row < bottom; ++row) {
      scrPutChar(g[base + GCH_VERT], attr, row, left);
      scrPutChar(g[base + GCH_VERT], attr, row, right);
    }
    // Shrinks the rectangle to the inside so that the clearing spares the frame. Rows 5 to 6
    // become 6 to 5, which the next test takes as nothing to clear.
    ++r.top, ++r.left, --r.bottom, --r.right;
  }
  if (!(flags & 1) && r.top <= r.bottom && r.left <= r.right) scrScrollUp(0, &r, attr);
  return 1;
}
void fbNothing() {}
int fbZero() { return 0; }
const char* fbEmpty() { return ""; }

// A small line editor: printable characters, Backspace, Enter and Escape,
// with the caller's key hook asked first about every key.
int fbLineInput(char* buf, int cap, int row, int col, int attr, int (*hook)()) {
  for (;;) {
    int n = static_cast<int>(std::strlen(buf));
    scrPutString(buf, attr, row, col);
    // The blank after the text wipes the character that Backspace has just taken off.
    scrPutChar(' ', attr, row, col + n);
    int k = keyGet();
    // The hook runs after keyGet, so it can look at the key just read. Its 4 ends the edit as
    // Enter does, leaving buf as it stands.
    int h = hook ? hook() : 3;
    if (h == 4) return 1;
    if (k == 763) return 0;
    if (k == 749) return 1;
    if (k == 744) {
      if (n > 0) buf[n - 1] = 0;
    } else if (k >= 32 && k < 256 && n < cap - 1) {
      buf[n] = static_cast<char>(k);
      buf[n + 1] = 0;
    }
  }
}

// Filled by position: the order must follow the members of PopupUpcalls.
constexpr PopupUpcalls popupDefaults = {
    fbMsgError, fbMsgInfo, fbMsgInfoText, fbPromptLine, fbBeep, fbSpeak, fbBoxDraw, fbNothing, fbNothing,
    fbLineInput, fbLayout, fbNothing, fbZero, fbZero, fbEmpty, fbZero, fbZero,
};
}  // namespace

PopupUpcalls popupUp = popupDefaults;

void popupUpcallsReset() {
  popupUp = popupDefaults;
  popupMsgLast = 0;
  popupBeeps = 0;
}

PopupLayout popupLayout() {
  // A null layout slot puts back the whole table, not just that slot, but unlike popupUpcallsReset
  // leaves the last message and the beep count alone.
  if (!popupUp.layout) popupUp = popupDefaults;
  PopupLayout l{};
  popupUp.layout(&l);
  return l;
}

// ---- colour chooser

int colorPickHook() {
  PopupLayout l = popupLayout();
  // Each colour takes five columns, as colorPick paints them: with workLeft 1, column 13 gives 12
  // / 5 = colour 2. The test for c >= 1 is needed because division truncates towards zero, and a
  // click just left of the row would otherwise count as colour 0.
  if (keyCurrent == 0xF200 && keyEvent.row == l.menuRow) {
    int c = keyEvent.col - l.workLeft + 1;
    if (c >= 1 && (c - 1) / 5 < 16) {
      colorPickClicked = static_cast<uint16_t>((c - 1) / 5);
      return 4;
    }
  }
  colorPickClicked = 0xFFFF;
  return 3;
}

int colorPick(int mode, const char* prompt) {
  // Mode 0 chooses a background and remembers it; other modes show the colours on that remembered
  // background. The result is the line editor's, 0 after Escape, and the number itself is left in
  // colorPickText.
  if (!popupUp.layout) popupUpcallsReset();
  PopupLayout l = popupLayout();
  int standard = scrColorRoles[ROLE_STANDARD];
  popupUp.setErrorFlag();
  popupUp.barHide();
  scrUpdateBegin(0);
  int col = l.workLeft;
  for (int i = 0; i < 16; ++i) {
    char t[8];
    if (mode) {
      std::snprintf(t, sizeof t, " %2d ", i);
      // The attribute holds the background times 16 plus the foreground: colour 5 on background 1
      // is 21. Mode 0 uses the same colour for both, so its two blanks show as a solid patch.
      scrPutString(t, (i + 16 * colorPickBackground) & 0xFF, l.menuRow, col);
    } else {
      std::snprintf(t, sizeof t, "%2d", i);
      scrPutString(t, standard, l.menuRow, col);
      scrPutString("  ", (i + 16 * i) & 0xFF, l.menuRow, col + 2);
    }
    scrPutString(" ", standard, l.menuRow, col + 4);
    col += 5;
  }
  scrPutStringEol("", standard, l.menuRow, col);
  scrUpdateEnd(0);
  int at = popupUp.msgInfoText(prompt ? prompt : "");
  int result;
  for (;;) {
    colorPickText[0] = 0;
    colorPickClicked = 0xFFFF;
    result = popupUp.lineInput(colorPickText, 256, l.messageRow, at, standard, colorPickHook);
    if (!result) break;
    // A click wins over whatever was typed before it.
    if (colorPickClicked != 0xFFFF) std::snprintf(colorPickText, sizeof colorPickText, "%d", colorPickClicked);
    char* end = nullptr;
    long n = std::strtol(colorPickText, &end, 10);
    bool number = end != colorPickText;
    while (number && *end == ' ') ++end;
    // Blanks after the number are allowed, so "7 " passes, while an empty text, "7x" and "16"
    // bring the message and another round.
    if (number && *end == 0 && n >= 0 && n <= 15) {
      if (mode == 0) colorPickBackground = static_cast<uint16_t>(n);
      break;
    }
    popupUp.msgError(34941);
  }
  // Reached after Escape as well, so the button row comes back either way.
  popupUp.barShow();
  scrClearRow(l.menuRow);
  return result;
}

// ---- popups

int popupSave(const CellRect* r, void** buffer) {
  // Returns 1 only when the area is held in *buffer. When memory runs out *buffer is null, and
  // popupRestore then falls back on a repaint.
  if (!r || !buffer) return 0;
  CellRect g{int16_t(r->top - 1), int16_t(r->left - 1), int16_t(r->bottom + 1), int16_t(r->right + 1)};
  int size = scrSaveSize(&g);
  void* b = memAllocZero(size > 0 ? static_cast<size_t>(size) : 4);
  *buffer = b;
  if (!b) return 0;
  scrSave(b, &g);
  return 1;
}

void popupRestore(const CellRect* r, void** buffer) {
  // Without a saved area the screen below cannot be put back piecemeal, so the repaint hook, when
  // set, is called instead.
  if (!buffer || !*buffer || !r) {
    if (moduleHooks.repaint) moduleHooks.repaint();
    return;
  }
  CellRect g{int16_t(r->top - 1), int16_t(r->left - 1), int16_t(r->bottom + 1), int16_t(r->right + 1)};
  scrRestore(*buffer, &g);
  memFree(buffer);
}

// ---- cursor stack

void scrCursorPush(int shape) {
  // A push on a full stack does nothing, not even change the shape.
  if (scrCursorDepth >= CURSOR_STACK) return;
  cursorStack[scrCursorDepth].shape = static_cast<uint8_t>(scrCurShape);
  cursorStack[scrCursorDepth].pos = scrCursorPos;
  ++scrCursorDepth;
  scrCursorShape(shape);
}

void scrCursorPop() {
  if (scrCursorDepth <= 0) return;
  const CursorEntry& e = cursorStack[--scrCursorDepth];
  scrCursorShape(e.shape);
  scrCursorPos = e.pos;
  scrCursorPlace(0);
}

void scrCursorSet(int row, int col) {
  // Row 24, column 10 is stored as 6154. The remainder keeps a large column from spilling into the
  // row byte.
  scrCursorPos = static_cast<uint16_t>(row * 256 + (col % 256));
  scrCursorPlace(0);
}

void scrCursorReset() { scrCursorDepth = 0; }

void popupKeyHooksInstall() {
  keyUp.cursorPush = scrCursorPush;
  keyUp.cursorPlace = scrCursorSet;
  keyUp.cursorPop = scrCursorPop;
}

void scrClearRow(int row) { scrFillRow(row, scrColorRoles[ROLE_BACKGROUND]); }

int scrPutPadded(const char* text, int attr, int row, int col) {
  PopupLayout l = popupLayout();
  // Room for the text between its two blanks: at column 70 of 80 it is 9, and 1 + 9 + 1 cells end
  // exactly in the last column. Longer text is cut.
  int room = l.screenCols - col - 1;
  if (room < 0) room = 0;
  char buf[520];
  int n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (n > room) n = room;
  // Three bytes of the buffer are kept for the two blanks and the closing zero.
  if (n > static_cast<int>(sizeof buf) - 3) n = sizeof buf - 3;
  buf[0] = ' ';
  if (n > 0) std::memcpy(buf + 1, text, n);
  buf[n + 1] = ' ';
  buf[n + 2] = 0;
  return scrPutString(buf, attr, row, col);
}
