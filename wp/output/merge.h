// Mail merge: the work areas one merge shares between the reader of merge data
// and the merge loop, the reader of merge data files (one record a line, the
// first naming the fields), and the names of the numbered copies written to
// files. What a reader must not get wrong: names and values are owned copies,
// a record is complete only with one value for each name, and a stop part-way
// through a record never changes the count of names.
#pragma once
#include <cstdint>

#include "core/file.h"

enum {
  WP_MERGE_FIELDS = 200,     // names (and values) a record may hold
  WP_MERGE_LINE = 3098,      // the line buffer
  WP_MERGE_LINE_MAX = 3096,  // characters a data line may hold
  WP_MERGE_FILES = 1000,     // numbered copies 000 to 999
  WP_MERGE_BASE = 8,         // characters of a copy's base name
};

enum {
  WP_MSG_MERGE_QUOTE = 2199,   // a quoted field without its closing quote
  WP_MSG_MERGE_COUNT = 2205,   // a record with another number of values than names
  WP_MSG_MERGE_MANY = 2255,    // more fields than a record may hold
  WP_MSG_MERGE_FILES = 2264,   // the numbered copies are used up
  WP_MSG_MERGE_READ = 34892,   // the data file could not be read
  WP_MSG_MERGE_LOST = 2957,    // "%d": characters of UTF-8 data the code page lacks
};

// The work areas of one merge.
struct WpMergeWork {
  char* names[WP_MERGE_FIELDS];
  char* values[WP_MERGE_FIELDS];
  char line[WP_MERGE_LINE];
  FileRec dataFile;
  FileRec outFile;
  FileRec docFile;
  FileRec asideFile;
};

extern WpMergeWork wpMergeWk;
extern int16_t wpMergeFieldCount;  // index of the last name; -1 none read
extern int16_t wpMergeFromFile;    // 1 values from a data file, 0 from the form
extern int16_t wpMergeDataEnd;     // 1 once the data file has no more records
extern int16_t wpMergeUtf8;        // 1 when the data file is UTF-8: its lines are decoded as read
extern int wpMergeLost;            // characters of the data the code page lacks, merged as '?'

// Clears the tables (freeing what they own), the line and the data-file
// record; no names, data not ended.
void wpMergeClear();
void wpMergeFreeValues();
void wpMergeFreeNames();

// Reads the next data line that holds more than blanks and tabs into the line
// buffer. 1 for a line, or at the end of the file (then wpMergeDataEnd is 1);
// 0 after a read error or an over-long line (message 34892).
int wpMergeReadLine();
// Reads one record into the names (header 1) or the values (header 0). 1 when
// the names were read, or the record has one value for each name.
int wpMergeReadFields(int header);

// The base name of the numbered copies from the master's file stem: its first
// five characters, "_" for the missing ones, then "000". out holds 9 bytes.
void wpMergeBaseName(const char* stem, char* out);
// Puts copy n into positions 6..8 of the base name; 0 from n = 1000 on.
int wpMergeNumber(char* base, int n);

// ---- merge fields in the master's text

enum {
  WP_MERGE_NAME_MAX = 49,     // characters of a field name
  WP_MERGE_COMPUTED = 50,     // characters of a computed field's text
  WP_MSG_MERGE_BADCODE = 2183,  // a code that cannot be in a field name
  WP_MSG_MERGE_LONGNAME = 2184,
  WP_MSG_MERGE_UNKNOWN = 2185,
  WP_MSG_MERGE_NAMES = 2201,  // more field names than a merge may hold
};

// A field name being read code by code, after its 236.
struct WpMergeName {
  char text[WP_MERGE_NAME_MAX + 1];
  int len;
  int skipNext;  // a hyphen code takes the code after it with it
};

// Feeds the code at p (a whole 241 code or 243 mark) to the name; paraEnd: a
// line end here ends a paragraph. 1 to go on, 0 when p is the closing 237,
// else the number of the error that ends the field (2183, 2184).
int wpMergeNameCode(WpMergeName* r, const uint8_t* p, int paraEnd);
// Looks a read name up in the names without regard to case; reg: a name not
// there is added. "+" sets *suppress and is not part of the name. The index,
// -2 for a computed ("=") name, or -1 after showing 2185 or 2201 (through
// wpMergeFieldError).
int wpMergeNameLookup(const char* name, int reg, int* suppress);
// The codes a value goes into the text as: a blank is 228, a character from
// 0xE0 up the literal code 241 1 c 241. The length written; out holds 4 bytes
// for each character of the value.
int wpMergeValueCodes(const char* value, uint8_t* out);
// Shows an error of a field, its text a format given the cursor's section,
// page, line in the page and column.
void wpMergeFieldError(int number);

// ---- numbered copies written to files

enum { WP_MSG_MERGE_EXISTS = 1172 };  // question: the first copy's file exists

// The base name of the copies, in the data folder: set by wpMergeOutName.
extern char wpMergeOutBase[WP_MERGE_BASE + 1];
// Prepares the base name from the master's file stem. When the first copy's
// file exists, question 1172 decides: 1 to go on (first letter), 0 to give up.
int wpMergeOutName(const char* stem);
// Writes the current document as copy n through the safe update, so that a
// failed write leaves an older file of that name as it was. 1 when written;
// 0 from n = 1000 on (2264) or after a failure that was shown.
int wpMergeWriteOut(int n);

// ---- the data file

enum {
  WP_MSG_MERGE_HANDOVER = 1811,    // the word that names the handed-over data
  WP_MSG_MERGE_NO_HANDOVER = 2203, // no data was handed over
  WP_MSG_MERGE_HANDOVER_NAME = 2204,
  WP_MSG_MERGE_BADNAME = 34884,
  WP_MSG_MERGE_NOOPEN = 34889,
};

// Opens the data file named by the print command into wpMergeWk.dataFile:
// "[]" or the hand-over word (1811) take handOver, the data another module
// handed over ("" none: 2203), from the home definition folder with the
// default extension "iff"; any other name is tried with the extensions of
// merge data. 1 when open; 0 after showing why not. A data file the user
// names is read as UTF-8 when it is (wpMergeUtf8); the hand-over comes from
// the program itself and is read as it was written.
int wpMergeOpenData(const char* name, const char* handOver);

// ---- the merge run

enum {
  WP_MSG_MERGE_STOP = 1173,      // question: Escape while copies are written
  WP_MSG_MERGE_NO_CODE = 2215,   // a merge line without its field code
  WP_MSG_MERGE_NO_FIELDS = 2216, // a form merge of a document without fields
  WP_MSG_MERGE_FORM_KEYS = 1139, // the form's two button rows
  WP_MSG_MERGE_FORM_KEYS2 = 1140,
  WP_MSG_MERGE_FORM_NEW = 1141,  // question: empty the form for a new record
  WP_MSG_MERGE_FORM_LEAVE = 1812, // question: end the merge from the form
};

// 1 while a merge prints: the print engine then neither opens nor closes the
// printer, so every copy goes into the one job the merge opened.
extern int16_t wpMergeFlag;

// Reads the merge's parameters from the command stream (source byte, output
// byte, the data file's name, the output name, the copies) and sets the merge
// up on the current document. 0 failed (shown), 1 print to the printer, 2
// print into *outName, 3 write numbered copies.
int wpMergeSetup(int* copies, const char** outName);
// Writes the aside copy of the document into a new file of its own in the
// temporary folder, under the document's own password when it has one. 1 when
// written; the restore deletes it.
int wpMergeSaveMaster();
// One copy for each record: the aside copy loaded, its fields replaced by the
// record's values, printed or written as a numbered copy; until the records
// end, an error, or the user stops.
void wpMergeRun(int copies, int toFiles);
// Undoes the set-up: the document, its name, password, change state, windows
// and cursor as before the merge; the aside copy deleted unless reading it
// back failed (it is then kept and was named in 2213).
void wpMergeRestore(int asideMade);
// Reads the field at the cursor (on its 236): its index, -2 for a computed
// field (its text then in the computed buffer), -1 after an error. With reg new
// names are added; without it the cursor is put back and an unknown name is
// an error.
int wpMergeFieldParse(int reg);
// The text of the last computed field.
const char* wpMergeComputed();
// Sub-operation 1 of the print command: the merge from set-up to restore.
void wpPrintMerge();

// ---- the fill-in form
// Opens the form (first 1: box, button row, scroll-bar level) or empties it
// for a new record (first 0); every value empty. 0 when out of memory.
int wpMergeFormOpen(int first);
// The next record's values: from the data file, or typed in the form. 1 when
// there is a record; 0 at the end of the data, after an error, or when the
// user ends the merge.
int wpMergeFormEdit();
void wpMergeFormPaint();
void wpMergeFormRow(int field, int row);
void wpMergeFormClear();
// The form's key hook for the line editor: the keys that end the edit of a
// field (4), Insert toggling insert mode (1), others left to the editor (3).
struct EdField;
int wpMergeFormKeyHook(EdField* field);
// Takes the form's button row and scroll-bar level away when they are up.
void wpMergeFormClose();
// The field being edited and its screen row.
extern int32_t wpMergeFormField, wpMergeFormRowNo;
