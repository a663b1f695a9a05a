// The window commands of the database module: zoom, split and close, and the
// pages of key help that command mode shows.
#pragma once

enum : int {
  DBM_CLOSE_NO_NEIGHBOUR = 2064,
  DBM_CLOSE_ONE = 2097,
  DBM_ZOOM_ONE = 2099,
  DBM_ZOOMED = 2318,
  DBM_SPLIT_SMALL = 2319,
  DBM_KEYS_TITLE = 1080,
  DBM_KEYS_FIRST = 1081,
  DBM_KEYS_SPEECH_TITLE = 1447,
  DBM_KEYS_SPEECH_FIRST = 1433,
  DB_KEY_F2 = 316,
};

struct DbView;

int dbZoom(int repaint);
int dbSplit();
int dbWinClose();
void dbKeyHelp();
// While the window of `from` is zoomed, the zoom passes to the window of `to`:
// `from` gets back its own rectangle from the zoom copy, the zoom copy takes
// the record of `to`'s window and that window fills the work area. Called
// again with the views swapped, it puts every rectangle back.
void dbZoomHandOver(DbView* from, DbView* to);
