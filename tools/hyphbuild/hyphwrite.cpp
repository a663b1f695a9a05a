// The hyphenation file writers (see hyphwrite.h).
#include "tools/hyphbuild/hyphwrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "lingo/cp850.h"
#include "lingo/hyph.h"
#include "tools/lexbuild/bitwriter.h"
#include "tools/lexbuild/cp850text.h"

namespace hyw {
namespace {

// Turns hyphenation rules and word lists into three binary layouts: a fixed 7044-byte rule image,
// a user list in 512-byte pages and an exception file in 256-byte blocks. For the image,
// parseSource fills a Source from text, derivePairs can add pair weights counted from hyphenated
// words, and writeImage lays out the result, with buildTrie packing the five tries. derivePairs
// needs the vowels and consonants already set, and must run before writeImage for its weights to
// count. The user-list and exception writers work independently of that path. The writers set *out
// only on success; otherwise they return false with a message in *error.
void put16(std::vector<uint8_t>& v, size_t at, int x) {
  v[at] = static_cast<uint8_t>(x & 0xFF);
  v[at + 1] = static_cast<uint8_t>((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, size_t at, long x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>((x >> (8 * i)) & 0xFF);
}

// One trie's T and V tables and its 30 roots.
bool buildTrie(const std::vector<TrieEntry>& entries, bool backward, std::vector<uint8_t>* T, std::vector<uint8_t>* V,
               int roots[30], std::string* error) {
  // Kids are indices into the sub-trie's vector, not pointers, because the vector moves as it
  // grows. The ordered map makes the letters come out in ascending byte order.
  struct Node {
    std::map<uint8_t, int> kids;
    bool terminal = false;
    int value = 0, end = 0;
  };
  // A root of -1, two 0xFF bytes once put16 has stored it, marks a letter that starts no entry.
  for (int i = 0; i < 30; ++i) roots[i] = -1;
  // One sub-trie per first letter.
  std::map<int, std::vector<Node>> subs;
  for (const TrieEntry& e : entries) {
    std::string path = e.text;
    if (backward) std::reverse(path.begin(), path.end());
    if (path.empty()) continue;
    // The first letter only selects the sub-trie and is not stored in a node, so the path below
    // starts at index 1.
    std::vector<Node>& nodes = subs[hyTrieLetter(static_cast<uint8_t>(path[0]))];
    if (nodes.empty()) nodes.emplace_back();
    int at = 0;
    for (size_t i = 1; i < path.size(); ++i) {
      const auto c = static_cast<uint8_t>(path[i]);
      auto it = nodes[static_cast<size_t>(at)].kids.find(c);
      if (it == nodes[static_cast<size_t>(at)].kids.end()) {
        nodes.emplace_back();
        const int k = static_cast<int>(nodes.size()) - 1;
        // The parent is looked up again by index, since emplace_back may have moved the nodes and
        // left the iterator dangling.
        nodes[static_cast<size_t>(at)].kids[c] = k;
        at = k;
      } else {
        at = it->second;
      }
    }
    Node& n = nodes[static_cast<size_t>(at)];
    // A negative value stands for the length of the text. Zero is refused because V holds 0 for a
    // node where no entry ends.
    const int value = e.value < 0 ? static_cast<int>(e.text.size()) : e.value;
    if (value < 1 || value > 255 || e.end < 0 || e.end > 255) {
      *error = "\"";
      error->append(e.text).append("\": values 1 to 255 and ends 0 to 255");
      return false;
    }
    // The same text given twice reaches the same node, so the later entry's value and end win.
    n.terminal = true;
    n.value = value;
    n.end = e.end;
  }
  for (auto& [letter, nodes] : subs) {
    // A node with one path below it to a single end, and no end of its own on
    // the way, is written as a tail: 255, the path's letters, 0 (its value and
    // end in V). Children are made before their parents, so one pass from
    // the last node up finds every tail.
    std::vector<std::string> tail(nodes.size());
    std::vector<int> tailEnd(nodes.size(), -1);  // the node holding the end, -1: no tail
    // With "abc" alone, node 2 is the end, node 1 gets the tail "c" and node 0 the tail "bc", both
    // pointing at node 2 as their end.
    for (size_t i = nodes.size(); i-- > 0;) {
      const Node& n = nodes[i];
      if (n.terminal || n.kids.size() != 1) continue;
      const auto& [ch, k] = *n.kids.begin();
      const Node& kid = nodes[static_cast<size_t>(k)];
      if (kid.terminal && kid.kids.empty()) {
        tail[i] = std::string(1, static_cast<char>(ch));
        tailEnd[i] = k;
      } else if (tailEnd[static_cast<size_t>(k)] >= 0) {
        tail[i] = static_cast<char>(ch) + tail[static_cast<size_t>(k)];
        tailEnd[i] = tailEnd[static_cast<size_t>(k)];
      }
    }
    // Nodes inside a tail are not written.
    std::vector<bool> inside(nodes.size(), false);
    // Parents come first, so the longest tail claims its whole chain and the shorter tails within
    // it are dropped.
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (inside[i] || tailEnd[i] < 0) continue;
      for (int k = nodes[i].kids.begin()->second;; k = nodes[static_cast<size_t>(k)].kids.begin()->second) {
        inside[static_cast<size_t>(k)] = true;
        if (k == tailEnd[i]) break;
      }
    }
    // Lay the nodes out in order; offsets of children relative to the sub-trie's first node.
    std::vector<int> at(nodes.size());
    int size = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (inside[i]) continue;
      at[i] = size;
      // A tail takes its letters plus the 255 and the 0, so "bc" takes 4 bytes. Another node takes
      // a count byte, one byte for each kid and one more if an entry ends there.
      size += tailEnd[i] >= 0 ? 2 + static_cast<int>(tail[i].size())
                              : 1 + static_cast<int>(nodes[i].kids.size()) + (nodes[i].terminal ? 1 : 0);
    }
    // Child offsets are single bytes in V, so they can reach no further than 255 from the
    // sub-trie's start.
    if (size > 256) {
      *error = "the paths of one first letter take more than 256 bytes";
      return false;
    }
    const int base = static_cast<int>(T->size());
    roots[letter] = base;
    T->resize(static_cast<size_t>(base + size), 0);
    V->resize(static_cast<size_t>(base + size), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (inside[i]) continue;
      const Node& n = nodes[i];
      const size_t o = static_cast<size_t>(base + at[i]);
      if (tailEnd[i] >= 0) {
        const Node& e = nodes[static_cast<size_t>(tailEnd[i])];
        (*T)[o] = 255;
        std::copy(tail[i].begin(), tail[i].end(), T->begin() + static_cast<long>(o) + 1);
        (*T)[o + 1 + tail[i].size()] = 0;
        (*V)[o] = static_cast<uint8_t>(e.value);
        (*V)[o + 1] = static_cast<uint8_t>(e.end);
        continue;
      }
      const int c = static_cast<int>(n.kids.size()) + (n.terminal ? 1 : 0);
      // A count of 255 would read as the mark of a tail.
      if (c >= 255) {
        *error = "a node of more than 254 entries";
        return false;
      }
      (*T)[o] = static_cast<uint8_t>(c);
      (*V)[o] = static_cast<uint8_t>(n.terminal ? n.value : 0);
      size_t e = o + 1;
      // T holds the letter and V, at the same index, the child's offset. The child always has a
      // place in the layout: only nodes below a tail are left out, and this node is no tail.
      for (const auto& [ch, k] : n.kids) {
        (*T)[e] = ch;
        (*V)[e] = static_cast<uint8_t>(at[static_cast<size_t>(k)]);
        ++e;
      }
      // The end of an entry is a last slot with letter 0, whose V byte is the entry's end; its
      // value is already beside the count.
      if (n.terminal) {
        (*T)[e] = 0;
        (*V)[e] = static_cast<uint8_t>(n.end);
      }
    }
  }
  return true;
}

}  // namespace

// Reads one directive a line, with '#' starting a comment anywhere in it. On failure src keeps
// what the earlier lines set.
bool parseSource(const std::string& text, Source* src, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // The position here is the index into src->tries, and writeImage relies on it: 1 and 3, suffix
  // and ending, are the tries stored backward.
  static const char* trieNames[5] = {"prefix", "suffix", "compound", "ending", "cluster"};
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word)) continue;
    auto fail = [&](const std::string& why) {
      *error = "line ";
      error->append(std::to_string(lineNo)).append(": ").append(why);
      return false;
    };
    // Reads the next word of the line as CP850 bytes, so the size checks below count letters and
    // not UTF-8 bytes. False at the line's end also stops the list loops.
    auto letters = [&](std::string* out) {
      std::string t;
      if (!(ls >> t)) return false;
      if (t == "'") {
        *out = "'";
        return true;
      }
      return dictw::cp850FromUtf8(t, out);
    };
    if (word == "kind") {
      ls >> src->kind;
      if (src->kind < 25 || src->kind > 28) return fail("the rule kind is 25 to 28");
    } else if (word == "language") {
      ls >> src->language;
      if (src->language < 1 || src->language > 13) return fail("the language is 1 to 13");
    } else if (word == "max") {
      ls >> src->maxLength;
    } else if (word == "min") {
      ls >> src->minLength;
    } else if (word == "vowels" || word == "consonants" || word == "separators") {
      // The words of the line are joined, so letters may be spaced freely; a second line of the
      // same kind replaces the first.
      std::string all, t;
      while (letters(&t)) all += t;
      (word == "vowels" ? src->vowels : word == "consonants" ? src->consonants : src->separators) = all;
    } else if (word == "pair") {
      std::string t;
      int l, r;
      // The right weight stays below 100 because writeImage stores both in one number, left times
      // 100 plus right.
      if (!letters(&t) || t.size() != 2 || !(ls >> l >> r) || l < 0 || l > 327 || r < 0 || r > 99)
        return fail("pair LETTERS LEFT RIGHT: two letters, weights 0 to 327 and 0 to 99");
      src->pairs[{static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1])}] = {l, r};
    } else if (word == "vowelpair") {
      std::string t;
      int v;
      if (!letters(&t) || t.size() != 2 || !(ls >> v) || v < 0 || v > 255) return fail("vowelpair LETTERS VALUE");
      src->vowelPairs[{static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1])}] = v;
    } else if (word == "restore") {
      std::string l, ctx;
      int d;
      if (!letters(&l) || l.size() != 1) return fail("restore LETTER CONTEXT DISTANCE ...");
      std::vector<std::pair<std::string, int>> list;
      while (letters(&ctx) && (ls >> d)) {
        if (d < 0 || d > 10) return fail("a context's distance is 0 to 10");
        list.emplace_back(ctx, d);
      }
      src->restore.emplace_back(static_cast<uint8_t>(l[0]), list);
    } else {
      int k = -1;
      for (int i = 0; i < 5; ++i)
        if (word == trieNames[i]) k = i;
      if (k < 0) return fail(std::string("unknown line \"").append(word).append("\""));
      TrieEntry e;
      if (!letters(&e.text)) return fail(word + " TEXT [VALUE [END]]");
      int v;
      // Value and end are optional; what is not given keeps the TrieEntry default.
      if (ls >> v) {
        e.value = v;
        if (ls >> v) e.end = v;
      }
      src->tries[k].push_back(e);
    }
  }
  return true;
}

bool writeImage(const Source& src, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> img(7044, 0);
  const size_t n = src.consonants.size(), s = src.vowels.size();
  // The consonant weights are a square of 16-bit cells between offsets 144 and 1112: 22 consonants
  // take exactly 968 bytes.
  if (n * n * 2 > 1112 - 144) {
    *error = "more than 22 consonants";
    return false;
  }
  // The vowel square has one byte a cell and 290 bytes of room: 17 vowels take 289.
  if (s * s > 1402 - 1112) {
    *error = "more than 17 vowels";
    return false;
  }
  if (src.restore.size() > 12) {
    *error = "more than 12 restoration letters";
    return false;
  }
  put16(img, 2, src.kind);
  put16(img, 4, src.language);
  put16(img, 26, src.maxLength);
  put16(img, 28, src.minLength);
  put16(img, 140, static_cast<int>(n));
  put16(img, 142, static_cast<int>(s));
  // Classes: 0 other characters (a consonant without weights), 1.. consonants, then vowels.
  put16(img, 1658, 0x7FFF);
  int cls = 1;
  // The class table at 1402 maps a character to its class, and the table at 1658 maps the class to
  // a row of a pair square. The cast to uint8_t matters, since CP850 letters above 127 may be
  // negative as char.
  for (size_t i = 0; i < n; ++i, ++cls) {
    img[1402 + static_cast<uint8_t>(src.consonants[i])] = static_cast<uint8_t>(cls);
    put16(img, static_cast<size_t>(1658 + 2 * cls), static_cast<int>(i));
  }
  // Vowels get negative numbers, so the sign tells them from consonants. With consonants "bc" and
  // vowels "ae", b and c are classes 1 and 2 with numbers 0 and 1, a and e classes 3 and 4 with -1
  // and -2.
  for (size_t i = 0; i < s; ++i, ++cls) {
    img[1402 + static_cast<uint8_t>(src.vowels[i])] = static_cast<uint8_t>(cls);
    put16(img, static_cast<size_t>(1658 + 2 * cls), -static_cast<int>(i) - 1);
  }
  if (cls > 128) {
    *error = "more than 127 letter classes";
    return false;
  }
  // Written after the letters, so a character listed as both ends up a separator.
  for (char c : src.separators) img[1402 + static_cast<uint8_t>(c)] = 200;
  img[1402 + ' '] = 200;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) {
      // Row a, column b: the first letter picks the row. A pair without an entry gets the default
      // weights; weights 40 and 5 are stored as 4005.
      auto it = src.pairs.find({static_cast<uint8_t>(src.consonants[a]), static_cast<uint8_t>(src.consonants[b])});
      const auto w = it == src.pairs.end() ? std::make_pair(src.defaultLeft, src.defaultRight) : it->second;
      put16(img, 144 + 2 * (a * n + b), w.first * 100 + w.second);
    }
  for (size_t a = 0; a < s; ++a)
    for (size_t b = 0; b < s; ++b) {
      auto it = src.vowelPairs.find({static_cast<uint8_t>(src.vowels[a]), static_cast<uint8_t>(src.vowels[b])});
      img[1112 + a * s + b] = static_cast<uint8_t>(it == src.vowelPairs.end() ? 0 : it->second);
    }
  // Restoration letters and their context strings, from the string area's start.
  put16(img, 138, static_cast<int>(src.restore.size()));
  size_t str = 0;
  for (size_t k = 0; k < src.restore.size(); ++k) {
    img[102 + k] = src.restore[k].first;
    put16(img, 114 + 2 * k, static_cast<int>(str));
    // Each context is followed directly by its distance, with no length or zero byte. Distances of
    // 0 to 10 lie below the printable characters.
    for (const auto& [ctx, d] : src.restore[k].second) {
      if (6224 + str + ctx.size() + 1 > 7044) {
        *error = "the restoration contexts take more than 820 bytes";
        return false;
      }
      std::memcpy(img.data() + 6224 + str, ctx.data(), ctx.size());
      str += ctx.size();
      img[6224 + str++] = static_cast<uint8_t>(d);
    }
  }
  put16(img, 114 + 2 * src.restore.size(), static_cast<int>(str));
  // Tries: roots in the order prefix, suffix, compound, ending, cluster; the
  // offsets of the tables in the order prefix, suffix, compound, cluster,
  // ending. The tables go where they fit, the largest first, each into the
  // room that leaves least over: from the offsets' end up to the string
  // area, or what the restoration contexts leave of that area.
  static const int tableOrder[5] = {0, 1, 2, 4, 3};
  std::vector<uint8_t> tables[10];
  // Slot i follows the offset table's order while k is the trie's own index: the roots go by k,
  // the tables and their offsets by i. Slot 3 thus holds the cluster trie, whose roots are block
  // 4.
  for (int i = 0; i < 5; ++i) {
    const int k = tableOrder[i];
    int roots[30];
    if (!buildTrie(src.tries[k], k == 1 || k == 3, &tables[2 * i], &tables[2 * i + 1], roots, error)) return false;
    for (int l = 0; l < 30; ++l) put16(img, static_cast<size_t>(1914 + 60 * k + 2 * l), roots[l]);
  }
  int bySize[10];
  for (int i = 0; i < 10; ++i) bySize[i] = i;
  // The stable sort keeps tables of equal size in slot order, so the same source gives the same
  // image.
  std::stable_sort(bySize, bySize + 10, [&](int a, int b) { return tables[a].size() > tables[b].size(); });
  size_t roomAt[2] = {2324, 6224 + str}, roomEnd[2] = {6224, 7044};
  // T and V of one trie may land in different rooms, which works because each has its own offset.
  // A table is never split between rooms.
  for (int i : bySize) {
    const size_t need = tables[i].size();
    int r = -1;
    for (int k = 0; k < 2; ++k)
      if (roomEnd[k] - roomAt[k] >= need && (r < 0 || roomEnd[k] - roomAt[k] < roomEnd[r] - roomAt[r])) r = k;
    if (r < 0) {
      *error = "the tries take more than the image holds (";
      error->append(std::to_string(3900 + 820 - str)).append(" bytes)");
      return false;
    }
    std::copy(tables[i].begin(), tables[i].end(), img.begin() + static_cast<long>(roomAt[r]));
    // Offsets count from 2324 for both rooms. With 20 bytes of contexts, the first table in the
    // string area gets 6244 - 2324 = 3920.
    put32(img, static_cast<size_t>(2276 + 4 * i), static_cast<long>(roomAt[r] - 2324));
    roomAt[r] += need;
  }
  *out = img;
  return true;
}

bool writeUserList(std::vector<std::pair<std::string, uint32_t>> words, std::vector<uint8_t>* out,
                   std::string* error) {
  // Pairs sort by word and then mask, so of a word given twice the one with the lowest mask
  // survives.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              words.end());
  // One page exists from the start, so an empty list still gives a key page and one page with
  // count 0.
  std::vector<std::vector<std::pair<std::string, uint32_t>>> pages(1);
  int used = 0;
  for (const auto& w : words) {
    if (w.first.empty() || w.first.size() > 200) {
      *error = "\"";
      error->append(w.first).append("\": a user-list word has 1 to 200 letters");
      return false;
    }
    // The word, its 4 mask bytes and its length byte at the page's end. The limit is 511 because
    // the last byte holds the count: two 200-letter words take 410, and a third would need 615 and
    // opens a new page.
    const int need = static_cast<int>(w.first.size()) + 4 + 1;
    if (used + need > 511 && !pages.back().empty()) {
      pages.emplace_back();
      used = 0;
    }
    pages.back().push_back(w);
    used += need;
  }
  // Keys take 4 bytes a page, so 127 pages use 508 bytes and at least one slot of 0xFF remains
  // after the last key.
  if (pages.size() > 127) {
    *error = "more than 127 pages of words";
    return false;
  }
  out->assign(512 * (pages.size() + 1), 0);
  std::fill(out->begin(), out->begin() + 512, 0xFF);
  for (size_t p = 0; p < pages.size(); ++p) {
    uint8_t* key = out->data() + 4 * p;
    // The key is the first four letters of the page's first word, padded with zeros when the word
    // is shorter.
    std::memset(key, 0, 4);
    if (p > 0 || !pages[p].empty())
      std::memcpy(key, pages[p].empty() ? "" : pages[p][0].first.data(), std::min<size_t>(4, pages[p][0].first.size()));
    uint8_t* pg = out->data() + 512 * (p + 1);
    const int c = static_cast<int>(pages[p].size());
    int at = 0;
    for (int i = 0; i < c; ++i) {
      const auto& [w, mask] = pages[p][static_cast<size_t>(i)];
      std::memcpy(pg + at, w.data(), w.size());
      at += static_cast<int>(w.size());
      for (int b = 0; b < 4; ++b) pg[at++] = static_cast<uint8_t>((mask >> (24 - 8 * b)) & 0xFF);
      // The lengths stand just before the count, in word order, and include the mask: with 3 words
      // they are at 508 to 510, and a 6-letter word has 10.
      pg[511 - c + i] = static_cast<uint8_t>(w.size() + 4);
    }
    pg[511] = static_cast<uint8_t>(c);
  }
  if (pages[0].empty()) std::memset(out->data(), 0, 4);
  return true;
}

bool writeExceptions(ExcSource src, std::vector<uint8_t>* out, std::string* error) {
  // Letters are coded 1 to A - 1, which leaves 0 free as filler and terminator.
  const int A = static_cast<int>(src.alphabet.size()) + 1;
  if (A < 4 || A > 36) {
    *error = "an exception alphabet has 3 to 35 characters";
    return false;
  }
  if (src.endings.size() > 9) {
    *error = "more than nine ending entries";
    return false;
  }
  if (src.substitution.size() % 2 || src.substitution.size() > 60) {
    *error = "substitutions come in pairs, at most 30";
    return false;
  }
  // The mark that ends a word. F / 4 is A + 20, at most 56, so it lies above the letter codes and
  // still fits 6 bits; 26 letters give A = 27 and F = 188.
  const int F = 4 * (A + 20);
  auto code = [&](const std::string& w, std::string* c) {
    c->clear();
    for (char ch : w) {
      const size_t at = src.alphabet.find(ch);
      if (at == std::string::npos) {
        *error = "\"";
        error->append(w).append("\": a character outside the alphabet");
        return false;
      }
      c->push_back(static_cast<char>(at + 1));
    }
    return true;
  };
  std::vector<std::pair<std::string, uint32_t>> coded;
  for (const auto& [w, m] : src.words) {
    std::string c;
    if (!code(w, &c)) return false;
    if (c.empty() || c.size() > 50) {
      *error = "\"";
      error->append(w).append("\": an exception word has 1 to 50 letters");
      return false;
    }
    coded.emplace_back(c, m);
  }
  // Sorted by code, so the order is that of the alphabet string and not of the character bytes.
  std::sort(coded.begin(), coded.end());
  // Blocks of 256 bytes.
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::string> keys;
  dictw::BitWriter bw;
  std::string prev;
  auto flush = [&]() {
    bw.bytes.resize(256, 0);
    blocks.push_back(bw.bytes);
    bw = dictw::BitWriter{};
  };
  for (const auto& [c, m] : coded) {
    // Only words of 4 letters or more carry mask bits, at most 16. Bit 0 of the mask is dropped:
    // an 8-letter word writes bits 1 to 5.
    const int g = std::min(static_cast<int>(c.size()) - 3, 16);
    const uint32_t extra = g > 0 ? (m >> 1) & ((1u << g) - 1u) : 0;
    // Letters shared with the word before, at most 31, are written as a count. After "abcd",
    // "abce" takes 6 bits for the count 3, 6 for the last letter, 8 for F and 1 mask bit, 21 in
    // all.
    size_t p = 0;
    if (!keys.empty() && bw.bits > 0)
      while (p < prev.size() && p < c.size() && p < 31 && prev[p] == c[p]) ++p;
    const long first = bw.bits == 0 ? 1 : 0;
    long need = (first ? 0 : 6) + 6L * static_cast<long>(c.size() - p) + 8 + (g > 0 ? g : 0);
    // The extra 6 bits keep room after the last word of a block, which flush fills with zeros. A
    // word that does not fit starts the next block.
    if (!first && bw.bits + need + 6 > 256 * 8) {
      flush();
      p = 0;
      need = 6L * static_cast<long>(c.size()) + 8 + (g > 0 ? g : 0);
    }
    // The first word of a block has no count and is written whole, so a block can be decoded
    // without the one before. It is also the block's key.
    if (bw.bits == 0) {
      keys.push_back(c);
      p = 0;
    } else {
      bw.put(static_cast<unsigned>(p), 6);
    }
    for (size_t i = p; i < c.size(); ++i) bw.put(static_cast<uint8_t>(c[i]), 6);
    bw.put(static_cast<unsigned>(F), 8);
    if (g > 0) bw.put(extra, g);
    prev = c;
  }
  // Without words one block of zeros is still written, and the next line gives it a key, so keys
  // and blocks stay equal in number.
  if (bw.bits > 0 || blocks.empty()) flush();
  if (keys.empty()) keys.push_back(std::string(1, '\x01'));
  if (blocks.size() > 64) {
    *error = "more than 64 blocks of exception words";
    return false;
  }
  // Section 1: the substitutions, then the block keys; section 2 their offsets.
  std::vector<uint8_t> s1;
  s1.push_back(static_cast<uint8_t>(src.substitution.size()));
  for (char ch : src.substitution) s1.push_back(static_cast<uint8_t>(ch));
  std::vector<int> offs;
  // Offsets count from the start of section 1, length byte included: with 2 substitution bytes the
  // first key is at 3.
  for (const std::string& k : keys) {
    offs.push_back(static_cast<int>(s1.size()));
    s1.insert(s1.end(), k.begin(), k.end());
    s1.push_back(0);
  }
  if (s1.size() > 400) {
    *error = "the substitutions and block keys take more than 400 bytes";
    return false;
  }
  std::vector<uint8_t> f(256, 0);
  put16(f, 12, A);
  put16(f, 14, F);
  put16(f, 20, 6);
  put16(f, 22, static_cast<int>(src.endings.size()));
  put16(f, 24, static_cast<int>(s1.size()));
  put16(f, 26, static_cast<int>(offs.size()));
  put16(f, 28, 1);
  put16(f, 30, 1);
  for (size_t n = 0; n < src.endings.size(); ++n) {
    std::string e, r;
    if (!code(src.endings[n].ending, &e) || !code(src.endings[n].replacement, &r)) return false;
    if (e.size() > 4 || r.size() > 4) {
      *error = "an ending or its replacement of more than 4 letters";
      return false;
    }
    // Ten bytes an entry: 4 for the ending, 4 for the replacement, 2 for the kind. Shorter texts
    // stay padded with zeros, which are no letter's code.
    std::memcpy(f.data() + 40 + 10 * n, e.data(), e.size());
    std::memcpy(f.data() + 40 + 10 * n + 4, r.data(), r.size());
    put16(f, 40 + 10 * n + 8, src.endings[n].kind);
  }
  std::memcpy(f.data() + 40 + 90, src.alphabet.data(), src.alphabet.size());
  f.insert(f.end(), s1.begin(), s1.end());
  for (int o : offs) {
    f.push_back(static_cast<uint8_t>(o & 0xFF));
    f.push_back(static_cast<uint8_t>(o >> 8));
  }
  // Must be taken here, when the file ends exactly where section 3 begins.
  put32(f, 36, static_cast<long>(f.size()));
  f.push_back(0);  // section 3: one empty suffix string
  f.push_back(0);  // section 4: its offset
  f.push_back(0);
  // Rounded up to whole 256-byte units, so the header can give the first block as a unit number:
  // 293 bytes give 2, and the blocks start at 512.
  const size_t firstBlock = (f.size() + 255) / 256;
  put16(f, 34, static_cast<int>(firstBlock));
  f.resize(firstBlock * 256, 0);
  for (const auto& b : blocks) f.insert(f.end(), b.begin(), b.end());
  *out = f;
  return true;
}

// Learns weights from words whose break points are known, a point p meaning a break before letter
// p. Points outside the word are ignored.
void derivePairs(const std::vector<std::pair<std::string, std::vector<int>>>& words, Source* src) {
  struct Count {
    long total = 0, between = 0, before = 0;
  };
  std::map<std::pair<uint8_t, uint8_t>, Count> cons, vows;
  auto isVowel = [&](uint8_t c) { return src->vowels.find(static_cast<char>(c)) != std::string::npos; };
  auto isCons = [&](uint8_t c) { return src->consonants.find(static_cast<char>(c)) != std::string::npos; };
  for (const auto& [w, points] : words) {
    std::vector<bool> brk(w.size() + 1, false);
    for (int p : points)
      if (p >= 0 && p <= static_cast<int>(w.size())) brk[static_cast<size_t>(p)] = true;
    for (size_t i = 1; i + 2 < w.size(); ++i) {
      const auto a = static_cast<uint8_t>(w[i]), b = static_cast<uint8_t>(w[i + 1]);
      // Consonant pairs count only between two vowels. In "winter" with a break at 3, i = 2 finds
      // "nt" between i and e and counts a break between them.
      if (isVowel(static_cast<uint8_t>(w[i - 1])) && isCons(a) && isCons(b) && isVowel(static_cast<uint8_t>(w[i + 2]))) {
        Count& c = cons[{a, b}];
        ++c.total;
        if (brk[i + 1]) ++c.between;
        if (brk[i]) ++c.before;
      }
      if (isVowel(a) && isVowel(b)) {
        Count& c = vows[{a, b}];
        ++c.total;
        if (brk[i + 1]) ++c.between;
      }
    }
  }
  for (const auto& [pair, c] : cons) {
    // Pairs seen fewer than three times are left to the defaults, and weights the source already
    // has are not replaced.
    if (c.total < 3 || src->pairs.count(pair)) continue;
    const double split = static_cast<double>(c.between) / static_cast<double>(c.total);
    const double onset = static_cast<double>(c.before) / static_cast<double>(c.total);
    // Lower weights mean more breaks between the letters. Of 4 cases with 3 breaks between and 1
    // before, left is 40 * 0.25 = 10 and right is 30 * 0.25 = 7.5, rounded to 8.
    int left = static_cast<int>(std::lround(40.0 * (1.0 - split)));
    // Keeps 0 for pairs that broke between the letters every time: 99 of 100 would round to 0 and
    // becomes 1.
    if (left == 0 && c.between < c.total) left = 1;
    const int right = static_cast<int>(std::lround(30.0 * onset));
    src->pairs[pair] = {left, right};
  }
  for (const auto& [pair, c] : vows) {
    if (c.total < 3 || src->vowelPairs.count(pair)) continue;
    // More than half must break: 2 of 3 gives 2, but 2 of 4 gives 0.
    src->vowelPairs[pair] = 2 * c.between > c.total ? 2 : 0;
  }
}

}  // namespace hyw
