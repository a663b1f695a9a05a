// Lotus 1-2-3 worksheet files (WKS, release 1A, and WK1, release 2): the
// formula translation in both directions, the reader that builds a worksheet
// from a file and the writer of a range. Records are a 4-byte head (type,
// body length, little-endian) and the body; every reader bounds what it
// decodes by the body it read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct FileRec;
struct SheetRec;

// Messages of the Lotus commands (the worksheet overlay).
enum : int {
  LT_MSG_BEYOND = 1034,        // a cell lies beyond row 8192 or column 256
  LT_MSG_FORMULA_LABEL = 1110, // notice: how many formulas were written as labels, the first
  LT_MSG_NAME_ASK = 1269,      // a range name that cannot be used: type another
  LT_MSG_SEALED = 2029,
  LT_MSG_CANNOT_OPEN = 2033,
  LT_MSG_DAMAGED = 2034,
  LT_MSG_READ = 2035,
  LT_MSG_TOO_LARGE = 2036,
  LT_MSG_NOT_CURRENT = 2039,
  LT_MSG_NAME_OUTSIDE = 2071,
  LT_MSG_REF_OUTSIDE = 2072,
  LT_MSG_NOT_EXPRESSIBLE = 2073,
  LT_MSG_WRITE = 2093,
  LT_MSG_CREATE = 2100,
  LT_MSG_CHARS_READ = 1465,     // notice: characters the worksheet cannot hold were read as ? (count)
  LT_MSG_CHARS_WRITTEN = 1474,  // notice: characters the file cannot hold were written as ? (count)
};

// The WK1 flag shared by the reader, the writer and the foreign-file
// commands: 0 the WKS variant, 1 WK1.
extern int16_t ssLotusWk1;

// Row limit of the variant (WKS 2048, WK1 8192) and the column limit.
inline int lotusRowLimit() { return ssLotusWk1 ? 8192 : 2048; }
enum : int { LT_COLS = 256, LT_ROWS_MAX = 8192, LT_RECORD_MAX = 1580 };

// Export errors of the formula translation.
enum : int { LT_ERR_NOT_EXPRESSIBLE = 37, LT_ERR_OUTSIDE = 40 };

// ---- Character and format tables (kp_res.qrf items 19, 20 and 21) ----------
// Loaded once per run; 1 when the three tables are there. Without the
// resource file every byte stands for itself and every format is general.
int lotusTablesLoad();
// Translates a text in place from the Lotus character set (In) or into it
// (Out), up to its zero or the first byte translated to 0; returns the end.
char* ssLotusCharsIn(char* text);
char* ssLotusCharsOut(char* text);
// The character pages of Lotus files. The export writes the DOS page that
// LibreOffice (437) and gnumeric (850) read alike (item 20); the import
// reads a file in that page (item 19) or, for a file written by an older
// version of the program, in the Latin-1 form those versions wrote (item
// 22), whichever reads more of the file's bytes above 127 as letters
// (lotusPageOfTexts, given those bytes of its texts). ssLotusCharsIn reads
// in the page lotusReadingPage chose.
enum : int { LT_PAGE_DOS = 0, LT_PAGE_OLDER = 1 };
int lotusPageOfTexts(const std::string& highBytes);
void lotusReadingPage(int page);
// Characters translated to "?" (none in the other page) since the last reset.
long lotusCharsLost();
void lotusCharsLostReset();
// The cell format word (attribute word of numbers and formulas) of a Lotus
// format byte.
uint16_t lotusFormatWord(int formatByte);
// The Lotus format byte of a format word and a kind word (18.113's table).
int ssLotusFormatByte(uint16_t attr, uint16_t kind);
// 1 when the format word shows a date (the serial-day shift applies).
int lotusIsDate(uint16_t attr);
// Lotus day counts include 29 February 1900; ours do not.
double lotusDayIn(double v);
double lotusDayOut(double v);

// ---- Formula translation -------------------------------------------------------
// The range text (calcRangeText) of 1-based positions, bit 15 marking an
// absolute part.
std::string lotusRangeText(int r1, int r2, int c1, int c2);
// Lotus byte code (len bytes) of the formula in the 1-based cell row, col into
// the program's formula text: 1 with the text in out, 0 (result 3) when a
// code has no translation, the code is damaged, or the text would pass 1023
// bytes or 50 pieces.
int ssLotusFormulaText(const uint8_t* code, size_t len, int row, int col, std::string& out);
// The program's formula text of the cell row, col of the current worksheet
// into Lotus byte code (end code 3 included) for the variant of ssLotusWk1:
// 1, or 0 with *error 37 (cannot be expressed) or 40 (reference outside).
int ssLotusFormulaCode(const char* text, int row, int col, std::string& code, int* error);

// ---- Import and export -------------------------------------------------------------
// Reads the open Lotus file into the current worksheet: 1 when the stream was
// read up to its end record, 0 after the message (or after Escape at the
// name prompt, without one).
int ssLotusRead(FileRec* file);
// Reads len bytes of a Lotus file held in memory into the current worksheet
// (tests and the fuzz target); as ssLotusRead.
int ssLotusReadBytes(const uint8_t* data, size_t len);
// Command 64: WK1 byte, file name.
int ssLotusImportCommand();
// The writer of export kinds 4 and 5: the export range of the working sheet
// (ssRangeSheet, ssRangeRow1..2, ssRangeCol1..2) into the named file. Nonzero
// when the file was written; shows its own messages.
int ssLotusExport(FileRec* file, int wholeSheet, int tempFile);
// Writes the whole record sequence to an open file: 1, or 0 after 2093.
int ssLotusWrite(FileRec* file);
// Shows a warning of the writer (a name skipped, a formula written as a
// label); tests record them.
extern void (*ssLotusWarn)(const char* text);
