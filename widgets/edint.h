// Inside the text editor: the text store, the screen and the commands share
// these. The line buffer is padded with the pad character up to ed_maxlen
// (unless nofill is set); its text ends at the last character that is not a
// pad character (edTextLen). Positions and display columns are 1-based.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "widgets/textedit.h"

enum : int {
  EK_F1 = 315, EK_F2 = 316, EK_F3 = 317, EK_F4 = 318, EK_F5 = 319, EK_F6 = 320, EK_F7 = 321, EK_F8 = 322,
  EK_F9 = 323, EK_F10 = 324, EK_SHIFT_TAB = 271, EK_ALT_W = 273, EK_ALT_I = 279, EK_ALT_P = 281,
  EK_ALT_D = 288, EK_ALT_G = 290, EK_ALT_K = 293, EK_ALT_C = 302, EK_SHIFT_F3 = 342, EK_SHIFT_F4 = 343,
  EK_ALT_F2 = 361, EK_ALT_F3 = 362, EK_HOME = 327, EK_UP = 328, EK_PGUP = 329, EK_LEFT = 331,
  EK_RIGHT = 333, EK_END = 335, EK_DOWN = 336, EK_PGDN = 337, EK_INS = 338, EK_DEL = 339,
  EK_CTRL_LEFT = 371, EK_CTRL_RIGHT = 372, EK_CTRL_END = 373, EK_CTRL_HOME = 375, EK_CTRL_C = 739,
  EK_BACKSPACE = 744, EK_TAB = 745, EK_ENTER = 749, EK_CTRL_O = 751, EK_CTRL_V = 758, EK_CTRL_X = 760,
  EK_CTRL_Y = 761, EK_CTRL_Z = 762, EK_ESC = 763, EK_MACRO_RESULT = 769,
};

enum : int {
  EDM_INSERT_WORD = 32794,   // the calculator's insert words (the editor's are the field's)
  EDM_TITLE = 32805,         // title of the editor on a file
  EDM_NEW_TEXT = 32837,      // question: start a new text?
  EDM_FILE_LABEL = 32838,    // status line: before the file's name
  EDM_LEAVE = 32839,         // question: leave without keeping the changes?
  EDM_FIND = 32840,
  EDM_GOTO = 32841,
  EDM_REPL_FIND = 32842,
  EDM_REPL_WITH = 32843,
  EDM_REPL_OPTS = 32844,
  EDM_READ_FILE = 32845,
  EDM_REPL_ASK = 32846,      // question: replace this one?
  EDM_RESULT = 32847,        // status line: the evaluation's result
  EDM_OPT_LETTERS = 32850,   // begins with the two replace option letters
  EDM_WRITE_NAME = 32851,
  EDM_WRITING = 32854,
  EDM_BLOCK_KEYS = 32855,
  EDM_PAGE1_KEYS = 33768, EDM_PAGE1_LABELS = 33769, EDM_PAGE2_KEYS = 33770, EDM_PAGE2_LABELS = 33771,
  EDM_PRINTING = 33842,
  EDM_OVERWRITE = 33918,     // question: the file exists already
  EDM_VIEW_KEYS = 34225,
  EDM_NO_MEMORY = 34826,
  EDM_READ_ONLY = 34874,
  EDM_CANNOT_SAVE = 34877,
  EDM_CANNOT_CREATE = 34882,
  EDM_BAD_NAME = 34884,
  EDM_CANNOT_OPEN = 34889,
  EDM_READ_FAILED = 34892,
  EDM_NO_ROOM = 35024,
  EDM_NOT_FOUND = 35025,
  EDM_REOPEN_FAILED = 35127,
  EDM_BAD_PATTERN = 35134,
  EDM_LONG_LINES = 35142,    // question: lines longer than 255 characters are cut
  EDM_LONG_TYPED = 35143,    // question: lines longer than the editor's line length
  EDM_LOST_CHARS = 35137,    // question: characters read as "?" in changed lines
  EDM_CANNOT_KEEP = 35145,   // a byte the editor cannot keep, and its line
};

extern EdWork* edActive;

// A line's bytes as its file held them, kept beside a line whose text would
// not give them back when written (a tab, trailing blanks, a character read
// as "?", a line longer than 255, another line end than the file's own). It
// lives while the line's text is the one read: a change drops it.
struct EdRaw {
  int32_t len;    // bytes of the line, its line end not counted; they follow the record
  int16_t lost;   // characters of it that the text shows as "?"
  uint8_t end;    // ED_END_*
};
enum : uint8_t { ED_END_NONE, ED_END_LF, ED_END_CRLF };
// A NUL of the file is shown as this character.
enum : unsigned char { ED_NUL_SHOWN = 0xA4 };

// ---- the store (textedit.cpp)
char edPadChar(const EdWork* w);
int edTabWidth();
int edTabExpand();
int edInsertOn();
int edPrintable(int k);  // a character typed into the text, not a command
int edTextLen(const EdWork* w);
void edPadLine(EdWork* w);
const char* edLineText(const EdWork* w, int32_t n);
int edStoreLine(EdWork* w);
void edLoadLine(EdWork* w, int32_t n);
int edInsertLine(EdWork* w, const char* text, int32_t n);
void edRemoveLine(EdWork* w, int32_t n);
int edSplitText(EdWork* w, const char* text, int32_t after);
char* edJoinCaller(EdWork* w);
// Reads a file's lines in at the current line: own 1 for the file being
// edited (its bytes are kept for writing back), 0 for a file read into it.
int edLoadFile(EdWork* w, FileRec* f, int own);
// Drops line n's kept bytes, counting its characters read as "?" as lost.
void edRawDrop(EdWork* w, int32_t n);
// Frees every line's kept bytes (a new text).
void edRawsFree(EdWork* w);
// Line n as the file takes it, appended to out: its kept bytes, or its text
// in the file's coding with NUL put back. Returns the line end kept with the
// bytes (ED_END_NONE for a file's last line that had none), or -1 when the
// file's own line end applies.
int edLineBytes(const EdWork* w, int32_t n, std::string& out);
// Line n as the printer takes it: a NUL as ^@.
void edLinePrintable(const EdWork* w, int32_t n, std::string& out);
void edReportNoMemory(EdWork* w);
void edShowErrorMsg(EdWork* w, int msg);
void edShowErrorText(EdWork* w, const char* text);
// Message n formatted with one text argument cut to 45 characters.
void edShowErrorArg(EdWork* w, int msg, const char* arg);

// ---- the screen
int edDisplayCol(const EdWork* w, int pos);
int edPosOfCol(const EdWork* w, int col);
int edDisplayLen(const char* text);
void edSetCursor(EdWork* w, int32_t line, int pos, int page, int keepcol);
void edDrawLines(EdWork* w, int32_t first, int32_t n);
void edRedraw(EdWork* w);
void edStatusLine(EdWork* w);
void edRepaint(EdWork* w);
void edScrollBy(EdWork* w, int32_t dlines, int dcols);
// The movement keys, mouse and scroll codes; 0 when k is none of them.
int edMoveKey(EdWork* w, int k);
void edPlaceCursor(EdWork* w);
void edClearPromptRow();

// ---- the commands (edcmd.cpp)
int edPrompt(EdWork* w, int msg, char** answer);
// Runs the command of key k (multi-line editors); 0 when k is no command.
int edCommand(EdWork* w, int k);
int edFind(EdWork* w, int report, int pattern);
void edReplace(EdWork* w, int pattern);
int edMarkBlock(EdWork* w);
void edBlockFree(EdWork* w);
void edWriteOut(EdWork* w, int print);
void edCmdReset();
// The text becomes the keystroke macro of key 769.
void edResultMacro(const char* text);
// The colour of the lines of a marked block.
int edBlockAttrOf(const EdWork* w);
