// The open-file listing (command 28): every open view with its files, its
// order and the files' record counts, in a box over the work area, a page
// at a time.
#pragma once
#include <string>

enum : int {
  VW_UNNAMED_TEXT = 1,      // the name of a view without a file: not listed
  DBM_LIST_TITLE = 1050,
  DBM_LIST_HEADINGS = 1051, // the column headings, words separated by blanks
  DBM_LIST_BY_KEY = 1296,   // "%s": the order by the key of a field
  DBM_LIST_NATURAL = 1297,  // the natural order
  DBM_LIST_PAUSED = 1235,   // a key goes on
  DBM_LIST_NONE = 2034,     // no view to list
};

// The listing; the last key read (763 when Escape ended it), 0 after 2034.
int dbIndexListCmd(int command);
// A view's name in width characters: as it is when it fits, else "..." and
// the end of the name from a folder separator on.
std::string dbListShortName(const char* name, int width);
// The column layout for the work area's columns c0..c1 and the widest name
// and order texts: the widths taken and where the box and columns start.
void dbListColumns(int c0, int c1, int w1, int w2, int* outW1, int* outW2, int* left, int* col1, int* col2,
                   int* col3, int* col4);
