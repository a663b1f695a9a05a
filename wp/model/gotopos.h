// The position movers that take the cursor to a section, to a page number,
// to a line of the current page and to the top of the page, by the position
// words the vertical moves keep (cu_sectNum, cu_pageNum, cu_pageLine). The
// range and target arguments go through them, as goto and printing will.
// Each does nothing for a number 0 or while the abort word is set, and
// gives the line-visibility masks back on every path.
#pragma once

// To section n (moving back: to its first page); 0 for n = 0, an abort, or
// when the cursor could not move.
int wpGotoSection(int n);
// To the first line of the page whose number is n; with stay the moves never
// leave the current section.
int wpGotoPageNum(int n, int stay);
// To line n of the current page (its last line when the page is shorter); a
// table spacing line gives the text line above it.
int wpGotoLine(int n);
// To the first line of the current page.
int wpPageTop();
