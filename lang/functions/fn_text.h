// Text functions of the expression language and the services they borrow from
// other layers (display formats, collating order, name reordering) through
// hooks with plain fallbacks. Results are built in calcTextBuf: no result text
// is longer than 1023 characters.
#pragma once
#include <cstdint>

// Display-format services: the core's number formats, the collating order of
// the preferences and the database's name reordering (plain fallbacks).
struct CalcFmtHooks {
  // Parses a format text: the width (0 or more) or negative for a bad format;
  // sets the format word and the position of a date picture in the text (or null).
  int (*parseSpec)(char* text, int* word, char** picture);
  // Writes value by the format word in a field of at most width characters.
  void (*number)(char* out, int outSize, double value, int word, int width);
  // Places len characters of text in a field of width characters.
  void (*justify)(char* out, int outSize, const char* text, int len, int word, int width);
  // Collating comparison of two texts: negative, 0 or positive.
  int (*collate)(const char* a, const char* b);
  // The name reordered so that the part after a backslash, else the last word,
  // comes first (the database's name service).
  void (*invertName)(const char* name, char* out, int outSize);
};
extern CalcFmtHooks calcFmtHooks;
void calcFmtHooksReset();
// Gives the core's number formats the language's rounding, general number text
// and date and time texts (the group's registration calls it).
void calcFormatServicesInstall();

// The reference words shared with the worksheet's reference reader and writer:
// first row, last row, first column, last column; bit 15 set means relative.
extern int16_t calcRefWords[4];
// Writes the reference words as reference text into out (at least 64 bytes).
int calcRangeText(char* out);

// Pure text helpers (in place, on zero-terminated 8-bit texts).
void calcStrSqueeze(char* text);
void calcStrCapWords(char* text);
void calcStrUpper(char* text);
void calcStrLower(char* text);
int calcStrFind(const char* text, const char* part);  // 1-based, 0 when absent or part empty
