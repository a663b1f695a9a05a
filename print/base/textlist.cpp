// The page text list, the command builder, the orientation command and the
// fill patterns of the byte printers.
#include "print/base/textlist.h"

#include <cstring>

#include "core/mem.h"
#include "print/base/driver.h"
#include "print/base/fontchange.h"
#include "print/base/hook.h"
#include "print/base/output.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

namespace {

// Positions compare by row, then column, as unsigned 16-bit values.
bool prBefore(const PrTextItem* a, const PrTextItem* b) {
  return a->ti_y < b->ti_y || (a->ti_y == b->ti_y && a->ti_x < b->ti_x);
}

}  // namespace

// The search runs backwards from the tail, so an item that belongs at the end is linked without a
// walk. An equal position stops the search too, which keeps items at the same spot in the order
// they were queued. Needs a loaded description.
void prTextInsert(PrTextItem* item) {
  PrTextItem* at = prDesc->pd_text_last;
  while (at && prBefore(item, at)) at = at->ti_prev;
  item->ti_prev = at;
  // No predecessor means the item becomes the new head, so the old head follows it; this must be
  // read before pd_text_first is changed below.
  item->ti_next = at ? at->ti_next : prDesc->pd_text_first;
  if (item->ti_next) item->ti_next->ti_prev = item;
  else prDesc->pd_text_last = item;
  if (at) at->ti_next = item;
  else prDesc->pd_text_first = item;
}

int prTextAdd(int kind, const PrFont* font, const uint8_t* text, int length) {
  if (!prDesc) return PR_TI_NO_MEMORY;
  // ti_length holds 16 bits; a length outside that range queues an empty item instead of failing.
  if (length < 0 || length > 0xFFFF) length = 0;
  // A rule's length is in dots, not bytes, so no text space is reserved for it.
  const bool withText = kind != PR_TI_RULE && text;
  auto* item = static_cast<PrTextItem*>(memAllocZero(sizeof(PrTextItem) + (withText ? length : 0)));
  if (!item) return PR_TI_NO_MEMORY;
  item->ti_slot = font ? font->pf_slot : 0;
  item->ti_length = static_cast<uint16_t>(length);
  item->ti_kind = static_cast<uint16_t>(kind);
  // The item was allocated zeroed: without a current record it stays at 0, 0 and sorts to the top
  // of the page.
  if (kind == PR_TI_TEXT && prCurRecord) {
    const auto* run = static_cast<const PrTextRun*>(prCurRecord);
    item->ti_x = run->x;
    item->ti_y = run->y;
  } else if (kind == PR_TI_JUST && prCurRecord) {
    // Every family keeps a justified run whole: its position and words.
    const auto* run = static_cast<const PrJustRun*>(prCurRecord);
    item->ti_x = run->x;
    item->ti_y = run->y;
    item->ti_space = run->blank;
    item->ti_reserved = run->reserved;
    item->ti_extra = run->extra;
  } else if (kind == PR_TI_RULE && prCurRecord) {
    const auto* rule = static_cast<const PrRule*>(prCurRecord);
    item->ti_x = rule->x0;
    item->ti_y = rule->y0;
  }
  if (withText && length > 0) std::memcpy(item->ti_text, text, static_cast<size_t>(length));
  // The position must be set by now, since the insertion sorts by it.
  prTextInsert(item);
  return 0;
}

int prTextFlush() {
  // Printing an item also unlinks and frees it, so the head moves on each time round. The flags
  // are tested again before every item.
  while (!prStopFlag && !prAbortFlag && prDesc && prDesc->pd_text_first) {
    prTextItemPrint(prDesc->pd_text_first);
    msgAskAbort();
  }
  // When both flags are set, the stop is the one reported.
  if (prStopFlag) return -1;
  if (prAbortFlag) return -2;
  return 0;
}

void prTextItemPrint(PrTextItem* item) {
  if (!item) return;
  // The font change comes first because the dash width and the attribute texts below are taken
  // from prCurFont, not from the item.
  prFontChange(item->ti_slot);
  prMoveDown(item->ti_y);
  // When the move across answers 0 the item is not printed, but it is still freed below, so the
  // flush cannot hang on it.
  if (prMoveAcross(item->ti_x)) {
    if (item->ti_kind == PR_TI_RULE) {
      const PrFont* f = prCurFont;
      int w = f ? (f->pf_widths ? f->pf_widths[static_cast<unsigned char>('-')] : f->pf_cellwidth) : 0;
      if (w <= 0) w = 1;  // a font without a dash width: one dash a dot rather than none
      // Rounds up so the dashes cover the whole rule: 100 dots with a 12-dot dash give 8 and a
      // remainder, hence 9 dashes.
      int n = item->ti_length / w + (item->ti_length % w ? 1 : 0);
      static const uint8_t dash = '-';
      while (n-- > 0 && !prAbortFlag) prSendText(&dash, 1);
    } else {
      prTextAttrs(1);
      prSendText(item->ti_text, item->ti_length);
      prTextAttrs(0);
    }
  }
  prTextItemFree(item);
}

void prTextAttrs(int side) {
  const PrFont* f = prCurFont;
  if (!f || !prDesc) return;
  if (f->pf_flags & 0x2000) prSendPair(side, prDesc->pd_underline);
  if (f->pf_flags & 0x4000) prSendPair(side, prDesc->pd_dblunderline);
  if (f->pf_flags & 0x1000) prSendPair(side, prDesc->pd_strike);
}

void prTextItemFree(PrTextItem* item) {
  if (!item) return;
  if (prDesc) {
    // An item without a predecessor moves the head only if it is the head, so freeing one that was
    // never linked leaves the list ends alone.
    if (item->ti_prev) item->ti_prev->ti_next = item->ti_next;
    else if (prDesc->pd_text_first == item) prDesc->pd_text_first = item->ti_next;
    if (item->ti_next) item->ti_next->ti_prev = item->ti_prev;
    else if (prDesc->pd_text_last == item) prDesc->pd_text_last = item->ti_prev;
  }
  memFree(&item);
}

void prTextListClear() {
  if (!prDesc) return;
  while (prDesc->pd_text_first) prTextItemFree(prDesc->pd_text_first);
  prDesc->pd_text_last = nullptr;
}

// ---------------------------------------------------------------------------
// Commands

int prCmdBuild(uint8_t* out, long* number, const PrCommand* c, int size) {
  if (!c) return 0;
  long v = number ? *number : 0;
  // With a pc_maxstep of 255, 300 sends 255 and leaves 45 in *number for the next call. A null
  // number counts as 0 and so never enters this branch. *number is updated before the size checks,
  // so it has changed even when -1 is returned.
  if (c->pc_maxstep && v > c->pc_maxstep) {
    *number = v - c->pc_maxstep;
    v = c->pc_maxstep;
  } else if (number) {
    *number = 0;
  }
  int n = 0;
  const int pre = cstrLen(c->pc_prefix);
  if (pre > size) return -1;
  if (pre) std::memcpy(out, cstrBytes(c->pc_prefix), static_cast<size_t>(pre));
  n = pre;
  // Added after the cap, so pc_maxstep limits the distance asked for, not the biased value.
  v += c->pc_bias;
  const bool two = c->pc_width >= 2;
  uint8_t digits[16];
  int count = 0;
  bool strict = true;  // the number must leave the total below size
  switch (c->pc_encoding) {
    // Low byte first: 300 (0x012C) gives 2C 01, and encoding 2 gives 01 2C. With a width below 2
    // only the low byte is sent.
    case 1:
      digits[count++] = static_cast<uint8_t>(v & 0xFF);
      if (two) digits[count++] = static_cast<uint8_t>((v >> 8) & 0xFF);
      break;
    case 2:
      if (two) digits[count++] = static_cast<uint8_t>((v >> 8) & 0xFF);
      digits[count++] = static_cast<uint8_t>(v & 0xFF);
      break;
    // Decimal text, collected from the last digit and then reversed. pc_width is the least number
    // of digits: 45 at width 4 gives 0045. A negative value prints as 0.
    case 3: {
      strict = false;
      char text[24];
      int len = 0;
      unsigned long u = v < 0 ? 0 : static_cast<unsigned long>(v);
      do {
        text[len++] = static_cast<char>('0' + u % 10);
        u /= 10;
      } while (u && len < 20);
      const int width = c->pc_width < 16 ? c->pc_width : 16;
      while (len < width) text[len++] = '0';
      // digits holds 16 bytes; a longer number must be refused before the copy.
      if (len > 16) return -1;
      for (int i = len - 1; i >= 0; --i) digits[count++] = static_cast<uint8_t>(text[i]);
      break;
    }
    case 6:
      v += c->pc_bias;
      // Seven bits in the first byte, the rest in the second: 300 gives 44, then 2.
      digits[count++] = static_cast<uint8_t>(v & 0x7F);
      if (two) digits[count++] = static_cast<uint8_t>((v >> 7) & 0xFF);
      break;
    // The high byte and the two halves of the low byte, each plus 0x40: 0x12C gives 41 42 4C.
    // pc_width is not consulted.
    case 7:
      strict = false;
      digits[count++] = static_cast<uint8_t>(((v >> 8) + 0x40) & 0xFF);
      digits[count++] = static_cast<uint8_t>((((v & 0xFF) >> 4) + 0x40) & 0xFF);
      digits[count++] = static_cast<uint8_t>(((v & 0xF) + 0x40) & 0xFF);
      break;
    default:
      break;  // 4, 5 and unknown encodings carry no number
  }
  if (count) {
    // With size 4 and a 2-byte prefix, a 2-byte binary number is refused, while two decimal digits
    // fit exactly.
    if (strict ? n + count >= size : n + count > size) return -1;
    std::memcpy(out + n, digits, static_cast<size_t>(count));
    n += count;
  }
  const int suf = cstrLen(c->pc_suffix);
  if (n + suf > size) return -1;
  if (suf) std::memcpy(out + n, cstrBytes(c->pc_suffix), static_cast<size_t>(suf));
  return n + suf;
}

int prOrientSet(int orient) {
  if (!prDesc) return 0;
  if (orient == PAPER_LANDSCAPE) {
    if (prDesc->pd_orient == PAPER_LANDSCAPE) return 0;
    // Landscape without a text fails and leaves pd_orient as it was; portrait below succeeds even
    // with nothing to send. An orientation not yet set (-1) counts as a change.
    if (!prDesc->pd_orient_cmds || !prDesc->pd_orient_cmds->ps_off) return -3;
    prSendCounted(prDesc->pd_orient_cmds->ps_off);
    prDesc->pd_orient = PAPER_LANDSCAPE;
    return 0;
  }
  if (prDesc->pd_orient == PAPER_PORTRAIT) return 0;
  if (prDesc->pd_orient_cmds && prDesc->pd_orient_cmds->ps_on) prSendCounted(prDesc->pd_orient_cmds->ps_on);
  prDesc->pd_orient = PAPER_PORTRAIT;
  return 0;
}

void prFillPattern(int type, int density, int* period, uint8_t* byte) {
  if (type == 1 && density >= 0 && density <= 2) {
    // One bit in 8, in 4 and in 2, matching the periods 8, 4 and 2.
    static const uint8_t kBytes[3] = {0x80, 0x88, 0xAA};
    static const int kPeriods[3] = {8, 4, 2};
    *byte = kBytes[density];
    *period = kPeriods[density];
    return;
  }
  // Densities from 3 up, type 2 and every other type print solid.
  *byte = 0xFF;
  *period = 1;
}

void prFillPatternNext(int type, int period, uint8_t* byte) {
  if (type != 1) return;
  // Half a period staggers the dots: 0x80 with period 8 turns 4 bits to 0x08, then back to 0x80;
  // 0xAA with period 2 becomes 0x55. Period 1 gives no shift, so a solid byte stays as it is.
  const int s = (period / 2) & 7;
  if (s) *byte = static_cast<uint8_t>((*byte << s) | (*byte >> (8 - s)));
}
