// The hyphenation file writers: the rule image ("=hyp") from a readable
// source, the user list ("=hud") of words with their 32-bit point masks, and
// the exception file. Each refuses what its layout cannot hold and names the
// limit. Letters are code page 850 bytes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hyw {

struct TrieEntry {
  std::string text;  // letters in the word's order
  int value = -1;    // node value; -1: the text's length
  int end = 0;       // end value
};

struct Source {
  int kind = 25, language = 1, maxLength = 40, minLength = 5;
  std::string vowels;      // vowel codes 0.. in this order
  std::string consonants;  // consonant codes 0.. (the pair matrix)
  std::string separators;  // class 200
  std::map<std::pair<uint8_t, uint8_t>, std::pair<int, int>> pairs;  // left, right weight
  int defaultLeft = 20, defaultRight = 0;
  std::map<std::pair<uint8_t, uint8_t>, int> vowelPairs;
  std::vector<TrieEntry> tries[5];  // prefix, suffix, compound, ending, cluster
  // Restoration letters with their contexts (letters and a distance of 10 or less).
  std::vector<std::pair<uint8_t, std::vector<std::pair<std::string, int>>>> restore;
};

// Reads the source text (UTF-8; letters outside code page 850 are refused).
bool parseSource(const std::string& text, Source* src, std::string* error);
// The 7044-byte rule image.
bool writeImage(const Source& src, std::vector<uint8_t>* out, std::string* error);

// A user list of (word, mask) entries: bit i of the mask is a point after
// letter i. The words are sorted and kept once.
bool writeUserList(std::vector<std::pair<std::string, uint32_t>> words, std::vector<uint8_t>* out,
                   std::string* error);

// An exception file: words (letters of the alphabet; a stem entry ends in
// the alphabet's third character, the stem mark) with their point masks (bit
// i: a point after letter i), the character substitutions (pairs: the first
// half replaced by the second half) and up to nine ending entries, tried in
// order (an entry with an empty ending tries the word itself).
struct ExcEnding {
  std::string ending, replacement;
  int kind = 0;  // 2: a point before the ending
};
struct ExcSource {
  std::string alphabet;  // at most 35 characters; the third is the stem mark
  std::string substitution;
  std::vector<ExcEnding> endings;
  std::vector<std::pair<std::string, uint32_t>> words;
};
bool writeExceptions(ExcSource src, std::vector<uint8_t>* out, std::string* error);

// Pair weights derived from how the patterns split two-consonant clusters
// (and vowel pairs) over a word list: every word gives its points (numbers of
// letters before each break).
void derivePairs(const std::vector<std::pair<std::string, std::vector<int>>>& words, Source* src);

}  // namespace hyw
