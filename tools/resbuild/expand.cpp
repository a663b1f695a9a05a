// The text expansion table of an overlay: the words that one-byte codes of
// help and description texts stand for. Stored as a 16-bit word before the
// table (the count of its entries), then entry 0 = the base index b of the
// one-byte codes, entries 1.. = offsets from the table's start (entry 0) to
// the zero-ended words, then the words.
#include <set>

#include "core/bytes.h"
#include "resbuild.h"

bool rbReadExpansion(const std::string& path, std::vector<uint8_t>& out) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  long base = -1;
  std::vector<std::string> words;
  std::set<std::string> seen;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    if (ln.fields[0].text == "base" && !ln.fields[0].quoted) {
      if (ln.fields.size() != 2 || base >= 0 || !rbParseInt(ln.fields[1].text, 1, 255, base)) {
        rbError(src.path, ln.number, "\"base\" takes the index 1..255 of the first one-byte word, once");
        ok = false;
      }
      continue;
    }
    std::string w;
    if (ln.fields.size() != 1 || !rbFieldText(src, ln, 0, w) || w.empty()) {
      if (ln.fields.size() != 1) rbError(src.path, ln.number, "a line holds one word (quote it when it has blanks)");
      ok = false;
      continue;
    }
    if (!seen.insert(w).second) {
      rbError(src.path, ln.number, "word \"%s\" is given twice", w.c_str());
      ok = false;
    }
    if (words.size() == 255) {
      rbError(src.path, ln.number, "at most 255 words fit: a code's argument is one byte");
      ok = false;
    }
    words.push_back(w);
  }
  if (base < 0) {
    rbError(src.path, src.lastLine, "the table gives no base (base N)");
    ok = false;
  }
  if (!ok) return false;
  size_t entries = words.size() + 1;
  out.assign(2 + 2 * entries, 0);
  memPutShort(out.data(), static_cast<int>(entries));
  memPutShort(out.data() + 2, static_cast<int>(base));
  for (size_t i = 0; i < words.size(); ++i) {
    size_t off = out.size() - 2;
    if (off > 0xFFFF) {
      rbError(src.path, src.lastLine, "the words pass the 64 KiB that 16-bit offsets reach");
      return false;
    }
    memPutShort(out.data() + 2 + 2 * (i + 1), static_cast<int>(off));
    out.insert(out.end(), words[i].begin(), words[i].end());
    out.push_back(0);
  }
  return true;
}
