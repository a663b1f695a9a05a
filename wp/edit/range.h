// Range and target arguments: the text parameter of a command that names the
// stretch of text it acts on (a unit around the cursor, interactive marking,
// coordinates, the block buffer) becomes the block; the target of copy, move
// and compute moves the cursor; typed command lines get each word-processor
// argument checked before they compile. Keywords, letters and the
// coordinate alphabet are message texts, known here only by number.
// What a reader must not get wrong: the resolvers always put the cursor back
// where it was (the block records where the text is), and a text longer
// than the 256-byte parameter buffer is refused, never cut.
#pragma once
#include <cstdint>

// Command types of wpRangeResolve: which block kinds interactive or
// coordinate marking may give.
enum {
  WP_RANGE_COPY = 1,     // copy, move: kinds 1, 2; the buffer is the source
  WP_RANGE_TEXT = 2,     // attributes, case, delete, find, font, replace ...: 1, 2
  WP_RANGE_CHARS = 3,    // hidden text, index entry, ruler, spelling ...: 1
  WP_RANGE_COLUMNS = 4,  // compute, sort: 2
  WP_RANGE_LINES = 5,    // keep together, hyphenation: 3
};

// Reads the next command parameter as a range and sets the block: 1 when a
// block (or the buffer source) is set, 0 on failure or cancel (the block
// cleared). sl_trim holds trim for the call.
int wpRangeResolve(int type, int trim);
// Reads the next text parameter as a target position and moves the cursor
// there: 1 on success, 0 otherwise (no message).
int wpTargetResolve();
// Set by wpTargetResolve when the target was the buffer ("[]"): no position.
extern int16_t wpTargetBuffer;
// The command compiler's argument hook: checks the text at the parser's
// position against the argument kind being read (cmdParamHint); on success
// the text becomes a word-processor argument token (kind 214) and the parser
// moves past it: 1, else 0.
int wpArgScan();
// The range keyword that replays the last marking into out (cap bytes): a
// unit's keyword, else the current kind's marking keyword. 1, or 0 when it
// does not fit.
int wpRangeKeywordText(char* out, int cap);

// The range text the last wpRangeResolve read (lower-cased), "" when none.
extern char wpRangeArg[256];

enum {
  WP_MSG_RANGE_REST = 119,
  WP_MSG_RANGE_WORD = 133, WP_MSG_RANGE_SENTENCE = 134, WP_MSG_RANGE_PARA = 135, WP_MSG_RANGE_DOC = 136,
  WP_MSG_RANGE_CHARS = 137, WP_MSG_RANGE_COLUMNS = 138, WP_MSG_RANGE_LINE = 139, WP_MSG_RANGE_LINES = 140,
  WP_MSG_RANGE_ROWS = 143,
  WP_MSG_COORD_CHARS = 142,  // cursor, full, page, line, column, to, separator
  WP_MSG_GOTO_LETTERS = 82,
  WP_MSG_SECT_CURRENT = 1083,
  WP_MSG_KIND_REFUSED = 2035,
  WP_MSG_RANGE_TABLES = 2126,
  WP_MSG_RANGE_BAD = 2127,
};
