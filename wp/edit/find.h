// Find and replace: the n-th occurrence of a pattern forward or backward, in
// the document or inside a character or column block, ignoring case or by
// whole words; replace overwrites each occurrence in place, code by code,
// so the format codes around it stay. The pattern language has one wildcard
// ("?"), the paragraph end ("%P"), the tab ("%T") and the escapes "%%",
// "%?" and "%\"". The two prompts of the command menu and the repeat key
// of the editing loop are here too.
// What a reader must not get wrong: a search may put one cursor marker into
// the text (at the end of the block or stripe searched) and always takes it
// out again; after an argument error the cursor has not moved.
#pragma once
#include <cstdint>

// Search options: the letters of message 87 by position, then the count.
enum {
  WP_SO_FWD = 0, WP_SO_BACK, WP_SO_CASE, WP_SO_WORD, WP_SO_TOP, WP_SO_CONFIRM, WP_SO_BLOCK,
  WP_SO_LETTERS,          // seven option letters
  WP_SO_COUNT = 7,        // the count (0: none given)
  WP_SO_WORDS = 9,
};
struct WpSearchOpts {
  int16_t w[WP_SO_WORDS];
};

// The pattern's positions after the escapes are read.
enum : uint8_t { WP_PAT_CHAR, WP_PAT_ANY, WP_PAT_BLANK, WP_PAT_TAB, WP_PAT_PARA };
struct WpPatPos {
  uint8_t kind;
  uint8_t ch;      // WP_PAT_CHAR: the character (folded when ignoring case)
  uint8_t width;   // characters of the pattern text it took (1 or 2)
};
enum { WP_PAT_MAX = 50, WP_OPT_MAX = 10 };

// The run state of one find or replace (reset at the start of each).
extern int16_t wpFindAtStart;     // the cursor is on the first position of the searched range
extern int16_t wpFindBlockKind;   // 0 whole document, 1 character block, 2 column block
extern int16_t wpFindColLeft, wpFindColRight;  // the stripe of a column block
extern struct WpLineNode* wpFindFirstLine;
extern struct WpLineNode* wpFindLastLine;
extern char wpFindLastRange[256];  // the range text of the last find or replace
// The pattern of the run and its options.
extern WpPatPos wpFindPat[WP_PAT_MAX];
extern int wpFindPatLen;
extern WpSearchOpts wpFindOpts;
// 1 (the start value) lets a forward scan of the whole text pass lines in
// which no match can start without stepping over their codes one by one;
// the cursor and its counts end as the steps would leave them. 0 steps
// over every line.
extern int16_t wpFindPassLines;
// 1 (the start value) lets the line test read 32 bytes at a time on a
// processor that can; 0 keeps it to 16.
extern int16_t wpFindWideLook;

// Parses an option text: 1 when valid (else its message was shown).
int wpSearchOptions(const char* text, WpSearchOpts* opts, int replace);
// Reads the pattern text into wpFindPat (folding when ignoring case).
void wpPatternCompile(const char* text, int ignoreCase);
// 1 when the whole pattern matches at the cursor (the cursor, cx_state and
// the end flags are put back). With replace a match may not cross into
// another table row either.
int wpMatchAt(const WpSearchOpts* opts, int replace);
// Moves by the pattern's positions in the search direction; 0 when a step
// was impossible.
int wpStepOverPattern(const WpSearchOpts* opts);
// Clears the block (its flags too) and sets the kind back to 1.
void wpSearchReset();
// Takes the cursor marker of slot out of its line.
void wpMarkerDrop(int slot);
// The steps through a searched block (0 when the step is refused).
int wpStepInBlockFwd();
int wpStepInBlockBack();
int wpStepInColumnFwd();
int wpStepInColumnBack();

// The command handlers (codes 68 and 73).
void wpFindCmd();
void wpReplaceCmd();
// The menu's prompts: request 3 or 11 (pattern, replacement), 4 or 13
// (find options, replace options). Both leave the answer in the prompter's
// reply and return 0.
int wpPromptSearchText(int type, char* format);
int wpPromptSearchOptions(int type, char* format);
// Key 275: runs the last find or replace again, its line built from
// message 1082 or 1084 and run at once; the loop goes on (6).
int wpRepeatSearch();
// Replace's pieces.
int wpReplaceConfirm(const WpSearchOpts* opts);
void wpReplaceShowMatch(int on);
void wpReplaceOne(const WpSearchOpts* opts);
int wpReplaceCode(int c, int blank);
void wpPutLiteralCode(uint8_t* buffer, int c);

// Fills the command table's find and replace and the search prompts.
void wpSearchInstall();

// ---- the run, shared by find and replace ----------------------------------------------
void wpFindRunReset();
// The step that leads the scan along the searched range (set for each run).
extern int (*wpFindStep)();
void wpFindStepChoose(const WpSearchOpts* o);
// Reads a text parameter of at most max characters into out (max + 1
// bytes): 1, or 0 after message tooLong (out then holds the first max).
int wpFindReadText(char* out, int max, int tooLong);
// The flag byte and the range against the in-block option: 1 to search
// (a block set up when asked), -1 when the block holds nothing, 0 to stop.
int wpFindRange(const WpSearchOpts* o);
// Sets up the searched block: 1 to search, 0 when it holds nothing, -1
// when no marker slot was free; the cursor back where it was unless 1.
int wpFindBlockSetup(const WpSearchOpts* o);
// Notes the cursor as the first position of a backward search's range.
void wpFindRangeStart();
// Scans from the cursor to the next full match: 1 with the cursor on its
// first code, 0 when the range ran out. A find may give passable, the
// matches it may pass on the way (the scan takes those passed off it).
int wpFindScan(const WpSearchOpts* o, int replace, int* passable = nullptr);
// The end of every run: the marker out, the block cleared, cx_lastSearch set.
void wpFindRunEnd(int last);

enum {
  WP_CMD_FIND = 68, WP_CMD_REPLACE = 73,
  WP_MSG_OPT_LETTERS = 87,
  WP_MSG_NEW_PATTERN = 91, WP_MSG_NEW_REPLACEMENT = 105, WP_MSG_NEW_OPTIONS = 89,
  WP_BAR_TEXT = 90, WP_BAR_TEXT_EDIT = 92, WP_BAR_FIND_OPTS = 88, WP_BAR_REPL_OPTS = 163, WP_BAR_CONFIRM = 41,
  WP_MSG_CONFIRM = 41,
  WP_MSG_BAD_COUNT = 2030,
  WP_MSG_NO_RANGE = 2171, WP_MSG_RANGE_UNASKED = 2172,
  WP_MSG_NO_MATCH = 2227,
  WP_MSG_PATTERN_LONG = 2232, WP_MSG_REPLACEMENT_LONG = 2233, WP_MSG_OPTIONS_LONG = 2234,
  WP_MSG_BAD_OPTION = 2236,
  WP_MSG_REPEAT_FIND = 1082, WP_MSG_REPEAT_REPLACE = 1084,
};
