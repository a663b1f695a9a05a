// Page and section breaks the user places: a hard page-break line before the
// cursor line (a section break carries a section record of its own), made
// from or turned out of the break already there, and removed again. A break
// never goes between a keep-together start line and the text it keeps.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// A page break (section 0) or a section break (1) before the cursor line.
void wpAddPageBreak(int section);
// Removes the page or section break right above or below the cursor line.
void wpDelPageBreak(int section);
// The 40 data bytes of a new break below line: those of the break before it
// (or the head's), with footnote number and counters 0 and the next page.
void wpPageMarkFrom(WpLineNode* line, uint8_t* data);
// A hard break line above the cursor line (above the keep-together start
// lines right before it), holding data; null when a break is already there
// or memory ran out.
WpLineNode* wpPageBreakNodeNew(const uint8_t* data, uint16_t kind);

enum {
  WP_MSG_SECT_AT_START = 2187, WP_MSG_PAGE_AT_START = 2188,
  WP_MSG_SECT_IN_KEEP = 2231, WP_MSG_PAGE_IN_KEEP = 2054,
  WP_MSG_BREAK_THERE = 2189, WP_MSG_BREAK_IN_GRAPH = 2190,
  WP_MSG_NO_SECT_BREAK = 2193, WP_MSG_NO_PAGE_BREAK = 2194,
};
