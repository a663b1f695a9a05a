// The thesaurus writer (see theswrite.h).
#include "tools/thesbuild/theswrite.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "lingo/thes.h"
#include "tools/lexbuild/bitwriter.h"

namespace thw {
namespace {

// The alphabet: ". - # '" (code 3, '#', marks an empty replacement), A to Z,
// '$', then the accent digits 1 to 5.
const char kAlphabet[] = ".-#'ABCDEFGHIJKLMNOPQRSTUVWXYZ$12345";
// sizeof counts the closing zero, so this is 37: one more than the 36 letters. Code 0 stays free
// as filler, '.' is 1, 'A' is 5, 'Z' is 30, '$' is 31 and '5' is 36.
constexpr int kAlpha = sizeof kAlphabet;  // codes 1 .. A-1
constexpr int kSearch = 31;               // up to '$'
constexpr int kAccentAfter = 31;
// A word's closing byte is 148 or more. Its top six bits are then at least 37, above every letter
// code, so six bits are enough to tell a closing byte from another letter.
constexpr int kFinal = 4 * kAlpha;
constexpr int kItemBits = 8, kRefBits = 16;

struct Accented {
  uint8_t small, capital;
  char base, digit;
};
// Accented letters of code page 850: small and capital form, base letter and accent digit
// (1 acute, 2 grave, 3 circumflex, 4 diaeresis, 5 cedilla or tilde).
const Accented kAccented[] = {
    {0x82, 0x90, 'E', '1'}, {0x8A, 0xD4, 'E', '2'}, {0x88, 0xD2, 'E', '3'}, {0x89, 0xD3, 'E', '4'},
    {0xA0, 0xB5, 'A', '1'}, {0x85, 0xB7, 'A', '2'}, {0x83, 0xB6, 'A', '3'}, {0x84, 0x8E, 'A', '4'},
    {0xA2, 0xE0, 'O', '1'}, {0x93, 0xE2, 'O', '3'}, {0x94, 0x99, 'O', '4'}, {0x96, 0xEA, 'U', '3'},
    {0x81, 0x9A, 'U', '4'}, {0x8C, 0xD7, 'I', '3'}, {0x8B, 0xD8, 'I', '4'}, {0x87, 0x80, 'C', '5'},
    {0xA4, 0xA5, 'N', '5'},
};

// Gives 1 to 36, or -1 for a character outside the alphabet. The test of c matters because strchr
// also finds the closing zero, which would otherwise count as code 37.
int codeOf(char c) {
  const char* p = std::strchr(kAlphabet, c);
  return p && c ? static_cast<int>(p - kAlphabet) + 1 : -1;
}

// Stores the low byte first, in bytes that must already exist; push16 and push32 below add to the
// end instead.
void put16(std::vector<uint8_t>& v, size_t at, int x) {
  v[at] = static_cast<uint8_t>(x & 0xFF);
  v[at + 1] = static_cast<uint8_t>((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, size_t at, long x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>((x >> (8 * i)) & 0xFF);
}
void push16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
}
void push32(std::vector<uint8_t>& v, long x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>((x >> (8 * i)) & 0xFF));
}

// Expects a key made by keyOf, whose output holds characters of the alphabet only; anything else
// would put the byte for -1 into the codes.
std::string codesOf(const std::string& key) {
  std::string c;
  for (char ch : key) c.push_back(static_cast<char>(codeOf(ch)));
  return c;
}

// The case pattern of a display text: 'U' or 'L' per blank-separated word.
std::string casePattern(const std::string& text) {
  std::string p;
  bool start = true;
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == ' ') {
      start = true;
      continue;
    }
    // Only the first letter after a blank counts, and a run of blanks starts one word. "New York"
    // gives "UU", "new York" gives "LU", and "Mother-in-law" gives "U" because a hyphen starts
    // nothing.
    if (start) {
      bool upper = c >= 'A' && c <= 'Z';
      for (const Accented& a : kAccented)
        if (c == a.capital) upper = true;
      p.push_back(upper ? 'U' : 'L');
      start = false;
    }
  }
  return p;
}

// Builds the fixed-size table that write() puts at the end of the file. The rules go through
// keyOf, so they match against keys and not display text. An empty result means failure, with the
// reason in *error. Fields that are not filled stay zero, which also ends the shorter strings.
std::vector<uint8_t> languageTable(const Options& opt, const std::vector<std::string>& patterns, std::string* error) {
  std::vector<uint8_t> t(TH_LANG_TABLE_SIZE, 0);
  int k = 0;
  for (const Rule& r : opt.rules) {
    std::string p, rep;
    // An empty replacement is let through by itself because keyOf fails on empty text. Lengths are
    // checked on the keys, where an accented letter takes two places.
    if (!keyOf(r.pattern, &p) || (!r.replacement.empty() && !keyOf(r.replacement, &rep)) || p.size() > 7 ||
        rep.size() > 5) {
      *error = "close-key rule \"" + r.pattern + "\": patterns of 7 letters, replacements of 5";
      return {};
    }
    // A rule takes 16 bytes: pattern codes from 0, replacement codes from 8, then one byte each at
    // 14 and 15. The limits of 7 and 5 leave a zero after each string. The row must end before the
    // counters at TL_SEARCH_COUNT.
    const size_t at = static_cast<size_t>(TL_RULES + 16 * k);
    if (at + 16 > TL_SEARCH_COUNT) {
      *error = "too many close-key rules";
      return {};
    }
    const std::string pc = codesOf(p), rc = codesOf(rep);
    std::memcpy(t.data() + at, pc.data(), pc.size());
    std::memcpy(t.data() + at + 8, rc.data(), rc.size());
    t[at + 14] = static_cast<uint8_t>(r.kind);
    t[at + 15] = static_cast<uint8_t>(r.undouble);
    ++k;
  }
  put16(t, TL_RULE_COUNT, k);
  put16(t, TL_SEARCH_COUNT, kSearch);
  put16(t, TL_ACCENT_AFTER, kAccentAfter);
  put16(t, TL_ACCENT_COUNT, 5);
  int s = 0;
  // Each call takes the next row of 30 bytes: the capital form at 0, the small form at 14, the
  // letter code at 28 and the accent code at 29, zero for no accent. The count in s is stored
  // after the last call.
  auto spelling = [&](const std::string& upper, const std::string& lower, int code, int accent) {
    const size_t at = static_cast<size_t>(TL_SPELLINGS + 30 * s++);
    std::memcpy(t.data() + at, upper.data(), upper.size());
    std::memcpy(t.data() + at + 14, lower.data(), lower.size());
    t[at + 28] = static_cast<uint8_t>(code);
    t[at + 29] = static_cast<uint8_t>(accent);
  };
  spelling(" ", " ", codeOf('.'), 0);
  spelling("-", "-", codeOf('-'), 0);
  spelling("'", "'", codeOf('\''), 0);
  for (const Accented& a : kAccented)
    spelling(std::string(1, static_cast<char>(a.capital)), std::string(1, static_cast<char>(a.small)), codeOf(a.base),
             codeOf(a.digit));
  for (char c = 'A'; c <= 'Z'; ++c) spelling(std::string(1, c), std::string(1, static_cast<char>(c + 32)), codeOf(c), 0);
  put16(t, TL_SPELL_COUNT, s);
  int n = 0;
  for (const Accented& a : kAccented) {
    // There is room for 20 characters, a small and a capital one per letter, so the first ten rows
    // of kAccented go in. Their order there decides which letters these are.
    if (n + 2 > 20) break;
    for (int cap = 0; cap < 2 && n < 20; ++cap, ++n) {
      t[static_cast<size_t>(TL_ACCENTED + n)] = cap ? a.capital : a.small;
      t[static_cast<size_t>(TL_ACCENT_BASE + n)] = static_cast<uint8_t>(a.base);
      t[static_cast<size_t>(TL_ACCENT_CHAR + n)] = static_cast<uint8_t>(a.digit);
      t[static_cast<size_t>(TL_ACCENT_CASE + n)] = cap ? 'U' : 'L';
    }
  }
  t[TL_ACCENTED_COUNT] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < patterns.size(); ++i)
    std::memcpy(t.data() + TL_PATTERNS + 8 * i, patterns[i].data(), std::min<size_t>(8, patterns[i].size()));
  return t;
}

}  // namespace

// Turns a display text in code page 850 into the key used for sorting and matching. Case is
// dropped and an accented letter becomes its base letter and a digit: "café" gives "CAFE1".
// Returns false for empty or overlong text and for characters without a code, such as plain
// digits; *key may then hold a partial result.
bool keyOf(const std::string& text, std::string* key) {
  key->clear();
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c >= 'a' && c <= 'z') key->push_back(static_cast<char>(c - 32));
    else if ((c >= 'A' && c <= 'Z') || c == '\'' || c == '-' || c == '#') key->push_back(static_cast<char>(c));
    else if (c == ' ') key->push_back('.');
    else if (c == '.') key->append(".$");  // a period shows as itself; a blank shares its code
    else if (c == '/') key->push_back('-');
    else {
      bool found = false;
      for (const Accented& a : kAccented)
        if (c == a.small || c == a.capital) {
          key->push_back(a.base);
          key->push_back(a.digit);
          found = true;
        }
      if (!found) return false;
    }
  }
  return !key->empty() && key->size() < PACK_WORD_MAX - 4;
}

std::vector<Rule> englishRules() {
  // The rows reach the table in this order. A pattern with two possible replacements, such as "ed"
  // with nothing or with "e", takes two rows.
  return {{"s", "", 0, 0},   {"es", "", 0, 0},  {"ies", "y", 0, 0}, {"ed", "", 0, 1},  {"ed", "e", 0, 0},
          {"ing", "", 0, 1}, {"ing", "e", 0, 0}, {"er", "", 0, 0},  {"est", "", 0, 0}, {"ly", "", 0, 0},
          {"ier", "y", 0, 0}, {"iest", "y", 0, 0}, {"ily", "y", 0, 0}, {"un", "#", 1, 0}, {"re", "#", 1, 0},
          {"dis", "#", 1, 0}};
}

// Works in passes: choose entries and words within the limits, number the keys in sorted order,
// link words without an entry to a meaning, assign case tags, pack the blocks, then join the
// parts. Later passes rely on display no longer changing, since a key's place in it is its number.
// On false, *out is untouched but *kept may be partly filled, so use *kept only after success.
bool write(const std::vector<Entry>& entries, const Options& opt, std::vector<uint8_t>* out, std::vector<Entry>* kept,
           std::string* error) {
  // The entries as kept: the first entry of each key, its meanings within
  // the limits, their words that have a key.
  struct Kept {
    // One category and one list of references per meaning, in step; the references are headword
    // numbers counted from 0.
    std::vector<int> cat;
    std::vector<std::vector<int>> refs;
    // Used only for a word without an entry: the headword and the meaning that first name it. -1
    // means not yet linked.
    int xrefWord = -1, xrefMeaning = 0;
  };
  struct Pending {
    std::string codes;
    std::vector<int> cat;
    std::vector<std::vector<std::string>> words;  // codes
  };
  std::map<std::string, std::string> display;  // codes -> display text
  std::vector<Pending> pending;
  std::map<std::string, bool> seen;
  // A key's display text: the first met, or a lower-case one when there is
  // one (forms that differ only in case share the key).
  auto note = [&](const std::string& codes, const std::string& text) {
    auto it = display.find(codes);
    if (it == display.end()) display[codes] = text;
    else if (casePattern(text).find('U') == std::string::npos) it->second = text;
  };
  kept->clear();
  std::map<std::string, bool> heads;
  // All entry keys are collected first, so that they have their places before any word of a
  // meaning can use up the room.
  for (const Entry& e : entries) {
    std::string k;
    if (keyOf(e.head, &k)) heads[codesOf(k)] = true;
  }
  if (static_cast<int>(heads.size()) > opt.maxHeadwords) {
    *error = "more entries than headwords kept";
    return false;
  }
  // What is left for words that are not entry heads. Naming a head, or a word already in display,
  // costs nothing.
  long room = opt.maxHeadwords - static_cast<long>(heads.size());
  for (const Entry& e : entries) {
    std::string k;
    if (!keyOf(e.head, &k)) continue;
    const std::string c = codesOf(k);
    if (seen.count(c)) continue;
    seen[c] = true;
    Pending pe{c, {}, {}};
    Entry ke{e.head, {}};
    int total = 0;
    for (const Meaning& m : e.meanings) {
      if (pe.words.size() >= TH_GROUPS) break;
      std::vector<std::string> ws;
      long fresh = 0;  // words this meaning would add
      Meaning km{m.mark, {}};
      for (const std::string& w : m.words) {
        std::string wk;
        if (ws.size() >= TH_ROW_WORDS + 1 || !keyOf(w, &wk)) continue;
        const std::string wc = codesOf(wk);
        // The search of ws keeps a new word that is repeated within the meaning from being counted
        // twice. Once the room is gone, new words are skipped but known ones still go in.
        if (!heads.count(wc) && !display.count(wc) &&
            std::find(ws.begin(), ws.end(), wc) == ws.end()) {
          if (room - fresh <= 0) continue;
          ++fresh;
        }
        ws.push_back(wc);
        km.words.push_back(w);
      }
      // An entry holds at most 255 words over all its meanings. With 250 taken, a meaning of 6 is
      // dropped whole, yet a later one of 5 still fits. Room is charged only after this test, so a
      // dropped meaning costs none.
      if (ws.empty() || total + static_cast<int>(ws.size()) > 255) continue;
      room -= fresh;
      total += static_cast<int>(ws.size());
      const char* marks = "ANVZ";
      // The category is the place in "ANVZ", 0 to 3, as it has two bits in the item. A zero mark
      // is kept from strchr, which would find the closing zero and give 4.
      const char* at = m.mark ? std::strchr(marks, m.mark) : nullptr;
      pe.cat.push_back(at ? static_cast<int>(at - marks) : 3);
      pe.words.push_back(ws);
      ke.meanings.push_back(km);
      // ws and km.words grow together, so the same index gives a word's codes and its text.
      for (size_t n = 0; n < ws.size(); ++n) note(ws[n], km.words[n]);
    }
    if (pe.words.empty()) continue;
    note(c, e.head);
    pending.push_back(pe);
    kept->push_back(ke);
  }
  // References are written in 16 bits, so this holds even if the options allow more headwords.
  if (display.size() > 65535) {
    *error = "more than 65,535 headwords (" + std::to_string(display.size()) + ")";
    return false;
  }
  if (pending.empty()) {
    *error = "no entry with a meaning";
    return false;
  }
  std::map<std::string, int> number;
  {
    int n = 0;
    // The map runs in the order of the codes, so numbers rise from 0 in the same order in which
    // the blocks are written below.
    for (const auto& d : display) number[d.first] = n++;
  }
  std::vector<Kept> rec(display.size());
  std::vector<bool> hasEntry(display.size(), false);
  for (const Pending& pe : pending) {
    const auto h = static_cast<size_t>(number[pe.codes]);
    hasEntry[h] = true;
    rec[h].cat = pe.cat;
    for (const auto& ws : pe.words) {
      std::vector<int> r;
      for (const std::string& w : ws) r.push_back(number[w]);
      rec[h].refs.push_back(r);
    }
  }
  // Words without an entry refer to the first meaning naming them.
  for (const Pending& pe : pending) {
    const int h = number[pe.codes];
    for (size_t m = 0; m < pe.words.size(); ++m)
      for (const std::string& w : pe.words[m]) {
        const auto r = static_cast<size_t>(number[w]);
        // A word gets into display only as the head of a pending entry or through a kept meaning.
        // Each one without an entry is therefore linked here, and no -1 reaches the file.
        if (!hasEntry[r] && rec[r].xrefWord < 0) {
          rec[r].xrefWord = h;
          rec[r].xrefMeaning = static_cast<int>(m);
        }
      }
  }
  // Case tags.
  std::vector<std::string> patterns;
  std::map<std::string, int> tagOf;
  std::vector<int> tags(display.size(), 0);
  {
    size_t i = 0;
    for (const auto& d : display) {
      const std::string p = casePattern(d.second);
      if (p.find('U') != std::string::npos) {
        // Only the first eight words count. Tag 0 means no capitals and tag n means patterns[n -
        // 1]. A new pattern needs a closing byte of at most 255 and a place in the language table;
        // failing that, the word keeps tag 0.
        const std::string pp = p.substr(0, 8);
        auto it = tagOf.find(pp);
        if (it == tagOf.end() && kFinal + static_cast<int>(patterns.size()) + 1 <= 255 &&
            TL_PATTERNS + 8 * (patterns.size() + 1) <= TH_LANG_TABLE_SIZE) {
          patterns.push_back(pp);
          it = tagOf.emplace(pp, static_cast<int>(patterns.size())).first;
        }
        if (it != tagOf.end()) tags[i] = it->second;
      }
      ++i;
    }
  }
  // Blocks, with the meaning items and references of their entries.
  const int bs = opt.blockSize;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::string> firstWords;
  std::vector<int> firstNum;
  std::vector<long> firstMeaning, firstRef;
  dictw::BitWriter meaning, refs, bw;
  long items = 0, refCount = 0, blockItems = 0;
  std::string prev;
  size_t h = 0;
  for (const auto& d : display) {
    const std::string& c = d.first;
    const Kept& k = rec[h];
    // An entry takes one item for its head and one per meaning; a link takes four, the meaning and
    // three bytes of headword number.
    const long entryItems = hasEntry[h] ? 1 + static_cast<long>(k.refs.size()) : 4;
    size_t p = 0;
    while (p < prev.size() && p < c.size() && p < 31 && prev[p] == c[p]) ++p;
    // The length of the shared start, the remaining letters and the closing byte. "CATTLE" after
    // "CAT" shares 3 and needs 6 + 18 + 8 = 32 bits.
    const long need = 6 + 6L * static_cast<long>(c.size() - p) + 8;
    // A new block starts for the first word, when the word would not leave 14 bits free, or when
    // the block's items would pass 500.
    if (bw.bits == 0 || bw.bits + need + 14 > 8L * bs || (blockItems + entryItems) * kItemBits > 8L * 500) {
      if (bw.bits > 0) {
        bw.bytes.resize(static_cast<size_t>(bs), 0);
        blocks.push_back(bw.bytes);
        bw = dictw::BitWriter{};
      }
      firstWords.push_back(c);
      firstNum.push_back(static_cast<int>(h) + 1);
      firstMeaning.push_back(items);
      firstRef.push_back(refCount);
      blockItems = 0;
      // The first six codes of a block's first word are in the search rows written further down,
      // so only the rest goes here. "CAT" leaves just the closing byte.
      for (size_t i = std::min<size_t>(6, c.size()); i < c.size(); ++i) bw.put(static_cast<uint8_t>(c[i]), 6);
      bw.put(static_cast<unsigned>(kFinal + tags[h]), 8);
    } else {
      bw.put(static_cast<unsigned>(p), 6);
      for (size_t i = p; i < c.size(); ++i) bw.put(static_cast<uint8_t>(c[i]), 6);
      bw.put(static_cast<unsigned>(kFinal + tags[h]), 8);
    }
    // Set after a block's first word too, as the next word shares its start with that one.
    prev = c;
    if (hasEntry[h]) {
      // The high bit marks an entry; a link's first item is below 16. In a meaning's item the
      // category is on top and the word count less one below: a verb with 3 words gives 2 * 64 + 2
      // = 130.
      meaning.put(0x80u | static_cast<unsigned>(k.refs.size() - 1), kItemBits);
      for (size_t m = 0; m < k.refs.size(); ++m)
        meaning.put((static_cast<unsigned>(k.cat[m]) << 6) | static_cast<unsigned>(k.refs[m].size() - 1), kItemBits);
      for (const auto& list : k.refs)
        for (int r : list) refs.put(static_cast<unsigned>(r), kRefBits);
      for (const auto& list : k.refs) refCount += static_cast<long>(list.size());
    } else {
      meaning.put(static_cast<unsigned>(k.xrefMeaning % 16), kItemBits);
      const long x = k.xrefWord;
      meaning.put(static_cast<unsigned>((x >> 16) & 0xFF), kItemBits);
      meaning.put(static_cast<unsigned>((x >> 8) & 0xFF), kItemBits);
      meaning.put(static_cast<unsigned>(x & 0xFF), kItemBits);
    }
    items += entryItems;
    blockItems += entryItems;
    ++h;
  }
  bw.bytes.resize(static_cast<size_t>(bs), 0);
  blocks.push_back(bw.bytes);
  // The last block is never searched: a block after every headword.
  const std::string sentinel(3, static_cast<char>(codeOf('$')));
  // No key starts with '$' or an accent digit, as keyOf puts these only after another character.
  // Three '$' codes therefore sort after every headword.
  firstWords.push_back(sentinel);
  firstNum.push_back(static_cast<int>(display.size()) + 1);
  firstMeaning.push_back(items);
  firstRef.push_back(refCount);
  {
    dictw::BitWriter s;
    s.put(static_cast<unsigned>(kFinal), 8);
    s.bytes.resize(static_cast<size_t>(bs), 0);
    blocks.push_back(s.bytes);
  }
  // Counts the closing block too, so each of the four lists written below has N rows.
  const int N = static_cast<int>(blocks.size());
  std::string err;
  const std::vector<uint8_t> lang = languageTable(opt, patterns, &err);
  if (lang.empty()) {
    *error = err;
    return false;
  }
  // The header is reserved now and filled in last, when the sizes are known. After it come blocks,
  // meaning items, references, search rows, the three lists of first numbers and the language
  // table.
  std::vector<uint8_t> f(256, 0);
  for (const auto& b : blocks) f.insert(f.end(), b.begin(), b.end());
  const long M = static_cast<long>(f.size());
  f.insert(f.end(), meaning.bytes.begin(), meaning.bytes.end());
  f.insert(f.end(), refs.bytes.begin(), refs.bytes.end());
  for (const std::string& w : firstWords) {
    int c[6] = {0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 6 && i < w.size(); ++i) c[i] = static_cast<uint8_t>(w[i]);
    // Three codes pack into 16 bits, as 37 * 37 * 37 - 1 is 50,652, and the packed numbers sort
    // like the words. "CAT" has codes 7, 5, 24 and gives 37 * (37 * 7 + 5) + 24 = 9,792, with 0
    // for the missing second half.
    push16(f, kAlpha * (kAlpha * c[0] + c[1]) + c[2]);
    push16(f, kAlpha * (kAlpha * c[3] + c[4]) + c[5]);
  }
  for (int n : firstNum) push16(f, n);
  for (long m : firstMeaning) push32(f, m);
  for (long r : firstRef) push32(f, r);
  f.insert(f.end(), lang.begin(), lang.end());
  put16(f, 12, kAlpha);
  put16(f, 14, N);
  put32(f, 16, M);
  put32(f, 20, static_cast<long>(meaning.bytes.size()));
  put32(f, 24, static_cast<long>(refs.bytes.size()));
  put16(f, 28, 0);
  put16(f, 32, 0);
  put16(f, 38, 6);
  put16(f, 40, bs);
  put16(f, 44, kFinal);
  put16(f, 48, kItemBits);
  put16(f, 50, kRefBits);
  std::memcpy(f.data() + 52, kAlphabet, sizeof kAlphabet - 1);
  put16(f, 162, opt.language);
  *out = f;
  return true;
}

}  // namespace thw
