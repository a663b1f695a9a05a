// The page and section commands (word processor commands 48 and 49), the
// reserved command 85, and moving a whole section; with the footnote and
// paragraph-numbering commands they join the dispatch table through
// wpPageCmdsInstall.
#pragma once
#include "wp/model/model.h"

void wpPageCmdsInstall();
void wpNewPageCommand();
void wpSectionCommand();
void wpReservedCommand();
// Switches pagination while editing by the next command byte (0 toggles,
// 1 on, else off); switched on, the whole document is paginated.
void wpAutoPaginateSet();
// The start line of section n: the head or a section break; the head when none.
WpLineNode* wpSectionFind(int n);
void wpSectionMove();

enum {
  WP_MSG_AUTO_PAGINATE = 1124, WP_MSG_SECT_KEYWORD = 1083,
  WP_MSG_SECT_RANGE = 2029, WP_MSG_SECT_DEST = 2031,
  WP_MSG_MOVE_KEEP = 2036, WP_MSG_MOVE_HIDDEN = 2037, WP_MSG_MOVE_TABLE = 2042,
  WP_MSG_MOVE_INDEX = 2147, WP_MSG_MOVE_TOC = 2148,
  WP_MSG_RESERVED = 2287,
};
