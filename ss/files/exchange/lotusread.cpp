// The Lotus import: the character and format tables, the record reader that
// fills the current worksheet, and command 64. Every record body is decoded
// only as far as it goes (the rest of the image stays zero), and each record
// that is shorter than its fixed part is refused as damage.
#include <cmath>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/res.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_text.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/token.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/exchange/lotus.h"

// Turns a stream of Lotus records into the cells, range names, column widths and settings of the
// current worksheet. ssLotusRead and ssLotusReadBytes differ just in the source they set; readWith
// then loads the tables, runs the import and reports. The run goes over the texts once to choose a
// character page, then takes record after record from LtReader and hands each to the member that
// decodes it. The tables, the page in use and the count of lost characters sit in lt, which the
// writer shares through the lotus functions, so page and count must be set before texts are
// translated.
int16_t ssLotusWk1;

// ---- Tables ----------------------------------------------------------------------

namespace {

enum : int { RES_CHARS_IN = 19, RES_CHARS_OUT = 20, RES_FORMATS = 21, RES_CHARS_OLDER = 22 };

// The member reading points into this same object, so a copied LtTables would still read through
// the original's pages.
struct LtTables {
  bool tried = false, loaded = false;
  uint8_t in[256], out[256], older[256];
  uint16_t format[128];
  const uint8_t* reading = in;  // the page of the file being read: in or older
  long lost = 0;                // characters read or written as "?" since lotusCharsLostReset
};
LtTables lt;

// Maps every byte to itself and every format to 0, so that texts still pass through unchanged when
// the resource file can't be used.
void tablesPlain() {
  for (int i = 0; i < 256; ++i) lt.in[i] = lt.out[i] = lt.older[i] = static_cast<uint8_t>(i);
  for (uint16_t& f : lt.format) f = 0;
}

}  // namespace

// Tries the load once and answers later calls from the remembered outcome. The plain tables go in
// first, so a failed load still leaves usable contents.
int lotusTablesLoad() {
  if (lt.tried) return lt.loaded;
  // Set before the work, so that a missing file is not searched for again at each translated text.
  lt.tried = true;
  tablesPlain();
  FileRec f;
  std::memset(&f, 0, sizeof f);
  f.handle = -1;
  if (!fileFindSys("kp_res.qrf", &f, 2, nullptr)) return 0;
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  uint8_t* older = nullptr;
  uint8_t* fmt = nullptr;
  int nIn = resLoad(&in, f.path, RES_CHARS_IN);
  int nOut = resLoad(&out, f.path, RES_CHARS_OUT);
  int nOlder = resLoad(&older, f.path, RES_CHARS_OLDER);
  int nFmt = resLoad(&fmt, f.path, RES_FORMATS);
  // All four resources are needed before any is copied; a partial set would mix plain and loaded
  // tables.
  if (nIn >= 256 && nOut >= 256 && nOlder >= 256 && nFmt >= 128) {
    std::memcpy(lt.in, in, 256);
    std::memcpy(lt.out, out, 256);
    std::memcpy(lt.older, older, 256);
    for (int i = 0; i < 128; ++i) lt.format[i] = memGetUShort(fmt + 2 * i);
    lt.loaded = true;
  }
  // The buffers go in either case, since lt holds its own copy of the bytes.
  memFree(&in);
  memFree(&out);
  memFree(&older);
  memFree(&fmt);
  return lt.loaded;
}

// Translates the text in place, one byte for one byte, and returns the position of its ending
// zero. The table argument points into lt, so it is filled by the load here even if the caller
// took it earlier.
static char* charsThrough(char* text, const uint8_t* table) {
  lotusTablesLoad();
  unsigned char* p = reinterpret_cast<unsigned char*>(text);
  for (; *p; ++p) {
    const unsigned char was = *p;
    *p = table[was];
    // A question mark that stood in the text already is no loss; one that replaces another
    // character is.
    if (*p == '?' && was != '?') ++lt.lost;
    // A table entry of 0 ends the text at this point, so the result can be shorter than the input.
    if (!*p) break;
  }
  return reinterpret_cast<char*>(p);
}

char* ssLotusCharsIn(char* text) { return charsThrough(text, lt.reading); }
char* ssLotusCharsOut(char* text) { return charsThrough(text, lt.out); }

// The count runs on across calls, for reading and writing alike, until it is reset; an import and
// an export each reset it before their own texts.
long lotusCharsLost() { return lt.lost; }
void lotusCharsLostReset() { lt.lost = 0; }

// Takes a vote over the bytes and returns the page that makes letters of more of them. An empty
// string or a tie gives the DOS page.
int lotusPageOfTexts(const std::string& highBytes) {
  lotusTablesLoad();
  // A byte counts for the page that reads it as a letter where the other
  // page does not: 0x82 is a letter (e acute) only in the DOS page, 0xF6 (o
  // diaeresis) only in the older form; 0xE1 reads as a letter in both.
  auto letter = [](unsigned char c) {
    // The class table decides when there is one. Otherwise the fixed ranges are the letters of
    // Windows-1252, where 0xD7 and 0xF7 are the multiplication and division signs.
    if (chrClassTable) return (chrClassTable[c] & 0x0006) != 0;
    return (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A ||
           c == 0x9C || c == 0x9E || c == 0x9F;
  };
  long dos = 0, older = 0;
  for (char ch : highBytes) {
    const unsigned char b = static_cast<unsigned char>(ch);
    // The test is made on the translated byte, as each page puts the same file byte on a different
    // character.
    const bool inDos = letter(lt.in[b]), inOlder = letter(lt.older[b]);
    if (inDos && !inOlder) ++dos;
    if (inOlder && !inDos) ++older;
  }
  return older > dos ? LT_PAGE_OLDER : LT_PAGE_DOS;
}

// Changes what ssLotusCharsIn does from now on; the table for writing is not affected.
void lotusReadingPage(int page) { lt.reading = page == LT_PAGE_OLDER ? lt.older : lt.in; }

// The mask drops bit 0x80, which cell() takes as the lock flag, and keeps the index within the 128
// entries.
uint16_t lotusFormatWord(int formatByte) {
  lotusTablesLoad();
  return lt.format[formatByte & 0x7F];
}

// The kind sits in bits 6 to 9 of the format word, the same field that ssLotusFormatByte switches
// on.
int lotusIsDate(uint16_t attr) {
  int kind = (attr >> 6) & 0x0F;
  return kind == FMT_K_DATE1 || kind == FMT_K_DATE2 || kind == FMT_K_DATE3 || kind == FMT_K_TIME12 ||
         kind == FMT_K_TIME24;
}

// Lotus counts a 29 February 1900 as day 60, a day that did not exist, so its later days are one
// too high. Day 61 comes in as 60 and goes out as 61 again; day 59 is the same on both sides.
double lotusDayIn(double v) { return v >= 61 ? v - 1 : v; }
double lotusDayOut(double v) { return v >= 60 ? v + 1 : v; }

// ---- The reader --------------------------------------------------------------------

namespace {

enum : int {
  REC_BOF = 0, REC_EOF = 1, REC_CALCMODE = 2, REC_CALCORDER = 3, REC_WINDOW1 = 7, REC_COLW1 = 8,
  REC_NAME = 11, REC_BLANK = 12, REC_INTEGER = 13, REC_NUMBER = 14, REC_LABEL = 15, REC_FORMULA = 16,
  REC_PROTEC = 36, REC_LABELFMT = 41, REC_CALCCOUNT = 47, REC_STRING = 51, REC_NNAME = 71,
};
// NEXT_END_OF_DATA means the bytes ran out before a whole record was there. The import treats that
// as damage, because a good file stops at its end record.
enum : int { NEXT_OK = 0, NEXT_READ = 1, NEXT_DAMAGED = 2, NEXT_END_OF_DATA = 3 };
// The image is the format byte with column and row (5 bytes), the 8 value bytes and 256 more,
// enough for a label's text.
enum : int { LABEL_KEEP = 239, IMAGE_BYTES = 5 + 8 + 256 };
enum : uint16_t { KIND_NUMBER = 0x48, KIND_FORMULA = 0x88, KIND_LABEL = 0x20 };

// Where the records come from: an open file or bytes in memory.
struct LtSource {
  // When this is null the bytes come from data and size instead.
  FileRec* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  // Reads up to n bytes: the count, or -1 on a read error.
  long read(uint8_t* to, long n) {
    if (!file) {
      // Gives what is left when fewer than n bytes remain, and 0 at the end, which fill() takes as
      // the end of the source.
      size_t k = size - at < static_cast<size_t>(n) ? size - at : static_cast<size_t>(n);
      if (k) std::memcpy(to, data + at, k);
      at += k;
      return static_cast<long>(k);
    }
    // A full read gives n. A short one is fine if the file simply ended, and then fileCount tells
    // how many bytes arrived; any other status is an error.
    if (fileRead(n, to, file)) return n;
    return fileStatus == FST_END ? fileCount : -1;
  }
};

// A window sliding over the source. The buffer holds the largest accepted record with its 4 byte
// head, so a record lies in one piece. The pointer body leads into buf and is good only until the
// next call of next(), which may move the bytes.
struct LtReader {
  LtSource src;
  uint8_t buf[LT_RECORD_MAX + 4];
  long have = 0;      // bytes in buf
  long pos = 0;       // start of the current record
  long curLen = -1;   // body length of the current record (-1 none yet)
  int type = 0;
  const uint8_t* body = nullptr;
  int len = 0;
  bool ended = false;  // the source has no more bytes

  // Moves the unread rest to the front and reads until the buffer is full or the source has ended.
  // Returns 0 only for a read error; reaching the end is no failure here.
  int fill() {
    long keep = have - pos;
    if (keep > 0 && pos > 0) std::memmove(buf, buf + pos, static_cast<size_t>(keep));
    have = keep < 0 ? 0 : keep;
    pos = 0;
    while (!ended && have < static_cast<long>(sizeof buf)) {
      long got = src.read(buf + have, static_cast<long>(sizeof buf) - have);
      if (got < 0) return 0;
      if (got == 0) ended = true;
      have += got;
    }
    return 1;
  }
  // Steps to the next record.
  int next() {
    // The step over a record is put off until the following call, so its body stays in place while
    // it is decoded. A record with a 2 byte body moves pos on by 6.
    if (curLen >= 0) pos += 4 + curLen;
    // Without this, a call after a failed one would step over the same record twice.
    curLen = -1;
    if (have - pos < 4 && !fill()) return NEXT_READ;
    if (have - pos < 4) return NEXT_END_OF_DATA;
    type = memGetUShort(buf + pos);
    int n = memGetUShort(buf + pos + 2);
    // Checked before the body is fetched, since a longer record could not fit in buf however often
    // it was refilled.
    if (n > LT_RECORD_MAX) return NEXT_DAMAGED;
    if (have - pos < 4 + n && !fill()) return NEXT_READ;
    if (have - pos < 4 + n) return NEXT_END_OF_DATA;
    curLen = n;
    len = n;
    // Set after the possible refill, which puts pos back to 0 and moves the record.
    body = buf + pos + 4;
    return NEXT_OK;
  }
};

// The decoded cell image of a record: the body from offset 1 on, zero-filled.
struct LtImage {
  // The lowest 7 bits choose the format, bit 0x80 is the lock.
  int format;
  // Counted from 0 as in the file; store() adds 1.
  int col, row;
  uint8_t value[8];
  // Starts at the same offset as value: numbers use the one, labels the other. The 8 spare bytes
  // stay zero and end a text that fills all 256.
  char text[256 + 8];
};

// Copies the body into a zeroed block first, so the fields of a short record read as 0 and nothing
// is read past its end.
void imageDecode(const uint8_t* body, int len, LtImage* im) {
  uint8_t raw[IMAGE_BYTES + 8] = {};
  std::memcpy(raw, body, static_cast<size_t>(len < IMAGE_BYTES ? len : IMAGE_BYTES));
  im->format = raw[0];
  im->col = memGetUShort(raw + 1);
  im->row = memGetUShort(raw + 3);
  std::memcpy(im->value, raw + 5, 8);
  std::memset(im->text, 0, sizeof im->text);
  std::memcpy(im->text, raw + 5, 256);
}

struct LtReadImport {
  LtReader r;
  SheetRec* sheet = nullptr;
  // Index 1 is the first column. The widths are gathered here from the records and given to the
  // sheet in one go after a good import.
  int16_t widths[LT_COLS + 1];
  bool formulas = false;
  int error = 0;  // message to show, 0 none (a cancelled name prompt)

  // Returns false so that a caller can stop with it directly. With 0 the import ends without a
  // message from readWith.
  bool fail(int message) {
    error = message;
    return false;
  }

  // Stores one cell at the image's position; the kind word and format word
  // as the record gives them.
  bool store(int recType, const LtImage& im, double value, const char* text, uint16_t kind, uint16_t attr) {
    int row = im.row + 1, col = im.col + 1;
    // A cell outside the Lotus grid ends the whole import; it is not skipped.
    if (row < 1 || row > LT_ROWS_MAX || col < 1 || col > LT_COLS) return fail(LT_MSG_BEYOND);
    if (recType == REC_FORMULA) {
      // The text made from the Lotus code goes through the normal compiler, which leaves its
      // tokens in calcCodeBuf.
      int n = ssFormulaCompile(text, 1);
      const uint8_t* code = calcCodeBuf;
      static const uint8_t kDeleted[2] = {SS_OP_DELETED, 0};
      // A formula that does not compile or fails the check is stored as the two byte deleted code.
      // The cell keeps the result from the file and the import goes on.
      if (n <= 0 || !ssCodeCheck(calcCodeBuf, static_cast<size_t>(n))) {
        code = kDeleted;
        n = 2;
      }
      if (!ssCellStore(sheet, row, col, 0, reinterpret_cast<const char*>(code), kind, attr, n)) return fail(0);
      formulas = true;
      // The fetch gives access to the stored cell, so that the file's result and its result kind
      // can be put in without a calculation.
      ssCellFetch(sheet, row, col);
      if (ssFetchCell && (ssFetchCell->kind & SK_CONTENT) == SK_FORMULA) {
        SsFormulaCell* f = ssFormula(ssFetchCell);
        f->attr = attr;
        f->result.num = value;
      }
      return true;
    }
    if (!ssCellStore(sheet, row, col, value, text, kind, attr, 0)) return fail(0);
    if (attr & SA_FORMAT_ONLY) {
      ssCellFetch(sheet, row, col);
      if (ssFetchCell && (ssFetchCell->kind & SK_CONTENT) == SK_NUMBER) ssNumber(ssFetchCell)->attr = attr;
    }
    return true;
  }

  // The record type must lie between BLANK and FORMULA, because it indexes the table of least
  // lengths: NUMBER is 14, so entry 2 asks for 13 bytes, 5 for the head and 8 for the value.
  bool cell() {
    static const int kMin[] = {5, 7, 13, 6, 15};  // BLANK .. FORMULA
    if (r.len < kMin[r.type - REC_BLANK]) return fail(LT_MSG_DAMAGED);
    LtImage im;
    imageDecode(r.body, r.len, &im);
    uint16_t kind = r.type == REC_LABEL ? KIND_LABEL : r.type == REC_FORMULA ? KIND_FORMULA : KIND_NUMBER;
    // 0x7F: the worksheet's default format (WINDOW1's).
    uint16_t attr = (im.format & 0x7F) == 0x7F ? static_cast<uint16_t>(sheet->valueAttr & SA_FORMAT)
                                                : lotusFormatWord(im.format);
    if (im.format & 0x80) kind |= SK_LOCKED;
    if (im.format == 0x76) kind |= SK_HIDDEN;
    double value = 0;
    switch (r.type) {
      case REC_BLANK:
        // A blank cell with a format is kept as a number cell that carries this flag; the writer
        // turns it back into a BLANK record.
        attr |= SA_FORMAT_ONLY;
        return store(r.type, im, 0, nullptr, kind, attr);
      case REC_INTEGER:
        value = memGetShort(im.value);
        if (lotusIsDate(attr)) value = lotusDayIn(value);
        return store(r.type, im, value, nullptr, kind, attr);
      case REC_NUMBER:
        value = memGetDouble(im.value);
        // A plain number has no result kind that could express an error, so infinities and NaN
        // become 0.
        if (!std::isfinite(value)) value = 0;
        if (lotusIsDate(attr)) value = lotusDayIn(value);
        return store(r.type, im, value, nullptr, kind, attr);
      case REC_LABEL: {
        char t[SS_LABEL_MAX + 8] = {};
        const char* src = im.text;
        char first = src[0];
        kind = static_cast<uint16_t>(KIND_LABEL | (kind & SK_LOCKED) | (kind & SK_HIDDEN));
        // The first character sets the alignment: an apostrophe or backslash left, a double quote
        // right, others centre.
        kind |= (first == '\'' || first == '\\') ? SK_LEFT : first == '"' ? SK_RIGHT : SK_CENTRE;
        // The prefix is dropped, except the backslash, which stays part of the text: 'Total
        // becomes Total, while \- stays as it is.
        if (first != '\\' && first) ++src;
        size_t n = strnlen(src, LABEL_KEEP);
        std::memcpy(t, src, n);
        t[n] = 0;
        // Translated after the prefix was looked at, so the prefix is compared as the file has it.
        ssLotusCharsIn(t);
        return store(r.type, im, 0, t, kind, 0);
      }
      default: {  // FORMULA
        // The length of the code stands at offset 13 and the code follows at 15. Both are taken
        // from the record itself, as the code may be longer than the image.
        int codeLen = memGetUShort(r.body + 13);
        if (codeLen > r.len - 15) return fail(LT_MSG_DAMAGED);
        std::string text;
        if (!ssLotusFormulaText(r.body + 15, static_cast<size_t>(codeLen), im.row + 1, im.col + 1, text))
          return fail(LT_MSG_DAMAGED);
        // The value's highest 16 bits, which tell the special results apart from numbers.
        unsigned hi = memGetUShort(im.value + 6);
        bool lowZero = !memGetUShort(im.value) && !memGetUShort(im.value + 2) && !memGetUShort(im.value + 4);
        int result = 1;
        value = memGetDouble(im.value);
        // The two infinities stand for results that are not numbers: 0xFFF0 on top gives result
        // kind 0, 0x7FF0 gives kind 3. This must come before the finite test, which would turn
        // both into kind 0. The writer puts out the same patterns.
        if (lowZero && (hi & 0x7FFF) == 0x7FF0) {
          result = (hi & 0x8000) ? 0 : 3;
          value = result == 3 ? 7.0 : 0;
        } else if (!std::isfinite(value)) {
          value = 0;
          result = 0;
        } else if (lotusIsDate(attr)) {
          value = lotusDayIn(value);
        }
        // The result kind replaces the low bits of the format word, so store() hands on both in
        // one value.
        attr = static_cast<uint16_t>((attr & ~SA_RESULT) | result);
        return store(r.type, im, value, text.c_str(), kind, attr);
      }
    }
  }

  // Gives a formula its text result. The record names the cell by its own position, and that
  // formula must have been stored before; for other cells it is passed over without an error.
  bool stringResult() {
    if (r.len < 6) return fail(LT_MSG_DAMAGED);
    // The ending zero has to lie inside the body, otherwise the copy below would run past the
    // record.
    const void* z = std::memchr(r.body + 5, 0, static_cast<size_t>(r.len - 5));
    if (!z) return fail(LT_MSG_DAMAGED);
    int row = memGetUShort(r.body + 3) + 1, col = memGetUShort(r.body + 1) + 1;
    if (row > LT_ROWS_MAX || col > LT_COLS) return true;
    ssCellFetch(sheet, row, col);
    if (!ssFetchCell || (ssFetchCell->kind & SK_CONTENT) != SK_FORMULA) return true;
    SsFormulaCell* f = ssFormula(ssFetchCell);
    // The first text is kept, so the pointer to it is not overwritten by a second record for the
    // same cell.
    if ((f->attr & SA_RESULT) == 2) return true;
    char* copy = memStrDup(reinterpret_cast<const char*>(r.body + 5));
    if (!copy) return fail(0);
    ssLotusCharsIn(copy);
    // The cell takes over the copy, and the result kind 2 set next marks it as a text.
    f->result.str = copy;
    f->attr = static_cast<uint16_t>((f->attr & ~SA_RESULT) | 2);
    return true;
  }

  // A candidate name is usable when it starts with a letter and is neither a
  // word of the language nor a cell or range reference.
  static bool nameUsable(const char* name) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    char lower[SS_RANGE_NAME_MAX + 1];
    size_t i = 0;
    for (; name[i] && i < SS_RANGE_NAME_MAX; ++i)
      lower[i] = static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]);
    lower[i] = 0;
    if (strTabFind(&calcFuncNames, lower) || strTabFind(&calcConstNames, lower)) return false;
    // The parser works on the shared reference variables, so they are put back after the trial.
    int16_t r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2;
    int isRef = ssRefParseRC(name);
    ssRefRow1 = r1, ssRefRow2 = r2, ssRefCol1 = c1, ssRefCol2 = c2;
    return !isRef;
  }
  // Replaces everything but ASCII letters, digits, the underscore and the number sign: "Net sales"
  // becomes "Net_sales".
  static void nameClean(char* name) {
    for (char* p = name; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '#';
      if (!ok) *p = '_';
    }
  }

  // The body is 16 bytes of name and four words for the range; a 25th byte is accepted but not
  // read.
  bool name() {
    if (r.len != 24 && r.len != 25) return fail(LT_MSG_DAMAGED);
    char cand[SS_RANGE_NAME_MAX + 2] = {};
    std::memcpy(cand, r.body, 15);
    ssLotusCharsIn(cand);
    nameClean(cand);
    // Asks until the name is usable. Cancelling the prompt ends the import without a message.
    while (!nameUsable(cand)) {
      char edited[64] = {};
      if (!ssCoreCalls.editText(LT_MSG_NAME_ASK, cand, SS_RANGE_NAME_MAX, edited, sizeof edited)) return fail(0);
      std::memset(cand, 0, sizeof cand);
      strCopyN(cand, edited, SS_RANGE_NAME_MAX);
      nameClean(cand);
    }
    // Each corner is stored column first, then row, both counted from 0.
    int c1 = memGetUShort(r.body + 16) + 1, r1 = memGetUShort(r.body + 18) + 1;
    int c2 = memGetUShort(r.body + 20) + 1, r2 = memGetUShort(r.body + 22) + 1;
    if (r1 > SS_ROWS || r2 > SS_ROWS || c1 > SS_COLS || c2 > SS_COLS) return true;  // no such range here
    ssNameDefine(cand, lotusRangeText(r1, r2, c1, c2).c_str());
    return true;
  }

  // Takes the sheet's defaults from the first 15 words; words that a short record lacks read as 0.
  // Cursor and corner positions are limited to the sheet's size.
  void window() {
    uint8_t raw[30] = {};
    std::memcpy(raw, r.body, static_cast<size_t>(r.len < 30 ? r.len : 30));
    int w[15];
    for (int i = 0; i < 15; ++i) w[i] = memGetUShort(raw + 2 * i);
    // Cells with format 0x7F take this value, so the record must come before them.
    sheet->valueAttr = lotusFormatWord(w[2] & 0x7F);
    sheet->valueKind = static_cast<uint16_t>((sheet->valueKind & ~SK_ALIGN) | SK_RIGHT);
    sheet->view.curRow = static_cast<int16_t>(w[1] + 1 > SS_ROWS ? SS_ROWS : w[1] + 1);
    sheet->view.curCol = static_cast<int16_t>(w[0] + 1 > SS_COLS ? SS_COLS : w[0] + 1);
    int width = w[3] < 1 ? 1 : (w[3] > 255 ? 255 : w[3]);
    sheet->defaultWidth = static_cast<int16_t>(width);
    sheet->widthUnit = 0;
    // Resets all columns, so single column widths count only if their records come later, as the
    // writer places them.
    for (int16_t& x : widths) x = static_cast<int16_t>(width);
    memFree(&sheet->widths);
    sheet->widthCount = 0;
    sheet->view.topRow = static_cast<int16_t>(w[7] + 1 > SS_ROWS ? SS_ROWS : w[7] + 1);
    sheet->view.leftCol = static_cast<int16_t>(w[6] + 1 > SS_COLS ? SS_COLS : w[6] + 1);
    // A title count beyond the grid is taken as no titles.
    sheet->view.titleCols = static_cast<int16_t>(w[8] > LT_COLS ? 0 : w[8]);
    if (sheet->view.titleCols) sheet->view.titleCol1 = static_cast<int16_t>(w[10] + 1 > SS_COLS ? 1 : w[10] + 1);
    sheet->view.titleRows = static_cast<int16_t>(w[9] > LT_ROWS_MAX ? 0 : w[9]);
    if (sheet->view.titleRows) sheet->view.titleRow1 = static_cast<int16_t>(w[11] + 1 > SS_ROWS ? 1 : w[11] + 1);
  }

  // Types without a case are passed over, so a file may hold records that have no use here. For an
  // empty body byte0 is 0.
  bool record() {
    int byte0 = r.len ? r.body[0] : 0;
    switch (r.type) {
      case REC_CALCMODE:
        sheet->autoRecalc = byte0 ? 1 : 0;
        return true;
      case REC_CALCORDER:
        // 0 natural, 1 by columns, 0xFF by rows.
        sheet->calcOrder = static_cast<int16_t>(byte0 == 1 ? 1 : byte0 == 0xFF ? 2 : 0);
        return true;
      case REC_WINDOW1:
        window();
        return true;
      case REC_COLW1: {
        if (r.len < 3) return fail(LT_MSG_DAMAGED);
        int col = memGetUShort(r.body);
        // A width of 0 is ignored and the column keeps the default.
        if (col < LT_COLS && r.body[2]) widths[col + 1] = r.body[2];
        return true;
      }
      case REC_NAME:
      case REC_NNAME:
        return name();
      case REC_BLANK:
      case REC_INTEGER:
      case REC_NUMBER:
      case REC_LABEL:
      case REC_FORMULA:
        return cell();
      case REC_PROTEC:
        sheet->protectOn = static_cast<int16_t>(byte0);
        return true;
      case REC_LABELFMT:
        sheet->labelKind = static_cast<uint16_t>(SK_LABEL | (byte0 == '\'' ? SK_LEFT : byte0 == '"' ? SK_RIGHT : 0));
        return true;
      case REC_CALCCOUNT:
        // A count of 1 leaves the sheet's own limit alone.
        if (r.len && byte0 != 1) sheet->maxIterations = static_cast<int16_t>(byte0);
        return true;
      case REC_STRING:
        return stringResult();
      default:
        return true;
    }
  }

  // The bytes above 127 of the file's texts (labels, string results, range
  // names), read in a pass of their own before the cells are: the page the
  // texts are read in follows from them.
  std::string highBytesOfTexts() {
    // A reader of its own leaves the main one at the start of the data; copying src gives it a
    // separate position in memory.
    auto* pre = new LtReader();
    pre->src = r.src;
    if (pre->src.file) fileSeek(0, pre->src.file);
    std::string high;
    // Damage just ends this pass. The main pass meets the same record and reports it.
    while (pre->next() == NEXT_OK && pre->type != REC_EOF && high.size() < 65536) {
      int from = 0, to = 0;
      if (pre->type == REC_LABEL || pre->type == REC_STRING) {
        from = 5;
        to = pre->len;
      } else if (pre->type == REC_NAME || pre->type == REC_NNAME) {
        to = pre->len < 16 ? pre->len : 16;
      }
      for (int i = from; i < to; ++i)
        if (pre->body[i] >= 0x80) high += static_cast<char>(pre->body[i]);
    }
    delete pre;
    // The file position is shared by both readers, so it must go back before the main pass begins.
    if (r.src.file) fileSeek(0, r.src.file);
    return high;
  }

  bool run() {
    sheet = ssCurSheet;
    if (!sheet) return fail(0);
    // The page has to be fixed before the first text is translated.
    lotusReadingPage(lotusPageOfTexts(highBytesOfTexts()));
    lotusCharsLostReset();
    // Stands in for files that have no window record.
    for (int16_t& x : widths) x = sheet->defaultWidth;
    int16_t savedCode = ssCommandCode;
    ssCommandCode = SS_CMD_LOAD;  // compile errors are not shown one by one
    bool ok = loop();
    // Put back before the outcome is looked at, so a failed import restores it too. Cells stored
    // by then are not undone here.
    ssCommandCode = savedCode;
    if (!ok) return false;
    ssColWidthsSet(widths, LT_COLS);
    if (formulas) {
      sheet->recalcNeeded = 1;
      sheet->orderStale = 1;
    }
    return true;
  }

  // The first record must be a BOF with a 2 byte version from 0x0404 to 0x0406. After that, only
  // the end record finishes the import well; bytes behind it are not looked at.
  bool loop() {
    bool first = true;
    for (;;) {
      int n = r.next();
      if (n == NEXT_READ) return fail(LT_MSG_READ);
      if (n != NEXT_OK) return fail(LT_MSG_DAMAGED);
      if (first) {
        int v = r.len == 2 ? memGetUShort(r.body) : 0;
        if (r.type != REC_BOF || r.len != 2 || v < 0x0404 || v > 0x0406) return fail(LT_MSG_DAMAGED);
        first = false;
        continue;
      }
      if (r.type == REC_EOF) return true;
      if (!record()) return false;
    }
  }
};

int readWith(LtReadImport& im) {
  lotusTablesLoad();
  const bool ok = im.run();
  // Set back in both outcomes, so a page chosen for one file does not carry over to later texts.
  lotusReadingPage(LT_PAGE_DOS);
  if (ok) {
    if (lotusCharsLost()) ssCoreCalls.errorNumber(LT_MSG_CHARS_READ, lotusCharsLost());
    return 1;
  }
  if (im.error) ssCoreCalls.error(im.error);
  return 0;
}

}  // namespace

// The file must be open and able to seek, and its records must begin at position 0. It is left
// open.
int ssLotusRead(FileRec* file) {
  auto* im = new LtReadImport();
  im->r.src.file = file;
  int ok = readWith(*im);
  delete im;
  return ok;
}

// The bytes are read in place, so they must stay valid until the call returns.
int ssLotusReadBytes(const uint8_t* data, size_t len) {
  auto* im = new LtReadImport();
  im->r.src.data = data;
  im->r.src.size = len;
  int ok = readWith(*im);
  delete im;
  return ok;
}
