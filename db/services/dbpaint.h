// Painting the database windows: a window's frame, title, record marks and
// scroll bars, its contents, and a run of windows of the view list; and the
// lists of boxes whose meeting lines join into tees and crosses.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

enum : int {
  DBM_TITLE = 1061,          // "Window %d"
  DBM_TITLE_DESIGN = 1060,   // the title of a view open in the designer
  DBM_TITLE_QUERY = 1274,    // the title of a view the query editor works on
};

// Marks cell indexes of the line-character table: first, previous, next, last.
enum : int { DB_MARK_FIRST = 36, DB_MARK_PREV = 39, DB_MARK_NEXT = 38, DB_MARK_LAST = 37 };

// Draws the frame (and, unless keepInside, clears the window's cells);
// 1 when they were cleared and nothing drew on them since (no scroll bar
// was made or freed).
int dbPaintFrame(DbView* view, int keepInside, int makeBars);
void dbPaintContent(DbView* view);
void dbRepaintWindows(DbView* first, int n, int writeBack);
// The six cells of the record marks ("%c %c%c %c"), zero-ended, into out[7].
char* dbMarksText(char* out);

// One box: flags 0 ends a list; bit 1 (2) double lines. Width and height
// count the corners.
struct DbBoxRec {
  uint8_t flags, row, column, width, height, attribute;
};
struct DbClipRect {
  int16_t top, left, bottom, right;
};
void dbDrawBoxList(const DbBoxRec* boxes, int clearInside, const DbClipRect* clip);
