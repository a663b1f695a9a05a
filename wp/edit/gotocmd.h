// Goto (command 45), named marks (70) with their two name prompts (requests
// 5 and 8), and undelete (57). Mark codes in the text carry the record's
// 32-bit id; every reader here resolves the id in the current document, and
// a code whose id names no live record is passed by review and removal.
#pragma once
#include <cstdint>

#include "wp/edit/range.h"  // the goto letters' message

struct WpMarkRec;

void wpGotoCmd();
void wpMarkCmd();
void wpUndeleteCmd();
int wpPromptMarkName(int type, char* format);
int wpPromptMarkList(int type, char* format);

// Goto's pieces. The item reader works on wpGotoText (moved along as items
// are read); the number read is left in wpGotoValue, a name in wpGotoName.
enum : int {
  WP_GI_SECTION = 1, WP_GI_PAGE = 2, WP_GI_LINE = 4, WP_GI_COLUMN = 8, WP_GI_NUMBER = 16,
  WP_GI_DOCUMENT = 32, WP_GI_MARK = 64, WP_GI_LETTER7 = 128, WP_GI_LETTER8 = 256, WP_GI_END = 512,
};
extern const char* wpGotoText;
extern int wpGotoValue;
extern char wpGotoName[80];
int wpGotoItem(int allowed);
int wpGotoWindow(int number);       // 1 when that window is current now
int wpGotoMark(WpMarkRec* mark);    // 1 when the cursor went to the mark
int wpGotoDocument(const char* name);  // 1 when the document is in the current window
// A window's rectangle and footnote area over the whole work area (zoomed).
struct WpWinRec;
void wpWinZoomArea(WpWinRec* w);
// The current document's hidden-text state follows the global one.
void wpHiddenFollow();

// The commands of this file into the dispatcher's tables.
void wpGotoInstall();

enum {
  WP_MSG_NO_WINDOW = 2011,
  WP_MSG_MARK_NO_LINE = 2012,
  WP_MSG_DOC_NOT_OPEN = 35026,
  WP_MSG_MARK_LETTER = 2056,
  WP_MSG_MARK_USED = 2057,
  WP_MSG_MARK_AT_END = 2058,
  WP_MSG_NO_MARKS = 2059,
  WP_MSG_MARK_REMOVE_NO_LINE = 2060,
  WP_MSG_NO_SUCH_MARK = 2061,
  WP_MSG_MARK_SHOWN = 101,
  WP_MSG_MARK_KEYS = 102,
  WP_MSG_MARK_LIST_TITLE = 103,
  WP_MSG_MARKS_DONE = 1006,
  WP_MSG_UNDELETE_EMPTY = 2043,
  WP_MSG_UNDELETE_TABLE = 2028,
  WP_MSG_UNDELETING = 181,
  WP_MSG_LANGUAGE = 2002,
  WP_MARK_NAME_MAX = 8,
};
