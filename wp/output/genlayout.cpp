// Laying out generated paragraphs into document lines, and the line helpers
// of the generators. Widths are the document's character widths in twips
// (wpCharWidth in the request's font). A line ends at a blank, before the
// separator, or, for a word longer than the line, inside the word; every line
// keeps at least one code and never more than 720.
#include "wp/output/genlayout.h"

#include <cstring>

#include "core/msg.h"
#include "supervisor/keys/ask.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/tables.h"

uint8_t wpGenWork[WP_GEN_WORK];

namespace {

// The working state of one layout: offsets into the work area (-1: none).
struct GenState {
  GenLineReq* rq;
  int len;             // bytes in use with the ending zero
  int fill, nums;      // separator and number list
  int starts[WP_GEN_LINE_CODES + 2];
  int widths[WP_GEN_LINE_CODES + 2];
};
GenState gs;

int glCodeLen(const uint8_t* p) {
  if (*p == TK_CODE) return 4;
  if (*p == TK_MARK) return p[1] + 5;
  return 1;
}

int glWidth(int code) { return wpCharWidth(code, gs.rq->font); }

int glCodeWidth(const uint8_t* p) {
  if (*p == TK_CODE) return glWidth(p[2]);
  if (*p == TK_BLANK) return glWidth(' ');
  return glWidth(*p);
}

// Removes n bytes at off; the separator and number pointers move with the text.
void glDelete(int off, int n) {
  std::memmove(wpGenWork + off, wpGenWork + off + n, static_cast<size_t>(gs.len - off - n));
  gs.len -= n;
  auto fix = [&](int& at) {
    if (at < 0 || at < off) return;
    at = at < off + n ? -1 : at - n;
  };
  fix(gs.fill);
  fix(gs.nums);
}

// The line format of the lines from now on: alignment and indent changed.
void glFormat(int align, int indent) {
  GenLineReq* rq = gs.rq;
  rq->fmtTpl->fm_align = static_cast<uint8_t>(align);
  rq->fmtTpl->fm_indent = static_cast<int16_t>(indent);
  wpGenFmtUse(rq->lineTpl, rq->fmtTpl);
}

// Writes codes [0, end) as a line after *out; with a leader, count fill
// characters go before the number list. 1, or 0 when memory ran out.
int glWrite(WpLineNode** out, int end, int leader) {
  WpLineNode* line = wpGenLineNew(out, gs.rq->lineTpl);
  if (!line) return 0;
  const int first = leader > 0 ? gs.nums : end;
  WpTextChunk* c = wpChunkAppend(line, first + (leader > 0 ? 0 : 1));
  if (!c) return 0;
  std::memcpy(c->ck_text, wpGenWork, static_cast<size_t>(first));
  if (leader <= 0) {
    c->ck_text[first] = TK_EOL;
    return 1;
  }
  const int rest = end - gs.nums;
  WpTextChunk* d = wpChunkAppend(line, leader + rest + 1);
  if (!d) return 0;
  std::memset(d->ck_text, gs.rq->fillChar, static_cast<size_t>(leader));
  std::memcpy(d->ck_text + leader, wpGenWork + gs.nums, static_cast<size_t>(rest));
  d->ck_text[leader + rest] = TK_EOL;
  return 1;
}

// Emits the line of the first keep codes of the current line (whose
// measured width was used); the rest of the buffer moves to its start.
int glEmit(WpLineNode** out, int keep, int used, int lead) {
  GenLineReq* rq = gs.rq;
  while (keep > 1 && wpGenWork[gs.starts[keep - 1]] == TK_BLANK) used -= gs.widths[--keep];
  int end = keep > 0 ? gs.starts[keep - 1] + glCodeLen(wpGenWork + gs.starts[keep - 1]) : lead;
  if (end > gs.len - 1) end = gs.len - 1;
  int rest = end;
  int leader = 0, rightAfter = 0;
  if (gs.fill >= 0 && gs.fill < end) {
    if (gs.nums < 0 || end <= gs.nums) {
      // The numbers go to the next line: the separator is dropped.
      end = gs.fill;
      rest = gs.fill + 3;
      while (end > 0 && wpGenWork[end - 1] == TK_BLANK) --end;
    } else if (rq->numAlign == 2) {
      rightAfter = rq->fmtTpl->fm_align != 2;
      if (rq->fmtTpl->fm_align != 0) glFormat(0, rq->fmtTpl->fm_indent);
      int w = rq->fillChar == TK_BLANK ? glWidth(' ') : glWidth(rq->fillChar);
      if (w <= 0) w = 1;
      leader = (static_cast<int>(rq->width) - used) / w;
      if (leader > WP_GEN_LINE_CODES - keep) leader = WP_GEN_LINE_CODES - keep;
      if (leader < 0) leader = 0;
      gs.fill = -1;
    } else {
      gs.fill = -1;
    }
  }
  if (end > 0 && !glWrite(out, end, leader)) return 0;
  if (rest > gs.len - 1) rest = gs.len - 1;
  glDelete(0, rest);
  if (rightAfter) glFormat(2, 0);
  rq->lineTpl->font = rq->font;
  return 1;
}

}  // namespace

int wpGenLayout(GenLineReq* rq, WpLineNode** out, int final) {
  gs.rq = rq;
  gs.len = rq->len > 0 ? rq->len : 1;
  if (gs.len > WP_GEN_WORK) gs.len = WP_GEN_WORK;
  wpGenWork[gs.len - 1] = 0;
  gs.fill = rq->fillAt ? static_cast<int>(rq->fillAt - wpGenWork) : -1;
  gs.nums = rq->numsAt ? static_cast<int>(rq->numsAt - wpGenWork) : -1;
  int lead = rq->text ? static_cast<int>(rq->text - wpGenWork) : 0;
  int ok = 1;
  while (ok) {
    if (gs.fill >= 0 && gs.fill == lead) {
      // The separator begins the line: the numbers start it on their own,
      // at the right edge when they stand there.
      glDelete(gs.fill, 3);
      gs.fill = -1;
      if (rq->numAlign == 2) glFormat(2, 0);
    }
    int p = lead, count = 0, used = 0, full = 0;
    while (p < gs.len - 1) {
      if (wpGenWork[p] == TK_BLANK && count == 0) {
        glDelete(p, 1);
        continue;
      }
      gs.starts[count] = p;
      gs.widths[count] = glCodeWidth(wpGenWork + p);
      used += gs.widths[count++];
      p += glCodeLen(wpGenWork + p);
      if (p > gs.len - 1) p = gs.len - 1;  // a token cut by the end stays whole
      if (used >= rq->width || count > WP_GEN_LINE_CODES) {
        full = 1;
        break;
      }
    }
    if (!full) {
      if (final && (count > 0 || lead > 0)) {
        ok = glEmit(out, count, used, lead);  // a lone font change makes an empty line
        gs.fill = gs.nums = -1;
        gs.len = 1;
        wpGenWork[0] = 0;
      }
      break;
    }
    int keep = count;
    // A line that ends exactly at the width keeps its last code when a
    // break follows; inside a word it goes back to a blank like any other.
    const int atBreak = p >= gs.len - 1 || wpGenWork[p] == TK_BLANK || p == gs.fill;
    if (used > rq->width || count > WP_GEN_LINE_CODES || !atBreak) {
      // Back to a blank or to the separator; a word longer than the line is
      // cut where it fits.
      int k = count, w = used;
      keep = 0;
      while (k > 1) {
        w -= gs.widths[--k];
        const int fits = w <= rq->width && k <= WP_GEN_LINE_CODES;
        if (fits && (wpGenWork[gs.starts[k]] == TK_BLANK || gs.starts[k] == gs.fill ||
                     wpGenWork[gs.starts[k - 1]] == TK_BLANK)) {
          keep = k;
          used = w;
          break;
        }
      }
      if (!keep) {
        k = count;
        while (k > 1 && (used > rq->width || k > WP_GEN_LINE_CODES)) used -= gs.widths[--k];
        keep = k;
      }
    }
    ok = glEmit(out, keep, used, lead);
    lead = 0;
  }
  rq->len = static_cast<int16_t>(gs.len);
  rq->fillAt = gs.fill >= 0 ? wpGenWork + gs.fill : nullptr;
  rq->numsAt = gs.nums >= 0 ? wpGenWork + gs.nums : nullptr;
  rq->text = nullptr;
  return ok;
}

WpLineNode* wpGenLineNew(WpLineNode** out, const GenLineTpl* tpl) {
  WpLineNode* line = wpNodeNewAfter(*out);
  if (!line) return nullptr;
  line->ln_flags = tpl->flags;
  line->ln_kind = tpl->kind;
  line->ln_fmt = tpl->fmt;
  line->ln_right = tpl->right;
  line->ln_left = tpl->left;
  line->ln_font = tpl->font;
  *out = line;
  return line;
}

int wpGenFmtUse(GenLineTpl* tpl, const WpFmtRec* fmt) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return 0;
  int n = wpFmtFind(fmt, doc);
  if (!n) n = wpFmtAdd(fmt, doc);
  if (n) tpl->fmt = static_cast<uint16_t>(n);
  return n;
}

int wpGenBreakLine(WpLineNode** line) {
  WpLineNode* prev = *line;
  WpLineNode* node = wpNodeNewAfter(prev);
  if (!node) return 0;
  node->ln_flags = LN_PARA_FIRST | LN_PARA_END;
  node->ln_fmt = (prev->ln_kind & LK_HEAD) ? 1 : prev->ln_fmt;
  const WpDocRec* doc = wpCtx.cx_doc;
  if (doc && node->ln_fmt < doc->dc_fmtCount && doc->dc_fmts[node->ln_fmt]) {
    node->ln_right = doc->dc_fmts[node->ln_fmt]->fm_right;
    node->ln_left = doc->dc_fmts[node->ln_fmt]->fm_left;
  }
  WpTextChunk* c = wpChunkAppend(node, 1);
  if (!c) {
    wpNodeDelete(node);
    return 0;
  }
  c->ck_text[0] = TK_EOD;
  *line = node;
  return 1;
}

void wpGenBlankLines(GenLineTpl* tpl, const WpFmtRec* fmt, int count, WpLineNode** out) {
  if (count <= 0 || !wpGenFmtUse(tpl, fmt)) return;
  for (int i = 0; i < count && !wpCtx.cx_abort; ++i) {
    WpLineNode* line = wpNodeNewAfter(*out);
    if (!line) continue;  // the allocator has reported
    line->ln_flags = tpl->flags;
    line->ln_kind = tpl->kind;
    line->ln_fmt = tpl->fmt;
    line->ln_right = fmt->fm_right;
    line->ln_left = fmt->fm_left;
    line->ln_font = tpl->font;
    *out = line;
  }
}

int wpGenJoinLine(WpLineNode* line) {
  if (!line->ln_text) {
    WpTextChunk* c = wpChunkAppend(line, 1);
    if (!c) return 0;
    c->ck_text[0] = TK_EOD;
    return 1;
  }
  uint8_t* prev = nullptr;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next) {
    for (int i = 0; i < c->ck_len; i += glCodeLen(c->ck_text + i)) {
      uint8_t* p = c->ck_text + i;
      if (*p != TK_EOL) {
        if (*p != TK_FILL) prev = p;
        continue;
      }
      // The code after the line end: a named mark that a load put there keeps it.
      const uint8_t* next = i + 1 < c->ck_len ? p + 1 : (c->ck_next ? c->ck_next->ck_text : nullptr);
      if (!next || !(next[0] == TK_MARK && next[2] == MK_NAMED)) {
        *p = TK_EOD;
        return 1;
      }
      *p = prev && *prev < TK_FIRST ? TK_FILL : TK_BLANK;
      WpTextChunk* last = line->ln_text;
      while (last->ck_next) last = last->ck_next;
      const uint8_t eod = TK_EOD;
      return wpChunkInsert(line, last, last->ck_len, &eod, 1) != nullptr;
    }
  }
  return 1;
}

void wpGenNotice(int number) {
  askReply(msgGetText(number, nullptr), "");
}
