// The view objects of the database windows: creating and freeing views, the
// current view, fitting a view to its window, showing a view in the current
// window, duplicating a view for a second window, and the redraw of a view
// that has nothing placed on it. A window belongs to one view (and its twin)
// at a time; the window record's ww_frame field holds the window number.
#pragma once
#include "db/storage/dbview.h"

enum : int { VW_MSG_UNNAMED = 1 };  // the name of a view that has no file

DbView* vwAlloc(DbView* from);
// 0 for null, -1 when the view keeps its window (it becomes an empty view),
// 1 after the view was freed.
int vwFree(DbView* view);
// Releases every part of the view but keeps the record, its name, window,
// colours, canvas range and frame bit.
void vwClear(DbView* view);
void vwListAdd(DbView* view);
void vwListRemove(DbView* view);
void vwSetWindow(DbView* view, DbViewWindow* window);
int vwSetCurrent(DbView* view);
int vwFitWindow(DbView* view);
int vwShowInWindow(DbView* view);
// A second view object over the same layout and files for window; null on failure.
DbView* vwDuplicate(DbView* view, DbViewWindow* window);
// Redraws what the view shows in its window; clear 1 clears the area first.
void vwRedraw(DbView* view, int clear);
// Puts the operations above into the storage layer's view-operation table.
void vwOpsInstall();
