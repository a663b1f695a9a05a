// The thesaurus writer: a "=ths" file from headword entries (meanings with
// their part of speech and words, the first word a meaning's heading). It
// keeps what the format holds: 16-bit headword numbers, 16 meanings an
// entry, a heading and 16 words a meaning, 255 references an entry; words
// that name no kept headword are dropped, and a kept word without an entry
// of its own refers to the first meaning naming it. Texts are code page 850.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace thw {

struct Meaning {
  char mark = 'N';                 // 'A', 'N', 'V' or 'Z'
  std::vector<std::string> words;  // the heading first
};
struct Entry {
  std::string head;
  std::vector<Meaning> meanings;
};
// A close-key rule: pattern and replacement as texts ("#" is the empty
// replacement of a beginning rule), kind 0 ending, 1 beginning.
struct Rule {
  std::string pattern, replacement;
  int kind = 0, undouble = 0;
};
struct Options {
  int blockSize = 512;
  int language = 1;
  std::vector<Rule> rules;
  // Headwords kept at most: the entries' own first, then the words their
  // meanings name, in order, while there is room.
  int maxHeadwords = 65535;
};

// The key text of a display text: upper case with each accented letter as
// its base letter and accent digit, blank as '.', a period as '.' and '$'
// (so that it shows as a period), slash as '-';
// false for a character the file cannot hold.
bool keyOf(const std::string& text, std::string* key);
// The close-key rules of US English.
std::vector<Rule> englishRules();
// Writes the file; kept gets the entries as the file holds them (words that
// name no headword dropped), in the entries' order.
bool write(const std::vector<Entry>& entries, const Options& opt, std::vector<uint8_t>* out, std::vector<Entry>* kept,
           std::string* error);

}  // namespace thw
