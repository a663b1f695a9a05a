// Page formats seen from the output side: the page-reference text of the index
// and the contents, the refresh of section page sizes when the paper changes,
// and the value checks the document option sheets apply to margins and
// indents. The page-format record itself is the document's section record.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

enum { WP_MSG_SHORT_PAGE = 2259 };  // a section's paper holds fewer than 4 body lines

// Writes "section<sep>page" (or the page alone for section 0) in style 1
// Arabic, 2 lower-case Roman, 3 upper-case Roman; any other style writes an
// empty text. out holds at least 32 bytes.
char* wpPageRefFormat(char* out, int style, unsigned page, unsigned section, int sep);
// Resolves the paper of every section of the current document whose bin is
// the preference default (byDefault) or the printer default (byCustom), sets
// its page size and recounts its body lines (at least 4, with message 2259
// once per call). 1 when some section's linesPerPage changed.
int wpUpdateSectionPaper(int byDefault, int byCustom);
// Each reads a number of inches and returns 1 when it is refused.
int wpMarginCheck30(char* text);     // more than 30.0
int wpMarginCheck10(char* text);     // more than 10.0
int wpMarginCheckRange(char* text);  // outside 0.0 to 10.0
// 1 and both reset to 720 and 9360 unless left < right and they are at least 1440 apart.
int wpMarginPairCheck(uint16_t* left, uint16_t* right);
// A hanging indent (typed with a minus) is accepted up to left and stored
// negated; another one while left + indent < right. A refused indent becomes 0, result 1.
int wpIndentCheck(int hanging, int16_t* indent, int left, int right);
