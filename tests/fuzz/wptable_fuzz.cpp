// Typed table text: any bytes (a zero ends the text) as a column list and as
// a range argument. A list the parser takes makes a table before a small
// document's second line; whatever the text, every table line starts with
// its 13-byte header, the columns of a band ascend without overlapping, and
// the range reader takes only ranges inside the table.
#include <cstring>
#include <string>

#include "fuzz.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/edit/tblcmd.h"
#include "wp/model/tblcol.h"
#include "wp/edit/tblops.h"
#include "wp/model/vmove.h"

namespace {

WpDocRec* fuzzTableDoc() {
  WpDocRec* doc = wpDocNew("table");
  if (!doc) return nullptr;
  WpFmtRec f{};
  f.fm_left = 1440;
  f.fm_right = 60 * 144;
  f.fm_pitch = 10;
  f.fm_align = 1;
  f.fm_spacing = 2;
  wpFmtAdd(&f, doc);
  if (WpFontSlot* slot = static_cast<WpFontSlot*>(wpAlloc(sizeof(WpFontSlot)))) {
    slot->fs_fixed = 144;
    slot->fs_slot = 1;
    doc->dc_fonts[0] = slot;
  }
  wpCtx.cx_cur.cu_cwStale = 1;
  for (int i = 0; i < 2; ++i) {
    WpLineNode* n = wpNodeNewBefore(doc->dc_head);
    if (!n) break;
    n->ln_fmt = 1;
    n->ln_left = 1440;
    n->ln_right = 60 * 144;
    n->ln_flags = LN_PARA_FIRST | LN_PARA_END;
    const uint8_t text[2] = {'a', static_cast<uint8_t>(i ? TK_EOD : TK_EOL)};
    if (WpTextChunk* c = wpChunkAppend(n, 2)) std::memcpy(c->ck_text, text, 2);
  }
  return doc;
}

bool fuzzTableBroken(WpDocRec* doc) {
  int lastCol = 0, lastEnd = -1;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    if (!(l->ln_kind & LK_TABLE)) continue;
    const WpTextChunk* c = l->ln_text;
    if (!c || c->ck_len < WP_TBL_MARK_SIZE || c->ck_text[0] != TK_MARK || c->ck_text[2] != MK_TABLE) return true;
    const int col = wpTblColNum(l);
    if (col > lastCol && lastCol && l->ln_left <= lastEnd) return true;
    if (l->ln_left >= l->ln_right) return true;
    lastCol = col;
    lastEnd = l->ln_right;
  }
  return false;
}

}  // namespace

KORVE_FUZZ_TARGET(wptable) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  WpDocRec* keepDoc = wpCtx.cx_doc;
  const int16_t keepPaginate = wpAutoPaginate;
  wpAutoPaginate = 0;
  WpDocRec* doc = fuzzTableDoc();
  if (doc) {
    wpCtx.cx_doc = doc;
    wpCtx.cx_winCopy.wr_top = 2, wpCtx.cx_winCopy.wr_bottom = 20;
    wpCtx.cx_winCopy.wr_left = 2, wpCtx.cx_winCopy.wr_right = 79;
    wpCursorDocStart();
    wpCtx.cx_cur.cu_line = doc->dc_head->ln_prev;
    wpPosRecount();
    if (wpColListParse(text.c_str()) && wpTblPlaceCursor(1)) wpTblCreate(0);
    if (fuzzTableBroken(doc)) __builtin_trap();
    if (wpCtx.cx_cur.cu_line->ln_kind & LK_TABLE) {
      int rows = 0, n = 0, m = 0;
      if (wpTblRangeArg(text.c_str(), &rows, &n, &m, nullptr)) {
        const int c = rows ? wpTblLastRow(wpCtx.cx_cur.cu_line) : wpTblColCount(wpCtx.cx_cur.cu_line);
        if (n < 1 || n > m || m > c) __builtin_trap();
      }
    }
    wpCtx.cx_doc = keepDoc;
    wpDocFree(doc);
  }
  wpCtx.cx_abort = 0;
  wpAutoPaginate = keepPaginate;
  return 0;
}
