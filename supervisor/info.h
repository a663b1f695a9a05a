// The information dialog (the about box): version, platform, memory and
// folders, then a fixed block of texts, all message texts filled with values,
// shown in list box 20 of dialog 200 from the language library. Lines 0..22
// with no text are left out; the 88-line block keeps its six blank lines.
#pragma once
#include <cstddef>

enum : int {
  INFO_DIALOG = 200,
  INFO_LIST = 20,
  INFO_LINES = 256,
  INFO_TEXT = 8192,        // the texts of every line; ours are longer than 2048 bytes in all
  INFO_BLOCK_FIRST = 23,   // lines 23..110: messages 34511..34598
  INFO_BLOCK_LAST = 110,
  INFO_MSG_BLOCK = 34511,
};

struct InfoLine {
  const char* text;  // null: not shown
  int length;
};
extern InfoLine infoLines[INFO_LINES];
extern int infoWidest;

// Writes line entry `line` at text position pos of the text area: the
// message text filled with the value (no format), or the message text and
// then the format filled with it (an empty format: the message text alone).
// The next free position (past the zero); the same position when full.
size_t infoLine(size_t pos, int line, const char* format, int number, const char* value);
// Builds every line; the count of texts in the order the dialog lists them
// goes to *shown (lines without text left out, the block's blanks kept).
void infoBuild();
// The texts in list order (a blank for the six empty entries of the block);
// the count, at most max.
int infoListTexts(const char** out, int max);
// Builds the lines and runs the dialog; its result (0 after OK, -1 when the
// language library has no such dialog).
int infoBoxShow();
