// Hyphenation: the adapter the word processor calls (points from the
// spelling lexicon for languages 1 and 2, else from the rule hyphenator) and
// the rule hyphenator behind it, which works from a language's rule image
// ("=hyp"), its user list ("=hud") and, for some languages, its exception
// file. Words reach the hyphenator in code page 850.
#pragma once
#include <cstdint>

#include "core/file.h"

enum {
  HY_POINTS = 20,          // entries of the point vector: the count, then up to 19 points
  HY_POINTS_MAX = 19,
  HY_IMAGE_SIZE = 7044,    // the rule image: the first bytes of the "=hyp" file
  HY_HUD_PAGE = 512,
  HY_EXC_HEADER = 208,
  HY_EXC_COPY = 166,       // header bytes 40 to 205, kept
  HY_EXC_S1_MAX = 400,
  HY_EXC_C1_MAX = 64,
  HY_EXC_S3_MAX = 2800,
  HY_EXC_C3_MAX = 270,
  HY_EXC_ENDINGS_MAX = 9,
  HY_WORD_MAX = 80,        // letters of a word the hyphenator works on
};

// Point flags.
enum : int32_t {
  HYF_CK = 0x400,        // the break falls between the c and the k of "ck"
  HYF_HYPHEN = 0x1000,   // the word has a hyphen here already
  HYF_RESTORED = 0x4000, // the break follows a restored third consonant
};

// Offsets in the rule image.
enum : int {
  HI_KIND = 2,
  HI_LANGUAGE = 4,
  HI_MAX_LENGTH = 26,
  HI_MIN_LENGTH = 28,
  HI_RESTORE_LETTERS = 102,  // up to 12 letters
  HI_RESTORE_COUNT = 138,
  HI_RESTORE_OFFS = 114,     // 13 16-bit offsets into the string area
  HI_CONSONANTS = 140,       // n
  HI_VOWELS = 142,           // s
  HI_PAIRS = 144,            // n x n signed 16-bit
  HI_PAIRS_END = 1112,
  HI_VOWEL_PAIRS = 1112,     // s x s bytes
  HI_VOWEL_PAIRS_END = 1402,
  HI_CLASSES = 1402,         // 256 bytes
  HI_CLASS_CODES = 1658,     // 128 signed 16-bit values
  HI_ROOTS = 1914,           // five root tables of 30 entries: prefix, suffix, compound, ending, cluster
  HI_TRIE_OFFS = 2276,       // twelve 32-bit offsets from HI_TRIE_BASE: T and V of prefix, suffix,
                             // compound, cluster, ending (the last pair unused)
  HI_TRIE_BASE = 2324,
  HI_STRINGS = 6224,         // the restoration contexts
  HY_SEPARATOR = 200,
};

// The tries, in the order of the root tables.
enum HyTrie { HT_PREFIX, HT_SUFFIX, HT_COMPOUND, HT_ENDING, HT_CLUSTER, HT_COUNT };

// The letter index of the tries: 0x84, a to z, 0x86, 0x94; 29 for any other.
inline int hyTrieLetter(int c) {
  if (c == 0x84) return 0;
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  if (c == 0x86) return 27;
  if (c == 0x94) return 28;
  return 29;
}

// The exception file's coding and sections, as loaded.
struct HyphExceptions {
  int16_t values[7];           // header 12, 14, 20, 22, 26 (C1), 34, and C3 - 1
  uint8_t copy[HY_EXC_COPY];   // header bytes 40 to 205: endings, alphabet, pair table
  uint8_t s1[HY_EXC_S1_MAX];   // substitution list and block keys
  uint16_t s2[HY_EXC_C1_MAX];
  uint8_t s3[HY_EXC_S3_MAX];   // the suffix pool
  uint16_t s4[HY_EXC_C3_MAX];
  int16_t s1Len, c1, s3Len, c3;
  int32_t blocksAt;            // file offset of sections 3 and 4
};

struct HyphState {
  uint8_t* hudStart;           // the first 512 bytes of "=hud" (the page index)
  FileRec excFile;
  FileRec hudFile;
  uint8_t image[HY_IMAGE_SIZE];
  int32_t imageLen;            // bytes the "=hyp" file gave
  int32_t trieT[HT_COUNT];     // image offsets of the trie tables (-1 none)
  int32_t trieV[HT_COUNT];
  int32_t trieSize[HT_COUNT];  // bytes each table may be read
  char excName[80];
  int16_t excOpen;
  HyphExceptions exc;
  uint8_t hudPage[HY_HUD_PAGE];  // the page read last
  int16_t hudPageNo;             // its number, 0 none
};

// The hyphenator's work record for one word.
struct HyphWork {
  uint8_t word[HY_WORD_MAX + 4];  // the prepared word (lower case, a restored consonant in place)
  int len;                        // its length
  int segStart, segLen;           // the part still hyphenated
  int codeL, codeR;               // vowel codes around the current cluster
  int posL, posR;
  int entryLast;                  // last point of a user or exception entry
  int prefixLen, prefixExtra;
  int suffixStart, suffixExtra;
  int partStart, partLen, partFlags;
  int endingLen;                  // a recognised word ending, 0 none
  int stemEnd;                    // end of an exception stem, 0 none
  int stemLast;                   // the stem's last point
  int restoredAt;                 // position of a restored consonant, -1 none
  int searchPrefix, searchSuffix, searchCompound, searchEnding;
  int noPoint;                    // set by a kind rule: no point from the cluster
  int32_t* points;                // the vector being filled
};

// The pair weights of one consonant cluster.
struct HyphCluster {
  int16_t e[57];
};

// ---- the adapters (texts in Windows-1252 at this edge) ----
int saHyInit();
void saHyTerm();
// flag: the caller's 16-bit flag, cleared when spelling had to be started
// here; doc: the document's language field (or null).
int saHyOpen(int16_t* flag, const int16_t* docLanguage);
void saHyClose();
int saHyOpenFiles();
// The point vector of one word (Windows-1252): entry 0 the count, then the
// points (0-based index of the letter after which the word breaks, flags
// above the low byte).
int32_t* saHyphenate(const char* word, int lexiconOnly);
// The reformatter's engine: fills pos with letters-before-the-break entries
// (flags kept) and returns their count.
int lingHyphenEngine(const uint8_t* word, int len, int lang, uint16_t* pos, int max);
// Called with the new hyphenation language when it opens or closes.
extern void (*lingHyLangChanged)(int language);

// ---- the rule hyphenator (code page 850) ----
HyphState* hyState();
// Checks a loaded rule image: 0, or -19 when its numbers or tables leave it.
int hyCheckImage(HyphState* hs);
void hyHyphenate(const char* word, int32_t* points);
int hyClassify(int ch, int* vowel);
int32_t hyUserListFind(HyphState* hs, const uint8_t* seg, int len);
int hyExceptionFind(HyphState* hs, const uint8_t* seg, int32_t* mask, int len);
// Checks the exception sections loaded into hs: 1 when they keep their limits.
int hyExceptionsFit(const HyphState* hs);
