// The commands that move through records and views: GO TO (records, windows,
// repeating tables, canvas rows), ORDER, RECALC, LINK and UNLINK. The focus
// of a view's repeating tables is in db/views/vwfocus.h, the zoom hand-over
// in db/views/dbwindow.h.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

enum : int {
  DBM_GOTO_RANGE = 2052,      // no record of that number in the order
  DBM_GOTO_NO_WINDOW = 2053,  // no window of that number
  DBM_ORDER_NOT_KEY = 2069,   // no key begins with the field
  DBM_LINK_NO_FIELD = 2109,   // the key field does not name one field of the detail view
  DBM_LINK_NO_KEY = 2115,     // no key of the detail begins with the key field
  DBM_GOTO_NO_TABLE = 2229,   // no repeating table of that name
  DBM_ORDER_OTHER_DB = 2260,  // the field belongs to another database
  DBM_LINK_TYPES = 2267,      // the link items do not match the key by type
  DBM_GOTO_EDITING = 2295,    // another view while the record is edited
  DBM_GOTO_NO_VIEW = 2316,    // no view of that file
  DBM_GOTO_BAD_NAME = 2317,
  DBM_GOTO_NO_NAMED = 2326,   // (name) no view of that file
  DBM_LINK_TWICE = 2367,
  DBM_LINK_CYCLE = 2368,      // no such other view, or the link would close a cycle
};

// The handlers (command 36 GO TO, 38 ORDER, 65 RECALC, 46 LINK, 49 UNLINK);
// each reads its sub-operation and parameters from the command stream.
int dbGotoCmd(int command);
int dbOrderCmd(int command);
int dbRecalcCmd(int command);
int dbLinkCmd(int command);

// GO TO's sub-operations with their parameters given (the handler reads them
// from the stream and calls these).
int dbGotoRecord(DbView* view, int32_t n);
int dbGotoStep(DbView* view, int step);
int dbGotoWindow(int sub, int number);
int dbGotoCanvasRow(DbView* view, int row);
int dbGotoTable(const char* name);
int dbGotoView(const char* fileName);
// ORDER by the named key field (2), selection (1) or naturally (0).
int dbOrderBy(int sub, const char* name);
// LINK of the current view: the items text, the detail view's file name and
// its key field; UNLINK with create 0.
int dbLinkMake(const char* items, const char* detail, const char* keyField);
// RECALC of the current view: 1 after the records were written, 0 when the
// view has nothing calculated.
int dbRecalcAll();
