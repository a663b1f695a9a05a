// Test support for the linguistic engines: lexicons made by the program's own
// lexicon writer from small committed word lists, a private installation
// folder whose dicts/ holds them, and the word processor's texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lingo/packed.h"
#include "lingo/spell.h"
#include "supervisor/tables/overlay.h"
#include "tools/lexbuild/lexwrite.h"

namespace lingo_test {

// The language table source of language 1, as the build reads it.
const lexw::Language& language1();
// Language 1's source with extra lines of the language-table source.
lexw::Language languageWith(const std::string& extra);
std::vector<uint8_t> makeLexiconIn(const lexw::Language& lang, const std::vector<lexw::Word>& words,
                                   const lexw::Options& opt = {});
// The lines of a committed word list of tests/lingo/data.
std::vector<std::string> dataLines(const std::string& name);
// Words in code form, sorted and merged, from listed words.
std::vector<lexw::Word> wordsOf(const std::vector<std::string>& lines);
// A lexicon file from listed words; fails the test when refused.
std::vector<uint8_t> makeLexicon(const std::vector<std::string>& lines, const lexw::Options& opt = {});
std::vector<uint8_t> makeLexiconOf(const std::vector<lexw::Word>& words, const lexw::Options& opt = {});
// The code form of a typed word (language 1).
std::string codesOf(const std::string& utf8);

// The parts of a lexicon file that the packed-list decoders need.
struct LexView {
  std::vector<uint8_t> bytes;
  PackCoding coding{};
  int blocks = 0;   // N (the index size)
  int blockSize = 0;
  std::vector<uint8_t> pairs;
  std::vector<uint16_t> keys;  // 2 per block
  std::vector<uint16_t> nums;
  explicit LexView(std::vector<uint8_t> file);
  const uint8_t* block(int b) const { return bytes.data() + static_cast<size_t>(b + 1) * blockSize; }
  // Block b's key text (group bytes first), zero-terminated.
  std::string keyText(int b) const;
};

// A private installation: dicts/ for the lexicons, the temporary folder and
// the word processor's texts. Resets the linguistic state on both ends.
class LingoInstall {
 public:
  LingoInstall();
  ~LingoInstall();
  std::string root;
  // Writes dicts/<base>.lex.
  void putLexicon(const std::string& base, const std::vector<uint8_t>& bytes) const;
  std::string dictPath(const std::string& base) const;
  char workName[LING_WORK_NAME_SIZE] = {};

 private:
  Overlay texts_{};
  const char* savedInstall_;
  std::string savedRuntime_;
  bool hadRuntime_;
};

// The installed lexicon of language 1 (the build's american.lex) in a private
// installation, the spelling service opened on it; skipped when the build
// made no lexicon.
class LingoAmericanInstalled : public ::testing::Test {
 protected:
  LingoInstall inst;
  int16_t lang1 = 1;
  void SetUp() override;
};

// Closes and ends the spelling service and clears the linguistic state.
void lingoReset();

// Checks one word (Windows-1252) after forgetting the previous one.
SpellCheckResult check(const char* text);

}  // namespace lingo_test
