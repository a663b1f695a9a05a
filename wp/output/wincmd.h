// The window commands: split (78) with its position picker (requests 0 to
// 2), zoom (80), close (77) and view (79), the frame toggle, and the view
// of a page range through the preview runner. The current window's record
// is worked on in the context's copy and stored back when its layout
// changes; while zoomed the stored records keep the tiled layout.
#pragma once

struct WpWinRec;

void wpWinSplit();
void wpWinZoom();
void wpWinClose();
void wpView();
int wpFrameToggle();
int wpSplitPick(int type, char* prompt);
// The preview of pages from..to (0: the first and last); 1 when it ran.
int wpViewDoc(int from, int to);
// The preview's page range and the request whose callbacks walk it (next
// and previous page, count, draw, title); the request is static.
struct WpViewRange {
  int fromSect, fromPage, toSect, toPage;
  int sect, page;
  char title[256];
};
struct PvwRequest;
PvwRequest* wpViewDocRequest(int from, int to, WpViewRange* range);
// The producer of the preview's pages: prints the document from (sect, page)
// through the preview's driver (null: nothing is drawn).
extern int (*wpPreviewDraw)(int sect, int page);

// The hand-over of a closed window's area (outer rectangle top, bottom,
// left, right): every window that takes a part and how it grows, worked out
// before anything changes. 1 when the whole area is taken.
struct WpHandOver {
  WpWinRec* win;
  int edge;  // 0 down, 1 up, 2 right, 3 left
  int to;    // the new last row, first row, last column or first column (outer)
};
int wpWinHandOverPlan(const WpWinRec* closing, WpHandOver* out, int cap, int* count);

// The commands into the dispatcher's tables.
void wpWindowCmdsInstall();

enum {
  WP_MSG_FRAME_ROWS = 2032,
  WP_MSG_RULER_ROWS = 2033,
  WP_MSG_NOTE_ROWS = 2034,
  WP_MSG_CLOSE_ZOOMED = 2044,
  WP_MSG_CLOSE_ONLY = 2045,
  WP_MSG_NOTE_AREA_TWICE = 2046,
  WP_MSG_WINDOWS_FULL = 2047,
  WP_MSG_SPLIT_PLACE = 2104,
  WP_MSG_SPLIT_ZOOMED = 2196,
  WP_MSG_CLOSE_AREA = 2197,
  WP_MSG_VIEW_HIDDEN = 1091,
  WP_MSG_VIEW_ALL_ON = 1008,
  WP_MSG_VIEW_BREAKS_ON = 1093,
  WP_MSG_WORD_ON = 164, WP_MSG_WORD_OFF = 162,
  WP_MSG_PREVIEW_TITLE = 209,
  WP_MSG_PREVIEW_MEMORY = 2902,
  WP_MSG_SPLIT_BAR = 2901,
  WP_SPLIT_MIN_COLS = 13,
};
