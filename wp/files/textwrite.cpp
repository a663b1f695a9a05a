// The plain-text writer: a document as a text file, one line per paragraph, so
// that a text read from a file goes back as the bytes it was read with, apart
// from what the user changed. A line broken only for the screen is no line
// end of the file; a tab is a tab; the file's coding (UTF-8 unless it was
// read as Windows-1252), byte-order mark, line ends and unended last line come
// back from dc_textForm and dc_crlf, and a document never read from a file is
// UTF-8 with LF. User page breaks are form feeds, footnotes are written out
// where the document places them, and a table band is one line of cells set
// side by side with blanks. A failed write ends the save; the caller abandons
// its work copy and the old file stays.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/msg.h"
#include "core/textcodec.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/files/docfile.h"
#include "wp/model/docio.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"

namespace {

struct WpTextOut {
  FileRec* out;
  uint8_t buf[511];
  int used;
  int col;
  int x;
  int font;
  int ruler;
  int notesPending;
  int crlf;   // CR LF line ends (the file was read with them), else LF
  int utf8;   // characters go out as UTF-8, else as the program's own bytes
  int open;   // a line of the file is written in part: the next paragraph line runs on in it
  int forced; // nothing was written since a forced break (247) or a break's hyphen
  int lost;   // kept characters that Windows-1252 could not take, written as '?'
  int last;   // the last byte written
};

WpTextOut tw;

[[noreturn]] void twFail(int code) { throw WpIoAbort{code}; }

void twFlush() {
  if (!tw.used) return;
  if (!fileWrite(tw.used, tw.buf, tw.out) || fileCount != tw.used) twFail(WP_MSG_WRITE);
  tw.used = 0;
}
void twByte(int c) {
  if (tw.used == static_cast<int>(sizeof tw.buf)) twFlush();
  tw.buf[tw.used++] = static_cast<uint8_t>(c);
  tw.last = c;
}
void twUtf8(uint32_t cp) {
  char b[4];
  const size_t n = tcPutUtf8(cp, b);
  for (size_t i = 0; i < n; ++i) twByte(static_cast<uint8_t>(b[i]));
}
// A character in the file's coding.
void twText(int c) {
  if (tw.utf8 && c >= 0x80) twUtf8(cpToUnicode(static_cast<uint8_t>(c)));
  else twByte(c);
}
// A character of the line: counted in columns and in twips.
void twChar(int c) {
  twText(c);
  tw.open = 1;
  tw.forced = 0;
  ++tw.col;
  tw.x += wpCharWidth(c, tw.font);
}
// A character the code page lacks, kept from the file the text was read from.
void twKept(uint32_t cp) {
  if (tw.utf8) {
    twUtf8(cp);
  } else {
    twByte('?');
    ++tw.lost;
  }
  tw.open = 1;
  tw.forced = 0;
  ++tw.col;
  tw.x += wpCharWidth('?', tw.font);
}
void twBlanksTo(int col) {
  if (tw.col >= col) {
    twChar(' ');
    return;
  }
  while (tw.col < col) twChar(' ');
}
void twNewLine() {
  if (tw.crlf) twByte('\r');
  twByte('\n');
  tw.open = 0;
  tw.col = 0;
  tw.x = 0;
}
int twTenths(int twips) { return (twips + 72) / 144; }
int twSpacing(const WpDocRec* doc, const WpLineNode* line) {
  return line->ln_fmt > 0 && line->ln_fmt < doc->dc_fmtCount && doc->dc_fmts[line->ln_fmt]
             ? doc->dc_fmts[line->ln_fmt]->fm_spacing
             : 2;
}

// The pending footnotes, lowest number first; a footnote's span from "%]" to
// the next "[" is left out.
void twNotes(WpDocRec* doc) {
  for (;;) {
    WpNoteRec* best = nullptr;
    int bestNum = 0;
    for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next) {
      if (!(n->nr_key & 0x8000)) continue;
      // The shown number is kept in the reference; the key stands for it here.
      const int num = n->nr_key & 0x7FFF;
      if (!best || num <= bestNum) {
        best = n;
        bestNum = num;
      }
    }
    if (!best) break;
    best->nr_key &= 0x7FFF;
    char prefix[16];
    const int plen = std::snprintf(prefix, sizeof prefix, "%d ", bestNum);
    const char* t = best->nr_texts;
    for (int i = 0; i < best->nr_count && t; ++i) {
      if (i == 0) for (int k = 0; k < plen; ++k) twByte(prefix[k]);
      else for (int k = 0; k < plen; ++k) twByte(' ');
      for (const char* p = t; *p; ++p) {
        if (p[0] == '%' && p[1] == ']') {
          const char* open = std::strchr(p + 2, '[');
          if (open) {
            p = open;
            continue;
          }
        }
        twText(static_cast<uint8_t>(*p));
      }
      twNewLine();
      t += std::strlen(t) + 1;
    }
  }
  tw.notesPending = 0;
}

// The cell right of a table line in its band (the next node, when its
// column number is larger); null when there is none.
WpLineNode* twNextCell(const WpDocRec* doc, const WpLineNode* line) {
  WpLineNode* n = line->ln_next;
  if (!(line->ln_kind & LK_TABLE) || n == doc->dc_head || !(n->ln_kind & LK_TABLE)) return nullptr;
  return wpTblNumber(n) == wpTblNumber(line) && wpTblColNum(n) > wpTblColNum(line) ? n : nullptr;
}

// Whether the paragraph goes on with codes after line (its next line holds
// more than its end).
int twParaGoesOn(const WpDocRec* doc, const WpLineNode* line) {
  const WpLineNode* n = line->ln_next;
  if (n == doc->dc_head || (n->ln_kind & LK_PAGE_ANY)) return 0;
  for (const WpTextChunk* ck = n->ln_text; ck; ck = ck->ck_next)
    for (int i = 0; i < ck->ck_len; ++i)
      if (ck->ck_text[i] != TK_FILL) return !wpIsLineEnd(ck->ck_text[i]);
  return 0;
}

// The end of a line's codes: a line of a table band or the last line of a
// paragraph ends a line of the file; a line broken for the screen runs on
// into the next one, with the blank its break took unless it was broken
// inside a word (a forced break, 247, before its end) or nothing follows.
void twLineEnd(const WpDocRec* doc, const WpLineNode* line) {
  if ((line->ln_flags & LN_PARA_END) || (line->ln_kind & LK_TABLE)) twNewLine();
  else if (!tw.forced && twParaGoesOn(doc, line)) twChar(' ');
}

// One line's codes, or a table band's cells side by side, each from its
// column's left edge; *linep ends on the last line written. 1 when the
// document ended on it.
int twLine(WpDocRec* doc, WpLineNode** linep) {
  WpLineNode* line = *linep;
  const WpFmtRec* f = line->ln_fmt > 0 && line->ln_fmt < doc->dc_fmtCount ? doc->dc_fmts[line->ln_fmt] : nullptr;
  const int table = (line->ln_kind & LK_TABLE) != 0;
  tw.ruler = f ? f->fm_ruler : 0;
  if (!tw.open) {
    tw.col = 0;
    tw.x = 0;
    for (int n = twTenths(line->ln_left); n > 0; --n) twChar(' ');
  }
  tw.forced = 0;
next_cell:
  for (const WpTextChunk* ck = line->ln_text; ck; ck = ck->ck_next) {
    const uint8_t* p = ck->ck_text;
    const uint8_t* end = p + ck->ck_len;
    while (p < end) {
      const int c = *p;
      int len = wpCodeLen(p);
      if (p + len > end) len = static_cast<int>(end - p);
      p += len;
      if (c < TK_FIRST) {
        twChar(c);
        continue;
      }
      const uint8_t* code = p - len;
      switch (c) {
        case TK_HYPHEN:
        case TK_SOFTHYPHEN:
          // A hyphen of a break for the screen: the word is written whole.
        case TK_SOFT_END:
          tw.forced = 1;
          break;
        case TK_BLANK: case TK_JUSTBLANK: twChar(' '); break;
        case TK_TAB:
        case TK_INDENTTAB: {
          if (!table) {
            twChar('\t');
            break;
          }
          // In a table band the cells stand in columns of blanks.
          int kind = 0;
          const int stop = wpRulerNextTab(tw.x, line->ln_right, tw.ruler, c == TK_TAB ? 1 : 3, &kind);
          if (stop) twBlanksTo(stop / 144);
          else twChar(' ');
          break;
        }
        case TK_CODE:
          if (len == 4 && code[1] == C1_LITERAL) twChar(code[2]);
          else if (len == 4 && code[1] == C1_FONT) tw.font = code[2];
          break;
        case TK_MARK: {
          const uint8_t* d = code + 3;
          const int plen = code[1];
          if (len < plen + 5) break;
          if (code[2] == MK_POSITION && plen >= 4) {
            for (int n = twTenths(memGetShort(d + 2)); n > 0; --n) twChar(' ');
          } else if (code[2] == MK_NOTE && plen >= 6) {
            char num[16];
            std::snprintf(num, sizeof num, "%d", memGetUShort(d));
            for (const char* q = num; *q; ++q) twChar(*q);
            for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next) {
              if ((n->nr_key & 0x7FFF) == memGetUShort(d + 4)) {
                n->nr_key |= 0x8000;
                tw.notesPending = 1;
              }
            }
          } else if (code[2] == MK_PARANUM) {
            char text[256];
            wpCoreUp.paraNumText(d, text);
            for (const char* q = text; *q; ++q) twChar(static_cast<uint8_t>(*q));
          } else if (wpIsKeptMark(code)) {
            twKept(wpKeptCp(code));
          } else if (code[2] == MK_LITERAL && plen >= 2 && d[1]) {
            twChar(d[1]);
          } else if (code[2] == MK_TABLE) {
            tw.ruler = f ? f->fm_ruler : 0;
          }
          break;
        }
        case TK_EOL:
          if (WpLineNode* cell = twNextCell(doc, line)) {
            twBlanksTo(twTenths(cell->ln_left));
            tw.x = cell->ln_left;
            line = cell;
            *linep = cell;
            f = line->ln_fmt > 0 && line->ln_fmt < doc->dc_fmtCount ? doc->dc_fmts[line->ln_fmt] : nullptr;
            tw.ruler = f ? f->fm_ruler : 0;
            goto next_cell;
          }
          twLineEnd(doc, line);
          return 0;
        case TK_EOD:
          // The file's last line had no line end: none is added. A 26 that
          // ends its text then came before the file's end mark: the mark is
          // written again, or a reader would take that 26 for it.
          if (!(doc->dc_textForm & WP_TF_NOEND)) twNewLine();
          else if (tw.last == 26 && !wpFileUp.textEndMark()) twByte(26);
          return 1;
        default:
          break;
      }
    }
  }
  twLineEnd(doc, line);
  return 0;
}

}  // namespace

int wpTextWrite(FileRec* out) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return 0;
  tw = WpTextOut{};
  tw.out = out;
  tw.crlf = doc->dc_crlf;
  tw.utf8 = !(doc->dc_textForm & WP_TF_CP1252);
  const WpCursor keep = wpCtx.cx_cur;
  wpCtx.cx_cur.cu_cwStale = 1;  // the widths are this document's
  wpStatusMsg(msgGetText(WP_MSG_SAVING, nullptr));
  int result = 0;
  try {
    if (tw.utf8 && (doc->dc_textForm & WP_TF_BOM)) {
      twByte(0xEF);
      twByte(0xBB);
      twByte(0xBF);
    }
    WpLineNode* first = doc->dc_head->ln_next;
    tw.font = first != doc->dc_head ? first->ln_font : 0;
    const int notesAtBreaks = doc->dc_notes && doc->dc_pageWordA == 1;
    for (WpLineNode* line = first; line != doc->dc_head; line = line->ln_next) {
      if (line->ln_kind & LK_NEW) continue;
      if (line->ln_kind & LK_PAGE_ANY) {
        if (!notesAtBreaks && !(line->ln_kind & LK_PAGE_HARD)) continue;
        const uint8_t* pb = line->ln_text && line->ln_text->ck_len >= PB_MARK_SIZE ? line->ln_text->ck_text + 3 : nullptr;
        const int section = pb && (line->ln_kind & LK_PAGE_HARD) && (memGetUShort(pb + PB_FLAGS) & PB_F_SECTION);
        if (tw.open) twNewLine();
        if (tw.notesPending && (doc->dc_pageWordA == 1 || (doc->dc_pageWordA == 2 && section))) twNotes(doc);
        twByte(12);
        twNewLine();
        continue;
      }
      if (twLine(doc, &line)) break;
      if (!tw.open && !(line->ln_kind & LK_TABLE) && twSpacing(doc, line) > 2)
        for (int n = (twSpacing(doc, line) + 1) / 2 - 1; n > 0; --n) twNewLine();
    }
    if (tw.open && tw.notesPending) twNewLine();
    twNotes(doc);
    if (wpFileUp.textEndMark()) twByte(26);
    twFlush();
    doc->dc_changed = 0;
    result = 1;
  } catch (const WpIoAbort& a) {
    if (a.code > 0) msgError(a.code);
  }
  for (WpNoteRec* n = doc->dc_notes; n; n = n->nr_next) n->nr_key &= 0x7FFF;
  wpCtx.cx_cur = keep;
  wpCtx.cx_cur.cu_cwStale = 1;
  if (result && tw.lost) msgErrorf(msgGetText(WP_MSG_TEXT_LOST, nullptr), tw.lost);
  return result;
}
