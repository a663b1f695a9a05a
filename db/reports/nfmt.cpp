// Number-format word and its option block (nfmt.h). An option is shown as a
// choice ('m') or a number field ('p') and hidden as 'u'; only the visible
// options build the word, so general gives kind 0 and a number takes its
// kind from the number-kind choice.
#include "db/reports/nfmt.h"

#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

// Bits of the word.
enum : unsigned {
  // The masks don't overlap, so each field can be tested alone and the word joined with OR. Bit
  // 0x2000 is in none of them and is lost when the word is rebuilt.
  NF_DECIMALS = 0x000F, NF_KIND = 0x00F0, NF_THOUSANDS = 0x0100, NF_FILL = 0x0200, NF_ZERO = 0x0400,
  NF_SIGN = 0x1800, NF_ALIGN = 0xC000,
};

// Bits by choice (index choice - 1).
const unsigned kAlignBits[] = {0x4000, 0xC000, 0x8000};
// Choice order, not numeric order: choice 2 is 0x0030 and choice 4 is 0x0020. The comparisons in
// nfmtToOptions must mirror this table.
const unsigned kNumKindBits[] = {0x0010, 0x0030, 0x0040, 0x0020};
const unsigned kSignBits[] = {0x0000, 0x1800, 0x0800, 0x1000};
const unsigned kDateBits[] = {0x00A0, 0x00B0, 0x00C0};

void nfShow(OptRec* r, int on, uint8_t type) { r->opt_type = on ? type : static_cast<uint8_t>('u'); }

// A choice outside 1..count adds no bits instead of reading past the table.
unsigned nfBits(const unsigned* table, int count, int value) {
  return value >= 1 && value <= count ? table[value - 1] : 0;
}

}  // namespace

// *cursor must stand on the alignment option, since its key becomes the base for all offsets.
// Example: word 0x4112 gives alignment 1, kind number, 2 decimals, number kind 1 and thousands on;
// nfmtFromOptions turns these back into 0x4112.
OptRec* nfmtToOptions(int noKind, unsigned word, int blankNeg, OptRec** cursor) {
  if (!cursor || !*cursor) return nullptr;
  const int base = (*cursor)->opt_key;
  const unsigned kind = word & NF_KIND;
  int shown = NFMT_K_GENERAL;
  if (!noKind) {
    // Any other nonzero kind counts as a number, and so does kind 0 with blankNeg set, because the
    // flag can only be shown through the sign option. With noKind the block stays general and only
    // the alignment is visible.
    if (kind == 0xA0 || kind == 0xB0 || kind == 0xC0) shown = NFMT_K_DATE;
    else if (kind == 0xE0 || kind == 0xF0) shown = NFMT_K_TIME;
    else if (kind == 0xD0) shown = NFMT_K_BAR;
    else if (kind || blankNeg) shown = NFMT_K_NUMBER;
  }
  const bool number = shown == NFMT_K_NUMBER;
  OptRec* kindOption = nullptr;
  OptRec* last = *cursor;
  for (OptRec* r = *cursor; r && r->opt_key - base <= 9; r = r->opt_next) {
    last = r;
    int value = r->opt_value;
    switch (r->opt_key - base) {
      case NFMT_ALIGN:
        value = (word & NF_ALIGN) == 0xC000 ? 2 : (word & NF_ALIGN) == 0x8000 ? 3 : 1;
        nfShow(r, 1, 'm');
        break;
      case NFMT_KIND:
        kindOption = r;
        nfShow(r, !noKind, 'm');
        if (!noKind) value = shown;
        break;
      case NFMT_DECIMALS:
        nfShow(r, number, 'p');
        if (number) value = static_cast<int>(word & NF_DECIMALS);
        break;
      case NFMT_FILL:
        nfShow(r, number, 'm');
        if (number) value = (word & NF_FILL) ? 1 : 2;
        break;
      case NFMT_NUMKIND:
        nfShow(r, number, 'm');
        if (number) value = kind == 0x30 ? 2 : kind == 0x40 ? 3 : kind == 0x20 ? 4 : 1;
        break;
      case NFMT_SIGN: {
        nfShow(r, number, 'm');
        const unsigned s = word & NF_SIGN;
        // Sign bits in the word win over blankNeg; the flag selects choice 5 only when both bits
        // are clear.
        if (number) value = s == 0x1800 ? 2 : s == 0x0800 ? 3 : s == 0x1000 ? 4 : blankNeg ? NFMT_SIGN_BLANK : 1;
        break;
      }
      case NFMT_THOUSANDS:
        nfShow(r, number, 'm');
        if (number) value = (word & NF_THOUSANDS) ? 1 : 2;
        break;
      case NFMT_ZERO:
        nfShow(r, number, 'm');
        if (number) value = (word & NF_ZERO) ? 1 : 2;
        break;
      case NFMT_DATE:
        nfShow(r, shown == NFMT_K_DATE, 'm');
        // 0xA0 >> 4 is 10, less 9 gives choice 1; 0xB0 and 0xC0 give 2 and 3, the order of
        // kDateBits.
        if (shown == NFMT_K_DATE) value = static_cast<int>((kind >> 4) - 0x9);
        break;
      case NFMT_TIME:
        nfShow(r, shown == NFMT_K_TIME, 'm');
        if (shown == NFMT_K_TIME) value = kind == 0xE0 ? 1 : 2;
        break;
      default:
        break;
    }
    r->opt_value = static_cast<int16_t>(value);
  }
  *cursor = last;
  return kindOption;
}

// With a null cursor or an empty list the outputs still get 0 and the result is null.
OptRec* nfmtFromOptions(uint16_t* word, int* blankCount, OptRec** cursor) {
  unsigned w = 0;
  int blanks = 0;
  OptRec* kindOption = nullptr;
  if (cursor && *cursor) {
    const int base = (*cursor)->opt_key;
    OptRec* last = *cursor;
    for (OptRec* r = *cursor; r && r->opt_key - base <= 9; r = r->opt_next) {
      last = r;
      const int d = r->opt_key - base;
      if (d == NFMT_KIND) kindOption = r;
      // Number, date and time choices share the kind bits, so a stale hidden option would corrupt
      // them: number 0x10 joined with date 0xA0 would read as 0xB0, another date.
      if (optKind(r->opt_type) == 'u') continue;
      const int v = r->opt_value;
      switch (d) {
        case NFMT_ALIGN: w |= nfBits(kAlignBits, 3, v); break;
        case NFMT_KIND: if (v == NFMT_K_BAR) w |= 0x00D0; break;
        // Masked so that a large entry can't spill into the kind bits; 18 leaves 2.
        case NFMT_DECIMALS: w |= static_cast<unsigned>(v) & NF_DECIMALS; break;
        case NFMT_FILL: if (v == 1) w |= NF_FILL; break;
        case NFMT_NUMKIND: w |= nfBits(kNumKindBits, 4, v); break;
        case NFMT_SIGN:
          if (v == NFMT_SIGN_BLANK) ++blanks;
          else w |= nfBits(kSignBits, 4, v);
          break;
        case NFMT_THOUSANDS: if (v == 1) w |= NF_THOUSANDS; break;
        case NFMT_ZERO: if (v == 1) w |= NF_ZERO; break;
        case NFMT_DATE: w |= nfBits(kDateBits, 3, v); break;
        case NFMT_TIME: w |= v == 1 ? 0x00E0u : 0x00F0u; break;
        default: break;
      }
    }
    *cursor = last;
  }
  if (word) *word = static_cast<uint16_t>(w);
  if (blankCount) *blankCount = blanks;
  return kindOption;
}

// Works by list position: decimals, the other number options, date and time must follow the kind
// option in key order. The alignment is not touched, and general and bar hide everything after the
// kind.
int nfmtKindShow(OptRec* kindOption, int kind) {
  if (!kindOption) return kind;
  const int key = kindOption->opt_key;
  OptRec* r = kindOption->opt_next;
  if (r) {
    nfShow(r, kind == NFMT_K_NUMBER, 'p');
    r = r->opt_next;
  }
  // key is base + 1, so key + 6 is the zero option, the last that belongs to numbers.
  while (r && r->opt_key <= key + 6) {
    nfShow(r, kind == NFMT_K_NUMBER, 'm');
    r = r->opt_next;
  }
  if (r) {
    nfShow(r, kind == NFMT_K_DATE, 'm');
    r = r->opt_next;
  }
  if (r) nfShow(r, kind == NFMT_K_TIME, 'm');
  optCurKey = 0;  // the sheet is drawn again whole
  return kind;
}
