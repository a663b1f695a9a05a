// The cross-tabulation editor: the definition as a grid (columns across the
// top, three lines each; rows down the left, two cells each) with an option
// block, a command menu of its own (menu table 8, the operation picker table
// 9) and a direct mode of cursor keys and typing. Every change of a cell
// leaves the definition as it was when the cell's text is refused; the entry
// arrays grow on demand up to index 999.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbtrhelp.h"
#include "db/transfer/dbxtab.h"
#include "db/views/dbfield.h"
#include "db/views/dbpick.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"

namespace {

// The MODE values double as results of cmdMenuInput: editLoop copies such a result straight into
// E.mode. CELL_WIDTH sizes only putCell's buffer; its format, the step of 11 columns and the label
// widths are written out as literals, so a new width means changing all of them together.
enum : int {
  XTAB_EDIT_TABLE = 8, XTAB_OPS_TABLE = 9, XTAB_VOICE = 39,
  K_F2 = 316, K_F6 = 320, K_F10 = 324, K_HOME = 327, K_UP = 328, K_PGUP = 329, K_LEFT = 331, K_RIGHT = 333,
  K_END = 335, K_DOWN = 336, K_PGDN = 337, K_CTRL_END = 373, K_CTRL_HOME = 375,
  MODE_ONE = 1, MODE_MENU = 3, MODE_DIRECT = 4, MODE_END = 99,
  CELL_WIDTH = 10, TEXT_NEW = 1, TEXT_EDIT = 2,
};

// The editor's whole state, shared by every function here and reset by xtabEdit. Row and column
// indexes run from 0 to XTAB_ENTRY_MAX and may lie past the defined entries.
struct Editor {
  int section;        // 0 rows, 1 columns
  int row, cell;      // rows: index and cell (0 condition, 1 name)
  int line, col;      // columns: line (0 operation, 1 condition, 2 name) and index
  int firstRow, firstCol;
  // Scroll position of the section the cursor is not in; switchSection stores one and takes back
  // the other.
  int savedFirstRow, savedFirstCol;
  int mode;
  // Set by every stored change; the leave command asks its question only while this is set.
  int changed;
  int saveAsked;      // the loop ended with F10 or the save command
  // TEXT_NEW lets a movement key end the line being typed; with TEXT_EDIT lineKey leaves those
  // keys to the line editor. 0 outside the line editor.
  int textMode;
  // Frame edges from the screen layout, then the number of rows (VR) and columns (VC) visible at
  // once; geometry sets all six.
  int T, B, L, R, VR, VC;
  MenuTable menu;
  MenuTable opsMenu;
};
Editor E;

int attrStd() { return uiColour(ROLE_STANDARD); }
int attrHi() { return uiColour(ROLE_INV_STANDARD); }

std::string text(int number) {
  char t[256];
  msgGetText(number, t, sizeof t);
  return t;
}

// Works out how many entries fit. With E.L 0 and E.R 79, (79 - 35) / 11 gives 4 visible columns,
// and the column head then ends at screen column 72.
void geometry() {
  E.T = ScreenLayout[LAY_FIRST_ROW];
  E.B = ScreenLayout[LAY_LAST_ROW];
  E.L = ScreenLayout[LAY_FIRST_COL];
  E.R = ScreenLayout[LAY_LAST_COL];
  // The grid's line records hold byte positions and sizes.
  E.VR = std::min(E.B - E.T - 11, 245 - E.T);
  if (E.VR < 1) E.VR = 1;
  // The cap of 22 keeps the head's width within a byte: 11 * 22 + 12 = 254, while 23 columns would
  // need 265. The (227 - E.L) / 11 limit keeps its right edge at 255 or below.
  E.VC = std::min((E.R - E.L - 35) / 11, std::min(22, (227 - E.L) / 11));
  if (E.VC < 1) E.VC = 1;
}

// Null past the last defined entry, so the cells there read as blank while the cursor may still
// stand on them. The index must not be negative.
const XtabRow* rowAt(int r) { return r < xtabDef.nrows ? &xtabDef.rows[r] : nullptr; }
const XtabColumn* colAt(int c) { return c < xtabDef.ncols ? &xtabDef.cols[c] : nullptr; }

// The stored length counts the terminator, so strnlen gives the text itself: a condition of 3
// characters is stored with length 4. The catch-all label wins over a condition that is still
// stored.
std::string condText(const uint8_t* code, uint16_t len, int other) {
  if (other) return text(XTM_OTHER);
  if (!code || !len) return {};
  return std::string(reinterpret_cast<const char*>(code), strnlen(reinterpret_cast<const char*>(code), len));
}

// Operation 0 and numbers out of range give an empty text. A count needs no field and then shows
// "[]" in its place.
std::string opText(int op, const char* field) {
  if (op <= 0 || op >= XTAB_OPS) return {};
  std::string s = text(XTM_OP_BASE + op);
  s += ' ';
  s += op == XTAB_OP_COUNT && !field[0] ? "[]" : field;
  return s;
}

// The full text of a cell.
std::string cellText(int section, int a, int b) {
  // For rows, a is the row index and b the cell; for columns, a is the line and b the column
  // index. The order follows the cursor pairs row, cell and line, col.
  if (section == 0) {
    const XtabRow* r = rowAt(a);
    if (!r) return {};
    return b == 0 ? condText(r->xr_code, r->xr_codeLen, r->xr_other) : std::string(r->xr_name);
  }
  const XtabColumn* c = colAt(b);
  if (!c) return {};
  if (a == 0) return opText(c->xc_op, c->xc_field);
  if (a == 1) return condText(c->xc_code, c->xc_codeLen, c->xc_flags & XTAB_OTHER);
  return c->xc_name;
}

// Pads or cuts to exactly 10 characters, so a shorter text wipes what stood there and the
// highlight covers the full cell.
void putCell(const std::string& t, int attr, int row, int col) {
  char buf[CELL_WIDTH + 1];
  std::snprintf(buf, sizeof buf, "%-10.10s", t.c_str());
  scrPutString(buf, attr, row, col);
}

void drawColumnCell(int line, int c, int hi) {
  if (c < E.firstCol || c >= E.firstCol + E.VC) return;
  putCell(cellText(1, line, c), hi ? attrHi() : attrStd(), E.T + 2 * line + 3, E.L + 11 * (c - E.firstCol) + 29);
}

void drawRowCell(int r, int cell, int hi) {
  if (r < E.firstRow || r >= E.firstRow + E.VR) return;
  putCell(cellText(0, r, cell), hi ? attrHi() : attrStd(), E.T + (r - E.firstRow) + 9, E.L + 11 * cell + 7);
}

void drawCursor(int hi) {
  if (E.section == 0)
    drawRowCell(E.row, E.cell, hi);
  else
    drawColumnCell(E.line, E.col, hi);
}

void drawOptions() {
  const int top = E.T + 10, left = E.L + 33;
  // The block needs the rows down to E.T + 17; on a lower screen it is left out, and the options
  // can still be set from the menu.
  if (E.T + 17 > E.B) return;
  boxDraw(top, left, E.T + 17, E.L + 72, attrStd(), 0, 1);
  scrPutString(text(XTM_OPTIONS).c_str(), attrStd(), top, E.L + 35);
  for (int i = 1; i <= 4; ++i) {
    std::string line = text(XTM_OPTIONS + i) + " ";
    // The field names show only while their option is on.
    if (i == 1) line += xtabDef.options[0] == 1 ? xtabDef.rowField : "";
    if (i == 2) line += xtabDef.options[1] == 1 ? xtabDef.colField : "";
    if (i == 3) line += xtabDef.heading;
    if (i == 4) line += opText(xtabDef.options[3], xtabDef.valueField);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%-34.34s", line.c_str());
    scrPutString(buf, attrStd(), E.T + 11 + i, E.L + 37);
  }
}

// Paints all visible cells plain and then the cursor's cell highlighted, so the cursor must come
// last.
void drawCells() {
  for (int c = E.firstCol; c < E.firstCol + E.VC; ++c)
    for (int line = 0; line < 3; ++line) drawColumnCell(line, c, 0);
  for (int r = E.firstRow; r < E.firstRow + E.VR; ++r)
    for (int cell = 0; cell < 2; ++cell) drawRowCell(r, cell, 0);
  drawCursor(1);
}

// The grid's lines as one set of joined line records: the column head (its
// label column and the visible columns, a line under the operation and the
// condition lines), the row list (condition and name, a line under its
// heading) and a separator before each visible column, so that every meeting
// of two lines draws as a tee or a cross.
void drawGrid() {
  const int T = E.T, L = E.L, headWidth = 11 * E.VC + 12, listHeight = E.VR + 4;
  std::vector<uint8_t> rec;
  // A record is the byte 1 followed by top, left, width and height; a single 0 ends the list. A
  // width or height of 1 makes a plain line. The casts to a byte rely on the limits set in
  // geometry.
  const auto add = [&rec](int top, int left, int width, int height) {
    for (int b : {1, top, left, width, height}) rec.push_back(static_cast<uint8_t>(b));
  };
  add(T + 2, L + 17, headWidth, 7);
  add(T + 4, L + 17, headWidth, 1);
  add(T + 6, L + 17, headWidth, 1);
  // The list shares the line at E.T + 6 with the column head. Its height of E.VR + 4 covers that
  // line, the heading, the line under it, the rows from E.T + 9 on and the bottom line.
  add(T + 6, L + 6, 23, listHeight);
  add(T + 6, L + 17, 1, listHeight);
  add(T + 8, L + 6, 23, 1);
  for (int i = 0; i < E.VC; ++i) add(T + 2, L + 28 + 11 * i, 1, 7);
  rec.push_back(0);
  boxDrawJoined(rec.data(), attrStd(), 0);
}

void drawAll() {
  // Measured again on each full repaint, before anything uses the edges.
  geometry();
  scrClearRows(E.T, E.B);
  boxDraw(E.T, E.L, E.B, E.R, attrStd(), 0, 1);
  scrPutString(text(XTM_TITLE).c_str(), attrStd(), E.T, E.L + 2);
  drawGrid();
  char label[16];
  std::snprintf(label, sizeof label, "%-10s", text(XTM_LABEL_OP).c_str());
  scrPutString(label, attrStd(), E.T + 3, E.L + 18);
  std::snprintf(label, sizeof label, "%-10s", text(XTM_LABEL_COND).c_str());
  scrPutString(label, attrStd(), E.T + 5, E.L + 18);
  scrPutString(label, attrStd(), E.T + 7, E.L + 7);
  std::snprintf(label, sizeof label, "%-10s", text(XTM_LABEL_NAME).c_str());
  // This label serves twice: it heads the row list's name cells and marks the name line of the
  // columns, since both meet at E.T + 7.
  scrPutString(label, attrStd(), E.T + 7, E.L + 18);
  drawOptions();
  drawCells();
}

// Also installed as the status line hook while the editor runs, hence the two unused parameters.
// Positions are shown counted from 1: row and cell in the row section, line and column in the
// column section.
int statusPaint(int, int) {
  const int row = uiMenuRow();
  scrFillRow(row, attrStd());
  scrPutString(text(XTM_STATUS).c_str(), attrStd(), row, 1);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%-8.8s", xtabDef.stem);
  scrPutString(buf, attrStd(), row, 7);
  std::snprintf(buf, sizeof buf, "%-4d", (E.section == 0 ? E.row : E.line) + 1);
  scrPutString(buf, attrStd(), row, 22);
  std::snprintf(buf, sizeof buf, "%-4d", (E.section == 0 ? E.cell : E.col) + 1);
  scrPutString(buf, attrStd(), row, 37);
  // Direct mode shows the cursor's cell in full on the prompt row, because the grid cuts it to 10
  // characters.
  if (E.mode == MODE_DIRECT) {
    scrFillRow(uiPromptRow(), attrStd());
    const std::string t = E.section == 0 ? cellText(0, E.row, E.cell) : cellText(1, E.line, E.col);
    scrPutString(t.c_str(), attrStd(), uiPromptRow(), 1);
  }
  return 1;
}

// ---- Movement

void switchSection() {
  // The highlight has to go while E.section still names the old section; drawCells then paints the
  // new cursor.
  drawCursor(0);
  if (E.section == 0) {
    E.savedFirstRow = E.firstRow;
    E.section = 1;
    E.line = 0;
    E.firstCol = E.savedFirstCol;
    // The cursor lands on the first visible column, not on the one it last stood on; the way back
    // to the rows works alike.
    E.col = E.firstCol;
  } else {
    E.savedFirstCol = E.firstCol;
    E.section = 0;
    E.firstRow = E.savedFirstRow;
    E.row = E.firstRow;
    E.cell = 0;
  }
  drawCells();
}

// Scrolls just far enough to bring the cursor into view: with 10 visible rows, first row 10 and
// cursor row 25, the first row becomes 16 and rows 16 to 25 show.
void clampScroll() {
  if (E.row < E.firstRow) E.firstRow = E.row;
  if (E.row >= E.firstRow + E.VR) E.firstRow = E.row - E.VR + 1;
  if (E.col < E.firstCol) E.firstCol = E.col;
  if (E.col >= E.firstCol + E.VC) E.firstCol = E.col - E.VC + 1;
}

// One movement key: 1 when it was one.
int move(int key) {
  // The old scroll position decides at the end whether all cells are repainted or only the
  // cursor's.
  const int fr = E.firstRow, fc = E.firstCol;
  drawCursor(0);
  const int rows = E.section == 0;
  switch (key) {
    case K_HOME:
      // In the column section Home goes to the condition line, not to the operation line above it.
      if (rows) { E.row = E.firstRow; E.cell = 0; } else { E.line = 1; E.col = E.firstCol; }
      break;
    case K_UP:
      if (rows) {
        // Leaving a section at its edge goes through switchSection, which repaints by itself, so
        // these paths return before the common ending.
        if (E.row == 0) { switchSection(); return 1; }
        --E.row;
      } else if (E.line > 0) {
        --E.line;
      }
      break;
    case K_PGUP:
      if (rows) { E.row = std::max(0, E.row - E.VR); E.firstRow = std::max(0, E.firstRow - E.VR); }
      else { E.col = std::max(0, E.col - E.VC); E.firstCol = std::max(0, E.firstCol - E.VC); }
      break;
    case K_LEFT:
      if (rows) E.cell = 0;
      else if (E.col == 0) { switchSection(); return 1; }
      else --E.col;
      break;
    case K_RIGHT:
      if (rows) {
        if (E.cell == 1) { switchSection(); return 1; }
        E.cell = 1;
      } else if (E.col < XTAB_ENTRY_MAX) {
        ++E.col;
      }
      break;
    case K_END:
      if (rows) E.row = E.firstRow + E.VR - 1; else E.col = E.firstCol + E.VC - 1;
      break;
    case K_DOWN:
      if (rows) { if (E.row < XTAB_ENTRY_MAX) ++E.row; }
      else if (E.line == 2) { switchSection(); return 1; }
      else ++E.line;
      break;
    case K_PGDN:
      if (rows) {
        E.row = std::min<int>(XTAB_ENTRY_MAX, E.row + E.VR);
        // The last page stays full: with 10 visible rows the first row stops at 990, showing rows
        // 990 to 999.
        E.firstRow = std::min<int>(XTAB_ENTRY_MAX + 1 - E.VR, E.firstRow + E.VR);
      } else {
        E.col = std::min<int>(XTAB_ENTRY_MAX, E.col + E.VC);
        E.firstCol = std::min<int>(XTAB_ENTRY_MAX + 1 - E.VC, E.firstCol + E.VC);
      }
      break;
    case K_CTRL_END:
      // Goes to the last defined entry, or to index 0 when there is none, not to the editor's
      // limit of 999.
      if (rows) E.row = xtabDef.nrows ? xtabDef.nrows - 1 : 0; else E.col = xtabDef.ncols ? xtabDef.ncols - 1 : 0;
      break;
    case K_CTRL_HOME:
      if (rows) { E.row = 0; E.firstRow = 0; } else { E.line = 1; E.col = 0; E.firstCol = 0; }
      break;
    case KEY_TAB:
      switchSection();
      return 1;
    default:
      // Not a movement key: the highlight taken away at the start is put back, and the caller
      // handles the key.
      drawCursor(1);
      return 0;
  }
  if (E.row > XTAB_ENTRY_MAX) E.row = XTAB_ENTRY_MAX;
  if (E.col > XTAB_ENTRY_MAX) E.col = XTAB_ENTRY_MAX;
  if (E.firstRow < 0) E.firstRow = 0;
  if (E.firstCol < 0) E.firstCol = 0;
  clampScroll();
  if (fr != E.firstRow || fc != E.firstCol)
    drawCells();
  else
    drawCursor(1);
  return 1;
}

// ---- Storing a cell

int isMove(int k) {
  switch (k) {
    case K_HOME: case K_UP: case K_PGUP: case K_LEFT: case K_RIGHT: case K_END: case K_DOWN: case K_PGDN:
    case K_CTRL_END: case K_CTRL_HOME: case KEY_TAB: return 1;
    default: return 0;
  }
}

// Key hook of the line editor. For the keys answered with 4, editCell acts after the line has
// ended: a movement key moves the cursor, F10 is handed on.
int lineKey(EdField* f) {
  switch (keyCurrent) {
    case K_F6: {
      // Emptied first, so that a picker left without a choice leaves no old name in the insert
      // buffer.
      f->ef_insbuf[0] = 0;
      return dbPickField(nullptr, f->ef_insbuf, nullptr, 1, 0, 0, 0) > 0 ? 2 : 1;
    }
    case K_F10:
    case KEY_ENTER:
    case KEY_ESCAPE:
      return 4;
    default:
      if (E.textMode == TEXT_NEW && isMove(keyCurrent)) return 4;
      return 3;
  }
}

// A condition text as stored: source text with its terminator. 1 taken;
// 0 refused (message shown).
int storeCondition(uint8_t** code, uint16_t* len, const std::string& t, int isRow) {
  std::string s = t;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty()) {
    // A column may lose its condition, a row may not: blanking a row's condition is refused and
    // editCell asks again.
    if (isRow) return 0;
    memFree(code);
    *len = 0;
    return 1;
  }
  // Compiled only to test it; what is stored is the source text, so that it can be edited again.
  if (xtabCompile(s.c_str()) <= 0) {
    const int err = calcLastError;
    char shared[256];
    msgGetText(static_cast<int>(MSG_SHARED) | (2000 + err), shared, sizeof shared);
    char format[256];
    msgGetText(XTM_BAD_COND, format, sizeof format);
    char line[600];
    std::snprintf(line, sizeof line, format, err, shared);
    scrFillRow(uiPromptRow(), attrStd());
    scrPutString(line, attrStd(), uiPromptRow(), 1);
    noiseError();
    return 0;
  }
  // The copy is made before the old text is freed, so running out of memory leaves the entry as it
  // was.
  auto* copy = static_cast<uint8_t*>(memAlloc(s.size() + 1));
  if (!copy) return 0;
  std::memcpy(copy, s.c_str(), s.size() + 1);
  memFree(code);
  *code = copy;
  *len = static_cast<uint16_t>(s.size() + 1);
  return 1;
}

// Stores text into the cursor's cell: 1 taken, 0 refused.
int storeCell(const std::string& t) {
  if (E.section == 0) {
    // Grown before the reference is taken, because growing may move the array. Typing into row 7
    // with three rows defined also creates the blank rows between.
    if (!xtabRowsGrow(E.row)) return 0;
    XtabRow& r = xtabDef.rows[E.row];
    if (E.cell == 0) {
      if (!storeCondition(&r.xr_code, &r.xr_codeLen, t, 1)) return 0;
      // A condition of its own ends the entry's catch-all role.
      r.xr_other = 0;
    } else {
      nstrncpy(r.xr_name, t.c_str(), XTAB_NAME - 1);
    }
  } else {
    // The operation line holds no free text; pickOperation sets it. Returning 1 lets editCell
    // finish instead of asking again.
    if (E.line == 0) return 1;
    if (!xtabColsGrow(E.col)) return 0;
    XtabColumn& c = xtabDef.cols[E.col];
    if (E.line == 1) {
      if (!storeCondition(&c.xc_code, &c.xc_codeLen, t, 0)) return 0;
      c.xc_flags &= static_cast<uint8_t>(~XTAB_OTHER);
    } else {
      nstrncpy(c.xc_name, t.c_str(), XTAB_NAME - 1);
    }
  }
  E.changed = 1;
  return 1;
}

// The line editor on the message row until the text is stored or left.
void editCell(int mode) {
  E.textMode = mode;
  std::string start = mode == TEXT_EDIT ? (E.section == 0 ? cellText(0, E.row, E.cell) : cellText(1, E.line, E.col)) : "";
  // A catch-all entry's condition is edited from its own text, not the label.
  if (mode == TEXT_EDIT) {
    if (E.section == 0 && E.cell == 0 && rowAt(E.row)) start = condText(rowAt(E.row)->xr_code, rowAt(E.row)->xr_codeLen, 0);
    if (E.section == 1 && E.line == 1 && colAt(E.col)) start = condText(colAt(E.col)->xc_code, colAt(E.col)->xc_codeLen, 0);
  }
  for (;;) {
    const int ok = edLineInput(start.c_str(), uiMessageRow(), 1, ED_TEXT_MAX, attrStd(), lineKey);
    // Kept at once, since the drawing and storing that follow should not decide which key ended
    // the line.
    const int key = keyCurrent;
    if (!ok) break;
    const std::string t = edSharedText;
    if (storeCell(t)) {
      scrFillRow(uiMessageRow(), attrStd());
      drawCells();
      if (E.textMode == TEXT_NEW && isMove(key)) move(key);
      // Put back for the loop that called, which reads F10 as the wish to save and end.
      if (key == K_F10) keyUnget(K_F10);
      break;
    }
    // A refused text is offered again for correction instead of being lost.
    start = t;
  }
  scrFillRow(uiMessageRow(), attrStd());
  E.textMode = 0;
  drawCursor(1);
}

// ---- The operation picker

// Runs the picker: 1 with *op and field set, 0 refused.
int pickOperation(int* op, char* field) {
  int result = 0;
  if (!ovPush(XTAB_OPS_TABLE, &E.opsMenu, nullptr, nullptr)) return 0;
  const int r = cmdMenuInput();
  if (r == 2 && keyCurrent != KEY_ESCAPE) {
    uint8_t code[SUPER_LINE];
    const int len = superUp.cmdCompile(cmdLineBuffer, code, sizeof code);
    if (len > 0) {
      // The caller may itself be reading its parameters from the command stream, as options does.
      // The cursor is borrowed for the local code and restored before that array goes out of
      // scope.
      const uint8_t* saved = cmdCursor;
      cmdCursor = code;
      const int o = *cmdCursor++;
      char name[XTAB_FIELD_TEXT] = {};
      if (o > 0 && o < XTAB_OPS) nstrncpy(name, prmText(), XTAB_FIELD_TEXT - 1);
      cmdCursor = saved;
      if (o >= 0 && o < XTAB_OPS) {
        result = 1;
        if (o != 0 && name[0]) {
          DbFieldRef* refs = nullptr;
          const int n = dbParseFieldRefs(name, &refs, 0);
          // Item and view are copied out before the reference list is freed.
          const int item = n > 0 && refs ? refs[0].item : -1;
          DbView* v = n > 0 && refs ? refs[0].view : nullptr;
          memFree(&refs);
          if (item < 0) {
            msgError(XTM_NOT_FIELD);
            result = 0;
          } else if (o != XTAB_OP_COUNT && dbTypeIsText(vwItemType(v, item))) {
            msgError(XTM_TEXT_FIELD);
            result = 0;
          }
        }
        if (result) {
          *op = o;
          nstrncpy(field, o ? name : "", XTAB_NAME - 1);
        }
      }
    }
  }
  // Matches the ovPush at the top; every path after that one succeeded has to come through here.
  ovPush(-1, nullptr, nullptr, nullptr);
  scrFillRow(uiPromptRow(), attrStd());
  return result;
}

// ---- Commands of menu table 8

void insertEntry() {
  if (E.section == 0) {
    // Inserts only before an existing entry. Growing by one index lengthens the list: with 5 rows
    // and the cursor on index 2, the count becomes 6 and 3 rows move down.
    if (E.row >= xtabDef.nrows || !xtabRowsGrow(xtabDef.nrows)) return;
    std::memmove(&xtabDef.rows[E.row + 1], &xtabDef.rows[E.row], sizeof(XtabRow) * (xtabDef.nrows - 1 - E.row));
    // The moved entry now owns the code pointer. Were the old slot not zeroed, two entries would
    // hold the same memory and it would be freed twice.
    std::memset(&xtabDef.rows[E.row], 0, sizeof(XtabRow));
  } else {
    if (E.col >= xtabDef.ncols || !xtabColsGrow(xtabDef.ncols)) return;
    std::memmove(&xtabDef.cols[E.col + 1], &xtabDef.cols[E.col], sizeof(XtabColumn) * (xtabDef.ncols - 1 - E.col));
    std::memset(&xtabDef.cols[E.col], 0, sizeof(XtabColumn));
  }
}

void deleteEntry() {
  if (E.section == 0) {
    if (E.row >= xtabDef.nrows) return;
    // Freed before the move overwrites the pointer. With 5 rows and index 1 deleted, 5 - 1 - 1 = 3
    // rows move up.
    memFree(&xtabDef.rows[E.row].xr_code);
    std::memmove(&xtabDef.rows[E.row], &xtabDef.rows[E.row + 1], sizeof(XtabRow) * (xtabDef.nrows - 1 - E.row));
    // The last slot still holds a copy of the pointers just moved up, so it is cleared before the
    // count drops.
    std::memset(&xtabDef.rows[xtabDef.nrows - 1], 0, sizeof(XtabRow));
    --xtabDef.nrows;
  } else {
    if (E.col >= xtabDef.ncols) return;
    memFree(&xtabDef.cols[E.col].xc_code);
    std::memmove(&xtabDef.cols[E.col], &xtabDef.cols[E.col + 1], sizeof(XtabColumn) * (xtabDef.ncols - 1 - E.col));
    std::memset(&xtabDef.cols[xtabDef.ncols - 1], 0, sizeof(XtabColumn));
    --xtabDef.ncols;
  }
}

// Reads its parameters from the command stream: 0 rows by field, 1 columns by field, each followed
// by a flag and, when it is on, a field name; 2 the heading. Nothing is stored until the name and,
// for columns, the operation are accepted.
void options() {
  const int sub = byteNext();
  if (sub == 0 || sub == 1) {
    const int flag = byteNext();
    char name[XTAB_FIELD_TEXT] = {};
    if (flag) {
      nstrncpy(name, prmText(), XTAB_FIELD_TEXT - 1);
      DbFieldRef* refs = nullptr;
      const int n = name[0] ? dbParseFieldRefs(name, &refs, 0) : 0;
      memFree(&refs);
      if (n <= 0) {
        msgError(XTM_NOT_FIELD);
        return;
      }
    }
    if (sub == 1) {
      int op = 0;
      char value[XTAB_NAME] = {};
      // Automatic columns need an operation for their values. Switching them off skips the picker
      // and clears both operation and value field.
      if (flag && !pickOperation(&op, value)) return;
      xtabDef.options[3] = static_cast<uint8_t>(op);
      nstrncpy(xtabDef.valueField, value, XTAB_FIELD_TEXT - 1);
    }
    xtabDef.options[sub] = static_cast<uint8_t>(flag ? 1 : 0);
    nstrncpy(sub == 0 ? xtabDef.rowField : xtabDef.colField, name, XTAB_FIELD_TEXT - 1);
    E.changed = 1;
  } else if (sub == 2) {
    // TEXT_EDIT keeps the movement keys inside the heading line, as there is no cell to move to.
    E.textMode = TEXT_EDIT;
    if (edLineInput(xtabDef.heading, uiMessageRow(), 1, XTAB_NAME - 1, attrStd(), lineKey) &&
        edSharedText[0] && vwNameCharsValid(edSharedText, 1)) {
      nstrncpy(xtabDef.heading, edSharedText, XTAB_NAME - 1);
      E.changed = 1;
    }
    E.textMode = 0;
    scrFillRow(uiMessageRow(), attrStd());
  }
  drawOptions();
}

// Runs one command of the editor's menu. Cases that break share the ending, which marks the
// definition changed and repaints the cells; those that return have done their own work or changed
// nothing.
void dispatch(int command) {
  switch (command) {
    case 0: insertEntry(); break;
    case 1: deleteEntry(); break;
    case 2:
      if (E.section == 1 && E.line == 0) return;
      msgInfoBelow(E.mode == MODE_DIRECT ? XTM_DIRECT_HELP : XTM_EDIT_HELP);
      editCell(TEXT_EDIT);
      return;
    case 3: options(); return;
    case 4: {
      if (E.section != 1) return;
      int op = 0;
      char field[XTAB_NAME] = {};
      if (!pickOperation(&op, field) || !xtabColsGrow(E.col)) break;
      xtabDef.cols[E.col].xc_op = static_cast<uint8_t>(op);
      nstrncpy(xtabDef.cols[E.col].xc_field, field, XTAB_NAME - 1);
      break;
    }
    case 5:
      if (E.section == 0) {
        if (!xtabRowsGrow(E.row)) return;
        // Toggles the catch-all role only. A stored condition stays, hidden behind the label, and
        // shows again after a second toggle.
        xtabDef.rows[E.row].xr_other ^= 1;
      } else {
        if (!xtabColsGrow(E.col)) return;
        xtabDef.cols[E.col].xc_flags ^= XTAB_OTHER;
      }
      break;
    case 6:
      // Any answer but 1 keeps the editor open.
      if (E.changed && askMsg(XTM_DROP_CHANGES) != 1) return;
      E.saveAsked = 0;
      E.mode = MODE_END;
      return;
    case 7:
      E.saveAsked = 1;
      E.mode = MODE_END;
      return;
    default: return;
  }
  E.changed = 1;
  drawCells();
}

// Key hook of the editor's menu: cursor keys move in the grid while the menu is up, and F10 ends
// with saving through the MODE_END result that editLoop looks for.
int menuKey(int key) {
  if (key == K_F10) {
    E.saveAsked = 1;
    return MODE_END;
  }
  if (move(key)) {
    statusPaint(0, 0);
    return 6;
  }
  return 6;
}

void directKey() {
  const int key = keyGet();
  if (key == KEY_ESCAPE) {
    // Escape only returns to the menu; the editor itself is left from there.
    E.mode = MODE_MENU;
    scrFillRow(uiPromptRow(), attrStd());
    return;
  }
  if (key == K_F10) {
    E.saveAsked = 1;
    E.mode = MODE_END;
    return;
  }
  if (move(key)) {
    statusPaint(0, 0);
    return;
  }
  const int printable = key >= 32 && key < 256 && key != 127;
  if (E.section == 1 && E.line == 0) {
    if (printable || key == K_F2) {
      // The typed character goes back to the keyboard queue, so the picker's menu receives it as
      // its first key.
      if (printable) keyUnget(key);
      msgInfo(XTM_DIRECT_HELP);
      dispatch(4);
    }
    return;
  }
  if (key == K_F2) {
    editCell(TEXT_EDIT);
  } else if (printable || key == K_F6) {
    // The first character, or F6 for the field picker, is put back so that the line editor handles
    // it like those that follow.
    keyUnget(key);
    editCell(TEXT_NEW);
  }
  statusPaint(0, 0);
}

// One edit loop: 1 when it ended to save.
int editLoop() {
  scrCursorPush(0);
  E.mode = MODE_MENU;
  E.changed = 0;
  E.saveAsked = 0;
  char savedLine[SUPER_LINE];
  // The menus write into the shared command line, so its contents are saved here and restored at
  // the end.
  std::memcpy(savedLine, cmdLineBuffer, sizeof savedLine);
  // A menu that cannot be set up ends the loop as if nothing were to be saved.
  if (!ovPush(XTAB_EDIT_TABLE, &E.menu, menuKey, dispatch)) {
    scrCursorPop();
    return 0;
  }
  int (*savedStatus)(int, int) = dbUp.statusLine;
  dbUp.statusLine = statusPaint;
  scrFillRow(uiPromptRow(), attrStd());
  drawAll();
  statusPaint(0, 0);
  while (E.mode != MODE_END && !superQuit) {
    if (E.mode == MODE_DIRECT) {
      directKey();
      continue;
    }
    const int r = cmdMenuInput();
    if (r == 0) {
      E.mode = E.mode == MODE_DIRECT ? MODE_MENU : MODE_DIRECT;
      if (E.mode == MODE_DIRECT) msgInfo(XTM_DIRECT_HELP);
    } else if (r == 2 && keyCurrent != KEY_ESCAPE) {
      uint8_t code[SUPER_LINE];
      const int len = superUp.cmdCompile(cmdLineBuffer, code, sizeof code);
      if (len > 0) {
        *superUp.cmdCursor() = code;
        superUp.msgClear();
        execCommandStep();
        *superUp.cmdCursor() = nullptr;
      }
    } else if (r == MODE_MENU || r == MODE_DIRECT || r == MODE_END) {
      E.mode = r;
    }
    statusPaint(0, 0);
  }
  // Undoes the setup: the menu, the status line hook, the command line and the cursor each go back
  // to what they were.
  ovPush(-1, nullptr, nullptr, nullptr);
  dbUp.statusLine = savedStatus;
  std::memcpy(cmdLineBuffer, savedLine, sizeof cmdLineBuffer);
  scrCursorPop();
  return E.saveAsked;
}

}  // namespace

int xtabEdit() {
  E = Editor{};
  geometry();
  const int voice = voiceStateCall(XTAB_VOICE, 0, 1) != 0;
  int saved = 0;
  // A failed write opens the editor again with the definition still in memory; only a successful
  // write or leaving without saving ends the loop.
  for (;;) {
    if (!editLoop()) break;
    if (xtabWrite()) {
      saved = 1;
      break;
    }
  }
  if (voice) voiceStateReturn();
  return saved;
}
