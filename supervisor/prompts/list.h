// The list prompter: picks one of n strings in a double-framed box of as many
// columns as fit, with a pointer mark on the current entry and scroll bars.
// The caller's key source reads each key (and may describe the entry under
// promptListCurrent); the prompter acts on the current key it leaves.
#pragma once
#include <cstdint>

typedef int (*ListKeySource)();

enum : int { LIST_COLUMNS = 42 };  // column table: more columns are not used

extern int16_t promptListCurrent;  // current entry; -1 after a cancel
extern char promptListMark[4];     // the pointer mark, three characters

int promptList(char** entries, int initial, int colour, int top, int left, int bottom, int right,
               ListKeySource source, int n, const char* title, int sort);
int promptListEx(char** entries, int initial, int colour, int top, int left, int bottom, int right,
                 ListKeySource source, int n, const char* title, int sort, int reserved, const uint16_t* colours,
                 int hscroll);
void promptListDraw(int a, int b);
int promptListHit(int row, int col);
// Sets the pointer mark from the graphic character table (start-up).
void promptListMarkInit();

// Layout of the running (or last) prompter, for tests.
struct ListGeometry {
  int top, left, bottom, right;
  int width, columns, rows;      // W, K, R
  int firstRow, lastRow, first;  // list rows and F
};
extern ListGeometry promptListGeom;
