// Cell entry: the store-value command every typed entry, procedure and command
// line stores a cell through, and the small tests the entry loop makes on
// texts and keys.
#pragma once
#include <cstdint>

struct SheetRec;

// Messages of cell entry.
enum : int {
  SS_MSG_EDIT_EMPTY = 2021,    // nothing to edit in an empty cell
  SS_MSG_LOCKED = 2022,        // the cell is locked
  SS_MSG_NOT_NUMBER = 2081,    // the text does not give a number
};

// Sub-operations of the store-value command (command 201).
enum : int {
  SS_SET_DATE = 0,       // 0, 1, 2: dates of format types 10, 11, 12
  SS_SET_TIME = 4,       // 4, 5: times of format types 14, 15
  SS_SET_LABEL = 6,
  SS_SET_FORMULA = 7,
  SS_SET_NUMBER = 8,
};

// Display format types (bits 6-9 of the attribute word) entry sets.
enum : int { SS_FMT_CURRENCY = 3, SS_FMT_PERCENT = 4, SS_FMT_DATE = 10, SS_FMT_TIME = 14 };
constexpr uint16_t SS_FMT_TYPE_MASK = 0x03C0;
inline int ssFormatType(uint16_t attr) { return (attr >> 6) & 0x0F; }

// The store-value command: a sub-operation byte and a value parameter from
// the command stream, stored into the current cell. 1 stored, 0 not.
int ssSetCellCommand();
// 1 when every character of text is a decimal digit (an empty text as well).
int ssIsDigits(const char* text);
// 1 when the current key is one of the keys that move the cursor out of a
// field being typed.
int ssIsMoveKey();

// More messages of cell entry.
enum : int {
  SS_MSG_SEALED = 2019,        // the worksheet's formulas are sealed
  SS_MSG_FORMULA_LONG = 2020,  // a formula of more than 1000 characters
  SS_MSG_TEXT_LEFT = 2162,     // text is left over after the formula
  SS_MSG_QUOTE_LOST = 2164,    // a quoted text does not read back as typed
};

// Menu words of the entry command lines: "enter", then the kind.
enum : int {
  SS_WORD_ENTER = 14,
  SS_WORD_NUMBER = 15,
  SS_WORD_LABEL = 16,
  SS_WORD_FORMULA = 17,
  SS_WORD_DATE = 18,     // format type 10
  SS_WORD_DATE2 = 19,    // format type 11
  SS_WORD_DATE3 = 20,    // format type 12
  SS_WORD_TIME = 41,     // format type 14
  SS_WORD_TIME2 = 42,    // format type 15
};

// The cell-entry loop. mode 0 menu mode, 1 an empty label at once, 2 an
// empty number at once, 3 edit the current cell in place. Results: 1 "/"
// (command mode), 2 a command line is ready in cmdLineBuffer, 3 Escape
// (command mode), 5 nothing to do or a key for the command layer.
int ssEntryLoop(int mode);
// 1 when the last pass of the loop ended with the slash.
extern int16_t ssEntrySlash;
// Command 204: the loop in edit mode.
int ssEntryCommand();
// Edits a formula in the full-screen editor and stores it in the current
// cell; null edits the cell's present formula. 1 stored.
int ssFormulaEdit(const char* text);
// A text on the prompt row from a column, the rest of the row cleared.
void ssEntryPrompt(const char* text, int column);
void ssEntryPromptMsg(int n, int column);
// 1 when a text quoted for a command line reads back as the text.
int ssQuotedReadsBack(const char* quoted, const char* text);

// ---- The cursor ------------------------------------------------------------------
// Moves the cursor for the current key (keyCurrent); 1 when it was a cursor
// key, 0 when the key is not one.
int ssCursorKey();
// Moves the current cell by the given amounts, held to the worksheet and the
// titles, scrolling the window so that it stays visible.
void ssCursorMove(int rowDelta, int colDelta);
// The key function of the expression language: 1 when the key moved the
// cursor; error 13 outside a procedure or while cells are entered or
// recalculated.
int ssCursorKeyFunction();
// The cell the pseudo key 0xFFFF sends the cursor to.
extern int ssTargetRow, ssTargetCol;
// Messages of the special-keys help: a title and pages of two lines each, a
// second set while voice commands are on.
enum : int {
  SS_MSG_KEYS_TITLE = 1090,
  SS_MSG_KEYS_FIRST = 1091,   // 1091..1098
  SS_KEYS_PAGES = 4,
  SS_MSG_KEYS_VOICE_TITLE = 1356,
  SS_MSG_KEYS_VOICE_FIRST = 1357,  // 1357..1370
  SS_KEYS_VOICE_PAGES = 7,
};
// The special-keys help (F2): a title and pages of two lines below the work
// area, F2 turning the pages; any other key ends it and stays the current key.
void ssKeyHelp();
// One line of that help: a message from column 1 of a screen row, the rest of
// the row cleared.
void ssKeyHelpLine(int message, int row);

// ---- The worksheet's functions of the expression language --------------------------
// Fills the evaluator's and the module's hook slots with them; Remove puts
// back what was there.
void ssCalcFunctionsInstall();
void ssCalcFunctionsRemove();
// Matches a criteria pattern against a text, case ignored: "*" matches the
// rest, "?" any one character.
int ssWildMatch(const char* pattern, const char* text);
// The criteria test of the database form of the statistics: 0 holds, 1 not.
int ssCriterionTest(void* critOwner, int critRow, int critCol, void* dataOwner, int dataRow, int dataCol,
                    int rowOffset);
// Stores the value on top of the evaluator's stack into a cell: 1 stored;
// 0 with error 39 for a locked cell, or a formula outside a procedure.
int ssCellPut(SheetRec* sheet, int row, int col);
