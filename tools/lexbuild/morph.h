// What a hunspell dictionary with morphological fields (a .dic and its .aff,
// as Debian's hunspell-fr installs them) says about each word form: a verb
// form, a verb form of the first person singular, a form whose every other
// reading is a plural. The lexicon builder turns that into word classes.
// Only the suffix rules are expanded (one level, prefixes left out): the
// forms a word list holds are what is looked up, never generated from here.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

namespace lexw {

// Readings of one form, or-ed.
enum : uint8_t {
  kMorphVerb = 1,         // a reading as a verb form
  kMorphFirstPerson = 2,  // ... of the first person singular
  kMorphOther = 4,        // a reading that is no verb form
  kMorphSingular = 8,     // ... that is not a plural only
};

struct Morphology {
  std::unordered_map<std::string, uint8_t> forms;  // UTF-8 form as hunspell spells it
  // The readings of a listed form: the form as listed, else with its first
  // letter in lower case; 0 when the dictionary does not know it.
  uint8_t of(const std::string& utf8) const;
};

// Reads DIC with the suffix rules of AFF. False with *error set.
bool readMorphology(const std::string& dicPath, const std::string& affPath, Morphology* out, std::string* error);

}  // namespace lexw
