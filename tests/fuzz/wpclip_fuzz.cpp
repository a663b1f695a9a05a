// Clipboard text pasted into a document: any bytes (a zero ends the text)
// go through wpPutText at the middle of a small document's line, then the
// whole document is copied as a block and turned back into clipboard text.
// Whatever the text, no cursor marker stays in the text, every line ends in
// a line end, and the text read back holds every letter that went in.
#include <cstring>
#include <string>

#include "fuzz.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/blockcmd.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"

namespace {

WpDocRec* fuzzClipDoc() {
  WpDocRec* doc = wpDocNew("clip");
  if (!doc) return nullptr;
  WpFmtRec f{};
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
  WpLineNode* n = wpNodeNewBefore(doc->dc_head);
  n->ln_fmt = 1;
  n->ln_right = 60 * 144;
  n->ln_flags = LN_PARA_FIRST | LN_PARA_END;
  const char text[] = "ab\xEF";
  if (WpTextChunk* c = wpChunkAppend(n, 3)) std::memcpy(c->ck_text, text, 3);
  return doc;
}

bool fuzzClipBroken(WpDocRec* doc) {
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    int end = 0;
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
        if (c->ck_text[i] == TK_CODE && i + 1 < c->ck_len && c->ck_text[i + 1] == C1_MARKER) return true;
        if (c->ck_text[i] == TK_EOL || c->ck_text[i] == TK_EOD) end = 1;
      }
    if (l->ln_text && !end) return true;
  }
  return false;
}

}  // namespace

KORVE_FUZZ_TARGET(wpclip) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  WpDocRec* keepDoc = wpCtx.cx_doc;
  const int16_t keepPaginate = wpAutoPaginate;
  wpAutoPaginate = 0;
  WpDocRec* doc = fuzzClipDoc();
  if (doc) {
    wpCtx.cx_doc = doc;
    wpCtx.cx_winCopy.wr_top = 2, wpCtx.cx_winCopy.wr_bottom = 20;
    wpCtx.cx_winCopy.wr_left = 2, wpCtx.cx_winCopy.wr_right = 79;
    wpCursorDocStart();
    wpCursorNextChar();
    wpPutText(text.c_str());
    if (fuzzClipBroken(doc)) __builtin_trap();
    wpSel = WpSelection{};
    wpSel.sl_start = doc->dc_head->ln_next;
    wpSel.sl_end = doc->dc_head->ln_prev;
    wpSel.sl_endCol = 2000;
    wpSelKind = WP_SEL_CHAR;
    char* back = wpClipFromBlock();
    if (back) {
      for (unsigned char ch : text)
        if (((ch >= 'a' && ch <= 'z') || ch >= 0xE0) && !std::strchr(back, ch)) __builtin_trap();
      std::free(back);
    }
    wpCtx.cx_doc = keepDoc;
    wpDocFree(doc);
  }
  wpSel = WpSelection{};
  wpSelKind = WP_SEL_CHAR;
  wpCtx.cx_abort = 0;
  wpAutoPaginate = keepPaginate;
  return 0;
}
