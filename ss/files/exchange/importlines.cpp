// The lines of the file an import reads, for the DIF, SYLK and text readers,
// and the notes the import shows once at its end. A line may be of any length
// up to SS_IMPORT_LINE_MAX bytes; a longer one is skipped and counted, never
// taken for the end of the file. A file that is UTF-8 as a whole is decoded
// line by line, so every reader sees the worksheet's own Windows-1252. A line
// ends at LF, CR LF or a CR alone (the classic Mac form), as other programs
// read text files. The pass over the whole file that finds its coding also
// finds whether its writer quoted every field.
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/textcodec.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/foreign.h"

char* ssImportLine;
SsImportNotes ssImportNotes;

namespace {

enum : long { IL_BLOCK = 65536, IL_EOF_MARK = 26 };

struct ImportLines {
  // The handed text (tests and fuzz targets) in place of the file, when on.
  bool fromText = false;
  std::string text;
  FileRec* file = nullptr;
  long total = 0;     // bytes the readers get: everything but one final byte 26
  long taken = 0;     // bytes taken from the text or the file so far
  std::string block;  // bytes taken and not used yet, from `at`
  size_t at = 0;
  std::string line;
  TcCoding coding = TC_CP1252;
  bool first = true;  // no line read yet: a byte-order mark may stand first
  long lineNo = 0;    // lines of the file passed, skipped ones included
  bool allQuoted = false;  // every non-empty field of the file is quoted
  bool afterCr = false;    // the last line ended at a CR: an LF right after it belongs to it
  bool endCr = false;      // the last line ended at a CR alone
  char breakBefore = '\n';  // the end of the line before the last one read, as a character
};
ImportLines il;

// The shape of a text file, learnt byte by byte in the pass over the whole
// file: whether its writer quoted every field (as python's QUOTE_ALL and
// many database and bank exports do). A field is quoted when a double quote
// opens it after any blanks; a quoted field runs over line ends to its
// closing quote ("" inside it is one quote). Once one non-empty field stands
// unquoted the answer is known.
struct ShapeScan {
  enum State { START, QUOTED, QUOTE_SEEN, AFTER };
  bool anyQuoted = false, unquoted = false;
  State st = START;
  void feed(const char* p, size_t n) {
    for (size_t i = 0; i < n && !unquoted; ++i) field(static_cast<unsigned char>(p[i]));
  }
  void field(unsigned char c) {
    switch (st) {
      case QUOTED:
        if (c == '"') st = QUOTE_SEEN;
        return;
      case QUOTE_SEEN:
        if (c == '"') {
          st = QUOTED;
          return;
        }
        st = AFTER;
        break;
      default:
        break;
    }
    // Between fields: a quote opens one (after a comma, a line end or the
    // blank that separates the fields of a line without commas).
    if (c == '"') {
      st = QUOTED;
      anyQuoted = true;
    } else if (c == ',' || c == '\n' || c == '\r') {
      st = START;
    } else if (c > ' ' && c != 127 && c != 26) {
      unquoted = true;
    }
  }
  // A quote still open at the end is no quoted field: the text reader reads
  // it again as an ordinary one.
  bool allQuoted() const { return anyQuoted && !unquoted && st != QUOTED; }
};

// Up to n bytes of the source at the current place into buf; the count (0
// at the end or after a read error, which ends the data as its end does).
long ilTake(char* buf, long n) {
  if (il.fromText) {
    long left = static_cast<long>(il.text.size()) - il.taken;
    if (n > left) n = left;
    if (n > 0) std::memcpy(buf, il.text.data() + il.taken, static_cast<size_t>(n));
    return n > 0 ? n : 0;
  }
  if (!il.file) return 0;
  int ok = fileRead(n, buf, il.file);
  long got = fileCount > 0 ? fileCount : 0;
  if (!ok && fileStatus != FST_END) return 0;
  return got > n ? n : got;
}

// The block from the next piece of the source: false at its end.
bool ilRefill() {
  il.block.clear();
  il.at = 0;
  long want = il.total - il.taken;
  if (want > IL_BLOCK) want = IL_BLOCK;
  if (want <= 0) return false;
  il.block.resize(static_cast<size_t>(want));
  long got = ilTake(il.block.data(), want);
  il.block.resize(static_cast<size_t>(got));
  il.taken += got;
  if (got == 0) il.total = il.taken;  // a short file or a read error: the data ends here
  return got > 0;
}

// Starts the lines from the first byte: the coding and shape of the whole
// source, and its length without one final byte 26 (the only byte that may
// go unsaid).
void ilStart(long size, int lastByte, TcCoding coding, const ShapeScan& shape) {
  il.total = size - (size > 0 && lastByte == IL_EOF_MARK ? 1 : 0);
  il.taken = 0;
  il.block.clear();
  il.at = 0;
  il.coding = coding;
  il.first = true;
  il.lineNo = 0;
  il.allQuoted = shape.allQuoted();
  il.afterCr = il.endCr = false;
  ssImportNotes = SsImportNotes{};
}

// The next line, its end (LF, CR LF or CR) cut off, decoded, a NUL made a
// blank; null at the end of the data.
char* ilNext() {
  for (;;) {
    il.line.clear();
    // A CR that ended the last line at the end of a block: an LF after it
    // belongs to that line's end.
    if (il.afterCr && (il.at < il.block.size() || ilRefill())) {
      il.afterCr = false;
      if (il.block[il.at] == '\n') ++il.at;
      else il.endCr = true;
    }
    il.breakBefore = il.endCr ? '\r' : '\n';
    il.endCr = false;
    bool any = false, tooLong = false;
    for (;;) {
      if (il.at == il.block.size() && !ilRefill()) break;
      any = true;
      const char* s = il.block.data() + il.at;
      size_t n = il.block.size() - il.at;
      const char* lf = static_cast<const char*>(std::memchr(s, '\n', n));
      const char* cr = static_cast<const char*>(std::memchr(s, '\r', lf ? static_cast<size_t>(lf - s) : n));
      const char* end = cr ? cr : lf;
      size_t part = end ? static_cast<size_t>(end - s) : n;
      if (!tooLong && il.line.size() + part > SS_IMPORT_LINE_MAX) {
        tooLong = true;
        std::string().swap(il.line);
      }
      if (!tooLong) il.line.append(s, part);
      il.at += part + (end ? 1 : 0);
      if (!end) continue;
      if (end == cr) {
        if (il.at == il.block.size()) il.afterCr = true;  // the next block tells
        else if (il.block[il.at] == '\n') ++il.at;
        else il.endCr = true;
      }
      break;
    }
    if (!any) return nullptr;
    ++il.lineNo;
    if (tooLong) {
      if (!ssImportNotes.longLines++) ssImportNotes.firstLong = il.lineNo;
      il.first = false;
      continue;
    }
    std::string& t = il.line;
    if (il.first && il.coding == TC_UTF8) t.erase(0, tcBomLength(t.data(), t.size()));
    il.first = false;
    if (il.coding == TC_UTF8) {
      int lost = 0;
      t.resize(tcFromUtf8InPlace(t.data(), t.size(), &lost));
      ssImportNotes.lost += lost;
    }
    // A line is a terminated text: a zero byte inside stays as a blank.
    for (char& c : t)
      if (!c) c = ' ';
    return t.data();
  }
}

}  // namespace

namespace {

// The shape of bytes that begin a source: a byte-order mark first is no field.
void shapeFeedFirst(ShapeScan* shape, const char* p, size_t n) {
  const size_t bom = tcBomLength(p, n);
  shape->feed(p + bom, n - bom);
}

void ilStartText() {
  const long size = static_cast<long>(il.text.size());
  ShapeScan shape;
  shapeFeedFirst(&shape, il.text.data(), il.text.size());
  ilStart(size, size ? static_cast<unsigned char>(il.text.back()) : -1, tcDetect(il.text.data(), il.text.size()),
          shape);
}

}  // namespace

void ssImportFromText(const char* text, size_t len) {
  il.fromText = text != nullptr;
  il.text.assign(text ? text : "", text ? len : 0);
  il.file = nullptr;
  // Going back to the file keeps the notes of the text just read.
  if (text) ilStartText();
}

int ssImportOpen(FileRec* file) {
  if (il.fromText) {
    ilStartText();
    return 1;
  }
  if (!fileOpen(file, FM_READ)) return 0;
  il.file = file;
  // The coding and the shape are the whole file's: one pass over it before
  // the first line.
  TcScan scan;
  tcScanInit(&scan);
  ShapeScan shape;
  std::string piece(IL_BLOCK, '\0');
  long size = 0;
  int last = -1;
  fileSeek(0, file);
  for (;;) {
    int ok = fileRead(IL_BLOCK, piece.data(), file);
    long got = fileCount > 0 ? fileCount : 0;
    if (!ok && fileStatus != FST_END) got = 0;
    if (got > IL_BLOCK) got = IL_BLOCK;
    if (got == 0) break;
    tcScanFeed(&scan, piece.data(), static_cast<size_t>(got));
    if (size == 0)
      shapeFeedFirst(&shape, piece.data(), static_cast<size_t>(got));
    else
      shape.feed(piece.data(), static_cast<size_t>(got));
    size += got;
    last = static_cast<unsigned char>(piece[static_cast<size_t>(got - 1)]);
    if (got < IL_BLOCK) break;
  }
  fileSeek(0, file);
  ilStart(size, last, tcScanResult(&scan), shape);
  return 1;
}

void ssImportClose() {
  il.file = nullptr;
  std::string().swap(il.block);
  std::string().swap(il.line);
  il.at = 0;
}

int ssImportNextLine() {
  ssImportLine = ilNext();
  return ssImportLine != nullptr;
}

long ssImportLineNo() { return il.lineNo; }

int ssImportAllQuoted() { return il.allQuoted; }

char ssImportBreakBefore() { return il.breakBefore; }

SsImportMark ssImportMark() {
  SsImportMark m;
  m.at = il.taken - static_cast<long>(il.block.size() - il.at);
  m.lineNo = il.lineNo;
  m.first = il.first;
  m.afterCr = il.afterCr;
  m.endCr = il.endCr;
  m.notes = ssImportNotes;
  return m;
}

int ssImportRewind(const SsImportMark& m) {
  if (m.at < 0 || m.at > il.taken) return 0;
  if (!il.fromText && (!il.file || !fileSeek(m.at, il.file))) return 0;
  il.taken = m.at;
  il.block.clear();
  il.at = 0;
  il.lineNo = m.lineNo;
  il.first = m.first;
  il.afterCr = m.afterCr;
  il.endCr = m.endCr;
  ssImportNotes = m.notes;
  return 1;
}

void ssImportNoteCut(int row, int col) {
  SsImportNotes& n = ssImportNotes;
  if (!n.cut++) {
    n.cutRow = row;
    n.cutCol = col;
  }
}

void ssImportNoteOutside(long values) {
  SsImportNotes& n = ssImportNotes;
  if (values <= 0) return;
  if (!n.outside) n.outsideLine = il.lineNo;
  n.outside += values;
}

void ssImportNotesShow() {
  const SsImportNotes& n = ssImportNotes;
  if (n.longLines) ssCoreCalls.errorNumbers(FF_MSG_LONG_LINES, n.longLines, n.firstLong, 0);
  if (n.outside) ssCoreCalls.errorNumbers(FF_MSG_OUTSIDE, n.outside, n.outsideLine, 0);
  if (n.cut) ssCoreCalls.errorNumbers(FF_MSG_CUT, n.cut, n.cutRow, n.cutCol);
  if (n.lost) ssCoreCalls.errorNumber(FF_MSG_LOST_CHARS, n.lost);
}
