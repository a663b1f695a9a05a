// Rules of particular languages through the spelling adapter, each on a
// fixture lexicon installed under that language's base name (the French
// cases on the shipped French lexicon too): inverted
// pronouns, elided forms and accented capitals (language 3), accent digits
// tried in words typed with capitals (languages 6, 7 and 8), capitalisation
// patterns (language 7), the capitals I and J and the stem adjustments of the
// ending rules (language 8).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/need_tool.h"
#include "tests/lingo/lingo_support.h"

namespace langrules_test {

using lingo_test::check;
using lingo_test::LingoInstall;

struct LrCase {
  const char* text;  // Windows-1252
  int code;
};

// A lexicon of the words (UTF-8) in the language source given, installed as
// the lexicon of the language.
void lrOpen(LingoInstall& inst, int language, const char* base, const lexw::Language& lang,
            const std::vector<std::string>& words) {
  std::vector<lexw::Word> coded;
  std::string error;
  ASSERT_TRUE(lexw::prepareWords(lang, words, &coded, &error)) << error;
  inst.putLexicon(base, lingo_test::makeLexiconIn(lang, coded));
  const int16_t l = static_cast<int16_t>(language);
  ASSERT_EQ(saScInit(&l), 1);
  ASSERT_EQ(saScOpen(), 0);
}

lexw::Language lrSource(const char* text) {
  lexw::Language lang;
  std::string error;
  EXPECT_TRUE(lexw::parseLanguage(text, &lang, &error)) << error;
  return lang;
}

// The French cases: inverted pronouns, elided forms, the form check and
// accented capitals. They hold on the fixture lexicon below and on the
// shipped one, whose classes come from the readings of a morphological
// dictionary.
const LrCase kFrenchCases[] = {
    {"QU'EST-CE", 0},  {"EST-CE", 0},      // accepted whole, with no such word listed
    {"C'EST", 0},      {"c'est", 0},       // the C prefix before EST
    {"c'aime", -4},                        // ... only before the forms it takes
    {"l'bateau", -4},                      // a rest beginning with a consonant other than H
    {"j'aime", 0},     {"l'hiver", 0},     // the rest checked as the word
    {"j'y", 0},        {"j'a", -1},        // one-letter rests
    {"s'il", 0},       {"s'ils", 0},       // pronouns S' takes whole
    {"aime-t-il", 0},  {"aimx-t-il", -1},  // the letter before -T-IL
    {"aime-je", 0},    {"aimt-tu", -1},    // the letters a pronoun needs
    // The form check: after J' a verb form of the first person only, and
    // no other word; after L' no plural (of its class, or by its ending);
    // a verb after an elided word that is no pronoun; an inverted pronoun
    // only after a verb; after QU' a word of class 0.
    {"j'ai", 0},       {"j'aimes", 0},     {"j'aiment", -1},  {"j'homme", -1},
    {"l'homme", 0},    {"l'hiboux", -4},   {"l'hivers", -4},  {"hivers", 0},
    {"presqu'homme", 0}, {"presqu'aime", -1}, {"homme-je", -1},
    {"qu'homme", 0},   {"qu'aime", 0},     {"qu'hiboux", -1},
    // A word of two characters after an elided word: the form check reads
    // the elision of this word, not of the one before.
    {"d'environ", 0},  {"\xE0", 0},
    // Capitals tried with accents: in capitals the e from the right, one
    // more each time; an initial capital as e acute, then a circumflex.
    {"ETE", 0},        {"Ete", -500},      {"ete", -500},
    {"Ecole", 0},      {"L'Ecole", 0},     {"ECOLE", -500},
    {"Etre", 0},       {"ETRE", -500},
};

void lrFrenchCases(const char* lexicon) {
  for (const LrCase& c : kFrenchCases) EXPECT_EQ(check(c.text).code, c.code) << c.text << " (" << lexicon << ")";
  // A user's word is also found after an elided prefix: from a dictionary's
  // memory list and from the ignore list; a word not listed stays refused.
  ASSERT_EQ(veUserAdd("ozorglub", 8, 1), 0);
  EXPECT_EQ(check("ignoblix").code, -500);
  ASSERT_EQ(saScIgnore(), 0);
  const LrCase user[] = {
      {"l'ozorglub", 0}, {"d'ozorglub", 0}, {"ozorglub", 0}, {"l'ignoblix", 0},
      {"l'ozorglubs", -500}, {"qu'ozorglubs", -500},
  };
  for (const LrCase& c : user) EXPECT_EQ(check(c.text).code, c.code) << c.text << " (" << lexicon << ")";
}

// Language 3 on a fixture whose classes mean what the form check assumes:
// verb forms (1 to 10), a plural class (21), and class 0 for the
// rest; an ending rule cuts a plural S. The capital classes are moved out
// of the way.
TEST(LingoLanguageRules, FrenchPronounsAndElision) {
  LingoInstall inst;
  const lexw::Language lang =
      lingo_test::languageWith("capital-class 14\ncapitals-class 15\nrule S _ group=1\nfinal S 0-0\nrange 1 0-0\n");
  struct {
    const char* text;
    int cls;
  } list[] = {{"aime", 1},     {"aimes", 2},  {"aiment", 6}, {"ai", 5},      {"est", 3},   {"homme", 0},
              {"hiboux", 21},  {"hiver", 0},  {"presque", 0}, {"environ", 0}, {"abcdefghijklmnop", 0},
              {"\xC3\xA9t\xC3\xA9", 0}, {"\xC3\xA9" "cole", 0}, {"\xC3\xAAtre", 0}};
  std::vector<std::string> texts;
  for (const auto& w : list) texts.emplace_back(w.text);
  std::vector<lexw::Word> words;
  std::string error;
  ASSERT_TRUE(lexw::prepareWords(lang, texts, &words, &error)) << error;
  for (lexw::Word& w : words)
    for (const auto& l : list) {
      std::vector<lexw::Word> one;
      ASSERT_TRUE(lexw::prepareWords(lang, {l.text}, &one, &error)) << error;
      if (one[0].codes == w.codes) w.cls = l.cls;
    }
  lexw::Options opt;
  opt.pairs = 10;  // final codes enough for class 21
  inst.putLexicon("french", lingo_test::makeLexiconIn(lang, words, opt));
  const int16_t l3 = 3;
  ASSERT_EQ(saScInit(&l3), 1);
  ASSERT_EQ(saScOpen(), 0);
  lrFrenchCases("fixture");
}

// The same cases on the shipped French lexicon, and the everyday forms a
// French reader expects: elided verb forms after N', J' and S', a word whose
// apostrophe is no elision, imperatives with their pronouns, and a word of
// the fullest two-letter group (stored, or found by the ending rules from
// its infinitive). What the form check refuses stays refused.
TEST(LingoLanguageRules, FrenchOnTheShippedLexicon) {
  const std::string built = KORVE_BUILD_ROOT "/dicts/french.lex";
  std::ifstream in(built, std::ios::binary);
  if (!in) KORVE_MISSING("no " << built << " (the build had no wfrench; scripts/deps.sh --test)");
  LingoInstall inst;
  inst.putLexicon("french", std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  const int16_t l3 = 3;
  ASSERT_EQ(saScInit(&l3), 1);
  ASSERT_EQ(saScOpen(), 0);
  const LrCase everyday[] = {
      {"n'est", 0},        {"n'ont", 0},          {"n'importe", 0},     {"j'ai", 0},
      {"s'il", 0},         {"s'ils", 0},          {"s'\xE9" "crit", 0}, {"aujourd'hui", 0},
      {"copiez-le", 0},    {"placez-vous", 0},    {"ex\xE9" "cutez-y", 0},
      {"d\xE9veloppement", 0}, {"d\xE9veloppons", 0}, {"red\xE9veloppassions", 0}, {"D\xE9placez-vous", 0},
      {"l'bateau", -4},    {"j'aiment", -1},      {"n'homme", -1},      {"d\xE9velopponz", -500},
  };
  for (const LrCase& c : everyday) EXPECT_EQ(check(c.text).code, c.code) << c.text;
  lrFrenchCases("shipped");
}

// Language 5 on a fixture of 32 codes whose first final code is 128, so that
// the fixed tags mean what the rules assume: 165 to 171 forms of a verb, 172
// and 174 words that take pronouns. An elided word with A, E, I or O must be a
// word and the letter after the apostrophe one of the elision letters; pronouns
// at the end are cut and the stem turned back into its verb form. Refusals are
// checked by the verifier's own result.
TEST(LingoLanguageRules, ItalianElisionAndTrailingPronouns) {
  LingoInstall inst;
  const lexw::Language lang =
      lrSource("accent \xC3\xA0 A 1 lower\naccent \xC3\xA8 E 2 lower\nelision HAEIOUY\n");
  struct {
    const char* text;
    int cls;
  } list[] = {{"DELLA", 0},   {"LA", 0},       {"ACQUA", 0},    {"PARLARE", 37}, {"VEDERE", 38},
              {"DORMIRE", 39}, {"SENTIRE", 40}, {"BERE", 41},    {"ECCO", 44},    {"ABCDEFGHIJKLMNOP", 0}};
  std::vector<lexw::Word> words;
  for (const auto& w : list) words.push_back({lexw::encode(lang, w.text), w.cls, 0});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  lexw::Options opt;
  opt.pairs = 0;  // first final code 4 x 32
  inst.putLexicon("italian", lingo_test::makeLexiconIn(lang, words, opt));
  const int16_t l5 = 5;
  ASSERT_EQ(saScInit(&l5), 1);
  ASSERT_EQ(saScOpen(), 0);
  ASSERT_EQ(lingState.ver->firstFinal, 128);
  const LrCase cases[] = {
      // Elision: a result of 0 means accepted.
      {"dell'acqua", 0},   {"l'acqua", 0},      {"dell'a", 0},     {"dell'5", 0},
      {"doll'acqua", -3},                        // no elided word DOLLA, DOLLE, DOLLI, DOLLO
      {"dell'xacqua", -2},                       // X is no elision letter
      {"dell'acqux", -500},                      // the rest checked as the word
      // Trailing pronouns.
      {"parlarci", 0},     {"parlandogli", 0},  {"vedendolo", 0},  {"dormendoci", 0},
      {"eccolo", 0},       {"eccale", 0},       {"sentitelo", 0},  {"berlo", 0},
      {"parlarxi", -500},  {"parlandolx", -500}, {"berrlo", -500}, {"vedendola", 0},
      {"mangiarci", -500},
      // Irregular capitals at the end of a part taken as small letters.
      {"AcquA", -41},      {"ecCo", -41},       {"DelLa", 0},      {"EcCo", -41},
      {"dell'AcquA", -1},  {"parlarCi", 0},  // a rest whose capitals are irregular
  };
  for (int round = 0; round < 2; ++round)
    for (const LrCase& c : cases) {
      const int code = check(c.text).code;
      if (c.code == 0) EXPECT_EQ(code, 0) << c.text << " round " << round;
      else EXPECT_EQ(lingState.ver->lastResult, c.code) << c.text << " round " << round;
    }
  // A user's word after an elided prefix.
  EXPECT_EQ(check("ozorglub").code, -500);
  ASSERT_EQ(saScIgnore(), 0);
  EXPECT_EQ(check("l'ozorglub").code, 0);
}

TEST(LingoLanguageRules, DutchAccentDigitAndTheCapitalsIJ) {
  LingoInstall inst;
  const lexw::Language lang = lrSource("accent \xC3\xAB E 4 lower\naccent \xC3\x8B E 4 upper\n");
  lrOpen(inst, 8, "dutch", lang, {"idee\xC3\xAB" "n", "ijzer", "abcdefghijklmnop"});
  const LrCase cases[] = {
      {"idee\xEBn", 0}, {"IDEEEN", 0},   {"ideeen", -500}, {"Ideeen", -500}, {"IDEEXN", -500},
      {"IJzer", 0},    {"IJZER", 0},     {"ijzer", 0},     {"Ijzer", -41},
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

// Language 8 cuts EN and adjusts the stem as the rule's flags allow: the
// single vowel doubled (a final Z or V voiceless), a doubled final undone, or
// the voiceless final alone. The accent digit 5 makes the alphabet the size
// whose codes the adjustments name.
TEST(LingoLanguageRules, DutchStemAdjustments) {
  const char* source =
      "accent \xC3\xAB E 4 lower\naccent \xC3\xA9 E 5 lower\n"
      "rule EN _ flags=7 group=1\nfinal N 0-0\n"
      "range 1 0-0\nshift 0 1 0\nshift 0 2 0\nshift 0 4 0\n";
  struct {
    const char* words;
    LrCase cases[6];
  } rounds[] = {
      // Each adjustment on its own, and the plain stem.
      {"loop lees zet reis werk",
       {{"lopen", 0}, {"lezen", 0}, {"zetten", 0}, {"reizen", 0}, {"werken", 0}, {"loten", -500}}},
      // The doubled vowel fails (no "graaf"): the voiceless final alone.
      {"graf", {{"graven", 0}, {"grafen", 0}, {"gaven", -500}, {nullptr, 0}}},
  };
  for (const auto& round : rounds) {
    LingoInstall inst;
    std::vector<std::string> words = {"abcdefghijklmnop"};
    for (const char* w = round.words; *w;) {
      const char* sp = std::strchr(w, ' ');
      const size_t n = sp ? static_cast<size_t>(sp - w) : std::strlen(w);
      words.emplace_back(w, n);
      w += n + (sp ? 1 : 0);
    }
    lrOpen(inst, 8, "dutch", lrSource(source), words);
    for (const LrCase& c : round.cases) {
      if (!c.text) continue;
      EXPECT_EQ(check(c.text).code, c.code) << c.text;
    }
  }
}

TEST(LingoLanguageRules, SpanishAccentDigitAfterAVowel) {
  LingoInstall inst;
  const lexw::Language lang = lrSource("accent \xC3\xB3 O 1 lower\naccent \xC3\xA1 A 1 lower\n");
  lrOpen(inst, 6, "spanish", lang, {"cami\xC3\xB3n", "\xC3\xA1rbol", "abcdefghijklmnop"});
  const LrCase cases[] = {
      {"cami\xF3n", 0}, {"CAMION", 0},     // all capitals: each vowel in turn
      {"Camion", -500}, {"camion", -500},   // an initial capital: only after the first letter
      {"Arbol", 0},     {"ARBOL", 0},      {"arbol", -500},
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

// Language 7: a class above the capitals class names the capitalisation
// pattern the word must show (class less that class); a word all in capitals
// shows every pattern (a hyphenated word that does not show its pattern goes
// on to its parts). Candidates of such a class are written by it.
TEST(LingoLanguageRules, GermanCapitalisationPatterns) {
  LingoInstall inst;
  const lexw::Language lang = lingo_test::languageWith("capitals-class 2\n");
  struct W {
    const char* text;
    int pattern;
  } list[] = {{"GMBH", 2}, {"IPHONE", 8}, {"X-ACHSE", 3}, {"ABCD", 5}, {"ABCDEFGHIJKLMNOP", -2}};
  std::vector<lexw::Word> words;
  for (const W& w : list) words.push_back({lexw::encode(lang, w.text), 2 + w.pattern, 0});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  inst.putLexicon("german", lingo_test::makeLexiconIn(lang, words));
  const int16_t l = 7;
  ASSERT_EQ(saScInit(&l), 1);
  ASSERT_EQ(saScOpen(), 0);
  const LrCase cases[] = {
      {"GmbH", 0},    {"Gmbh", -41},    {"GMBH", 0},      {"gmbh", -41},     // 2: first and last
      {"iPhone", 0},  {"iphone", -41},  {"IPHONE", 0},    {"IPhone", -41},   // 8: the second
      {"x-Achse", 0}, {"x-achse", -50}, {"X-Achse", -50},                    // 3: after the first hyphen
      {"AbCD", 0},    {"ABcD", -41},    {"abcd", -41},                       // 5: all but the second
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
  saScForgetWord();
  saScVerify("iphne");
  int16_t n = -1;
  char** got = saScSuggest(&n);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(got[0], "iPhone");
}

// Language 7: a word not found is checked by its parts at a compound joint
// of the language table that stands after the fourth letter and more than
// six letters before the end.
TEST(LingoLanguageRules, GermanCompoundJoints) {
  LingoInstall inst;
  const lexw::Language lang = lrSource("accent \xC3\x9F S 2 lower\njoint S\n");
  lrOpen(inst, 7, "german", lang, {"arbeit", "vermittlung", "amt", "abcdefghijklmnopqrstuvwxyzab"});
  const LrCase cases[] = {
      {"Arbeitsvermittlung", 0}, {"arbeitsvermittlung", 0}, {"Arbeitxvermittlung", -500},
      {"Amtsarbeit", -500},      // the joint too near the start
      {"Arbeitsamt", -500},      // ... too near the end
      {"Arbeitsvermittlunk", -50},  // a part not found
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

// Language 7: a rule of kind 15 takes the participle prefix GE (codes 0D 0B
// in an alphabet of 33 codes) off the stem, at the start or after a prefix of
// the list; the form is then checked with group 4 (GE at the start) or 15.
TEST(LingoLanguageRules, GermanParticiplePrefix) {
  LingoInstall inst;
  const lexw::Language lang = lrSource(
      "accent \xC3\xA4 A 1 lower\naccent \xC3\xB6 O 2 lower\naccent \xC3\xBC U 3 lower\n"
      "capital-class 14\ncapitals-class 15\nprefix AUF\nprefix AN\n"
      "rule T EN kind=15 group=1\nfinal T 0-0\nrange 4 0-0\nrange 15 3-3\n");
  std::vector<lexw::Word> words;
  for (const auto& [text, cls] : std::vector<std::pair<const char*, int>>{
           {"MACHEN", 0}, {"AUFMACHEN", 3}, {"ZUGEMACHEN", 3}, {"ABCDEFGHIJKLMNOP", 0}})
    words.push_back({lexw::encode(lang, text), cls, 0});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  inst.putLexicon("german", lingo_test::makeLexiconIn(lang, words));
  const int16_t l7 = 7;
  ASSERT_EQ(saScInit(&l7), 1);
  ASSERT_EQ(saScOpen(), 0);
  const LrCase cases[] = {
      {"gemacht", 0},         // GE at the start: group 4
      {"aufgemacht", 0},      // after a listed prefix: group 15
      {"macht", -500},        // no GE: group 15, which refuses class 0
      {"aufmacht", 0},
      {"zugemacht", 0},       // ZU is not listed: GE stays in the stem looked up
      {"angemacht", -500},    // AN is: GE goes, and there is no such stem
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

// Language 7: the stem-change position is the umlaut (accent digit 1, code
// 04) of the word's last run of vowels; a rule of kind 14 deletes it from the
// stem, and a class range of condition 1 holds only when there was one.
TEST(LingoLanguageRules, GermanStemChange) {
  LingoInstall inst;
  const lexw::Language lang = lrSource(
      "accent \xC3\xA4 A 1 lower\naccent \xC3\xBC U 1 lower\naccent \xC3\xA2 A 3 lower\n"
      "capital-class 14\ncapitals-class 15\nrule ER _ kind=14 group=1\nfinal R 0-0\nrange 1 0-0 condition=1\n");
  lrOpen(inst, 7, "german", lang, {"haus", "baum", "abcdefghijklmnop"});
  const LrCase cases[] = {
      {"h\xE4user", 0},  {"b\xE4umer", 0},                     // the umlaut goes
      {"hauser", -500},                                         // no umlaut: the range does not hold
      {"haeuser", -500},                                        // a run of three without 04 in it
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
  struct {
    const char* word;
    int position;
  } positions[] = {
      {"HA1USER", 3},   // the 04 of the run A 04 U
      {"A1U", 2},       // a run that begins the word, counted from its last code
      {"HAU1S", 0},     // a run of three whose 04 is not the middle one
      {"HEAUIS", 0},    // a run of four without 04
      {"HAAUIUS", 0},   // a run of five
      {"HA1USEN", 3},   // a single E after it is passed over
  };
  for (const auto& p : positions) {
    const std::string codes = lexw::encode(lang, p.word);
    EXPECT_EQ(veStemChangePosition(reinterpret_cast<const uint8_t*>(codes.data()), static_cast<int>(codes.size())),
              p.position)
        << p.word;
  }
}

// Language 7, a rule with flag 8: the infix 0F 0D (IG in an alphabet of 33
// codes) is taken out at the word's start (extra state 8) or after a listed
// prefix (16), and the found class passes the class shift of that state.
TEST(LingoLanguageRules, GermanInfixRule) {
  LingoInstall inst;
  const lexw::Language lang = lrSource(
      "accent \xC3\xA4 A 1 lower\naccent \xC3\xA2 A 3 lower\ncapital-class 14\ncapitals-class 15\n"
      "prefix AUF\nrule EN _ flags=8 group=1\nfinal N 0-0\nrange 1 0-0\nshift 0 8 0\nshift 0 16 3\nrange 1 3-3\n");
  lrOpen(inst, 7, "german", lang, {"mach", "aufmach", "zumach", "abcdefghijklmnop"});
  const LrCase cases[] = {
      {"machen", 0},          // the rule alone
      {"igmachen", 0},        // the infix at the start
      {"aufigmachen", 0},     // after a listed prefix (its state's shift moves class 0 to 3)
      {"zuigmachen", -500},   // not after an unlisted one
      {"igmach", -500},       // no ending
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

// Language 7: forms looked up for a rule lose the second E of ELEN and EREN
// and turn LEN and REN after another consonant into ELN and ERN; ZU after a
// listed prefix is taken out (a form of class 2 or 5).
TEST(LingoLanguageRules, GermanShortenedEndingsAndZu) {
  LingoInstall inst;
  const lexw::Language lang = lrSource(
      "accent \xC3\xA4 A 1 lower\naccent \xC3\xA2 A 3 lower\ncapital-class 14\ncapitals-class 15\nprefix AN\n"
      "rule ET EN group=1\nrule T EN group=1\nrule N _ group=1\nfinal T 0-1\nfinal N 2-2\nrange 1 0-0\nrange 16 2-2\n");
  std::vector<lexw::Word> words;
  for (const auto& [text, cls] : std::vector<std::pair<const char*, int>>{
           {"WANDELN", 0}, {"ANFANGEN", 2}, {"AUFHOLEN", 0}, {"ABCDEFGHIJKLMNOP", 0}})
    words.push_back({lexw::encode(lang, text), cls, 0});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  inst.putLexicon("german", lingo_test::makeLexiconIn(lang, words));
  const int16_t l7 = 7;
  ASSERT_EQ(saScInit(&l7), 1);
  ASSERT_EQ(saScOpen(), 0);
  const LrCase cases[] = {
      {"wandelt", 0},      // WANDEL + EN: WANDELEN shortened
      {"wandlet", 0},      // WANDL + EN: WANDLEN becomes WANDELN
      {"anzufangen", 0},   // ZU after AN
      {"abzufangen", -500},  // AB is not listed
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

// Language 7: a tail ending standing right before the word's tail (EN here)
// decides alone, by what stands before it: nothing (class 6, or 4 with its
// flag 1), exactly GE (4 with flag 1), or a stem that must be a word.
TEST(LingoLanguageRules, GermanTailEndings) {
  LingoInstall inst;
  const lexw::Language lang = lrSource(
      "accent \xC3\xA4 A 1 lower\naccent \xC3\xA2 A 3 lower\ncapital-class 14\ncapitals-class 15\n"
      "tail END 0\ntail OND 1\nrule N _ group=1\nfinal N 0-0\nrange 1 0-0\nrange 15 6-6\n");
  std::vector<lexw::Word> words;
  for (const auto& [text, cls] :
       std::vector<std::pair<const char*, int>>{{"LAUFENDEN", 6}, {"ABCDEFGHIJKLMNOP", 0}})
    words.push_back({lexw::encode(lang, text), cls, 0});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  inst.putLexicon("german", lingo_test::makeLexiconIn(lang, words));
  const int16_t l7 = 7;
  ASSERT_EQ(saScInit(&l7), 1);
  ASSERT_EQ(saScOpen(), 0);
  const LrCase cases[] = {
      {"enden", 0},    {"onden", 0},      // nothing before the tail ending
      {"geonden", 0},  {"geenden", -500}, // exactly GE before it: only with flag 1
      {"laufenden", 0}, {"kaufenden", -500},  // a stem: the form with EN must be a word of class 6
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

// Language 7: a variant that removes the participle prefix GE (0D 0B) gives
// its form group 16 when GE stood after a listed prefix (position above 2),
// group 13 when the word holds no GE and the search for it failed without
// meeting a smaller code (position 0), and leaves the variant's group when
// it met one (position -1: here any letter A to F, whose codes lie below 0D).
TEST(LingoLanguageRules, GermanVariantGroupsByTheParticiplePrefix) {
  LingoInstall inst;
  const lexw::Language lang = lrSource(
      "accent \xC3\xA4 A 1 lower\naccent \xC3\xB6 O 2 lower\naccent \xC3\xBC U 3 lower\n"
      "capital-class 14\ncapitals-class 15\nprefix AUF\n"
      "rule UN _ variants=1-1 group=2\nvariant _ _ prefix=1 group=1\nfinal N 0-0\n"
      "range 1 1-1\nrange 13 0-0\nrange 16 0-0\n");
  std::vector<lexw::Word> words;
  for (const auto& [text, cls] : std::vector<std::pair<const char*, int>>{
           {"LOST", 0}, {"MUST", 1}, {"BAD", 0}, {"CAB", 1}, {"AUFLOST", 0}, {"AUFMUST", 1}, {"ABCDEFGHIJKLMNOP", 0}})
    words.push_back({lexw::encode(lang, text), cls, 0});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  inst.putLexicon("german", lingo_test::makeLexiconIn(lang, words));
  const int16_t l7 = 7;
  ASSERT_EQ(saScInit(&l7), 1);
  ASSERT_EQ(saScOpen(), 0);
  const LrCase cases[] = {
      {"lostun", 0},      {"mustun", -500},        // position 0: group 13
      {"badun", -500},    {"cabun", 0},            // position -1: the variant's group 1
      {"aufgelostun", 0}, {"aufgemustun", -500},   // after a listed prefix: group 16
  };
  for (int round = 0; round < 2; ++round)
    for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text << " round " << round;
}

// Language 7, the stem change: the text of the word's last vowel run (or of
// the run before a single final E) must stand between codes 03 among the stem
// texts; the first record whose key is not below its place gives the
// replacement, and the form with EN looked up with group 11 must have a class
// of 4 to 8 and an ending the record's mask allows.
TEST(LingoLanguageRules, GermanStemChangeRecords) {
  LingoInstall inst;
  const lexw::Language lang = lrSource(
      "accent \xC3\xA4 A 1 lower\naccent \xC3\xB6 O 2 lower\naccent \xC3\xBC U 3 lower\n"
      "capital-class 14\ncapitals-class 15\n"
      "stem-change ING 17 ANG\nstem-change IEF 96 OF UF\nrange 11 4-8\n");
  std::vector<lexw::Word> words;
  for (const auto& [text, cls] : std::vector<std::pair<const char*, int>>{
           {"SINGEN", 5}, {"SPRINGEN", 9}, {"RIEFEN", 4}, {"ABCDEFGHIJKLMNOP", 0}})
    words.push_back({lexw::encode(lang, text), cls, 0});
  std::sort(words.begin(), words.end(), [](const lexw::Word& a, const lexw::Word& b) { return a.codes < b.codes; });
  inst.putLexicon("german", lingo_test::makeLexiconIn(lang, words));
  const int16_t l7 = 7;
  ASSERT_EQ(saScInit(&l7), 1);
  ASSERT_EQ(saScOpen(), 0);
  const LrCase cases[] = {
      {"sang", 0},      {"sangen", 0},     // no ending (16), EN after the text (1)
      {"sangt", -500},  {"sangst", -500},  // endings the first record's mask does not allow
      {"san", -500},    {"sung", -500},    // a text not bounded by 03, a text not listed
      {"sprang", -500},                    // a class outside 4 to 8
      {"roft", 0},      {"rufst", 0},      // both texts select the second record (T 64, ST 32)
      {"ruf", -500},                       // ... whose mask has no bit for no ending
  };
  for (int round = 0; round < 2; ++round)
    for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text << " round " << round;
}

TEST(LingoLanguageRules, GermanSharpSInCapitals) {
  LingoInstall inst;
  const lexw::Language lang = lrSource("accent \xC3\x9F S 2 lower\n");
  lrOpen(inst, 7, "german", lang, {"stra\xC3\x9F" "e", "abcdefghijklmnop"});
  const LrCase cases[] = {
      {"STRASSE", 0}, {"Strasse", -500}, {"strasse", -500}, {"STRASE", -500},
  };
  for (const LrCase& c : cases) EXPECT_EQ(check(c.text).code, c.code) << c.text;
}

}  // namespace langrules_test
