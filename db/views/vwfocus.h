// The input focus of a view's repeating tables: the table that takes the
// movement keys (dbCurTable), drawn in the focus line style with its
// horizontal scroll bar and record marks; the commands and data entry share it.
#pragma once

#include "db/storage/dbview.h"

// Gives table of view the focus and draws it so (a view without a window only
// takes the focus).
void dbTableFocusSet(DbView* view, DbViewTable* table);
// Takes the focus away and draws the table as an ordinary one again.
void dbTableFocusClear();
// Draws the focus table afresh with a new scroll bar.
void dbTableFocusRedraw();
// Forgets the focus without drawing (the windows are about to go).
void dbTableFocusDrop();
// A view in table mode gives its first table the focus.
void dbViewTableFocus(DbView* view);
