// Files of other programs: the import command (DIF, SYLK and delimited text
// through a reader table), the export command (a range through a writer
// table chosen by the format kind), the worksheet an import fills, and the
// lines the text-based readers read (ss/files/exchange/importlines.cpp). The Lotus
// import and writer (ss/files/exchange/lotus.h) are reached from here too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct FileRec;
struct SheetRec;

enum : int {
  FF_MSG_BAD_KIND = 2065,
  FF_MSG_BAD_NAME = 2098,
  FF_MSG_CANNOT_OPEN = 2160,
  FF_MSG_TOO_LARGE = 2006,    // the data would go past the edge of the worksheet
  FF_MSG_CREATE = 2097,       // the export file cannot be made
  FF_MSG_PRINTER_FONT = 2089, // a printer font of the document export cannot be had
  // Notices at the end of an import: what the file held that the worksheet
  // did not take, each said once with a count and where it began.
  FF_MSG_LONG_LINES = 1464,   // lines too long to read were skipped (count, first line)
  FF_MSG_LOST_CHARS = 1465,   // characters the code page lacks were read as ? (count)
  FF_MSG_CUT = 1466,          // texts longer than a cell holds were cut (count, first row, column)
  FF_MSG_OUTSIDE = 1467,      // values past the worksheet's edge were left out (count, first line)
};

// Import kinds (command 65) and the readers that fill the sheet the import
// opened, storing cells relative to its cursor (DIF, text) or where the file
// says (SYLK). Each reads its lines through ssImportNextLine, shows its own
// messages, notes what it leaves out in ssImportNotes and answers 1 when the
// whole file was read; a null reader refuses the kind with message 2065.
// Kind 3 reads a DIF file of the older form, a column in each BOT group.
enum : int { FF_IMPORT_DIF = 0, FF_IMPORT_SYLK = 1, FF_IMPORT_TEXT = 2, FF_IMPORT_DIF_COLUMNS = 3,
             FF_IMPORT_KINDS = 4 };
typedef int (*SsForeignReader)();
extern SsForeignReader ssForeignReaders[FF_IMPORT_KINDS];

// Writers by kind & 15 after the export command's adjustment: 0 DIF, 1
// document, 2 data (delimited; ssCommandCode negated means the blank
// separator, else the comma), 3 text, 4 Lotus (ssLotusWk1 tells the variant).
// Every writer takes the file record built from the typed name, the
// whole-sheet flag and the temporary-file flag (a new uniquely named file in
// the folder of the name), writes the export range (ssRangeSheet,
// ssRangeRow1..2, ssRangeCol1..2) and answers nonzero when the file was
// written, having shown its own messages. A null writer beeps and answers 0.
enum : int { FF_WRITE_DIF = 0, FF_WRITE_DOC = 1, FF_WRITE_DATA = 2, FF_WRITE_TEXT = 3, FF_WRITE_LOTUS = 4,
             FF_WRITERS = 5 };
typedef int (*SsForeignWriter)(FileRec* file, int wholeSheet, int tempFile);
extern SsForeignWriter ssForeignWriters[FF_WRITERS];
// Back to the writers and readers built so far (tests).
void ssForeignTablesReset();

// The default extension of an export format kind ("wks" for unknown kinds).
const char* ssExportExtension(int kind);

// Command 65: import kind byte, file name.
int ssImportCommand();
// The handed-over file named in cmdLineBuffer, read as delimited text when
// the module starts (ssModuleCalls.readForeign): 1 when read.
int ssImportStartup();
// The import file's lines. ssImportOpen opens the file for reading and looks
// at its coding and shape (0 when it cannot be opened); ssImportNextLine puts
// the next line into ssImportLine (1, or 0 at the end): its end cut off (LF,
// CR LF, or a CR alone), in Windows-1252 (a file that is UTF-8 as a whole is
// decoded), a zero byte made a blank. One final byte 26 of the file is no
// line; any other byte is kept. A line longer than SS_IMPORT_LINE_MAX is
// skipped and noted.
// ssImportClose lets the buffers go (the caller closes the file).
constexpr size_t SS_IMPORT_LINE_MAX = size_t{1} << 24;
int ssImportOpen(FileRec* file);
int ssImportNextLine();
void ssImportClose();
extern char* ssImportLine;
// The number of the file's line last read (from 1; skipped lines count).
long ssImportLineNo();
// 1 when every non-empty field of the file stands in double quotes, as a
// writer that quotes all fields leaves it (a file with none quoted: 0).
int ssImportAllQuoted();
// The line end before the line last read, for a text that runs over it: CR
// after a CR alone, else LF (CR LF included).
char ssImportBreakBefore();

// While set, the lines come from this text instead of the import file, read
// as a file of those bytes would be: tests and the fuzz targets of the
// readers. ssImportFromText(nullptr, 0) goes back to the file.
void ssImportFromText(const char* text, size_t len);

// What an import read and the worksheet did not take, reset when the lines
// start and shown by ssImportNotesShow (one notice for each kind of loss).
struct SsImportNotes {
  long longLines = 0, firstLong = 0;        // lines skipped as too long, the first one's number
  long lost = 0;                            // characters read as ?
  long cut = 0, cutRow = 0, cutCol = 0;     // texts cut to the length a cell holds, the first one's cell
  long outside = 0, outsideLine = 0;        // values past the last row or column, the first one's line
};
extern SsImportNotes ssImportNotes;
// A place in the lines, taken after a line was read: ssImportRewind makes
// the line after it the next one again, with the notes as they were there
// (a reader that read on for a quote that never closed). 0 when it cannot.
struct SsImportMark {
  long at = 0, lineNo = 0;  // the byte the next line starts at, and the lines passed
  bool first = true, afterCr = false, endCr = false;
  SsImportNotes notes;
};
SsImportMark ssImportMark();
int ssImportRewind(const SsImportMark& mark);
void ssImportNoteCut(int row, int col);
// Values of the line last read that fell past the worksheet's edge.
void ssImportNoteOutside(long values);
void ssImportNotesShow();
// Command 58: whole-sheet byte, range (when that byte is 0), format kind, file name.
int ssExportCommand();

// The worksheet an import fills: the worksheet named by the file's stem
// (withFolder: its folder and stem), opened with load-or-create; a worksheet
// file of that name is loaded first, so a later save keeps its cells. 0
// after the message; else the open result, with the worksheet current.
int ssForeignSheetOpen(FileRec* file, int withFolder);
// After a read: shows the filled worksheet in the first window, dropping the
// previous empty untitled worksheet when the open result says so.
void ssForeignSheetShow(SheetRec* sheet, int openResult);
// After a failed read: the worksheet goes again, the first window's
// worksheet is current again with the cursor given.
void ssForeignSheetDrop(SheetRec* sheet, int row, int col);

// ---- Shared by the readers and writers of text formats ----------------------
// Creates the export file: the named one, or with tempFile a new uniquely
// named file in the per-user temporary folder (the record then names it). 1,
// or 0 after message 2097 with nothing made.
int ssExportCreate(FileRec* file, int tempFile);
// Closes the export file and deletes it when ok is 0; returns ok.
int ssExportFinish(FileRec* file, int ok);
// The line end of a new export file: LF.
std::string ssLineEnd();
// The characters a stored number takes on the screen in its cell's format,
// with the blank after it: the width an import gives its column at least.
int ssShownWidth(SheetRec* s, int row, int col);
// The display cell (ssCellText's) of worksheet s, when it has no alignment of
// its own: the worksheet's default alignment for its kind, and for a value
// the default format too.
void ssDispDefaults(const SheetRec* s);
// The longest width an import gives a column: the cell columns of the
// window that shows the imported worksheet.
int ssImportWidthLimit();

// An output buffer written out whenever fewer than `reserve` bytes are left
// of its `size`; a failed write is kept and every later one is skipped. With
// utf8 set, the worksheet's Windows-1252 text goes out as UTF-8.
struct SsOutBuf {
  FileRec* file = nullptr;
  std::string data;
  size_t size = 6144, reserve = 500;
  bool failed = false;
  bool utf8 = false;
  void put(const char* text, size_t n);
  void put(const char* text);
  void put(const std::string& text) { put(text.data(), text.size()); }
  void byte(int b);
  // Writes what is held; false once a write failed.
  bool flush();
};

// The readers and writers of this folder's text formats.
int ssSylkRead();
int ssDifRead();
int ssDifReadColumns();
int ssTextRead();
int ssDifWrite(FileRec* file, int wholeSheet, int tempFile);
int ssTextWrite(FileRec* file, int wholeSheet, int tempFile);
int ssDataWrite(FileRec* file, int wholeSheet, int tempFile);
int ssDocWrite(FileRec* file, int wholeSheet, int tempFile);
