// Commands that change the look or order of text without changing its words:
// case (87), bold (41), underscore (44), paint (55), keep together (46),
// sort (56), and transpose (key 276 of the editing loop).
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// Fills their slots of the command table.
void wpTextCmdsInstall();

void wpCmdCase();
void wpCmdBold();
void wpCmdUnderscore();
void wpCmdPaint();
void wpCmdKeep();
void wpSortCommand();
// Sorts the paragraphs that the column block (wpSel) touches by the text
// between its columns; order 1 ascending, 0 descending. 1 when sorted; the
// message of a refusal in *error (0 none).
int wpSortParagraphs(int order, int* error);

// The font code with the style bit (0x20 bold, 0x40 underline) set or
// cleared, its slot made when needed; 0 when that form cannot be made.
int wpBoldFont(int code, int on);
int wpUnderFont(int code, int on);
// One character: how 0 lower, 1 upper, 3 the other case. Characters
// without a case come back as they are.
int wpCaseMap(int c, int how);

// Exchanges the two characters before the cursor; nothing happens at a line
// start, after a tab or without a free marker slot.
void wpTranspose();
int wpIsTransposable();

// Keep-together lines around the marked lines, and the pair around the cursor.
int wpKeepCheck();
WpLineNode* wpKeepLineAdd(int start);
void wpKeepRemove();

// After a printer or paper change (0/1 each): every open document measures
// its fonts again and is laid out again where widths changed; sections whose
// paper follows the printer take its size. The windows are repainted.
void wpPrinterRefresh(int fontsChanged, int paperChanged);
// Makes every font slot of the current document again from its description:
// 1 when no widths changed, 0 when some did (dc_changed bit 0x4 set).
int wpDocFontsReload();

enum {
  WP_MSG_SORTING = 94,
  WP_MSG_SORT_TABLE_LINES = 2040,
  WP_MSG_SORT_CODE_LINES = 2041,
  WP_MSG_KEEP_PAGE = 2054,
  WP_MSG_KEEP_NONE = 2055,
  WP_MSG_SORT_UNBALANCED = 2162,
  WP_MSG_SORT_ROW_UNBALANCED = 2163,
  WP_MSG_SORT_COLUMN = 2165,
  WP_MSG_PAINT_COLOUR = 2166,
  WP_MSG_KEEP_GRAPH = 2212,
  WP_MSG_KEEP_LAST = 2223,
  WP_MSG_KEEP_SECTION = 2231,
};
