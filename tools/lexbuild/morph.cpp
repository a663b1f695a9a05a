// The readings of word forms from a hunspell dictionary with morphological
// fields: each entry and each form its suffix rules make, with the fields of
// the entry and of the rule (po:v... a verb, po:1sg the first person
// singular, is:pl a plural, is:sg and is:inv not only a plural).
#include "tools/lexbuild/morph.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace lexw {
namespace {

// Builds the table from each word form to the or-ed readings it can have, out of a hunspell
// dictionary and its suffix rules. readMorphology first reads the whole .aff into rules grouped by
// flag, since the .dic can only be split and expanded once the flag format and rules are known.
// Each entry then passes through its flags' rules, and every form made, plus the bare root where
// allowed, is merged into Morphology::forms. Matching and stripping work on code points, so an
// accented letter counts as one; the keys go back to UTF-8, which Morphology::of looks up.
std::u32string morphDecode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || i + static_cast<size_t>(more) >= s.size() + (more ? 0 : 1)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t u = more == 0 ? c : more == 1 ? (c & 0x1Fu) : more == 2 ? (c & 0x0Fu) : (c & 0x07u);
    for (int k = 1; k <= more; ++k) u = (u << 6) | (static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) & 0x3Fu);
    out.push_back(u);
    i += static_cast<size_t>(more) + 1;
  }
  return out;
}

// Inverse of morphDecode for well-formed text: U+00E9 takes the two-byte branch and gives C3 A9.
std::string morphEncode(const std::u32string& s) {
  std::string out;
  for (char32_t u : s) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// One element of a rule's condition: any character, or a set (or its
// complement).
struct MorphCond {
  // `any` overrides the other two; a plain letter is stored as a set of one.
  bool any = false, negated = false;
  std::u32string set;
  bool matches(char32_t c) const {
    if (any) return true;
    const bool in = set.find(c) != std::u32string::npos;
    return negated ? !in : in;
  }
};

// One SFX line: a root that ends in `strip` and whose last cond.size() characters satisfy `cond`
// gives a form with `strip` replaced by `add`.
struct MorphSuffix {
  std::u32string strip, add;
  std::vector<MorphCond> cond;
  uint8_t fields = 0;  // the readings its fields give (kMorph... of this rule)
  bool plural = false, notPlural = false, firstPerson = false;
};

// Gives one element per character the condition covers, so the result's size is also the length of
// root ending it tests: "[^ae]l" gives two elements, not six.
std::vector<MorphCond> morphCondition(const std::u32string& c) {
  std::vector<MorphCond> out;
  for (size_t i = 0; i < c.size(); ++i) {
    MorphCond it;
    if (c[i] == U'.') {
      it.any = true;
    } else if (c[i] == U'[') {
      size_t j = i + 1;
      if (j < c.size() && c[j] == U'^') {
        it.negated = true;
        ++j;
      }
      while (j < c.size() && c[j] != U']') it.set.push_back(c[j++]);
      // Leaves i on the closing bracket, which the loop's ++i steps over; an unclosed set runs to
      // the end and ends the loop.
      i = j;
    } else {
      it.set.push_back(c[i]);
    }
    out.push_back(it);
  }
  return out;
}

// The morphological fields of a line from token `from` on.
void morphFields(const std::vector<std::string>& toks, size_t from, bool* verb, bool* firstPerson, bool* plural,
                bool* notPlural) {
  // Flags are only ever set here, never cleared, so the caller must start them at false.
  for (size_t i = from; i < toks.size(); ++i) {
    const std::string& t = toks[i];
    // The size test guards t[4]: "po:v1" counts as a verb, a bare "po:v" does not.
    if (t.size() > 4 && t.compare(0, 4, "po:v") == 0 && t[4] >= '0' && t[4] <= '9') *verb = true;
    else if (t == "po:1sg") *firstPerson = true;
    else if (t == "is:pl") *plural = true;
    else if (t == "is:sg" || t == "is:inv") *notPlural = true;
  }
}

enum class MorphFlagKind { Char, Long, Num };

std::vector<std::string> morphFlags(const std::string& s, MorphFlagKind kind) {
  std::vector<std::string> out;
  if (kind == MorphFlagKind::Long) {
    // Two bytes a flag: "AaBb" gives "Aa" and "Bb"; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(s.substr(i, 2));
  } else if (kind == MorphFlagKind::Num) {
    std::stringstream ss(s);
    for (std::string f; std::getline(ss, f, ',');) out.push_back(f);
  } else {
    // One character a flag (a UTF-8 character whole).
    for (size_t i = 0; i < s.size();) {
      size_t n = 1;
      const auto c = static_cast<uint8_t>(s[i]);
      if (c >= 0xF0) n = 4;
      else if (c >= 0xE0) n = 3;
      else if (c >= 0xC0) n = 2;
      out.push_back(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::string> morphTokens(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream ls(line);
  for (std::string t; ls >> t;) out.push_back(t);
  return out;
}

}  // namespace

// The exact spelling wins outright; its readings are not merged with those of the lower-case form.
// Only an initial A to Z is lowered, so a capital with an accent is looked up as listed only.
uint8_t Morphology::of(const std::string& utf8) const {
  auto it = forms.find(utf8);
  if (it != forms.end()) return it->second;
  if (!utf8.empty() && utf8[0] >= 'A' && utf8[0] <= 'Z') {
    std::string lower = utf8;
    lower[0] = static_cast<char>(lower[0] + 32);
    it = forms.find(lower);
    if (it != forms.end()) return it->second;
  }
  return 0;
}

// Readings are or-ed into what *out already holds; it is not cleared first.
bool readMorphology(const std::string& dicPath, const std::string& affPath, Morphology* out, std::string* error) {
  std::ifstream aff(affPath, std::ios::binary), dic(dicPath, std::ios::binary);
  if (!aff || !dic) {
    *error = "cannot read " + (!aff ? affPath : dicPath);
    return false;
  }
  MorphFlagKind kind = MorphFlagKind::Char;
  std::string needAffix;
  std::unordered_map<std::string, std::vector<MorphSuffix>> suffixes;
  for (std::string line; std::getline(aff, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> t = morphTokens(line);
    if (t.empty()) continue;
    if (t[0] == "FLAG" && t.size() > 1) {
      // Decides only how the flags of .dic entries are split; the rules keep their flag as the
      // .aff writes it.
      kind = t[1] == "long" ? MorphFlagKind::Long : t[1] == "num" ? MorphFlagKind::Num : MorphFlagKind::Char;
    } else if (t[0] == "NEEDAFFIX" && t.size() > 1) {
      // An entry with this flag is no word by itself: its suffixed forms are recorded, its root is
      // not.
      needAffix = t[1];
    } else if (t[0] == "SFX" && t.size() >= 5) {
      // An entry: flag, letters stripped, letters added (with continuation
      // flags after a slash), condition, fields.
      MorphSuffix s;
      const std::string add = t[3].substr(0, t[3].find('/'));
      s.strip = t[2] == "0" ? U"" : morphDecode(t[2]);
      s.add = add == "0" ? U"" : morphDecode(add);
      s.cond = morphCondition(morphDecode(t[4]));
      bool verb = false;
      morphFields(t, 5, &verb, &s.firstPerson, &s.plural, &s.notPlural);
      suffixes[t[1]].push_back(std::move(s));
    }
  }
  // Adds one reading to a form. A non-verb marked is:pl alone gives 4; unmarked, or also marked
  // is:sg or is:inv, it gives 4 + 8 = 12. As bits are or-ed, one such reading is enough to keep a
  // form from counting as plural only.
  auto note = [&](const std::u32string& form, bool verb, bool firstPerson, bool plural, bool notPlural) {
    uint8_t bits = verb ? kMorphVerb : kMorphOther;
    if (verb && firstPerson) bits |= kMorphFirstPerson;
    if (!verb && (!plural || notPlural)) bits |= kMorphSingular;
    out->forms[morphEncode(form)] |= bits;
  };
  std::string line;
  std::getline(dic, line);  // the number of entries
  out->forms.reserve(1u << 20);
  for (; std::getline(dic, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> t = morphTokens(line);
    if (t.empty()) continue;
    // The word and its flags: a slash not written "\/" starts the flags.
    std::string word, flags;
    {
      const std::string& w = t[0];
      size_t i = 0;
      for (; i < w.size(); ++i) {
        // "km\/h/S" gives the word "km/h" and the flags "S"; a slash in first place belongs to the
        // word.
        if (w[i] == '\\' && i + 1 < w.size() && w[i + 1] == '/') {
          word += '/';
          ++i;
        } else if (w[i] == '/' && i > 0) {
          break;
        } else {
          word += w[i];
        }
      }
      // i stops short of the end only when the loop broke at the slash before the flags.
      if (i < w.size()) flags = w.substr(i + 1);
    }
    bool verb = false, firstPerson = false, plural = false, notPlural = false;
    morphFields(t, 1, &verb, &firstPerson, &plural, &notPlural);
    const std::vector<std::string> fl = morphFlags(flags, kind);
    const std::u32string root = morphDecode(word);
    bool bare = true;
    for (const std::string& f : fl) {
      if (f == needAffix) bare = false;
      auto it = suffixes.find(f);
      // Flags without suffix rules, prefix flags among them, add no forms.
      if (it == suffixes.end()) continue;
      for (const MorphSuffix& s : it->second) {
        // Keeps the unsigned subtractions below from wrapping when the root is shorter than the
        // ending.
        if (s.cond.size() > root.size() || s.strip.size() > root.size()) continue;
        if (root.compare(root.size() - s.strip.size(), s.strip.size(), s.strip) != 0) continue;
        bool ok = true;
        // The condition is tested on the root before stripping. With strip "l", add "ux" and
        // condition "al", "cheval" is tested at letters 4 and 5 (from 0), cut to "cheva" and
        // becomes "chevaux".
        for (size_t k = 0; k < s.cond.size() && ok; ++k) ok = s.cond[k].matches(root[root.size() - s.cond.size() + k]);
        if (!ok) continue;
        // Marks of entry and rule are joined, so is:sg or is:inv on either side outweighs is:pl on
        // the other; the verb mark is the entry's.
        note(root.substr(0, root.size() - s.strip.size()) + s.add, verb, firstPerson || s.firstPerson,
             plural || s.plural, notPlural || s.notPlural);
      }
    }
    // Waits until all flags are seen, as the one that bars the bare root may stand anywhere among
    // them.
    if (bare) note(root, verb, firstPerson, plural, notPlural);
  }
  if (out->forms.empty()) {
    *error = dicPath + " holds no words";
    return false;
  }
  return true;
}

}  // namespace lexw
