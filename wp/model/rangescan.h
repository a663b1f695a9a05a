// The range scan: which paired codes a stretch of text holds unbalanced
// (index entries, table-of-contents entries, hidden text, keep-together code
// lines) and which line bits occur in it. Row moves and deletions of tables,
// hidden text and sort refuse a range that would split a pair.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// Result bits of the scan.
enum : int {
  WP_SCAN_INDEX = 0x1,     // an index entry opened or closed outside the range
  WP_SCAN_TOC = 0x2,       // a table-of-contents entry likewise
  WP_SCAN_HIDDEN = 0x8,    // hidden text likewise
  WP_SCAN_KEEP = 0x10,     // a keep-together code line likewise
  WP_SCAN_FONTS = 0x800,   // a line starts in another font than the first
};

// The scan from byte `from` of line `first` (null: its first code) to byte
// `to` of line `last` (null: its line end; the code at `to` counts). The ORs
// of the lines' ln_flags and ln_kind go to *flags and *kinds when given.
int wpRangeScan(WpLineNode* first, const uint8_t* from, WpLineNode* last, const uint8_t* to, uint16_t* flags,
                uint16_t* kinds);
// The same for the marked block (wpSel: start and end lines, sl_startPos, sl_endPos).
int wpRangeCheck(uint16_t* flags, uint16_t* kinds);
int wpRangeCheckAt(WpLineNode* first, const uint8_t* from, WpLineNode* last, const uint8_t* to, uint16_t* flags,
                   uint16_t* kinds);
