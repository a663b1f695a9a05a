// The range scan. A first pass over the lines gathers their bits and the font
// test; only when a line can hold a paired code (code lines, hidden, index and
// contents lines) are the codes counted, pair by pair: an opening code +1, its
// closing code -1. A count that falls below 0 closed a pair opened before the
// range; one left above 0 opened a pair that closes after it.
#include "wp/model/rangescan.h"

#include "wp/model/ctx.h"
#include "wp/model/walk.h"

namespace {

enum { RS_INDEX, RS_TOC, RS_HIDDEN, RS_KEEP, RS_PAIRS };
const int kPairBits[RS_PAIRS] = {WP_SCAN_INDEX, WP_SCAN_TOC, WP_SCAN_HIDDEN, WP_SCAN_KEEP};
constexpr uint16_t kPairKinds = LK_HIDDEN | LK_INDEX | LK_TOC;

// +1 / -1 for the pair a code opens or closes; -1 pair for any other code.
int rsPairOf(uint8_t code, int* step) {
  *step = 1;
  switch (code) {
    case TK_HIDE_ON: return RS_HIDDEN;
    case TK_HIDE_OFF: *step = -1; return RS_HIDDEN;
    case TK_IDX_END: *step = -1; return RS_INDEX;
    case TK_MARK: return wpCtx.cx_w3Type == MK_INDEX ? RS_INDEX : -1;
    case TK_CODE:
      switch (wpCtx.cx_w1Type) {
        case C1_TOC_ON: return RS_TOC;
        case C1_TOC_OFF: *step = -1; return RS_TOC;
        case C1_KEEP_ON: return RS_KEEP;
        case C1_KEEP_OFF: *step = -1; return RS_KEEP;
        default: return -1;
      }
    default: return -1;
  }
}

}  // namespace

int wpRangeScan(WpLineNode* first, const uint8_t* from, WpLineNode* last, const uint8_t* to, uint16_t* flags,
                uint16_t* kinds) {
  uint16_t orFlags = 0, orKinds = 0;
  int result = 0;
  if (!first || !last) {
    if (flags) *flags = 0;
    if (kinds) *kinds = 0;
    return 0;
  }
  WpMaskScope masks;
  wpHideFlags &= static_cast<uint16_t>(~0x80E0);
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  int counted = 0;
  for (WpLineNode* p = first;;) {
    orFlags |= p->ln_flags;
    orKinds |= p->ln_kind;
    if (p->ln_font != first->ln_font) result |= WP_SCAN_FONTS;
    if ((p->ln_flags & LN_CODELINE) || (p->ln_kind & kPairKinds)) counted = 1;
    if (p == last || !wpNodeStep(&p, 0)) break;
  }
  if (counted) {
    int count[RS_PAIRS] = {};
    for (WpLineNode* p = first;;) {
      if ((p->ln_flags & LN_CODELINE) || (p->ln_kind & kPairKinds)) {
        wpWalkStart(p);
        int inside = p != first || !from;
        for (;;) {
          const int ch = wpWalkNext();
          const uint8_t code = wpWalker.wk_code;
          if (!ch && code == 0) break;
          const uint8_t* at = wpWalker.wk_last;
          if (!inside && at == from) inside = 1;
          if (inside && !ch) {
            int step;
            const int pair = rsPairOf(code, &step);
            if (pair >= 0 && (count[pair] += step) < 0) result |= kPairBits[pair];
          }
          if (!ch && (code == TK_EOL || code == TK_EOD)) break;
          if (p == last && to && at == to) break;
        }
      }
      if (p == last || !wpNodeStep(&p, 0)) break;
    }
    for (int i = 0; i < RS_PAIRS; ++i)
      if (count[i]) result |= kPairBits[i];
  }
  if (flags) *flags = orFlags;
  if (kinds) *kinds = orKinds;
  return result;
}

int wpRangeCheckAt(WpLineNode* first, const uint8_t* from, WpLineNode* last, const uint8_t* to, uint16_t* flags,
                   uint16_t* kinds) {
  return wpRangeScan(first, from, last, to, flags, kinds);
}

int wpRangeCheck(uint16_t* flags, uint16_t* kinds) {
  return wpRangeScan(wpSel.sl_start, wpSel.sl_startPos, wpSel.sl_end, wpSel.sl_endPos, flags, kinds);
}
