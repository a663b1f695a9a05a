// The number-format word of report fields and columns and the block of ten
// options (keys base..base+9, the alignment first) that edits it on a report
// sheet: word to options, options to word, and showing only the options that
// apply to the chosen kind. Hidden options keep their values.
#pragma once
#include <cstdint>

struct OptRec;

// Offsets of the block's options from its first key.
enum : int {
  NFMT_ALIGN = 0, NFMT_KIND, NFMT_DECIMALS, NFMT_FILL, NFMT_NUMKIND, NFMT_SIGN, NFMT_THOUSANDS, NFMT_ZERO,
  NFMT_DATE, NFMT_TIME, NFMT_OPTIONS,
};
// Choices of the kind option.
enum : int { NFMT_K_GENERAL = 1, NFMT_K_NUMBER, NFMT_K_DATE, NFMT_K_TIME, NFMT_K_BAR };
enum : int { NFMT_SIGN_BLANK = 5 };  // negative values not printed: kept outside the word

// Fills the block at *cursor from the word; noKind hides the kind choice,
// blankNeg is the caller's flag kept beside the word. The kind option (null
// when the block has none); *cursor is left on the block's last option.
OptRec* nfmtToOptions(int noKind, unsigned word, int blankNeg, OptRec** cursor);
// Builds the word from the block's visible options; *blankCount gets the
// number of sign options set to choice 5. The kind option; *cursor as above.
OptRec* nfmtFromOptions(uint16_t* word, int* blankCount, OptRec** cursor);
// Shows the options that apply to the kind and hides the others; the sheet
// is drawn again whole. Returns kind.
int nfmtKindShow(OptRec* kindOption, int kind);
