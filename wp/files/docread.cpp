// The document loader: reads the program's document format into an empty
// document, line by line, through a buffered input that deciphers each block
// as it arrives. Every length and index comes from the file and is checked
// against what was read and what the document holds before it is used: a
// damaged file ends the load with 2252 (or 2191, 2170, 34826, 34892, 34943),
// never with a read or write outside a buffer. Long records (section texts)
// are taken in pieces larger than one block, the bytes on disk unchanged.
#include <cstdlib>
#include <new>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/keys/msgshow.h"
#include "core/pwkey.h"
#include "print/base/fontid.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/prompts/password.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/files/docearly.h"
#include "wp/files/docfile.h"
#include "wp/model/docio.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"




namespace {

[[noreturn]] void ldFail(int code) { throw WpIoAbort{code}; }

// A format's pitch, in characters per inch: the file format names 10, 12 and
// 17, and the program gives formats any pitch from 1 to 24 (the preferences'
// choices); anything else is a damaged file.
uint16_t ldPitch(int pitch) {
  if (pitch < WP_PITCH_MIN || pitch > WP_PITCH_MAX) ldFail(WP_MSG_DAMAGED);
  return static_cast<uint16_t>(pitch);
}

// The 10 bytes of a line format record (the default format and record 244):
// indent, pitch, left and right edge, alignment, spacing. A first line that
// would start before the page or not before the right edge clears the left
// edge and the indent, for the default format as for every other.
WpFmtRec ldFormat(const uint8_t* p) {
  WpFmtRec f{};
  f.fm_indent = memGetShort(p);
  f.fm_pitch = ldPitch(memGetUShort(p + 2));
  f.fm_left = memGetUShort(p + 4);
  f.fm_right = memGetUShort(p + 6);
  f.fm_align = p[8];
  f.fm_spacing = p[9];
  const int first = f.fm_left + f.fm_indent;
  if (first < 0 || first >= f.fm_right) {
    f.fm_left = 0;
    f.fm_indent = 0;
  }
  return f;
}

}  // namespace

// Font slot 0 from the plain-text description (size 120, style 289, the
// preferences' name for font 0). Text written before any font change is in
// font 0, and the writer names it at the start of the text: a document whose
// file defines no font 0 gets this one, so that what it saves loads again.
void wpLoadFontZero(WpDocRec* doc) {
  FontId d{};
  d.fi_size = 120;
  d.fi_flags = 289;
  if (wpPrefFonts[0] && *wpPrefFonts[0]) {
    FontId pref;
    if (fidParse(wpPrefFonts[0], &pref)) std::memcpy(d.fi_name, pref.fi_name, sizeof d.fi_name);
  }
  int got = wpFontSlotMake(&d, doc, 0, 0);
  if (got == -1) got = wpFontSlotMake(&d, doc, 0, 1);
  if (got != 0) throw WpIoAbort{got == -2 ? WP_MSG_LOAD_MEMORY : WP_MSG_FONT_SLOT};
}

namespace {

// ---- buffered input --------------------------------------------------------------
struct WpInput {
  FileRec* file;
  std::vector<uint8_t> buf;
  size_t pos = 0;     // next unread byte
  size_t have = 0;    // valid bytes in buf
  int ended = 0;
  CipherCtx* cipher = nullptr;  // deciphers each refill when set

  // Makes n bytes available from pos; 2252 when the file ends first.
  const uint8_t* need(size_t n) {
    if (have - pos < n) {
      if (pos) {
        std::memmove(buf.data(), buf.data() + pos, have - pos);
        have -= pos;
        pos = 0;
      }
      size_t want = n > static_cast<size_t>(WP_READ_BUF) ? n : static_cast<size_t>(WP_READ_BUF);
      if (buf.size() < want) buf.resize(want);
      while (have < n && !ended) {
        const long room = static_cast<long>(buf.size() - have);
        if (!fileRead(room, buf.data() + have, file) && fileStatus != FST_END) ldFail(WP_MSG_READ);
        const size_t got = fileCount > 0 ? static_cast<size_t>(fileCount) : 0;
        if (got == 0) ended = 1;
        if (cipher && got) {
          size_t done = 0;
          while (done < got) {
            size_t k = got - done > 0xFFFF ? 0xFFFF : got - done;
            cipher->source = cipher->target = buf.data() + have + done;
            cipher->count = static_cast<uint16_t>(k);
            cipher->routine(cipher);
            if (docCipherFailed) ldFail(-1);
            done += k;
          }
        }
        have += got;
      }
      if (have - pos < n) ldFail(WP_MSG_DAMAGED);
    }
    const uint8_t* p = buf.data() + pos;
    pos += n;
    return p;
  }
  int byte() { return *need(1); }
  int word() { return memGetUShort(need(2)); }
  // The next byte without taking it; -1 at the end.
  int peek() {
    if (have - pos < 1) {
      try {
        need(1);
      } catch (const WpIoAbort& a) {
        if (a.code != WP_MSG_DAMAGED) throw;
        return -1;
      }
      --pos;
    }
    return buf[pos];
  }
};

// A text list of count texts in L bytes, each at most limit with its 0: the
// texts as owned copies (null for an empty one).
void readTextList(WpInput& in, int count, int limit, char** out) {
  const int total = in.word();
  const uint8_t* p = in.need(static_cast<size_t>(total));
  int at = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p + at, 0, static_cast<size_t>(total - at)));
    if (!z) ldFail(WP_MSG_DAMAGED);
    const int len = static_cast<int>(z - (p + at));
    if (len + 1 > limit) ldFail(WP_MSG_DAMAGED);
    if (len) {
      out[i] = static_cast<char*>(wpAlloc(static_cast<size_t>(len) + 1));
      if (!out[i]) ldFail(WP_MSG_LOAD_MEMORY);
      std::memcpy(out[i], p + at, static_cast<size_t>(len));
    }
    at += len + 1;
  }
  if (at != total) ldFail(WP_MSG_DAMAGED);
}

WpRulerRec* readRuler(WpInput& in, int len) {
  if (len % 3) ldFail(WP_MSG_DAMAGED);
  const int n = len / 3;
  const uint8_t* p = in.need(static_cast<size_t>(len));
  WpRulerRec* r = static_cast<WpRulerRec*>(wpAlloc(wpRulerSize(n)));
  if (!r) ldFail(WP_MSG_LOAD_MEMORY);
  r->rl_count = static_cast<uint16_t>(n);
  for (int i = 0; i < n; ++i) {
    const int kind = p[3 * i];
    if (kind != 1 && kind != 2) {
      std::free(r);
      ldFail(WP_MSG_DAMAGED);
    }
    r->rl_stops[i].rs_kind = static_cast<uint8_t>(kind);
    r->rl_stops[i].rs_pos = memGetUShort(p + 3 * i + 1);
  }
  return r;
}

}  // namespace

// ---- line output -------------------------------------------------------------------------
void WpLineOut::put(const uint8_t* p, int n) {
  if (out.size() + static_cast<size_t>(n) > WP_READ_BUF) flush();
  out.insert(out.end(), p, p + n);
}
void WpLineOut::put1(int b) {
  const uint8_t c = static_cast<uint8_t>(b);
  put(&c, 1);
}
void WpLineOut::putCode(int type, int value) {
  const uint8_t c[4] = {TK_CODE, static_cast<uint8_t>(type), static_cast<uint8_t>(value), TK_CODE};
  put(c, 4);
}
void WpLineOut::putMark(int sub, const uint8_t* data, int n) {
  uint8_t m[260];
  m[0] = TK_MARK;
  m[1] = static_cast<uint8_t>(n);
  m[2] = static_cast<uint8_t>(sub);
  if (n) std::memcpy(m + 3, data, static_cast<size_t>(n));
  m[3 + n] = static_cast<uint8_t>(n);
  m[4 + n] = TK_MARK;
  put(m, n + 5);
}
void WpLineOut::putGraphRef(const uint8_t* data) {
  WpTextChunk* ck = wpChunkNew(9);
  if (!ck) throw WpIoAbort{WP_MSG_LOAD_MEMORY};
  const uint8_t m[9] = {TK_MARK, 4, MK_GRAPH, data[0], data[1], data[2], data[3], 4, TK_MARK};
  std::memcpy(ck->ck_text, m, 9);
  wpChunkPrepend(line, ck);
}

void WpLineOut::flush() {
  if (out.empty()) return;
  WpTextChunk* ck = wpChunkAppend(line, static_cast<int>(out.size()));
  if (!ck) throw WpIoAbort{WP_MSG_LOAD_MEMORY};
  std::memcpy(ck->ck_text, out.data(), out.size());
  out.clear();
}

namespace {

// ---- the conversion --------------------------------------------------------------------
struct WpLoader : WpLineOut {
  WpInput in;
  WpDocRec* doc = nullptr;
  int revision = 0;
  int flags = 0;
  // The template every new line copies.
  uint16_t tFlags = 0, tKind = 0, tFmt = 1, tLeft = 0, tRight = 0;
  // The pending format and whether it waits for a paragraph start.
  WpFmtRec pend{};
  int pendWaiting = 0;
  int curFont = 0;
  int startFontTaken = 0;  // the first font code of the text came
  const WpLineNode* startFontLine = nullptr;  // the line it came in, when it was the start font
  int x = 0;
  int indentPos = 0;
  uint16_t rulerMap[255] = {};
  uint8_t fontMap[128];
  int lastWasLineEnd = 0;
  int textEnded = 0;
  int hiddenSeen = 0;
  // Sections and pages.
  WpSectRec* sect = nullptr;
  int sizeSeen = 0;       // this section's 226/9 came
  int kindZeroFirst = 0;  // a 226/10 of paper kind 0 came before it
  int paperUpdate = 0;    // a paper kind of 254 or 255: page sizes follow the printer
  int paperSeen = 0;      // this section's paper came (226/9 or 226/10, or revision 0's sizes)
  int kindSeen = 0;       // this section's 226/10 came
  int earlyPagesShown = 0;
  int sectIndex = 1;
  int pageCount = 0;
  int pageNum = 0;
  int nextNote = 1;
  // Tables and graphs.
  int lastRowSeen = 0;
  int cellCol = -1;  // the column of the current table line
  std::vector<uint16_t> colPos;
  int graphCount = 0;
  WpGraphRec* graph = nullptr;
  int graphLeft = 0;   // half lines of the current graph area still to come
  int fileRulers = 0;

  const WpFmtRec* fmtAt(int n) const { return n > 0 && n < doc->dc_fmtCount ? doc->dc_fmts[n] : nullptr; }

  int lineHasText() const { return !out.empty() || line->ln_text; }

  WpLineNode* newLineAfter(WpLineNode* after, int paraStart) {
    WpLineNode* n = wpNodeNewAfter(after);
    if (!n) ldFail(WP_MSG_LOAD_MEMORY);
    n->ln_flags = static_cast<uint16_t>((tFlags & ~(LN_PARA_FIRST | LN_PARA_END)) | (paraStart ? LN_PARA_FIRST : 0));
    n->ln_kind = tKind;
    n->ln_fmt = tFmt;
    n->ln_right = tRight;
    const WpFmtRec* f = fmtAt(tFmt);
    n->ln_left = paraStart && f ? static_cast<uint16_t>(tLeft + f->fm_indent)
                 : (tFlags & LN_INDENTED) ? static_cast<uint16_t>(indentPos) : tLeft;
    n->ln_font = static_cast<uint8_t>(curFont);
    return n;
  }

  void applyFormat() {
    pendWaiting = 0;
    int idx = wpFmtFind(&pend, doc);
    if (!idx) idx = wpFmtAdd(&pend, doc);
    if (!idx) ldFail(WP_MSG_LOAD_MEMORY);
    tFmt = line->ln_fmt = static_cast<uint16_t>(idx);
    tLeft = pend.fm_left;
    tRight = line->ln_right = pend.fm_right;
    if (line->ln_flags & LN_PARA_FIRST) line->ln_left = static_cast<uint16_t>(pend.fm_left + pend.fm_indent);
    else line->ln_left = pend.fm_left;
    x = line->ln_left;
  }
  void formatArrived() {
    if ((line->ln_flags & LN_PARA_FIRST) || (line->ln_kind & LK_TABLE)) applyFormat();
    else pendWaiting = 1;
  }

  // Ends the current line with a line end and starts the next one.
  void endLine(int code, int paraEnd) {
    if (code == TK_EOD || lineHasText() || line == startFontLine) put1(code);
    flush();
    if (paraEnd) line->ln_flags |= LN_PARA_END;
    if (graph && graphLeft > 0) {
      const WpFmtRec* f = fmtAt(line->ln_fmt);
      graphLeft -= f && f->fm_spacing ? f->fm_spacing : 2;
      if (graphLeft <= 0) {
        graph = nullptr;
        tFlags &= static_cast<uint16_t>(~LN_GRAPH_ANY);
      }
    }
    if (paraEnd) {
      tFlags &= static_cast<uint16_t>(~LN_INDENTED);
      indentPos = 0;
    }
    line = newLineAfter(line, paraEnd);
    if (paraEnd && pendWaiting) applyFormat();
    if (graph && graphLeft > 0) {
      uint8_t g[4];
      memPutShort(g, graph->gr_number);
      // The line index counts half lines from the graph's first line.
      memPutShort(g + 2, static_cast<int16_t>(graph->gr_height - graphLeft + 1));
      putGraphRef(g);
    }
    x = line->ln_left;
  }

  // A page-break, section-start or code line before the current line.
  WpLineNode* lineBefore() {
    WpLineNode* n = wpNodeNewBefore(line);
    if (!n) ldFail(WP_MSG_LOAD_MEMORY);
    n->ln_fmt = tFmt;
    n->ln_right = tRight;
    return n;
  }
  uint8_t* pageMark(WpLineNode* n) {
    uint8_t* pb = wpMarkChunkNew(n, PB_MARK_SIZE, MK_HEADER);
    if (!pb) ldFail(WP_MSG_LOAD_MEMORY);
    return pb;
  }
  int noteReset() {
    if (doc->dc_pageWordB && doc->dc_pageWordA == 1) nextNote = 1;
    return nextNote;
  }

  void pageBreak(int hard) {
    WpLineNode* n = lineBefore();
    n->ln_kind = hard ? LK_PAGE_HARD : LK_PAGE_SOFT;
    if (hard) doc->dc_optBits |= WP_OPT_PAGEBREAKS;
    uint8_t* pb = pageMark(n);
    ++pageNum;  // a page break stays in its section: the section count holds
    memPutShort(pb + PB_SECT_INDEX, sectIndex);
    memPutShort(pb + PB_SECT_NUM, pageCount);
    memPutShort(pb + PB_FLAGS, sectFlagsNow & ~PB_F_SECTION);
    memPutShort(pb + PB_PAGE, pageNum);
    memPutShort(pb + PB_NOTE, noteReset());
  }
  int sectFlagsNow = 0;

  // The 15 page words of the line before the current one.
  void pageWords(const uint8_t* p, int k) {
    WpLineNode* prev = line->ln_prev;
    if (!prev || !prev->ln_text || prev->ln_text->ck_len < PB_MARK_SIZE || prev->ln_text->ck_text[2] != MK_HEADER)
      return;
    uint8_t* pb = prev->ln_text->ck_text + 3;
    std::memset(pb + PB_COUNTERS, 0, PB_SIZE - PB_COUNTERS);
    for (int i = 0; i < k; ++i) memPutShort(pb + PB_COUNTERS + 2 * i, memGetUShort(p + 2 * i));
  }

  // The end of a section's paper records. A section that came without them
  // takes the preference paper, whose sizes are worked out after loading, as a
  // new document's does (left at 0 x 0 it would be saved as such and read back
  // as another paper). One that came with its size but no paper kind, or with
  // kind 0 but no size, is matched to the paper table now, as its records read
  // back will be (the writer always writes both, kind 0 for such a paper).
  void sectPaperDone() {
    if (!sect) return;
    if (!paperSeen) {
      sect->paper.pp_bin = PAPER_PREF_DEFAULT;
      paperUpdate = 1;
    } else if ((sizeSeen && !kindSeen) || kindZeroFirst) {
      paperDispatch(5, &sect->paper, nullptr);
    }
  }

  void section() {
    sectPaperDone();
    const int sflags = in.byte();
    WpSectRec s{};
    s.paper.pp_orient = PAPER_PORTRAIT;
    struct TextsGuard {
      WpSectRec* s;
      ~TextsGuard() { wpPageFmtFreeTexts(s); }
    } guard{&s};
    readTextList(in, 10, 6000, s.texts);
    readTextList(in, 10, 6000, s.texts + 10);
    if (in.word() != 34) ldFail(WP_MSG_DAMAGED);
    const uint8_t* b = in.need(34);
    int v = memGetUShort(b);
    s.pageNumStyle = static_cast<int16_t>(v >= 1 && v <= 3 ? v : 1);
    s.dateStyle = b[2];
    s.ftrMode = b[4];
    s.hdrMode = b[5];
    s.ftrGap = memGetShort(b + 6);
    s.hdrGap = memGetShort(b + 8);
    s.mirrorMargins = memGetShort(b + 10);
    s.startPage = memGetUShort(b + 12);
    s.ruleStyle = b[26];
    s.lineDensity = memGetShort(b + 28);
    if (revision == 0) {
      // Files of revision 0 keep margins and page size here only (the
      // vertical ones in lines), and number the two page-number styles the
      // other way round; their paper is matched to the table at once.
      const int lh = s.lineDensity == 1 ? 240 : 180;
      s.leftMargin = memGetShort(b + 14);
      s.rightMargin = memGetShort(b + 16);
      s.topMargin = static_cast<int16_t>(memGetUShort(b + 18) * lh);
      s.bottomMargin = static_cast<int16_t>(memGetUShort(b + 20) * lh);
      s.pageWidth = memGetUShort(b + 22);
      s.pageHeight = static_cast<uint16_t>(memGetUShort(b + 24) * lh);
      if (s.pageNumStyle == 2 || s.pageNumStyle == 3) s.pageNumStyle = static_cast<int16_t>(5 - s.pageNumStyle);
      s.paper.pp_bin = 0;
      s.paper.pp_orient = PAPER_PORTRAIT;
      s.paper.pp_width = s.pageWidth / 1440.0;
      s.paper.pp_height = s.pageHeight / 1440.0;
      paperDispatch(5, &s.paper, nullptr);
      if (memGetUShort(b + 30) > 1 && !earlyPagesShown) {
        earlyPagesShown = 1;
        msgInfof("%s", msgGetText(WP_MSG_EARLY_PAGES, nullptr));
      }
    }
    // Later revisions repeat margins and sizes in the follow-ups (226/9, 226/11).
    const int idx = wpPageFmtAdd(&s, doc);
    if (!idx) ldFail(WP_MSG_LOAD_MEMORY);
    sect = doc->dc_sects[idx];
    sizeSeen = kindZeroFirst = kindSeen = 0;
    paperSeen = revision == 0;
    sectIndex = idx;
    sectFlagsNow = sflags;
    if (sflags & 1) doc->dc_optBits |= 0x80;
    else if (sflags & 2) doc->dc_optBits |= 0x40;
    uint8_t* pb;
    ++pageCount;
    if (idx == 1) {
      pb = doc->dc_head->ln_text->ck_text + 3;
    } else {
      WpLineNode* n = lineBefore();
      n->ln_kind = LK_PAGE_HARD;
      doc->dc_optBits |= WP_OPT_PAGEBREAKS;
      pb = pageMark(n);
    }
    pageNum = s.startPage ? s.startPage : doc->dc_pageWordA == 2 ? 1 : pageNum + 1;
    if (doc->dc_pageWordB) nextNote = 1;
    memPutShort(pb + PB_SECT_INDEX, idx);
    memPutShort(pb + PB_SECT_NUM, pageCount);
    memPutShort(pb + PB_FLAGS, sflags | PB_F_SECTION);
    memPutShort(pb + PB_PAGE, pageNum);
    memPutShort(pb + PB_NOTE, nextNote);
    std::memset(pb + PB_COUNTERS, 0, PB_SIZE - PB_COUNTERS);
  }

  void sectNeeded() const {
    if (!sect) ldFail(WP_MSG_DAMAGED);
  }

  void fontDef(const uint8_t* p, int len) {
    if (len < 6) ldFail(WP_MSG_DAMAGED);
    const int n = p[0];
    if (n >= WP_FONT_BASES) ldFail(WP_MSG_DAMAGED);
    if (doc->dc_fonts[n]) ldFail(WP_MSG_DAMAGED);
    FontId d{};
    if (!fidUnpack(&d, p + 5, static_cast<size_t>(len - 5))) ldFail(WP_MSG_DAMAGED);
    int got = wpFontSlotMake(&d, doc, n, 0);
    if (got == -1) got = wpFontSlotMake(&d, doc, n, 1);
    if (got == -2) ldFail(WP_MSG_LOAD_MEMORY);
    if (got != n) ldFail(WP_MSG_FONT_SLOT);
    fontMap[n] = static_cast<uint8_t>(n);
    for (int v = 1; v <= 3; ++v) {
      if (p[1 + v] != 1) continue;
      const int code = n + 32 * v;
      if (wpFontVariantIn(code, doc) != 1 && !doc->dc_fonts[code]) ldFail(WP_MSG_FONT_SLOT);
      fontMap[code] = static_cast<uint8_t>(code);
    }
  }

  int charWidth(int c) const {
    const WpFontSlot* s = curFont < WP_FONT_SLOTS ? doc->dc_fonts[curFont] : nullptr;
    if (!s) return 0;
    if (s->fs_widths) return s->fs_widths[c & 0xFF];
    return s->fs_fixed;
  }
  void tabTo(int mask) {
    const WpFmtRec* f = fmtAt(line->ln_fmt);
    int kind = 0;
    const int stop = f ? rulerNextTab(x, line->ln_right, f->fm_ruler, mask, &kind) : 0;
    x = stop ? stop : x + charWidth(' ');
  }
  int rulerNextTab(int at, int limit, int n, int mask, int* kind) const {
    const WpRulerRec* r = n > 0 && n < doc->dc_rulerCount ? doc->dc_rulers[n] : nullptr;
    *kind = 0;
    if (!r) return 0;
    for (int i = 0; i < r->rl_count; ++i) {
      const WpRulerStop& s = r->rl_stops[i];
      if (s.rs_pos > at && (s.rs_kind & mask)) {
        if (s.rs_pos > limit) return 0;
        *kind = s.rs_kind;
        return s.rs_pos;
      }
    }
    return 0;
  }

  void tableCell() {
    const uint8_t* p = in.need(10);
    const int text = p[0];
    const int row = memGetUShort(p + 1);
    if (row != lastRowSeen) {
      lastRowSeen = row;
      colPos.clear();
    }
    const int col = memGetUShort(p + 5);
    cellCol = col;
    line->ln_kind |= LK_TABLE;
    if (!text) line->ln_kind |= LK_SPACING;
    line->ln_flags &= static_cast<uint16_t>(~(LN_PARA_FIRST | LN_PARA_END | LN_INDENTED));
    if (p[9] & 1) line->ln_flags |= LN_PARA_FIRST;
    if (p[9] & 2) line->ln_flags |= LN_PARA_END;
    applyFormat();
    flush();
    uint8_t h[8];
    memPutShort(h, row);
    memPutShort(h + 2, memGetUShort(p + 3));
    memPutShort(h + 4, col);
    h[6] = p[7];
    h[7] = p[8];
    putMark(MK_TABLE, h, 8);
    flush();
    if (row > doc->dc_tableCount) doc->dc_tableCount = static_cast<uint16_t>(row);
    if (static_cast<size_t>(col) < colPos.size() && colPos[static_cast<size_t>(col)]) {
      line->ln_left = colPos[static_cast<size_t>(col)];
      line->ln_flags |= LN_INDENTED;
    }
    if (p[9] & 2) {
      if (static_cast<size_t>(col) < colPos.size()) colPos[static_cast<size_t>(col)] = 0;
    }
    x = line->ln_left;
    if (!text) endLine(TK_EOL, 1);  // a spacing line holds its cell mark only
  }

  void graphRecord() {
    const uint8_t* p = in.need(157);
    WpGraphRec* g = static_cast<WpGraphRec*>(wpAlloc(sizeof(WpGraphRec)));
    if (!g) ldFail(WP_MSG_LOAD_MEMORY);
    g->gr_number = static_cast<uint16_t>(++graphCount);
    g->gr_placement = p[0];
    g->gr_width = memGetUShort(p + 1);
    g->gr_height = memGetUShort(p + 3);
    g->gr_side = p[5];
    std::memcpy(g->gr_file, p + 6, WP_GRAPH_DATA);
    g->gr_file[WP_GRAPH_DATA - 1] = 0;
    g->gr_textLeft = memGetUShort(p + 6 + WP_GRAPH_DATA);
    g->gr_textRight = memGetUShort(p + 8 + WP_GRAPH_DATA);
    g->gr_graphLeft = memGetUShort(p + 10 + WP_GRAPH_DATA);
    g->gr_graphRight = memGetUShort(p + 12 + WP_GRAPH_DATA);
    g->gr_next = doc->dc_graphs;
    doc->dc_graphs = g;
    uint8_t m[4];
    memPutShort(m, g->gr_number);
    if (g->gr_placement == 0) {
      line->ln_flags |= LN_GRAPH;
      memPutShort(m + 2, g->gr_height);
      putGraphRef(m);
      endLine(TK_EOL, (line->ln_flags & LN_PARA_FIRST) != 0);
      return;
    }
    graph = g;
    graphLeft = g->gr_height;
    const uint16_t side = g->gr_side ? LN_GRAPH_SIDE1 : LN_GRAPH_SIDE2;
    line->ln_flags |= side;
    tFlags = static_cast<uint16_t>((tFlags & ~LN_GRAPH_ANY) | side);
    memPutShort(m + 2, 1);
    putGraphRef(m);
  }

  void footnote() {
    const int number = in.word();
    const int k = in.byte();
    if (k > 10) ldFail(WP_MSG_DAMAGED);
    const int total = in.word();
    const uint8_t* p = in.need(static_cast<size_t>(total));
    int at = 0;
    for (int i = 0; i < k; ++i) {
      const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p + at, 0, static_cast<size_t>(total - at)));
      if (!z || z - (p + at) + 1 > 256) ldFail(WP_MSG_DAMAGED);
      at += static_cast<int>(z - (p + at)) + 1;
    }
    if (at != total) ldFail(WP_MSG_DAMAGED);
    WpNoteRec* n = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
    if (!n) ldFail(WP_MSG_LOAD_MEMORY);
    n->nr_count = static_cast<uint16_t>(k);
    if (total) {
      n->nr_texts = static_cast<char*>(wpAlloc(static_cast<size_t>(total)));
      if (!n->nr_texts) {
        std::free(n);
        ldFail(WP_MSG_LOAD_MEMORY);
      }
      std::memcpy(n->nr_texts, p, static_cast<size_t>(total));
    }
    const int key = wpNoteNextNum(doc);
    n->nr_key = static_cast<uint16_t>(key);
    wpNoteAdd(n, doc);
    line->ln_flags |= LN_HAS_NOTE;
    uint8_t m[6];
    memPutShort(m, number);
    memPutShort(m + 2, k);
    memPutShort(m + 4, key);
    putMark(MK_NOTE, m, 6);
    if (number + 1 > nextNote) nextNote = number + 1;
  }

  void markRecord() {
    const int n = in.byte();
    const uint8_t* p = in.need(static_cast<size_t>(n));
    if (n < 1 || n > WP_MARK_NAME || p[n - 1] != 0) ldFail(WP_MSG_DAMAGED);
    WpLineNode* target = line;
    if (lastWasLineEnd && line->ln_prev != doc->dc_head) {
      target = line->ln_prev;
      if (!target->ln_text) {
        WpTextChunk* ck = wpChunkAppend(target, 1);
        if (!ck) ldFail(WP_MSG_LOAD_MEMORY);
        ck->ck_text[0] = TK_EOL;
      }
    }
    WpMarkRec* m = wpMarkRecNew(doc, reinterpret_cast<const char*>(p), target);
    if (!m) ldFail(WP_MSG_LOAD_MEMORY);
    target->ln_flags |= LN_HAS_MARKREC;
    uint8_t id[4];
    memPutLong(id, static_cast<int32_t>(m->mk_id));
    if (target == line) {
      putMark(MK_NAMED, id, 4);
    } else {
      const uint8_t code[9] = {TK_MARK, 4, MK_NAMED, id[0], id[1], id[2], id[3], 4, TK_MARK};
      WpTextChunk* ck = wpChunkAppend(target, 9);
      if (!ck) ldFail(WP_MSG_LOAD_MEMORY);
      std::memcpy(ck->ck_text, code, 9);
    }
  }

  void extended() {
    const int len = in.word();
    if (len < 1) ldFail(WP_MSG_DAMAGED);
    const uint8_t* r = in.need(static_cast<size_t>(len));
    const int sub = r[0];
    const uint8_t* p = r + 1;
    const int n = len - 1;
    switch (sub) {
      case 1: {  // format name
        if (n != 9) ldFail(WP_MSG_DAMAGED);
        WpRulerName rn{};
        std::memcpy(rn.rn_name, p, 9);
        rn.rn_name[8] = 0;
        rn.rn_fmt = tFmt;
        if (pendWaiting) {
          int idx = wpFmtFind(&pend, doc);
          if (!idx) idx = wpFmtAdd(&pend, doc);
          if (!idx) ldFail(WP_MSG_LOAD_MEMORY);
          rn.rn_fmt = static_cast<uint16_t>(idx);
        }
        if (!wpRulerNameAdd(&rn, doc)) ldFail(WP_MSG_LOAD_MEMORY);
        return;
      }
      case 2:  // indent tab
        put1(TK_INDENTTAB);
        tabTo(3);
        line->ln_flags |= LN_HAS_INDENTTAB;
        indentPos = x;
        if (line->ln_kind & LK_TABLE) {
          // The column's following lines start here, unless this line ends
          // its paragraph.
          if (!(line->ln_flags & LN_PARA_END) && cellCol >= 0) {
            const size_t c = static_cast<size_t>(cellCol);
            if (colPos.size() <= c) colPos.resize((c / 25 + 1) * 25, 0);
            colPos[c] = static_cast<uint16_t>(x);
          }
        } else {
          tFlags |= LN_INDENTED;
        }
        return;
      case 3: {  // paragraph number
        if (n < 2) ldFail(WP_MSG_DAMAGED);
        const int a = p[0], k = p[1];
        if (n != 2 + 2 * k || 4 + 2 * k > 255) ldFail(WP_MSG_DAMAGED);
        uint8_t m[255] = {};
        m[0] = static_cast<uint8_t>(a);
        m[1] = static_cast<uint8_t>(k);
        m[2] = static_cast<uint8_t>(k);
        std::memcpy(m + 4, p + 2, static_cast<size_t>(2 * k));
        putMark(MK_PARANUM, m, k ? 4 + 2 * k : 6);
        line->ln_kind |= LK_PARANUM;
        doc->dc_optBits |= WP_OPT_PARANUM;
        return;
      }
      case 4:
        fontDef(p, n);
        return;
      case 5: {
        if (n % 2 || n / 2 > 15) ldFail(WP_MSG_DAMAGED);
        pageWords(p, n / 2);
        return;
      }
      case 6:
      case 7: {
        WpLineNode* c = lineBefore();
        c->ln_left = 0;
        c->ln_font = 0;
        c->ln_flags = LN_CODELINE;
        const uint8_t codes[5] = {TK_CODE, static_cast<uint8_t>(sub == 6 ? C1_KEEP_ON : C1_KEEP_OFF),
                                  static_cast<uint8_t>(sub == 6 ? 204 : 185), TK_CODE, TK_EOL};
        WpTextChunk* ck = wpChunkAppend(c, 5);
        if (!ck) ldFail(WP_MSG_LOAD_MEMORY);
        std::memcpy(ck->ck_text, codes, 5);
        doc->dc_optBits |= WP_OPT_KEEP;
        return;
      }
      case 9:
        sectNeeded();
        if (n != 5) ldFail(WP_MSG_DAMAGED);
        paperSeen = 1;
        if (sect->paper.pp_bin == PAPER_PREF_DEFAULT || sect->paper.pp_bin == PAPER_PRINTER_DEFAULT) return;
        sect->paper.pp_size = p[0];
        if (p[0] == PAPER_SIZE_CUSTOM) sect->paper.pp_custom = 1;
        sect->pageHeight = memGetUShort(p + 1);
        sect->pageWidth = memGetUShort(p + 3);
        sect->paper.pp_height = sect->pageHeight / 1440.0;
        sect->paper.pp_width = sect->pageWidth / 1440.0;
        sizeSeen = 1;
        // A paper of kind 0 is a size of the table; any other is worked out
        // for the printer in use.
        if (kindZeroFirst) paperDispatch(5, &sect->paper, nullptr);
        else wpFileUp.paperToDots(&sect->paper);
        kindZeroFirst = 0;
        return;
      case 10:
        sectNeeded();
        if (n != 3) ldFail(WP_MSG_DAMAGED);
        paperSeen = kindSeen = 1;
        sect->paper.pp_orient = p[0] ? PAPER_LANDSCAPE : PAPER_PORTRAIT;
        sect->hdrRuleGap = p[1];
        sect->paper.pp_bin = p[2];
        if (p[2] == PAPER_PREF_DEFAULT || p[2] == PAPER_PRINTER_DEFAULT) {
          paperUpdate = 1;
        } else if (p[2] == 0) {
          if (sizeSeen) paperDispatch(5, &sect->paper, nullptr);
          else kindZeroFirst = 1;
        }
        return;
      case 11:
        sectNeeded();
        if (n != 13) ldFail(WP_MSG_DAMAGED);
        sect->topMargin = memGetShort(p);
        sect->bottomMargin = memGetShort(p + 2);
        sect->leftMargin = memGetShort(p + 4);
        sect->rightMargin = memGetShort(p + 6);
        sect->paper.pp_duplex = p[8];
        sect->leftMarginEven = memGetShort(p + 9);
        sect->rightMarginEven = memGetShort(p + 11);
        return;
      case 12:
        if (n != 1) ldFail(WP_MSG_DAMAGED);
        doc->dc_noteFont = p[0];
        return;
      case 13:
        sectNeeded();
        if (n != 2) ldFail(WP_MSG_DAMAGED);
        sect->ftrRuleGap = p[0];
        return;
      case 14: {
        if (n != 2) ldFail(WP_MSG_DAMAGED);
        uint8_t m[2] = {p[0], 0};
        if (p[1] == 1) {
          int c = in.byte();
          if (c == 255) c = in.byte();
          m[1] = static_cast<uint8_t>(c);
        }
        putMark(MK_LITERAL, m, 2);
        return;
      }
      default:  // 8 and what this program does not know: skipped
        return;
    }
  }

  void fixedRecords() {
    const uint8_t* h = in.need(WP_HEAD_SIZE);
    if (!wpFileHeadCheck(h)) ldFail(WP_MSG_DAMAGED);
    revision = h[3];
    doc->dc_attrText = h[6];
    doc->dc_attrMark = h[7];
    doc->dc_attrFrame = h[8];
    doc->dc_lingWordA = h[9];
    if (h[5] == 2 && wpCtx.cx_prefs) doc->dc_lingWordA = wpCtx.cx_prefs->pf_lingA;
    doc->dc_lingWordB = h[10];
    doc->dc_pageWordA = h[11];
    doc->dc_pageWordB = h[12];
    doc->dc_opts.op_paraNumRestart = h[13];
    doc->dc_opts.op_paraNumStyle = h[14];
    doc->dc_opts.op_paraNumSep = h[15];
    doc->dc_keepLines = h[16];
    doc->dc_fontDefault = h[17];
    doc->dc_firstSect = h[18] ? h[18] : 1;
    if (h[4] & 1) flags |= WP_LOAD_REFORMAT;
    if ((h[4] & 0x10) && wpAutoPaginate) flags |= WP_LOAD_PAGINATE;
    doc->dc_kind = 0;
    pageCount = h[18] ? h[18] - 1 : 0;
    doc->dc_noteFont = revision == 0 ? 3 : 1;
    // Password check record.
    const uint8_t* pw = in.need(17);
    if (pw[0] != 0xDD) ldFail(WP_MSG_DAMAGED);
    if (in.cipher) {
      if (!pwKeyVerify(doc->dc_cipher.key, pw + 1, 16) &&
          std::memcmp(pw + 1, doc->dc_cipher.key, 16) != 0)
        ldFail(WP_MSG_PASSWORD);
      std::memcpy(doc->dc_pwCheck, pw + 1, 16);
    }
    // Docket texts.
    if (in.byte() != 0xDB) ldFail(WP_MSG_DAMAGED);
    readTextList(in, 5, 521, doc->dc_opts.op_texts);
    // Lock record.
    const uint8_t* lk = in.need(18);
    if (lk[0] != 0xDD) ldFail(WP_MSG_DAMAGED);
    std::memcpy(doc->dc_lock, lk + 1, 17);
    // Default ruler.
    if (in.byte() != 0xE7) ldFail(WP_MSG_DAMAGED);
    doc->dc_ruler = readRuler(in, in.word());
    // Default format: format 1 with ruler 1.
    const uint8_t* f = in.need(11);
    if (f[0] != 0xF4) ldFail(WP_MSG_DAMAGED);
    WpFmtRec rec = ldFormat(f + 1);
    doc->dc_defIndent = rec.fm_indent;
    doc->dc_defPitch = rec.fm_pitch;
    doc->dc_defLeft = rec.fm_left;
    doc->dc_defRight = rec.fm_right;
    doc->dc_defAlign = rec.fm_align;
    doc->dc_defSpacing = rec.fm_spacing;
    WpRulerRec* r1 = wpRulerCopy(doc->dc_ruler);
    if (!r1 || !wpRulerAdd(r1, doc, 0)) {
      std::free(r1);
      ldFail(WP_MSG_LOAD_MEMORY);
    }
    rec.fm_ruler = 1;
    if (!wpFmtAdd(&rec, doc)) ldFail(WP_MSG_LOAD_MEMORY);
    // Settings block.
    const uint8_t* st = in.need(64);
    doc->dc_tableGap = memGetUShort(st);
    wpSettingsUnpack(doc->dc_opts.op_settings, st + 2);
    // Metrics name.
    if (in.peek() == 0xDA) {
      in.need(1);
      const int l = in.byte();
      if (l < 2) ldFail(WP_MSG_DAMAGED);
      const uint8_t* m = in.need(static_cast<size_t>(l));
      const int nameLen = l - 2;
      const uint8_t* mine = wpFileUp.metricsName();
      if (nameLen == 0 || !mine || mine[0] != nameLen || std::memcmp(mine + 1, m + 1, static_cast<size_t>(nameLen)))
        flags |= WP_LOAD_REFORMAT;
    }
    if (revision < 2) flags |= WP_LOAD_REFORMAT;
  }

  void body() {
    // The template from the default format; the first line starts a paragraph.
    const WpFmtRec* def = fmtAt(1);
    pend = *def;
    tFmt = 1;
    tLeft = def->fm_left;
    tRight = def->fm_right;
    line = doc->dc_head;
    line = newLineAfter(doc->dc_head, 1);
    x = line->ln_left;
    for (;;) {
      if (wpCtx.cx_abort) ldFail(WP_MSG_LOAD_MEMORY);
      const int t = in.byte();
      const int wasLineEnd = lastWasLineEnd;
      lastWasLineEnd = 0;
      if (t < 224) {
        if (t == 0) break;
        // A run of characters (228 and 229 belong to it).
        put1(t);
        x += charWidth(t);
        while (in.peek() > 0 && (in.peek() < 224 || in.peek() == 228 || in.peek() == 229)) {
          int c = in.byte();
          if (c == 229) c = TK_JUSTBLANK;
          put1(c);
          x += charWidth(c == TK_JUSTBLANK || c == TK_BLANK ? ' ' : c);
        }
        continue;
      }
      switch (t) {
        case 224: {
          const int n = in.byte();
          const uint8_t* p = in.need(static_cast<size_t>(n));
          putMark(MK_INDEX, p, n);
          line->ln_kind |= LK_INDEX;
          doc->dc_optBits |= WP_OPT_INDEX;
          break;
        }
        case 225:
          put1(TK_IDX_END);
          line->ln_kind |= LK_INDEX;
          doc->dc_optBits |= WP_OPT_INDEX;
          break;
        case 226:
          extended();
          break;
        case 227:
        case 231: {
          int ruler;
          if (t == 227) {
            const int number = in.word();
            if (number >= 1 && number <= 254) {
              if (number > fileRulers + 1 || !rulerMap[number]) {
                // A number this file has not defined: the default ruler, as
                // a ruler the document has already when one is equal to it
                // (as for a definition: saved and read back, it is one).
                WpRulerRec* copy = wpRulerCopy(doc->dc_ruler);
                if (!copy) ldFail(WP_MSG_LOAD_MEMORY);
                int at = wpRulerFind(copy, doc);
                if (at) {
                  std::free(copy);
                } else {
                  at = wpRulerAdd(copy, doc, 0);
                  if (!at) {
                    std::free(copy);
                    ldFail(WP_MSG_LOAD_MEMORY);
                  }
                  if (at != number) msgError(WP_MSG_RULER_COPY);
                }
                rulerMap[number] = static_cast<uint16_t>(at);
              }
              ruler = rulerMap[number];
            } else {
              if (number <= 0 || number >= doc->dc_rulerCount) ldFail(WP_MSG_DAMAGED);
              ruler = number;
            }
          } else {
            WpRulerRec* r = readRuler(in, in.word());
            if (r->rl_count == 0) {
              std::free(r);
              ruler = 1;
            } else {
              ruler = wpRulerFind(r, doc);
              if (ruler) std::free(r);
              else if (!(ruler = wpRulerAdd(r, doc, 0))) {
                std::free(r);
                ldFail(WP_MSG_LOAD_MEMORY);
              }
            }
            if (fileRulers < 254) rulerMap[++fileRulers] = static_cast<uint16_t>(ruler);
          }
          pend.fm_ruler = static_cast<uint16_t>(ruler);
          if (in.peek() != 244) formatArrived();
          break;
        }
        case 228: put1(TK_BLANK); x += charWidth(' '); break;
        case 229: put1(TK_JUSTBLANK); x += charWidth(' '); break;
        case 230: tableCell(); break;
        case 232: put1(TK_SOFTHYPHEN); line->ln_flags |= LN_HAS_SOFTHYPHEN; x += charWidth('-'); break;
        case 233: put1(TK_SOFTHYPHEN_IN); break;
        case 234: pageBreak(1); break;
        case 235: pageBreak(0); break;
        case 236: put1(TK_FIELD_OPEN); line->ln_flags |= LN_HAS_FIELD; break;
        case 237: put1(TK_FIELD_CLOSE); break;
        case 238:
          textEnded = 1;
          endLine(TK_EOD, 1);
          break;
        case 239:
          endLine(TK_EOL, 1);
          lastWasLineEnd = 1;
          break;
        case 240:
          endLine(TK_EOL, 0);
          lastWasLineEnd = 1;
          break;
        case 241: {
          const int code = in.byte();
          if (code == 0 && fontMap[0] == 255 && !doc->dc_fonts[0]) {
            wpLoadFontZero(doc);  // the font text starts in; see wpLoadFontZero
            fontMap[0] = 0;
          }
          if (code >= 128 || fontMap[code] == 255) ldFail(WP_MSG_FONT_UNDEF);
          if (!startFontTaken && line == doc->dc_head->ln_next && !lineHasText()) {
            startFontTaken = 1;
            startFontLine = line;
            // Before anything of the first line: the font the text starts
            // in (the writer puts it there), not a change within the text.
            curFont = line->ln_font = static_cast<uint8_t>(fontMap[code]);
            break;
          }
          putCode(C1_FONT, curFont);
          curFont = fontMap[code];
          putCode(C1_FONT, curFont);
          break;
        }
        case 242: section(); break;
        case 243:
          if (!(line->ln_kind & LK_TABLE)) {
            put1(TK_HIDE_ON);
            line->ln_kind |= LK_HIDDEN;
            hiddenSeen = 1;
          }
          break;
        case 244: {
          WpFmtRec f = ldFormat(in.need(10));
          f.fm_ruler = pend.fm_ruler;
          pend = f;
          formatArrived();
          break;
        }
        case 245: put1(TK_SOFT_END); break;
        case 246: put1(TK_HYPHEN); line->ln_flags |= LN_HAS_SOFTHYPHEN; x += charWidth('-'); break;
        case 247: footnote(); break;
        case 248:
          lastWasLineEnd = wasLineEnd;
          markRecord();
          lastWasLineEnd = 0;
          break;
        case 249: put1(TK_HIDE_OFF); break;
        case 250: put1(TK_TAB); tabTo(1); break;
        case 251: {
          const uint8_t* p = in.need(5);
          const uint8_t m[6] = {p[0], p[1], p[2], p[3], p[4], 0};
          putMark(MK_POSITION, m, 6);
          x += memGetShort(p + 2);
          break;
        }
        case 252: graphRecord(); break;
        case 253:
        case 254:
          putCode(t == 253 ? C1_TOC_ON : C1_TOC_OFF, in.byte());
          line->ln_kind |= LK_TOC;
          doc->dc_optBits |= WP_OPT_TOC;
          break;
        case 255: putCode(C1_LITERAL, in.byte()); x += charWidth(' '); break;
        default: break;
      }
    }
    flush();
    sectPaperDone();
    if (!doc->dc_fonts[0]) wpLoadFontZero(doc);
    // The text ended with its end code: the empty line after it goes.
    if (textEnded && line != doc->dc_head && !line->ln_text && line->ln_prev != doc->dc_head) {
      WpLineNode* drop = line;
      line = line->ln_prev;
      wpNodeDelete(drop);
    } else if (!textEnded) {
      // A stream without its end code: the last line still ends the document.
      WpLineNode* last = line;
      if (!last->ln_text && last->ln_prev != doc->dc_head) {
        wpNodeDelete(last);
        last = doc->dc_head->ln_prev;
      }
      const uint8_t eod = TK_EOD;
      WpTextChunk* ck = wpChunkAppend(last, 1);
      if (!ck) ldFail(WP_MSG_LOAD_MEMORY);
      ck->ck_text[0] = eod;
      last->ln_flags |= LN_PARA_END;
    }
  }
};

}  // namespace

const CipherCtx* wpLoadKey;

namespace {

// The key held in memory takes the place of the password when the header's
// check value proves it is this file's key.
int knownKey(CipherCtx* ctx) {
  if (!wpLoadKey || !pwKeyVerify(wpLoadKey->key, ctx->key, 16)) return 0;
  std::memcpy(ctx->salt, ctx->key, sizeof ctx->salt);
  std::memcpy(ctx->key, wpLoadKey->key, sizeof ctx->key);
  return 1;
}

}  // namespace

int wpLoadCurrent(FileRec* file, WpDocRec* doc) {
  WpLoader* ld = new (std::nothrow) WpLoader;
  if (!ld) {
    msgError(WP_MSG_LOAD_MEMORY);
    return 0;
  }
  ld->in.file = file;
  ld->doc = doc;
  std::memset(ld->fontMap, 255, sizeof ld->fontMap);
  int result = 0;
  int opened = 0;
  try {
    if (doc->dc_cipher.method) {
      if (!knownKey(&doc->dc_cipher) && !enPasswordAsk(&doc->dc_cipher, nullptr)) ldFail(-1);
      if (!enCipherReady() || !enCipherOpen(&doc->dc_cipher)) ldFail(-1);
      opened = 1;
      doc->dc_cipher.mode = CIPHER_DECODE | CIPHER_RESTART_ONCE;
      ld->in.cipher = &doc->dc_cipher;
    }
    ld->fixedRecords();
    ld->body();
    result = ld->flags | WP_LOAD_OK;
    if (ld->paperUpdate) {
      // Sections that follow the printer's paper take its sizes now.
      WpDocRec* keep = wpCtx.cx_doc;
      wpCtx.cx_doc = doc;
      if (wpFileUp.updateSectionPaper(1, 1)) result |= WP_LOAD_PAGINATE;
      wpCtx.cx_doc = keep;
    }
    if (ld->hiddenSeen && wpHiddenCollapsed) result |= WP_LOAD_HIDDEN;
  } catch (const WpIoAbort& a) {
    if (a.code > 0) msgError(a.code);
    result = 0;
  }
  if (opened) enCipherClose(&doc->dc_cipher);
  delete ld;
  return result;
}

// ---- the driver --------------------------------------------------------------------------
int wpLoadFile(FileRec* file, WpDocRec* doc) {
  uint8_t* header = static_cast<uint8_t*>(std::malloc(DOC_MAX));
  if (!header) {
    msgError(WP_MSG_LOAD_MEMORY);
    return 0;
  }
  WpDocRec* previous = wpCtx.cx_doc;
  wpDocLoading = doc;
  const int h = enHeaderRead(2, 1, header, file, &doc->dc_cipher);
  int flags = 0;
  int early = 0;  // an earlier-format document: it stays changed after its reformat
  if (h > 3) {
    if (h > 31) {
      std::free(doc->dc_docket);
      doc->dc_docket = header;
      header = nullptr;
    }
    flags = wpLoadCurrent(file, doc);
  } else {
    doc->dc_cipher = CipherCtx{};
    uint8_t first = 0;
    if (!fileSeek(0, file) || (!fileRead(1, &first, file) && fileStatus != FST_END)) {
      msgError(WP_MSG_READ);
    } else if (fileCount == 1 && first == 0x80) {
      flags = wpLoadEarlier(file, doc);
      early = flags != 0;
    } else {
      flags = wpLoadText(file, doc);
    }
  }
  std::free(header);
  wpDocLoading = nullptr;
  if (!flags) return 0;
  wpSectLinesDerive(doc);
  wpCtx.cx_doc = doc;
  wpCursorDocStart();
  if (!wpCtx.cx_abort && !wpCtx.cx_blockFile && (flags & WP_LOAD_REFORMAT)) {
    wpCtx.cx_state |= WP_ST_REFORMAT_ALL;
    const int keep = wpAutoPaginate;
    wpAutoPaginate = 0;
    const int done = wpFileUp.reformatAll();
    wpAutoPaginate = static_cast<int16_t>(keep);
    wpCtx.cx_state &= static_cast<uint16_t>(~WP_ST_REFORMAT_ALL);
    if (done) {
      flags |= WP_LOAD_PAGINATE;
      doc->dc_changed = early ? WP_CHANGED : 4;
    }
  }
  if (!wpCtx.cx_abort && !wpCtx.cx_blockFile && wpAutoPaginate && (flags & WP_LOAD_PAGINATE)) wpFileUp.paginateAll();
  wpCtx.cx_doc = previous;
  return wpCtx.cx_abort ? 0 : flags;
}
