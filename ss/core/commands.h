// Prompts and commands that move about the worksheet and its windows: range
// prompts and pointing, the command-mode keys and the command-menu values,
// find, go-to, widths and heights, highlight, window close, column-number
// row, colours and the worksheet index. Answers of prompts are left in the
// shared reply buffer (superReplyText), where the command menu reads them.
#pragma once
#include <cstdint>

struct EdField;
struct EdWork;
struct SheetRec;
struct SsWindow;

// The next byte of the running command's stream (0 when there is none).
int ssParamByte();

// ---- Range prompts and pointing ---------------------------------------------------
// Flags of ssBlockPrompt.
enum : int {
  SS_BP_ROWS = 0x02,        // a number of rows
  SS_BP_COLS = 0x04,        // a number of columns
  SS_BP_ANCHORED = 0x08,    // start anchored
  SS_BP_TYPE_ENDS = 0x10,   // in a count prompt too, a letter or digit ends pointing
  SS_BP_RIGHT = 0x40,       // the anchor one column right of the cursor
  SS_BP_BELOW = 0x80,       // the anchor one row below the cursor
};
extern int16_t ssPointLastRow, ssPointLastCol;
extern int16_t ssPointAnchored, ssPointRowCount, ssPointColCount;
// Range-name listing with F4 while pointing (the name and shape editors
// switch it off while they run).
extern int16_t ssPointNamesAllowed;
// The definition text of the name last chosen from the F4 list.
extern char ssPointNameDefinition[256];

// Asks on the prompt row for a range or a count; the answer is left in the
// reply buffer (empty after Escape, keyCurrent then Escape).
void ssBlockPrompt(int flags, const char* prompt);
// The range prompt with its button row: message shown as information, the
// pointed range text into answer (256 bytes; empty after Escape).
void ssAskRange(int message, char* answer, int extraColumn);
void ssAskRangeAt(int column, const char* trailing, char* answer);
// The pointing loop itself: keyCurrent is the key that started it.
void ssPointRange(int column, const char* trailing, char* answer);
// Edit-line key hooks of the block prompt (range mode, count modes).
int ssBlockKeyRange(EdField* field);
int ssBlockKeyCount(EdField* field);
// The last row of the lists these prompts show: above the message and the
// prompt rows, so that the prompt stays in view.
int ssListBottom();
// The cell under a screen position of a window: 1 when the position lies on
// its visible cells (row and column are set either way, held to the view).
int ssCellAtScreen(const SsWindow* w, int* row, int* col, int screenRow, int screenCol);

// ---- Command-mode keys and menu values ----------------------------------------------
// The module's slot 6: a supervisor result for the key.
int ssCommandKeys(int key);
// The module's slot 11: the value a menu item asks for, into the reply buffer.
int ssMenuValue(int code, char* text);
int ssFrameCommand();        // 34
int ssLabelAlignCommand();   // 29
// Key hook of the full-screen formula editor: F6 points out a range whose
// text is inserted.
int ssFormulaEditKey(EdWork* ed);

// ---- Find ---------------------------------------------------------------------------
int ssFindCommand();         // 21
// Writes the text of an error code (0: the error of the cell last fetched)
// on the prompt row; nothing for 0 and no error.
void ssCellError(int code);
// The last find, for the repeat key: kind (-1 none), range kind, range text
// and search text.
extern int16_t ssFindKind, ssFindRangeKind;
extern char ssFindRangeText[256];
extern char ssFindText[256];

// ---- Go-to ----------------------------------------------------------------------------
int ssGotoCommand();         // 30
// The End-key prompt: a go-to command line in cmdLineBuffer for the key
// pressed after the message; keyCurrent Escape when given up.
void ssEndKeyPrompt(const char* message);
// The worksheet-name prompt: the chosen or typed name in the reply buffer.
void ssSheetPrompt(const char* message);

// ---- Widths and heights -------------------------------------------------------------------
int ssWidthCommand();        // 33
// The current width (kind 0) or height (1) offered in a 10-character field;
// the field's result, the edited text in the reply buffer.
int ssAskWidth(const char* format, int kind);
int ssWidthKeyHook(EdField* field);

// ---- Highlight ---------------------------------------------------------------------------
int ssHighlightCommand();    // 19
// The resume cell of the circular search (row 0: none).
extern int16_t ssCircRow, ssCircCol;

// ---- Window commands and the index -----------------------------------------------------
int ssWindowClose();         // 35
int ssColNumbersCommand();   // 37
int ssColorCommand();        // 39
int ssIndexCommand();        // 57

// Module state of these commands to its start (module start and tests).
void ssCommandsReset();
void ssPointReset();
void ssFindReset();

// Messages of these commands.
enum : int {
  SS_MSG_ACCEL_F10 = 10,
  SS_MSG_POINT_PROMPT = 5,
  SS_MSG_POINT_NAMES = 6,
  SS_MSG_EMPTY_RANGE = 9,
  SS_MSG_RANGE_BUTTONS = 29,
  SS_MSG_BLOCK_BUTTONS = 42,
  SS_MSG_COMMAND = 58,
  SS_MSG_SAVE_BUTTONS = 82,
  SS_MSG_NEXT_ERROR = 1068,
  SS_MSG_INDEX_TITLE = 1074,
  SS_MSG_INDEX_WRITABLE = 1077,
  SS_MSG_INDEX_KEYS = 1078,
  SS_MSG_INDEX_HEADS = 1079,
  SS_MSG_INDEX_CHANGED = 1082,
  SS_MSG_INDEX_MORE = 1100,
  SS_MSG_UNIT_CHARS = 1199,     // 1199 characters, 1200 points, 1201 inches
  SS_MSG_BAD_REF = 2005,
  SS_MSG_FRAME_ROOM = 2948,    // no room for a frame (the number its Part gives lies outside every range)
  SS_MSG_COLOUR = 2015,
  SS_MSG_NO_NAMES = 2017,
  SS_MSG_NO_CIRC = 2027,
  SS_MSG_NOT_FOUND = 2040,      // 2040 + find kind
  SS_MSG_OTHER_SHEET = 2050,
  SS_MSG_NO_NEIGHBOUR = 2076,
  SS_MSG_NOT_NATURAL = 2099,
};
