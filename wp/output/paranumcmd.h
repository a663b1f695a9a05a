// The paragraph-numbering command (word processor command 71: a number at
// a level given by tab stops or given outright, and its removal) and the
// paragraph-level request (request type 7), which lets the user pick a
// level by moving the paragraph's first line from tab stop to tab stop.
#pragma once

void wpParaNumCommand();
int wpParaNumInsertTabbed(int level);
int wpParaNumInsertLevel(int level);
int wpParaNumRemove();
int wpParaLevelRequest(int type, char* prompt);
// The last tab stop of ruler n before x, not left of limit, whose kind meets
// mask: its position (its kind in *kind), or 0.
int wpRulerPrevTab(int x, int limit, int n, int mask, int* kind);

enum { WP_MSG_NO_TAB_STOP = 2128, WP_MSG_BAD_LEVEL = 2129, WP_MSG_NO_NUMBER = 2130 };
