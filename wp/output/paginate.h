// Pagination: the document is cut into pages by soft page-break lines, one
// page per step, from a frontier break onward. Each step measures lines in
// half lines against the section's capacity, keeps line groups, keep blocks
// and widows together, removes the soft breaks of an earlier run and settles
// the numbers every break carries (section, page, footnote, paragraph
// counters). What a reader must not get wrong: every step settles at least
// one page or reaches the document's end (or an abort), so the callers'
// loops always end; the running page state is one set shared by all
// documents, since only one pagination runs at a time.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// Result flags of wpPaginate.
enum : int { PAG_NOTES = 0x1, PAG_PARANUMS = 0x2, PAG_EARLIER = 0x4 };

// Paginates from the page that holds start: a screenful of lines past it in
// automatic mode (the rest is owed, cx_pagePending), to the end otherwise.
int wpPaginate(WpLineNode* start);
// The whole current document from its first line, the cursor kept; with
// repaint the window is repainted.
void wpPaginateAll(int repaint);
// One more page after the frontier: 0 at the document's end (pending and
// frontier cleared), 2 when the page settled holds the stop line, else 1.
int wpPaginateStep();
// Finishes owed pagination (message 183 meanwhile).
void wpPaginatePending();
// Steps while pagination is owed until the page holding line is settled.
void wpPaginateUntil(WpLineNode* line);
// wpPaginate(start), then wpPaginateUntil(line) when that did not reach line.
void wpPaginateTo(WpLineNode* start, WpLineNode* line);
// Puts the running page state back to its start (tests, module start).
void wpPaginateReset();

enum { WP_MSG_PAGINATING = 183 };
