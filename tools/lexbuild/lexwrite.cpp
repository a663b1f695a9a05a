// The spelling lexicon writer. The file: a 196-byte header, N-1 packed blocks
// of n bytes (block b at (b+1) x n), then the resident part: bigram table,
// block keys, block numbers, suffix pool (empty), pair table, the frequent
// words (the two chain ends) and the language table. All numbers are
// little-endian.
#include "tools/lexbuild/lexwrite.h"

#include "tools/lexbuild/bitwriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "lingo/cp850.h"
#include "tools/lexbuild/morph.h"

namespace lexw {
namespace {

constexpr int kHeader = 196;
constexpr int kLangTable = 10264;
constexpr int kMaxWord = 81;
// The frequent-word section is laid out at full size whatever it holds: write() reserves kFreqCap
// tags, kFreqCap offsets and kFreqCap + kFreqCap / kFreqStep links. Just the text pool in front of
// them varies, and it must stay below kFreqCap x kFreqBytes = 8000 bytes.
constexpr int kFreqCap = 1000, kFreqStep = 10, kFreqBytes = 8;
// Two limits on one block beside its size in bytes: write() closes a block at 399 words, or when
// the unpacked texts with one extra byte per word would pass 16384 - 700 = 15684.
constexpr int kTextMax = 16384, kBlockWords = 399;

// The next code point of UTF-8 text at *i; 0xFFFD for a malformed sequence.
uint32_t nextUtf8(const std::string& s, size_t* i) {
  // Bytes are read as unsigned, since a plain char may be signed and the shifts below would then
  // see negative values. The caller keeps *i below s.size().
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(*i);
  // The top bits of the lead byte give the number of continuation bytes: 110 one, 1110 two, 11110
  // three. A stray continuation byte (0x80 to 0xBF) or 0xF8 and above gives -1.
  int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  // The second test finds a sequence cut off by the end of the text: a two-byte lead at index 4 of
  // a 5-byte string gives 4 + 1 >= 5. For ASCII the bound is one higher, so the last character
  // still passes. One byte is consumed even on failure, which keeps the callers' loops moving.
  if (more < 0 || *i + static_cast<size_t>(more) >= s.size() + (more ? 0 : 1)) {
    ++*i;
    return 0xFFFD;
  }
  uint32_t u = more == 0 ? c : more == 1 ? (c & 0x1Fu) : more == 2 ? (c & 0x0Fu) : (c & 0x07u);
  for (int k = 1; k <= more; ++k) {
    // A broken sequence costs its lead byte alone; the next call starts at the byte after it. An
    // ASCII letter that follows a stray lead byte is therefore still read as itself.
    if ((b(*i + static_cast<size_t>(k)) & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    u = (u << 6) | (b(*i + static_cast<size_t>(k)) & 0x3Fu);
  }
  *i += static_cast<size_t>(more) + 1;
  return u;
}

// Sorts a case pattern ('U' capital, 'L' small, '-' punctuation) into 0 without capitals, 1 with a
// leading capital alone, 2 all capitals, and -41 for other mixtures. The test for all capitals
// comes before the one for a leading capital, so a single "U" is 2 and not 1. An empty pattern is
// 0, and "-UL" is -41 because its first mark is no capital.
int pieceClass(const std::string& pat) {
  int letters = 0, caps = 0;
  for (char p : pat) {
    if (p == 'U') ++caps;
    if (p == 'U' || p == 'L') ++letters;
  }
  if (caps == 0) return 0;
  if (caps == letters) return 2;
  if (caps == 1 && pat[0] == 'U') return 1;
  return -41;
}

// Keeps the low 16 bits of x, low byte first. A negative number, such as a class shift of -1, goes
// out in two's complement as FF FF. The two bytes at the place must already exist; push16 is the
// form that lengthens the vector.
void put16(std::vector<uint8_t>& v, size_t at, int x) {
  v[at] = static_cast<uint8_t>(x & 0xFF);
  v[at + 1] = static_cast<uint8_t>((x >> 8) & 0xFF);
}
void push16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
}

using dictw::BitWriter;

// Turns word rests into bits, or just counts them when the writer is null. Measuring and writing
// run through the same code, so write() can ask whether a word fits before it touches the block,
// and the count is what the writing then takes.
struct Coder {
  // Letter codes lie below alpha, pair codes run from alpha up, and final codes start at
  // firstFinal, which write() sets to four times the first unused 6-bit code.
  int alpha, firstFinal;
  // Two neighbouring codes to the pair's place in the pair table, from 0. The place plus alpha is
  // the 6-bit code, so the numbers here must match the order in which the table is written.
  std::map<std::pair<uint8_t, uint8_t>, int> pairCode;
  bool extraBits;
  // Bits of codes s (letters and pairs, greedily), appended to w when given.
  long codes(const std::string& s, BitWriter* w) const {
    long n = 0;
    // Works from left to right and takes a pair wherever one starts, without looking for a shorter
    // division. With pairs (A,B) and (B,C), the text ABC becomes the pair AB and the letter C.
    // Pairs are sought inside s alone, so none reaches back into a prefix the caller has cut off.
    for (size_t i = 0; i < s.size();) {
      unsigned d = static_cast<uint8_t>(s[i]);
      size_t step = 1;
      if (i + 1 < s.size()) {
        auto it = pairCode.find({static_cast<uint8_t>(s[i]), static_cast<uint8_t>(s[i + 1])});
        if (it != pairCode.end()) {
          d = static_cast<unsigned>(alpha + it->second);
          step = 2;
        }
      }
      if (w) w->put(d, 6);
      n += 6;
      i += step;
    }
    return n;
  }
  // The final code and the extra field of a word of restLen characters.
  long final(int cls, uint16_t extra, int restLen, BitWriter* w) const {
    long n = 8;
    if (w) w->put(static_cast<unsigned>(firstFinal + cls), 8);
    // The width of the extra field follows from the length of the word's rest, so it needs no
    // length of its own: a rest of 5 codes has 4 bits, a rest of 18 or more has 16, and a rest of
    // 0 or 1 has none. Higher bits of the extra value are masked away. Callers must pass the whole
    // rest, not the part left after the shared prefix.
    int g = restLen - 1;
    if (extraBits && g > 0) {
      if (g > 16) g = 16;
      if (w) w->put(static_cast<unsigned>(extra) & ((1u << g) - 1u), g);
      n += g;
    }
    return n;
  }
};


// A letter text of the source: capitals, the apostrophe, '-', '.' and accent
// digits; "_" is the empty text.
bool letterText(const std::string& tok, size_t max, std::string* out, std::string* msg) {
  // Cleared before the checks, so a refused token leaves an empty text behind. The underscore is
  // handled ahead of the character test because it is outside the permitted set. Callers that need
  // a letter have to test for the empty text themselves.
  out->clear();
  if (tok == "_") return true;
  for (char c : tok)
    if (!((c >= 'A' && c <= 'Z') || c == '\'' || c == '-' || c == '.' || (c >= '1' && c <= '5'))) {
      *msg = "\"" + tok + "\": a letter text holds A to Z, ', -, . and accent digits 1 to 5";
      return false;
    }
  // Accent digits count towards the length, as encode() gives them a code of their own. Since
  // every character becomes one code, these limits are also the sizes the texts need in the
  // language table.
  if (tok.size() > max) {
    *msg = "\"" + tok + "\" is longer than " + std::to_string(max) + " letters";
    return false;
  }
  *out = tok;
  return true;
}

// Options of a table line: name=value or name=first-last.
bool option(const std::string& tok, const char* name, int lo, int hi, int* a, int* b, std::string* msg) {
  // The result tells whether the token has this name, not whether its value is good: a bad value
  // also returns true, with *a at -1 and *msg set. Callers have to look at one of those. For
  // positional fields they put the name in front themselves, as in "c=" + toks[0].
  const std::string prefix = std::string(name) + "=";
  if (tok.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string v = tok.substr(prefix.size());
  // A dash is a range separator here and no minus sign: "n=-3" leaves an empty first number and is
  // refused as not a number. A single value with b given sets both ends, so "variants=4" means 4
  // to 4.
  const size_t dash = v.find('-');
  try {
    *a = std::stoi(v.substr(0, dash));
    if (b) *b = dash == std::string::npos ? *a : std::stoi(v.substr(dash + 1));
  } catch (...) {
    *msg = "\"" + tok + "\": not a number";
    *a = -1;
    return true;
  }
  if (*a < lo || *a > hi || (b && (*b < lo || *b > hi || *b < *a))) {
    *msg = "\"" + tok + "\": outside " + std::to_string(lo) + " to " + std::to_string(hi);
    *a = -1;
  }
  return true;
}

// One text in code page 850 from UTF-8, 1 to 3 bytes.
bool spellText(const std::string& tok, std::string* out, std::string* msg) {
  out->clear();
  for (size_t i = 0; i < tok.size();) {
    const int b = cp850FromUnicode(nextUtf8(tok, &i));
    // Byte 0 is refused as well as a missing character. The spelling fields of the language table
    // are 3 bytes filled up with zeros, so a zero inside a text would look like the filling.
    if (b < 0 || b == 0) {
      *msg = "\"" + tok + "\": a character outside code page 850";
      return false;
    }
    *out += static_cast<char>(b);
  }
  if (out->empty() || out->size() > 3) {
    *msg = "\"" + tok + "\": a spelling is 1 to 3 characters";
    return false;
  }
  return true;
}

// A replacement: "_" nothing appended, "derive" forms derived instead.
bool replacementText(const std::string& tok, size_t max, std::string* out, bool* derive, bool* nothing,
                     std::string* msg) {
  *derive = tok == "derive";
  *nothing = tok == "_";
  out->clear();
  // Neither word can be confused with a real replacement, because letterText takes no small
  // letters and no underscore. In both cases the text stays empty and the flag alone carries the
  // meaning to languageTable().
  if (*derive || *nothing) return true;
  return letterText(tok, max, out, msg);
}

// The table lines beside the accents and classes. False with *msg set.
bool parseTableLine(const std::string& word, std::istringstream& ls, Language* lang, std::string* msg) {
  // The remaining fields are gathered first, and the branches then check them by position. A new
  // entry is appended to the language just when its fields have passed, but a failed line may have
  // changed a single-valued setting. The caller gives up on false, so a half-filled language is
  // not used further.
  std::vector<std::string> toks;
  for (std::string t; ls >> t;) toks.push_back(t);
  // Checks the least number of fields. Branches that read neither options nor a list leave further
  // fields unread.
  auto need = [&](size_t n, const char* form) {
    if (toks.size() >= n) return true;
    *msg = word + " takes " + form;
    return false;
  };
  // Runs one option reader over the trailing fields. A false result with an empty message means
  // that no name matched; a message after a true result means that the name matched but its value
  // was bad. Both end the line.
  auto options = [&](size_t from, auto&& each) {
    for (size_t i = from; i < toks.size(); ++i) {
      if (!each(toks[i])) {
        if (msg->empty()) *msg = "\"" + toks[i] + "\": unknown option";
        return false;
      }
      if (!msg->empty()) return false;
    }
    return true;
  };
  // The emptiness of the message is used as a state by options() and the stem-change branch, so
  // text from an earlier line must not remain.
  msg->clear();
  if (word == "spell") {
    if (!need(3, "the upper-case text, the lower-case text and the letter")) return false;
    Spelling sp;
    if (!spellText(toks[0], &sp.upper, msg) || !spellText(toks[1], &sp.lower, msg)) return false;
    std::string l;
    if (!letterText(toks[2], 2, &l, msg)) return false;
    // Accepts one character that is not a digit, alone or followed by a digit 1 to 5: "E" and "E1"
    // pass, "1" and "EA" do not.
    if (l.empty() || (l.size() == 2 && (l[1] < '1' || l[1] > '5')) || (l[0] >= '1' && l[0] <= '5')) {
      *msg = "the letter is one letter with an optional accent digit";
      return false;
    }
    sp.letter = l[0];
    sp.digit = l.size() == 2 ? l[1] : 0;
    lang->spellings.push_back(sp);
  } else if (word == "pair" || word == "skeleton") {
    if (!need(2, "two letter texts")) return false;
    std::string a, b;
    if (!letterText(toks[0], 4, &a, msg) || !letterText(toks[1], word == "pair" ? 4 : 5, &b, msg)) return false;
    if (a.empty()) {
      *msg = "the first text is not empty";
      return false;
    }
    (word == "pair" ? lang->pairs : lang->skeletons).emplace_back(a, b);
  } else if (word == "letter-class") {
    if (!need(1, "a letter text")) return false;
    if (!letterText(toks[0], 9, &lang->letterClass, msg)) return false;
  } else if (word == "block-window") {
    if (!need(1, "a count")) return false;
    int n = -1;
    option("n=" + toks[0], "n", 0, 100, &n, nullptr, msg);
    if (n < 0) return false;
    lang->blockWindow = n;
  } else if (word == "joint") {
    // A compound joint: the letters that join two parts of a word.
    if (!need(1, "a letter text")) return false;
    std::string j;
    if (!letterText(toks[0], 6, &j, msg)) return false;
    // Three joints are what the table has room for: each takes 8 bytes from offset 9094, with up
    // to six letters and the length in the seventh byte.
    if (j.empty() || lang->joints.size() >= 3) {
      *msg = "a joint is 1 to 6 letters, and a language has at most 3";
      return false;
    }
    lang->joints.push_back(j);
  } else if (word == "prefix") {
    // A prefix that may stand before the participle prefix (language 7).
    if (!need(1, "a letter text")) return false;
    std::string x;
    if (!letterText(toks[0], 10, &x, msg)) return false;
    // 48 entries of 10 bytes from offset 3996 end at 4476, where the stem changes begin, so
    // neither limit can grow without moving that section.
    if (x.empty() || lang->prefixes.size() >= 48) {
      *msg = "a prefix is 1 to 10 letters, and the list holds at most 48";
      return false;
    }
    lang->prefixes.push_back(x);
  } else if (word == "tail") {
    // A tail ending of language 7 and its flag byte.
    if (!need(2, "a letter text and a flag")) return false;
    std::string x;
    int flag = -1;
    if (!letterText(toks[0], 8, &x, msg)) return false;
    option("f=" + toks[1], "f", 0, 255, &flag, nullptr, msg);
    if (x.empty() || flag < 0 || lang->tails.size() >= 40) {
      *msg = "a tail ending is 1 to 8 letters and a flag 0 to 255, at most 40 of them";
      return false;
    }
    lang->tails.emplace_back(x, flag);
  } else if (word == "stem-change") {
    // A stem change of language 7: the replacement, the allowed-ending mask
    // and the stem texts that take it.
    if (!need(3, "a replacement, a mask and stem texts")) return false;
    StemChange c;
    if (!letterText(toks[0], 10, &c.replacement, msg)) return false;
    option("m=" + toks[1], "m", 1, 127, &c.mask, nullptr, msg);
    if (c.replacement.empty() || c.mask < 0) {
      if (msg->empty()) *msg = "the replacement is 1 to 10 letters";
      return false;
    }
    for (size_t i = 2; i < toks.size(); ++i) {
      std::string x;
      if (!letterText(toks[i], 11, &x, msg)) return false;
      if (x.empty()) {
        *msg = "a stem text is 1 to 11 letters";
        return false;
      }
      c.texts.push_back(x);
    }
    // 42 records of 4 bytes fill the space from 4476 to 4644, the start of the ending sets. The
    // texts themselves lie elsewhere and have a separate limit in languageTable().
    if (lang->stemChanges.size() >= 42) {
      *msg = "at most 42 stem changes";
      return false;
    }
    lang->stemChanges.push_back(c);
  } else if (word == "spare") {
    // Endings whose words an over-full two-letter group leaves out first.
    if (toks.empty()) {
      *msg = "spare takes one or more endings";
      return false;
    }
    for (const std::string& t : toks) {
      std::string e;
      if (!letterText(t, 12, &e, msg)) return false;
      lang->spare.push_back(e);
    }
  } else if (word == "paradigm") {
    // A class, the end of the word its endings replace ("_" none), and the
    // endings.
    if (!need(3, "a class, a replacement and endings")) return false;
    Paradigm pd;
    option("c=" + toks[0], "c", 1, 75, &pd.cls, nullptr, msg);
    if (pd.cls < 0 || !letterText(toks[1], 5, &pd.replacement, msg)) return false;
    for (size_t i = 2; i < toks.size(); ++i) {
      std::string e;
      if (!letterText(toks[i], 7, &e, msg)) return false;
      if (e.empty()) {
        *msg = "an ending is 1 to 7 letters";
        return false;
      }
      pd.endings.push_back(e);
    }
    lang->paradigms.push_back(pd);
  } else if (word == "reading-class") {
    // The class of a reading a morphological dictionary gives.
    if (!need(2, "a reading (first-person, verb or plural) and a class")) return false;
    // The slot points straight into the language, so a bad class is stored there as -1 before the
    // line is refused. Class 0 is a valid value; a negative one means "not given" to
    // prepareWords().
    int* slot = toks[0] == "first-person" ? &lang->firstPersonClass
                : toks[0] == "verb"       ? &lang->verbClass
                : toks[0] == "plural"     ? &lang->pluralClass
                                          : nullptr;
    if (!slot) {
      *msg = "the readings are first-person, verb and plural";
      return false;
    }
    option("c=" + toks[1], "c", 0, 75, slot, nullptr, msg);
    if (*slot < 0) return false;
  } else if (word == "apostrophe-words-first") {
    lang->apostropheWordsFirst = true;
  } else if (word == "letter-pairs") {
    // Letter pairs with codes of their own: fewer leave room for more classes.
    if (!need(1, "a count")) return false;
    // A negative count means "not given", and write() then uses the count from its options. With
    // 35 letter codes and 25 pairs the final codes start at 4 x 60 = 240, which leaves classes 0
    // to 15; ten pairs less leave 0 to 55.
    option("n=" + toks[0], "n", 0, 25, &lang->letterPairs, nullptr, msg);
    if (lang->letterPairs < 0) return false;
  } else if (word == "elision") {
    // Language 5: the letters that may follow an elided form.
    if (!need(1, "a letter text")) return false;
    if (!letterText(toks[0], 7, &lang->elision, msg)) return false;
    if (lang->elision.size() < 5) {
      *msg = "the elision letters are 5 to 7 letters";
      return false;
    }
  } else if (word == "rule") {
    if (!need(2, "an ending and a replacement")) return false;
    EndingRule r;
    if (!letterText(toks[0], 7, &r.ending, msg) ||
        !replacementText(toks[1], 5, &r.replacement, &r.derive, &r.appendNothing, msg))
      return false;
    if (!options(2, [&](const std::string& t) {
          // Rule, variant and rewrite numbers count from 1 here, with 0 for none. Kind and flags
          // stop at 15 because the table packs them into the two halves of one byte. Whether the
          // numbers point at entries that exist is tested in languageTable(), as the entries may
          // come on later lines.
          return option(t, "next", 0, 80, &r.next, nullptr, msg) ||
                 option(t, "variants", 1, 55, &r.firstVariant, &r.lastVariant, msg) ||
                 option(t, "rewrites", 1, 27, &r.firstRewrite, &r.lastRewrite, msg) ||
                 option(t, "kind", 0, 15, &r.kind, nullptr, msg) || option(t, "flags", 0, 15, &r.flags, nullptr, msg) ||
                 option(t, "group", 0, 99, &r.group, nullptr, msg);
        }))
      return false;
    lang->rules.push_back(r);
  } else if (word == "variant") {
    if (!need(2, "a text and a replacement")) return false;
    EndingVariant v;
    if (!letterText(toks[0], 7, &v.text, msg) ||
        !replacementText(toks[1], 6, &v.replacement, &v.derive, &v.appendNothing, msg))
      return false;
    if (!options(2, [&](const std::string& t) {
          return option(t, "rewrites", 1, 27, &v.firstRewrite, &v.lastRewrite, msg) ||
                 option(t, "prefix", 0, 1, &v.removePrefix, nullptr, msg) ||
                 option(t, "group", 0, 99, &v.group, nullptr, msg) || option(t, "value", 0, 99, &v.value, nullptr, msg) ||
                 option(t, "set", 0, 6, &v.endingSet, nullptr, msg);
        }))
      return false;
    lang->variants.push_back(v);
  } else if (word == "rewrite") {
    if (!need(2, "two letter texts")) return false;
    Rewrite w;
    if (!letterText(toks[0], 4, &w.a, msg) || !letterText(toks[1], 4, &w.b, msg)) return false;
    // The underscore has become an empty text by now, so its meaning is kept in a flag of its own.
    w.bNothing = toks[1] == "_";
    if (!options(2, [&](const std::string& t) {
          return option(t, "jump", 0, 255, &w.jump, nullptr, msg) || option(t, "places", 0, 255, &w.places, nullptr, msg);
        }))
      return false;
    lang->rewrites.push_back(w);
  } else if (word == "final") {
    if (!need(2, "a letter and a rule range")) return false;
    std::string l;
    int a = 0, b = 0;
    if (!letterText(toks[0], 1, &l, msg) || l.empty()) return false;
    // Unlike the "next" option, this range counts rules from 0, and its last number is included:
    // "0-2" names the first three rules.
    option("rules=" + toks[1], "rules", 0, 79, &a, &b, msg);
    if (a < 0) return false;
    lang->finals.push_back({l[0], {a, b}});
  } else if (word == "range") {
    if (!need(2, "a group and a class range")) return false;
    ClassRange r;
    option("g=" + toks[0], "g", 1, 99, &r.group, nullptr, msg);
    if (r.group < 0) return false;
    option("c=" + toks[1], "c", 0, 255, &r.low, &r.high, msg);
    if (r.low < 0) return false;
    if (!options(2, [&](const std::string& t) { return option(t, "condition", 0, 1, &r.condition, nullptr, msg); }))
      return false;
    lang->ranges.push_back(r);
  } else if (word == "fixed") {
    if (!need(2, "a key and an ending")) return false;
    FixedEnding f;
    option("k=" + toks[0], "k", 1, 255, &f.key, nullptr, msg);
    if (f.key < 0 || !letterText(toks[1], 6, &f.ending, msg)) return false;
    lang->fixedEndings.push_back(f);
  } else if (word == "barred") {
    if (!need(2, "a kind and endings")) return false;
    Barred b;
    option("k=" + toks[0], "k", 1, 10, &b.kind, nullptr, msg);
    if (b.kind < 0) return false;
    for (size_t i = 1; i < toks.size(); ++i) {
      std::string e;
      if (!letterText(toks[i], 8, &e, msg) || e.empty()) return false;
      // The table stores one length for the whole line, taken from its first ending, so the
      // endings have to agree on it. Length is counted in characters with accent digits included.
      if (!b.stems.empty() && e.size() != b.stems[0].size()) {
        *msg = "the barred endings of one line have one length";
        return false;
      }
      b.stems.push_back(e);
    }
    lang->barred.push_back(b);
  } else if (word == "shift") {
    if (!need(3, "a tag, a state and a shift")) return false;
    ClassShift c;
    option("t=" + toks[0], "t", 0, 255, &c.tag, nullptr, msg);
    option("s=" + toks[1], "s", 0, 255, &c.state, nullptr, msg);
    if (c.tag < 0 || c.state < 0) return false;
    try {
      c.shift = std::stoi(toks[2]);
    } catch (...) {
      *msg = "the shift is a number";
      return false;
    }
    lang->shifts.push_back(c);
  } else if (word == "ending-set") {
    if (!need(1, "a letter text")) return false;
    std::string e;
    // The slots are 40 bytes wide, so 39 codes leave at least one zero byte after the text.
    if (!letterText(toks[0], 39, &e, msg)) return false;
    lang->endingSets.push_back(e);
  } else {
    *msg = "unknown line \"" + word + "\"";
    return false;
  }
  return true;
}

// The ending rules of the paradigms, after the rules given: one rule for
// each ending and replacement, whose group allows the classes of the
// paradigms that have it; a final letter's rules (longest ending first) each
// go on with the next, since a rule whose ending matches but whose stem is
// not found would otherwise end the analysis.
bool lexParadigmRules(Language* lang, std::string* error) {
  // Gathers the (ending, replacement) pairs with the classes that have them, gives every distinct
  // set of classes a range group, and then writes one chain of rules per final letter. It needs
  // all the given ranges, rules and finals, since it numbers its own after them.
  if (lang->paradigms.empty()) return true;
  std::map<std::pair<std::string, std::string>, std::set<int>> classesOf;  // (ending, replacement)
  for (const Paradigm& pd : lang->paradigms)
    for (const std::string& e : pd.endings) classesOf[{e, pd.replacement}].insert(pd.cls);
  // A group for each set of classes, its ranges in the slots after those used.
  int nextSlot = 0;
  for (const ClassRange& r : lang->ranges) nextSlot = std::max(nextSlot, r.group);
  for (size_t i = 0; i < lang->ranges.size(); ++i)
    if (i == 0 || lang->ranges[i].group != lang->ranges[i - 1].group) {
      // A group's number is also its first slot counted from 1, and its further ranges take the
      // slots behind. Group 5 with three ranges fills slots 5 to 7, so nextSlot becomes 7 and the
      // next new group is 8. Taking group 6 would overlap those ranges.
      int slot = lang->ranges[i].group - 1;
      for (size_t k = i; k < lang->ranges.size() && lang->ranges[k].group == lang->ranges[i].group; ++k) ++slot;
      nextSlot = std::max(nextSlot, slot);
    }
  std::map<std::set<int>, int> groupOf;
  for (const auto& [key, classes] : classesOf) {
    // Pairs with the same set of classes share a group, which saves slots in a table of 100.
    if (groupOf.count(classes)) continue;
    const int group = nextSlot + 1;
    // Neighbouring classes are joined into one range: the set 3, 4, 5, 9 becomes 3-5 and 9, which
    // takes two slots. The iterator moves past the joined classes in the inner loop, so the outer
    // one has no step of its own.
    for (auto it = classes.begin(); it != classes.end();) {
      ClassRange r;
      r.group = group;
      r.low = r.high = *it;
      for (++it; it != classes.end() && *it == r.high + 1; ++it) r.high = *it;
      lang->ranges.push_back(r);
      ++nextSlot;
    }
    if (group >= 99 || nextSlot > 99) {
      *error = "the paradigms need more class ranges than the table holds";
      return false;
    }
    groupOf[classes] = group;
  }
  // The rules by final letter.
  std::map<char, std::vector<std::pair<std::string, std::string>>> byFinal;
  // The parser refuses an empty ending, so back() has a character to read.
  for (const auto& [key, classes] : classesOf) byFinal[key.first.back()].push_back(key);
  for (auto& [letter, list] : byFinal) {
    // A final letter has one range of rules. A line that already gives a range for this letter
    // would compete with the chain built here, so the two are not mixed.
    for (const auto& f : lang->finals)
      if (f.first == letter) {
        *error = std::string("the paradigms' endings in ") + letter + " meet a final line of the same letter";
        return false;
      }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a < b;
    });
    // The chain's rules stand in one unbroken run from this index, which both the "next" numbers
    // and the final letter's range rely on. Nothing else may be added to the rules inside the
    // loop.
    const int first = static_cast<int>(lang->rules.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EndingRule r;
      r.ending = list[i].first;
      r.replacement = list[i].second;
      r.appendNothing = r.replacement.empty();
      r.group = groupOf[classesOf[list[i]]];
      // The next rule by its number from 1: this one's index from 0, plus 2.
      r.next = i + 1 < list.size() ? first + static_cast<int>(i) + 2 : 0;
      lang->rules.push_back(r);
    }
    // The range counts from 0 with its last rule included, while "next" above counts from 1. A
    // chain of three after five given rules has the range 5 to 7 and the next numbers 7, 8 and 0.
    lang->finals.push_back({letter, {first, static_cast<int>(lang->rules.size()) - 1}});
  }
  return true;
}

}  // namespace

// Reads the source line by line, with "#" starting a comment anywhere in a line and blank lines
// skipped. Accents and the two capital classes are handled here, the other lines in
// parseTableLine(). The language is reset first and is left partly filled on failure.
bool parseLanguage(const std::string& text, Language* lang, std::string* error) {
  std::istringstream in(text);
  std::string line, msg;
  int lineNo = 0;
  *lang = Language{};
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word)) continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    if (word == "accent") {
      std::string ch, base, digit, cs;
      if (!(ls >> ch >> base >> digit >> cs)) {
        *error = where + "accent takes a letter, its base letter, its digit and upper or lower";
        return false;
      }
      size_t i = 0;
      const uint32_t u = nextUtf8(ch, &i);
      const int b = cp850FromUnicode(u);
      // The index test refuses a field of more than one character. The bound 0x80 catches both a
      // character without a form in the code page, whose number is negative, and a plain ASCII
      // letter, which needs no accent line.
      if (i != ch.size() || b < 0x80) {
        *error = where + "the accented letter must be one character of code page 850 outside ASCII";
        return false;
      }
      if (base.size() != 1 || base[0] < 'A' || base[0] > 'Z' || digit.size() != 1 || digit[0] < '1' ||
          digit[0] > '5' || (cs != "upper" && cs != "lower")) {
        *error = where + "base letter A to Z, digit 1 to 5 (the alphabet holds at most 35 codes), upper or lower";
        return false;
      }
      // The capital and the small form of one letter share base and digit, so the case belongs to
      // the comparison. A second use of either the character or the full triple would leave two
      // entries for one form.
      for (const Accent& a : lang->accents)
        if (a.ch == b || (a.base == base[0] && a.digit == digit[0] && a.letterCase == (cs == "upper" ? 'U' : 'L'))) {
          *error = where + "the letter or its base and digit are given twice";
          return false;
        }
      // The table keeps accents in four parallel columns of 26 bytes, at 8989, 9015, 9041 and
      // 9067, with the count right behind at 9093.
      if (lang->accents.size() >= 26) {
        *error = where + "more than 26 accented letters";
        return false;
      }
      lang->accents.push_back({static_cast<uint8_t>(b), base[0], digit[0], cs == "upper" ? 'U' : 'L'});
    } else if (word == "capital-class" || word == "capitals-class") {
      int n = 0;
      if (!(ls >> n) || n < 1 || n > 75) {
        *error = where + "a class is 1 to 75";
        return false;
      }
      (word == "capital-class" ? lang->capitalClass : lang->capitalsClass) = n;
    } else if (!parseTableLine(word, ls, lang, &msg)) {
      *error = where + msg;
      return false;
    }
  }
  // Later steps tell a capitalised word from an all-capitals one by the class number alone, so
  // equal classes would merge the two. For the same reason a paradigm may not use either of them.
  if (lang->capitalClass == lang->capitalsClass) {
    *error = "the two classes must differ";
    return false;
  }
  for (const Paradigm& pd : lang->paradigms)
    if (pd.cls == lang->capitalClass || pd.cls == lang->capitalsClass) {
      *error = "a paradigm's class is one of the capital classes";
      return false;
    }
  // Runs after the last line, so paradigm lines may stand before or after the ranges, rules and
  // finals that they have to be numbered behind.
  return lexParadigmRules(lang, error);
}

// The size follows from the highest accent digit used, not from the number of accents. It counts
// the unused code 0, three punctuation codes, the digits and 26 letters: digits up to 2 give 32,
// with the digits at 4 and 5 and A to Z at 6 to 31.
int alphabetSize(const Language& lang) {
  int digits = 0;
  for (const Accent& a : lang.accents) digits = std::max(digits, a.digit - '0');
  return 30 + digits;
}

// Builds two texts side by side: the folded word in capitals and a case pattern with one mark per
// source character. An accented letter adds two characters to the first (base and digit) but one
// mark to the second. The class comes from the pattern, and the folded text goes on to encode().
bool foldListed(const Language& lang, const std::string& utf8, std::string* folded, int* caseClass,
                std::string* error, int* wholeClass) {
  std::string out, pat;
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t u = nextUtf8(utf8, &i);
    if (u >= 'a' && u <= 'z') {
      out += static_cast<char>(u - 32);
      pat += 'L';
    } else if (u >= 'A' && u <= 'Z') {
      out += static_cast<char>(u);
      pat += 'U';
    } else if (u == '\'' || u == '-' || u == '/' || u == '.') {
      out += static_cast<char>(u);
      pat += '-';
    } else {
      const int b = cp850FromUnicode(u);
      const Accent* acc = nullptr;
      for (const Accent& a : lang.accents)
        if (b >= 0 && a.ch == b) acc = &a;
      if (!acc) {
        *error = "\"" + utf8 + "\": a character the lexicon cannot hold";
        return false;
      }
      out += acc->base;
      out += acc->digit;
      pat += acc->letterCase;
    }
  }
  // The pattern is judged as a whole first and by its pieces just when that is irregular. "UL-UL"
  // has two capitals among four letters and gives -41, but both pieces are 1, so the class is 1
  // while wholeClass keeps -41. With regular pieces the last one decides; one irregular piece
  // makes the result -41 again.
  int cls = pieceClass(pat);
  if (wholeClass) *wholeClass = cls;
  if (cls == -41) {
    bool irregular = false;
    size_t start = 0;
    // Runs one step past the end, so the last piece is closed without a separator behind it.
    // Apostrophes, slashes and full stops divide pieces as hyphens do, having the same mark.
    for (size_t k = 0; k <= pat.size(); ++k) {
      if (k < pat.size() && pat[k] != '-') continue;
      const int pc = pieceClass(pat.substr(start, k - start));
      if (pc == -41) irregular = true;
      cls = pc;
      start = k + 1;
    }
    if (irregular) cls = -41;
  }
  if (out.size() > static_cast<size_t>(kMaxWord)) {
    *error = "\"" + utf8 + "\": longer than 81 characters folded";
    return false;
  }
  *folded = out;
  *caseClass = cls;
  return true;
}

// Maps each folded character to one code, so lengths are kept. The letters take the top 26 codes:
// with a = 30, A is 65 + 30 - 91 = 4 and Z is 29. A slash shares the hyphen's code, so two words
// that differ in that alone become one. The input must be folded text or a text that letterText()
// has accepted.
std::string encode(const Language& lang, const std::string& folded) {
  const int a = alphabetSize(lang);
  std::string s;
  for (char ch : folded) {
    int code;
    if (ch >= 'A' && ch <= 'Z') code = ch + a - 91;
    else if (ch == '\'') code = 1;
    else if (ch == '-' || ch == '/') code = 2;
    else if (ch == '.') code = 3;
    else code = ch - 45;  // accent digits
    s += static_cast<char>(code);
  }
  return s;
}

// Folds and encodes the word list, merges the spellings that share codes, and returns them sorted
// and distinct, as fitGroups() and write() need them. Without a morphology the classes follow from
// capitals alone. One word that cannot be folded ends the whole run.
bool prepareWords(const Language& lang, const std::vector<std::string>& lines, std::vector<Word>* words,
                  std::string* error, const Morphology* morph) {
  struct Best {
    // Rank 3 stands for "no such form seen", so the first real rank replaces it in the minimum
    // below.
    int regular = 3, irregular = 3;  // rank of the regular forms, of the irregular ones
    uint8_t readings = 0;            // of the forms in small letters
  };
  std::unordered_map<std::string, Best> best;  // codes -> ranks and readings
  best.reserve(lines.size());
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;  // a comment
    std::string folded;
    int cc = 0, whole = 0;
    if (!foldListed(lang, line, &folded, &cc, error, &whole)) return false;
    // The bigram table finds words by their first two codes, so a word of one code has no place in
    // the file.
    if (folded.size() < 2) continue;
    // 0 any case; the capital class; the capitals class (also for a word
    // whose capitals are irregular piece by piece: only all capitals match it).
    const int rank = classRank(cc);
    // Spellings with the same codes meet here, and the lowest rank wins: a name listed with a
    // capital and also as a small-letter word ends with rank 0, so either form is accepted.
    // Readings are joined over the small-letter forms.
    Best& b = best[encode(lang, folded)];
    int& slot = whole == -41 ? b.irregular : b.regular;
    slot = std::min(slot, rank);
    if (morph && rank == 0 && whole != -41) b.readings |= morph->of(line);
  }
  // Sorts pointers rather than copies of the strings. The map has one entry per code text, so the
  // order has no ties and does not depend on the order of the map.
  std::vector<const std::pair<const std::string, Best>*> sorted;
  sorted.reserve(best.size());
  for (const auto& e : best) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  words->clear();
  words->reserve(sorted.size());
  for (const auto* e : sorted) {
    const std::string& codes = e->first;
    const Best& b = e->second;
    // Regular forms decide when there is one; the irregular rank counts just for words listed in
    // no other way.
    const int rank = b.regular < 3 ? b.regular : b.irregular;
    Word w;
    w.codes = codes;
    w.cls = rank == 0 ? 0 : rank == 1 ? lang.capitalClass : lang.capitalsClass;
    const uint8_t r = b.readings;
    // A verb reading comes before the others, and the first-person class is used just when that
    // reading and the class both exist. A word without a verb or singular reading takes the plural
    // class. A class that was not given is negative and leaves 0. Words with an apostrophe (code
    // 1) stay at 0.
    if (rank == 0 && r && codes.find('\x01') == std::string::npos) {
      const int c = (r & kMorphVerb) ? ((r & kMorphFirstPerson) && lang.firstPersonClass >= 0 ? lang.firstPersonClass
                                                                                            : lang.verbClass)
                    : !(r & kMorphSingular) ? lang.pluralClass
                                            : -1;
      if (c >= 0) w.cls = c;
    }
    words->push_back(w);
  }
  return true;
}

namespace {

// A word any case may take: one whose class needs no capital.
bool lexAnyCase(const Language& lang, const Word& w) { return w.cls != lang.capitalClass && w.cls != lang.capitalsClass; }

// A paradigm with its texts already in code form, so that the searches below compare them with
// word codes directly instead of encoding them for every word.
struct ParadigmCodes {
  int cls;
  std::string replacement;
  std::vector<std::string> endings;
};

std::vector<ParadigmCodes> lexParadigmCodes(const Language& lang) {
  std::vector<ParadigmCodes> out;
  for (const Paradigm& pd : lang.paradigms) {
    ParadigmCodes p{pd.cls, encode(lang, pd.replacement), {}};
    for (const std::string& e : pd.endings) p.endings.push_back(encode(lang, e));
    out.push_back(p);
  }
  return out;
}

bool lexEndsWith(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// Whether a word is a form that the ending rules find from a word of its
// paradigm (in the map of codes to classes), and is no such word itself.
bool lexParadigmForm(const std::vector<ParadigmCodes>& pds, const std::unordered_map<std::string, int>& classOf,
                    const Language& lang, const Word& w) {
  // Undoes an ending and looks for the base word. With the replacement Y and the ending IES, TRIES
  // becomes TR + Y, and the word counts as a form if TRY is in the map with this paradigm's class.
  // At least one code must remain before the ending. Words that carry a paradigm class themselves
  // are ruled out first.
  if (!lexAnyCase(lang, w)) return false;
  for (const ParadigmCodes& p : pds)
    if (w.cls == p.cls) return false;
  for (const ParadigmCodes& p : pds)
    for (const std::string& e : p.endings) {
      if (w.codes.size() <= e.size() || !lexEndsWith(w.codes, e)) continue;
      auto it = classOf.find(w.codes.substr(0, w.codes.size() - e.size()) + p.replacement);
      if (it != classOf.end() && it->second == p.cls) return true;
    }
  return false;
}

}  // namespace

// Gives a word a paradigm's class when the forms with all of its endings are listed too: with the
// replacement Y and the endings IES and IED, TRY needs both TRIES and TRIED. The stem must keep
// two codes. This has to run before fitGroups() and write(), which read the classes, and it
// returns how many words changed.
long giveParadigmClasses(const Language& lang, std::vector<Word>* words) {
  if (lang.paradigms.empty()) return 0;
  const std::vector<ParadigmCodes> pds = lexParadigmCodes(lang);
  std::unordered_map<std::string, size_t> at;
  for (size_t i = 0; i < words->size(); ++i) at[(*words)[i].codes] = i;
  // The first paradigm that fits a word keeps it, so the order of the paradigm lines matters. A
  // class that came from a morphology is not protected by this and is replaced.
  std::vector<bool> given(words->size(), false);
  long n = 0;
  for (const ParadigmCodes& p : pds)
    for (size_t i = 0; i < words->size(); ++i) {
      Word& w = (*words)[i];
      // A word holding an apostrophe keeps its class 0 (see prepareWords).
      if (given[i] || !lexAnyCase(lang, w) || w.codes.size() < p.replacement.size() + 2 ||
          !lexEndsWith(w.codes, p.replacement) || w.codes.find('\x01') != std::string::npos)
        continue;
      const std::string stem = w.codes.substr(0, w.codes.size() - p.replacement.size());
      bool all = true;
      for (const std::string& e : p.endings) {
        auto it = at.find(stem + e);
        // Forms tied to capitals do not count, as the rules would otherwise accept them in small
        // letters. Classes given earlier in this loop do not disturb the test, since the parser
        // keeps paradigm classes apart from the capital ones.
        if (it == at.end() || !lexAnyCase(lang, (*words)[it->second])) {
          all = false;
          break;
        }
      }
      if (!all) continue;
      w.cls = p.cls;
      given[i] = true;
      ++n;
    }
  return n;
}

// Cuts the groups of words with the same first two codes down to what write() accepts, and reports
// each cut. The words must be sorted, because a group is found as an unbroken run, and must have
// their final classes, because those decide which words go first.
std::vector<GroupCut> fitGroups(const Language& lang, std::vector<Word>* words, std::vector<std::string>* leftOut) {
  std::vector<std::string> endings;
  for (const std::string& e : lang.spare) endings.push_back(encode(lang, e));
  // The place of the first spare ending that fits, so endings listed earlier are given up earlier.
  // Words with none get the number of endings and come last. At least two codes must stand before
  // the ending.
  const auto rank = [&](const std::string& codes) {
    for (size_t k = 0; k < endings.size(); ++k)
      if (codes.size() > endings[k].size() + 1 &&
          codes.compare(codes.size() - endings[k].size(), endings[k].size(), endings[k]) == 0)
        return static_cast<int>(k);
    return static_cast<int>(endings.size());
  };
  const std::vector<ParadigmCodes> pds = lexParadigmCodes(lang);
  std::unordered_map<std::string, int> paradigmWords;  // codes -> class, of the words with a paradigm class
  for (const Word& w : *words)
    for (const ParadigmCodes& p : pds)
      if (w.cls == p.cls) paradigmWords[w.codes] = w.cls;
  std::vector<GroupCut> cuts;
  std::vector<Word> kept;
  kept.reserve(words->size());
  size_t start = 0;
  // Goes one step past the last word, so the last group is closed by the same code as the others.
  // An empty list does not enter the loop.
  for (size_t i = 1; i <= words->size(); ++i) {
    if (i < words->size() && (*words)[i].codes.compare(0, 2, (*words)[start].codes, 0, 2) == 0) continue;
    const size_t size = i - start;
    if (size < static_cast<size_t>(kGroupLimit)) {
      kept.insert(kept.end(), words->begin() + static_cast<long>(start), words->begin() + static_cast<long>(i));
    } else {
      // The order of going: forms the ending rules find first, the words of
      // their paradigms last (their forms go with them); within each, spare
      // endings first, then the longest, then the last in sort order. The
      // first (size - limit + 1) of it go.
      std::vector<int> tier(size);
      for (size_t k = start; k < i; ++k) {
        const Word& w = (*words)[k];
        tier[k - start] = paradigmWords.count(w.codes) ? 2 : lexParadigmForm(pds, paradigmWords, lang, w) ? 0 : 1;
      }
      std::vector<size_t> order;
      for (size_t k = start; k < i; ++k) order.push_back(k);
      // Distinct words make this a total order, as the last comparison settles what the others
      // leave equal. The same input therefore loses the same words on each run.
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const std::string& x = (*words)[a].codes;
        const std::string& y = (*words)[b].codes;
        if (tier[a - start] != tier[b - start]) return tier[a - start] < tier[b - start];
        const int rx = rank(x), ry = rank(y);
        if (rx != ry) return rx < ry;
        if (x.size() != y.size()) return x.size() > y.size();
        return x > y;
      });
      // A group has to end below the limit, so one of exactly kGroupLimit words loses one, and
      // kGroupLimit - 1 words remain.
      const size_t drop = size - static_cast<size_t>(kGroupLimit) + 1;
      std::vector<bool> gone(size, false);
      GroupCut c;
      for (size_t k = 0; k < drop; ++k) {
        gone[order[k] - start] = true;
        // Words of tier 0 are counted apart because the ending rules can derive them from a base
        // word. Just the other dropped words are handed to leftOut, in code form, and a null
        // leftOut is allowed.
        if (tier[order[k] - start] == 0) ++c.moved;
        else ++c.left;
      }
      // A second pass in the original order keeps the surviving words sorted, which the removal
      // order in "order" would not.
      for (size_t k = start; k < i; ++k) {
        if (!gone[k - start]) kept.push_back((*words)[k]);
        else if (leftOut && tier[k - start] != 0) leftOut->push_back((*words)[k].codes);
      }
      // Turns the two codes back into characters for the report. The letter test must come first:
      // without accents A has code 4, the same number that stands for accent digit 1 in a larger
      // alphabet.
      for (int k = 0; k < 2 && k < static_cast<int>((*words)[start].codes.size()); ++k) {
        const int code = static_cast<uint8_t>((*words)[start].codes[static_cast<size_t>(k)]);
        const int first = alphabetSize(lang) - 26;
        c.group += code >= first ? static_cast<char>('A' + code - first)
                   : code >= 4 && code <= 8 ? static_cast<char>(code + 45)  // an accent digit
                   : "?'-."[code < 4 ? code : 0];
      }
      c.had = static_cast<long>(size);
      cuts.push_back(c);
    }
    start = i;
  }
  words->swap(kept);
  return cuts;
}

// Fills a zeroed table of fixed size at fixed offsets, so unused entries remain zero. Many
// sections meet without a gap: 80 rules of 21 bytes from 42 end at 1722, where the variants begin.
// The caller's table is replaced just at the end, so a failure leaves it as it was.
bool languageTable(const Language& lang, std::vector<uint8_t>* table, std::string* error) {
  std::vector<uint8_t> t(kLangTable, 0);
  const int a = alphabetSize(lang);
  for (size_t i = 0; i < lang.accents.size(); ++i) {
    const Accent& x = lang.accents[i];
    t[8989 + i] = x.ch;
    // The same sum as in encode(), so the base letter is stored as its word code. The digit beside
    // it stays a character, '1' to '5'.
    t[9015 + i] = static_cast<uint8_t>(x.base + a - 91);
    t[9041 + i] = static_cast<uint8_t>(x.digit);
    t[9067 + i] = static_cast<uint8_t>(x.letterCase);
  }
  t[9093] = static_cast<uint8_t>(lang.accents.size());
  // Compound joints: the letters as typed in capitals, and their count.
  for (size_t i = 0; i < lang.joints.size() && i < 3; ++i) {
    // The slots have six letter bytes and then the length, which the parser's limit of 6 letters
    // respects.
    std::memcpy(t.data() + 9094 + 8 * i, lang.joints[i].data(), lang.joints[i].size());
    t[9094 + 8 * i + 6] = static_cast<uint8_t>(lang.joints[i].size());
  }
  t[10260] = static_cast<uint8_t>(std::min<size_t>(lang.joints.size(), 3));
  // The prefix list: 10-byte texts in code form, sorted, and their count.
  std::vector<std::string> prefixes;
  for (const std::string& x : lang.prefixes) prefixes.push_back(encode(lang, x));
  // Sorted after encoding, so the order is that of the codes.
  std::sort(prefixes.begin(), prefixes.end());
  for (size_t i = 0; i < prefixes.size() && i < 48; ++i)
    std::memcpy(t.data() + 3996 + 10 * i, prefixes[i].data(), std::min<size_t>(prefixes[i].size(), 10));
  t[10244] = static_cast<uint8_t>(std::min<size_t>(prefixes.size(), 48));
  // Tail endings in their order: the ending in code form, the flag at byte 9.
  for (size_t i = 0; i < lang.tails.size() && i < 40; ++i) {
    const std::string c = encode(lang, lang.tails[i].first);
    std::memcpy(t.data() + 4924 + 10 * i, c.data(), std::min<size_t>(c.size(), 8));
    t[4924 + 10 * i + 9] = static_cast<uint8_t>(lang.tails[i].second);
  }
  t[34] = static_cast<uint8_t>(std::min<size_t>(lang.tails.size(), 40));
  // Language 5's elision letters in code form.
  {
    const std::string c = encode(lang, lang.elision);
    std::memcpy(t.data() + 10233, c.data(), std::min<size_t>(c.size(), 7));
  }
  // Stem changes: the stem texts one after another, each bounded by code 03;
  // a record per change (sorted by key: the place, from 1, of its last
  // text), the replacement's offset from 9927, its length and the mask.
  {
    // The text area opens with a bounding code, so the first stem text has one on either side like
    // the rest. With the texts AB and CD in the first change, AB stands at place 2 and CD at place
    // 5, and the key is 5. Keys grow from change to change, so the records come out in order
    // without a sort.
    std::string texts(1, '\x03'), repl;
    for (size_t i = 0; i < lang.stemChanges.size(); ++i) {
      const StemChange& c = lang.stemChanges[i];
      int key = 0;
      for (const std::string& x : c.texts) {
        key = static_cast<int>(texts.size()) + 1;
        texts += encode(lang, x) + '\x03';
      }
      // Both areas are 200 bytes, at 9728 and 9928. The limit also keeps the places and offsets
      // within one byte. A key of 0 means that the change has no stem text to point at.
      if (texts.size() > 200 || repl.size() + c.replacement.size() > 200 || key == 0) {
        *error = "the stem changes do not fit their text areas, or one has no stem text";
        return false;
      }
      const size_t at = 4476 + 4 * i;
      t[at] = static_cast<uint8_t>(key);
      t[at + 1] = static_cast<uint8_t>(repl.size() + 1);
      t[at + 2] = static_cast<uint8_t>(c.replacement.size());
      t[at + 3] = static_cast<uint8_t>(c.mask);
      repl += encode(lang, c.replacement);
    }
    if (!lang.stemChanges.empty()) {
      std::memcpy(t.data() + 9728, texts.data(), texts.size());
      std::memcpy(t.data() + 9928, repl.data(), repl.size());
    }
  }
  // The eight special classes: the capital class first, the all-capitals
  // class at its place; the others unused. User-dictionary words take the
  // capital class when the checked word is capitalised.
  for (int i = 10223; i <= 10230; ++i) t[static_cast<size_t>(i)] = 0xFF;
  t[10223] = static_cast<uint8_t>(lang.capitalClass);
  t[10224] = static_cast<uint8_t>(lang.capitalClass);
  t[10229] = static_cast<uint8_t>(lang.capitalsClass);
  auto fits = [&](size_t count, size_t room, const char* what) {
    if (count <= room) return true;
    *error = std::string("more ") + what + " than the table holds (" + std::to_string(room) + ")";
    return false;
  };
  // Copies at most "room" codes but returns the full length, which some callers store. The two
  // agree as long as the parser's limit for the field is no larger than the room given here.
  auto codes = [&](const std::string& text, size_t at, size_t room) {
    const std::string c = encode(lang, text);
    std::memcpy(t.data() + at, c.data(), std::min(c.size(), room));
    return static_cast<int>(c.size());
  };
  // Corrections: spelling entries, spelling pairs, skeleton rules.
  if (!fits(lang.spellings.size(), (9518 - 9118) / 8, "spellings") || !fits(lang.pairs.size(), (8725 - 7878) / 11, "pairs") ||
      !fits(lang.skeletons.size(), (9118 - 8725) / 11, "skeleton rules"))
    return false;
  for (size_t i = 0; i < lang.spellings.size(); ++i) {
    const Spelling& sp = lang.spellings[i];
    const size_t at = 9118 + 8 * i;
    std::memcpy(t.data() + at, sp.upper.data(), sp.upper.size());
    std::memcpy(t.data() + at + 3, sp.lower.data(), sp.lower.size());
    t[at + 6] = static_cast<uint8_t>(encode(lang, std::string(1, sp.letter))[0]);
    // The digit becomes its word code, as in encode(): '1' is 49 - 45 = 4. Zero means that the
    // letter has no accent digit.
    t[at + 7] = static_cast<uint8_t>(sp.digit ? sp.digit - 45 : 0);
  }
  put16(t, 10262, static_cast<int>(lang.spellings.size()));
  for (size_t i = 0; i < lang.pairs.size(); ++i) {
    const size_t at = 7878 + 11 * i;
    // A pair record has 11 bytes: the first text from byte 0, the second from byte 4, and the two
    // lengths in bytes 9 and 10.
    t[at + 9] = static_cast<uint8_t>(codes(lang.pairs[i].first, at, 4));
    t[at + 10] = static_cast<uint8_t>(codes(lang.pairs[i].second, at + 4, 4));
  }
  put16(t, 6, static_cast<int>(lang.pairs.size()));
  for (size_t i = 0; i < lang.skeletons.size(); ++i) {
    const size_t at = 8725 + 11 * i;
    t[at + 9] = static_cast<uint8_t>(codes(lang.skeletons[i].first, at, 4));
    t[at + 10] = static_cast<uint8_t>(codes(lang.skeletons[i].second, at + 4, 5));
  }
  put16(t, 10, static_cast<int>(lang.skeletons.size()));
  // Ending rules, variants and rewrite entries.
  if (!fits(lang.rules.size(), 80, "ending rules") || !fits(lang.variants.size(), 55, "ending variants") ||
      !fits(lang.rewrites.size(), 27, "rewrite entries") || !fits(lang.finals.size(), 10, "final letters") ||
      !fits(lang.barred.size(), 11, "barred-ending lines") || !fits(lang.shifts.size(), 55, "class shifts") ||
      !fits(lang.fixedEndings.size(), 11, "fixed endings") || !fits(lang.endingSets.size(), 7, "ending sets"))
    return false;
  const int nr = static_cast<int>(lang.rules.size()), nv = static_cast<int>(lang.variants.size());
  const int nw = static_cast<int>(lang.rewrites.size());
  // Ranges count from 1, so a first number of 0 means that there is none. With 12 variants given,
  // 10-12 passes and 10-13 does not.
  auto within = [&](int first, int last, int n, const char* what) {
    if (first == 0 || (first <= last && last <= n)) return true;
    *error = std::string("a ") + what + " range points past the " + std::to_string(n) + " given";
    return false;
  };
  for (int i = 0; i < nr; ++i) {
    const EndingRule& r = lang.rules[static_cast<size_t>(i)];
    const size_t at = 42 + 21 * static_cast<size_t>(i);
    codes(r.ending, at, 7);
    // The replacement field carries the two special cases as codes: three 2s for derived forms, a
    // single 2 for nothing appended. Otherwise it holds the text itself.
    if (r.derive) t[at + 8] = t[at + 9] = t[at + 10] = 2;
    else if (r.appendNothing) t[at + 8] = 2;
    else codes(r.replacement, at + 8, 5);
    if (r.next > nr) {
      *error = "a rule continues with a rule that is not given";
      return false;
    }
    if (!within(r.firstVariant, r.lastVariant, nv, "variant") || !within(r.firstRewrite, r.lastRewrite, nw, "rewrite"))
      return false;
    t[at + 14] = static_cast<uint8_t>(r.next);
    t[at + 15] = static_cast<uint8_t>(r.firstVariant);
    t[at + 16] = static_cast<uint8_t>(r.lastVariant);
    t[at + 17] = static_cast<uint8_t>(r.firstRewrite);
    t[at + 18] = static_cast<uint8_t>(r.lastRewrite);
    // Two 4-bit numbers in one byte: kind 3 and flags 5 give 0x35.
    t[at + 19] = static_cast<uint8_t>(r.kind << 4 | r.flags);
    t[at + 20] = static_cast<uint8_t>(r.group);
  }
  for (int i = 0; i < nv; ++i) {
    const EndingVariant& v = lang.variants[static_cast<size_t>(i)];
    const size_t at = 1722 + 21 * static_cast<size_t>(i);
    codes(v.text, at, 7);
    if (v.derive) t[at + 8] = t[at + 9] = t[at + 10] = 2;
    else if (v.appendNothing) t[at + 8] = 2;
    else codes(v.replacement, at + 8, 6);
    if (!within(v.firstRewrite, v.lastRewrite, nw, "rewrite")) return false;
    // The ending set is checked just for a value of 10 or more. A variant with value 7 passes
    // whatever set it names, one with value 12 needs the set to exist.
    if (v.endingSet >= static_cast<int>(lang.endingSets.size()) && v.value / 10 > 0) {
      *error = "a variant names an ending set that is not given";
      return false;
    }
    t[at + 15] = static_cast<uint8_t>(v.firstRewrite);
    t[at + 16] = static_cast<uint8_t>(v.lastRewrite);
    t[at + 17] = static_cast<uint8_t>(v.removePrefix);
    t[at + 18] = static_cast<uint8_t>(v.group);
    t[at + 19] = static_cast<uint8_t>(v.value);
    t[at + 20] = static_cast<uint8_t>(v.endingSet);
  }
  for (int i = 0; i < nw; ++i) {
    const Rewrite& w = lang.rewrites[static_cast<size_t>(i)];
    const size_t at = 2877 + 12 * static_cast<size_t>(i);
    codes(w.a, at, 4);
    if (w.bNothing) t[at + 5] = 2;
    else codes(w.b, at + 5, 4);
    t[at + 10] = static_cast<uint8_t>(w.jump);
    t[at + 11] = static_cast<uint8_t>(w.places);
  }
  for (size_t i = 0; i < lang.finals.size(); ++i) {
    const auto& [letter, range] = lang.finals[i];
    // Rule numbers count from 0 here, so the number of rules itself is already too high. The
    // letters at 10128 and the ranges at 3201 are parallel lists and must keep the same index.
    if (range.second >= nr) {
      *error = "a final letter names a rule that is not given";
      return false;
    }
    t[10128 + i] = static_cast<uint8_t>(encode(lang, std::string(1, letter))[0]);
    t[3201 + 2 * i] = static_cast<uint8_t>(range.first);
    t[3202 + 2 * i] = static_cast<uint8_t>(range.second);
  }
  // Class ranges: group g's ranges from slot g-1 on.
  {
    // Consecutive entries of one group take consecutive slots. A group whose ranges are split by
    // another group's starts again at its first slot and is refused as an overlap, so the ranges
    // of a group must stand together. The ranges made from paradigms are numbered to meet this.
    std::vector<bool> used(100, false);
    for (size_t i = 0; i < lang.ranges.size();) {
      const int g = lang.ranges[i].group;
      size_t slot = static_cast<size_t>(g - 1);
      for (; i < lang.ranges.size() && lang.ranges[i].group == g; ++i, ++slot) {
        if (slot >= 100 || used[slot]) {
          *error = "the class ranges of group " + std::to_string(g) + " overlap another group's or the section's end";
          return false;
        }
        used[slot] = true;
        const ClassRange& r = lang.ranges[i];
        t[3288 + 4 * slot] = static_cast<uint8_t>(r.group);
        t[3289 + 4 * slot] = static_cast<uint8_t>(r.low);
        t[3290 + 4 * slot] = static_cast<uint8_t>(r.high);
        t[3291 + 4 * slot] = static_cast<uint8_t>(r.condition);
      }
    }
  }
  {
    std::vector<ClassShift> sh = lang.shifts;
    // A stable sort keeps shifts with the same tag in the order of the source lines.
    std::stable_sort(sh.begin(), sh.end(), [](const ClassShift& x, const ClassShift& y) { return x.tag < y.tag; });
    for (size_t i = 0; i < sh.size(); ++i) {
      t[3688 + 4 * i] = static_cast<uint8_t>(sh[i].tag);
      t[3689 + 4 * i] = static_cast<uint8_t>(sh[i].state);
      put16(t, 3690 + 4 * i, sh[i].shift);
    }
    put16(t, 10258, static_cast<int>(sh.size()));
  }
  {
    std::vector<FixedEnding> fx = lang.fixedEndings;
    std::stable_sort(fx.begin(), fx.end(), [](const FixedEnding& x, const FixedEnding& y) { return x.key < y.key; });
    for (size_t i = 0; i < fx.size(); ++i) {
      // Keys given in the source start at 1, so a record with key 0 is an unused one.
      t[3908 + 8 * i] = static_cast<uint8_t>(fx[i].key);
      codes(fx[i].ending, 3909 + 8 * i, 6);
    }
  }
  {
    std::vector<Barred> br = lang.barred;
    std::stable_sort(br.begin(), br.end(), [](const Barred& x, const Barred& y) { return x.kind < y.kind; });
    // The texts of the barred lines lie one after another from 9518, and each record has the
    // offset and length of its part. Two endings of three letters take 2 x (3 + 1) = 8 bytes with
    // their bounding codes. The area ends at 9728, where the stem texts begin.
    size_t off = 0;
    for (size_t i = 0; i < br.size(); ++i) {
      std::string text;
      for (const std::string& e : br[i].stems) text += encode(lang, e) + '\x03';
      if (off + text.size() > 9728 - 9518) {
        *error = "the barred endings do not fit their text area";
        return false;
      }
      std::memcpy(t.data() + 9518 + off, text.data(), text.size());
      t[3222 + 6 * i] = static_cast<uint8_t>(br[i].kind);
      // One code per character makes this the coded length as well. It needs at least one ending
      // in the line, which the parser ensures.
      t[3223 + 6 * i] = static_cast<uint8_t>(br[i].stems[0].size());
      put16(t, 3224 + 6 * i, static_cast<int>(off));
      put16(t, 3226 + 6 * i, static_cast<int>(text.size()));
      off += text.size();
    }
  }
  for (size_t i = 0; i < lang.endingSets.size(); ++i) codes(lang.endingSets[i], 4644 + 40 * i, 39);
  *table = std::move(t);
  return true;
}

// Checks the words, chooses the letter pairs, packs the blocks and then appends the resident
// sections in file order. The words must come sorted, distinct and already cut by fitGroups(), as
// nothing is repaired here. The caller's output is replaced just on success.
bool write(const Language& lang, const std::vector<Word>& words, const Options& opt, std::vector<uint8_t>* out,
           std::string* error) {
  const int a = alphabetSize(lang);
  const int n = opt.blockSize;
  if (a > 35) {
    *error = "the alphabet has " + std::to_string(a) + " codes: at most 35 fit the bigram table";
    return false;
  }
  // Block 0 of the file is the header, so a block cannot be smaller than that.
  if (n < kHeader || n > 514) {
    *error = "a block is 196 to 514 bytes";
    return false;
  }
  if (words.empty()) {
    *error = "no words";
    return false;
  }
  int maxLen = 2, maxClass = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].codes;
    if (w.size() < 2 || w.size() > static_cast<size_t>(kMaxWord)) {
      *error = "a word of " + std::to_string(w.size()) + " codes: words have 2 to 81";
      return false;
    }
    // Code 0 is kept out of words because the block keys use it to fill up short ones.
    for (char c : w)
      if (static_cast<uint8_t>(c) < 1 || static_cast<uint8_t>(c) >= a) {
        *error = "a code outside the alphabet";
        return false;
      }
    if (i && !(words[i - 1].codes < w)) {
      *error = "the words are not sorted and distinct";
      return false;
    }
    // The stated longest word may be raised by the option, up to 81, but does not fall below the
    // longest word present.
    maxLen = std::max({maxLen, static_cast<int>(w.size()), std::min(opt.longestWord, kMaxWord)});
    maxClass = std::max(maxClass, words[i].cls);
  }
  // Letter pairs: the most frequent pairs of the words' rests.
  const int pairs = std::clamp(lang.letterPairs >= 0 ? lang.letterPairs : opt.pairs, 0, 25);
  // Final codes are 8 bits among 6-bit codes, and this product keeps them apart. With 30 letters
  // and 25 pairs the 6-bit codes run from 0 to 54 and the finals start at 220, whose top six bits
  // are 55. A reader can tell from six bits whether two more belong to the code. Classes up to 255
  // - 220 = 35 fit then.
  int firstFinal = 4 * (a + pairs);
  if (firstFinal + maxClass > 255) {
    *error = "class " + std::to_string(maxClass) + " does not fit the final codes";
    return false;
  }
  Coder coder{a, firstFinal, {}, opt.extraBits};
  std::vector<uint8_t> pairTable;
  {
    std::map<std::pair<uint8_t, uint8_t>, long> count;
    for (const Word& w : words)
      for (size_t i = 2; i + 1 < w.codes.size(); ++i)
        ++count[{static_cast<uint8_t>(w.codes[i]), static_cast<uint8_t>(w.codes[i + 1])}];
    std::vector<std::pair<long, std::pair<uint8_t, uint8_t>>> byCount;
    // Negated counts put the most frequent pair first in an ascending sort, and equal counts are
    // settled by the pair's codes, so the table is the same on each run. Counting starts at the
    // third code, as the first two are not packed.
    for (const auto& [p, c] : count) byCount.push_back({-c, p});
    std::sort(byCount.begin(), byCount.end());
    for (int k = 0; k < pairs && k < static_cast<int>(byCount.size()); ++k) {
      coder.pairCode[byCount[static_cast<size_t>(k)].second] = k;
      pairTable.push_back(byCount[static_cast<size_t>(k)].second.first);
      pairTable.push_back(byCount[static_cast<size_t>(k)].second.second);
    }
  }
  // Bigram groups: fewer than kGroupLimit words each, so that ranges keep to one scale.
  {
    // Checks the whole list before packing starts, and reports an over-full group instead of
    // cutting it.
    size_t start = 0;
    for (size_t i = 1; i <= words.size(); ++i) {
      if (i < words.size() && words[i].codes.compare(0, 2, words[start].codes, 0, 2) == 0) continue;
      if (i - start >= static_cast<size_t>(kGroupLimit)) {
        *error = "a two-letter group of " + std::to_string(i - start) + " words: a group holds fewer than " +
                 std::to_string(kGroupLimit);
        return false;
      }
      start = i;
    }
  }
  // Pack the blocks.
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<size_t> blockFirst;
  const long capacity = static_cast<long>(n) * 8;
  size_t i = 0;
  while (i < words.size()) {
    BitWriter bw;
    blockFirst.push_back(i);
    const std::string& first = words[i].codes;
    // The first six codes of a block's first word are in its key in the resident part, so the bits
    // hold what follows them. A word of six codes or fewer leaves just its final code and extra
    // field here.
    const size_t keyLen = std::min<size_t>(6, first.size());
    long text = static_cast<long>(first.size()) + 1;
    coder.codes(first.substr(keyLen), &bw);
    // The extra field is sized by the word without its first two codes, as for the other words,
    // although six codes were left out of the bits.
    coder.final(words[i].cls, words[i].extra, static_cast<int>(first.size()) - 2, &bw);
    if (bw.bits > capacity) {
      *error = "a word does not fit one block";
      return false;
    }
    size_t count = 1;
    ++i;
    while (i < words.size() && count < static_cast<size_t>(kBlockWords)) {
      // The first two codes are left out of the comparison, as the bigram table supplies them.
      // ABCDE followed by ACCDE thus shares the three codes CDE, although the words differ at the
      // second letter.
      const std::string prev = words[i - 1].codes.substr(2), rest = words[i].codes.substr(2);
      size_t p = 0;
      while (p < prev.size() && p < rest.size() && p < 31 && prev[p] == rest[p]) ++p;
      // Six bits for the shared length, then the rest of the codes and the final. It is measured
      // before anything is written, so a word that does not fit leaves the block whole and opens
      // the next one.
      const long need = 6 + coder.codes(rest.substr(p), nullptr) +
                        coder.final(words[i].cls, words[i].extra, static_cast<int>(rest.size()), nullptr);
      if (bw.bits + need > capacity || text + static_cast<long>(rest.size()) + 1 > kTextMax - 700) break;
      bw.put(static_cast<unsigned>(p), 6);
      coder.codes(rest.substr(p), &bw);
      coder.final(words[i].cls, words[i].extra, static_cast<int>(rest.size()), &bw);
      text += static_cast<long>(rest.size()) + 1;
      ++count;
      ++i;
    }
    // Short blocks are filled with zeros to n bytes, so that block b can be found by
    // multiplication.
    bw.bytes.resize(static_cast<size_t>(n), 0);
    blocks.push_back(bw.bytes);
  }
  const int nIndex = static_cast<int>(blocks.size()) + 1;
  if (nIndex > 32767) {
    *error = "more than 32766 blocks";
    return false;
  }
  // Word numbers wrap at 65535 to fit 16 bits, so word 70000 is stored as 4465. The value 0xFFFF
  // does not occur.
  const auto number = [](size_t k) { return static_cast<int>(k % 65535); };

  // Header and blocks have their space from the start and are filled in place. From the bigram
  // table on, everything is appended, so the order of the statements below is the layout of the
  // resident part.
  std::vector<uint8_t> f(static_cast<size_t>(n) * static_cast<size_t>(nIndex), 0);
  const std::string magic = "KVLEX01";
  std::memcpy(f.data(), magic.data(), magic.size());
  f[8] = opt.extraBits ? 1 : 0;
  put16(f, 12, a);
  put16(f, 14, nIndex);
  // The offset where the resident part begins, in four bytes: 512-byte blocks with an index count
  // of 4 give 2048.
  const long resident = static_cast<long>(n) * nIndex;
  f[20] = static_cast<uint8_t>(resident & 0xFF);
  f[21] = static_cast<uint8_t>((resident >> 8) & 0xFF);
  f[22] = static_cast<uint8_t>((resident >> 16) & 0xFF);
  f[23] = static_cast<uint8_t>((resident >> 24) & 0xFF);
  put16(f, 24, 0);
  put16(f, 30, static_cast<int>(pairTable.size()));
  put16(f, 32, 64);
  put16(f, 34, 500);
  put16(f, 36, kFreqCap);
  put16(f, 40, 6);
  put16(f, 42, kFreqStep);
  put16(f, 44, maxLen);
  put16(f, 46, n);
  put16(f, 48, kFreqBytes);
  put16(f, 52, firstFinal);
  put16(f, 54, lang.blockWindow);
  // At most 39 bytes are copied into zeroed space, so a zero follows even a longer text that is
  // cut.
  std::strncpy(reinterpret_cast<char*>(f.data() + 154), opt.info.c_str(), 39);
  {
    const std::string cls = encode(lang, lang.letterClass);
    std::memcpy(f.data() + 68, cls.data(), std::min<size_t>(cls.size(), 9));
  }
  for (size_t b = 0; b < blocks.size(); ++b)
    std::memcpy(f.data() + (b + 1) * static_cast<size_t>(n), blocks[b].data(), static_cast<size_t>(n));
  // The bigram table: the number of the first word whose first two codes are
  // (c0, c1) or after.
  {
    // The word counter moves forward through both loops, so the whole table takes one pass over
    // the sorted words. A pair without words gets the number of the next word after it, the same
    // as the entry that follows.
    size_t w = 0;
    for (int c0 = 0; c0 < a; ++c0)
      for (int c1 = 0; c1 < a; ++c1) {
        const std::string key{static_cast<char>(c0), static_cast<char>(c1)};
        while (w < words.size() && words[w].codes.compare(0, 2, key) < 0) ++w;
        push16(f, c0 == 0 ? 0 : number(w));
      }
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    const std::string& w = words[blockFirst[b]].codes;
    // Six codes become two numbers in base a, with zeros behind a short word so that it sorts
    // before its extensions. With a = 30 the codes 5, 6, 7 give 5 x 900 + 6 x 30 + 7 = 4687.
    int c[6] = {0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < 6 && k < w.size(); ++k) c[k] = static_cast<uint8_t>(w[k]);
    push16(f, c[0] * a * a + c[1] * a + c[2]);
    push16(f, c[3] * a * a + c[4] * a + c[5]);
  }
  // A closing key above the real ones: with 35 codes the highest half key is 35 x 35 x 35 - 1 =
  // 42874.
  push16(f, 0xFFFF);
  push16(f, 0xFFFF);
  for (size_t b = 0; b < blocks.size(); ++b) push16(f, number(blockFirst[b]));
  // One number more than there are blocks, so the last block has an upper bound like the others.
  push16(f, number(words.size()));
  f.insert(f.end(), pairTable.begin(), pairTable.end());
  // The frequent words: word 0 (empty) starts the chain, word 1 (a byte
  // above every code) ends it; with the language's apostrophe words first,
  // those words follow in sorted order. The pool holds the texts in index
  // order; the skip index names word 0, every S-th word of the chain and
  // word 1, as the verifier builds it when it adds a word.
  {
    std::vector<const Word*> first;
    if (lang.apostropheWordsFirst)
      for (const Word& w : words)
        if (w.codes.find('\x01') != std::string::npos) first.push_back(&w);
    // Starts at 1 for the single byte of word 1, which stands ahead of the texts. The offsets
    // below start at 1 for the same reason, and the two must agree.
    size_t pool = 1;
    for (const Word* w : first) pool += w->codes.size();
    if (first.size() + 2 >= static_cast<size_t>(kFreqCap) || pool >= static_cast<size_t>(kFreqCap * kFreqBytes)) {
      *error = std::to_string(first.size()) + " words with an apostrophe do not fit the frequent-word table";
      return false;
    }
    const int count = static_cast<int>(first.size()) + 2;
    // The header already stands at the front of the vector, so these counts can be filled in
    // although sections have been appended since.
    put16(f, 64, count);
    put16(f, 66, static_cast<int>(pool));
    f.push_back(0xFF);
    for (const Word* w : first) f.insert(f.end(), w->codes.begin(), w->codes.end());
    std::vector<uint8_t> tags(kFreqCap, 0);
    std::vector<int> offsets(kFreqCap, 0);
    std::vector<int> links(kFreqCap + kFreqCap / kFreqStep, 0);
    int at = 1;
    for (size_t k = 0; k < first.size(); ++k) {
      const int idx = static_cast<int>(k) + 2;
      // The same number as the word's final code in its block, so both places give the class in
      // one form.
      tags[static_cast<size_t>(idx)] = static_cast<uint8_t>(firstFinal + first[k]->cls);
      offsets[static_cast<size_t>(idx)] = at;
      at += static_cast<int>(first[k]->codes.size());
      // Index and sorted order agree here, so the links simply count up, and the last one leads to
      // word 1.
      links[static_cast<size_t>(idx)] = k + 1 < first.size() ? idx + 1 : 1;
    }
    links[0] = first.empty() ? 1 : 2;
    // The skip index lies behind the kFreqCap links. With 25 words the chain is 2 to 26, and the
    // tenth and twentieth are 11 and 21, so the entries are 0, 11, 21, 1 and the header gets 1003,
    // the place of the last one.
    int pos = kFreqCap;
    links[static_cast<size_t>(pos++)] = 0;
    for (int w = links[0], i = 1; w != 1; w = links[static_cast<size_t>(w)], ++i)
      if (i % kFreqStep == 0) links[static_cast<size_t>(pos++)] = w;
    links[static_cast<size_t>(pos)] = 1;
    put16(f, 62, pos);
    f.insert(f.end(), tags.begin(), tags.end());
    for (int o : offsets) push16(f, o);
    for (int l : links) push16(f, l);
  }
  std::vector<uint8_t> lt;
  // The checks on the language's tables come this late, so a language that is too large is refused
  // after the packing is done.
  if (!languageTable(lang, &lt, error)) return false;
  f.insert(f.end(), lt.begin(), lt.end());
  *out = std::move(f);
  return true;
}

}  // namespace lexw
