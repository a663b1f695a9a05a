// Screen forms: full-screen input masks drawn once with the designer and run
// by commands and procedures. A form is a text file of records, one a line,
// whose numbers sit at fixed two-character places; running it fills each
// field into a variable of the project language or, through the module's
// store hook, into a cell or a database field. Every read of a record is
// bounded by the line read; a damaged record draws nothing rather than
// reading past its text.
#pragma once
#include <cstdint>

#include "core/file.h"

enum : int {
  ISCRN_LINE = 298,         // longest record line read
  ISCRN_RECORDS = 100,      // records the designer keeps
  ISCRN_NAME = 31,          // longest field name
  ISCRN_CHOICES = 274,      // longest choice text of a record
  ISCRN_CHOICE_POS = 40,    // choices whose places are remembered
  ISCRN_SEPARATOR = 0x01,   // between a choice field's name and its choices
};

// Messages of the forms and the designer.
enum : int {
  ISCRN_MSG_CONFIRM = 33825,
  ISCRN_MSG_FIELD_COLOURS = 33846,
  ISCRN_MSG_PICK_DELETE = 33847,
  ISCRN_MSG_CHOOSE = 33848,
  ISCRN_MSG_RUN_BUTTONS = 33849,
  ISCRN_MSG_NO_FIELDS = 33850,
  ISCRN_MSG_TEXT_COLOURS = 33851,
  ISCRN_MSG_HINT_FIELD = 33852,
  ISCRN_MSG_HINT_LINE = 33853,
  ISCRN_MSG_VAR_NAME = 33854,
  ISCRN_MSG_HINT_PICK = 33856,
  ISCRN_MSG_HINT_CHOICE = 33857,
  ISCRN_MSG_CHOICE_N = 33858,
  ISCRN_MSG_COLOUR_ASK = 33859,
  ISCRN_MSG_BACKGROUND = 33860,
  ISCRN_MSG_NAME_LINE = 33861,
  ISCRN_MSG_ORDER_ASK = 33862,
  ISCRN_MSG_HINT_ENTER = 33863,
  ISCRN_MSG_HINT_TEXT = 33864,
  ISCRN_MSG_TYPE_TEXT = 33865,
  ISCRN_MSG_DRAW_FIELD = 33866,
  ISCRN_MSG_NEW_FORM = 33867,
  ISCRN_MSG_ORDER = 33868,
  ISCRN_MSG_CHOICE_COLOURS = 33869,
  ISCRN_MSG_DRAW_CHOICE = 33871,
  ISCRN_MSG_LINE = 33872,
  ISCRN_MSG_FRAME_BG = 33873,
  ISCRN_MSG_FRAME_FG = 33874,
  ISCRN_MSG_HIGHLIGHT_COLOURS = 33875,
  ISCRN_MSG_FOREGROUND = 33876,
  ISCRN_MSG_NAME_SHEET = 33878,   // shared message 1110
  ISCRN_MSG_NAME_DATA = 33879,    // shared message 1111
  ISCRN_MSG_REF_NAME = 33880,
  ISCRN_MSG_DESIGN_ROW1 = 33881,
  ISCRN_MSG_DESIGN_ROW2 = 33882,
  ISCRN_MSG_TYPE_VALUE = 33883,
  ISCRN_MSG_PARAM_PREFIX = 33919,
  ISCRN_MSG_PICK_EDIT = 34226,
  ISCRN_MSG_PICK_MOVE = 34227,
  ISCRN_MSG_MOVE_TO = 34228,
  ISCRN_MSG_WIDTH = 34229,
  ISCRN_MSG_FIELD_NAME = 34230,
  ISCRN_MSG_CHOICES_TEXT = 34231,
  ISCRN_MSG_NO_CREATE = 34882,
  ISCRN_MSG_NO_WRITE = 34883,
  ISCRN_MSG_BAD_NAME_FILE = 34884,
  ISCRN_MSG_NO_DELETE = 34887,
  ISCRN_MSG_NO_OPEN = 34889,
  ISCRN_MSG_BAD_FIELD = 34895,
  ISCRN_MSG_CHOICES_LONG = 34896,
  ISCRN_MSG_OFF_SCREEN = 35139,
};

// Calls into the project language and the modules (filled by the program's
// wiring). Fallbacks: no name is valid, no variable exists, nothing stores.
struct IscrnUpcalls {
  // The kind of a folded field name by its first token: 1 a cell or field
  // reference, 2 a range, 3 a name, 0 anything else (no message).
  int (*nameKind)(const char* name);
  // The variable's value as text into out (cap bytes): 1, or 0 when there is
  // no such variable (out empty).
  int (*varText)(const char* name, char* out, int cap);
  // Assigns the text to the variable (created when needed): 1, or 0 after
  // the evaluator's error was shown.
  int (*assign)(const char* name, const char* value);
  // Stores the text into the reference through the module's store hook.
  int (*store)(const char* name, const char* value);
  // The database's field picker: 1 with the picked field's name in out.
  int (*fieldPick)(char* out, int cap);
};
extern IscrnUpcalls iscrnUp;
void iscrnUpcallsReset();

// ---- The record buffer and the file ------------------------------------
extern char iscrnRecord[ISCRN_LINE + 2];  // the record being read or drawn
extern FileRec iscrnFile;                 // the form file of the command
extern char iscrnExtension[5];            // "=is" and the module's digit
extern int iscrnBreaks;                   // break keys seen inside a field edit
extern int iscrnOverflow;                 // the last choice drawing ran out of room
struct IscrnChoicePos {
  int16_t row, col, len;
};
extern IscrnChoicePos iscrnChoicePos[ISCRN_CHOICE_POS];

// The designer's current colours (0..15 each).
struct IscrnColours {
  int frameFg, frameBg;
  int textFg, textBg;
  int fieldFg, fieldBg;
  int line;
  int hiFg, hiBg;
  int normFg, normBg;
};
extern IscrnColours iscrnColours;
void iscrnColoursReset();

// The designer's record list (owned copies).
extern char* iscrnList[ISCRN_RECORDS];
extern int iscrnCount;
void iscrnListFree();

// ---- Records --------------------------------------------------------------
int iscrnFileName();
int iscrnReadRecord();
int iscrnField(int position);
const char* iscrnColText(int number);
const char* iscrnColText2(int number);
// The name field of a type-3 (position 11) or type-5 record (position 17,
// up to the separator) into out (cap bytes); its length.
int iscrnRecordName(const char* record, char* out, int cap);
// The choices of a type-5 record (after the separator), or "".
const char* iscrnRecordChoices(const char* record);

// ---- Drawing (each reads iscrnRecord) -------------------------------------
struct CellRect;
void iscrnDrawAll();
void iscrnDrawRecord();
void iscrnDrawFrame();
void iscrnDrawText();
void iscrnDrawField(const char* value, CellRect* out);
void iscrnDrawLine();
void iscrnClearChoice();
int iscrnDrawChoices(int highlighted, IscrnChoicePos* table, CellRect* out);
int iscrnChoiceIndex(const char* value);
// The nth (1-based) choice word of the record into out; 0 when there is none.
int iscrnChoiceWord(const char* record, int n, char* out, int cap);

// ---- Field names ------------------------------------------------------------
extern char iscrnName[ISCRN_NAME + 1];
char* iscrnFoldName(const char* name);
int iscrnNameKind(const char* name);

// ---- The command, the runner and the designer -------------------------------
void iscrnCommand();
void iscrnRun();
int iscrnFieldEnds();
void iscrnDesign();
// The designer's shutdown step: a changed form goes to a recovery copy.
void iscrnShutdownStep(int fromSignal);
// Forgets the state of the command (tests).
void iscrnReset();
