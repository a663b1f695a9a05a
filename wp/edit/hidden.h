// Hidden text: spans between 249 and 250, shown in the text or collapsed
// into side lists of the document behind a reference mark (243/254 with
// the side list's index). The hidden-text command (81) hides a block or
// takes the hidden state away at the cursor; the toggle switches the
// global state and collapses or expands every span; the pair finders
// find the opening and closing codes of a pair around a place.
// What a reader must not get wrong: a reference mark's index is checked
// against dc_sideCount and its slot before use (a bad one is blanked), and
// the named marks of a collapsed span keep their records (without a line)
// until the span comes back.
#pragma once
#include <cstdint>

struct WpLineNode;

// A pair of codes (one-byte codes, 241 codes of a type when kind is 241, or
// an opening 243 mark of a sub-type when kind is 243)
// and the ln_kind bits of the lines that can hold them.
struct WpPairDesc {
  int openKind, openValue, closeKind, closeValue;
  uint16_t lineKinds;
};
extern const WpPairDesc wpHiddenPair;
// Where the last finder found its code.
extern WpLineNode* wpPairLine;
extern uint8_t* wpPairCode;
int wpPairFindOpen(WpLineNode* line, const uint8_t* pos, const WpPairDesc* pair);
int wpPairFindClose(WpLineNode* line, const uint8_t* pos, const WpPairDesc* pair);
int wpPairRemove(const WpPairDesc* pair);

void wpHiddenCommand();
int wpHiddenToggle();
void wpHiddenCollapseAll();
void wpHiddenExpandAll();
// 0 done, 1 nothing to do (no 249 on the line), 2 failed.
int wpHiddenCollapseSpan(WpLineNode* line);
// The first reference mark at or after pos (null: the line start): 0 done,
// 1 none (or a bad index, whose mark is blanked), 2 failed.
int wpHiddenExpandOne(WpLineNode* line, const uint8_t* pos);
// Text with a user's page break expanded at line: the keep-together area
// around the line is undone (its nearest open start line before it and the
// end line closing it after it, within the page), and the notice of removed
// lines is left for the switch (message 1152). 1 when lines went.
int wpHiddenPageFix(WpLineNode* line);
int wpHiddenExpand(WpLineNode* line, const uint8_t* pos, int all);
int wpHiddenExpandSpan(WpLineNode* line, const uint8_t* pos);
// The reference mark under the cursor expanded in place (the delete key's use).
void wpHiddenExpandAtCursor();
// The current document follows wpHiddenCollapsed (keeping the cursor row);
// the Doc form first stores the state in the document and asks for a repaint.
void wpHiddenSync();
void wpHiddenSyncDoc();

enum {
  WP_MSG_HIDDEN_NONE = 2118,
  WP_MSG_HIDDEN_INDEX = 2119,
  WP_MSG_HIDDEN_TOC = 2120,
  WP_MSG_HIDDEN_KEEP = 2121,
  WP_MSG_HIDDEN_TABLE = 2123,
  WP_MSG_HIDDEN_KIND = 2035,
  WP_MSG_COLLAPSING = 184,
  WP_MSG_EXPANDING = 185,
  WP_MSG_HIDDEN_KEEP_NOTICE = 1152,
};
