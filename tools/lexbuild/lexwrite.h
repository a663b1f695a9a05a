// The spelling lexicon writer: turns a word list and a language table source
// into a "=lex" file that the program's lexicon loader reads. It refuses what
// the file cannot hold and names the limit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lexw {

struct Morphology;

// The language table source: accented letters and the word classes.
struct Accent {
  uint8_t ch;      // the letter in code page 850
  char base;       // its base letter 'A'..'Z'
  char digit;      // its accent digit '1'..'5'
  char letterCase; // 'U' or 'L'
};
// Letter texts below are folded: capitals A to Z, the apostrophe, '-' and
// '.', an accent digit after its letter; they become codes when the table is
// written.
// A display spelling of one letter code (and accent digit).
struct Spelling {
  std::string upper, lower;  // code page 850, 1 to 3 bytes
  char letter = 0;           // 'A'..'Z', '\'', '-', '.'
  char digit = 0;            // accent digit '1'..'5', 0 none
};
// An ending rule of the verifier (numbers from 1 as the table keeps them).
struct EndingRule {
  std::string ending;       // up to 7 codes
  std::string replacement;  // up to 5 codes; "" none
  bool derive = false;      // forms are derived by the fixed endings instead
  bool appendNothing = false;
  int next = 0;             // rule to continue with, from 1; 0 none
  int firstVariant = 0, lastVariant = 0, firstRewrite = 0, lastRewrite = 0;
  int kind = 0, flags = 0, group = 0;
};
struct EndingVariant {
  std::string text;         // up to 7 codes before the ending
  std::string replacement;  // up to 6 codes
  bool derive = false, appendNothing = false;
  int firstRewrite = 0, lastRewrite = 0, removePrefix = 0, group = 0, value = 0, endingSet = 0;
};
struct Rewrite {
  std::string a, b;  // up to 4 codes each; b "" with bNothing: nothing inserted
  bool bNothing = false;
  int jump = 0, places = 0;  // byte 10 and byte 11 as kept
};
struct ClassRange {
  int group = 0, low = 0, high = 0, condition = 0;
};
struct FixedEnding {
  int key = 0;
  std::string ending;  // up to 6 codes
};
struct Barred {
  int kind = 0;
  std::vector<std::string> stems;  // endings of the same length
};
struct ClassShift {
  int tag = 0, state = 0, shift = 0;
};
// A paradigm: the endings that replace the end of a word to make its forms.
// A word all of whose forms are listed (in small letters) takes the
// paradigm's class, and an ending rule for each ending finds those forms
// from the word, so the forms need not be stored.
struct Paradigm {
  int cls = 0;
  std::string replacement;           // the end of the word the endings replace; "" none
  std::vector<std::string> endings;  // folded letter texts
};
// A stem change of language 7: stem texts whose vowels change, the text
// they take instead, and the endings (mask bits) the changed form allows.
struct StemChange {
  std::string replacement;  // up to 10 codes
  int mask = 0;             // 1 to 127
  std::vector<std::string> texts;
};
struct Language {
  std::vector<Accent> accents;
  int capitalClass = 1;   // words that need a capital letter
  int capitalsClass = 2;  // words that need all capitals
  // Corrections.
  std::vector<Spelling> spellings;
  std::vector<std::pair<std::string, std::string>> pairs;      // spelling pairs
  std::vector<std::pair<std::string, std::string>> skeletons;  // skeleton rules
  std::string letterClass;  // the first-letter class (up to 9 letters)
  int blockWindow = 4;
  std::vector<std::string> joints;  // compound joints (at most 3, 6 letters each)
  std::vector<std::string> prefixes;  // the prefix list of language 7 (at most 48, 10 letters each)
  std::vector<std::pair<std::string, int>> tails;  // tail endings of language 7 and their flags (at most 40)
  std::vector<StemChange> stemChanges;              // language 7 (at most 42 records)
  // Language 5: the letters an elided form may be followed by (up to 7); the
  // second to fifth are those tried after the elided word. The correction
  // engine reads the first six as its letter class of operation 0.
  std::string elision;
  // Ending rules.
  std::vector<EndingRule> rules;
  std::vector<EndingVariant> variants;
  std::vector<Rewrite> rewrites;
  std::vector<std::pair<char, std::pair<int, int>>> finals;  // last letter: first and last rule (from 1)
  std::vector<ClassRange> ranges;                            // by group, then in order
  std::vector<FixedEnding> fixedEndings;
  std::vector<Barred> barred;
  std::vector<ClassShift> shifts;
  std::vector<std::string> endingSets;  // letters of each 40-byte set
  // Endings whose words are left out first when a two-letter group holds
  // more words than the file can number (folded letter texts, in order).
  std::vector<std::string> spare;
  // Paradigms, first fitting first; their ending rules follow the rules given.
  std::vector<Paradigm> paradigms;
  // Classes of the readings a morphological dictionary gives a form: a verb
  // form of the first person singular, another verb form, a plural that is
  // nothing else; -1 keeps class 0.
  int firstPersonClass = -1, verbClass = -1, pluralClass = -1;
  // Words holding an apostrophe go into the frequent-word table, which is
  // searched before the elision rule cuts a word at its apostrophe.
  bool apostropheWordsFirst = false;
  // Letter pairs with codes of their own; -1 as the writer's options say.
  int letterPairs = -1;
};
// Reads the language table source (UTF-8 text). False with *error set.
bool parseLanguage(const std::string& text, Language* lang, std::string* error);

// One word in code form: letter codes (1 .. A-1), its class and extra value.
struct Word {
  std::string codes;
  int cls = 0;
  uint16_t extra = 0;
};

struct Options {
  int blockSize = 512;
  bool extraBits = false;
  int pairs = 25;           // letter pairs with codes of their own (at most 25)
  int longestWord = 0;      // the longest word checked, when longer than those stored
  std::string info = "Korvelune spelling lexicon";
};

// The alphabet size for a language: letters, the separators and its accent digits.
int alphabetSize(const Language& lang);

// Folds one listed word (UTF-8) as the verifier folds typed words: capitals,
// accented letters as base letter and digit. Gives the folded text and the
// case class of the word as listed (0, 1, 2 or -41). False with *error set
// for a character the lexicon cannot hold.
// wholeClass, when given, gets the class of the word taken whole (-41 when
// it has a capital after its first letter and is not all capitals).
bool foldListed(const Language& lang, const std::string& utf8, std::string* folded, int* caseClass,
                std::string* error, int* wholeClass = nullptr);
// The class rank of a listed form (0 any case, 1 capital, 2 all capitals).
inline int classRank(int caseClass) { return caseClass == 0 ? 0 : caseClass == 1 ? 1 : 2; }
// The codes of a folded word.
std::string encode(const Language& lang, const std::string& folded);

// Makes the sorted, merged word list of a word list's lines: each folded word
// once, with the most permissive class of its listed forms; forms whose
// capitals are irregular taken whole (AC's beside Ac's) count only when the
// word has no other form, since the verifier cannot tell them from the lower
// case. Words of fewer than two characters are left out (the verifier accepts
// them all). With a morphology, a word any case may take gets the class of
// its readings (the language's first-person, verb and plural classes); a
// word holding an apostrophe keeps class 0 (the form check refuses a verb
// form behind an apostrophe that is no elision).
bool prepareWords(const Language& lang, const std::vector<std::string>& lines, std::vector<Word>* words,
                  std::string* error, const Morphology* morph = nullptr);

// Gives each word of small letters all of whose paradigm forms are listed
// (in small letters) the paradigm's class; the first paradigm that fits
// counts. Returns how many words took one.
long giveParadigmClasses(const Language& lang, std::vector<Word>* words);

// The most words one two-letter group may hold, less one. The lexicon
// numbers its words with 16-bit running numbers, and the loader takes a
// number as after another only within 15,000 of it: the last word of every
// block that holds a word of a group must lie within 15,000 of the group's
// first word. A block holds at most 292 words (14 bits each at the least),
// so a group keeps 300 words below that.
constexpr int kGroupLimit = 14700;
// Makes every two-letter group of sorted, distinct words fit the file: from a
// group of kGroupLimit words or more, first the forms that the ending rules
// find from a word of their paradigm are no longer stored; when that is not
// enough, words are left out. Either way the words with the language's spare
// endings go first (in the order the endings are listed), then the longest.
// The words kept stay in order. Gives each group cut, with the number of
// words it had, of forms moved to the ending rules and of words left out;
// leftOut, when given, gets the codes of the words left out.
struct GroupCut {
  std::string group;  // the two letters, folded
  long had = 0, left = 0;
  long moved = 0;     // forms not stored, which the ending rules find from their paradigm's word
};
std::vector<GroupCut> fitGroups(const Language& lang, std::vector<Word>* words,
                                std::vector<std::string>* leftOut = nullptr);

// The language table (10264 bytes). False with *error set for a table
// section that cannot hold what the source gives, or a number that points
// outside its section.
bool languageTable(const Language& lang, std::vector<uint8_t>* table, std::string* error);

// Writes the lexicon of sorted, distinct words. False with *error set.
bool write(const Language& lang, const std::vector<Word>& words, const Options& opt, std::vector<uint8_t>* out,
           std::string* error);

// The hyphenation mask of a word in code form: 0 unless it is made of the
// letters A to Z only and has 4 to 19 of them. A word the patterns leave
// whole gets bit 0 alone: that bit stands for a break before the last two
// letters, which never is one (3 letters stay after a break), so it marks
// "found, no break" apart from 0, "no mask, ask the rules".
constexpr uint16_t kHyphenWhole = 1;
template <class Patterns>
uint16_t hyphenMask(const Language& lang, const std::string& codes, const Patterns& pat) {
  const int first = 'A' + alphabetSize(lang) - 91;
  std::string w;
  for (char c : codes) {
    const int d = static_cast<uint8_t>(c);
    if (d < first || d > first + 25) return 0;
    w.push_back(static_cast<char>('a' + d - first));
  }
  const int n = static_cast<int>(w.size());
  if (n < 4 || n > 19) return 0;
  unsigned mask = 0;
  for (int pos : pat.positions(w, 2, 3)) mask |= 1u << (n - 3 - (pos - 1));
  return static_cast<uint16_t>(mask ? mask : kHyphenWhole);
}

}  // namespace lexw
