// The paragraph reformatter: re-breaks a paragraph's lines against their
// edges, one line per call, with justification, right and centred alignment,
// tabs, soft and automatic hyphenation and the 720-character cut, and writes
// each finished line's chunk with its content flags recomputed. Lines that
// are not text (page breaks, code lines, graph lines) met inside a paragraph
// are set aside while it re-flows and put back after its last line; they are
// never freed, even when a reformat stops half-way.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// Reformats *line: the text that no longer fits moves to the next line of
// the paragraph (flagged LN_REFORMAT), text is pulled up from the following
// lines while there is room. Nothing when reformatting is held (cx_state
// 0x8000) or the abort word is set.
void wpReformat(WpLineNode** line);
// Reformats the flagged lines of the paragraph from line on (the driver of
// the renumbering and pagination walks, which do not move the cursor).
void wpReformatFrom(WpLineNode* line);
// Sets LN_REFORMAT on line and the following lines of its paragraph.
void wpParaFlag(WpLineNode* line);
// An empty line after line (see the model's paragraph bits): hard gives a
// 238, otherwise a 239, and a 239 that line held becomes 238. Null when
// memory ran out or the abort word is set.
WpLineNode* wpLineNewEmpty(WpLineNode* line, int hard);

// The set-aside list worked by hand between two reformats (Enter on a line
// beside a graph): emptied, a line unlinked into it, and its lines linked
// back after line in their order (the list is empty again).
void wpAsideClear();
void wpAsideAdd(WpLineNode* line);
void wpAsideBackAfter(WpLineNode* line);
// The lines set aside so far (the graph code looks for a page break or a
// keep-together line among them).
int wpAsideCount();
WpLineNode* wpAsideAt(int i);

// The left edge an indent tab gave the paragraph (0 none); the driver resets
// it at every paragraph end.
extern int wpIndentPos;

// The hyphenation engine: fills pos with up to max entries (low byte: the
// number of letters before the break; flags above), and returns their count.
// The program's engine answers 0 (no result) until the linguistic engines
// come; tests install a fake.
enum : uint16_t { HY_NOHYPHEN = 0x1000, HY_CK = 0x0400, HY_DOUBLE = 0x4000, HY_SZ = 0x2000 };
extern int (*wpHyphenEngine)(const uint8_t* word, int len, int lang, uint16_t* pos, int max);
extern int wpHyphenEngineLang;  // the language the engine works in
void wpHyphenEngineReset();

// 1 when a line holding character a in font re-flows exactly as it did with
// b written over it: both plain characters (not blanks) of the same width,
// both letters or neither, both sentence ends or neither, and automatic
// hyphenation of the current document asks no engine for places (it is off,
// or the engine does not work in the document's language), so the letters
// themselves decide nothing. A replace that writes only such characters
// leaves its lines as they are.
int wpReflowSameChar(int a, int b, int font);
// 1 for a character that belongs to a word as the hyphenation places read
// it (a letter, or a hyphen).
int wpHyphenLetter(int c);

// The reformatter's line buffer (it only grows, in 512-byte steps); freed
// when the module ends.
void wpReformatBufFree();

// ---- The driver ----------------------------------------------------------------------
// With pagination while editing off (wpAutoPaginate, wp/model/prefs.h) the
// driver renumbers after a re-flow.
// Re-flows the flagged lines of the cursor's paragraph (and the flagged lines
// after it; every line under cx_state 0x10), renumbers when the reformatter
// asked, returns the cursor to its character and, with repaint, repaints
// the rows that changed. Nothing without a free marker slot.
void wpReformatAtCursor(int repaint);
// Back to marker slot: the cursor on the code after the marker in the
// cursor line, the marker removed and the slot freed.
void wpMarkReturn(int slot);
// Renumbering from line: what 0x1 footnote numbers, 0x2 page numbers, 0x4
// paragraph numbers, 0x8 section numbers, 0x8000 all of them and forced
// (no early stop). Each kind stops at the first number already right. 1
// when a footnote or paragraph number was rewritten.
int wpRenumber(WpLineNode* line, int what);
// Rewrites the shown numbers of the line's footnote references from *number
// on (advanced past them); 1 when one changed. *firstRight: the first was
// already right.
int wpNoteRenumberLine(WpLineNode* line, int* number, int* firstRight);
// Repaints every window of the window list (the current one last, with the
// status and description lines), the cursor kept; nothing while zoomed.
void wpRepaintAll();
// Re-flows the whole current document (every line when both masks are 0,
// else the lines with a bit of flagsMask in ln_flags or of kindMask in
// ln_kind), marks it changed and renumbers it.
void wpDocReformat(uint16_t flagsMask, uint16_t kindMask);
// Re-flows the current document's flagged text lines run by run: each run of
// flagged lines once through the driver (wpCoreUp.reformatAtCursor), from the
// document's start, the cursor kept by a marker and its row given back (with
// no free marker slot the lines wait for the cursor, as edits do).
void wpReflowFlagged();

enum { WP_MSG_REFORMATTING = 182, WP_MSG_RENUMBERING = 187, WP_MSG_REFORMAT_STOPPED = 2200,
       WP_LINE_CHARS_MAX = 720 };
