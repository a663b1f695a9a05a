// The document window display: the repaint of the current window (frame,
// scroll bars, ruler row, text rows, footnote area), the layout of one line
// into two parallel cell buffers and their drawing in runs of equal
// attribute, the ruler and the footnote area. The repaint moves the editing
// cursor down the window with the cursor engine's own steps, so rows counted
// and rows painted agree; the cursor, the masks, the selection and the window
// record are always put back, so a repaint never moves the user's cursor.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// ---- Line buffers and layout state ------------------------------------------------
// 512 cells each, preceded by the 3 margin cells of format view (index -3..-1).
// Layout never stores at index 511 or beyond, so a zero byte always ends them.
enum { WP_LINE_CELLS = 512, WP_MARGIN_CELLS = 3, WP_LINE_STORE = WP_LINE_CELLS - 1 };
extern uint8_t* const wpLineChars;
extern uint8_t* const wpLineAttrs;

extern uint16_t wpLayoutCol;     // document column reached
extern int32_t wpLayoutX;        // x reached, twips
extern uint16_t wpLayoutFirst;   // first column stored
extern uint16_t wpLayoutLimit;   // column where layout stops
extern uint8_t wpBaseAttr;       // 0 when font slot 0 draws in the text colour, else 0x80
extern uint8_t wpCurAttr;        // font slot in force
extern int32_t wpAnchorX;        // x of an alignment gap on the line (0 none)
extern int16_t wpDrawStartCol;   // document column of the first cell written (0: leftCol)
extern int16_t wpLineEndCol;     // where the line's text ends; -10 after a drawing
extern int16_t wpNoColour;       // runs in the text colour, no style
extern int16_t wpSpacingLastRow; // the last extra row of a graphic line is drawn

// Screen symbols the display writes (indexes of scrGraphChars).
enum : int {
  WP_SYM_TICK = 26, WP_SYM_FILL = 27, WP_SYM_TAB = 28, WP_SYM_GAP = 29, WP_SYM_ITAB = 30,
  WP_SYM_PARA = 31, WP_SYM_EOD = 32, WP_SYM_SOFTBREAK = 33, WP_SYM_HARDBREAK = 34, WP_SYM_SECTION = 35,
  WP_SYM_FIELD_OPEN = 36, WP_SYM_FIELD_CLOSE = 37, WP_SYM_IDX_ON = 38, WP_SYM_IDX_OFF = 39,
  WP_SYM_TOC_ON = 40, WP_SYM_TOC_OFF = 41, WP_SYM_KEEP_ON = 42, WP_SYM_KEEP_OFF = 43,
  WP_SYM_HIDE_ON = 44, WP_SYM_HIDE_OFF = 45, WP_SYM_HIDREF = 46,
};
// View bits beyond the four of the context: paragraph numbers and footnote
// numbers left out of the text.
enum : uint16_t { WP_VIEW_NO_PARANUM = 0x100, WP_VIEW_NO_NOTENUM = 0x200 };

// Cell primitives: each stops at wpLayoutLimit, stores only from wpLayoutFirst
// and moves wpLayoutCol by one per cell.
void wpPutChar(int ch);
void wpPutSymbol(int ch);
void wpPutBlanks(int n);
void wpPadToX(int32_t x);
void wpMarginClear();

// Lays out line, storing the cells of columns firstCol..lastCol (at most 511 of them).
void wpBuildLine(WpLineNode* line, int firstCol, int lastCol);
void wpBuildVisible(WpLineNode* line);
void wpLayoutText(WpLineNode* line);
void wpLayoutGraphic(WpLineNode* line);
void wpDrawLine(WpLineNode* line, int row, int clearRest);
// Writes the buffers from the output position (set by wpFlushFrom) up to the
// zero byte from screen column screenCol; with inBlock the block is highlighted.
void wpFlushFrom(int cell);
void wpFlushRuns(int row, int screenCol, int inBlock);
int wpSelNextEdge(int col, int lineStart);
// Whether column c of the line being drawn (wpSel.sl_drawLine) lies in the block.
int wpSelColHit(int c);
int wpColInBlock(int c);

// ---- Window repaint ------------------------------------------------------------------------
void wpRedisplay(int clear, int frame);
void wpRedisplayFull();
void wpRedisplayLines();
void wpRedisplayArea(int firstRow, int lastRow, int firstCol, int lastCol, int clear);
void wpRedisplayCurLine();
void wpHomeShow(int repaint);
void wpPaintFrame(int inactive);
void wpClearRows(int a, int b);
void wpHScrollSync();
void wpVScrollSync();
int wpWinTopLineNum();
void wpDrawBreakRow(int row, WpLineNode* line);
void wpDrawSpacingRows(WpLineNode* line, int row);
void wpDrawRowsAbove(WpLineNode* line, int limit);
// Forgets the scroll bars' last position and range (module start, tests).
void wpScrollCacheReset();
// For the modern look: 1 when the 0-based screen row lies in the current
// document window (ruler, text and footnote rows) while the module is active.
int wpDocAreaRow(int row);

// ---- Ruler and footnote area -----------------------------------------------------------------
enum { WP_NOTE_CACHE = 25 };  // 24 entries and the all-zero end
extern uint16_t wpNoteCache[WP_NOTE_CACHE][3];  // number, line count, key
void wpDrawRuler(int row);
void wpRulerMark(int32_t x, int ch);
void wpNoteAreaDraw();
int wpNoteLinesDraw(int firstRow);
int wpNoteScanStep();

// Messages read here.
enum { WP_MSG_FRAME_TITLE = 83, WP_MSG_NOTE_SEPARATOR = 129, WP_MSG_ALIGN_LETTERS = 144 };

// The display's words back to their start values (module start and tests).
void wpDisplayReset();
