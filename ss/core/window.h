// Worksheet windows on the character screen: the window record and the window
// list, attaching a worksheet to a window, the painter of windows and rows,
// the status line and the screen-position lookups. The current window is
// always the static first record of the list; choosing another window swaps
// record contents, never list positions of the first record.
#pragma once
#include <cstdint>

#include "ss/core/sheet.h"

struct GioScrollBar;

enum : int {
  SS_WINDOWS = 50,          // window numbers 1..50
  SS_MARGIN = 4,            // width of the row-number margin
  SS_LINK_MAX = 52,         // window numbers a link list is read into
};

// A worksheet window: the view block that the worksheet record repeats, then
// the window's own fields.
struct SsWindow {
  SsView v;
  int16_t firstScreenRow, lastScreenRow, firstScreenCol, lastScreenCol;
  int16_t lastRow, lastCol;
  int16_t windowNo;
  int16_t firstCellCol, cellEndCol;
  SheetRec* sheet;
  SsWindow* ringNext;
  SsWindow* ringPrev;
  SsWindow* listNext;
  GioScrollBar* vScroll;
  GioScrollBar* hScroll;
};

extern SsWindow ssFirstWindow;       // the current window, head of the list
extern int16_t ssZoomed;             // the single-window lock
extern int16_t ssMarksShown;         // highlight marks are on the screen
extern int16_t ssCurCellFont, ssCurCellValid;  // the current cell as painted last
// The paint capture hook (printing as shown): called after the column-number
// row and after each row; painting stops when it returns 0.
extern int (*ssPaintCapture)();
// The 16 letters of map view (format letters, alignment letters, "." and "b").
extern char ssMapLetters[17];
// The last recorded go-to cell (-1 none).
extern int16_t ssLastGotoRow, ssLastGotoCol;

// ---- Geometry ---------------------------------------------------------------
// Width of a column as the window shows it; -col: the stored width.
int ssColWidth(const SsWindow* w, int col);
int ssColScreenPos(const SsWindow* w, int col);
int ssWindowNoCols(const SsWindow* w);
int ssWindowNoRows(const SsWindow* w);
// Screen positions here count from 1, as the window fields do.
int ssWindowHit(const SsWindow* w, int margin, int row, int col);
const char* ssScreenSheetName(int row, int col);
int ssScreenRow(int row, int col);
int ssScreenCol(int row, int col);
void ssWindowFitColumns(SsWindow* w);
int ssLeftColumnFor(int col);

// ---- The window list --------------------------------------------------------
// Clears the first window and gives it the work area (row 1 to the last work
// row, every column), number 1, a ring of its own.
void ssWindowFirstInit();
void ssWindowAttach(SsWindow* w, SheetRec* sheet, int unlink);
// Frees a window's two scroll bars (they are made again when it is painted).
void ssScrollBarsFree(SsWindow* w);
// Frees every window record after the first (and the scroll bars of all).
void ssWindowsFree();
int ssWindowCount();
SsWindow* ssWindowByNumber(int number);
// Takes a window out of its ring (a ring of one afterwards).
void ssRingUnlink(SsWindow* w);
// Every other window of the current window's ring scrolls by rows and
// columns, each held inside its own titles and the worksheet, and is repainted.
void ssRingScroll(int rows, int cols);
// For a mouse click (the current key 0xF200), makes the window under it (its
// frame included) current: the two records exchange contents, the cursor
// becomes the one kept with that window and the screen is repainted. 1 when
// a window lies under the click (the current one included), else 0.
int ssWindowPick();
// Makes a window of the list current as a click on it would (its cursor kept
// inside its view, the status line redrawn; a zoomed layout stays with the
// current record). 1.
int ssWindowMakeCurrent(SsWindow* w);

// ---- Painting ----------------------------------------------------------------
int ssPaintWindow(SsWindow* w);
int ssPaintArea(SsWindow* w, int row1, int row2, int col1, int col2, int wholeWidth, int wholeHeight, int frame);
// The frames of the framed windows drawn again, nothing inside them: the
// rows below the last window belong to prompts too (the file chooser's
// folder line, questions, the print and report runs' messages), and the
// bottom frame row is one of them.
void ssFramesRedraw();
// What a prompt of the supervisor (the file chooser, the folder command)
// calls when it is over: the frames and the status line drawn again. 0.
int ssRefreshBelow();
void ssRepaintCell(SheetRec* sheet, int row, int col);
void ssEraseOverflow(SheetRec* sheet, int row, int col);
// One row rendered as a window shows it, from firstCol as far as width
// allows (firstCol always) and not past lastCol: into text (at most 1000
// characters and a zero), or into character-and-style words (the character
// in the low byte, the style's high byte above it; a zero word ends it). The
// first column not rendered yet, the column after lastCol when the row
// rendered nothing and lastCol is before lastAllowed, else 0.
int ssRowText(SheetRec* sheet, int row, int firstCol, int lastCol, int lastAllowed, char* buffer, int width);
int ssRowTextStyled(SheetRec* sheet, int row, int firstCol, int lastCol, int lastAllowed, uint16_t* buffer, int width);

// ---- The status line and repaints --------------------------------------------
enum : uint16_t { SS_ST_NAME = 0x01, SS_ST_FONT = 0x02, SS_ST_CIRC = 0x08, SS_ST_RECALC = 0x10, SS_ST_ALL = 0x1B };
extern int16_t ssFontShown;           // the current font number
extern int16_t ssRecalcRunning;       // a recalculation is under way
extern long ssRecalcProgress;
void ssStatusLine();
int ssStatusLineAll();
void ssStatusIndicator(int flag, int message, int column);
void ssStatusShapes();
int ssRepaintAll();
void ssRepaintRange(int flag);
void ssRangeReattach();
void ssRepaintCellPlain();

// ---- Window commands -----------------------------------------------------------
int ssSplitCommand();
int ssLinkCommand();
int ssUnlinkCommand();
int ssZoomCommand();
int ssTitlesCommand();
int ssRowNumbersCommand();
void ssRecordGoto();

// Window state to its start (module start and tests).
void ssWindowsReset();
