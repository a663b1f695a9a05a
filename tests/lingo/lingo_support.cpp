// Test support for the linguistic engines (see lingo_support.h). The lexicon
// writer of the build's own tool is compiled in, so fixtures are made the way
// the installed lexicons are.
#include "tests/lingo/lingo_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>

#include "core/bytes.h"
#include "core/file.h"
#include "lingo/hyph.h"
#include "supervisor/keys/msgshow.h"
#include "tools/lexbuild/lexwrite.cpp"
#include "tools/lexbuild/morph.cpp"
#include "tests/common/need_tool.h"

namespace fs = std::filesystem;

namespace lingo_test {

// The newline put before extra keeps it off the last line of american.txt should that line lack an
// ending. The text is parsed afresh on each call, so added directives do not reach the shared
// language1().
lexw::Language languageWith(const std::string& extra) {
  std::ifstream in(KORVE_SOURCE_ROOT "/resources/dicts/american.txt");
  std::stringstream ss;
  ss << in.rdbuf() << "\n" << extra;
  lexw::Language l;
  std::string error;
  EXPECT_TRUE(lexw::parseLanguage(ss.str(), &l, &error)) << error;
  return l;
}

std::vector<uint8_t> makeLexiconIn(const lexw::Language& lang, const std::vector<lexw::Word>& words,
                                   const lexw::Options& opt) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(lexw::write(lang, words, opt, &out, &error)) << error;
  return out;
}

// Parsed on the first call and kept for the rest of the process, so the reference stays valid. A
// parse error fails the test that made that first call; later callers get the same cached result
// without a new failure.
const lexw::Language& language1() {
  static const lexw::Language lang = [] {
    std::ifstream in(KORVE_SOURCE_ROOT "/resources/dicts/american.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    lexw::Language l;
    std::string error;
    if (!lexw::parseLanguage(ss.str(), &l, &error)) ADD_FAILURE() << error;
    return l;
  }();
  return lang;
}

std::vector<std::string> dataLines(const std::string& name) {
  std::ifstream in(std::string(KORVE_TEST_DATA) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

std::vector<lexw::Word> wordsOf(const std::vector<std::string>& lines) {
  std::vector<lexw::Word> words;
  std::string error;
  EXPECT_TRUE(lexw::prepareWords(language1(), lines, &words, &error)) << error;
  return words;
}

std::vector<uint8_t> makeLexiconOf(const std::vector<lexw::Word>& words, const lexw::Options& opt) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(lexw::write(language1(), words, opt, &out, &error)) << error;
  return out;
}

std::vector<uint8_t> makeLexicon(const std::vector<std::string>& lines, const lexw::Options& opt) {
  return makeLexiconOf(wordsOf(lines), opt);
}

// Folds and encodes with the writer's own functions, so the result can be compared directly with
// Word::codes or handed to the lookup.
std::string codesOf(const std::string& utf8) {
  std::string folded, error;
  int cc = 0;
  EXPECT_TRUE(lexw::foldListed(language1(), utf8, &folded, &cc, &error)) << error;
  return lexw::encode(language1(), folded);
}

// Reads the header, then walks the resident part in file order: a table of alpha x alpha shorts,
// two key shorts per block, one number short per block, the suffix pool, the pair table. With
// alpha 30 and 5 blocks, the keys start 1800 bytes in, the numbers 20 bytes later and the suffix
// pool 10 after that.
LexView::LexView(std::vector<uint8_t> file) : bytes(std::move(file)) {
  const uint8_t* h = bytes.data();
  const int a = memGetShort(h + 12);
  blocks = memGetShort(h + 14);
  blockSize = memGetShort(h + 46);
  const long r = memGetLong(h + 20);
  const int suffixLen = memGetShort(h + 24), pairLen = memGetShort(h + 30);
  long at = r + 2L * a * a;
  for (int i = 0; i < 2 * blocks; ++i) keys.push_back(memGetUShort(h + at + 2 * i));
  at += 4L * blocks;
  // Read unsigned, as the running numbers wrap past 65535; a smaller number after a larger one
  // marks the wrap.
  for (int i = 0; i < blocks; ++i) nums.push_back(memGetUShort(h + at + 2 * i));
  at += 2L * blocks + suffixLen;
  pairs.assign(h + at, h + at + pairLen);
  coding.alpha = static_cast<int16_t>(a);
  coding.prefixWidth = 6;
  coding.firstFinal = memGetShort(h + 52);
  // Borrowed from the pairs member, which must stay unresized for as long as coding is used.
  coding.pairs = pairs.data();
  coding.pairLen = static_cast<int16_t>(pairLen);
  coding.extraBits = static_cast<int16_t>(h[8] & 0x0F);
  coding.blockSize = static_cast<int16_t>(blockSize);
}

// Each key packs three codes as digits in base alpha, and a zero code ends the text. With alpha
// 30, a first key of 3750 gives 3750 / 900 = 4, then 125 % 30 = 5, then 0, so the result is the
// two raw codes 4 and 5, not letters.
std::string LexView::keyText(int b) const {
  const int a = coding.alpha;
  const long k1 = keys[2 * b], k2 = keys[2 * b + 1];
  const long c[6] = {k1 / (a * a) % a, k1 / a % a, k1 % a, k2 / (a * a) % a, k2 / a % a, k2 % a};
  std::string s;
  for (int i = 0; i < 6 && c[i]; ++i) s += static_cast<char>(c[i]);
  return s;
}

// The services are shut down while lingState still describes them, and only then is it
// overwritten. Callers that go on to open a lexicon call lingSetWorkName again afterwards.
void lingoReset() {
  if (lingState.spellReady) {
    saScClose();
    saScTerm();
  }
  // A hyphenation service a test left running is ended too: a later start
  // would otherwise replace its state and leak it.
  if (lingState.hyReady) saHyTerm();
  lingState = LingState{};
}

LingoInstall::LingoInstall() {
  char tmpl[] = "/tmp/kvlingoXXXXXX";
  root = mkdtemp(tmpl);
  fs::create_directories(root + "/dicts");
  fs::create_directories(root + "/run");
  fs::permissions(root + "/run", fs::perms::owner_all);
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  hadRuntime_ = rt != nullptr;
  if (rt) savedRuntime_ = rt;
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  savedInstall_ = sysInstallPath;
  // sysInstallPath keeps only a raw pointer, so the string must outlive this constructor. It is
  // shared by all instances, which therefore must not overlap.
  static std::string install;
  install = root + "/";
  sysInstallPath = install.c_str();
  EXPECT_TRUE(ovOpen(&texts_, KORVE_BUILD_ROOT "/zqsys/kvword.qov"));
  EXPECT_EQ(ovLoad(&texts_, 1), 1);
  ovSetModule(&texts_);
  msgEnabled = 0;
  lingoReset();
  lingSetWorkName(workName);
}

// The engines are closed first, while the texts, install path and runtime folder they were started
// with are still in place.
LingoInstall::~LingoInstall() {
  lingoReset();
  msgEnabled = 1;
  // The module is deselected before its storage is freed, so no current module points at released
  // texts.
  ovSetModule(nullptr);
  ovFree(&texts_);
  sysInstallPath = savedInstall_;
  if (hadRuntime_) setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root, ec);
}

std::string LingoInstall::dictPath(const std::string& base) const { return root + "/dicts/" + base + ".lex"; }

void LingoInstall::putLexicon(const std::string& base, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(dictPath(base), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Forgetting the previous word makes each check independent of the one before, and returning by
// value keeps the result apart from whatever saScVerify points to.
SpellCheckResult check(const char* text) {
  saScForgetWord();
  return *saScVerify(text);
}

void LingoAmericanInstalled::SetUp() {
  const std::string built = KORVE_BUILD_ROOT "/dicts/american.lex";
  std::ifstream in(built, std::ios::binary);
  if (!in) KORVE_MISSING("no " << built << " (the build had no wamerican)");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  inst.putLexicon("american", bytes);
  ASSERT_EQ(saScInit(&lang1), 1);
  ASSERT_EQ(saScOpen(), 0);
}

}  // namespace lingo_test
