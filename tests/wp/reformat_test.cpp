// The paragraph reformatter: line breaks against the edges (checked against
// python3's textwrap), justification and alignment codes, hyphenation with
// soft hyphens and a fake engine, the 720-character cut, words wider than
// the line, lines set aside inside a paragraph, indent tabs, the line
// writer's flags and chunk reuse, and a re-flow of random paragraphs that
// keeps every character in its font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include <unistd.h>
#include "lingo/hyph.h"
#include "lingo/spell.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/walk.h"
#include "tests/common/need_tool.h"

namespace {

class Reformat : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  void TearDown() override {
    wpHyphenEngineReset();
    wpReformatBufFree();
    wpIndentPos = 0;
    WpTest::TearDown();
  }
  // Builds the document and makes its slot 0 a fixed font of w twips.
  void doc(const std::string& notation, int w = 144) {
    d = use(build(notation));
    fixed(0, w);
  }
  void fixed(int slot, int w) {
    if (d->dc_fonts[slot]) wpFontSlotFree(d->dc_fonts[slot]);
    WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
    s->fs_fixed = static_cast<uint16_t>(w);
    s->fs_slot = static_cast<uint16_t>(slot + 1);
    d->dc_fonts[slot] = s;
    wpCtx.cx_cur.cu_cwStale = 1;
  }
  // Re-flows from the first line; the codes of every node after the head,
  // filler left out.
  std::vector<std::string> flow(int from = 1) {
    wpReformatFrom(wpTestLine(d, from));
    return lines();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (int i = 1; i <= wpTestLineCount(d); ++i) v.push_back(noFill(wpTestDumpCodes(d, wpTestLine(d, i))));
    return v;
  }
  static std::string noFill(std::string s) {
    for (size_t p; (p = s.find("<fill>")) != std::string::npos;) s.erase(p, 6);
    return s;
  }
};

// A format of one line edge pair and alignment, ruler 1.
std::string fmt(int right, int align, const char* ruler = "1@1440", int left = 0) {
  return "format 1: ruler=1 indent=0 right=" + std::to_string(right) + " left=" + std::to_string(left) +
         " pitch=10 align=" + std::to_string(align) + " spacing=2\nruler 1: " + ruler + "\n";
}

// The words of each line: characters only, blanks between words.
std::vector<std::string> wordsOf(const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const std::string& l : codes) {
    std::string w;
    for (size_t i = 0; i < l.size();) {
      if (l[i] == '<') {
        size_t e = l.find('>', i);
        std::string tok = l.substr(i, e - i + 1);
        if (tok == "<blank>" && !w.empty() && w.back() != ' ') w += ' ';
        i = e + 1;
      } else {
        w += l[i++];
      }
    }
    while (!w.empty() && w.back() == ' ') w.pop_back();
    out.push_back(w);
  }
  return out;
}

// A small deterministic generator.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1103515245u + 12345u, (s >> 8) & 0xFFFFFF; }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

}  // namespace

// Fixed pitch, left alignment, no hyphenation: the words of every line are
// those python3's textwrap gives (data/wrap60.py made the fixtures). A word
// stays on a line while committed width + word width is at most the
// available width, so a line of 60 cells holds 60 characters without its
// closing blank: textwrap's width 60. The paragraphs come in as ragged lines
// of 30 to 100 columns.
TEST_F(Reformat, LinesMatchTextwrap) {
  const int cells = 60;
  Lcg g{7};
  std::string notation = fmt(cells * C, 1);
  std::istringstream paras(wpTestData("wrap_in.txt"));
  std::vector<std::string> all;
  for (std::string p; std::getline(paras, p);) all.push_back(p);
  ASSERT_FALSE(all.empty());
  for (size_t para = 0; para < all.size(); ++para) {
    std::istringstream words(all[para]);
    std::vector<std::string> raw;
    std::string cur;
    for (std::string word; words >> word;) {
      if (!cur.empty() && static_cast<int>(cur.size() + word.size()) > g.in(30, 100)) {
        raw.push_back(cur);
        cur.clear();
      }
      cur += (cur.empty() ? "" : "<blank>") + word;
    }
    raw.push_back(cur);
    for (size_t i = 0; i < raw.size(); ++i) {
      bool last = i + 1 == raw.size();
      notation += std::string(i == 0 ? "pf " : "") + (last ? "pe " : "") + "reformat fmt=1 : " + raw[i] +
                  (last && para + 1 == all.size() ? "<eod>" : "<eol>") + "\n";
    }
  }
  doc(notation);
  for (int line = 1; line <= wpTestLineCount(d); ++line)
    if (wpTestLine(d, line)->ln_flags & LN_REFORMAT) wpReformatFrom(wpTestLine(d, line));
  std::string mine;
  for (const std::string& l : wordsOf(lines())) mine += l + "\n";
  EXPECT_EQ(mine, wpTestData("wrap60.txt"));
  for (int i = 1; i <= wpTestLineCount(d); ++i) EXPECT_FALSE(wpTestLine(d, i)->ln_flags & LN_REFORMAT) << i;
}

TEST_F(Reformat, ShortLinesJoinAndLongOnesBreak) {
  struct Case {
    std::string lines;
    std::vector<std::string> want;
  } cases[] = {
      // two short lines of one paragraph join, the line end between becoming a blank
      {"pf reformat fmt=1 : aa<blank>bb<eol>\npe fmt=1 : cc<eod>\n", {"aa<blank>bb<blank>cc<eod>"}},
      // a line too long pushes its last words on
      {"pf pe reformat fmt=1 : aaa<blank>bbb<blank>ccc<blank>ddd<eod>\n",
       {"aaa<blank>bbb<blank>ccc<eol>", "ddd<eod>"}},
      // a soft end of an earlier pass inside a word joins without a blank
      {"pf reformat fmt=1 : aa<blank>bb<softend><eol>\npe fmt=1 : cc<eod>\n", {"aa<blank>bbcc<eod>"}},
      // justification blanks of an earlier pass are dropped
      {"pf pe reformat fmt=1 : aa<blank><jblank><jblank>bb<eod>\n", {"aa<blank>bb<eod>"}},
      // two paragraphs stay apart
      {"pf pe reformat fmt=1 : aa<eol>\npf pe fmt=1 : bb<eod>\n", {"aa<eol>", "bb<eod>"}},
  };
  for (const Case& c : cases) {
    doc(fmt(12 * C, 1) + c.lines);
    EXPECT_EQ(flow(), c.want) << c.lines;
  }
}

// Justification: n extra blanks at every gap, the remainder to the sentence
// gaps first, then one at a time from the front and the back in turn.
TEST_F(Reformat, JustificationSpreadsTheBlanks) {
  struct Case {
    int cells;
    std::string text, first;
  } cases[] = {
      // 11 cells of text, 7 left over: 3 2 2
      {18, "aa<blank>bb<blank>cc<blank>dd<blank>eeeeeeeeeee<eod>",
       "aa<blank><jblank><jblank><jblank>bb<blank><jblank><jblank>cc<blank><jblank><jblank>dd<eol>"},
      // 8 left over: 3 2 3
      {19, "aa<blank>bb<blank>cc<blank>dd<blank>eeeeeeeeeee<eod>",
       "aa<blank><jblank><jblank><jblank>bb<blank><jblank><jblank>cc<blank><jblank><jblank><jblank>dd<eol>"},
      // a sentence gap takes the remainder first: 4 left over, 2 gaps: 2 2; with 5 the sentence gap gets 3
      {12, "aa<blank>b.<blank>cc<blank>eeeeeeeeeee<eod>", "aa<blank><jblank><jblank>b.<blank><jblank><jblank>cc<eol>"},
      {13, "aa<blank>b.<blank>cc<blank>eeeeeeeeeee<eod>",
       "aa<blank><jblank><jblank>b.<blank><jblank><jblank><jblank>cc<eol>"},
      // only the gaps after the last tab stretch
      {16, "a<blank>b<tab>c<blank>d<blank>eeeeeeeeeeeeeeee<eod>",
       "a<blank>b<tab>c<blank><jblank><jblank><jblank><jblank><jblank><jblank><jblank><jblank>d<eol>"},
  };
  for (const Case& c : cases) {
    doc(fmt(c.cells * C, 0, "1@720") + "pf pe reformat fmt=1 : " + c.text + "\n");
    std::vector<std::string> got = flow();
    ASSERT_GE(got.size(), 2u) << c.text;
    EXPECT_EQ(got[0], c.first) << c.text;
    // the paragraph's last line keeps single blanks, and no gap code is ever stored
    EXPECT_EQ(got.back().find("<jblank>"), std::string::npos) << got.back();
    for (const std::string& l : got) EXPECT_EQ(l.find("<code 24"), std::string::npos) << l;
  }
}

TEST_F(Reformat, RightAndCentredLinesGetAPositionCode) {
  struct Case {
    int right, align;
    std::string want;
  } cases[] = {
      // right: the whole free width (10 - 3 cells)
      {10 * C, 2, "<mark 1 0 0 240 3 251 0>abc<eod>"},
      // centred: half of it
      {10 * C, 3, "<mark 1 0 0 248 1 251 0>abc<eod>"},
      // centred with 1 twip over: nothing
      {3 * C + 1, 3, "abc<eod>"},
      // left: nothing
      {10 * C, 1, "abc<eod>"},
  };
  for (const Case& c : cases) {
    doc(fmt(c.right, c.align) + "pf pe reformat fmt=1 : abc<eod>\n");
    EXPECT_EQ(flow(), std::vector<std::string>{c.want}) << c.align;
    // a second pass drops the old code and writes the same again
    wpTestLine(d, 1)->ln_flags |= LN_REFORMAT;
    EXPECT_EQ(flow(), std::vector<std::string>{c.want}) << c.align;
  }
}

// A fake engine: positions after the given letters, with flags.
std::vector<uint16_t> gEngine;
int gEngineCalls;
int fakeEngine(const uint8_t*, int, int, uint16_t* pos, int max) {
  ++gEngineCalls;
  int n = 0;
  for (uint16_t p : gEngine)
    if (n < max) pos[n++] = p;
  return n;
}

TEST_F(Reformat, HyphenationTakesTheLastPositionThatFits) {
  struct Case {
    std::vector<uint16_t> engine;
    int hyphenate;
    std::string text;
    std::vector<std::string> want;
    int calls;
  } cases[] = {
      // positions after 2, 6, 9; room for 7 letters and a hyphen after "xxxxx "
      {{2, 6, 9}, 1, "xxxxx<blank>abcdefghijkl<eod>", {"xxxxx<blank>abcdef<hyphen><softend><eol>", "ghijkl<eod>"}, 1},
      // a position leaving fewer than 3 letters on a side is never taken
      {{2, 10}, 1, "xxxxx<blank>abcdefghijkl<eod>", {"xxxxx<eol>", "abcdefghijkl<eod>"}, 1},
      // a position flagged to show no hyphen breaks with a soft end
      {{6 | HY_NOHYPHEN}, 1, "xxxxx<blank>abcdefghijkl<eod>", {"xxxxx<blank>abcdef<softend><eol>", "ghijkl<eod>"}, 1},
      // soft hyphens of the word are used and the engine is not asked
      {{6}, 1, "xxxxx<blank>ab<shyin>cdefg<shyin>hijkl<eod>",
       {"xxxxx<blank>ab<shyin>cdefg<shy><softend><eol>", "hijkl<eod>"}, 0},
      // with automatic hyphenation off the engine is not asked either
      {{6}, 0, "xxxxx<blank>abcdefghijkl<eod>", {"xxxxx<eol>", "abcdefghijkl<eod>"}, 0},
      // 255 stops automatic hyphenation for the rest of the pass and goes with it
      {{6}, 1, "xxxxx<blank><255>abcdefghijkl<eod>", {"xxxxx<eol>", "abcdefghijkl<eod>"}, 0},
  };
  for (const Case& c : cases) {
    doc(fmt(14 * C, 1) + "pf pe reformat fmt=1 : " + c.text + "\n");
    gEngine = c.engine;
    gEngineCalls = 0;
    wpHyphenEngine = fakeEngine;
    wpHyphenEngineLang = d->dc_lingWordA;
    wpCtx.cx_hyphenate = static_cast<int16_t>(c.hyphenate);
    EXPECT_EQ(flow(), c.want) << c.text;
    EXPECT_EQ(gEngineCalls, c.calls) << c.text;
    EXPECT_EQ(wpCtx.cx_hyphenate, c.hyphenate);
  }
}

// The document's limit of hyphenated lines in a row: a line whose lines
// above already end in that many hyphens moves its word on whole.
TEST_F(Reformat, HyphenatedLinesInARowStopAtTheLimit) {
  struct Case {
    int limit, above;  // the limit; how many lines above end in a hyphen
    bool breaks;
  } cases[] = {{0, 3, true}, {2, 1, true}, {2, 2, false}, {1, 3, false}};
  for (const Case& c : cases) {
    std::string text = fmt(14 * C, 1);
    for (int i = 0; i < 3; ++i) text += "pf pe fmt=1 : qq<eol>\n";
    doc(text + "pf pe reformat fmt=1 : xxxxx<blank>abcdefghijkl<eod>\n");
    for (int i = 0; i < c.above; ++i) wpTestLine(d, 3 - i)->ln_flags |= LN_HAS_SOFTHYPHEN;
    d->dc_lingWordB = static_cast<int16_t>(c.limit);
    gEngine = {2, 6, 9};
    wpHyphenEngine = fakeEngine;
    wpHyphenEngineLang = d->dc_lingWordA;
    wpCtx.cx_hyphenate = 1;
    std::vector<std::string> got = flow(4);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[3], c.breaks ? "xxxxx<blank>abcdef<hyphen><softend><eol>" : "xxxxx<eol>")
        << "limit " << c.limit << ", above " << c.above;
  }
}

namespace {
// The break places of the words of data/hyphen_en.txt (US English patterns
// of python3-pyphen, written by data/hyphen_en.py), handed out by word.
std::map<std::string, std::vector<uint16_t>> gPatterns;
int patternEngine(const uint8_t* word, int len, int, uint16_t* pos, int max) {
  auto it = gPatterns.find(std::string(reinterpret_cast<const char*>(word), static_cast<size_t>(len)));
  if (it == gPatterns.end()) return 0;
  int n = 0;
  for (uint16_t p : it->second)
    if (n < max) pos[n++] = p;
  return n;
}
}  // namespace

// Real break places: at every room too small for the word, the break is the
// last place with at least 3 letters on each side whose letters and the
// hyphen fit the room; none, and the word moves on.
TEST_F(Reformat, HyphenationAtRealBreakPlaces) {
  std::istringstream in(wpTestData("hyphen_en.txt"));
  for (std::string row; std::getline(in, row);) {
    std::istringstream f(row);
    std::string word;
    f >> word;
    std::vector<uint16_t>& pos = gPatterns[word];
    for (int p; f >> p;) pos.push_back(static_cast<uint16_t>(p));
  }
  ASSERT_GE(gPatterns.size(), 30u);
  for (const auto& [word, pos] : gPatterns) {
    const int len = static_cast<int>(word.size());
    for (int room = 4; room < len; ++room) {
      doc(fmt((3 + room) * C, 1) + "pf pe reformat fmt=1 : xx<blank>" + word + "<eod>\n");
      wpHyphenEngine = patternEngine;
      wpHyphenEngineLang = d->dc_lingWordA;
      wpCtx.cx_hyphenate = 1;
      int want = 0;
      for (uint16_t p : pos)
        if (p >= 3 && len - p >= 3 && p + 1 <= room) want = p;
      const std::vector<std::string> got = flow();
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], want ? "xx<blank>" + word.substr(0, static_cast<size_t>(want)) + "<hyphen><softend><eol>"
                             : std::string("xx<eol>"))
          << word << " in " << room;
    }
  }
  gPatterns.clear();
}

// The real engine, opened through the linguistic adapters on the build's US
// English files in a private installation: at every room too small for the
// word, the break is the last point saHyphenate gives (p + 1 letters, then
// the hyphen) with 3 letters on each side that fits.
TEST_F(Reformat, HyphenationThroughTheLinguisticEngine) {
  namespace fs = std::filesystem;
  const std::string built = KORVE_BUILD_ROOT "/dicts/";
  if (!fs::exists(built + "american.lex") || !fs::exists(built + "american.hyp"))
    KORVE_MISSING("the build made no US English dictionaries (packages wamerican, hyphen-en-us)");
  char tmpl[] = "/tmp/kvrfhyXXXXXX";
  const std::string root = mkdtemp(tmpl);
  fs::create_directories(root + "/dicts");
  fs::create_directories(root + "/run");
  for (const char* ext : {".lex", ".hyp", ".hud"})
    fs::copy_file(built + "american" + ext, root + "/dicts/american" + ext);
  const char* savedInstall = sysInstallPath;
  const std::string install = root + "/";
  sysInstallPath = install.c_str();
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = rt ? rt : "";
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  lingState = LingState{};
  lingState.language = 1;
  std::strcpy(lingState.baseName, "american");
  int16_t lang1 = 1, flag = 1;
  ASSERT_EQ(saHyInit(), 1);
  ASSERT_EQ(saHyOpen(&flag, &lang1), 0);
  std::istringstream in(wpTestData("hyphen_en.txt"));
  int broken = 0;
  for (std::string row; std::getline(in, row);) {
    std::istringstream f(row);
    std::string word;
    f >> word;
    const int32_t* pv = saHyphenate(word.c_str(), 0);
    std::vector<int> pos;
    for (int i = 1; i <= pv[0]; ++i) pos.push_back((pv[i] & 0xFF) + 1);
    const int len = static_cast<int>(word.size());
    for (int room = 4; room < len; ++room) {
      doc(fmt((3 + room) * C, 1) + "pf pe reformat fmt=1 : xx<blank>" + word + "<eod>\n");
      d->dc_lingWordA = 1;
      wpHyphenEngine = lingHyphenEngine;
      wpHyphenEngineLang = 1;
      wpCtx.cx_hyphenate = 1;
      int want = 0;
      for (int p : pos)
        if (p >= 3 && len - p >= 3 && p + 1 <= room) want = p;
      broken += want != 0;
      const std::vector<std::string> got = flow();
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], want ? "xx<blank>" + word.substr(0, static_cast<size_t>(want)) + "<hyphen><softend><eol>"
                             : std::string("xx<eol>"))
          << word << " in " << room;
    }
  }
  EXPECT_GT(broken, 100);
  // Words the lexicon does not hold (hyphen_unlisted.py): the rules break
  // them. In a 30-column measure, at every room the word meets at the line
  // end, a break made keeps the word's letters, 2 or more before the hyphen
  // and 3 or more after it, and at most a tenth of the breaks made are where
  // the patterns do not break (26 of 114 before the image kept letters
  // whole where the patterns do not break them, mostly one consonant between
  // vowels).
  {
    std::istringstream table(wpTestData("hyphen_unlisted.txt"));
    int made = 0, wrong = 0, words = 0;
    for (std::string row; std::getline(table, row);) {
      std::istringstream f(row);
      std::string word;
      f >> word;
      std::vector<int> allowed;
      for (int p; f >> p;) allowed.push_back(p);
      ++words;
      const int len = static_cast<int>(word.size());
      for (int room = 4; room < len; ++room) {
        doc(fmt(30 * C, 1) + "pf pe reformat fmt=1 : " + std::string(static_cast<size_t>(29 - room), 'x') + "<blank>" +
            word + "<eod>\n");
        d->dc_lingWordA = 1;
        wpHyphenEngine = lingHyphenEngine;
        wpHyphenEngineLang = 1;
        wpCtx.cx_hyphenate = 1;
        const std::vector<std::string> got = flow();
        ASSERT_FALSE(got.empty());
        const size_t cut = got[0].find("<blank>") + 7, hy = got[0].find("<hyphen>");
        if (hy == std::string::npos) continue;
        const int before = static_cast<int>(hy - cut);
        EXPECT_EQ(got[0].substr(cut, hy - cut), word.substr(0, static_cast<size_t>(before)));
        EXPECT_GE(before, 2) << word;
        EXPECT_GE(len - before, 3) << word;
        ++made;
        wrong += std::find(allowed.begin(), allowed.end(), before) == allowed.end();
      }
    }
    EXPECT_EQ(words, 40);
    std::printf("rule hyphenator on 40 words the lexicon does not hold, 30 columns: of %d breaks made, %d (%.1f %%) "
                "where the patterns do not break\n",
                made, wrong, made ? 100.0 * wrong / made : 0.0);
    EXPECT_GT(made, 40);
    EXPECT_LE(wrong * 100, made * 10);
  }
  // Words the dictionary keeps whole (pyphen: no break) move on whole at
  // every room; the rules alone broke them (pla-que, fi-rearm, squa-re-ly).
  for (const std::string word : {"plaque", "firearm", "squarely", "pigskin", "loathings"}) {
    EXPECT_EQ(saHyphenate(word.c_str(), 0)[0], 0) << word;
    for (int room = 4; room < static_cast<int>(word.size()); ++room) {
      doc(fmt((3 + room) * C, 1) + "pf pe reformat fmt=1 : xx<blank>" + word + "<eod>\n");
      d->dc_lingWordA = 1;
      wpHyphenEngine = lingHyphenEngine;
      wpHyphenEngineLang = 1;
      wpCtx.cx_hyphenate = 1;
      const std::vector<std::string> got = flow();
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], "xx<eol>") << word << " in " << room;
    }
  }
  saHyTerm();
  saScClose();
  saScTerm();
  lingState = LingState{};
  sysInstallPath = savedInstall;
  if (rt) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST_F(Reformat, HyphenatedWordThatFitsAgainLosesItsHyphen) {
  doc(fmt(40 * C, 1) +
      "pf reformat fmt=1 : xx<blank>abcdef<hyphen><softend><eol>\n"
      "pe fmt=1 : ghijkl<eod>\n");
  wpCtx.cx_hyphenate = 1;
  EXPECT_EQ(flow(), std::vector<std::string>{"xx<blank>abcdefghijkl<eod>"});
  doc(fmt(40 * C, 1) +
      "pf reformat fmt=1 : xx<blank>ab<shy><eol>\n"
      "pe fmt=1 : cdef<eod>\n");
  EXPECT_EQ(flow(), std::vector<std::string>{"xx<blank>ab<shyin>cdef<eod>"});
}

// A hyphenation rule writes literal marks at the break ('k' for 'c', a
// doubled letter, 's' for 225 on both sides); when the line widens again the
// word gets its own letters back, with automatic hyphenation on or off.
TEST_F(Reformat, HyphenationRulesAreUndoneWhenTheWordRejoins) {
  struct Case {
    uint16_t pos;
    int lang;
    std::string word;
    std::vector<std::string> broken;
  } cases[] = {
      {3 | HY_CK, 1, "dackelxyzw",
       {"xxxxx<blank>da<mark 224 107 99><hyphen><softend><eol>", "kelxyzw<eod>"}},
      {5 | HY_DOUBLE, 1, "schiffahrt",
       {"xxxxx<blank>schif<mark 224 102 0><hyphen><softend><eol>", "fahrt<eod>"}},
      {5, 7, "abcd<225>efghi",
       {"xxxxx<blank>abcd<mark 224 115 225><hyphen><softend><eol>", "<mark 224 115 225>efghi<eod>"}},
  };
  for (const Case& c : cases)
    for (int hyphenateAfter = 0; hyphenateAfter <= 1; ++hyphenateAfter) {
      doc(fmt(14 * C, 1) + "pf pe reformat fmt=1 : xxxxx<blank>" + c.word + "<eod>\n");
      d->dc_lingWordA = static_cast<int16_t>(c.lang);
      gEngine = {c.pos};
      wpHyphenEngine = fakeEngine;
      wpHyphenEngineLang = c.lang;
      wpCtx.cx_hyphenate = 1;
      EXPECT_EQ(flow(), c.broken) << c.word;
      // wider: one line again, as typed
      wpFmtGet(1)->fm_right = 40 * C;
      wpTestLine(d, 1)->ln_flags |= LN_REFORMAT;
      wpCtx.cx_hyphenate = static_cast<int16_t>(hyphenateAfter);
      EXPECT_EQ(flow(), std::vector<std::string>{"xxxxx<blank>" + c.word + "<eod>"}) << c.word << hyphenateAfter;
    }
}

TEST_F(Reformat, LongTextIsCut) {
  // 721 characters without blanks on a line wide enough: cut after 720
  doc(fmt(9000, 1) + "pf pe reformat fmt=1 : " + std::string(721, 'a') + "<eod>\n", 10);
  std::vector<std::string> got = flow();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(720, 'a') + "<softend><eol>");
  EXPECT_EQ(got[1], "a<eod>");
  // a word wider than the line breaks by characters, ending each piece with a soft end
  doc(fmt(4 * C, 1) + "pf pe reformat fmt=1 : abcdefghij<eod>\n");
  EXPECT_EQ(flow(), (std::vector<std::string>{"abcd<softend><eol>", "efgh<softend><eol>", "ij<eod>"}));
  // a line narrower than one character still takes one
  doc(fmt(C / 2, 1) + "pf pe reformat fmt=1 : ab<eod>\n");
  EXPECT_EQ(flow(), (std::vector<std::string>{"a<softend><eol>", "b<eod>"}));
}

// A word broken by characters over many lines is joined only while it may
// fit: re-flowed, its lines hold what fits, not 720 characters.
TEST_F(Reformat, LongBrokenWordIsNotJoinedPastTheEdge) {
  std::string notation = fmt(60 * 10, 1);
  for (int i = 0; i < 14; ++i)
    notation += std::string(i == 0 ? "pf " : "") + (i == 13 ? "pe " : "") + "reformat fmt=1 : " +
                std::string(60, static_cast<char>('a' + i)) + (i == 13 ? "<eod>" : "<softend><eol>") + "\n";
  doc(notation, 10);
  const std::vector<std::string> got = flow();
  ASSERT_EQ(got.size(), 14u);
  for (const std::string& l : got) EXPECT_EQ(wordsOf({l})[0].size(), 60u) << l;
}

TEST_F(Reformat, EmptyHiddenPairIsDropped) {
  doc(fmt(20 * C, 1) + "pf pe reformat fmt=1 : <hide><unhide><eod>\n");
  EXPECT_EQ(flow(), std::vector<std::string>{"<eod>"});
  EXPECT_FALSE(wpTestLine(d, 1)->ln_kind & LK_HIDDEN);
  doc(fmt(20 * C, 1) + "pf pe reformat fmt=1 : a<hide>b<unhide><eod>\n");
  EXPECT_EQ(flow(), std::vector<std::string>{"a<hide>b<unhide><eod>"});
  EXPECT_TRUE(wpTestLine(d, 1)->ln_kind & LK_HIDDEN);
}

TEST_F(Reformat, PageBreakInsideAParagraphEndsUpAfterIt) {
  doc(fmt(12 * C, 1) +
      "pf reformat fmt=1 : aa<blank>bb<eol>\n"
      "hard : <page 1 1 0 2 1>\n"
      "fmt=1 : cc<blank>dd<blank>ee<eol>\n"
      "pe fmt=1 : ff<blank>gg<blank>hh<eol>\n"
      "pf pe fmt=1 : next<eod>\n");
  EXPECT_EQ(flow(), (std::vector<std::string>{"aa<blank>bb<blank>cc<blank>dd<eol>", "ee<blank>ff<blank>gg<blank>hh<eol>",
                                              "<page 1 1 0 2 1>", "next<eod>"}));
  EXPECT_TRUE(wpTestLine(d, 2)->ln_flags & LN_PARA_END);
}

// Page breaks that meet after a paragraph become one: a pagination break
// goes first, then a break that starts no section (the second of two); two
// that start sections both stay.
TEST_F(Reformat, PageBreaksThatMeetAreMerged) {
  struct Case {
    std::string inside, after;
    std::vector<std::string> breaks;
  } cases[] = {
      {"soft : <page 1 1 0 2 1>", "hard : <page 1 1 0 3 1>", {"<page 1 1 0 3 1>"}},
      {"hard : <page 1 1 0 2 1>", "soft : <page 1 1 0 3 1>", {"<page 1 1 0 2 1>"}},
      {"hard : <page 1 1 0 2 1>", "hard : <page 1 1 0 3 1>", {"<page 1 1 0 2 1>"}},
      {"hard : <page 1 1 0 2 1>", "hard : <page 2 2 4 1 1>", {"<page 2 2 4 1 1>"}},
      {"hard : <page 2 2 4 1 1>", "hard : <page 1 1 0 3 1>", {"<page 2 2 4 1 1>"}},
      {"hard : <page 2 2 4 1 1>", "hard : <page 3 3 4 1 1>", {"<page 2 2 4 1 1>", "<page 3 3 4 1 1>"}},
  };
  for (const Case& c : cases) {
    doc(fmt(12 * C, 1) + "pf reformat fmt=1 : aa<blank>bb<eol>\n" + c.inside + "\npe fmt=1 : cc<eol>\n" + c.after +
        "\npf pe fmt=1 : next<eod>\n");
    std::vector<std::string> want = {"aa<blank>bb<blank>cc<eol>"};
    want.insert(want.end(), c.breaks.begin(), c.breaks.end());
    want.push_back("next<eod>");
    EXPECT_EQ(flow(), want) << c.inside << " " << c.after;
  }
}

// Lines with footnote references or paragraph numbers that move across a
// page break restarting their numbers ask for renumbering (cx_state 0x20).
TEST_F(Reformat, MovingNumbersAcrossABreakAsksForRenumbering) {
  struct Case {
    int noteMode, numbered;
    std::string page, moved;
    bool renumber;
  } cases[] = {
      {1, 0, "<page 1 1 0 2 1>", "cc<mark 2 1 0 1 0>", true},   // per page: any break
      {0, 0, "<page 1 1 0 2 1>", "cc<mark 2 1 0 1 0>", false},  // footnotes never restart
      {2, 0, "<page 1 1 0 2 1>", "cc<mark 2 1 0 1 0>", false},  // per section: not this break
      {2, 0, "<page 2 2 4 1 1>", "cc<mark 2 1 0 1 0>", true},
      {1, 0, "<page 1 1 0 2 1>", "cc", false},                  // nothing numbered moved
      {0, 1, "<page 2 2 4 1 1>", "cc<mark 3 1 1 0>", true},     // paragraph numbers, new section
      {0, 1, "<page 1 1 0 2 1>", "cc<mark 3 1 1 0>", false},
      {0, 0, "<page 2 2 4 1 1>", "cc<mark 3 1 1 0>", false},    // the document numbers no paragraphs
  };
  for (const Case& c : cases) {
    const bool note = c.moved.find("mark 2") != std::string::npos, num = c.moved.find("mark 3") != std::string::npos;
    doc(fmt(12 * C, 1) + "pf reformat fmt=1 : aa<blank>bb<eol>\nhard : " + c.page + "\n" +
        (num ? "paranum " : "") + "pe" + (note ? " note" : "") + " fmt=1 : " + c.moved + "<eod>\n");
    d->dc_pageWordB = static_cast<int16_t>(c.noteMode);
    if (c.numbered) d->dc_optBits |= WP_OPT_PARANUM;
    wpCtx.cx_state = 0;
    flow();
    EXPECT_EQ((wpCtx.cx_state & 0x20) != 0, c.renumber) << c.noteMode << " " << c.page << " " << c.moved;
  }
  wpCtx.cx_state = 0;
}

// A line beside a graph runs between the text edges of the graph's record
// and keeps its reference chunk first.
TEST_F(Reformat, LinesBesideAGraphTakeItsEdges) {
  doc(fmt(20 * C, 1) +
      "pf pe gleft reformat fmt=1 : <mark 253 7 0 1 0>|aaa<blank>bbb<blank>ccc<blank>ddd<eod>\n");
  WpGraphRec* g = static_cast<WpGraphRec*>(std::calloc(1, sizeof(WpGraphRec)));
  g->gr_number = 7;
  g->gr_side = 1;
  g->gr_textLeft = 8 * C;
  g->gr_textRight = 20 * C;
  d->dc_graphs = g;
  wpReformatFrom(wpTestLine(d, 1));
  WpLineNode* l = wpTestLine(d, 1);
  EXPECT_EQ(l->ln_left, 8 * C);
  EXPECT_EQ(l->ln_right, 20 * C);
  EXPECT_EQ(noFill(wpTestDumpCodes(d, l)), "<mark 253 7 0 1 0>|aaa<blank>bbb<blank>ccc<eol>");
  EXPECT_EQ(noFill(wpTestDumpCodes(d, wpTestLine(d, 2))), "ddd<eod>");
}

TEST_F(Reformat, IndentTabSetsTheFollowingLinesEdge) {
  doc(fmt(12 * C, 1, "2@720") + "pf pe reformat fmt=1 : 1.<itab>aaa<blank>bbb<blank>ccc<blank>ddd<blank>eee<eod>\n");
  std::vector<std::string> got = flow();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "1.<itab>aaa<blank>bbb<eol>");
  for (int i = 2; i <= 3; ++i) {
    EXPECT_EQ(wpTestLine(d, i)->ln_left, 720) << i;
    EXPECT_TRUE(wpTestLine(d, i)->ln_flags & LN_INDENTED) << i;
  }
  EXPECT_TRUE(wpTestLine(d, 1)->ln_flags & LN_HAS_INDENTTAB);
  EXPECT_FALSE(wpTestLine(d, 1)->ln_flags & LN_INDENTED);
}

namespace {
// The characters of the whole document in order, and its page-break nodes.
std::string charsOf(WpDocRec* d) {
  std::string s;
  for (int i = 1; i <= wpTestLineCount(d); ++i) {
    const std::string b = wpTestBytes(wpTestLine(d, i));
    for (size_t k = 0; k < b.size(); k += static_cast<size_t>(wpCodeLen(reinterpret_cast<const uint8_t*>(b.data()) + k)))
      if (static_cast<uint8_t>(b[k]) < TK_FIRST) s += b[k];
    if (wpTestLine(d, i)->ln_kind & LK_PAGE_ANY) s += '|';
  }
  return s;
}
}  // namespace

// Memory running out at any allocation of a re-flow: the reformat stops with
// its message, the line's flag cleared, and no character or page break is
// lost on the way.
TEST_F(Reformat, FailedAllocationLosesNothing) {
  const std::string text = fmt(12 * C, 0) +
                           "pf reformat fmt=1 : aa<blank>bb<eol>\n"
                           "hard : <page 1 1 0 2 1>\n"
                           "fmt=1 : cc<blank>dd<blank>ee<blank>ff<blank>gg<blank>hh<eol>\n"
                           "pe fmt=1 : ii<eol>\n"
                           "pf pe fmt=1 : next<eod>\n";
  wpTestMessageSet(WP_MSG_REFORMAT_STOPPED, "m2200");
  for (int failAt = 1; failAt <= 8; ++failAt) {
    doc(text);
    const std::string before = charsOf(d);
    wpTestAllocInstall();
    wpReformatBufFree();
    wpTestAllocFailAt(failAt);
    msgLastText[0] = 0;
    WpLineNode* first = wpTestLine(d, 1);
    wpReformatFrom(first);
    const bool failed = wpCtx.cx_abort != 0;
    std::string chars = charsOf(d);
    EXPECT_EQ(std::count(chars.begin(), chars.end(), '|'), 1) << failAt;
    chars.erase(std::remove(chars.begin(), chars.end(), '|'), chars.end());
    std::string want = before;
    want.erase(std::remove(want.begin(), want.end(), '|'), want.end());
    EXPECT_EQ(chars, want) << failAt;
    if (failed) {
      EXPECT_STREQ(msgLastText, "m2200") << failAt;
      EXPECT_FALSE(first->ln_flags & LN_REFORMAT) << failAt;
    }
    wpCtx.cx_abort = 0;
    wpTestAllocFailAt(0);
  }
}

// The line writer: the content bits follow the codes of the line, markers
// and anchors point at it, and a paragraph number off the first line loses
// its level.
TEST_F(Reformat, WrittenLineFlagsFollowItsCodes) {
  struct Case {
    std::string codes;
    uint16_t flags, kind;
  } cases[] = {
      {"a<shy>b<eod>", 0, 0},  // a soft hyphen inside the line is kept as 244, which sets nothing
      {"a<hyphen>b<eod>", 0, 0},  // an old hyphen inside a line goes with automatic hyphenation
      {"a<itab>b<eod>", LN_HAS_INDENTTAB, 0},
      {"a<fopen>b<fclose><eod>", LN_HAS_FIELD, 0},
      {"a<mark 2 1 0 1 0>b<eod>", LN_HAS_NOTE, 0},
      {"a<mark 254 1 0>b<eod>", LN_HAS_HIDREF, 0},
      {"a<hide>b<unhide><eod>", 0, LK_HIDDEN},
      {"a<marker 3>b<eod>", 0, LK_MARKER},
      {"a<tocon 1>b<tocoff 1><eod>", 0, LK_TOC},
      {"a<tocon 1><tocoff 1>b<eod>", 0, 0},  // an empty pair goes
      {"ab<eod>", 0, 0},
  };
  for (const Case& c : cases) {
    doc(fmt(30 * C, 1) + "pf pe itabs shy reformat field fmt=1 : " + c.codes + "\n");
    wpCtx.cx_hyphenate = 1;
    flow();
    WpLineNode* l = wpTestLine(d, 1);
    EXPECT_EQ(l->ln_flags & 0x7710, c.flags | 0) << c.codes;
    EXPECT_EQ(l->ln_kind & (LK_HIDDEN | LK_MARKER | LK_TOC | LK_INDEX | LK_PARANUM), c.kind) << c.codes;
    if (c.kind & LK_MARKER) {
      EXPECT_EQ(wpMarkSlots[3], l);
    }
    wpMarkSlots[3] = nullptr;
  }
}

TEST_F(Reformat, ChunkIsReusedWithinTwentyBytes) {
  auto times = [](const char* code, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += code;
    return s;
  };
  struct Case {
    std::string lines;
    int cells;
    bool reused;
    std::string written;  // the first line's codes, filler shown
    int align = 1;
  } cases[] = {
      // the same 30 bytes again: kept
      {"pf pe reformat fmt=1 : aaaaaaaa<blank>bbbbbbbb<blank>cccccccccc<eod>\n", 40, true,
       "aaaaaaaa<blank>bbbbbbbb<blank>cccccccccc<eod>"},
      // 19 bytes shorter (the last word moves on): kept
      {"pf pe reformat fmt=1 : aaaaaaaa<blank>bbbbbbbb<blank>cccccccccccccccccc<eod>\n", 30, true,
       "aaaaaaaa<blank>bbbbbbbb" + times("<fill>", 19) + "<eol>"},
      // 20 bytes shorter: a new chunk
      {"pf pe reformat fmt=1 : aaaaaaaa<blank>bbbbbbbb<blank>ccccccccccccccccccc<eod>\n", 30, false,
       "aaaaaaaa<blank>bbbbbbbb<eol>"},
      // longer (a line pulled up): a new chunk
      {"pf reformat fmt=1 : aaaa<eol>\npe fmt=1 : bbbb<eod>\n", 40, false, "aaaa<blank>bbbb<eod>"},
      // justified: the gap codes are written as their blanks; hyphenation
      // points and filler are left out
      {"pf pe reformat fmt=1 : aa<hyphpos>aa<blank>bb<fill><fill>bb<blank>cccccccccccccccccc<eod>\n", 14, true,
       "aaaa<blank>" + times("<jblank>", 5) + "bbbb" + times("<fill>", 17) + "<eol>", 0},
  };
  for (const Case& c : cases) {
    doc(fmt(c.cells * C, c.align) + c.lines);
    const WpTextChunk* old = wpTestLine(d, 1)->ln_text;
    flow();
    const WpLineNode* l = wpTestLine(d, 1);
    EXPECT_EQ(l->ln_text == old, c.reused) << c.lines;
    // A kept chunk longer than the line holds filler before its line end.
    EXPECT_EQ(wpTestDumpCodes(d, l), c.written) << c.lines;
  }
}

namespace {
// What a re-flow must keep: each character with its font and the footnote
// references in order, and the code lines and whether there are page breaks
// (both move after their paragraph; page breaks that meet there merge).
std::string contentOf(WpDocRec* d) {
  std::string s;
  int codeLines = 0, pages = 0;
  for (int i = 1; i <= wpTestLineCount(d); ++i) {
    WpLineNode* l = wpTestLine(d, i);
    if (l->ln_kind & LK_PAGE_ANY) {
      pages = 1;
      continue;
    }
    if (l->ln_flags & LN_CODELINE) {
      ++codeLines;
      continue;
    }
    int font = l->ln_font;
    const std::string b = wpTestBytes(l);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
    for (size_t k = 0; k < b.size(); k += static_cast<size_t>(wpCodeLen(p + k))) {
      if (p[k] < TK_FIRST) s += std::string(1, static_cast<char>(p[k])) + static_cast<char>('0' + font);
      else if (p[k] == TK_CODE && p[k + 1] == C1_FONT) font = p[k + 2];
      else if (p[k] == TK_MARK && p[k + 2] == MK_NOTE) s += "[note" + std::to_string(p[k + 3]) + "]";
    }
  }
  return s + " code lines " + std::to_string(codeLines) + (pages ? " and page breaks" : "");
}
}  // namespace

namespace {
// The shown width of a text line in twips (blanks that end it left out), or
// -1 when the line may pass its edges: one word alone, or a tab (its gap
// depends on the ruler).
int shownWidth(WpLineNode* l) {
  const std::string b = wpTestBytes(l);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
  int font = l->ln_font, w = 0, blanksAtEnd = 0, gaps = 0;
  for (size_t k = 0; k < b.size(); k += static_cast<size_t>(wpCodeLen(p + k))) {
    int c = p[k], add = 0;
    if (c < TK_FIRST) add = wpCharWidth(c, font);
    else if (c == TK_BLANK || c == TK_JUSTBLANK) add = wpCharWidth(' ', font);
    else if (c == TK_HYPHEN || c == TK_SOFTHYPHEN) add = wpCharWidth('-', font);
    else if (c == TK_TAB || c == TK_INDENTTAB) return -1;
    else if (c == TK_CODE && p[k + 1] == C1_FONT) font = p[k + 2];
    else if (c == TK_MARK && p[k + 2] == MK_NOTE) add = wpNoteNumWidth(memGetUShort(p + k + 3));
    else if (c == TK_MARK && p[k + 2] == MK_POSITION) add = static_cast<int16_t>(memGetUShort(p + k + 5));
    if (c == TK_BLANK || c == TK_JUSTBLANK) {
      blanksAtEnd += add;
      continue;
    }
    if (add && blanksAtEnd && w) ++gaps;
    if (add) {
      w += blanksAtEnd + add;
      blanksAtEnd = 0;
    }
  }
  return gaps ? w : -1;
}

int everyThird(const uint8_t*, int len, int, uint16_t* pos, int max) {
  int n = 0;
  for (int at = 3; at < len && n < max; at += 3) pos[n++] = static_cast<uint16_t>(at);
  return n;
}
}  // namespace

namespace {
// Random paragraphs of one to four lines under a format of 6 to 40 cells and
// any alignment: words with soft hyphens, font changes, footnote references
// and tabs, lines broken inside a word by an earlier pass, page breaks and
// code lines between the lines of a paragraph.
std::string randomParagraphs(Lcg& g) {
  const int cells = g.in(6, 40), align = g.in(0, 3);
  std::string notation = fmt(cells * C, align, "1@720 2@1440 1@2880");
  const int paras = g.in(1, 3);
  int font = 0;  // the font in force where each line starts
  for (int p = 0; p < paras; ++p) {
    const int lines = g.in(1, 4);
    for (int ln = 0; ln < lines; ++ln) {
      const int startFont = font;
      std::string codes;
      for (int w = g.in(1, 6); w > 0; --w) {
        for (int k = g.in(1, 9); k > 0; --k) {
          codes += static_cast<char>('a' + g.in(0, 25));
          // soft hyphens inside words, alone or doubled
          if (k > 1 && g.in(0, 7) == 0) codes += g.in(0, 2) ? "<shyin>" : g.in(0, 1) ? "<shy>" : "<shyin><shy>";
        }
        switch (g.in(0, 11)) {
          case 0: codes += "<font 1>", font = 1; break;
          case 1: codes += "<font 0>", font = 0; break;
          case 2: codes += "<mark 2 " + std::to_string(g.in(1, 9)) + " 0 1 0>"; break;
          case 3: codes += "<tab>"; break;
          default: break;
        }
        if (w > 1) codes += "<blank>";
      }
      const bool last = ln + 1 == lines;
      const bool end = last && p + 1 == paras;
      // a line broken inside a word by an earlier pass
      if (!last && g.in(0, 5) == 0) codes += std::string(1, 'a' + g.in(0, 25)) + (g.in(0, 1) ? "<shy><softend>" : "<hyphen><softend>");
      notation += std::string(ln == 0 ? "pf " : "") + (last ? "pe " : "") + "reformat fmt=1" +
                  (startFont ? " font=1" : "") + " : " + codes + (end ? "<eod>" : "<eol>") + "\n";
      if (!last && g.in(0, 4) == 0) notation += g.in(0, 1) ? "hard : <page 1 1 0 2 1>\n" : "codeline : <keepon 204><eol>\n";
    }
  }
  return notation;
}
}  // namespace

// Random paragraphs (soft hyphens, old hyphenation breaks, fonts, tabs,
// footnote references, page breaks and code lines inside; automatic
// hyphenation on or off) re-flowed at random edges and alignments keep their
// content; every text line ends with one line end, no code straddles two
// chunks, and a line holds within its edges unless one word alone is wider;
// a second re-flow changes nothing.
TEST_F(Reformat, RandomParagraphsKeepTheirContent) {
  Lcg g{42};
  for (int round = 0; round < 150; ++round) {
    const std::string notation = randomParagraphs(g);
    doc(notation);
    fixed(1, 100);
    // automatic hyphenation in some rounds, with an engine offering a break
    // after every third letter
    wpCtx.cx_hyphenate = static_cast<int16_t>(g.in(0, 1));
    wpHyphenEngine = everyThird;
    wpHyphenEngineLang = d->dc_lingWordA;
    const std::string before = contentOf(d);
    for (int i = 1; i <= wpTestLineCount(d); ++i)
      if (wpTestLine(d, i)->ln_flags & LN_REFORMAT) wpReformatFrom(wpTestLine(d, i));
    ASSERT_EQ(contentOf(d), before) << notation;
    const std::string once = wpTestDump(d);
    for (int i = 1; i <= wpTestLineCount(d); ++i) {
      WpLineNode* l = wpTestLine(d, i);
      if (!wpIsTextLine(l)) continue;
      const std::string b = wpTestBytes(l);
      int ends = 0;
      for (size_t k = 0; k < b.size(); k += static_cast<size_t>(wpCodeLen(reinterpret_cast<const uint8_t*>(b.data()) + k)))
        if (static_cast<uint8_t>(b[k]) == TK_EOL || static_cast<uint8_t>(b[k]) == TK_EOD) ++ends;
      EXPECT_EQ(ends, 1) << wpTestDumpLine(d, l) << "\n" << notation;
      for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next) {
        int k = 0;
        while (k < c->ck_len) k += wpCodeLen(c->ck_text + k);
        EXPECT_EQ(k, c->ck_len) << "a code straddles chunks: " << wpTestDumpLine(d, l);
      }
      const int w = shownWidth(l);
      if (w >= 0) {
        EXPECT_LE(w, l->ln_right - l->ln_left) << wpTestDumpLine(d, l) << "\n" << notation;
      }
      l->ln_flags |= LN_REFORMAT;
    }
    for (int i = 1; i <= wpTestLineCount(d); ++i)
      if (wpTestLine(d, i)->ln_flags & LN_REFORMAT) wpReformatFrom(wpTestLine(d, i));
    std::string again = wpTestDump(d), first = once;
    for (std::string* s : {&again, &first})
      for (size_t q; (q = s->find("<fill>")) != std::string::npos;) s->erase(q, 6);
    EXPECT_EQ(again, first) << notation;
    if (HasFailure()) break;
  }
}

namespace {
// An edit of one line of a laid-out document (the line and place picked
// from the numbers, modulo what there is).
struct LineEdit {
  int hyphenate, limit;  // automatic hyphenation, hyphenated lines in a row (0 any)
  int pick, kind, where, count;  // kind 0 letters in, 1 letters out, 2 a font change, 3 a word added
};
}  // namespace

// After an edit only the edited line is flagged: the re-flow carries on down
// the paragraph while text moves and stops at the first line that gets its
// own text back unchanged. The document must come out as when every line
// from the edited one to the paragraph's end is re-flowed: letters put in or
// taken out, a font change, a word added, in random laid-out paragraphs with
// hyphenation on or off, and in paragraphs of long words hyphenated under a
// limit of hyphenated lines in a row (a line below one whose hyphen came or
// went is re-flowed even when its text stays: the first case).
TEST_F(Reformat, EditedLineReflowsAsTheRestOfItsParagraph) {
  // Laid out, edited and re-flowed: from the edited line while lines are
  // flagged, or with the rest of its paragraph flagged too.
  auto edited = [&](const std::string& notation, const LineEdit& e, int whole) {
    doc(notation);
    fixed(1, 100);
    wpCtx.cx_hyphenate = static_cast<int16_t>(e.hyphenate);
    d->dc_lingWordB = static_cast<int16_t>(e.limit);
    wpHyphenEngine = everyThird;
    wpHyphenEngineLang = d->dc_lingWordA;
    for (int i = 1; i <= wpTestLineCount(d); ++i) wpTestLine(d, i)->ln_flags |= LN_REFORMAT;
    for (int i = 1; i <= wpTestLineCount(d); ++i)
      if (wpTestLine(d, i)->ln_flags & LN_REFORMAT) wpReformatFrom(wpTestLine(d, i));
    std::vector<WpLineNode*> text;
    for (int i = 1; i <= wpTestLineCount(d); ++i)
      if (wpIsTextLine(wpTestLine(d, i))) text.push_back(wpTestLine(d, i));
    if (text.empty()) return std::string("no text lines");
    WpLineNode* l = text[static_cast<size_t>(e.pick) % text.size()];
    // The edit, at a code boundary before the line end.
    std::string b = wpTestBytes(l);
    std::vector<size_t> at, letters;
    for (size_t k = 0; k + 1 < b.size(); k += static_cast<size_t>(wpCodeLen(reinterpret_cast<const uint8_t*>(b.data()) + k))) {
      at.push_back(k);
      if (b[k] && static_cast<uint8_t>(b[k]) < TK_FIRST) letters.push_back(k);
    }
    const size_t p = at.empty() ? 0 : at[static_cast<size_t>(e.where) % at.size()];
    const size_t count = static_cast<size_t>(e.count);
    if (e.kind == 0 || (e.kind == 1 && letters.empty())) {
      b.insert(p, count, 'x');
    } else if (e.kind == 1) {
      size_t q = letters[static_cast<size_t>(e.where) % letters.size()], n = 0;
      while (n < count && b[q + n] && static_cast<uint8_t>(b[q + n]) < TK_FIRST) ++n;
      b.erase(q, n);
    } else if (e.kind == 2) {
      b.insert(p, std::string{static_cast<char>(TK_CODE), static_cast<char>(C1_FONT), static_cast<char>(e.count & 1),
                              static_cast<char>(TK_CODE)});
    } else {
      b.insert(p, static_cast<char>(TK_BLANK) + std::string(count, 'y'));
    }
    for (WpTextChunk* c = l->ln_text; c;) {
      WpTextChunk* next = c->ck_next;
      wpBlockFree(c);
      c = next;
    }
    l->ln_text = wpChunkNewCopy(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
    l->ln_flags |= LN_REFORMAT;
    if (whole && !(l->ln_flags & LN_PARA_END))
      for (WpLineNode* n = l->ln_next; !(n->ln_kind & LK_HEAD); n = n->ln_next) {
        if (!wpIsTextLine(n)) continue;
        n->ln_flags |= LN_REFORMAT;
        if (n->ln_flags & LN_PARA_END) break;
      }
    wpReformatFrom(l);
    return noFill(wpTestDump(d));
  };
  struct Case {
    std::string notation;
    LineEdit edit;
  };
  // The first line ends in a hyphen ("msw-"); a font change put after it
  // takes the hyphen away and moves no text, so the second line may now end
  // in a hyphen too.
  std::vector<Case> cases = {
      {fmt(16 * C, 0, "1@720") +
           "pf reformat fmt=1 : nkzquxrbqg<blank>mswayeg<blank>uuypr<blank>srncncsxh<eol>\n"
           "reformat fmt=1 : mlgogawn<blank>upjahcdc<eol>\n"
           "reformat fmt=1 : ldmebstrudd<blank>vkxlbwtnsy<eol>\n"
           "pe reformat fmt=1 : uklxbcvcm<blank>lleqcabxni<eod>\n",
       {1, 1, 0, 2, 26, 2}},
  };
  Lcg g{7};
  for (int round = 0; round < 150; ++round) {
    // Every other round one paragraph of long words between narrow edges,
    // hyphenated on line after line.
    std::string notation;
    if (round % 2) {
      notation = fmt(g.in(8, 16) * C, g.in(0, 1), "1@720");
      const int lines = g.in(3, 6);
      for (int ln = 0; ln < lines; ++ln) {
        std::string codes;
        for (int w = g.in(2, 4); w > 0; --w) {
          for (int k = g.in(5, 11); k > 0; --k) codes += static_cast<char>('a' + g.in(0, 25));
          if (w > 1) codes += "<blank>";
        }
        const bool last = ln + 1 == lines;
        notation += std::string(ln == 0 ? "pf " : "") + (last ? "pe " : "") + "reformat fmt=1 : " + codes +
                    (last ? "<eod>" : "<eol>") + "\n";
      }
    } else {
      notation = randomParagraphs(g);
    }
    LineEdit e{};
    e.hyphenate = round % 2 || g.in(0, 1);
    e.limit = round % 2 ? g.in(1, 2) : g.in(0, 2);
    e.pick = g.in(0, 999), e.kind = g.in(0, 3), e.where = g.in(0, 999), e.count = g.in(1, 4);
    cases.push_back({notation, e});
  }
  for (const Case& c : cases) {
    const LineEdit& e = c.edit;
    EXPECT_EQ(edited(c.notation, e, 0), edited(c.notation, e, 1))
        << c.notation << "edit " << e.kind << " at " << e.where << " of line " << e.pick << ", " << e.count
        << " codes, hyphenation " << e.hyphenate << " limit " << e.limit;
    if (HasFailure()) break;
  }
}
