// Keyword colouring of program text for the text painter: one line is split
// into pieces (command words, skipped parameters, expression tokens, a
// comment) and each piece is drawn in its own colour.
#pragma once
#include <cstdint>

// Colours of the pieces; KW_GIVEN stands for the colour the caller gave.
enum { KW_GIVEN = -1, KW_KEYWORD = 9, KW_CONSTANT = 4, KW_COMMENT = 2 };

struct KwPiece {
  int start, count;
  int colour;   // KW_GIVEN, KW_KEYWORD, KW_CONSTANT or KW_COMMENT
};

// Splits n characters of text into pieces that cover it without a gap, in
// order, neighbours of one colour joined; answers how many were written (at
// most cap; the last one then runs to the end of the text).
int kwSplitLine(const char* text, int n, KwPiece* out, int cap);

// Makes the text painter colour program text through kwSplitLine.
void kwPaintInstall();
