// The one codec for text that comes from the Linux world or goes to it: plain
// text documents, the text editor, Files Print, merge data, the exchange
// formats, word lists. Inside, the program's text stays Windows-1252. A file
// is read as UTF-8 only when all of it is valid UTF-8 and it holds a byte above
// 127; anything else is Windows-1252, as the program always read it. Decoding
// never lengthens text, so a reader may convert a line in its own buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum TcCoding : uint8_t {
  TC_CP1252 = 0,  // the program's own code page (and any file that is not UTF-8)
  TC_UTF8 = 1,    // valid UTF-8 holding at least one byte above 127
};

// Checks bytes for UTF-8 as they come, in pieces of any size: a sequence may
// be split between two calls to tcScanFeed.
struct TcScan {
  uint32_t cp;     // the code point being gathered
  uint32_t min;    // its smallest value (overlong forms are not UTF-8)
  uint8_t need;    // continuation bytes still to come
  uint8_t bad;     // a byte was seen that UTF-8 does not allow
  uint8_t high;    // a byte above 127 was seen
};

void tcScanInit(TcScan* s);
void tcScanFeed(TcScan* s, const void* bytes, size_t n);
// The coding of everything fed so far, taken as the whole file (a sequence
// left open at the end makes it Windows-1252).
TcCoding tcScanResult(const TcScan* s);
// The coding of a whole text at once.
TcCoding tcDetect(const void* bytes, size_t n);

// Length of a UTF-8 byte-order mark at the start of the bytes (3 or 0).
size_t tcBomLength(const void* bytes, size_t n);
// Length of the longest start of the bytes that does not end inside a
// sequence: a reader that decodes a file block by block decodes that much
// and keeps the rest for the next block.
size_t tcWholeLength(const void* bytes, size_t n);

// A character of UTF-8 text that Windows-1252 cannot hold: where its '?' stands
// in the decoded text, and the code point, so that a writer can put it back.
struct TcKept {
  size_t at;
  uint32_t cp;
};

// UTF-8 bytes to Windows-1252, appended to out. A character the code page
// lacks becomes '?' and adds one to *lost (when given); kept, when given,
// receives each one with its place in out. A malformed sequence (text that
// tcDetect did not pass) becomes one '?' per byte, counted the same way.
void tcFromUtf8(const char* in, size_t n, std::string& out, int* lost = nullptr,
                std::vector<TcKept>* kept = nullptr);
// The same in place: the decoded text replaces the bytes at s (it is never
// longer). Returns its length; no terminator is written.
size_t tcFromUtf8InPlace(char* s, size_t n, int* lost = nullptr);

// Windows-1252 text to UTF-8, appended to out. Every byte has a character
// (the five unassigned ones are the C1 controls of the same value), so text
// read as Windows-1252 goes out and back unchanged.
void tcToUtf8(const char* in, size_t n, std::string& out);
// The same, putting back the characters that decoding kept aside: the '?' at
// each kept place is written as its original character.
void tcToUtf8Kept(const char* in, size_t n, const std::vector<TcKept>& kept, size_t base,
                  std::string& out);
// The UTF-8 bytes of one code point (at most 4) at out; returns their count.
size_t tcPutUtf8(uint32_t cp, char* out);
// Bytes that text written in the given coding takes.
void tcEncode(TcCoding coding, const char* in, size_t n, std::string& out);
