// The browse view: any form view shown as one repeating table of all or of
// listed items, in the form's place and window, with the form kept as its
// twin. The browse's items are copies of the form's that it does not own:
// freeing a browse view never touches the form's items, texts, files or order.
#pragma once
#include "db/storage/dbview.h"

enum : int { VWB_ALL = 0, VWB_LISTED = 1, VWB_BACK = 2 };

// Command 18: reads the sub-operation byte (and for VWB_LISTED the field-list
// text) from the command stream. 0, or the error of dbHandleCurrent.
int vwBrowse(int command);
// The same with the sub-operation given; VWB_LISTED reads its list from the
// command stream.
int vwBrowseRun(int subop);
// The three steps: 1 built (or back), 0 abandoned with the current view kept.
int vwBrowseBuild(int all);
int vwBrowseTable(DbView* view);
void vwBrowseBack();
// In the first view whose link record names from as its master, to becomes the master.
void vwRetargetLinks(DbView* from, DbView* to);
// Frees a browse view record and its own parts (not in the view list, not current).
void vwBrowseFree(DbView* browse);
