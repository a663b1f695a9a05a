// The report file: "Version 6" written through the safe update, versions 2 to
// 6 read with the older layouts converted. The file is outside input: every
// record is read field by field, every stored length is bounded by the field
// it fills, pointer bytes are written as zeros and ignored when read, stored
// expression code goes through the bounded unparser, and any failure gives
// message 2155 (or the version message) and frees what was read.
// The writer refuses what the reader would refuse, so a saved file always loads.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/views/dbfield.h"
#include "db/commands/dbunparse.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "lang/expr/parse.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/update.h"

namespace {

// Set to rpFile by rpLoad and to the update's work file by rpSave, and null again when either
// returns. The record helpers take no file argument, so they work only between those points;
// rpReadVersion alone falls back to rpFile when this is null.
FileRec* rpIoFile;  // the file the record helpers read or write
// Steers the layout choices of the whole load: below 4 the old item, column and band records,
// below 5 expressions as plain text, below 6 the old page record and the reversed total bands.
// rpLoadBody sets it before anything else is read.
int rpVersion;      // version of the file being read
// Keeps one failed load to one message. rpLoadBody also sets it after the version 1 message, so
// that the rpFail which follows in rpLoad stays quiet.
int rpMsgShown;     // a failure of this load already showed its message

// Lengths of the stored records.
enum : int {
  // Byte counts of the records alone: the two mask bytes that follow most of them are not
  // included. Each must cover the last offset used for its record, for example 98 + 21 = 119 for
  // the version 6 page and 20 + 32 plus two spare bytes for a font.
  RP_ROOT_LEN = 8, RP_PAGE6_LEN = 119, RP_PAGE_OLD_LEN = 102, RP_ITEM_LEN = 52, RP_ITEM_OLD_LEN = 49,
  RP_HEAD_LEN = 8, RP_TABLE_LEN = 6, RP_TITLES_LEN = 15, RP_COLUMN_LEN = 42, RP_BAND_LEN = 45,
  RP_BAND_ITEM_LEN = 7, RP_FONT_LEN = 54,
};

const char rpBfr[] = "=bfr";

// A fixed-size name from a record: n bytes, ending at the last one at most.
void rpGetName(char* dst, int size, const uint8_t* src, int n) {
  // One byte of dst is kept for the end mark: a 9-byte field read into a 9-byte name copies 8
  // bytes and puts the zero in the ninth, whatever the file held there.
  int k = n < size - 1 ? n : size - 1;
  std::memcpy(dst, src, static_cast<size_t>(k));
  dst[k] = '\0';
}

void rpPutName(uint8_t* dst, const char* src, int n) {
  // At most n - 1 bytes are copied and the rest of the field is not touched, so the caller must
  // have zeroed the record first. Otherwise the name would have no end mark and bytes of the
  // previous record would reach the file.
  size_t len = strnlen(src, static_cast<size_t>(n - 1));
  std::memcpy(dst, src, len);
}

// Returns 0 so that it can end a failing path directly; a second call during the same load shows
// nothing.
int rpFail() {
  if (!rpMsgShown) msgError(RPM_BAD_FILE);
  rpMsgShown = 1;
  return 0;
}

}  // namespace

// ---- Stored-record helpers --------------------------------------------------------

int rpReadRec(uint8_t* rec, int n, uint16_t* mask) {
  // The mask tells which optional parts follow the record and, in a list, whether another record
  // comes. A null mask means the record is stored without one, as the font entries are; asking for
  // one there would swallow two bytes of the next entry.
  if (!fileRead(n, rec, rpIoFile)) return 0;
  if (!mask) return 1;
  uint8_t m[2];
  if (!fileRead(2, m, rpIoFile)) return 0;
  *mask = memGetUShort(m);
  return 1;
}

// Counterpart of rpReadRec: hasMask must be 0 exactly where the reader passes a null mask, or all
// later reads are out of step.
int rpWriteRec(const uint8_t* rec, int n, int hasMask, uint16_t mask) {
  if (!fileWrite(n, rec, rpIoFile)) return 0;
  if (!hasMask) return 1;
  uint8_t m[2];
  memPutShort(m, mask);
  return fileWrite(2, m, rpIoFile);
}

// On failure *out keeps its value, so callers test the result before they use it.
int rpReadShort(int16_t* out) {
  uint8_t b[2];
  if (!fileRead(2, b, rpIoFile)) return 0;
  *out = memGetShort(b);
  return 1;
}

namespace {

// The stored length of a text, refused when it reads as negative or is
// longer than max.
int rpReadLen(int max, int* len) {
  int16_t n = 0;
  if (!rpReadShort(&n)) return 0;
  // The bound is checked before anyone allocates or reads with the length. This is what lets
  // rpReadBytes and the picture name use it without a check of their own.
  if (n < 0 || n > max) return 0;
  *len = n;
  return 1;
}

// A text's raw bytes (n of them, bounded by the caller) into a new block of
// at least size bytes (0: n + 1), zero-ended.
int rpReadBytes(char** out, int n, int size) {
  // A size above n + 1 leaves room for the text to be replaced later by a longer one in the same
  // block; a smaller size is raised so that the end mark fits.
  if (size < n + 1) size = n + 1;
  char* t = nullptr;
  if (!rpAllocT(&t, size)) return 0;
  if (n && !fileRead(n, t, rpIoFile)) {
    memFree(&t);
    return 0;
  }
  // The earlier text is released only after the new one has been read completely, so a failed read
  // leaves *out as it was.
  memFree(out);
  *out = t;
  return 1;
}

}  // namespace

int rpReadStr(char** out, int max) {
  // max is inclusive and counts the characters without the end mark. A stored length of 0 gives an
  // empty text, not a null pointer.
  int n = 0;
  return rpReadLen(max, &n) && rpReadBytes(out, n, 0);
}

int rpWriteBytes(const uint8_t* bytes, int n) {
  // Keeps the count within what rpReadLen accepts with the same limit. An empty block is written
  // as its count alone.
  if (n < 0 || n > RP_STORED_MAX) return 0;
  uint8_t b[2];
  memPutShort(b, n);
  if (!fileWrite(2, b, rpIoFile)) return 0;
  return n == 0 || fileWrite(n, bytes, rpIoFile);
}

int rpWriteStr(const char* text) {
  // A null text is stored like an empty one. Where the difference matters, the caller has to
  // record it in a mask bit and skip the call. The length is compared as size_t, before the cast
  // to int could cut it.
  size_t n = text ? std::strlen(text) : 0;
  if (n > RP_STORED_MAX) return 0;
  return rpWriteBytes(reinterpret_cast<const uint8_t*>(text ? text : ""), static_cast<int>(n));
}

// List of lines. Versions 4 on: uint16 line count (the item's height),
// uint16 width, one text of '~'-separated lines, each at most width long.
// Versions 2 and 3: count, width, then count texts, each shorter than the
// width, trailing blanks removed; converted into one text, each line ended
// by '~'.
int rpReadList(char*** out, int n, int version) {
  int16_t count = 0, width = 0;
  if (!rpReadShort(&count) || !rpReadShort(&width)) return 0;
  // The count in the file must agree with the height of the item's box, which the caller passes as
  // n. A box whose bottom lies above its top gives n below 1 and is refused here too.
  if (n < 1 || count != n || width < 0) return 0;
  char** lines = nullptr;
  // One pointer is allocated for each line, but the whole text is read into the first; the array
  // is handed to the item at once so that a later failure frees it with the report.
  if (!rpAllocT(&lines, static_cast<long>(sizeof(char*)) * n)) return 0;
  *out = lines;  // owned by the item from here on
  if (version >= 4) {
    if (!rpReadStr(&lines[0], RP_STORED_MAX)) return 0;
  } else {
    // Each line fits its buffer of `width` bytes; all of them with their
    // '~' fit one stored text.
    long room = static_cast<long>(n) * (width > 0 ? width : 1) + 1;
    // With 3 lines and width 10 the block has 31 bytes: each line is at most 9 characters plus its
    // '~', and one byte remains for the end mark.
    if (!rpAllocT(&lines[0], room)) return 0;
    char* at = lines[0];
    for (int i = 0; i < n; ++i) {
      int len = 0;
      // The line has to be shorter than the width, not equal to it, because its '~' takes the last
      // byte of its share. A width of 0 therefore refuses even an empty line.
      if (!rpReadLen(RP_STORED_MAX, &len) || len >= width) return 0;
      if (len && !fileRead(len, at, rpIoFile)) return 0;
      at[len] = '\0';
      while (len > 0 && at[len - 1] == ' ') at[--len] = '\0';
      // The next line starts right after the trimmed one, so \"ab  \" and \"cd\" become
      // \"ab~cd~\". Trimming only shortens the text and cannot break the room worked out above.
      at += len;
      *at++ = '~';
      *at = '\0';
    }
    if (at - lines[0] > RP_STORED_MAX - 1) return 0;  // could not be written again
  }
  // Checked for both layouts: the longest line, as rpListWidth measures it, may not exceed the
  // stored width.
  int longest = rpListWidth(lines, n);
  return longest <= width;
}

int rpWriteList(char** lines, int n) {
  if (!lines || !lines[0] || n < 1 || n > RP_STORED_MAX) return 0;
  size_t len = std::strlen(lines[0]);
  // One character less than the general limit, because the width written below is the length plus
  // 1 and must itself stay within it.
  if (len >= RP_STORED_MAX) return 0;
  // The width stored is an upper bound, not the longest line: \"ab~cdef\" has 7 characters and is
  // stored with width 8. The reader only asks that no line is longer.
  int width = static_cast<int>(len) + 1;
  if (rpListWidth(lines, n) > width) return 0;
  uint8_t b[4];
  memPutShort(b, n);
  memPutShort(b + 2, width);
  return fileWrite(4, b, rpIoFile) && rpWriteStr(lines[0]);
}

// ---- Version ------------------------------------------------------------------------

int rpReadVersion() {
  uint8_t head[2];
  // Outside a load rpIoFile is null and the version is taken from rpFile at its current position.
  // The read moves that position past the version text.
  if (!fileRead(2, head, rpIoFile ? rpIoFile : &rpFile)) return 0;
  FileRec* f = rpIoFile ? rpIoFile : &rpFile;
  char text[RP_VERSION_TEXT];
  if (head[0] == 'V' && head[1] == 'e') {
    // Version 1 has no count before its text.
    std::memcpy(text, head, 2);
    if (!fileRead(RP_VERSION_TEXT - 2, text + 2, f)) return 0;
    // Gives 1 for a recognized version 1 file, which rpLoadBody refuses with a message of its own.
    // The result 0 stands for no report file at all or an unknown version.
    return std::memcmp(text, "Version 1", RP_VERSION_TEXT) == 0 ? 1 : 0;
  }
  // From version 2 on the text follows a count that must be exactly RP_VERSION_TEXT; only then is
  // the fixed buffer filled.
  if (memGetShort(head) != RP_VERSION_TEXT || !fileRead(RP_VERSION_TEXT, text, f)) return 0;
  if (std::memcmp(text, "Version ", 8) != 0) return 0;
  switch (text[8]) {
    case '2': return 2;
    case '3': return 3;
    case '4': return 4;
    case '5': return 5;
    case '6': return 6;
    default: return 0;
  }
}

// ---- Loading --------------------------------------------------------------------------

namespace {

// The format word of a version 2 or 3 F or C item from its six attribute
// characters and its alignment character.
uint16_t rpOldFormat(const uint8_t* a, char align) {
  // Example: a[0] = 2, align '2', a[2] = '1' and the other characters '0' give 0x0002 | 0x8000 |
  // 0x0100, and the default below adds 0x0010, so the word is 0x8112.
  unsigned w = a[0];
  w |= align == '2' ? 0x8000u : align == '3' ? 0xC000u : 0x4000u;
  if (a[2] == '1') w |= 0x0100;
  if (a[3] == '1') w |= 0x0200;
  if (a[4] == '1') w |= 0x0030;
  if (a[5] == '1') w |= 0x0040;
  // A character outside '1' to '4' counts as '1', which sets no bits.
  char sign = (a[1] >= '1' && a[1] <= '4') ? static_cast<char>(a[1]) : '1';
  if (sign == '2' || sign == '3') w |= 0x1800;
  // The bits under 0x00F0 are never left all clear; 0x0010 is the value when no attribute chose
  // another. rpReadColumns applies the same default.
  if (!(w & 0x00F0)) w |= 0x0010;
  return static_cast<uint16_t>(w);
}

// The old layout numbers two of the alignments the other way round for L, X and P items. Applying
// this to a file of version 4 or later would turn correct values over, so callers test the version
// first.
char rpSwapAlign(char a) { return a == '2' ? '3' : a == '3' ? '2' : a; }

// Date (type 5) and time (type 6) items take their kind bits.
uint16_t rpDateTimeKind(uint16_t format, int type) {
  // The old bits under 0x00F0 are cleared before the new ones go in, since OR alone could mix two
  // kinds: 0x4130 with type 5 becomes 0x41B0, not 0x41B0 plus leftovers. Other types return
  // unchanged.
  if (type == 5) return static_cast<uint16_t>((format & ~0x00F0u) | 0x00B0u);
  if (type == 6) return static_cast<uint16_t>((format & ~0x00F0u) | 0x00E0u);
  return format;
}

// Stored compiled code (version 5 on) back to its text, into *text.
int rpReadCode(char** text) {
  // Before version 5 expressions were stored as plain text, so they need no conversion. From 5 on
  // a length of 0 is an error, because rpWriteCode never stores empty code.
  if (rpVersion < 5) return rpReadStr(text, RP_STORED_MAX);
  int n = 0;
  if (!rpReadLen(RP_STORED_MAX, &n) || n < 1) return 0;
  uint8_t* code = nullptr;
  if (!rpAllocT(&code, n)) return 0;
  int ok = fileRead(n, code, rpIoFile) && dbUnparseExpr(code, static_cast<size_t>(n));
  memFree(&code);
  // The unparser leaves its result in the shared dbUnparseBuf; it is copied here, before another
  // expression can overwrite it.
  return ok && rpSetText(text, dbUnparseBuf);
}

int rpReadItems(RpPageSetup* page) {
  uint8_t rec[RP_ITEM_LEN];
  uint16_t mask = 0;
  if (!rpReadRec(rec, RP_HEAD_LEN, &mask)) return 0;
  // The list head is made even when the mask announces no items. A form without items thus stays
  // different from a page without a form, which has a null items pointer.
  if (!rpAllocT(&page->items)) return 0;
  RpFormItem** link = &page->items->first;
  const int old = rpVersion < 4;
  while (mask & 0x8000) {
    // Each item is linked into the page before its record is read. When a later read fails, rpLoad
    // can then release the unfinished item together with the report, and no step here needs its
    // own cleanup.
    RpFormItem* it = nullptr;
    if (!rpAllocT(&it)) return 0;
    *link = it;
    link = &it->next;
    // Points at the bytes whose meaning depends on the kind: offset 22 in the old record, 24 in
    // the present one. The old record is also shorter and keeps the box in single bytes, so all
    // offsets differ from 7 on or earlier.
    const uint8_t* area;
    if (old) {
      if (!rpReadRec(rec, RP_ITEM_OLD_LEN, &mask)) return 0;
      it->kind = static_cast<char>(rec[0]);
      it->align = static_cast<char>(rec[7]);
      it->option = static_cast<char>(rec[8]);
      it->top = rec[13];
      it->left = rec[14];
      it->bottom = rec[15];
      it->right = rec[16];
      area = rec + 22;
    } else {
      if (!rpReadRec(rec, RP_ITEM_LEN, &mask)) return 0;
      it->kind = static_cast<char>(rec[0]);
      it->align = static_cast<char>(rec[6]);
      it->option = static_cast<char>(rec[7]);
      it->top = memGetShort(rec + 12);
      it->left = memGetShort(rec + 14);
      it->bottom = memGetShort(rec + 16);
      it->right = memGetShort(rec + 18);
      it->font = rec[20];
      area = rec + 24;
    }
    switch (it->kind) {
      case 'L':
      case 'X':
        if (old) it->align = rpSwapAlign(it->align);
        if (it->kind == 'L') it->listOption = static_cast<char>(area[0]);
        // The box decides how many lines are expected: top 3 and bottom 5 mean 3 lines. The box
        // must be filled in before this call.
        if (!rpReadList(&it->lines, it->bottom - it->top + 1, rpVersion)) return 0;
        break;
      case 'P':
        if (old) it->align = rpSwapAlign(it->align);
        rpGetName(it->pageText, RP_PAGE_TEXT_SIZE, area, RP_PAGE_TEXT_SIZE);
        break;
      case 'C':
        it->format = old ? rpOldFormat(area, it->align) : memGetUShort(area);
        if (!rpReadCode(&it->text)) return 0;
        break;
      case 'F': {
        // The old record has its attributes as separate characters, alignment included, and they
        // are folded into one word; the present one stores the word itself.
        it->format = old ? rpOldFormat(area, it->align) : memGetUShort(area);
        int n = 0;
        // The block always has room for the longest field name, however short the stored one is.
        if (!rpReadLen(RP_FIELD_NAME_MAX, &n) || !rpReadBytes(&it->text, n, RP_FIELD_NAME_MAX + 1)) return 0;
        // Old files do not mark date and time fields in the format, so the type is looked up in
        // the database. Without a current view, or when the name does not resolve, the converted
        // format stays as it is.
        if (old && dbCurView && dbScanFieldName(it->text)) {
          DbFieldRef ref[1] = {};
          DbFieldRef* list = ref;
          if (dbValidateFieldList(&list, 1) > 0 && ref[0].view)
            it->format = rpDateTimeKind(it->format, vwItemType(ref[0].view, ref[0].item));
        }
        break;
      }
      default:
        return 0;  // no such item kind
    }
  }
  return 1;
}

int rpReadTitles(RpTable* t) {
  uint8_t rec[RP_TITLES_LEN];
  uint16_t mask = 0;
  // Allocated before the record is read and hung on the table at once, so a failure below is
  // cleaned up with the report.
  if (!rpAllocT(&t->titles)) return 0;
  if (!rpReadRec(rec, RP_TITLES_LEN, &mask)) return 0;
  RpTitles* ti = t->titles;
  ti->headAlign = memGetShort(rec);
  ti->headGap = memGetShort(rec + 2);
  ti->footGap = memGetShort(rec + 4);
  ti->headRule = memGetShort(rec + 6);
  ti->ruleLines = memGetShort(rec + 8);
  ti->headFont = rec[12];
  ti->footFont = rec[13];
  // Mask bits 15..13 headings 1..3, 12..10 footings 1..3; stored h1 f1 h2 f2 h3 f3.
  for (int i = 0; i < 3; ++i) {
    // The texts must be read in the order the mask comment gives, heading and footing in turn. A
    // clear bit leaves the pointer null, while an empty text with its bit set gives an empty
    // string.
    if ((mask & (0x8000 >> i)) && !rpReadStr(&ti->headings[i], RP_STORED_MAX)) return 0;
    if ((mask & (0x1000 >> i)) && !rpReadStr(&ti->footings[i], RP_STORED_MAX)) return 0;
  }
  return 1;
}

// The column list; converted from the old layout below version 4.
int rpReadColumns(RpTable* t) {
  uint8_t rec[RP_COLUMN_LEN];
  // Starts with the \"another follows\" bit set so that the loop reads the first column; the
  // caller has already seen in the table's mask that there is one. After that each record's own
  // mask decides.
  uint16_t mask = 0x4000;
  RpColumn* prev = nullptr;
  RpColumn** link = &t->columns;
  const int old = rpVersion < 4;
  while (mask & 0x4000) {
    RpColumn* c = nullptr;
    if (!rpAllocT(&c)) return 0;
    *link = c;
    c->prev = prev;
    link = &c->next;
    prev = c;
    if (!rpReadRec(rec, RP_COLUMN_LEN, &mask)) return 0;
    if (old) {
      rpGetName(c->name, RP_NAME_SIZE, rec, 20);
      c->kind = rec[20];
      c->dataType = memGetShort(rec + 22);
      c->item = memGetShort(rec + 24);
      c->firstCol = memGetShort(rec + 26);
      c->lastCol = memGetShort(rec + 28);
      unsigned base = memGetUShort(rec + 32);
      int align = memGetShort(rec + 34);
      unsigned flags = memGetUShort(rec + 40);
      // Example: base 0 with flags 0x980 gives 0x4000 from 0x800, 0x0100 from 0x100 and 0x0030
      // from 0x80, together 0x4130.
      unsigned w = base;
      w |= (flags & 0x800) ? 0x4000u : (flags & 0x400) ? 0x8000u : 0xC000u;
      if (flags & 0x100) w |= 0x100;
      if (flags & 0x80) w |= 0x30;
      if (flags & 0x40) w |= 0x40;
      if (flags & 0x18) w |= 0x1800;
      if (!(w & 0x00F0)) w |= 0x10;
      c->format = static_cast<uint16_t>(w);
      c->style = static_cast<int16_t>(flags & 5);
      int low = align & 0xFF;
      // Only the low byte is converted, 2 to 3 and 3 to 2, and the high byte is kept: 0x0102
      // becomes 0x0103.
      if (low == 2 || low == 3) align = (align & ~0xFF) | (5 - low);
      c->align = static_cast<int16_t>(align);
    } else {
      rpGetName(c->name, RP_NAME_SIZE, rec, RP_NAME_SIZE);
      c->kind = rec[21];
      c->dataType = memGetShort(rec + 22);
      c->item = memGetShort(rec + 24);
      c->firstCol = memGetShort(rec + 26);
      c->lastCol = memGetShort(rec + 28);
      c->style = memGetShort(rec + 32);
      c->align = memGetShort(rec + 34);
      c->font = rec[38];
      c->format = memGetUShort(rec + 40);
    }
    // Later code tells field (0), text (1) and expression (2) apart by this number, so anything
    // else is refused before the text is read.
    if (c->kind > 2) return 0;
    if (mask & 0x8000) {
      if (c->kind == 2 ? !rpReadCode(&c->text) : !rpReadStr(&c->text, RP_STORED_MAX)) return 0;
    }
    if (c->kind == 0) {
      const int stored = c->item;
      // The stored item number is not relied on: the field is found again by name in the current
      // view, and -1 marks one that is not there. In that case the stored data type remains.
      c->item = static_cast<int16_t>(dbCurView ? vwFindItem(dbCurView, c->name) : -1);
      if (c->item >= 0) {
        c->dataType = static_cast<int16_t>(vwItemType(dbCurView, c->item));
        // An old column stored with a negative item takes its name from the view, so that it holds
        // the name as the view gives it.
        if (old && stored < 0) {
          const char* name = vwItemName(dbCurView, c->item);
          if (name) rpGetName(c->name, RP_NAME_SIZE, reinterpret_cast<const uint8_t*>(name),
                              static_cast<int>(strnlen(name, RP_NAME_SIZE - 1)));
        }
        if (old) c->format = rpDateTimeKind(c->format, c->dataType);
      }
    }
  }
  return 1;
}

// Places count from 1, as rpColumnPlace numbers them on writing. Place 0, a negative one or one
// past the end gives null, which rpReadBands treats as a damaged file.
RpColumn* rpColumnAt(RpColumn* list, int place) {
  for (int i = 1; list; list = list->next, ++i)
    if (i == place) return list;
  return nullptr;
}

// A band list. Total bands of files below version 6 are stored last first.
int rpReadBands(RpTable* t, RpBand** head, int total) {
  uint8_t rec[RP_BAND_LEN];
  uint16_t mask = 0x2000;
  const int old = rpVersion < 4;
  // Lists stored last first are rebuilt by putting each band in front: stored C, B, A ends as A,
  // B, C. Other lists are appended at the tail.
  const int front = total && rpVersion < 6;
  RpBand* tail = nullptr;
  while (mask & 0x2000) {
    RpBand* b = nullptr;
    if (!rpAllocT(&b)) return 0;
    if (front) {
      b->next = *head;
      if (*head) (*head)->prev = b;
      *head = b;
    } else {
      b->prev = tail;
      if (tail) tail->next = b;
      else *head = b;
      tail = b;
    }
    if (!rpReadRec(rec, RP_BAND_LEN, &mask)) return 0;
    // The older layout has a 20-byte name and no option bytes; the words
    // from byte 27 on lie alike in both.
    if (old) {
      rpGetName(b->name, RP_NAME_SIZE, rec, 20);
      std::memcpy(b->lines, rec + 20, 5);
      b->groupSwitch = rec[25];
    } else {
      rpGetName(b->name, RP_NAME_SIZE, rec, RP_NAME_SIZE);
      std::memcpy(b->lines, rec + 21, 5);
      b->groupSwitch = rec[26];
      b->optSwitch = rec[42];
      b->font = rec[43];
      b->itemLabels = rec[44];
    }
    b->countLine = memGetShort(rec + 27);
    b->sequence = memGetShort(rec + 29);
    b->pageMode = memGetShort(rec + 31);
    b->pageLine = memGetShort(rec + 33);
    b->pageCol = memGetShort(rec + 35);
    b->breakItem = memGetShort(rec + 37);
    b->breakLen = memGetShort(rec + 39);
    // The item loop below reads into imask and not into mask, because mask still has to tell the
    // outer loop whether another band follows.
    const uint16_t bandMask = mask;
    if ((bandMask & 0x8000) && !rpReadStr(&b->text, RP_BAND_TEXT_MAX)) return 0;
    if (bandMask & 0x4000) {
      uint8_t irec[RP_BAND_ITEM_LEN];
      uint16_t imask = 0x8000;
      RpBandItem** link = &b->items;
      while (imask & 0x8000) {
        RpBandItem* it = nullptr;
        if (!rpAllocT(&it)) return 0;
        *link = it;
        link = &it->next;
        if (!rpReadRec(irec, RP_BAND_ITEM_LEN, &imask)) return 0;
        it->column = memGetShort(irec);
        it->font = irec[5];
        // Old total items carry no usable summary kind and are all given kind 1; group items keep
        // the stored byte.
        it->summary = old && total ? 1 : irec[6];
        // Needs the complete column list, which is why rpReadTable reads the columns before either
        // band list.
        it->col = rpColumnAt(t->columns, it->column);
        if (!it->col) return 0;  // names no column: nothing to print under
      }
    }
    if (old && !b->items) memFree(&b->text);
    if (!total) {
      // As with field columns, the name decides and the stored item number is replaced; the column
      // showing the break field is then found from the new number. Total bands have no break field
      // to look up.
      b->breakItem = static_cast<int16_t>(dbCurView ? vwFindItem(dbCurView, b->name) : -1);
      b->column = rpColumnFind(t->columns, b->breakItem);
    }
  }
  rpBandRenumber(*head);
  return 1;
}

int rpReadTable(RpPageSetup* page) {
  uint8_t rec[RP_TABLE_LEN];
  uint16_t mask = 0;
  if (!rpAllocT(&page->table)) return 0;
  RpTable* t = page->table;
  // The parts follow in the order of the mask bits from 0x8000 down, the same order rpWriteTable
  // uses. Changing one side alone makes files unreadable.
  if (!rpReadRec(rec, RP_TABLE_LEN, &mask)) return 0;
  t->rowLines = memGetShort(rec);
  t->font = rec[2];
  if ((mask & 0x8000) && !rpReadStr(&t->heading1, RP_HEADING_MAX)) return 0;
  if ((mask & 0x4000) && !rpReadStr(&t->heading2, RP_HEADING_MAX)) return 0;
  if ((mask & 0x2000) && !rpReadTitles(t)) return 0;
  if ((mask & 0x1000) && !rpReadColumns(t)) return 0;
  if ((mask & 0x0800) && !rpReadBands(t, &t->groups, 0)) return 0;
  if ((mask & 0x0400) && !rpReadBands(t, &t->totals, 1)) return 0;
  return 1;
}

int rpReadPage(RpReport* r) {
  if (!rpAllocT(&r->page)) return 0;
  RpPageSetup* p = r->page;
  // Set as soon as the page exists, before its parts are read; rpLoad clears it again if the load
  // fails.
  rpPage = p;
  uint16_t mask = 0;
  if (rpVersion >= 6) {
    uint8_t rec[RP_PAGE6_LEN];
    if (!rpReadRec(rec, RP_PAGE6_LEN, &mask)) return 0;
    // The order of this table is the order of the words in the file and must match the one in
    // rpWritePage. The 14 words fill bytes 0 to 27; bytes 28 to 31 are skipped.
    int16_t* words[] = {&p->formTop, &p->formLeft, &p->formBottom, &p->formRight, &p->tableTop, &p->tableLeft,
                        &p->tableBottom, &p->tableRight, &p->layoutA, &p->layoutB, &p->pageNumPos, &p->firstPage,
                        &p->spacing, &p->formRepeat};
    for (int i = 0; i < 14; ++i) *words[i] = memGetShort(rec + 2 * i);
    p->orient = memGetShort(rec + 32);
    p->bin = memGetShort(rec + 34);
    p->paperCode = memGetShort(rec + 36);
    p->custom = memGetShort(rec + 38);
    p->height = memGetDouble(rec + 40);
    p->width = memGetDouble(rec + 48);
    p->titleFont = rec[56];
    p->carried[0] = rec[57];
    p->carried[1] = rec[58];
    rpGetName(p->carriedA, 9, rec + 59, 9);
    rpGetName(p->carriedB, 9, rec + 68, 9);
    rpGetName(p->carriedC, 21, rec + 77, 21);
    rpGetName(p->repTable, RP_NAME_SIZE, rec + 98, 21);
  } else {
    uint8_t rec[RP_PAGE_OLD_LEN];
    if (!rpReadRec(rec, RP_PAGE_OLD_LEN, &mask)) return 0;
    // The old record starts with the paper size in lines and columns, which moves the words 4
    // bytes on. It has no paper code, so the size is converted below.
    const int lines = memGetShort(rec), cols = memGetShort(rec + 2);
    int16_t* words[] = {&p->formTop, &p->formLeft, &p->formBottom, &p->formRight, &p->tableTop, &p->tableLeft,
                        &p->tableBottom, &p->tableRight, &p->layoutA, &p->layoutB, &p->pageNumPos, &p->firstPage,
                        &p->spacing};
    for (int i = 0; i < 13; ++i) *words[i] = memGetShort(rec + 4 + 2 * i);
    p->formRepeat = memGetShort(rec + 32);
    p->titleFont = rec[38];
    p->carried[0] = rec[40];
    p->carried[1] = rec[41];
    rpGetName(p->repTable, RP_NAME_SIZE, rec + 81, 21);
    PaperRec paper{};
    paper.pp_width = cols / 10.0;
    // Uses the spacing just read from the record: 66 lines with spacing 1 give 66 / 6 = 11, and 80
    // columns give 80 / 10 = 8. With other spacing 88 lines give the same 11.
    paper.pp_height = lines / (p->spacing == 1 ? 6.0 : 8.0);
    paperDispatch(5, &paper, nullptr);
    // The fields are taken from the record after the paper call, height and width included, so
    // what is kept is the record as the call leaves it and not the raw quotients.
    p->bin = static_cast<int16_t>(paper.pp_bin);
    p->paperCode = static_cast<int16_t>(paper.pp_size);
    p->height = paper.pp_height;
    p->width = paper.pp_width;
    p->custom = paper.pp_custom;
    p->orient = static_cast<int16_t>(paper.pp_orient);
  }
  if ((mask & 0x8000) && !rpReadItems(p)) return 0;
  if ((mask & 0x4000) && !rpReadTable(p)) return 0;
  if (rpVersion < 4) {
    if (!p->items || !p->table) p->repTable[0] = '\0';
    else rpGetName(p->repTable, RP_NAME_SIZE, reinterpret_cast<const uint8_t*>(p->carried[1] == 2 ? p->carriedA : p->carriedB), 9);
  }
  return 1;
}

int rpLoadBody() {
  rpVersion = rpReadVersion();
  if (rpVersion == 1) {
    char name[FILE_PATH_MAX];
    fileGetName(name, rpIoFile);
    const char* text = msgGetText(RPM_OLD_VERSION, nullptr);
    msgErrorf(text ? text : "%s %d", name, 1);
    rpMsgShown = 1;
    return 0;
  }
  if (rpVersion == 0) return 0;
  uint8_t root[RP_ROOT_LEN];
  uint16_t mask = 0;
  if (!rpReadRec(root, RP_ROOT_LEN, &mask)) return 0;
  RpReport* r = nullptr;
  if (!rpAllocT(&r)) return 0;
  // The report becomes current while still empty, so that rpLoad can free whatever part of it was
  // built when a later read fails.
  rpCur = r;
  rpPage = nullptr;
  const int count = root[0];
  if ((mask & 0x8000) && !rpReadPage(r)) return 0;
  if ((mask & 0x4000) && count > 0) {
    // Room is made in steps of 10 entries: 1 to 10 fonts take 10, 11 fonts take (10 / 10 + 1) * 10
    // = 20. The count comes from one byte, so the block has at most 260 entries.
    if (!rpAllocT(&r->fonts, static_cast<long>(sizeof(RpFontEntry)) * (((count - 1) / 10 + 1) * 10))) return 0;
    uint8_t rec[RP_FONT_LEN];
    for (int i = 0; i < count; ++i) {
      if (!rpReadRec(rec, RP_FONT_LEN, nullptr)) return 0;
      RpFontEntry& e = r->fonts[i];
      e.number = memGetShort(rec);
      e.uses = memGetShort(rec + 2);
      // The file order of the eight font words; the writer lists the same fields in the same
      // order.
      uint16_t* w[] = {&e.font.fi_size, &e.font.fi_flags, &e.font.fi_pitchmode, &e.font.fi_colour,
                       &e.font.fi_symset, &e.font.fi_spare, &e.font.fi_rotation, &e.font.fi_pitch};
      for (int k = 0; k < 8; ++k) *w[k] = memGetUShort(rec + 4 + 2 * k);
      rpGetName(e.font.fi_name, sizeof e.font.fi_name, rec + 20, 32);
      // Raised entry by entry, so that after a failure the count covers only entries that were
      // read.
      r->fontCount = static_cast<uint8_t>(i + 1);
      // The table is kept sorted and without repeats: a file that breaks this is damaged.
      if (i > 0 && r->fonts[i - 1].number >= e.number) return 0;
    }
  }
  // The file may end after the font table; half a flag is a damaged file.
  uint8_t fb[2];
  // The two bytes are read one at a time to tell a file that ends here, which is accepted with no
  // picture, from one that breaks off inside the flag.
  if (!fileRead(1, fb, rpIoFile)) return 1;
  if (!fileRead(1, fb + 1, rpIoFile)) return 0;
  r->picture = memGetUShort(fb);  // kept as stored
  if (r->picture) {
    int n = 0;
    int16_t v[3];
    // The length is limited before the name is read into its fixed array, and the end mark is set
    // after it. A picture flag of 0 is followed by nothing.
    if (!rpReadLen(RP_PICTURE_MAX, &n) || (n && !fileRead(n, r->pictureFile, rpIoFile))) return 0;
    r->pictureFile[n] = '\0';
    for (int16_t& x : v)
      if (!rpReadShort(&x)) return 0;
    r->pictureCol = static_cast<uint16_t>(v[0]);
    r->pictureLine = static_cast<uint16_t>(v[1]);
    r->pictureSize = static_cast<uint16_t>(v[2]);
  }
  return 1;
}

}  // namespace

int rpLoad() {
  rpIoFile = &rpFile;
  rpMsgShown = 0;
  rpCur = nullptr;
  rpPage = nullptr;
  // Remembered to tell the two causes of failure apart: if the count has risen by the end, the
  // allocator has already reported and message 2155 would be a second one.
  const int32_t errors = rpRun.errors;
  int ok = rpLoadBody();
  if (!ok) {
    // Memory failures were counted (and reported by the allocator); anything
    // else is a damaged file.
    if (rpRun.errors == errors) rpFail();
    rpFree(RP_FREE_REPORT, rpCur);
    rpCur = nullptr;
    rpPage = nullptr;
  } else if (rpCur) {
    // Set again from the finished report, which also gives null for a report without a page.
    rpPage = rpCur->page;
  }
  rpIoFile = nullptr;
  return ok;
}

// ---- Saving ---------------------------------------------------------------------------

namespace {

// The compiled code of an expression, in the layout mode; 0 when it does not compile.
int rpWriteCode(const char* text) {
  if (!text) return 0;
  // Compiling needs the layout mode, but the flag is shared with other users of the parser. It is
  // put back before the result is tested, so a failed compile leaves it unchanged as well.
  const int saved = parseLayout;
  parseLayout = 1;
  int len = parseExprCompile(text);
  parseLayout = saved;
  if (len <= 0) return 0;
  // The code lies in the shared calcCodeBuf and has to be written before the next expression is
  // compiled.
  return rpWriteBytes(calcCodeBuf, len);
}

int rpWriteItems(const RpItemList* head) {
  uint8_t rec[RP_ITEM_LEN] = {};
  // The head record is all zeros and only its mask matters: it tells whether a first item follows.
  // From there each item's mask announces the next.
  if (!rpWriteRec(rec, RP_HEAD_LEN, 1, head->first ? 0x8000 : 0)) return 0;
  for (const RpFormItem* it = head->first; it; it = it->next) {
    std::memset(rec, 0, sizeof rec);
    rec[0] = static_cast<uint8_t>(it->kind);
    rec[6] = static_cast<uint8_t>(it->align);
    rec[7] = static_cast<uint8_t>(it->option);
    memPutShort(rec + 12, it->top);
    memPutShort(rec + 14, it->left);
    memPutShort(rec + 16, it->bottom);
    memPutShort(rec + 18, it->right);
    rec[20] = it->font;
    uint8_t* area = rec + 24;  // pointer bytes stay zero
    switch (it->kind) {
      case 'F':
      case 'C': memPutShort(area, it->format); break;
      case 'L': area[0] = static_cast<uint8_t>(it->listOption); break;
      case 'P': rpPutName(area, it->pageText, RP_PAGE_TEXT_SIZE); break;
      case 'X': break;
      default: return 0;
    }
    if (!rpWriteRec(rec, RP_ITEM_LEN, 1, it->next ? 0x8000 : 0)) return 0;
    switch (it->kind) {
      case 'F':
        // The limit is the one rpReadItems applies; a longer or missing name stops the save
        // instead of giving a file that does not load.
        if (!it->text || std::strlen(it->text) > RP_FIELD_NAME_MAX || !rpWriteStr(it->text)) return 0;
        break;
      case 'C':
        if (!rpWriteCode(it->text)) return 0;
        break;
      case 'L':
      case 'X':
        // The number of lines comes from the box, by the same formula the reader uses to check the
        // stored count.
        if (!rpWriteList(it->lines, it->bottom - it->top + 1)) return 0;
        break;
      default: break;
    }
  }
  return 1;
}

int rpWriteHeading(const char* text) {
  return text && std::strlen(text) <= RP_HEADING_MAX && rpWriteStr(text);
}

// The inverse of rpColumnAt. Places start at 1, which leaves 0 free to say that the column is not
// in the list.
int rpColumnPlace(const RpColumn* list, const RpColumn* c) {
  for (int i = 1; list; list = list->next, ++i)
    if (list == c) return i;
  return 0;
}

int rpWriteBands(const RpTable* t, RpBand* first) {
  uint8_t rec[RP_BAND_LEN];
  for (RpBand* b = first; b; b = b->next) {
    // Items in the order of their columns' first position, each numbered by
    // the place of its column in the list.
    for (RpBandItem** place = &b->items; *place; place = &(*place)->next) {
      // A selection sort on the links: columns starting at 30, 10, 20 become 10, 30, 20 after the
      // first pass and 10, 20, 30 after the second. It reorders the report in memory too, not just
      // the file.
      RpBandItem** best = place;
      for (RpBandItem** at = &(*place)->next; *at; at = &(*at)->next) {
        // The comparison needs both columns, so an item without one fails the save; a single item
        // is caught by the place check below.
        if (!(*at)->col || !(*best)->col) return 0;
        if ((*at)->col->firstCol < (*best)->col->firstCol) best = at;
      }
      if (best != place) {
        // Swap the two items' places in the list.
        RpBandItem* a = *place;
        RpBandItem* m = *best;
        RpBandItem* aNext = a->next;
        // Neighbours need their own case: here best points at a->next itself, and the general
        // exchange would make an item point to itself.
        if (aNext == m) {
          a->next = m->next;
          m->next = a;
          *place = m;
        } else {
          RpBandItem* mNext = m->next;
          *best = a;
          a->next = mNext;
          m->next = aNext;
          *place = m;
        }
      }
      RpBandItem* it = *place;
      int n = it->col ? rpColumnPlace(t->columns, it->col) : 0;
      if (!n) return 0;
      // Pointers cannot be stored, so the place number stands for the column. It is worked out on
      // each save because columns may have been added, moved or deleted since the load.
      it->column = static_cast<int16_t>(n);
    }
    std::memset(rec, 0, sizeof rec);
    rpPutName(rec, b->name, RP_NAME_SIZE);
    std::memcpy(rec + 21, b->lines, 5);
    rec[26] = b->groupSwitch;
    const int16_t words[] = {b->countLine, b->sequence, b->pageMode, b->pageLine, b->pageCol, b->breakItem, b->breakLen};
    for (int i = 0; i < 7; ++i) memPutShort(rec + 27 + 2 * i, words[i]);
    rec[42] = b->optSwitch;
    rec[43] = b->font;
    rec[44] = b->itemLabels;
    // All three bits are known before the record goes out: text follows, items follow, another
    // band follows. Text and items are then written in that order.
    uint16_t mask = static_cast<uint16_t>((b->text ? 0x8000 : 0) | (b->items ? 0x4000 : 0) | (b->next ? 0x2000 : 0));
    if (!rpWriteRec(rec, RP_BAND_LEN, 1, mask)) return 0;
    if (b->text && (std::strlen(b->text) > RP_BAND_TEXT_MAX || !rpWriteStr(b->text))) return 0;
    for (const RpBandItem* it = b->items; it; it = it->next) {
      uint8_t irec[RP_BAND_ITEM_LEN] = {};
      memPutShort(irec, it->column);
      irec[5] = it->font;
      irec[6] = it->summary;
      if (!rpWriteRec(irec, RP_BAND_ITEM_LEN, 1, it->next ? 0x8000 : 0)) return 0;
    }
  }
  return 1;
}

int rpWriteTable(RpTable* t) {
  // Sized for the column record, the longest of the three written from it; the table and title
  // records use its first bytes. It is cleared before each reuse because unused bytes go to the
  // file as zeros.
  uint8_t rec[RP_COLUMN_LEN] = {};
  memPutShort(rec, t->rowLines);
  rec[2] = t->font;
  uint16_t mask = static_cast<uint16_t>((t->heading1 ? 0x8000 : 0) | (t->heading2 ? 0x4000 : 0) |
                                        (t->titles ? 0x2000 : 0) | (t->columns ? 0x1000 : 0) |
                                        (t->groups ? 0x0800 : 0) | (t->totals ? 0x0400 : 0));
  if (!rpWriteRec(rec, RP_TABLE_LEN, 1, mask)) return 0;
  if (t->heading1 && !rpWriteHeading(t->heading1)) return 0;
  if (t->heading2 && !rpWriteHeading(t->heading2)) return 0;
  if (const RpTitles* ti = t->titles) {
    std::memset(rec, 0, sizeof rec);
    const int16_t words[] = {ti->headAlign, ti->headGap, ti->footGap, ti->headRule, ti->ruleLines};
    for (int i = 0; i < 5; ++i) memPutShort(rec + 2 * i, words[i]);
    rec[12] = ti->headFont;
    rec[13] = ti->footFont;
    uint16_t m = 0;
    for (int i = 0; i < 3; ++i) {
      // The bits follow the pointers, so a line that is present but empty is still stored, with
      // length 0, and does not come back as missing.
      if (ti->headings[i]) m |= static_cast<uint16_t>(0x8000 >> i);
      if (ti->footings[i]) m |= static_cast<uint16_t>(0x1000 >> i);
    }
    if (!rpWriteRec(rec, RP_TITLES_LEN, 1, m)) return 0;
    for (int i = 0; i < 3; ++i) {
      if (ti->headings[i] && !rpWriteStr(ti->headings[i])) return 0;
      if (ti->footings[i] && !rpWriteStr(ti->footings[i])) return 0;
    }
  }
  for (const RpColumn* c = t->columns; c; c = c->next) {
    std::memset(rec, 0, sizeof rec);
    rpPutName(rec, c->name, RP_NAME_SIZE);
    rec[21] = c->kind;
    const int16_t words[] = {c->dataType, c->item, c->firstCol, c->lastCol};
    for (int i = 0; i < 4; ++i) memPutShort(rec + 22 + 2 * i, words[i]);
    memPutShort(rec + 32, c->style);
    memPutShort(rec + 34, c->align);
    rec[38] = c->font;
    memPutShort(rec + 40, c->format);
    if (!rpWriteRec(rec, RP_COLUMN_LEN, 1, static_cast<uint16_t>((c->text ? 0x8000 : 0) | (c->next ? 0x4000 : 0))))
      return 0;
    // An expression is compiled anew for each save; one that no longer compiles makes the whole
    // save fail.
    if (c->text && (c->kind == 2 ? !rpWriteCode(c->text) : !rpWriteStr(c->text))) return 0;
  }
  return rpWriteBands(t, t->groups) && rpWriteBands(t, t->totals);
}

int rpWritePage(RpPageSetup* p) {
  uint8_t rec[RP_PAGE6_LEN] = {};
  const int16_t words[] = {p->formTop, p->formLeft, p->formBottom, p->formRight, p->tableTop, p->tableLeft,
                           p->tableBottom, p->tableRight, p->layoutA, p->layoutB, p->pageNumPos, p->firstPage,
                           p->spacing, p->formRepeat};
  for (int i = 0; i < 14; ++i) memPutShort(rec + 2 * i, words[i]);
  memPutShort(rec + 32, p->orient);
  memPutShort(rec + 34, p->bin);
  memPutShort(rec + 36, p->paperCode);
  memPutShort(rec + 38, p->custom);
  memPutDouble(rec + 40, p->height);
  memPutDouble(rec + 48, p->width);
  rec[56] = p->titleFont;
  rec[57] = p->carried[0];
  rec[58] = p->carried[1];
  rpPutName(rec + 59, p->carriedA, 9);
  rpPutName(rec + 68, p->carriedB, 9);
  rpPutName(rec + 77, p->carriedC, 21);
  rpPutName(rec + 98, p->repTable, 21);
  // A form with no items still has its list head and so sets 0x8000, which keeps it a form when it
  // is loaded again.
  uint16_t mask = static_cast<uint16_t>((p->items ? 0x8000 : 0) | (p->table ? 0x4000 : 0));
  if (!rpWriteRec(rec, RP_PAGE6_LEN, 1, mask)) return 0;
  if (p->items && !rpWriteItems(p->items)) return 0;
  return !p->table || rpWriteTable(p->table);
}

int rpSaveBody(RpReport* r) {
  uint8_t head[2 + RP_VERSION_TEXT];
  memPutShort(head, RP_VERSION_TEXT);
  std::memcpy(head + 2, "Version 6", RP_VERSION_TEXT);
  if (!fileWrite(sizeof head, head, rpIoFile)) return 0;
  // An empty table is released first so that the mask below, which looks at the pointer, does not
  // announce fonts that are not there.
  if (r->fontCount == 0) memFree(&r->fonts);
  uint8_t rec[RP_FONT_LEN] = {};
  rec[0] = r->fontCount;
  uint16_t mask = static_cast<uint16_t>((r->page ? 0x8000 : 0) | (r->fonts ? 0x4000 : 0));
  if (!rpWriteRec(rec, RP_ROOT_LEN, 1, mask)) return 0;
  if (r->page && !rpWritePage(r->page)) return 0;
  for (int i = 0; r->fonts && i < r->fontCount; ++i) {
    const RpFontEntry& e = r->fonts[i];
    std::memset(rec, 0, sizeof rec);
    memPutShort(rec, e.number);
    memPutShort(rec + 2, e.uses);
    const uint16_t w[] = {e.font.fi_size, e.font.fi_flags, e.font.fi_pitchmode, e.font.fi_colour,
                          e.font.fi_symset, e.font.fi_spare, e.font.fi_rotation, e.font.fi_pitch};
    for (int k = 0; k < 8; ++k) memPutShort(rec + 4 + 2 * k, w[k]);
    rpPutName(rec + 20, e.font.fi_name, 32);
    if (!rpWriteRec(rec, RP_FONT_LEN, 0, 0)) return 0;
  }
  uint8_t b[2];
  // Written even when it is 0, although the reader also accepts a file that stops before it.
  memPutShort(b, r->picture);
  if (!fileWrite(2, b, rpIoFile)) return 0;
  if (r->picture) {
    size_t n = strnlen(r->pictureFile, sizeof r->pictureFile);
    if (n > RP_PICTURE_MAX || !rpWriteStr(r->pictureFile)) return 0;
    uint8_t v[6];
    memPutShort(v, r->pictureCol);
    memPutShort(v + 2, r->pictureLine);
    memPutShort(v + 4, r->pictureSize);
    if (!fileWrite(6, v, rpIoFile)) return 0;
  }
  return 1;
}

}  // namespace

int rpSave() {
  if (!rpCur) return 0;
  FileRec work{};
  // The body goes to a separate work file, and rpFile takes part only through the update calls; a
  // save that fails halfway therefore does not write a partial report over it.
  if (!updOpen(&rpFile, &work, rpBfr, UPD_REWRITE)) return 0;
  rpIoFile = &work;
  int ok = rpSaveBody(rpCur);
  rpIoFile = nullptr;
  // The commit is tried only when every record was written, and its own failure also makes the
  // save fail.
  if (ok && updCommit(&rpFile, &work, rpBfr)) return 1;
  if (!ok) updAbandon(&rpFile, &work, rpBfr);
  return 0;
}

int rpIo(int kind) {
  if (kind == RP_IO_LOAD) return rpLoad();
  if (kind == RP_IO_SAVE) return rpSave();
  // Any kind other than load and save starts a new, empty report without a page and without
  // touching a file. When memory runs out, rpCur and rpPage keep their values.
  RpReport* r = nullptr;
  if (!rpAllocT(&r)) return 0;
  rpCur = r;
  rpPage = nullptr;
  return 1;
}
