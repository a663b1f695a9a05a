// The lines of the file an import reads, for the DIF, SYLK and text readers,
// and the notes the import shows once at its end. A line may be of any length
// up to SS_IMPORT_LINE_MAX bytes; a longer one is skipped and counted, never
// taken for the end of the file. A file that is UTF-8 as a whole is decoded
// line by line, so every reader sees the worksheet's own Windows-1252.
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
};
ImportLines il;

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

// Starts the lines from the first byte: the coding of the whole source, and
// its length without one final byte 26 (the only byte that may go unsaid).
void ilStart(long size, int lastByte, TcCoding coding) {
  il.total = size - (size > 0 && lastByte == IL_EOF_MARK ? 1 : 0);
  il.taken = 0;
  il.block.clear();
  il.at = 0;
  il.coding = coding;
  il.first = true;
  il.lineNo = 0;
  ssImportNotes = SsImportNotes{};
}

// The next line, its end (LF, or CR LF) cut off, decoded, a NUL made a blank;
// null at the end of the data.
char* ilNext() {
  for (;;) {
    il.line.clear();
    bool any = false, tooLong = false;
    for (;;) {
      if (il.at == il.block.size() && !ilRefill()) break;
      any = true;
      const char* s = il.block.data() + il.at;
      size_t n = il.block.size() - il.at;
      const char* lf = static_cast<const char*>(std::memchr(s, '\n', n));
      size_t part = lf ? static_cast<size_t>(lf - s) : n;
      if (!tooLong && il.line.size() + part > SS_IMPORT_LINE_MAX) {
        tooLong = true;
        std::string().swap(il.line);
      }
      if (!tooLong) il.line.append(s, part);
      il.at += part + (lf ? 1 : 0);
      if (lf) break;
    }
    if (!any) return nullptr;
    ++il.lineNo;
    if (tooLong) {
      if (!ssImportNotes.longLines++) ssImportNotes.firstLong = il.lineNo;
      il.first = false;
      continue;
    }
    std::string& t = il.line;
    if (!t.empty() && t.back() == '\r') t.pop_back();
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

void ilStartText() {
  const long size = static_cast<long>(il.text.size());
  ilStart(size, size ? static_cast<unsigned char>(il.text.back()) : -1, tcDetect(il.text.data(), il.text.size()));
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
  // The coding is the whole file's: one pass over it before the first line.
  TcScan scan;
  tcScanInit(&scan);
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
    size += got;
    last = static_cast<unsigned char>(piece[static_cast<size_t>(got - 1)]);
    if (got < IL_BLOCK) break;
  }
  fileSeek(0, file);
  ilStart(size, last, tcScanResult(&scan));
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
