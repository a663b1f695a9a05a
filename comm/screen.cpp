// The terminal screen's memory image and its primitive edits. The emulations
// build on these; the display follows the buffer unless displayOff is set, in
// which case only the buffer changes and a repaint shows it later. Rows are
// rotated by pointer, never copied.
#include "comm/screen.h"

#include "comm/module.h"
#include "comm/state.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"

#include <cstdio>

#include <cstdlib>
#include <cstring>

CmScreenRec CmScreen = {};
int16_t cmVtRegionSet = 0;
uint8_t* tabStops = nullptr;

namespace {

size_t rowBytes() { return static_cast<size_t>(CmScreen.cols) + 3; }

char* rowTextOf(int row) { return CmScreen.rowText[row]; }
CmCell* cellsOf(int row) { return CmScreen.rowCells[row]; }

// A blank in the terminal colour and the current style.
void putBlank(char* text, CmCell* cell) {
  *text = ' ';
  cell->colour = CmScreen.termColour;
  cell->style = static_cast<uint8_t>(CmScreen.attrFlags);
}

void pointAtCursor() {
  CmScreen.curText = rowTextOf(CmSettings.curRow) + CmSettings.curCol - 1;
  CmScreen.curCell = cellsOf(CmSettings.curRow) + CmSettings.curCol - 1;
}

void displayCursor() {
  scrCursorPos = static_cast<uint16_t>((CmSettings.curCol & 0xFF) | (CmSettings.curRow << 8));
  scrCursorPlace(0);
}

CellRect region() {
  return CellRect{CmScreen.top, CmScreen.left, CmScreen.bottom, CmScreen.right};
}

}  // namespace

int cmScrAlloc(int rows, int cols, int top, int left, int right) {
  cmScrFree();
  if (rows < 2 || cols < 1 || cols > 250) return 0;
  size_t n = static_cast<size_t>(rows) + 2;
  CmScreen.rows = static_cast<int16_t>(rows);
  CmScreen.cols = static_cast<int16_t>(cols);
  CmScreen.rowText = static_cast<char**>(calloc(n, sizeof(char*)));
  CmScreen.rowCells = static_cast<CmCell**>(calloc(n, sizeof(CmCell*)));
  tabStops = static_cast<uint8_t*>(calloc(static_cast<size_t>(cols) + 2, 1));
  if (!CmScreen.rowText || !CmScreen.rowCells || !tabStops) {
    cmScrFree();
    return 0;
  }
  for (size_t r = 0; r < n; r++) {
    CmScreen.rowText[r] = static_cast<char*>(calloc(rowBytes(), 1));
    CmScreen.rowCells[r] = static_cast<CmCell*>(calloc(rowBytes(), sizeof(CmCell)));
    if (!CmScreen.rowText[r] || !CmScreen.rowCells[r]) {
      cmScrFree();
      return 0;
    }
  }
  CmScreen.top = static_cast<int16_t>(top < 1 ? 1 : top);
  CmScreen.bottom = static_cast<int16_t>(rows - 1);
  CmScreen.left = static_cast<int16_t>(left < 1 ? 1 : left);
  CmScreen.right = static_cast<int16_t>(right < CmScreen.left || right > cols ? cols : right);
  CmScreen.screenBottom = static_cast<int16_t>(rows - 1);
  CmSettings.curRow = CmScreen.top;
  CmSettings.curCol = CmScreen.left;
  CmScreen.wrapPending = 0;
  cmCurSync();
  return 1;
}

void cmScrFree() {
  size_t n = static_cast<size_t>(CmScreen.rows) + 2;
  for (size_t r = 0; r < n; r++) {
    if (CmScreen.rowText) free(CmScreen.rowText[r]);
    if (CmScreen.rowCells) free(CmScreen.rowCells[r]);
  }
  free(CmScreen.rowText);
  free(CmScreen.rowCells);
  free(tabStops);
  tabStops = nullptr;
  CmScreen.rowText = nullptr;
  CmScreen.rowCells = nullptr;
  CmScreen.curText = nullptr;
  CmScreen.curCell = nullptr;
  CmScreen.rows = CmScreen.cols = 0;
}

// Writes a printable character at the cursor and moves on. A character
// written in the last column leaves the cursor there: with auto-wrap the
// wrap is owed to the next printable character (so the bottom row's last
// column does not scroll the screen), without it the next one replaces it.
void cmScrPutChar(uint8_t c) {
  if (CmScreen.wrapPending) {
    CmScreen.wrapPending = 0;
    if (CmSettings.autoWrap) {
      cmScrCarriageReturn();
      cmScrLineFeedShow();
    }
  }
  if (CmScreen.insertMode) cmScrInsertBlank();
  int style = CmScreen.attrFlags & ~CM_BOLD & 0xFF;
  if (!CmSettings.displayOff)
    scrPutChar(c | (style << 8), CmScreen.textColour, CmSettings.curRow, CmSettings.curCol);
  *CmScreen.curText = static_cast<char>(c);
  CmScreen.curCell->colour = CmScreen.textColour;
  CmScreen.curCell->style = static_cast<uint8_t>(style);
  if (CmSettings.curCol >= CmScreen.right) {
    CmScreen.wrapPending = CmSettings.autoWrap ? 1 : 0;
    if (!CmSettings.displayOff) displayCursor();
    return;
  }
  CmScreen.curText++;
  CmScreen.curCell++;
  CmSettings.curCol++;
}

// A run of printable characters, as cmScrPutChar one after the other would
// write them, each piece that fits before the right margin drawn as one run
// and copied into the row at once.
void cmScrPutRun(const uint8_t* text, int n) {
  while (n > 0) {
    if (CmScreen.insertMode || CmSettings.curCol > CmScreen.right) {
      cmScrPutChar(*text++);
      n--;
      continue;
    }
    if (CmScreen.wrapPending) {
      CmScreen.wrapPending = 0;
      if (CmSettings.autoWrap) {
        cmScrCarriageReturn();
        cmScrLineFeedShow();
      }
    }
    int room = CmScreen.right - CmSettings.curCol + 1;
    int k = n < room ? n : room;
    const int style = CmScreen.attrFlags & ~CM_BOLD & 0xFF;
    if (!CmSettings.displayOff) {
      char run[256];  // k is at most the 250 columns a row can have
      memcpy(run, text, static_cast<size_t>(k));
      run[k] = 0;
      scrPutStyled(run, CmScreen.textColour, CmSettings.curRow, CmSettings.curCol, style << 8);
    }
    memcpy(CmScreen.curText, text, static_cast<size_t>(k));
    for (int i = 0; i < k; i++) {
      CmScreen.curCell[i].colour = CmScreen.textColour;
      CmScreen.curCell[i].style = static_cast<uint8_t>(style);
    }
    text += k;
    n -= k;
    if (k == room) {
      // The last column: the cursor stays there, the wrap owed.
      CmScreen.curText += k - 1;
      CmScreen.curCell += k - 1;
      CmSettings.curCol = CmScreen.right;
      CmScreen.wrapPending = CmSettings.autoWrap ? 1 : 0;
      if (!CmSettings.displayOff) displayCursor();
    } else {
      CmScreen.curText += k;
      CmScreen.curCell += k;
      CmSettings.curCol = static_cast<int16_t>(CmSettings.curCol + k);
    }
  }
}

void cmScrLineFeed() {
  CmScreen.wrapPending = 0;
  if (CmSettings.curRow == CmScreen.bottom)
    cmScrShiftUp(CmScreen.top, CmScreen.bottom);
  else if (CmSettings.curRow < CmScreen.rows)
    CmSettings.curRow++;
  cmCurSync();
}

void cmScrLineFeedShow() {
  if (CmSettings.curRow == CmScreen.bottom) cmScrShowScrollUp(1);
  cmScrLineFeed();
}

void cmScrReverseIndex() {
  CmScreen.wrapPending = 0;
  if (CmSettings.curRow == CmScreen.top)
    cmScrShiftDown(CmScreen.top, CmScreen.bottom);
  else if (CmSettings.curRow > 1)
    CmSettings.curRow--;
  cmCurSync();
}

// Rows a+1..b move up to a..b-1; the buffer that was row a comes back empty as row b.
void cmScrShiftUp(int a, int b) {
  if (a < 1 || b > CmScreen.rows + 1 || a >= b) return;
  char* text = CmScreen.rowText[a];
  CmCell* cells = CmScreen.rowCells[a];
  memmove(&CmScreen.rowText[a], &CmScreen.rowText[a + 1], static_cast<size_t>(b - a) * sizeof(char*));
  memmove(&CmScreen.rowCells[a], &CmScreen.rowCells[a + 1], static_cast<size_t>(b - a) * sizeof(CmCell*));
  CmScreen.rowText[b] = text;
  CmScreen.rowCells[b] = cells;
  memset(text, 0, rowBytes());
}

void cmScrShiftDown(int a, int b) {
  if (a < 1 || b > CmScreen.rows + 1 || a >= b) return;
  char* text = CmScreen.rowText[b];
  CmCell* cells = CmScreen.rowCells[b];
  memmove(&CmScreen.rowText[a + 1], &CmScreen.rowText[a], static_cast<size_t>(b - a) * sizeof(char*));
  memmove(&CmScreen.rowCells[a + 1], &CmScreen.rowCells[a], static_cast<size_t>(b - a) * sizeof(CmCell*));
  CmScreen.rowText[a] = text;
  CmScreen.rowCells[a] = cells;
  memset(text, 0, rowBytes());
}

namespace {
int batchDepth = 0;
bool batchHidden = false;  // the display was taken off by a scroll inside a batch
}  // namespace

void cmScrBatchBegin() { ++batchDepth; }

void cmScrBatchDefer() {
  if (batchDepth > 0 && !CmSettings.displayOff) {
    CmSettings.displayOff = 1;
    batchHidden = true;
  }
}

void cmScrBatchEnd() {
  if (batchDepth > 0) --batchDepth;
  if (batchDepth == 0 && batchHidden) {
    batchHidden = false;
    CmSettings.displayOff = 0;
    cmScrRepaint();
  }
}

// Scrolls the shown region; the buffer is moved by its own routines. Inside a
// batch the first scroll takes the display off instead, and the batch's end
// repaints the terminal once: a burst of lines costs one repaint, not a
// scroll of the shown rows per line.
static int showScroll(bool down, int n) {
  if (CmSettings.displayOff) return 1;
  if (!cmVtInRegion()) return 0;
  if (batchDepth > 0) {
    cmScrBatchDefer();
    return 1;
  }
  CellRect r = region();
  (down ? scrScrollDown : scrScrollUp)(n, &r, CmScreen.termColour);
  return 1;
}

int cmScrShowScrollUp(int n) { return showScroll(false, n); }

int cmScrShowScrollDown(int n) { return showScroll(true, n); }

void cmScrCarriageReturn() {
  CmScreen.wrapPending = 0;
  CmSettings.curCol = CmScreen.left;
  cmCurSync();
}

int cmCurLeft() {
  CmScreen.wrapPending = 0;
  if (CmSettings.curCol <= CmScreen.left) return 0;
  CmSettings.curCol--;
  pointAtCursor();
  return 1;
}

int cmCurRight() {
  CmScreen.wrapPending = 0;
  if (CmSettings.curCol >= CmScreen.right) return 0;
  if (*CmScreen.curText == 0) putBlank(CmScreen.curText, CmScreen.curCell);
  CmSettings.curCol++;
  pointAtCursor();
  return 1;
}

void cmCurVertical(int up, int n) {
  if (n < 0) n = 0;
  int row = CmSettings.curRow;
  if (up)
    row = row - n < CmScreen.top ? CmScreen.top : row - n;
  else
    row = row + n > CmScreen.bottom ? CmScreen.bottom : row + n;
  CmSettings.curRow = static_cast<int16_t>(row);
  cmCurToColumn(CmSettings.curCol);
}

void cmCurToColumn(int column) {
  cmScrCarriageReturn();
  while (CmSettings.curCol < column && cmCurRight()) {
  }
}

void cmCurHome() {
  CmSettings.curRow = CmScreen.top;
  CmSettings.curCol = CmScreen.left;
  cmCurSync();
}

void cmCurSync() {
  CmScreen.wrapPending = 0;
  pointAtCursor();
  cmScrPadToCursor();
}

// Blanks from the row's end up to (not including) the cursor: no holes.
void cmScrPadToCursor() {
  char* text = rowTextOf(CmSettings.curRow);
  CmCell* cells = cellsOf(CmSettings.curRow);
  for (size_t i = strlen(text); i + 1 < static_cast<size_t>(CmSettings.curCol); i++) putBlank(text + i, cells + i);
}

// Opens a gap at the cursor for insert mode; a character pushed past the
// last screen column falls off.
void cmScrInsertBlank() {
  if (*CmScreen.curText == 0) return;
  size_t n = strlen(CmScreen.curText);
  if (CmSettings.curCol + n > static_cast<size_t>(CmScreen.cols)) n--;
  memmove(CmScreen.curText + 1, CmScreen.curText, n);
  memmove(CmScreen.curCell + 1, CmScreen.curCell, n * sizeof(CmCell));
  CmScreen.curText[n + 1] = 0;
  if (!CmSettings.displayOff) cmScrPaintRow(CmScreen.curText, CmScreen.curCell, CmSettings.curRow, CmSettings.curCol);
}

// Deletes n characters at the cursor; the row keeps its length, blanks come in at its end.
void cmScrDeleteChars(int n) {
  if (*CmScreen.curText == 0 || n <= 0) return;
  size_t m = strlen(CmScreen.curText);
  size_t k = static_cast<size_t>(n) < m ? static_cast<size_t>(n) : m;
  memmove(CmScreen.curText, CmScreen.curText + k, m - k);
  memmove(CmScreen.curCell, CmScreen.curCell + k, (m - k) * sizeof(CmCell));
  for (size_t i = m - k; i < m; i++) putBlank(CmScreen.curText + i, CmScreen.curCell + i);
  if (!CmSettings.displayOff) cmScrPaintRow(CmScreen.curText, CmScreen.curCell, CmSettings.curRow, CmSettings.curCol);
}

void cmScrClearRow(int row) {
  if (row < 1 || row > CmScreen.rows + 1) return;
  memset(rowTextOf(row), 0, rowBytes());
  if (row == CmSettings.curRow) cmScrPadToCursor();
}

void cmScrEraseInLine(int which) {
  if (which == 1) {
    char* text = rowTextOf(CmSettings.curRow);
    CmCell* cells = cellsOf(CmSettings.curRow);
    for (int i = 0; i < CmSettings.curCol; i++) putBlank(text + i, cells + i);
  } else {
    memset(CmScreen.curText, 0, rowBytes() - static_cast<size_t>(CmSettings.curCol - 1));
  }
}

// Draws a row string from a column in runs of one colour and style; nothing
// after the string's end. Answers the string's end.
const char* cmScrPaintRow(const char* text, const CmCell* cells, int row, int column) {
  char run[256];
  while (*text) {
    size_t n = 0;
    while (text[n] && n < sizeof run - 1 && cells[n].colour == cells[0].colour && cells[n].style == cells[0].style) {
      run[n] = text[n];
      n++;
    }
    run[n] = 0;
    scrPutStyled(run, cells[0].colour, row, column, cells[0].style << 8);
    text += n;
    cells += n;
    column += static_cast<int>(n);
  }
  return text;
}

void cmScrRepaint() {
  scrUpdateBegin(0);
  // Each row's text, then blanks after it, written as text: the screen draws
  // only the cells whose character or look is not what it shows already.
  char blanks[256];
  memset(blanks, ' ', sizeof blanks);
  for (int row = 1; row < CmScreen.rows; row++) {
    const char* text = rowTextOf(row);
    int end = 1 + static_cast<int>(cmScrPaintRow(text, cellsOf(row), row, 1) - text);
    for (int col = end; col <= scrScreenCols; col += 255) {
      int n = scrScreenCols - col + 1 < 255 ? scrScreenCols - col + 1 : 255;
      blanks[n] = 0;
      scrPutString(blanks, CmScreen.termColour, row, col);
      blanks[n] = ' ';
    }
  }
  displayCursor();
  scrCursorShape(1);
  scrUpdateEnd(0);
}

void cmScrPlaceCursor() {
  if (!CmSettings.displayOff) displayCursor();
}

int cmVtInRegion() {
  if (CmSettings.emulation != 3 || !cmVtRegionSet) return 1;
  return CmSettings.curRow >= CmScreen.top && CmSettings.curRow <= CmScreen.bottom ? 1 : 0;
}

// The colour command: an item (0 frame, 1 values, 2 panels, 3 terminal), the
// background for items 2 and 3, then the foreground. A number outside 0..15
// changes nothing.
void cmColourCommand() {
  int item = cmdCursor ? *cmdCursor++ : 0;
  auto number = []() {
    int v = static_cast<int16_t>(prmInt());
    if (v < 0 || v > 15) {
      cmError(CM_MSG_BAD_COLOUR);
      return 256;
    }
    return v;
  };
  int background = item >= 2 ? number() : (CmScreen.panelColour >> 4) & 0x0F;
  if (background > 15) return;
  int foreground = number();
  int attr = foreground | (background << 4);
  if (attr >= 256) return;
  switch (item) {
    case 0: CmScreen.frameColour = static_cast<uint16_t>(attr); break;
    case 1: CmScreen.valueColour = static_cast<uint16_t>(attr); break;
    case 2: CmScreen.panelColour = static_cast<uint16_t>(attr); break;
    default: CmScreen.termColour = static_cast<uint16_t>(attr); break;
  }
  uint16_t panelBack = CmScreen.panelColour & 0xF0;
  CmScreen.frameColour = static_cast<uint16_t>(panelBack | (CmScreen.frameColour & 0x0F));
  CmScreen.valueColour = static_cast<uint16_t>(panelBack | (CmScreen.valueColour & 0x0F));
  CmScreen.textColour = CmScreen.termColour;
  unsigned std = scrColorRoles[ROLE_STANDARD];
  snprintf(cmColoursInForce, sizeof cmColoursInForce, "%u %u %u %u %u %u %u", CmScreen.termColour, std,
           CmScreen.panelColour, CmScreen.frameColour, CmScreen.valueColour, std, std);
  if (cmSetRec) strCopyBounded(cmSetRec->cs_colours, sizeof cmSetRec->cs_colours, cmColoursInForce);
  moduleHooks.repaint();
}
