// Files of other programs: the import command (DIF, SYLK and delimited text
// through a reader table), the export command (a range through a writer
// table chosen by the format kind), the worksheet an import fills, and the
// shared line reader of the text-based readers. The Lotus import and writer
// (ss/files/lotus.h) are reached from here too.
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
};

// Import kinds (command 65) and the readers that fill the sheet the import
// opened, storing cells relative to its cursor (DIF, text) or where the file
// says (SYLK). Each reads its lines through ssImportNextLine, shows its own
// messages and answers 1 when the whole file was read; a null reader refuses
// the kind with message 2065.
enum : int { FF_IMPORT_DIF = 0, FF_IMPORT_SYLK = 1, FF_IMPORT_TEXT = 2, FF_IMPORT_KINDS = 3 };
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
// The next line of the import file into ssImportLine: 1, or 0 at its end.
int ssImportNextLine();
extern char* ssImportLine;
// While set, ssImportNextLine takes its lines from this text (lines end in LF
// or CR LF, a byte 26 ends it) instead of the import file: tests and the fuzz
// targets of the readers. ssImportFromText(nullptr, 0) goes back to the file.
void ssImportFromText(const char* text, size_t len);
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
// The screen width in characters, the longest width an import gives a column.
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
int ssTextRead();
int ssDifWrite(FileRec* file, int wholeSheet, int tempFile);
int ssTextWrite(FileRec* file, int wholeSheet, int tempFile);
int ssDataWrite(FileRec* file, int wholeSheet, int tempFile);
int ssDocWrite(FileRec* file, int wholeSheet, int tempFile);
