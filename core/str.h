// Small text helpers every subsystem calls: copying, padding, case, trimming,
// searching, comparisons through the character tables, dictionary collation,
// quoting for exported text, Roman numerals, rounding and growable texts.
// Texts are 8-bit (Windows-1252) and zero-terminated; the case and equivalence
// routines read the shared character tables, which must be loaded first.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- copying and building
int strCopyLen(char* dst, const char* src);
int strCopyN(char* dst, const char* src, int n);
int strAppendN(char* dst, const char* src, int n);
// Copies src (null reads as "") into dst, a buffer of size bytes, with its
// terminator: 1 when it fits; otherwise 0 and dst is left as it was. Every
// writer of a buffer shared between subsystems copies through this, so a text
// that does not fit is refused (the caller shows its message), never cut.
int strCopyBounded(char* dst, size_t size, const char* src);

enum : int {
  STR_RETURN_END = 1,  // return the terminator's position, not the text
  STR_APPEND = 2,      // work after the existing text
  STR_CUT = 4,         // mstrpad: cut a longer text to the width first
};
// Concatenates the texts up to a null pointer (flags STR_APPEND, STR_RETURN_END).
char* mstrcat(char* dst, int flags, ...);
char* mstrpad(char* text, int flags, int ch, int width);

// ---- in-place edits
char* strUpper(char* text);
char* strLower(char* text);
char* strCapWords(char* text);
char* strSqueeze(char* text);
char* strTrimRight(char* text, int ch);

// n copies of ch in a shared 1024-byte scratch buffer (n is cut to 1023).
char* strRepeatChar(int ch, int n);
// Draws n copies of ch through the screen text hook in runs of at most 132.
void scrRepeatChar(int ch, int colour, int row, int col, int n);
// The screen's text output (row and column 1-based); set by the screen layer.
// Until then nothing is drawn.
extern int (*strScreenPutHook)(const char* text, int colour, int row, int col);

// ---- scanning and searching
char* nextspac(const char* text);
char* overspac(const char* text);
// The shared scan cursor that strScanInt reads from and advances.
extern const char* strScanCursor;
int strScanInt();
int strFind(const char* text, const char* word);
int strFindCharNoCase(const char* text, int ch);
int hf_count(const char* const* lines, int n);
int memEqual(const void* a, const void* b, size_t n);
// Replaces every occurrence of old from offset start on by repl. The result is
// a new block; the given block is freed (its pointer is no longer valid). Null
// when memory is short (the given block is then freed too).
char* strSubstitute(char* text, const char* old, const char* repl, int start);

// ---- numbers
// Lower-case Roman numerals of n (1..3999), else "*"; returns the terminator.
char* roman(char* buf, int n);
double rounded(double v);
// 1 for +infinity-class top bits (0x7FF), -1 for 0xFFF, else 0.
int mathIsInf(double v);

// Resizes a heap block (or allocates one when block is null). On failure the
// old block stays valid, the shortage is reported and null is returned.
void* srealloc(void* block, size_t size);

// ---- comparisons
int strCompareNoCase(const char* a, const char* b);
int strCompareNoCaseN(const char* a, const char* b, int n);
int equivcmp(const char* a, const char* b);
int strCompareFold(const char* a, const char* b);
int dictcomp(const char* a, const char* b);
int dictCompare(const char* a, const char* b);
int strCollate(const char* a, const char* b);

// The collation record (1068 bytes) that the system preferences load; null
// means both switches are off. Layout, by byte offset:
enum : int {
  COLL_DICT_SWITCH = 40,     // 16-bit word 20: dictionary order on
  COLL_COLLATE_SWITCH = 42,  // 16-bit word 21: collation ranks on
  COLL_KIND = 44,            // table 1: primary weight or kind 0..3
  COLL_SECOND = 300,         // table 2: secondary weight or table 3 index
  COLL_LISTS = 556,          // table 3: expansion lists and contraction nodes
  COLL_RANK = 812,           // table 4: rank for strCollate
  COLL_SIZE = 1068,
};
extern uint8_t* strCollateTable;

// ---- quoting for delimited export
extern int strQuoteCut;  // 1 when the last quoting cut anything
char* strQuoteInPlace(char* text, int size);
int strAppendQuoted(char* buf, const char* text, int size);

// ---- growable text
struct DyStr {
  int32_t length;    // characters in use
  int32_t capacity;  // bytes allocated
  char* buffer;      // owned, always terminated
};
DyStr* dystrNew(int capacity);
int dystrAddChar(DyStr* s, int ch);
void dystrFree(DyStr** s);
