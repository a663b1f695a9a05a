// Packed word lists: the bit-packed sorted word blocks of the spelling
// lexicon and the thesaurus. A word is a string of letter codes (1 to A-1),
// zero-terminated; each word of a block shares a prefix with the word before
// it, frequent letter pairs have codes of their own, and every word ends in a
// final code (its tag), optionally followed by a field of extra bits.
#pragma once
#include <cstdint>

// The coding parameters of one file, and (for saExpandFind) the word being
// decoded.
struct PackCoding {
  int16_t alpha;              // alphabet size A (below 64)
  int16_t prefixWidth;        // bits of a prefix code's suffix flag position (6)
  int16_t firstFinal;         // first final code F
  const uint8_t* pairs;       // two letter codes per pair entry
  int16_t pairLen;            // bytes of the pair table
  const uint8_t* suffixPool;  // zero-terminated suffix strings
  int16_t suffixLen;          // bytes of the pool
  const uint16_t* suffixOffs; // start of suffix string k in the pool
  int16_t suffixCount;        // number of suffix strings
  int16_t extraBits;          // lexicon: every word carries an extra field
  int16_t blockSize;          // n, bytes of a block
  uint8_t* word;              // saExpandFind: the current word (PACK_WORD_MAX bytes)
  uint8_t* key;               // saExpandFind: the block's key text (zero-terminated)
  int16_t tag;                // saExpandFind: the last decoded word's final character
};

enum {
  PACK_WORD_MAX = 84,     // bytes of a word buffer: 81 codes, a final character, a zero
  PACK_BLOCK_MAX = 514,   // largest block
  PACK_BLOCK_WORDS = 400, // words (and the tail's padding) one block can decode to
  PACK_TEXT_MAX = 16384,  // bytes of an expanded block's text
};

struct ExpandedBlock {
  int16_t count;                          // words of the block
  uint16_t extra[PACK_BLOCK_WORDS];       // extra value of each word
  uint16_t offs[PACK_BLOCK_WORDS + 2];    // offset of each word in text
  uint8_t first[PACK_WORD_MAX + 2];       // group bytes, then the first word
  uint8_t last[PACK_WORD_MAX + 2];        // group bytes, then the last word
  uint8_t text[PACK_TEXT_MAX];            // the words, each with its final character
  // The verifier's block cursor.
  int16_t loaded;       // 1 while an expanded block is current
  int16_t rangeFirst;   // first and last word of the current range in the block
  int16_t rangeLast;
  int16_t alpha;
  uint16_t block;       // current block number
  uint16_t mask;        // extra value of the last match
  uint8_t group[2];     // the word's first two codes
  uint16_t state;       // low byte 1: range empty; high byte: codes matched after the first two
};

// Result of saExpandBlock for a block whose bytes do not decode to words that
// fit the buffers (a damaged file): the block is unusable.
enum { PACK_DAMAGED = -3 };

// Expands one block (n packed bytes) into blk. The first-word buffer holds on
// entry the group bytes and the start of the block's first word, the
// last-word buffer the group bytes of the block's last word. Returns -1 when
// target sorts at or before the block's last word (group bytes included), -10
// when after it, PACK_DAMAGED when the block cannot be decoded into the
// buffers.
int saExpandBlock(const PackCoding* c, ExpandedBlock* blk, const uint8_t* packed, const uint8_t* target);
// Decodes words of one block into c->word (its key text in c->key). With stop
// -1: the position of the word equal to target, -1 when a word sorts after it,
// -10 when the block ends first. With stop >= 0: stop once the word at that
// position is decoded. target must be writable (stop >= 0 overwrites its first
// byte). PACK_DAMAGED when the bytes do not decode into the buffers.
int saExpandFind(PackCoding* c, const uint8_t* packed, uint8_t* target, int stop);
// The first position i below count (0: the text's length) where the len bytes
// of pattern stand in text; else -2 when at some tried position the first
// differing text byte was the smaller, -1 otherwise. With count 1 a three-way
// comparison: 0 equal, -1 text greater, -2 text smaller.
int16_t saFindBytes(const uint8_t* text, const uint8_t* pattern, int count, int len);
