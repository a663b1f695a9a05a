// Rulers and the ruler command (code 43): a ruler text (margins, indent,
// tab stops, pitch, alignment, spacing, a name) parsed into the ruler editing
// state, built into a ruler record and a line format, and given to lines.
// What a reader must not get wrong: a syntax error refuses the whole text and
// changes nothing; a refused value only skips its own item. Rulers and formats
// are shared through the document tables and never removed here.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

enum { WP_RULER_LIST_MAX = 720, WP_RULER_NAME_MAX = 8 };
constexpr int kInch = 1440;  // twips

// The ruler editing state of one ruler command (or editor).
struct WpRulerEdit {
  WpRulerRec* ruler;     // the ruler the state was loaded from (not owned)
  int pitch;             // cells per inch, 4 to 24
  int left, right;       // margins, twips
  int indent;            // first-line indent, twips (signed)
  int parked;            // an indent kept aside while the alignment is 2 or 3
  int align;             // 0 justified, 1 left, 2 right, 3 centred
  int spacing;           // half lines
  uint16_t stops[2][WP_RULER_LIST_MAX];  // sorted positions: kind 1, kind 2
  int count[2];
  char name[WP_RULER_NAME_MAX + 1];      // upper-cased; "" when none
  int table;             // the target lines are table lines
  int changed;           // the text changed something of the format
  int marginChange, pitchChange;
  int leftGiven, rightGiven, indentGiven, alignGiven;
  int givenLeft, givenRight, givenIndent;
  int marginItem, pitchItem;  // the text held a margin / a pitch item (taken or not)
};
extern WpRulerEdit wpRulerEd;
// The once-only flag of message 2026: set, the message may show once.
extern int16_t wpRulerIndentNote;

// The state from a line format (its ruler from dc_rulers) or from the
// document defaults (fmt 0).
void wpRulerLoad(const WpDocRec* doc, int fmt);
// Parses text into the state; 1 when the whole text was read, 0 on a syntax
// error (message 34851 when show). With show off refused values are skipped
// without a message.
int wpRulerParse(const char* text, int show);
// A new ruler record from the two stop lists (owned by the caller); null when
// out of memory. Stops beyond the pitch's 719 cells (or 30 inches) are left out.
WpRulerRec* wpRulerBuild();
// Enters the built ruler and the state's format into doc's tables: the format
// index, 0 on failure (the ruler is then freed).
int wpRulerFmtMake(WpRulerRec* ruler, WpDocRec* doc);
// Gives lines from first format fmt (paragraph mode: up to the paragraph end;
// block mode: up to the marked block's end); the first line not changed.
WpLineNode* wpRulerApply(WpLineNode* first, int fmt, int paraMode, int blockMode);
// The used entry of doc named name (exact), 0 when none.
int wpRulerNameFind(const char* name, const WpDocRec* doc);
// Sorted insert without duplicates (a full list takes nothing), and removal.
void wpRulerStopAdd(uint16_t* list, int* count, int pos);
void wpRulerStopRemove(uint16_t* list, int* count, int pos);

// The first line of line's paragraph (on the visible line step), and the
// cursor moved up to a line above it.
WpLineNode* wpRulerParaFirst(WpLineNode* line);
void wpRulerCursorUpTo(const WpLineNode* line);

// The ruler command's handler, and its installation in the command table
// and the ruler prompts' requests.
void wpCmdRuler();
void wpRulerInstall();

// The on-screen ruler editor (requests 15 to 21) and the format-name picker
// (22): the answer in the reply buffer, empty and the cancel word set when
// the user gave up. Each returns 0.
int wpRulerEditRequest(int type, char* text);
int wpFormatNameRequest(int type, char* text);
// The character pitch of font code in the current document, 4 to 24 (10
// when unknown).
int wpFontPitch(int code);

enum {
  WP_MSG_ALIGN_LETTERS = 144,
  WP_MSG_RULER_MARGINS_KEPT = 1105,  // table lines keep their margins
  WP_MSG_RULER_PITCH_KEPT = 1106,
  WP_MSG_RULER_BOTH_KEPT = 1107,
  WP_MSG_RULER_TAKEBACK_Q = 1085,
  WP_MSG_RULER_LETTERS = 1126,       // left, right, alignment, spacing, indent
  WP_MSG_RULER_KW_CLEAR = 1127,      // then kind-1, kind-2 stops, the two series, pitch, name
  WP_MSG_INDENT_DROPPED = 2026,
  WP_MSG_RULER_NO_NAMES = 2131,
  WP_MSG_RULER_NO_MEMORY = 2132,
  WP_MSG_RULER_NAME_FULL = 2133,
  WP_MSG_RULER_TOP = 2134,
  WP_MSG_RULER_INTERVAL = 2135,
  WP_MSG_RULER_NAME_BAD = 2136,
  WP_MSG_RULER_NAME_EXISTS = 2137,
  WP_MSG_RULER_DEFAULT_TABLE = 2149,
  WP_MSG_RULER_NAMED_TABLE = 2150,
  WP_MSG_RULER_BLOCK_MEMORY = 2151,
  WP_MSG_RULER_MARGIN_TABLE = 2152,
  WP_MSG_RULER_LEAVES_TABLE = 2153,
  WP_MSG_RULER_ENTERS_TABLE = 2154,
  WP_MSG_RULER_PITCH = 2169,
  WP_MSG_RULER_LEFT = 2206,
  WP_MSG_RULER_RIGHT = 2207,
  WP_MSG_RULER_ALIGN = 2208,
  WP_MSG_RULER_SPACING = 2209,
  WP_MSG_RULER_INDENT = 2210,
  WP_MSG_RULER_STOP = 2211,
  WP_MSG_RULER_MARGINS_CLOSE = 2226,
  WP_MSG_RULER_PITCH_TABLE = 2242,
  WP_MSG_RULER_NAME_TABLE = 2243,
  WP_MSG_RULER_NAME_UNKNOWN = 2160,
  WP_MSG_RULER_TOO_LONG = 2217,
};
