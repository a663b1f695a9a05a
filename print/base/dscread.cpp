// Reading compiled printer descriptions into the printer record. The stream
// is outside input: every count is bounded by the member's bytes (each value
// is taken through the window before it is used), an item that needs an
// entry or table made before it and finds none makes the stream unreadable,
// and a failed load frees everything it built. Stream layout: print/base/dscstream.h.
#include "print/base/dscread.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/str.h"
#include "print/base/driver.h"
#include "print/base/dscstream.h"
#include "print/base/hook.h"
#include "print/base/fontfile.h"
#include "print/base/job.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

// Decodes a stream of numbered items, each an id word followed by its value, into the global
// printer record, and scans the same stream for printer and supplement lists. A begin call binds
// one shared reader to a file or byte array; every value then passes through its window, so two
// reads cannot be interleaved. The first error sticks and makes later reads return zero or null,
// so callers may read several values and test once. A full load reads the printer, lays the
// supplements over it, selects the driver and then derives paper, font and graphics values. The
// directory scans read just the header items and stop early.
int dscReadError;
// Names of the supplements that prLoadSupplements reads over the printer, in array order; an empty
// name marks an unused place and is passed over, so gaps are allowed.
char prSuppNames[DSC_SUPPLEMENTS][DSC_NAME_MAX + 1];
// Filled by item 7 and cleared at the start of each load. prDescLoadBound looks the name up in the
// driver table once reading is over, so it must still be the printer's own name by then.
char dscDriverName[DSC_NAME_MAX + 1];
// Stands in wherever item 5 gives paper 0, both in a full load and in the scan of the preference
// printer.
uint16_t prSysDefaultPaper = 1;
char prPrefDescName[DSC_NAME_MAX + 1];

namespace {

// The reader's state: the source, the window onto it, the font being read
// and its word pool.
struct DscReader {
  // The source is either this file or the byte array below. dscReadBegin sets the file and clears
  // the array; dscReadBeginBytes does the reverse.
  FileRec* file;
  const uint8_t* bytes;
  size_t size, used;      // bytes source: its length and what the window took
  uint8_t window[DSC_WINDOW];
  size_t have, at;        // window holds [at, have)
  PrFontDesc* work;       // the font between 201 and 5299 (fixed part only)
  // The words of all four attribute lists of a font gather here, because their total is unknown
  // until item 5299; dscFontClose then copies them behind the font record in one block.
  std::vector<uint16_t> pool;
  int paperCode;          // size code of the next paper entry
};
DscReader rd;

// Keeps the first code, so a later failure that merely follows from it does not hide the cause.
// The result is 0 so that readers can return this call directly.
int dscFail(int code) {
  if (!dscReadError) dscReadError = code;
  return 0;
}

// Refills the window so that at least n bytes are there: 1, or 0 (error set).
int dscFill(size_t n) {
  // Unread bytes move to the front before reading, which leaves the largest room behind them. With
  // 3 bytes left and 8 wanted, those 3 go to offset 0 and the loop reads until at least 8 are
  // there. The move overwrites the window, so a pointer from an earlier dscTake no longer holds
  // its bytes.
  if (rd.have - rd.at >= n) return 1;
  std::memmove(rd.window, rd.window + rd.at, rd.have - rd.at);
  rd.have -= rd.at;
  rd.at = 0;
  while (rd.have < n) {
    size_t room = DSC_WINDOW - rd.have;
    size_t got = 0;
    if (rd.file) {
      // Reaching the end of the file is not a read error here: the last piece may be shorter than
      // the room asked for. The bytes that did arrive count, and a read that brings none is
      // reported as a short stream below.
      if (!fileRead(static_cast<long>(room), rd.window + rd.have, rd.file) && fileStatus != FST_END)
        return dscFail(DSC_ERR_READ);
      got = fileCount > 0 ? static_cast<size_t>(fileCount) : 0;
    } else if (rd.bytes) {
      got = std::min(room, rd.size - rd.used);
      std::memcpy(rd.window + rd.have, rd.bytes + rd.used, got);
      rd.used += got;
    }
    if (!got) return dscFail(DSC_ERR_SHORT);
    rd.have += got;
  }
  return 1;
}

}  // namespace

void dscResetFont() {
  // The work record is made once and reused. This allocation goes straight to memAllocZero, since
  // it must work even after a read error; if it fails, work stays null and the font items report
  // the memory error.
  if (!rd.work) rd.work = static_cast<PrFontDesc*>(memAllocZero(sizeof(PrFontDesc)));
  if (rd.work) {
    // Releases what an unfinished font still owns but keeps the record itself. dscFontClose zeroes
    // the record after handing its contents over, so nothing given away is released here.
    prFontDescFree(rd.work, 0);
    std::memset(rd.work, 0, sizeof(PrFontDesc));
  }
  rd.pool.clear();
}

// Must come before any other read, as it clears the error and the window left by the previous
// source. The member stays the caller's: the reader neither opens nor closes it.
void dscReadBegin(FileRec* member) {
  rd.file = member;
  rd.bytes = nullptr;
  rd.size = rd.used = rd.have = rd.at = 0;
  dscReadError = 0;
  dscResetFont();
}

void dscReadBeginBytes(const uint8_t* bytes, size_t size) {
  // The file form runs first because it clears the byte source; the bytes are set after it. They
  // are borrowed, not copied, and must outlive the reading. A null array becomes a source of
  // length 0, so the first read of a byte fails as short.
  dscReadBegin(nullptr);
  rd.bytes = bytes ? bytes : reinterpret_cast<const uint8_t*>("");
  rd.size = bytes ? size : 0;
}

// The pointer leads into the window and holds until the next take, so callers copy at once. A
// request of DSC_WINDOW bytes or more is refused, which guarantees dscFill room to satisfy it.
// Taking 0 bytes succeeds with a non-null pointer, which lets an empty text be told from a
// failure.
const uint8_t* dscTake(int n) {
  if (dscReadError) return nullptr;
  if (n < 0 || n >= DSC_WINDOW) return dscFail(DSC_ERR_SHORT), nullptr;
  if (!dscFill(static_cast<size_t>(n))) return nullptr;
  const uint8_t* p = rd.window + rd.at;
  rd.at += static_cast<size_t>(n);
  return p;
}

// The value is sign-extended from 16 bits, so counts, ids and sizes are masked with 0xFFFF by the
// callers: stored 0xFFFF arrives as -1 and becomes 65535. A failed read gives 0, which is also a
// valid value; dscReadError tells them apart.
int dscReadWord() {
  const uint8_t* p = dscTake(2);
  return p ? memGetShort(p) : 0;
}

namespace {

// The next counted text's bytes and length; null after a failure. Count 256
// or more is refused.
const uint8_t* dscTextBytes(int* n) {
  *n = dscReadWord() & 0xFFFF;
  if (dscReadError) return nullptr;
  if (*n > DSC_TEXT_MAX) return dscFail(DSC_ERR_TEXT), nullptr;
  return dscTake(*n);
}

}  // namespace

// The length goes into byte 0 and the text follows, so a 3-byte text takes 5 bytes, the last one a
// zero from the cleared allocation. Null means an empty text as well as a failure, so callers test
// dscReadError before replacing anything.
CStr* dscReadText() {
  int n;
  const uint8_t* p = dscTextBytes(&n);
  if (!p || !n) return nullptr;
  CStr* s = static_cast<CStr*>(dscAlloc(static_cast<size_t>(n) + 2));
  if (!s) return nullptr;
  s[0] = static_cast<uint8_t>(n);
  std::memcpy(s + 1, p, static_cast<size_t>(n));
  return s;
}

// Unlike dscReadText this stores no count: the extra byte of the cleared allocation ends the
// string. Null again stands for both empty and failed.
char* dscTextPlain() {
  int n;
  const uint8_t* p = dscTextBytes(&n);
  if (!p || !n) return nullptr;
  char* s = static_cast<char*>(dscAlloc(static_cast<size_t>(n) + 1));
  if (s) std::memcpy(s, p, static_cast<size_t>(n));
  return s;
}

double dscReadDouble() {
  const uint8_t* p = dscTake(8);
  return p ? memGetDouble(p) : 0.0;
}

// Allocation failure becomes a read error, so loops that test dscReadError stop without a null
// check of their own. After an earlier error nothing is allocated. A size of 0 is raised to 1, so
// a list with no entries still gets a non-null block.
void* dscAlloc(size_t n) {
  if (dscReadError) return nullptr;
  void* p = memAllocZero(n ? n : 1);
  if (!p) dscFail(DSC_ERR_MEMORY);
  return p;
}

// Font files are read by the font-file layer, which keeps no list of names
// here: nothing to release.
void dscFreeNames() {}

// ---------------------------------------------------------------------------
// Value helpers

namespace {

void dscWordTo(uint16_t* field) { *field = static_cast<uint16_t>(dscReadWord()); }
void dscWordToSigned(int16_t* field) { *field = static_cast<int16_t>(dscReadWord()); }
void dscWordAtLeast1(uint16_t* field) {
  int v = dscReadWord() & 0xFFFF;
  *field = static_cast<uint16_t>(v ? v : 1);
}
// A zero in the stream leaves the field as it was, so a supplement cannot reset a ratio term the
// printer has already given.
void dscWordNonZero(uint16_t* field) {
  int v = dscReadWord() & 0xFFFF;
  if (v) *field = static_cast<uint16_t>(v);
}
void dscTextTo(CStr** field) {
  CStr* s = dscReadText();
  // On failure the new text goes and the old one stays. On success an empty text clears the field,
  // which is how a supplement can take a command away.
  if (dscReadError) return memFree(&s), void();
  memFree(field);
  *field = s;
}

// Two texts into a new pair (the old one freed); both empty leaves none.
void dscPair(PrStrPair** field) {
  // Both texts are read before anything is changed: the second one follows in the stream even when
  // the first is empty, and a failure in either leaves the old pair in place.
  CStr* on = dscReadText();
  CStr* off = dscReadText();
  if (dscReadError) {
    memFree(&on);
    memFree(&off);
    return;
  }
  prStrPairFree(*field);
  *field = nullptr;
  if (!on && !off) return;
  *field = static_cast<PrStrPair*>(dscAlloc(sizeof(PrStrPair)));
  if (!*field) {
    memFree(&on);
    memFree(&off);
    return;
  }
  (*field)->ps_on = on;
  (*field)->ps_off = off;
}

// The six-item command run: prefix, then each after a skipped id the
// encoding, width, suffix, bias and largest step.
void dscCommand(PrCommand** field) {
  // The command is built apart and replaces the old one once all six values are in. No read in
  // between is checked, because after an error the rest return zero or null; the single test at
  // the end catches it. The skipped ids are not compared with anything, so the run is read purely
  // by position.
  PrCommand* c = static_cast<PrCommand*>(dscAlloc(sizeof(PrCommand)));
  if (!c) return;
  c->pc_prefix = dscReadText();
  dscReadWord();
  c->pc_encoding = static_cast<uint16_t>(dscReadWord());
  dscReadWord();
  c->pc_width = static_cast<uint16_t>(dscReadWord());
  dscReadWord();
  c->pc_suffix = dscReadText();
  dscReadWord();
  c->pc_bias = static_cast<uint16_t>(dscReadWord());
  dscReadWord();
  c->pc_maxstep = static_cast<uint16_t>(dscReadWord());
  if (dscReadError) return prCommandFree(c);
  prCommandFree(*field);
  *field = c;
}

// A word n, then n words appended to the font's pool; the list records
// count and first position (1-based).
void dscWordList(PrAttrList* list) {
  int n = dscReadWord() & 0xFFFF;
  // Positions are 1-based so that 0 can mean no list. With 5 words in the pool, a list of 3 gets
  // first 6 and count 3, and the next list starts at 9. The count and position are written after
  // all words were read.
  size_t first = rd.pool.size() + 1;
  for (int i = 0; i < n && !dscReadError; ++i) rd.pool.push_back(static_cast<uint16_t>(dscReadWord()));
  if (dscReadError) return;
  list->al_count = static_cast<uint16_t>(n);
  list->al_first = static_cast<uint16_t>(n ? first : 0);
}

void dscSkipTexts(int k) {
  // Each text is taken from the stream without being copied. The limit here is the window size in
  // dscTake, not DSC_TEXT_MAX, so texts longer than a counted string can hold may still be passed
  // over.
  for (int i = 0; i < k && !dscReadError; ++i) dscTake(dscReadWord() & 0xFFFF);
}

// The string pairs of ids 20 to 31, in id order.
PrStrPair** dscPairField(PrinterDesc* d, int id) {
  // Ids outside 20 to 31 are mapped as well: 4, 9 to 12, 90, 91 and 100. Null tells dscPrinterItem
  // to try the next lookup, so an id must stand in just one of these tables and in none of its
  // later cases.
  switch (id) {
    case 4: return &d->pd_orient_cmds;
    case 9: return &d->pd_pair_item9;
    case 10: return &d->pd_width1;
    case 11: return &d->pd_width2;
    case 12: return &d->pd_width4;
    case 20: return &d->pd_underline;
    case 21: return &d->pd_decor8000;
    case 22: return &d->pd_dblunderline;
    case 23: return &d->pd_weight200;
    case 24: return &d->pd_bold;
    case 25: return &d->pd_weight800;
    case 26: return &d->pd_strike;
    case 27: return &d->pd_pair_item27;
    case 28: return &d->pd_italic;
    case 29: return &d->pd_pair_item29;
    case 30: return &d->pd_scale_cmd;
    case 31: return &d->pd_width8;
    case 90: return &d->pd_duplex;
    case 91: return &d->pd_duplex_land;
    case 100: return &d->pd_altchar;
    default: return nullptr;
  }
}

uint16_t* dscWordField(PrinterDesc* d, int id) {
  switch (id) {
    case 6: return &d->pd_def_bin;
    case 40: return &d->pd_font_after_cr;
    case 41: return &d->pd_font_after_lf;
    case 42: return &d->pd_font_after_gr;
    case 43: return &d->pd_font_after_vabs;
    case 50: return &d->pd_vres;
    case 51: return &d->pd_hres;
    case 52: return &d->pd_gr_interlace;
    case 54: return &d->pd_gr_pins;
    case 55: return &d->pd_gr_top;
    case 58: return &d->pd_gr_reverse;
    case 59: return &d->pd_gr_alt1;
    case 60: return &d->pd_gr_alt2;
    case 61: return &d->pd_vmove_units;
    case 62: return &d->pd_hmove_units;
    case 82: return &d->pd_hrule_dots;
    case 83: return &d->pd_vrule_dots;
    case 101: return &d->pd_item101;
    case 102: return &d->pd_item102;
    case 440: return &d->pd_formlen_units;
    default: return nullptr;
  }
}

// These ids are the first of a six-item run. A full load consumes the whole run at that id through
// dscCommand, so the inner ids never reach the item loop; the header scan steps over 1071 to 1078
// one by one instead.
PrCommand** dscCommandField(PrinterDesc* d, int id) {
  switch (id) {
    case 1001: return &d->pd_cmd_vabs;
    case 1011: return &d->pd_cmd_vrel;
    case 1021: return &d->pd_cmd_pitch;
    case 1031: return &d->pd_cmd_habs;
    case 1041: return &d->pd_cmd_hrel;
    case 1051: return &d->pd_cmd_graphics;
    case 1061: return &d->pd_cmd_grend;
    case 1071: return &d->pd_cmd_formlen;
    default: return nullptr;
  }
}

uint16_t* dscFontWord(PrFontDesc* f, int id) {
  switch (id) {
    case 202: return &f->fd_kind;
    case 205: return &f->fd_orient;
    case 212: return &f->fd_xlate_kind;
    case 214: return &f->fd_symset;
    case 219: return &f->fd_vmeasure;
    case 220: return &f->fd_ul_thick;
    case 221: return &f->fd_ul_pos;
    case 222: return &f->fd_dul_thick;
    case 223: return &f->fd_dul_pos1;
    case 224: return &f->fd_dul_pos2;
    case 225: return &f->fd_strike_thick;
    case 226: return &f->fd_strike_pos;
    case 230: return &f->fd_cell;
    case 231: return &f->fd_advance;
    case 232: return &f->fd_vmetrics[0];
    case 233: return &f->fd_vmetrics[1];
    case 235: return &f->fd_vmetrics[4];
    case 236: return &f->fd_vmetrics[5];
    default: return nullptr;
  }
}

PrAttrList* dscAttrList(PrFontDesc* f, int id) {
  // The tens of the id choose the list, so 250 and 252 both give fd_attr1: the value item and the
  // word-list item of one attribute meet in the same record. Callers use the result without a null
  // check, so they must pass ids from 250 to 289.
  switch (id / 10) {
    case 25: return &f->fd_attr1;
    case 26: return &f->fd_attr2;
    case 27: return &f->fd_attr4;
    case 28: return &f->fd_attr8;
    default: return nullptr;
  }
}

// Item 204: the size rule and sizes. A single size 0xFFFF of a kind-1 font
// is a scalable range up to 1000 (the largest size font matching asks for).
void dscSizes(PrFontDesc* f) {
  int k = dscReadWord() & 0xFFFF;
  if (k == PR_SIZE_LIST) {
    int n = dscReadWord() & 0xFFFF;
    if (n == 1) {
      f->fd_size_rule = PR_SIZE_ONE;
      int size = dscReadWord() & 0xFFFF;
      f->fd_sizes[0] = static_cast<uint16_t>(size);
      // The kind is tested here, so item 202 has to come before item 204 for a scalable font. Such
      // a font turns from kind 1 into kind 8 with the three words 10, 1000 and 1.
      if (size == 0xFFFF && f->fd_kind == 1) {
        f->fd_size_rule = PR_SIZE_RANGE;
        f->fd_kind = 8;
        f->fd_sizes[0] = 10;
        f->fd_sizes[1] = 1000;
        f->fd_sizes[2] = 1;
      }
      return;
    }
    memFree(&f->fd_size_list);
    f->fd_size_rule = PR_SIZE_LIST;
    // For a list the third size word holds the number of sizes, and the sizes themselves sit in
    // the separate block. It goes back to 0 when reading fails, so the count does not promise
    // entries that are missing.
    f->fd_sizes[2] = static_cast<uint16_t>(n);
    uint16_t* list = static_cast<uint16_t*>(dscAlloc(static_cast<size_t>(n) * 2));
    // A failed allocation has already set dscReadError, so the loop does not touch a null list.
    for (int i = 0; i < n && !dscReadError; ++i) list[i] = static_cast<uint16_t>(dscReadWord());
    if (dscReadError) {
      memFree(&list);
      f->fd_sizes[2] = 0;
    }
    f->fd_size_list = list;
    return;
  }
  f->fd_size_rule = static_cast<uint16_t>(k);
  for (uint16_t& s : f->fd_sizes) s = static_cast<uint16_t>(dscReadWord());
}

// Item 5299: the font read becomes the newest of pd_fonts (dropped when
// numbered 0xFFFF); an older font of its number goes.
void dscFontClose(PrinterDesc* d) {
  PrFontDesc* w = rd.work;
  if (!w) return void(dscFail(DSC_ERR_MEMORY));
  // Number 0xFFFF discards the font together with its pooled words.
  if (w->fd_id == 0xFFFF) return dscResetFont();
  size_t n = rd.pool.size();
  PrFontDesc* f = static_cast<PrFontDesc*>(dscAlloc(sizeof(PrFontDesc) + n * sizeof(uint16_t)));
  if (!f) return;
  // The plain copy moves the pointers the work record owns into the new font. Zeroing the work
  // record just below is what keeps dscResetFont from releasing them a second time.
  std::memcpy(f, w, sizeof(PrFontDesc));
  f->fd_nwords = static_cast<uint16_t>(n);
  if (n) std::memcpy(f->fd_words, rd.pool.data(), n * sizeof(uint16_t));
  std::memset(w, 0, sizeof(PrFontDesc));  // what it owned is the new font's now
  f->fd_next = d->pd_fonts;
  d->pd_fonts = f;
  // The search starts behind the new font, so it cannot find itself. One removal is enough because
  // every font enters through here, which keeps each number on the list once. This is how a
  // supplement replaces a printer's font.
  for (PrFontDesc** link = &f->fd_next; *link; link = &(*link)->fd_next) {
    if ((*link)->fd_id != f->fd_id) continue;
    PrFontDesc* old = *link;
    *link = old->fd_next;
    prFontDescFree(old, 1);
    break;
  }
  dscResetFont();
}

void dscNoFont(int number) {
  // Shows a message but sets no error: a table listing an unknown font number does not stop the
  // load.
  char format[256];
  msgGetText(PR_MSG_NO_FONT_NUMBER, format, sizeof format);
  msgErrorf(format, number);
}

// Items 301/302: the fonts listed share one new width table.
void dscWidthTable(PrinterDesc* d) {
  // Only fonts already closed by item 5299 are searched, so a width table must follow the fonts it
  // names. The table is made at the first match and counted once per font in wt_uses. If no number
  // matches, the 512 bytes are still consumed, so the next id is read from the right place.
  int n = dscReadWord() & 0xFFFF;
  PrWidthTable* table = nullptr;
  int kind = -1;
  for (int i = 0; i < n && !dscReadError; ++i) {
    int number = dscReadWord() & 0xFFFF;
    if (dscReadError) break;
    bool found = false;
    for (PrFontDesc* f = d->pd_fonts; f; f = f->fd_next) {
      if (f->fd_id != number) continue;
      found = true;
      if (!table && !(table = static_cast<PrWidthTable*>(dscAlloc(sizeof(PrWidthTable))))) return;
      kind = f->fd_xlate_kind;
      // A number listed twice must not drop the table it has just been given, nor count the font a
      // second time.
      if (f->fd_widths == table) continue;
      prWidthTableDrop(f->fd_widths);
      f->fd_widths = table;
      ++table->wt_uses;
    }
    if (!found) dscNoFont(number);
  }
  if ((dscReadWord() & 0xFFFF) != 302 && !dscReadError) dscFail(DSC_ERR_SHORT);
  const uint8_t* p = dscTake(512);
  if (!p) return;
  if (table) {
    for (int c = 0; c < 256; ++c) table->wt_widths[c] = memGetShort(p + 2 * c);
    // One table serves all the fonts listed, so the correction can follow one translation kind:
    // that of the last font matched.
    prWidthUpperFix(kind, table);
  }
}

// Items 401/402: the fonts listed share one new translation table.
void dscXlatTable(PrinterDesc* d) {
  // Works like the width table: fonts must exist already, the table is shared and counted, and the
  // stream is read through even when no font matched. The 256 texts follow in code order, and an
  // empty text leaves that code's entry null.
  int n = dscReadWord() & 0xFFFF;
  PrXlatTable* table = nullptr;
  for (int i = 0; i < n && !dscReadError; ++i) {
    int number = dscReadWord() & 0xFFFF;
    if (dscReadError) break;
    bool found = false;
    for (PrFontDesc* f = d->pd_fonts; f; f = f->fd_next) {
      if (f->fd_id != number) continue;
      found = true;
      if (!table && !(table = static_cast<PrXlatTable*>(dscAlloc(sizeof(PrXlatTable))))) return;
      if (f->fd_xlat == table) continue;
      prXlatTableDrop(f->fd_xlat);
      f->fd_xlat = table;
      ++table->xt_uses;
    }
    if (!found) dscNoFont(number);
  }
  if ((dscReadWord() & 0xFFFF) != 402 && !dscReadError) dscFail(DSC_ERR_SHORT);
  for (int c = 0; c < 256 && !dscReadError; ++c) {
    int len;
    const uint8_t* p = dscTextBytes(&len);
    if (!p || !table || !len) continue;
    // A single byte of value 1 is a marker, not a code to send. The shared prXlatSelf entry is
    // stored for it instead of an allocated copy; other texts are kept with their length in front.
    if (len == 1 && p[0] == 1) {
      table->xt_codes[c] = prXlatSelf();
      continue;
    }
    uint8_t* s = static_cast<uint8_t*>(dscAlloc(static_cast<size_t>(len) + 1));
    if (!s) break;
    s[0] = static_cast<uint8_t>(len);
    std::memcpy(s + 1, p, static_cast<size_t>(len));
    table->xt_codes[c] = s;
  }
}

// Item 70: the pen table and the colour pairs, made when missing.
void dscPens(PrinterDesc* d) {
  if (!d->pd_pens && !(d->pd_pens = static_cast<PrPenTable*>(dscAlloc(sizeof(PrPenTable))))) return;
  PrPenTable* t = d->pd_pens;
  if (!t->pt_pens) {
    t->pt_pens = static_cast<uint16_t(*)[4]>(dscAlloc(sizeof(uint16_t[4]) * PR_PENS));
    if (!t->pt_pens) return;
    // A new pen table starts with 1 in the first word of each pen and 0 in the other three, so
    // pens hold defined values even if items 71 to 74 do not follow.
    for (int i = 0; i < PR_PENS; ++i) t->pt_pens[i][0] = 1;
  }
  t->pt_count = PR_PENS;
  // A repeated item 70 keeps the pen words but empties the colour pairs, which then have to come
  // again through items 75 to 78.
  if (d->pd_colour_cmds) {
    for (int i = 0; i < PR_COLOUR_PLANES; ++i) {
      prStrPairFree(d->pd_colour_cmds[i]);
      d->pd_colour_cmds[i] = nullptr;
    }
  } else if (!(d->pd_colour_cmds = static_cast<PrStrPair**>(dscAlloc(sizeof(PrStrPair*) * PR_COLOUR_PLANES)))) {
    return;
  }
  // The kind is 4 for any non-zero word and 1 for zero; after the load, a kind other than 1 is
  // what makes the printer count as a colour printer.
  t->pt_kind = dscReadWord() ? 4 : 1;
}

// Item 3: the printer class.
uint16_t dscKind() {
  static const uint16_t byW[8] = {5, 4, 5, 6, 7, 8, 5, 9};
  // Only class 3 has a second word, so reading one for the other classes would put the stream out
  // of step. Words 3 and 1 give kind 4; words 3 and 9 fall outside the table and give 5. An
  // unknown class gives 10.
  int k = dscReadWord();
  if (k == 1) return 1;
  if (k == 2) return 3;
  if (k != 3) return 10;
  int w = dscReadWord();
  return w >= 0 && w < 8 ? byW[w] : 5;
}

// Item 7: one word skipped, then the driver name (at most 260 bytes; a
// longer one leaves the name empty and its bytes unread).
void dscDriver(char* out) {
  dscReadWord();
  int n = dscReadWord() & 0xFFFF;
  out[0] = '\0';
  if (dscReadError || n > DSC_DRIVER_MAX) return;
  const uint8_t* p = dscTake(n);
  if (!p) return;
  std::memcpy(out, p, static_cast<size_t>(n));
  out[n] = '\0';
}

// One item of the printer (not the font, tables or groups): 1 when known.
int dscPrinterItem(PrinterDesc* d, int id) {
  // The three lookups run first and the odd cases after them. The result says just that the id is
  // known: a value that failed to read also gives 1, and the item loop then stops on dscReadError.
  if (PrStrPair** pair = dscPairField(d, id)) return dscPair(pair), 1;
  if (uint16_t* word = dscWordField(d, id)) return dscWordTo(word), 1;
  if (PrCommand** cmd = dscCommandField(d, id)) return dscCommand(cmd), 1;
  switch (id) {
    case 1: dscTextTo(&d->pd_title); return 1;
    case 2: {
      char* name = dscTextPlain();
      if (dscReadError) return memFree(&name), 1;
      memFree(&d->pd_name);
      d->pd_name = name;
      return 1;
    }
    case 3: d->pd_kind = dscKind(); return 1;
    case 5: {
      int v = dscReadWord() & 0xFFFF;
      d->pd_def_paper = static_cast<uint16_t>(v ? v : prSysDefaultPaper);
      return 1;
    }
    case 7: dscDriver(dscDriverName); return 1;
    case 13: dscWordNonZero(&d->pd_cond_num); return 1;
    case 14: dscWordNonZero(&d->pd_cond_den); return 1;
    case 32: dscWordNonZero(&d->pd_exp_num); return 1;
    case 33: dscWordNonZero(&d->pd_exp_den); return 1;
    case 44: dscWordToSigned(&d->pd_font_around_h); return 1;
    case 53: dscWordToSigned(&d->pd_yrel_margin); return 1;
    case 63: dscWordToSigned(&d->pd_xrel_margin); return 1;
    case 64: dscWordAtLeast1(&d->pd_rast_vcell); return 1;
    case 65: dscWordAtLeast1(&d->pd_rast_vdot); return 1;
    case 66: dscWordAtLeast1(&d->pd_rast_hcell); return 1;
    case 67: dscWordAtLeast1(&d->pd_rast_hdot); return 1;
    case 79: dscWordToSigned(&d->pd_item79); return 1;
    case 435: dscWordToSigned(&d->pd_cr_resets_x); return 1;
    case 56:
      dscWordTo(&d->pd_gr_bits);
      // The shift word is present in the stream only when fewer than 8 bits are given, so the
      // value just read decides how many words belong to this item.
      if (d->pd_gr_bits < 8) dscWordTo(&d->pd_gr_shift);
      return 1;
    case 94: dscTextTo(&d->pd_gr_prefix); return 1;
    case 2000: dscTextTo(&d->pd_init); return 1;
    case 2001: dscTextTo(&d->pd_eject); return 1;
    default: return 0;
  }
}

// Items of the font between 201 and 5299: 1 when known.
int dscFontItem(int id) {
  PrFontDesc* f = rd.work;
  if (!f) return dscFail(DSC_ERR_MEMORY), 1;
  if (uint16_t* word = dscFontWord(f, id)) return dscWordTo(word), 1;
  switch (id) {
    // Starting a font resets the work record, so a font left open without item 5299 is discarded
    // when the next one begins. The pointer is fetched again because the reset may have had to
    // make the record.
    case 201: dscResetFont(); if ((f = rd.work)) f->fd_id = static_cast<uint16_t>(dscReadWord()); return 1;
    case 234: f->fd_vmetrics[2] = f->fd_vmetrics[3] = static_cast<uint16_t>(dscReadWord()); return 1;
    case 203: {
      int n;
      const uint8_t* p = dscTextBytes(&n);
      if (!p) return 1;
      // Names are cut to 31 bytes plus the ending zero, but the whole text has already been taken,
      // so the stream stays in step.
      int keep = n < 31 ? n : 31;
      std::memcpy(f->fd_name, p, static_cast<size_t>(keep));
      f->fd_name[keep] = '\0';
      return 1;
    }
    case 204: dscSizes(f); return 1;
    case 206: dscPair(&f->fd_select); return 1;
    case 208: dscTextTo(&f->fd_file); return 1;
    case 218: case 229: dscReadWord(); return 1;
    case 250: case 260: case 270: case 280: dscAttrList(f, id)->al_value = static_cast<int16_t>(dscReadWord()); return 1;
    case 252: case 262: case 272: case 282: dscWordList(dscAttrList(f, id)); return 1;
    default: return 0;
  }
}

// Items of bins and papers (500 to 555), pens and colours (70 to 78): 1
// when known. Those that fill an entry made before them need it.
int dscEntryItem(PrinterDesc* d, int id) {
  switch (id) {
    case 500: {
      PrBinEntry* b = static_cast<PrBinEntry*>(dscAlloc(sizeof(PrBinEntry)));
      if (!b) return 1;
      b->be_code = static_cast<int16_t>(dscReadWord());
      // New bins go in front, and items 501 and 502 fill the front entry. Each bin's details must
      // therefore come after its item 500 and before the next one.
      b->be_next = d->pd_bins;
      d->pd_bins = b;
      return 1;
    }
    case 501: case 502:
      if (!d->pd_bins) return dscFail(DSC_ERR_ORDER), 1;
      if (id == 501) d->pd_bins->be_paper_cmd = static_cast<int16_t>(dscReadWord());
      else {
        CStr* on = dscReadText();
        CStr* off = dscReadText();
        if (dscReadError) return memFree(&on), memFree(&off), 1;
        memFree(&d->pd_bins->be_cmd);
        memFree(&d->pd_bins->be_cmd_after);
        d->pd_bins->be_cmd = on;
        d->pd_bins->be_cmd_after = off;
      }
      return 1;
    case 550: rd.paperCode = dscReadWord(); return 1;
    case 551: {
      int n = dscReadWord() & 0xFFFF;
      if (dscReadError) return 1;
      PrPaperEntry* p = static_cast<PrPaperEntry*>(dscAlloc(sizeof(PrPaperEntry)));
      if (!p) return 1;
      // The size code comes from the last item 550, or is -1 when there was none. It is not
      // cleared afterwards, so several paper entries in a row can share one code.
      p->pe_code = static_cast<int16_t>(rd.paperCode);
      p->pe_nbins = static_cast<uint16_t>(n);
      p->pe_bins = static_cast<uint16_t*>(dscAlloc(static_cast<size_t>(n) * 2));
      // The entry is linked before its bin words are read, so a failure halfway leaves it on the
      // list, where freeing the description's papers also releases it.
      p->pe_next = d->pd_papers;
      d->pd_papers = p;
      for (int i = 0; i < n && p->pe_bins && !dscReadError; ++i) p->pe_bins[i] = static_cast<uint16_t>(dscReadWord());
      return 1;
    }
    case 552: case 553: {
      if (!d->pd_papers) return dscFail(DSC_ERR_ORDER), 1;
      PrMargins& m = id == 552 ? d->pd_papers->pe_portrait : d->pd_papers->pe_landscape;
      m.topIn = dscReadDouble();
      m.leftIn = dscReadDouble();
      m.bottomIn = dscReadDouble();
      m.rightIn = dscReadDouble();
      return 1;
    }
    case 554: case 555:
      if (!d->pd_papers) return dscFail(DSC_ERR_ORDER), 1;
      dscTextTo(id == 554 ? &d->pd_papers->pe_cmd : &d->pd_papers->pe_cmd_land);
      return 1;
    case 70: dscPens(d); return 1;
    case 71: case 72: case 73: case 74: {
      if (!d->pd_pens || !d->pd_pens->pt_pens) return dscFail(DSC_ERR_ORDER), 1;
      const uint8_t* p = dscTake(2 * PR_PENS);
      // Each item fills one column of the pen table: item 72 writes word 1 of every pen. Item 70
      // must have made the table first.
      for (int i = 0; p && i < PR_PENS; ++i) d->pd_pens->pt_pens[i][id - 71] = memGetUShort(p + 2 * i);
      return 1;
    }
    case 75: case 76: case 77: case 78:
      if (!d->pd_colour_cmds) return dscFail(DSC_ERR_ORDER), 1;
      dscPair(&d->pd_colour_cmds[id - 75]);
      return 1;
    default: return 0;
  }
}

}  // namespace

int prDescReadItems() {
  // Needs a begin call and an existing prDesc, which it fills without clearing; that is why a
  // supplement can be read on top of a printer. Only id 9999 ends with 1. An unknown id returns 0
  // without setting dscReadError, because the length of its value cannot be known, so callers must
  // test the result and not just the error.
  PrinterDesc* d = prDesc;
  if (!d) return 0;
  rd.paperCode = -1;
  dscTake(1);  // the format byte
  while (!dscReadError) {
    int id = dscReadWord() & 0xFFFF;
    if (dscReadError) break;
    if (id == 9999) return 1;
    if (id == 5299) {
      dscFontClose(d);
      continue;
    }
    if (id >= 201 && id <= 292) {
      if (!dscFontItem(id)) return 0;
      continue;
    }
    switch (id) {
      case 301: dscWidthTable(d); continue;
      case 401: dscXlatTable(d); continue;
      case 9002: case 9005: case 9006: case 9007: case 9008: dscSkipTexts(1); continue;
      case 9010: dscSkipTexts(dscReadWord() & 0xFFFF); continue;
      case 9020: dscReadWord(); continue;
      default: break;
    }
    if (!dscEntryItem(d, id) && !dscPrinterItem(d, id)) return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Upper-half translation and widths

namespace {

// Codes 128 to 255 of translation kinds 2 to 6: 0 the code itself, 1 a
// blank, else the code that is sent.
const uint8_t kXlateUpper[5][128] = {
    {// kind 2
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01,
    },
    {// kind 3
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xED, 0x01, 0x01,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE4, 0xE3, 0x01, 0x00, 0x00, 0x00,
     0xEA, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x9B, 0x9D, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x60, 0x5E, 0x01, 0x7E,
     0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
     0x01, 0x01, 0x01, 0xEB, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01,
    },
    {// kind 4
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE4, 0xE3, 0x01, 0x00, 0x00, 0x00,
     0xEA, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x60, 0x5E, 0x01, 0x7E,
     0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
     0x01, 0x01, 0x01, 0xEB, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01,
    },
    {// kind 5
     0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
     0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFD, 0xD6, 0xDC, 0xE8, 0xA3, 0xD8, 0x01, 0x01,
     0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x01, 0x01, 0x01, 0x01, 0xA1, 0xAB, 0xBB,
     0x01, 0x01, 0x01, 0x01, 0x01, 0xC1, 0xC2, 0xC0, 0xA9, 0x01, 0x01, 0x01, 0x01, 0xA2, 0xA5, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xE3, 0xC3, 0x01, 0x01, 0xD7, 0x01, 0xF7, 0x01, 0xDD, 0xA8,
     0x01, 0x01, 0xCA, 0xCB, 0xC8, 0x01, 0xCD, 0xCE, 0xCF, 0x01, 0x01, 0x01, 0x01, 0x01, 0xCC, 0x01,
     0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0x01, 0x01, 0xDA, 0xDB, 0xD9, 0x01, 0x01, 0x01, 0x01,
     0x01, 0x01, 0x01, 0x01, 0xB6, 0xA7, 0x01, 0x01, 0xB0, 0x01, 0xB7, 0x01, 0x01, 0x01, 0x01, 0x01,
    },
    {// kind 6
     0xB4, 0xCF, 0xC5, 0xC0, 0xCC, 0xC8, 0xD4, 0xB5, 0xC1, 0xCD, 0xC9, 0xDD, 0xD1, 0xD9, 0xD8, 0xD0,
     0xDC, 0xD7, 0xD3, 0xC2, 0xCE, 0xCA, 0xC3, 0xCB, 0xEF, 0xDA, 0xDB, 0xD6, 0xBB, 0xD2, 0x01, 0x01,
     0xC4, 0xD5, 0xC6, 0xC7, 0xB7, 0xB6, 0xF9, 0xFA, 0xB9, 0x01, 0x01, 0x01, 0x01, 0xB8, 0xFB, 0xFD,
     0x01, 0x01, 0x01, 0x01, 0x01, 0xE0, 0xA2, 0xA1, 0x01, 0x01, 0x01, 0xF6, 0x01, 0xBF, 0xBC, 0x01,
     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xE2, 0xE1, 0x01, 0x01, 0x01, 0x01, 0x01, 0xEB, 0xEE, 0xBA,
     0x01, 0xE3, 0xA4, 0xA5, 0xA3, 0x01, 0xE5, 0xA6, 0xA7, 0x01, 0xEC, 0x01, 0xA9, 0xAA, 0xE6, 0xAC,
     0xE7, 0xDE, 0xDF, 0xE8, 0xEA, 0xE9, 0x01, 0x01, 0x01, 0xED, 0xAE, 0xAD, 0x01, 0x01, 0xB0, 0xA8,
     0x01, 0x01, 0x01, 0x01, 0x01, 0xBD, 0x01, 0x01, 0xB3, 0xAB, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    },
};

}  // namespace

// Kinds outside 2 to 6 have no table and give null, which callers must expect.
const uint8_t* prXlateUpper(int kind) { return kind >= 2 && kind <= 6 ? kXlateUpper[kind - 2] : nullptr; }

void prWidthUpperFix(int kind, PrWidthTable* table) {
  if (!table) return;
  if (kind == 7) {
    for (int c = 128; c < 256; ++c) table->wt_widths[c] = table->wt_widths[32];
    return;
  }
  const uint8_t* upper = prXlateUpper(kind);
  if (!upper) return;
  int16_t copy[256];
  // Widths are taken from a copy because a replacement code may itself lie in the upper half and
  // have been changed already. If the entry for code 200 is 130, code 200 gets the width 130 had
  // on entry, not the one written earlier in this loop. Entry 0 leaves the width alone and entry 1
  // gives that of the space.
  std::memcpy(copy, table->wt_widths, sizeof copy);
  for (int c = 128; c < 256; ++c) {
    int a = upper[c - 128];
    if (a == 1) table->wt_widths[c] = copy[32];
    else if (a) table->wt_widths[c] = copy[a];
  }
}

// ---------------------------------------------------------------------------
// Loading

int prDescOpen(const char* member, int type, FileRec* f) {
  *f = FileRec{};
  // Set before the name is checked, so a call that returns early leaves a defined handle value in
  // the record.
  f->handle = -1;
  if (!member || !*member || !fileBuildName(member, FOLDER_AS_TYPED, "", f)) return 0;
  return fileOpenMember(f, type, 0);
}

int prLoadSupplements() {
  PrinterDesc* d = prDesc;
  // Each supplement is read into the same printer record, so its items override earlier ones and
  // the last supplement wins. dscReadBegin rebinds the shared reader, so the printer's own items
  // must be finished by now. One supplement that cannot be opened or read fails the whole load.
  for (const char* name : prSuppNames) {
    if (!name[0]) continue;
    FileRec f;
    if (!prDescOpen(name, DSC_MEMBER_SUPPLEMENT, &f)) {
      msgError(PR_MSG_NO_SUPPLEMENT);
      return 0;
    }
    // The supplement's driver item, if any, must not change the printer's.
    char driver[DSC_NAME_MAX + 1];
    std::memcpy(driver, dscDriverName, sizeof driver);
    dscReadBegin(&f);
    int r = prDescReadItems();
    fileClose(&f);
    std::memcpy(dscDriverName, driver, sizeof driver);
    if (!r || prDesc != d) return 0;
  }
  return 1;
}

namespace {

// A font whose width table gives its 224 printable codes (32 to 255) one
// width is a fixed-pitch font that was described with a table: it loses the
// table and takes that width as its advance (when it had none), so every
// print that needs a fixed font (the worksheet print, the text report)
// finds it. Fonts with other widths keep their tables.
void prFixedWidthsDrop(PrinterDesc* d) {
  for (PrFontDesc* f = d->pd_fonts; f; f = f->fd_next) {
    const PrWidthTable* t = f->fd_widths;
    if (!t) continue;
    const int16_t w = t->wt_widths[32];
    // A width of 0 or less does not count as fixed, so an all-zero table is kept. The comparison
    // sees the widths after prWidthUpperFix, so upper codes already carry the widths of what is
    // sent for them. Fonts sharing a table are tested one by one, and each gives up its own use of
    // it.
    bool equal = w > 0;
    for (int c = 33; c < 256 && equal; ++c) equal = t->wt_widths[c] == w;
    if (!equal) continue;
    if (!f->fd_advance) f->fd_advance = static_cast<uint16_t>(w);
    if (!f->fd_cell) f->fd_cell = static_cast<uint16_t>(w);
    prWidthTableDrop(f->fd_widths);
    f->fd_widths = nullptr;
  }
}

// The load behind prDescLoad and prDescLoadBytes, once the reader is bound.
int prDescLoadBound(FileRec* member) {
  // The decimal separator is a point while the load runs and is restored at the single exit at the
  // bottom; a return added in between would leave the user's setting changed.
  const char savedSep = fmtPrefs.decimalSep;
  fmtPrefs.decimalSep = '.';
  prColourPrinter = prGraphicsOk = customPaperAllowed = 0;
  prTextOnly = 0;
  dscDriverName[0] = '\0';
  // The old description goes before the new one is read, so a failed load leaves no printer rather
  // than the previous one.
  prDescFree(0);
  bool open = member != nullptr;
  int ok = 0;
  prDesc = static_cast<PrinterDesc*>(memAllocZero(sizeof(PrinterDesc)));
  if (prDesc) {
    prDesc->pd_orient = -1;
    int r = prDescReadItems();
    if (r && member) {
      // Closed before the supplements are opened; the flag stops the common exit from closing it
      // twice, while a failed read leaves it to be closed there.
      fileClose(member);
      open = false;
    }
    // The order matters: supplements are read only over a sound printer with both resolutions,
    // fonts are checked after them because a supplement may bring them, and the driver is bound
    // last, so a description that failed earlier does not change the binding here.
    ok = r == 1 && !dscReadError && prDesc->pd_vres && prDesc->pd_hres && prLoadSupplements() && prDesc &&
         prDesc->pd_fonts && prDriverSelect(dscDriverName);
  }
  if (ok) {
    PrinterDesc* d = prDesc;
    prFixedWidthsDrop(d);
    prPaperDots();
    // The paper services take the printer's defaults from here, as for every
    // other description (a job's paper falls back on them).
    paperPrinter = PaperPrinter{1, d->pd_def_bin, d->pd_def_paper};
    if (d->pd_kind == 4) prFontFilesRebuild();
    prColourPrinter = d->pd_pens && d->pd_pens->pt_kind != 1;
    customPaperAllowed = d->pd_cmd_formlen != nullptr;
    if (strCompareNoCase(dscDriverName, "ascii_pr.pdv") == 0) {
      prTextOnly = 1;
    } else if (d->pd_cmd_graphics || d->pd_kind == 4 || std::strcmp(dscDriverName, "ink_colr.pdv") == 0) {
      // Kind 1 needs pins, bits and interlace, since the band figures below are computed from
      // them; without one of them graphics stay off but the printer still loads for text.
      if (d->pd_kind == 1 && (!d->pd_gr_pins || !d->pd_gr_bits || !d->pd_gr_interlace)) {
        msgError(PR_MSG_BAD_GRAPHICS);
      } else {
        prGraphicsOk = 1;
        prFontFilesLoad();
        // The span from the first to the last pin, in rows: 9 pins with interlace 2 give 8 * 2 + 1
        // = 17.
        d->pd_gr_band = static_cast<uint16_t>((d->pd_gr_pins - 1) * d->pd_gr_interlace + 1);
        if (!d->pd_gr_bits) {
          msgError(PR_MSG_BAD_GRAPHICS);
        } else {
          // Division rounded up, the bytes needed for one column of pins: 24 pins at 8 bits give
          // 23 / 8 + 1 = 3, and 9 pins give 2. The test above keeps a zero bit count out of the
          // division.
          d->pd_gr_bytes = static_cast<uint16_t>((d->pd_gr_pins - 1) / d->pd_gr_bits + 1);
          // With either alternate value set, the two masks pick complementary bits, 01010101 and
          // 10101010, so together they cover each dot once. Otherwise both masks let all bits
          // through.
          const bool alt = d->pd_gr_alt1 || d->pd_gr_alt2;
          d->pd_gr_mask1 = alt ? 0x55 : 0xFF;
          d->pd_gr_mask2 = alt ? 0xAA : 0xFF;
        }
      }
    }
    // A missing denominator makes the whole ratio 1/1, even when a numerator was given, so later
    // scaling cannot divide by zero.
    if (!d->pd_cond_den) d->pd_cond_num = d->pd_cond_den = 1;
    if (!d->pd_exp_den) d->pd_exp_num = d->pd_exp_den = 1;
    d->pd_state = 0;
  } else {
    msgError(PR_MSG_BAD_DESC);
    prDescFree(0);
    prColourPrinter = prGraphicsOk = customPaperAllowed = 0;
    moduleHooks.printer = prNoPrinterHook;
  }
  dscResetFont();
  dscFreeNames();
  if (open && member) fileClose(member);
  fmtPrefs.decimalSep = savedSep;
  return ok;
}

}  // namespace

int prDescLoad(FileRec* member) {
  // The member must be open on entry and is closed by the load whether it succeeds or fails; the
  // caller must not close it again.
  dscReadBegin(member);
  return prDescLoadBound(member);
}

int prDescLoadBytes(const uint8_t* bytes, size_t size) {
  dscReadBeginBytes(bytes, size);
  return prDescLoadBound(nullptr);
}

// ---------------------------------------------------------------------------
// Directories

int prMemberScan(const char* pattern, int type, int (*callback)(const ResLibEntry*, void*), void* arg) {
  // No match at all counts as success. A pending Ctrl-Z or Escape is tested before each member,
  // and like a callback result of 0 it ends the scan with 0. The list is released on every path,
  // so callbacks must copy the names they want to keep.
  ResLibEntry* list = resLibFind(pattern, type, 2);
  int result = 1;
  for (ResLibEntry* m = list; m && result; m = m->next) {
    if (keyTake(26) || keyTake(763)) result = 0;  // Ctrl-Z or Escape pending
    else if (!callback(m, arg)) result = 0;
  }
  resLibFreeList(list);
  return result;
}

void prDescDirFree(PrDescDirEntry** holder) {
  if (!holder) return;
  // The holder moves on before the entry is freed, so it points at a valid rest of the list
  // throughout and is null at the end. To free one entry alone, its dd_next must be null first, as
  // dscDirMember does.
  while (PrDescDirEntry* e = *holder) {
    *holder = e->dd_next;
    while (PrTextNode* t = e->dd_texts) {
      e->dd_texts = t->tn_next;
      memFree(&t->tn_text);
      memFree(&t);
    }
    memFree(&e->dd_name);
    memFree(&e->dd_title);
    memFree(&e);
  }
}

void prSuppListFree(PrSuppEntry** holder) {
  if (!holder) return;
  while (PrSuppEntry* e = *holder) {
    *holder = e->se_next;
    memFree(&e->se_name);
    memFree(&e->se_title);
    memFree(&e);
  }
}

namespace {

// Skips the value of an item the header scans pass over: 1 when the id is
// one of them.
int dscSkipHeaderItem(int id) {
  // The value lengths here must match what the full load reads: item 502 is two texts, and 552 or
  // 553 four doubles, 32 bytes. An id that is not listed returns 0 with its value unread, and the
  // scan has to stop there.
  switch (id) {
    case 5: case 6: case 500: case 501: case 550: case 1072: case 1073: case 1077: case 1078: case 9020:
      dscReadWord();
      return 1;
    case 502: dscSkipTexts(2); return 1;
    case 554: case 555: case 1071: case 1076: case 9002: case 9005: case 9006: case 9007: case 9008:
      dscSkipTexts(1);
      return 1;
    case 551: dscTake(2 * (dscReadWord() & 0xFFFF)); return 1;
    case 552: case 553: dscTake(32); return 1;
    case 9010: dscSkipTexts(dscReadWord() & 0xFFFF); return 1;
    default: return 0;
  }
}

// Mode 0: scans one description's header into a new entry on the list.
int dscDirMember(const ResLibEntry* m, void* arg) {
  auto** holder = static_cast<PrDescDirEntry**>(arg);
  auto* e = static_cast<PrDescDirEntry*>(memAllocZero(sizeof(PrDescDirEntry)));
  // Returning 0 stops the whole scan and is kept for lack of memory; a single bad member returns 1
  // and is left out.
  if (!e || !(e->dd_name = memStrDup(m->name))) return memFree(&e), 0;
  e->dd_flag = 1;
  e->dd_next = *holder;
  *holder = e;
  FileRec f;
  bool done = false;
  if (!prDescOpen(m->name, DSC_MEMBER_PRINTER, &f)) {  // an unreadable member stays out
    *holder = e->dd_next;
    e->dd_next = nullptr;
    prDescDirFree(&e);
    return 1;
  }
  dscReadBegin(&f);
  dscTake(1);
  while (!done && !dscReadError) {
    int id = dscReadWord() & 0xFFFF;
    if (dscReadError) break;
    if (id == 2) {
      char* t = dscTextPlain();
      memFree(&e->dd_title);
      e->dd_title = t;
    } else if (id == 7) {
      char name[DSC_NAME_MAX + 1];
      dscDriver(name);
      // The flag starts as 1 and drops to 0 for the plain text driver, the same name that makes a
      // full load set prTextOnly.
      if (strCompareNoCase(name, "ascii_pr.pdv") == 0) e->dd_flag = 0;
    } else if (id == 9010) {
      int k = dscReadWord() & 0xFFFF;
      for (int i = 0; i < k && !dscReadError; ++i) {
        char* t = dscTextPlain();
        auto* node = static_cast<PrTextNode*>(dscAlloc(sizeof(PrTextNode)));
        // This also catches a failed text read, because dscAlloc returns null once an error is
        // set. Texts are pushed in front, so the list runs opposite to the stream: A then B
        // becomes B, A.
        if (!node) {
          memFree(&t);
          break;
        }
        node->tn_text = t ? t : memStrDup("");
        node->tn_next = e->dd_texts;
        e->dd_texts = node;
      }
    } else if (id == 9020) {
      e->dd_word = static_cast<uint16_t>(dscReadWord());
      // Item 9020 closes the header, and reaching it is the only way an entry stays on the list;
      // an unknown id or a read error before it leaves done false.
      done = !dscReadError;
    } else if (!dscSkipHeaderItem(id)) {
      break;
    }
  }
  fileClose(&f);
  if (!done) {  // the scan failed: the entry is taken off again
    *holder = e->dd_next;
    // The entry is still at the front, so the holder can skip it directly. Cutting its link first
    // keeps prDescDirFree from releasing the entries gathered before it.
    e->dd_next = nullptr;
    prDescDirFree(&e);
  }
  return 1;
}

}  // namespace

int prDescDirectory(PrDescDirEntry** holder, int mode) {
  if (mode == 0) {
    prDescDirFree(holder);
    int r = prMemberScan("*.cpd", DSC_MEMBER_PRINTER, dscDirMember, holder);
    // An interrupted scan gives the caller an empty list, not a partial one.
    if (!r) prDescDirFree(holder);
    return r;
  }
  // Mode 1: the paper and bin lists of the preference printer.
  FileRec f;
  if (!prDescOpen(prPrefDescName, DSC_MEMBER_PRINTER, &f)) return 0;
  PrinterDesc scratch{};
  PrinterDesc* saved = prDesc;
  // dscEntryItem works on the scratch record passed to it, and prDesc points there too while the
  // scan runs. It must be put back on the way out, since the scratch record ends with this
  // function.
  prDesc = &scratch;
  dscReadBegin(&f);
  rd.paperCode = -1;
  dscTake(1);
  int result = 0;
  int16_t custom = customPaperAllowed;
  uint16_t defPaper = prSysDefaultPaper, defBin = 0;
  while (!dscReadError) {
    int id = dscReadWord() & 0xFFFF;
    if (dscReadError) break;
    if (id == 5) {
      int v = dscReadWord() & 0xFFFF;
      defPaper = static_cast<uint16_t>(v ? v : prSysDefaultPaper);
    } else if (id == 6) {
      defBin = static_cast<uint16_t>(dscReadWord());
    } else if ((id >= 500 && id <= 502) || (id >= 550 && id <= 555)) {
      dscEntryItem(&scratch, id);
    } else if (id == 2) {
      dscSkipTexts(1);
    } else if (id == 7) {
      dscReadWord();
      dscSkipTexts(1);
    } else if (id == 1071 || id == 9020) {
      // The scan ends at the first of these two ids. Meeting 1071 means the printer has a
      // form-length command, so custom paper is allowed, matching the test the full load makes on
      // pd_cmd_formlen; meeting 9020 first means it is not.
      custom = id == 1071;
      result = 1;
      break;
    } else if (!(id == 9002 || (id >= 9005 && id <= 9008) || id == 9010) || !dscSkipHeaderItem(id)) {
      break;
    }
  }
  fileClose(&f);
  prDesc = saved;
  if (result && !dscReadError) {
    // The lists pass from the scratch record to the preference paper here; on the failing path
    // below they are freed instead, and the preference values stay as they were.
    prefPaper.pp_paperEntry = scratch.pd_papers;
    prefPaper.pp_binEntry = scratch.pd_bins;
    paperPrefPrinter = PaperPrinter{1, defBin, defPaper};
    customPaperAllowed = custom;
    return 1;
  }
  prPaperListFree(scratch.pd_papers);
  prBinListFree(scratch.pd_bins);
  return 0;
}

namespace {

int dscSuppMember(const ResLibEntry* m, void* arg) {
  auto** holder = static_cast<PrSuppEntry**>(arg);
  for (PrSuppEntry* e = *holder; e; e = e->se_next)
    if (strCompareNoCase(e->se_name, m->name) == 0) return 1;  // both libraries list it
  FileRec f;
  if (!prDescOpen(m->name, DSC_MEMBER_SUPPLEMENT, &f)) return 1;
  dscReadBegin(&f);
  dscTake(1);
  int id = 0;
  while (!dscReadError && (id = dscReadWord() & 0xFFFF) == 9008) dscSkipTexts(1);
  // The title must be the first item after any 9008 texts. A member that starts with something
  // else is skipped with 1, and since no title was read then, there is nothing to release.
  char* title = !dscReadError && id == 9002 ? dscTextPlain() : nullptr;
  const bool failed = dscReadError != 0;
  fileClose(&f);
  // Unlike the printer scan, a member that breaks off while being read ends the whole supplement
  // scan.
  if (failed) return memFree(&title), 0;
  if (id != 9002) return 1;
  auto* e = static_cast<PrSuppEntry*>(memAllocZero(sizeof(PrSuppEntry)));
  if (!e || !(e->se_name = memStrDup(m->name))) return memFree(&title), memFree(&e), 0;
  e->se_title = title ? title : memStrDup("");
  e->se_next = *holder;
  *holder = e;
  return 1;
}

}  // namespace

int prSuppDirectory(PrSuppEntry** holder, const char* const* patterns) {
  // The old list goes first. The patterns end with a null pointer, and a null array gives an empty
  // list and 1. When a scan stops, the entries gathered so far stay on the list for the caller to
  // release.
  prSuppListFree(holder);
  for (; patterns && *patterns; ++patterns)
    if (!prMemberScan(*patterns, DSC_MEMBER_SUPPLEMENT, dscSuppMember, holder)) return 0;
  return 1;
}

// Binary search over pairs of words whose first word is the key; the keys must ascend. With keys
// 10, 20, 30, 40 and key 30, the middle is 1, then 2, and the result points at word 4, the key of
// the third pair. A count of 0 or a missing key gives def, which may be null.
const int16_t* prKeySearch(int key, const int16_t* records, int count, const int16_t* def) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int k = records[2 * mid];
    if (k == key) return records + 2 * mid;
    if (k < key) lo = mid + 1;
    else hi = mid - 1;
  }
  return def;
}
