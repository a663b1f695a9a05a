// Paragraph-number marks (243, length, 3, data, length, 243): a kind byte,
// the level 1..15, the counter room R, a reserved byte and R little-endian
// counters. Here: the text a mark shows in the document's numbering style,
// writing a mark at the walker, and the two steps the renumbering walks take
// line by line. A damaged mark is read no further than its own payload.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

enum { WP_PARANUM_TEXT = 256, WP_PARANUM_LEVELS = 15 };
// Payload offsets.
enum { PN_KIND = 0, PN_LEVEL = 1, PN_ROOM = 2, PN_COUNTERS = 4 };

// The text of a mark's number (payload as found in the text, so its length
// byte stands two bytes before it); out holds WP_PARANUM_TEXT bytes.
char* wpParaNumText(const uint8_t* payload, char* out);
char* wpParaNumTextN(const uint8_t* payload, int len, char* out);
// The level a payload of len bytes can be read at: its level, but never above
// 15 nor above the counters it holds room for.
int wpParaNumLevel(const uint8_t* payload, int len);

// Writes a mark of level at the walker's place in line, after the n codes of
// buffer (which may be null when n is 0); 1, or 0 when memory ran out.
int wpParaNumMarkPut(int level, WpLineNode* line, const uint8_t* codes, int n, int kind);
// 1 when line is where its paragraph's number is counted.
int wpParaNumCounts(WpLineNode* line);
// Renumbers the line's first mark from the running level *level and the
// counters c[1..15]; 1 when the mark was already right. *noMark is 1 when the
// line holds none.
int wpParaNumLine(WpLineNode* line, uint8_t* level, uint16_t c[WP_PARANUM_LEVELS + 1], int* noMark);
// On a paragraph's first line, a tab-given mark's level follows its leading tabs.
void wpParaNumLevelFix(WpLineNode* line);

// Reformats the flagged paragraph lines from a line on; the reformatter fills
// it (fallback: clears the line's reformat flag).
extern void (*wpReformatFromHook)(WpLineNode* line);
void wpReformatFromHookReset();
