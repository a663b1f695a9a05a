// The text walker, through which every reader of a line's codes goes (search,
// deletion, block copy, reformatting, saving, display), and the line steps that
// move a line pointer along the document's circular list: raw steps, steps that
// pass lines hidden by the two visibility masks, and the step that keeps the
// table column. Nothing here allocates; reading past a line's end yields 0.
// The walker is one shared state: a routine that walks inside another walk
// saves wk_pos, wk_chunk and wk_left and puts them back.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

struct WpTextWalker {
  WpLineNode* wk_line;    // the line last given to wpWalkStart
  uint8_t* wk_pos;        // the code the next forward read returns
  WpTextChunk* wk_chunk;  // chunk of wk_pos; null when the walk has no text
  int32_t wk_left;        // bytes of wk_chunk after wk_pos
  uint8_t wk_code;        // the code last read
  uint8_t* wk_last;       // first byte of the code last read
};
extern WpTextWalker wpWalker;

void wpWalkStart(WpLineNode* line);
int wpWalkFromCursor();        // the cursor's place; the bytes left
// One code: the character (1..223), or 0 for a token (decoded into the
// context's cx_w* words) and at the end of the text.
int wpWalkNext();
int wpWalkNextShown();         // reads on to the next code the view shows
int wpWalkCodeShown();         // 1 when the view shows the code last read (wk_code)
int wpWalkPrev();              // back to the code before the one last read, read anew
int wpWalkReadBack();          // takes the code at wk_pos as read, moves before it
void wpWalkToEnd();            // onto the line's end code (238 or 239)
// Reads on to the next 243 mark of sub-type s: its payload, or null when a
// line end comes first. Every font change on the way stores its value in *font.
// A mark that a load put behind a paragraph's 238 is still found.
uint8_t* wpWalkFindMark(int subType, uint8_t* font);
void wpWalkSkip();
void wpWalkDecode();
int wpWalkBackByte();
void wpWalkBackCode();
void wpWalkChunkLast();

// Visibility masks: a line is hidden from the visible steps when its ln_flags
// meet wpHideFlags or its ln_kind meets wpHideKinds. Whoever changes a mask
// puts it back before returning, on every path (WpMaskScope does).
extern uint16_t wpHideFlags;  // 0x8080 at start
extern uint16_t wpHideKinds;  // 0x006C at start
enum : uint16_t { WP_HIDE_FLAGS_START = 0x8080, WP_HIDE_KINDS_START = 0x006C };
inline int wpLineHidden(const WpLineNode* l) {
  return (l->ln_flags & wpHideFlags) || (l->ln_kind & wpHideKinds);
}
// Keeps both masks for the length of a scope and puts them back at its end.
struct WpMaskScope {
  uint16_t flags = wpHideFlags, kinds = wpHideKinds;
  WpMaskScope() = default;
  WpMaskScope(const WpMaskScope&) = delete;
  WpMaskScope& operator=(const WpMaskScope&) = delete;
  ~WpMaskScope() {
    wpHideFlags = flags;
    wpHideKinds = kinds;
  }
};

// Line steps: each takes the address of a line pointer and moves it only on
// success. The abort word makes them fail.
int wpNodePrev(WpLineNode** line);
int wpNodeNext(WpLineNode** line);  // runs pending pagination at its frontier
int wpNodeStep(WpLineNode** line, int back);  // also passes LK_NEW nodes; nodes passed
int wpNodeBackVisible(WpLineNode** line);     // nodes stepped over, hidden ones included
int wpNodeFwdVisible(WpLineNode** line);
int wpLineStep(WpLineNode** line, int back);  // the visible line step, keeping the table column
int wpLineStepBack(WpLineNode** line);
int wpLineStepFwd(WpLineNode** line);
int wpLineStepRaw(WpLineNode** line, int back);
