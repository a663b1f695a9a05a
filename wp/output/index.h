// Index entries and contents headings in the text, and the two commands that
// mark, edit and remove them and hand over to generation: the index command
// (code 69) with the entry-text request (request type 6), and the contents
// command (code 75). An index entry is a 243 mark of sub-type 247 holding the
// entry text, ended by code 252; a contents heading lies between the 241
// tokens of type 247 and 248 that carry its level.
// What a reader must not get wrong: an entry text never holds a code of 224
// or more and never more than 132 characters; a failed insertion leaves no
// unpaired code behind.
#pragma once
#include <cstdint>

#include "wp/edit/hidden.h"
#include "wp/model/model.h"

enum {
  WP_IDX_TEXT_MAX = 132,   // characters of an entry text
  WP_IDX_COLLECT = 256,    // the collecting buffer (at least 232 bytes)
  WP_IDX_JOIN = 244,       // join placeholder of the collected text
};
// The shared 256-byte entry-text buffer (also request 6's answer).
extern char wpIdxText[256];
extern const WpPairDesc wpIndexPair;  // 243/247 ... 252 on LK_INDEX lines
extern const WpPairDesc wpTocPair;    // 241/247 ... 241/248 on LK_TOC lines

// Collects the text from (line, from) up to (endLine, to) (to not included)
// into out (WP_IDX_COLLECT bytes): index codes and hidden-text codes add no
// text and must be balanced. 1, or 0 after message 2068 or 2067.
int wpIndexCollectText(WpLineNode* line, const uint8_t* from, WpLineNode* endLine, const uint8_t* to, char* out);
// Appends the text of one code (at p) to out of *len characters.
void wpIndexAppendCode(const uint8_t* p, char* out, int* len);
// Builds the entry text from a template and the covered text into wpIdxText:
// 1, or 0 after a message (2069 to 2074) with wpIdxText empty.
int wpIndexBuildEntry(const char* tpl, const char* covered, int len);

// Sub-operations of the index command; the command itself.
void wpIndexMark();
void wpIndexEdit();
void wpIndexCommand();
// Request 6: the entry text around the cursor edited on the message row.
int wpIndexEditRequest(int type, char* prompt);

// Sub-operations of the contents command; the command itself.
void wpTocMark();
void wpTocCommand();

// Puts commands 69 and 75 and request 6 into the word processor's tables.
void wpGenCmdsInstall();

enum {
  WP_MSG_NO_INDEX_ENTRIES = 1037, WP_MSG_NO_TOC_ENTRIES = 1043,
  WP_MSG_INDEX_REPLACE = 1074, WP_MSG_TOC_REPLACE = 1075,
  WP_MSG_INDEX_LOOK = 1079, WP_MSG_INDEX_SCAN = 1080, WP_MSG_INDEX_WRITE = 1081,
  WP_MSG_INDEX_REMOVING = 1108, WP_MSG_TOC_REMOVING = 1109,
  WP_MSG_TOC_LOOK = 1145, WP_MSG_TOC_SCAN = 1146,
  WP_MSG_TOC_CANNOT = 2027, WP_MSG_KIND = 2035, WP_MSG_AREA_PAIR = 2039,
  WP_MSG_NO_ENTRY_EDIT = 2066, WP_MSG_HALF_HIDDEN = 2067, WP_MSG_HALF_ENTRY = 2068,
  WP_MSG_COVERED_EMPTY = 2069, WP_MSG_ENTRY_LONG = 2070, WP_MSG_LONE_SLASH = 2071,
  WP_MSG_LEVEL_FIRST = 2072, WP_MSG_LEVEL_AFTER_ENTRY = 2073, WP_MSG_LEVELS = 2074,
  WP_MSG_TOC_LEVEL = 2075, WP_MSG_HALF_TOC = 2076, WP_MSG_NO_ENTRY_REMOVE = 2077,
  WP_MSG_NO_TOC_REMOVE = 2088, WP_MSG_INDEX_MEMORY = 2146, WP_MSG_AREA_TABLE = 2214,
  WP_MSG_BROKE_OFF = 2225,
};
