// The plain-text loader: a text file into an empty document, one paragraph per
// line of the file, for users who edit text files and expect them back as they
// were. What the text writer needs to give the file's bytes back goes into the
// document: its coding, byte-order mark, line ends and whether its last line
// was ended (dc_crlf, dc_textForm), and each character of a UTF-8 file that the
// code page lacks as a mark that carries it. A line cut for the screen stays
// one paragraph: the cut is never a line end of the file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/textcodec.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "wp/files/docfile.h"
#include "wp/model/ctx.h"
#include "wp/model/docio.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"

namespace {

[[noreturn]] void trFail(int code) { throw WpIoAbort{code}; }

// The coding of the whole file, every byte looked at once; the file is left
// at its start. ASCII is UTF-8 as well: such a file is read the same either
// way and written as UTF-8, so what the user adds to it is UTF-8 too.
struct TrCoding {
  int decode = 0;  // valid UTF-8 with a byte above 127: decoded while read
  int cp1252 = 0;  // not UTF-8: read and written as Windows-1252
};

TrCoding trScan(FileRec* file, std::vector<uint8_t>& buf) {
  TcScan sc;
  tcScanInit(&sc);
  for (;;) {
    if (!fileRead(WP_READ_BUF, buf.data(), file) && fileStatus != FST_END) trFail(WP_MSG_READ);
    const int got = fileCount > 0 ? fileCount : 0;
    tcScanFeed(&sc, buf.data(), static_cast<size_t>(got));
    if (got < WP_READ_BUF || sc.bad) break;
  }
  if (!fileSeek(0, file)) trFail(WP_MSG_READ);
  TrCoding c;
  c.decode = tcScanResult(&sc) == TC_UTF8;
  c.cp1252 = sc.bad || sc.need;
  return c;
}

struct WpTextLoader {
  FileRec* file;
  WpDocRec* doc;
  WpLineNode* line = nullptr;
  std::vector<uint8_t> out;  // a cut line holds at most 300 columns of 10 bytes
  int col = 0;               // columns of the line in progress
  int longest = 0;
  int cut = 0;
  int blank = 0;             // width of a blank in font 0
  int paraStart = 1;
  int lineIsBreak = 1;       // the current line is the head or a page-break line
  int kept = 0;              // characters kept in marks

  // The collected codes and the end codes become a new line.
  void emitLine(const uint8_t* end, int n, uint16_t flags) {
    WpLineNode* l = wpNodeNewAfter(line);
    if (!l) trFail(WP_MSG_LOAD_MEMORY);
    l->ln_flags = flags;
    l->ln_fmt = 1;
    l->ln_right = WP_TEXT_RIGHT;
    line = l;
    lineIsBreak = 0;
    out.insert(out.end(), end, end + n);
    WpTextChunk* ck = wpChunkAppend(l, static_cast<int>(out.size()));
    if (!ck) trFail(WP_MSG_LOAD_MEMORY);
    std::memcpy(ck->ck_text, out.data(), out.size());
    out.clear();
    if (col > longest) longest = col;
    col = 0;
  }
  void endInputLine() {
    const uint8_t e = TK_EOL;
    emitLine(&e, 1, static_cast<uint16_t>((paraStart ? LN_PARA_FIRST : 0) | LN_PARA_END));
    paraStart = 1;
  }
  void pageBreak() {
    WpLineNode* n = wpNodeNewAfter(line);
    if (!n) trFail(WP_MSG_LOAD_MEMORY);
    n->ln_kind = LK_PAGE_HARD;
    n->ln_fmt = 1;
    n->ln_right = WP_TEXT_RIGHT;
    uint8_t* pb = wpMarkChunkNew(n, PB_MARK_SIZE, MK_HEADER);
    if (!pb) trFail(WP_MSG_LOAD_MEMORY);
    memPutShort(pb + PB_SECT_INDEX, 1);
    memPutShort(pb + PB_SECT_NUM, 1);
    memPutShort(pb + PB_PAGE, 1);
    memPutShort(pb + PB_NOTE, 1);
    doc->dc_optBits |= WP_OPT_PAGEBREAKS;
    line = n;
    lineIsBreak = 1;
  }
  // A full line is cut: this part ends inside the paragraph and is reformatted later.
  void cutWhenFull() {
    if (col < WP_TEXT_CUT) return;
    const uint8_t e[2] = {TK_SOFT_END, TK_EOL};
    emitLine(e, 2, static_cast<uint16_t>((paraStart ? LN_PARA_FIRST : 0) | LN_REFORMAT));
    paraStart = 0;
    cut = 1;
  }
  void textByte(int c) {
    cutWhenFull();
    if (c == '\t') {
      out.push_back(TK_TAB);
      col = (col / 8 + 1) * 8;
    } else if (c == ' ') {
      out.push_back(TK_BLANK);
      ++col;
    } else if (c >= TK_FIRST) {
      const uint8_t lit[4] = {TK_CODE, C1_LITERAL, static_cast<uint8_t>(c), TK_CODE};
      out.insert(out.end(), lit, lit + 4);
      ++col;
    } else {
      out.push_back(static_cast<uint8_t>(c));
      ++col;
    }
  }
  void keptChar(uint32_t cp) {
    cutWhenFull();
    const uint8_t m[WP_KEPT_SIZE] = {TK_MARK,
                                     WP_KEPT_PAYLOAD,
                                     MK_LITERAL,
                                     '?',
                                     '?',
                                     static_cast<uint8_t>(cp),
                                     static_cast<uint8_t>(cp >> 8),
                                     static_cast<uint8_t>(cp >> 16),
                                     WP_KEPT_PAYLOAD,
                                     TK_MARK};
    out.insert(out.end(), m, m + WP_KEPT_SIZE);
    ++col;
    ++kept;
  }

  void run(std::vector<uint8_t>& buf, int decode) {
    line = doc->dc_head;
    int open = 0;      // the input line has bytes not yet ended
    int afterFF = 0;   // the input line ended with a form feed: its line end makes no line
    int sawCR = 0;
    int endSeen = 0;   // a line end came
    int heldMark = 0;  // a 26 that ended a full block: the file's end mark if nothing follows
    int first = 1;
    std::string pending, text;  // UTF-8 not decoded yet (a character split by the block's end); a block decoded
    std::vector<TcKept> lost;   // the block's characters the code page lacks
    for (;;) {
      if (!fileRead(WP_READ_BUF, buf.data(), file) && fileStatus != FST_END) trFail(WP_MSG_READ);
      const int got = fileCount > 0 ? fileCount : 0;
      if (got == 0) break;
      const uint8_t* bytes = buf.data();
      int n = got;
      lost.clear();
      if (decode) {
        pending.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(got));
        size_t from = 0;
        if (first && (from = tcBomLength(pending.data(), pending.size())) != 0) doc->dc_textForm |= WP_TF_BOM;
        const size_t whole = tcWholeLength(pending.data(), pending.size());
        text.clear();
        tcFromUtf8(pending.data() + from, whole - from, text, nullptr, &lost);
        pending.erase(0, whole);
        bytes = reinterpret_cast<const uint8_t*>(text.data());
        n = static_cast<int>(text.size());
      }
      first = 0;
      if (heldMark) {
        heldMark = 0;
        textByte(26);
        open = 1;
      }
      size_t k = 0;  // the next of lost
      for (int i = 0; i < n; ++i) {
        const int c = bytes[i];
        if (sawCR) {
          sawCR = 0;
          if (c == '\n') continue;
        }
        if (c == '\n' || c == '\r') {
          // The first line end sets how the text is written back.
          if (!endSeen) {
            endSeen = 1;
            doc->dc_crlf = c == '\r';
          }
          if (!afterFF) endInputLine();
          afterFF = 0;
          open = 0;
          sawCR = c == '\r';
          continue;
        }
        if (c == 12) {
          // A form feed ends what came before it (an empty line after a break
          // too) and puts a page break after it; the line end that follows it
          // (as the text writer puts one) ends no further line.
          if (open || lineIsBreak) endInputLine();
          open = 0;
          afterFF = 1;
          pageBreak();
          continue;
        }
        afterFF = 0;
        if (c == 26 && i == n - 1) {  // a final end-of-file mark, or held until the next block says
          if (fileStatus != FST_END) heldMark = 1;
          continue;
        }
        if (k < lost.size() && lost[k].at == static_cast<size_t>(i)) keptChar(lost[k++].cp);
        else textByte(c);
        open = 1;
      }
    }
    if (open) {
      endInputLine();
      doc->dc_textForm |= WP_TF_NOEND;
    }
    if (line == doc->dc_head || lineIsBreak) {
      // The file ended without a line of text after its last line end: the
      // line the document needs there was not in it.
      const uint8_t e = TK_EOD;
      emitLine(&e, 1, LN_PARA_FIRST | LN_PARA_END);
      doc->dc_textForm |= WP_TF_NOEND;
      return;
    }
    // The last code of the last line ends the document.
    WpTextChunk* ck = line->ln_text;
    while (ck && ck->ck_next) ck = ck->ck_next;
    if (ck && ck->ck_len) ck->ck_text[ck->ck_len - 1] = TK_EOD;
  }
};

}  // namespace

int wpLoadText(FileRec* file, WpDocRec* doc) {
  WpTextLoader t;
  t.file = file;
  t.doc = doc;
  try {
    if (!fileSeek(0, file)) trFail(WP_MSG_READ);
    std::vector<uint8_t> buf(WP_READ_BUF);
    const TrCoding coding = trScan(file, buf);
    if (!wpDocTakePrefs(doc)) trFail(WP_MSG_LOAD_MEMORY);
    doc->dc_defLeft = 0;
    doc->dc_defRight = WP_TEXT_RIGHT;
    doc->dc_defAlign = 1;
    doc->dc_defSpacing = 2;
    doc->dc_defIndent = 0;
    doc->dc_defPitch = 10;
    doc->dc_firstSect = 1;
    doc->dc_attrText = static_cast<int16_t>(uiColour(ROLE_EDITING));
    doc->dc_attrMark = static_cast<int16_t>(((doc->dc_attrText & 0x0F) << 4) | ((doc->dc_attrText >> 4) & 0x0F));
    doc->dc_attrFrame = static_cast<int16_t>(uiColour(ROLE_STANDARD));
    doc->dc_textForm = coding.cp1252 ? WP_TF_CP1252 : 0;
    wpLoadFontZero(doc);
    const WpFontSlot* s0 = doc->dc_fonts[0];
    t.blank = s0->fs_widths ? s0->fs_widths[0x20] : s0->fs_fixed;
    if (t.blank <= 0) t.blank = 144;
    // A stop every eight blanks up to the widest edge.
    const int n = WP_TEXT_RIGHT / (8 * t.blank);
    WpRulerRec* r = static_cast<WpRulerRec*>(wpAlloc(wpRulerSize(n)));
    if (!r) trFail(WP_MSG_LOAD_MEMORY);
    r->rl_count = static_cast<uint16_t>(n);
    for (int i = 0; i < n; ++i) {
      r->rl_stops[i].rs_kind = 1;
      r->rl_stops[i].rs_pos = static_cast<uint16_t>((i + 1) * 8 * t.blank);
    }
    doc->dc_ruler = r;
    WpRulerRec* copy = wpRulerCopy(r);
    if (!copy || !wpRulerAdd(copy, doc, 0)) {
      std::free(copy);
      trFail(WP_MSG_LOAD_MEMORY);
    }
    WpFmtRec f{};
    f.fm_ruler = 1;
    f.fm_right = WP_TEXT_RIGHT;
    f.fm_pitch = 10;
    f.fm_align = 1;
    f.fm_spacing = 2;
    if (wpFmtAdd(&f, doc) != 1) trFail(WP_MSG_LOAD_MEMORY);
    t.run(buf, coding.decode);
    doc->dc_kind = 1;
    // The right edge: the longest line, or the preferences' edge, in blanks.
    // It only says where lines wrap on the screen.
    int width = t.cut ? WP_TEXT_CUT : t.longest;
    const int prefWidth = wpCtx.cx_prefs ? wpCtx.cx_prefs->pf_right / t.blank : 0;
    if (prefWidth > width) width = prefWidth;
    if (width % 5 && (width / 5 + 1) * 5 <= WP_TEXT_CUT) width = (width / 5 + 1) * 5;
    const long right = static_cast<long>(width) * t.blank;
    if (right < WP_TEXT_RIGHT) {
      doc->dc_defRight = static_cast<uint16_t>(right);
      doc->dc_fmts[1]->fm_right = static_cast<uint16_t>(right);
      for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next)
        l->ln_right = static_cast<uint16_t>(right);
    }
  } catch (const WpIoAbort& a) {
    if (a.code > 0) msgError(a.code);
    return 0;
  }
  // The user is told before the text is shown, and answers with a key.
  if (t.kept) msgErrorf(msgGetText(WP_MSG_TEXT_KEPT, nullptr), t.kept);
  return WP_LOAD_OK | (t.cut ? WP_LOAD_REFORMAT : 0) | (wpAutoPaginate ? WP_LOAD_PAGINATE : 0);
}
