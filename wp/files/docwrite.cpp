// The document writer: the current document as the program's document format
// (document header, head block, fixed records, then a token stream ended by a
// 0 byte), through one 6144-byte buffer that a record never straddles, so the
// cipher and the file see whole records at every flush. A failed write or a
// missing record ends the save with its message; the caller then abandons its
// work copy and the old file stays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/keys/msgshow.h"
#include "core/pwkey.h"
#include "print/base/fontid.h"
#include "wp/model/ctx.h"
#include "wp/edit/delete.h"
#include "wp/files/docfile.h"
#include "wp/model/docio.h"
#include "wp/model/fonts.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/walk.h"

namespace {

// State of one save, shared by the writer functions below. wpDocWrite resets it at the start, so
// nothing carries over from an earlier or failed save; with one static instance, two saves can't
// be interleaved.
struct WpWriter {
  FileRec* out;
  uint8_t* buf;
  int used;
  int cipherOn;
  CipherCtx* cipher;
  int curFmt, curRuler;
  // Starts as 0xFFFF, which no one-byte font number equals, so the first font code met is written.
  // It has to follow each 241 record, or later font changes are dropped wrongly.
  int lastFont;
  int rowCounter, lastRow;
  // flagsAll and kindsAll are the OR of the flags and kinds of the lines wrNext returned; step W9
  // turns them into the document's option bits.
  uint16_t flagsAll, kindsAll, sectFlags;
  uint16_t slots[255];  // ruler slots 1..254 of this save
};

WpWriter wr;

// Unwinds to the catch in wpDocWrite. A positive code is a message shown there; -1 ends the save
// without a message from this writer.
[[noreturn]] void wrFail(int code) { throw WpIoAbort{code}; }

// Enciphers in place, so after the cipher call the buffer no longer holds readable records. used
// goes back to 0 only after a full write; a short one, seen in fileCount, counts as a failure. An
// empty buffer returns early, with neither a cipher call nor a write, so extra flushes do no harm.
void wrFlush() {
  if (wr.used == 0) return;
  if (wr.cipherOn) {
    wr.cipher->source = wr.cipher->target = wr.buf;
    wr.cipher->count = static_cast<uint16_t>(wr.used);
    wr.cipher->routine(wr.cipher);
    if (docCipherFailed) wrFail(-1);
  }
  if (!fileWrite(wr.used, wr.buf, wr.out) || fileCount != wr.used) wrFail(WP_MSG_WRITE);
  wr.used = 0;
}

// Room for n bytes in one piece: a record never straddles two flushes. Longer
// pieces (section texts) go through wrBytes in parts.
void wrRoom(int n) {
  // Flushes at most once: with 6140 bytes used and n = 11, the 4 left are too few and the record
  // starts at offset 0. n must not exceed the buffer size, since an empty buffer is the most this
  // can provide.
  if (WP_WRITE_BUF - wr.used < n) wrFlush();
}
void wrByte(int b) {
  if (wr.used >= WP_WRITE_BUF) wrFlush();
  wr.buf[wr.used++] = static_cast<uint8_t>(b);
}
// Low byte first: 258 is written as 2, 1. Only the low 16 bits are kept, so a negative value goes
// out as its two's complement.
void wrWord(int w) {
  wrByte(w & 0xFF);
  wrByte((w >> 8) & 0xFF);
}
void wrBytes(const void* p, int n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  while (n > 0) {
    if (wr.used >= WP_WRITE_BUF) wrFlush();
    int k = WP_WRITE_BUF - wr.used;
    if (k > n) k = n;
    std::memcpy(wr.buf + wr.used, b, static_cast<size_t>(k));
    wr.used += k;
    b += k;
    n -= k;
  }
}

// A text list of n texts (a null one written as an empty text), each cut to
// limit bytes with its 0.
void wrTextList(char* const* texts, int n, int limit) {
  // The length word precedes the texts, so the sizes are summed first, and both loops must cut
  // alike or the word won't match the bytes. "ab" and a null text give 3 + 1 = 4. Ten texts at
  // limit 6000 reach at most 60000, which still fits the 16-bit word.
  int total = 0;
  for (int i = 0; i < n; ++i) {
    int len = texts[i] ? static_cast<int>(std::strlen(texts[i])) : 0;
    if (len > limit - 1) len = limit - 1;
    total += len + 1;
  }
  wrRoom(2);
  wrWord(total);
  for (int i = 0; i < n; ++i) {
    int len = texts[i] ? static_cast<int>(std::strlen(texts[i])) : 0;
    if (len > limit - 1) len = limit - 1;
    if (len) wrBytes(texts[i], len);
    wrByte(0);
  }
}

// Writes only the byte count and the stops, three bytes each, so 4 stops give 12; the caller
// writes the record byte first. A null ruler becomes a count of 0.
void wrRulerStops(const WpRulerRec* r) {
  const int n = r ? r->rl_count : 0;
  wrWord(3 * n);
  for (int i = 0; i < n; ++i) {
    wrByte(r->rl_stops[i].rs_kind);
    wrWord(r->rl_stops[i].rs_pos);
  }
}

// R1: a reference to a ruler this save defined already, else a definition
// that takes the next free slot (none left: a definition without a number).
void wrRuler(const WpDocRec* doc, int index) {
  const WpRulerRec* r = index > 0 && index < doc->dc_rulerCount ? doc->dc_rulers[index] : nullptr;
  // A slot holds a ruler index, and 0 marks it free. Slots fill in order and the 231 record
  // doesn't carry its slot, so the number follows from the order of the definitions. Rulers 5, 9,
  // 5 give a definition (slot 1), a definition (slot 2), then 227 with 1.
  for (int s = 1; s <= 254; ++s) {
    if (wr.slots[s] == index) {
      wrRoom(3);
      wrByte(227);
      wrWord(s);
      return;
    }
    if (wr.slots[s] == 0) {
      wr.slots[s] = static_cast<uint16_t>(index);
      break;
    }
  }
  const int n = r ? r->rl_count : 0;
  // The request is capped because wrRoom can't provide more than one buffer; a longer ruler starts
  // in an empty buffer and wrByte flushes on the way.
  wrRoom(3 + 3 * n < WP_WRITE_BUF ? 3 + 3 * n : WP_WRITE_BUF);
  wrByte(231);
  wrRulerStops(r);
}

// F1: the 244 record of the current format and its names not written yet.
void wrFormat(WpDocRec* doc) {
  // Works on wr.curFmt, which the caller sets first. An index outside the table is written as an
  // all-zero format, so the record keeps its 11 bytes.
  const WpFmtRec* f = wr.curFmt > 0 && wr.curFmt < doc->dc_fmtCount ? doc->dc_fmts[wr.curFmt] : nullptr;
  WpFmtRec zero{};
  if (!f) f = &zero;
  wrRoom(11);
  wrByte(244);
  wrWord(f->fm_indent);
  wrWord(f->fm_pitch);
  wrWord(f->fm_left);
  wrWord(f->fm_right);
  wrByte(f->fm_align);
  wrByte(f->fm_spacing);
  for (int i = 1; i < doc->dc_rulerNameCount; ++i) {
    WpRulerName* rn = doc->dc_rulerNames[i];
    if (!rn || rn->rn_fmt != wr.curFmt || rn->rn_name[0] == 0) continue;
    wrRoom(13);
    wrByte(226);
    // The length word counts what follows it: the sub-kind byte 1 and nine name bytes, the last
    // forced to 0. The other 226 records count the same way.
    wrWord(10);
    wrByte(1);
    uint8_t name[9] = {};
    std::memcpy(name, rn->rn_name, 9);
    name[8] = 0;
    wrBytes(name, 9);
    // Marked as written: the first byte moves into the ninth until the save ends.
    rn->rn_name[8] = rn->rn_name[0];
    // An empty first byte makes later passes skip this name, so it is written once per save and
    // step W10 finds just the ones left over. wrRulerNamesBack must run before anything else reads
    // the names.
    rn->rn_name[0] = 0;
  }
}

// F0: a line's format when it differs from the one last written.
void wrFormatChange(WpDocRec* doc, const WpLineNode* line) {
  // Format 0 on a line means no change. Otherwise the ruler goes out before the format, and only
  // if it differs from the current one; curFmt is set first because wrFormat reads it.
  if (line->ln_fmt == 0 || line->ln_fmt == wr.curFmt) return;
  wr.curFmt = line->ln_fmt;
  const WpFmtRec* f = line->ln_fmt < doc->dc_fmtCount ? doc->dc_fmts[line->ln_fmt] : nullptr;
  const int ruler = f ? f->fm_ruler : 0;
  if (ruler != wr.curRuler) {
    wr.curRuler = ruler;
    wrRuler(doc, ruler);
  }
  wrFormat(doc);
}

// P1: the page-break data's 15 words up to the last one that is not 0.
void wrPageWords(const uint8_t* pb) {
  // Zero words at the end are dropped, those in between kept: 3, 0, 7, 0... gives k = 3, a length
  // of 7 and 10 bytes in all. With all words 0 no record is written.
  int k = 0;
  for (int i = 0; i < 15; ++i)
    if (memGetUShort(pb + PB_COUNTERS + 2 * i)) k = i + 1;
  if (!k) return;
  wrRoom(4 + 2 * k);
  wrByte(226);
  wrWord(2 * k + 1);
  wrByte(5);
  for (int i = 0; i < k; ++i) wrWord(memGetUShort(pb + PB_COUNTERS + 2 * i));
}

// Rounds twips to the nearest whole line, 240 twips (a sixth of an inch) at density 1 and 180
// otherwise. 1320 at density 1 is 5.5 lines and gives (1320 + 120) / 240 = 6.
int wrLines(int twips, int density) {
  const int lh = density == 1 ? 240 : 180;
  return (twips + lh / 2) / lh;
}

// S1: the section record of the section a page mark names, its page words and
// its follow-ups.
void wrSection(WpDocRec* doc, const uint8_t* pb) {
  // pb points at the page-break data, past the three leading bytes of its mark. The section must
  // exist in the document, or the save ends here.
  const int index = memGetUShort(pb + PB_SECT_INDEX);
  const WpSectRec* s = wpSectGet(doc, index);
  if (!s) wrFail(WP_MSG_NO_TEXT);
  wrFlush();
  wrByte(242);
  wrByte(memGetUShort(pb + PB_FLAGS) & 0xFF);
  char* const* texts = s->texts;
  wrTextList(texts, 10, 6000);
  wrTextList(texts + 10, 10, 6000);
  const int landscape = s->paper.pp_orient == PAPER_LANDSCAPE;
  wrRoom(36);
  // 34 is the byte count of the fields that follow, up to the closing words 1 and 0; a field added
  // or widened here must change it and the room asked for above.
  wrWord(34);
  wrWord(s->pageNumStyle);
  wrWord(s->dateStyle);
  wrByte(s->ftrMode);
  wrByte(s->hdrMode);
  wrWord(s->ftrGap);
  wrWord(s->hdrGap);
  wrWord(s->mirrorMargins);
  wrWord(s->startPage);
  wrWord(s->leftMargin);
  wrWord(s->rightMargin);
  // These values are rounded to lines, so the exact twips go into the 226/9 and 226/11 records
  // below: a top margin of 1000 at density 1 is 4 here and 1000 there. The paper side measured in
  // lines is the width in landscape, else the height.
  wrWord(wrLines(s->topMargin, s->lineDensity));
  wrWord(wrLines(s->bottomMargin, s->lineDensity));
  wrWord(landscape ? wrLines(s->pageWidth, s->lineDensity) : s->pageWidth);
  wrWord(landscape ? s->pageHeight : wrLines(s->pageHeight, s->lineDensity));
  wrWord(s->ruleStyle);
  wrWord(s->lineDensity);
  wrWord(1);
  wrWord(0);
  wrPageWords(pb);
  // The four follow-ups take 9 + 17 + 7 + 6 = 39 bytes and ask for no room themselves; this flush
  // gives them an empty buffer, so none is split.
  wrFlush();
  // 226/9 paper code and size, 226/11 margins, 226/10 orientation and bin, 226/13 rule gaps.
  wrByte(226); wrWord(6); wrByte(9);
  wrByte(s->paper.pp_custom ? 255 : (s->paper.pp_size & 0xFF));
  wrWord(s->pageHeight);
  wrWord(s->pageWidth);
  wrByte(226); wrWord(14); wrByte(11);
  wrWord(s->topMargin); wrWord(s->bottomMargin); wrWord(s->leftMargin); wrWord(s->rightMargin);
  wrByte(s->paper.pp_duplex & 0xFF);
  wrWord(s->leftMarginEven); wrWord(s->rightMarginEven);
  wrByte(226); wrWord(4); wrByte(10);
  wrByte(landscape ? 1 : 0);
  wrByte(s->hdrRuleGap);
  // No bin (nothing to match it to when it was read) is written as paper
  // kind 0, matched again when read; cut to a byte it would read as 255, the
  // printer's paper.
  wrByte(s->paper.pp_bin == PAPER_NONE ? 0 : s->paper.pp_bin & 0xFF);
  wrByte(226); wrWord(3); wrByte(13);
  wrByte(s->ftrRuleGap);
  wrByte(0);
  wrFlush();
}

// The 247 record of the footnote with the key, given the shown number.
void wrNoteRecord(WpDocRec* doc, int shown, int key) {
  // nr_texts holds the texts back to back, each with its 0. At most 10 are written, each cut to
  // 255 bytes, but t steps over the full length so the next text is found. Texts of 300 and 4
  // bytes give a total of 256 + 5 = 261; both loops must cut alike.
  const WpNoteRec* n = nullptr;
  for (const WpNoteRec* p = doc->dc_notes; p && !n; p = p->nr_next)
    if (p->nr_key == key) n = p;
  if (!n) wrFail(WP_MSG_NO_TEXT);
  int count = n->nr_count > 10 ? 10 : n->nr_count;
  int total = 0;
  const char* t = n->nr_texts;
  for (int i = 0; i < count && t; ++i) {
    int len = static_cast<int>(std::strlen(t));
    total += (len > 255 ? 255 : len) + 1;
    t += len + 1;
  }
  wrRoom(6);
  wrByte(247);
  wrWord(shown);
  wrByte(count);
  wrWord(total);
  t = n->nr_texts;
  for (int i = 0; i < count && t; ++i) {
    int len = static_cast<int>(std::strlen(t));
    wrBytes(t, len > 255 ? 255 : len);
    wrByte(0);
    t += len + 1;
  }
}

void wrGraph(WpDocRec* doc, int number) {
  const WpGraphRec* g = nullptr;
  for (const WpGraphRec* p = doc->dc_graphs; p && !g; p = p->gr_next)
    if (p->gr_number == number) g = p;
  if (!g) wrFail(WP_MSG_NO_GRAPH);
  wrRoom(158);
  wrByte(252);
  wrByte(g->gr_placement);
  wrWord(g->gr_width);
  wrWord(g->gr_height);
  wrByte(g->gr_side);
  // The field has a fixed size: zero filling keeps stray stack bytes out of the file, and copying
  // at most WP_GRAPH_DATA - 1 bytes leaves a 0 at the end.
  uint8_t data[WP_GRAPH_DATA] = {};
  std::memcpy(data, g->gr_file, strnlen(g->gr_file, WP_GRAPH_DATA - 1));
  wrBytes(data, WP_GRAPH_DATA);
  wrWord(g->gr_textLeft);
  wrWord(g->gr_textRight);
  wrWord(g->gr_graphLeft);
  wrWord(g->gr_graphRight);
}

// The in-memory single-byte tokens 224..255 and what is written for them (0: nothing).
const uint8_t wrTokenMap[32] = {
    246, 0, 250, 0, 228, 0, 0, 0,    // 224 hyphen, 226 tab, 228 blank
    229, 232, 0, 0, 236, 237, 0, 0,  // 232 justification blank, 233 soft hyphen, 236, 237
    0, 0, 0, 0, 233, 0, 0, 245,      // 244 soft hyphen inside, 247 forced break
    0, 243, 249, 0, 225, 0, 0, 0,    // 249, 250 hidden text, 252 index end
};

enum { LINE_GOES_ON = 0, LINE_DONE = 1, TEXT_DONE = 2 };

// L1 to L3 for one line: LINE_DONE, or TEXT_DONE after the document's end.
int wrLine(WpDocRec* doc, WpLineNode* line) {
  // A page line is written from its mark alone and its text is not walked. If the first chunk is
  // too short or isn't a mark, zeros stand in, which means no section and no page words.
  if (line->ln_kind & LK_PAGE_ANY) {
    const uint8_t* pb = line->ln_text && line->ln_text->ck_len >= PB_MARK_SIZE && line->ln_text->ck_text[0] == TK_MARK
                            ? line->ln_text->ck_text + 3
                            : nullptr;
    static const uint8_t zero[PB_SIZE] = {};
    if (!pb) pb = zero;
    const int flags = memGetUShort(pb + PB_FLAGS);
    if ((line->ln_kind & LK_PAGE_HARD) && (flags & PB_F_SECTION)) {
      // Kept for the option bits set after the text; flag 1 wins over flag 2 within a mark, while
      // marks of different sections add up.
      wr.sectFlags |= (flags & 1) ? 0x80 : (flags & 2) ? 0x40 : 0;
      wrSection(doc, pb);
    } else {
      wrRoom(1);
      wrByte((line->ln_kind & LK_PAGE_HARD) ? 234 : 235);
      wrPageWords(pb);
    }
    return LINE_DONE;
  }
  // Must come before the line's first byte, so that the ruler and format records stand ahead of
  // the text they govern.
  wrFormatChange(doc, line);
  const int spacing = (line->ln_kind & LK_SPACING) != 0;
  if (!line->ln_text) {
    wrByte(239);
    return LINE_DONE;
  }
  for (const WpTextChunk* ck = line->ln_text; ck; ck = ck->ck_next) {
    const uint8_t* p = ck->ck_text;
    const uint8_t* end = p + ck->ck_len;
    while (p < end) {
      const int c = *p;
      if (c < TK_FIRST) {
        // Characters: one store each while there is room.
        if (wr.used >= WP_WRITE_BUF) wrFlush();
        wr.buf[wr.used++] = static_cast<uint8_t>(c);
        ++p;
        continue;
      }
      int len = wpCodeLen(p);
      // Keeps the step inside the chunk when a code's length would run past its end; the next
      // chunk is then read from its own first byte.
      if (p + len > end) len = static_cast<int>(end - p);
      switch (c) {
        case TK_INDENTTAB:
          wrRoom(4);
          wrByte(226); wrWord(1); wrByte(2);
          break;
        case TK_EOL:
          // 239 ends a paragraph or a spacing line, 240 a line the paragraph continues after. A
          // line without text got 239 above.
          wrByte(spacing || (line->ln_flags & LN_PARA_END) ? 239 : 240);
          break;
        case TK_EOD:
          wrByte(238);
          return TEXT_DONE;
        case TK_CODE: {
          if (len < 4) break;
          const int type = p[1], value = p[2];
          if (type == C1_LITERAL) {
            // 255 announces a raw byte. Without it a value such as 240 would look like the record
            // byte of the same number.
            wrRoom(2); wrByte(255); wrByte(value);
          } else if (type == C1_FONT) {
            if (value != wr.lastFont) {
              wrRoom(2); wrByte(241); wrByte(value);
              wr.lastFont = value;
            }
          } else if (type == C1_TOC_ON || type == C1_TOC_OFF) {
            wrRoom(2); wrByte(type == C1_TOC_ON ? 253 : 254); wrByte(value);
          } else if (type >= 243 && type <= 246) {
            wrByte(228);
          } else if (type == C1_KEEP_ON || type == C1_KEEP_OFF) {
            wrRoom(4);
            wrByte(226); wrWord(1); wrByte(type == C1_KEEP_ON ? 6 : 7);
            // The keep record stands for the whole line: the rest, its end of line included, is
            // not written.
            return LINE_DONE;
          }
          break;
        }
        case TK_MARK: {
          // A mark is the token, the payload length, the kind, then the payload at d. The length
          // checks in the cases below guard the reads from d; a mark that is too short is left
          // out.
          const int plen = p[1];
          const uint8_t* d = p + 3;
          switch (p[2]) {
            case MK_INDEX:
              wrRoom(2 + plen); wrByte(224); wrByte(plen); wrBytes(d, plen);
              break;
            case MK_TABLE: {
              if (plen < 8) break;
              const int table = memGetUShort(d);
              // Table numbers are replaced by a running count that rises whenever the number
              // differs from the previous mark's: 7, 7, 9 become 1, 1, 2, and a later 7 would
              // become 3.
              if (table != wr.lastRow) {
                ++wr.rowCounter;
                wr.lastRow = table;
              }
              wrRoom(11);
              wrByte(230);
              wrByte(spacing ? 0 : 1);
              wrWord(wr.rowCounter);
              wrWord(memGetUShort(d + 2));
              wrWord(memGetUShort(d + 4));
              wrByte(d[6]);
              wrByte(d[7]);
              wrByte(((line->ln_flags & LN_PARA_FIRST) ? 1 : 0) | ((line->ln_flags & LN_PARA_END) ? 2 : 0));
              // A spacing line has no content to write, so the record ends it. Other lines go on
              // with their text, after a font record if the line's font isn't the current one.
              if (spacing) return LINE_DONE;
              if (line->ln_font != wr.lastFont) {
                wrRoom(2); wrByte(241); wrByte(line->ln_font);
                wr.lastFont = line->ln_font;
              }
              break;
            }
            case MK_GRAPH: {
              if (plen < 4) break;
              const int number = memGetUShort(d);
              const WpGraphRec* g = wpGraphFind(number);
              if (!g) wrFail(WP_MSG_NO_GRAPH);
              // Placement 0 makes the graph the whole line. For other placements the record is
              // written only at a mark whose second word is 1, and the line's text continues.
              if (g->gr_placement == 0 || memGetUShort(d + 2) == 1) wrGraph(doc, number);
              if (g->gr_placement == 0) return LINE_DONE;
              break;
            }
            case MK_NAMED: {
              if (plen < 4) break;
              const uint32_t id = static_cast<uint32_t>(memGetLong(d));
              // The mark holds only an id; the name comes from the document's list. An id not
              // found there writes nothing.
              for (const WpMarkRec* m = doc->dc_marks; m; m = m->mk_next) {
                if (m->mk_id != id) continue;
                const int n = static_cast<int>(strnlen(m->mk_name, WP_MARK_NAME - 1));
                wrRoom(3 + n); wrByte(248); wrByte(n + 1); wrBytes(m->mk_name, n); wrByte(0);
                break;
              }
              break;
            }
            case MK_PARANUM: {
              if (plen < 4) break;
              int n = d[1];
              // Cuts the count to the words the payload really holds: with plen 10 and a count of
              // 5, 4 + 10 exceeds 10, so n becomes 3.
              if (4 + 2 * n > plen) n = (plen - 4) / 2;
              wrRoom(6 + 2 * n);
              wrByte(226); wrWord(2 * n + 3); wrByte(3);
              wrByte(d[0]); wrByte(n);
              wrBytes(d + 4, 2 * n);
              break;
            }
            case MK_POSITION:
              if (plen < 5) break;
              wrRoom(6); wrByte(251); wrBytes(d, 4); wrByte(d[4]);
              break;
            case MK_NOTE:
              if (plen < 6) break;
              wrNoteRecord(doc, memGetUShort(d), memGetUShort(d + 4));
              break;
            case MK_LITERAL: {
              if (plen < 2) break;
              wrRoom(7);
              wrByte(226); wrWord(3); wrByte(14);
              wrByte(d[0]); wrByte(d[1] ? 1 : 0);
              if (d[1]) {
                // The character follows the record as ordinary text, so from TK_FIRST up it needs
                // the same 255 prefix as a literal code.
                if (d[1] >= TK_FIRST) wrByte(255);
                wrByte(d[1]);
              }
              break;
            }
            default:
              break;
          }
          break;
        }
        default: {
          const int b = wrTokenMap[c - TK_FIRST];
          if (b) wrByte(b);
          break;
        }
      }
      p += len;
    }
  }
  return LINE_DONE;
}

// N1: the next line that is not a new, unlaid line; null at the end.
WpLineNode* wrNext(WpDocRec* doc, WpLineNode* line) {
  // The lines form a ring through dc_head: reaching the head again is the normal end, a null link
  // a damaged list. Skipped lines don't reach flagsAll or kindsAll.
  do {
    line = line->ln_next;
    if (!line) wrFail(WP_MSG_LIST_BROKEN);
    if (line == doc->dc_head) return nullptr;
  } while (line->ln_kind & LK_NEW);
  wr.flagsAll |= line->ln_flags;
  wr.kindsAll |= line->ln_kind;
  return line;
}

// The start font of the first line: nothing when a font change comes first.
int wrLineStartsWithFont(const WpLineNode* line) {
  // Fill bytes, other four-byte codes and marks are passed over, except table and named marks,
  // which count as content. The first content byte before a font code answers 0, and wrText then
  // writes the line's own font.
  for (const WpTextChunk* ck = line->ln_text; ck; ck = ck->ck_next) {
    const uint8_t* p = ck->ck_text;
    const uint8_t* end = p + ck->ck_len;
    while (p < end) {
      if (*p == TK_FILL) { ++p; continue; }
      if (*p == TK_CODE && p + 2 < end) {
        if (p[1] == C1_FONT) return 1;
        p += 4;
        continue;
      }
      if (*p == TK_MARK && p + 1 < end && p[2] != MK_TABLE && p[2] != MK_NAMED) {
        p += wpCodeLen(p);
        continue;
      }
      return 0;
    }
  }
  return 0;
}

void wrText(WpDocRec* doc) {
  WpLineNode* head = doc->dc_head;
  if (!head->ln_text || head->ln_text->ck_len < PB_MARK_SIZE) wrFail(WP_MSG_NO_TEXT);
  // The head line's mark describes the first section, which therefore precedes all text.
  wrSection(doc, head->ln_text->ck_text + 3);
  WpLineNode* line = wrNext(doc, head);
  if (!line) {
    wrByte(238);
    return;
  }
  if (line->ln_flags & LN_GRAPH) wrFail(WP_MSG_GRAPH_FIRST);
  // Puts the format ahead of the start font; wrLine then finds it current and doesn't write it
  // again.
  wrFormatChange(doc, line);
  if (!wrLineStartsWithFont(line)) {
    wrRoom(2);
    wrByte(241);
    wrByte(line->ln_font);
    wr.lastFont = line->ln_font;
  }
  for (;;) {
    if (wrLine(doc, line) == TEXT_DONE) return;
    line = wrNext(doc, line);
    if (!line) return;
  }
}

void wrRulerNamesBack(WpDocRec* doc) {
  for (int i = 1; i < doc->dc_rulerNameCount; ++i) {
    WpRulerName* rn = doc->dc_rulerNames[i];
    // An empty first byte with a filled ninth is the sign wrFormat leaves; names that were empty
    // all along stay as they are.
    if (rn && rn->rn_name[0] == 0 && rn->rn_name[8]) {
      rn->rn_name[0] = rn->rn_name[8];
      rn->rn_name[8] = 0;
    }
  }
}

}  // namespace

void wpFileHeadBuild(const WpDocRec* doc, int blockFile, uint8_t* out) {
  std::memset(out, 0, WP_HEAD_SIZE);
  out[0] = 0x80;
  out[1] = WP_HEAD_SIZE;
  out[2] = 5;
  out[3] = 2;
  out[4] = blockFile ? 0x11 : wpAutoPaginate ? 0x00 : 0x10;
  out[6] = doc->dc_attrText & 0xFF;
  out[7] = doc->dc_attrMark & 0xFF;
  out[8] = doc->dc_attrFrame & 0xFF;
  out[9] = doc->dc_lingWordA & 0xFF;
  out[10] = doc->dc_lingWordB & 0xFF;
  out[11] = doc->dc_pageWordA & 0xFF;
  out[12] = doc->dc_pageWordB & 0xFF;
  out[13] = doc->dc_opts.op_paraNumRestart;
  out[14] = doc->dc_opts.op_paraNumStyle;
  out[15] = doc->dc_opts.op_paraNumSep;
  out[16] = doc->dc_keepLines;
  out[17] = doc->dc_fontDefault;
  out[18] = doc->dc_firstSect & 0xFF;
  unsigned sum = 0;
  // Runs after all the fields are set, as it covers bytes 0 to 24. A sum of 300 is stored as 299,
  // the same as starting from 0xFFFF, which is how wpFileHeadCheck counts.
  for (int i = 0; i < 25; ++i) sum += out[i];
  memPutShort(out + 25, static_cast<int>((sum - 1) & 0xFFFF));
}

// Reads 27 bytes even when the size byte says 24, so the caller must supply that many. The stored
// checksum may be the computed sum or its negative modulo 65536.
int wpFileHeadCheck(const uint8_t* head) {
  if (head[0] != 0x80 || (head[1] != 27 && head[1] != 24) || head[2] != 5) return 0;
  unsigned s = 0xFFFF;
  for (int i = 0; i < 25; ++i) s += head[i];
  s &= 0xFFFF;
  const unsigned stored = memGetUShort(head + 25);
  return stored == s || ((stored + s) & 0xFFFF) == 0;
}

// Packs the 62 data bytes of the settings block in the file's order.
void wpSettingsPack(const WpGenSettings& g, uint8_t* out) {
  uint8_t* p = out;
  auto b = [&p](int v) { *p++ = static_cast<uint8_t>(v); };
  auto w = [&p](int v) { memPutShort(p, v); p += 2; };
  b(g.idxHeadAlign); w(g.idxHeadBefore); w(g.idxHeadAfter);
  b(g.idxHeadFont); b(g.idxHeadCase); b(g.idxMainFont); b(g.idxSubFont);
  w(g.idxMainBefore); w(g.idxLevelIndent);
  b(g.idxNumAlign); b(g.idxSeparator); b(g.idxSectNum);
  w(g.idxLeft); w(g.idxRight);
  for (uint8_t f : g.tocFont) b(f);
  for (int16_t v : g.tocBeforeNew) w(v);
  for (int16_t v : g.tocBeforeSame) w(v);
  for (int16_t v : g.tocIndent) w(v);
  b(g.tocNumAlign); b(g.tocSeparator); b(g.tocSectNum);
  w(g.tocLeft); w(g.tocRight);
}

// Mirrors wpSettingsPack field by field; a change of order or width must be made in both. Each
// read is its own statement, which fixes the order in which p advances.
void wpSettingsUnpack(WpGenSettings& g, const uint8_t* in) {
  const uint8_t* p = in;
  auto b = [&p]() { return *p++; };
  auto w = [&p]() { int16_t v = memGetShort(p); p += 2; return v; };
  g.idxHeadAlign = b(); g.idxHeadBefore = w(); g.idxHeadAfter = w();
  g.idxHeadFont = b(); g.idxHeadCase = b(); g.idxMainFont = b(); g.idxSubFont = b();
  g.idxMainBefore = w(); g.idxLevelIndent = w();
  g.idxNumAlign = b(); g.idxSeparator = b(); g.idxSectNum = b();
  g.idxLeft = w(); g.idxRight = w();
  for (uint8_t& f : g.tocFont) f = b();
  for (int16_t& v : g.tocBeforeNew) v = w();
  for (int16_t& v : g.tocBeforeSame) v = w();
  for (int16_t& v : g.tocIndent) v = w();
  g.tocNumAlign = b(); g.tocSeparator = b(); g.tocSectNum = b();
  g.tocLeft = w(); g.tocRight = w();
}

int wpDocWrite(FileRec* out) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return 0;
  static uint8_t* buffer = nullptr;
  if (!buffer) buffer = static_cast<uint8_t*>(std::malloc(WP_WRITE_BUF));
  if (!buffer) {
    msgError(WP_MSG_LOAD_MEMORY);
    return 0;
  }
  // Clears the ruler slots, the collected flags and cipherOn, so writing stays plain until step W2
  // turns the cipher on.
  wr = WpWriter{};
  wr.out = out;
  wr.buf = buffer;
  wr.lastFont = 0xFFFF;
  wr.cipher = &doc->dc_cipher;
  if (!wpCtx.cx_quiet) wpStatusMsg(msgGetText(WP_MSG_SAVING, nullptr));
  int result = 0;
  int opened = 0;
  try {
    // W1: the document header, plain, kept as the document's header copy.
    uint8_t* header = static_cast<uint8_t*>(std::malloc(DOC_MAX));
    if (!header) wrFail(-1);
    const int hlen = enHeaderWrite(static_cast<const uint8_t*>(doc->dc_docket), header, 0, 1, &doc->dc_cipher);
    if (hlen <= 0) {
      std::free(header);
      wrFail(-1);
    }
    // The old header can go only now, because enHeaderWrite read from it. The document keeps the
    // new one even if a later step fails.
    std::free(doc->dc_docket);
    doc->dc_docket = header;
    if (!fileWrite(hlen, header, out) || fileCount != hlen) wrFail(WP_MSG_WRITE);
    // W2: everything after the header goes through the document's cipher.
    if (doc->dc_cipher.method && doc->dc_cipher.routine) {
      if (!enCipherReady() || !enCipherOpen(&doc->dc_cipher)) wrFail(-1);
      // Set only once the cipher is open, so the close at the end matches a successful open.
      opened = 1;
      doc->dc_cipher.mode = CIPHER_ENCODE | CIPHER_RESTART_ONCE;
      wr.cipherOn = 1;
    }
    // W3: the head block.
    uint8_t head[WP_HEAD_SIZE];
    wpFileHeadBuild(doc, wpCtx.cx_blockFile, head);
    wrBytes(head, WP_HEAD_SIZE);
    wrFlush();
    // W4: password check, docket texts, lock, default ruler, default format, settings.
    uint8_t check[16] = {};
    // Without a cipher the check stays 16 zero bytes, and the record is written all the same.
    if (wr.cipherOn) pwCheckFromKey(doc->dc_cipher.key, doc->dc_cipher.salt, check, 16);
    std::memcpy(doc->dc_pwCheck, check, 16);
    wrByte(0xDD);
    wrBytes(check, 16);
    wrByte(0xDB);
    wrTextList(doc->dc_opts.op_texts, 5, 521);
    wrByte(0xDD);
    wrBytes(doc->dc_lock, 17);
    wrByte(0xE7);
    wrRulerStops(doc->dc_ruler);
    wrByte(0xF4);
    wrWord(doc->dc_defIndent);
    wrWord(doc->dc_defPitch);
    wrWord(doc->dc_defLeft);
    wrWord(doc->dc_defRight);
    wrByte(doc->dc_defAlign & 0xFF);
    wrByte(doc->dc_defSpacing);
    uint8_t settings[64];
    // Two bytes of table gap plus the 62 packed ones fill the 64-byte block.
    memPutShort(settings, doc->dc_tableGap);
    wpSettingsPack(doc->dc_opts.op_settings, settings + 2);
    wrBytes(settings, 64);
    wrFlush();
    // W5: the metrics name.
    const uint8_t* metrics = wpFileUp.metricsName();
    int mlen = metrics ? metrics[0] : 0;
    // The name is length-prefixed. The record's length byte also counts the 1 and the closing 0,
    // so 250 gives 252, which still fits a byte.
    if (mlen > 250) mlen = 250;
    wrByte(0xDA);
    wrByte(mlen + 2);
    wrByte(1);
    if (mlen) wrBytes(metrics + 1, mlen);
    wrByte(0);
    wrFlush();
    // W6: the base fonts in use, with their variant flags.
    for (int i = 0; i < WP_FONT_BASES; ++i) {
      const WpFontSlot* s = doc->dc_fonts[i];
      if (!s) continue;
      uint8_t packed[FID_PACKED_MAX];
      const int n = fidPack(&s->fs_desc, packed);
      wrRoom(3 + 6 + n);
      wrByte(226);
      wrWord(n + 6);
      wrByte(4);
      wrByte(i);
      wrByte(s->fs_fixed & 0xFF);
      // Variants of base font i sit 32, 64 and 96 slots further on; each flag tells whether that
      // slot is filled.
      for (int v = 1; v <= 3; ++v) wrByte(doc->dc_fonts[i + 32 * v] ? 1 : 0);
      wrBytes(packed, n);
    }
    wrFlush();
    // W7.
    wrByte(226); wrWord(2); wrByte(12); wrByte(doc->dc_noteFont);
    wrFlush();
    // W8: the text.
    wrText(doc);
    // W9.
    uint16_t bits = 0;
    // Needs the flags collected while the text was written, so it can't move ahead of wrText. It
    // replaces dc_optBits rather than adding to it.
    if ((wr.flagsAll & LN_HAS_HIDREF) || (wr.kindsAll & LK_HIDDEN)) bits |= WP_OPT_HIDDEN;
    if (wr.kindsAll & LK_INDEX) bits |= WP_OPT_INDEX;
    if (wr.flagsAll & LN_CODELINE) bits |= WP_OPT_KEEP;
    if (wr.kindsAll & LK_PAGE_HARD) bits |= WP_OPT_PAGEBREAKS;
    if (wr.kindsAll & LK_PARANUM) bits |= WP_OPT_PARANUM;
    if (wr.kindsAll & LK_TOC) bits |= WP_OPT_TOC;
    doc->dc_optBits = static_cast<uint16_t>(bits | wr.sectFlags);
    // W10: format names no line used.
    for (int i = 1; i < doc->dc_rulerNameCount; ++i) {
      WpRulerName* rn = doc->dc_rulerNames[i];
      // A name still in place was not written with the text. wrFormat writes all names of the
      // format at once, so the others sharing it are skipped on later turns.
      if (!rn || rn->rn_name[0] == 0) continue;
      wr.curFmt = rn->rn_fmt;
      const WpFmtRec* f = rn->rn_fmt < doc->dc_fmtCount ? doc->dc_fmts[rn->rn_fmt] : nullptr;
      wr.curRuler = f ? f->fm_ruler : 0;
      wrRuler(doc, wr.curRuler);
      wrFormat(doc);
    }
    // W11.
    wrByte(0);
    wrFlush();
    // Cleared only after the last flush succeeded; wpSaveWrite restores the earlier value if
    // putting the file in place fails.
    doc->dc_changed = 0;
    result = 1;
  } catch (const WpIoAbort& a) {
    if (a.code > 0) msgError(a.code);
  }
  // W12.
  if (opened) enCipherClose(&doc->dc_cipher);
  wrRulerNamesBack(doc);
  return result;
}
