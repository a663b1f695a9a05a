// Texts that fit what shows them: every command menu offers words of distinct
// first letters (the menu picks the first word of a letter, so a second word
// of that letter could only be reached by moving the highlight) that all fit
// on its two rows, and every message text of the overlays fits the 79 cells
// of the message row.
// The trees are read as the builder stores them, the messages from their
// sources; each finding names the file and the line to mend.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tools/resbuild/tree.h"

namespace {

namespace fs = std::filesystem;

// The fields of a stored tree the menu reads: the word pool and the nodes.
struct FitTree {
  std::vector<std::string> words;
  std::vector<uint8_t> flags;
  std::vector<uint16_t> link, word;
  uint32_t roots = 0;
};

FitTree fitRead(const std::vector<uint8_t>& b) {
  FitTree t;
  uint32_t h[10];
  for (int i = 0; i < 10; ++i) h[i] = memGetULong(b.data() + 4 * i);
  size_t at = 40;
  std::vector<size_t> offs;
  for (uint32_t i = 0; i < h[0]; ++i, at += 2) offs.push_back(memGetUShort(b.data() + at));
  for (size_t o : offs) t.words.emplace_back(reinterpret_cast<const char*>(b.data() + at + o));
  at += h[1] + 2 * h[2] + h[3];
  for (uint32_t i = 0; i < h[5]; ++i, at += 8) {
    const uint8_t* p = b.data() + at;
    t.flags.push_back(p[3]);
    t.link.push_back(memGetUShort(p + 4));
    t.word.push_back(memGetUShort(p + 6));
  }
  t.roots = h[9];
  return t;
}

enum : uint8_t { FIT_KEYWORD = 0x80, FIT_HIDDEN = 0x40, FIT_EMIT = 0x20, FIT_TERMINAL = 0x10, FIT_ADDED = 0x02 };

// The size of the level that starts at node n, as the menu counts it.
int fitLevelSize(const FitTree& t, int n) {
  int size = 1;
  if ((t.flags[n] & FIT_KEYWORD) || (!(t.flags[n] & FIT_EMIT) && (t.link[n] >> 12) == 0)) size = t.word[n] >> 9;
  if (size < 1) size = 1;
  int room = static_cast<int>(t.flags.size()) - n;
  return size < room ? size : room;
}

// Whether words laid out as the menu line lays them out (each takes its
// length and two cells, wrapping at column 80) fit the message row and the
// prompt row from the column after the title: "SYSTEM:" on the first level,
// "COMMAND:" below it.
bool fitTwoRows(const std::vector<std::string>& words, bool firstLevel) {
  const int firstCol = firstLevel ? 9 : 10;
  int row = 1, col = firstCol;
  for (const std::string& w : words) {
    int width = static_cast<int>(w.size()) + 2;
    if (col + width - 1 > 80) {
      if (row == 2) return false;
      row = 2;
      col = firstCol;
    }
    col += width;
  }
  return true;
}

// Walks every level a user can reach and reports two visible words of one
// level with the same first letter, as "path: word word", and a level whose
// words do not fit the menu line, as "path: too long".
void fitWalk(const FitTree& t, int first, int count, const std::string& path, int depth,
             std::vector<std::string>& clashes) {
  if (depth > 64) return;
  std::map<char, std::string> seen;
  std::vector<std::string> shown;
  for (int n = first; n < first + count; ++n) {
    uint8_t f = t.flags[n];
    if (f & FIT_HIDDEN) continue;  // not offered, and neither is anything below it
    std::string w;
    if ((f & FIT_KEYWORD) && !(f & FIT_ADDED)) {
      w = t.words[t.word[n] & 0x1FF];
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
      auto [it, fresh] = seen.emplace(c, w);
      if (!fresh) clashes.push_back((path.empty() ? "(first level)" : path) + ": " + it->second + " " + w);
      shown.push_back(w);
    }
    if (f & FIT_TERMINAL) continue;
    int child = t.link[n] & 0xFFF;
    if (child <= 0 || child >= static_cast<int>(t.flags.size())) continue;
    std::string below = w.empty() ? path : (path.empty() ? w : path + " " + w);
    fitWalk(t, child, fitLevelSize(t, child), below, depth + 1, clashes);
  }
  if (shown.size() > 1 && !fitTwoRows(shown, depth == 0))
    clashes.push_back((path.empty() ? "(first level)" : path) + ": too long");
}

// The system tree is the command language of procedures and is never shown
// as a menu; every other tree is some menu's. The main menu's words stand in
// boxes one under the other, so only their letters count there.
TEST(TextsFit, EveryMenuWordHasItsOwnLetterAndFitsTheLine) {
  int trees = 0;
  for (const auto& e : fs::directory_iterator(KORVE_SOURCE_ROOT "/resources/trees")) {
    if (e.path().extension() != ".tree" || e.path().stem() == "system") continue;
    ++trees;
    TreeBuilt built;
    std::vector<std::string> errors;
    ASSERT_TRUE(treeBuildFile(e.path().string(), built, errors)) << errors[0];
    FitTree t = fitRead(built.bytes);
    std::vector<std::string> clashes;
    fitWalk(t, 0, static_cast<int>(t.roots), "", 0, clashes);
    const bool boxes = e.path().stem() == "main";
    for (const std::string& c : clashes)
      if (!boxes || c.find(": too long") == std::string::npos)
        ADD_FAILURE() << e.path().filename().string() << ": " << c;
  }
  EXPECT_GE(trees, 10);
}

TEST(TextsFit, TheCheckFindsAClash) {
  TreeBuilt built;
  std::vector<std::string> errors;
  ASSERT_TRUE(treeBuildText("t.tree",
                            "save !1\n"
                            "graph\n"
                            "  quick\n"
                            "    scatter !2\n"
                            "    surface !3\n"
                            "  secret hidden\n"
                            "    one !4\n"
                            "    other !5\n"
                            "send !6\n",
                            built, errors))
      << errors[0];
  std::vector<std::string> clashes;
  FitTree t = fitRead(built.bytes);
  fitWalk(t, 0, static_cast<int>(t.roots), "", 0, clashes);
  ASSERT_EQ(clashes.size(), 2u);
  EXPECT_EQ(clashes[0], "graph quick: scatter surface");
  EXPECT_EQ(clashes[1], "(first level): save send");
  // Two rows hold 72 cells from column 9 each, 71 from column 10: a word
  // that does not fit at a row's end starts the next one.
  const std::string w34(34, 'a'), w35(35, 'b');
  EXPECT_TRUE(fitTwoRows({w34, w34, w34, w34}, true));
  EXPECT_FALSE(fitTwoRows({w34, w34, w34, w34, "c"}, true));
  EXPECT_FALSE(fitTwoRows({w35, w35, w35}, false));
}

// The text of one message line: the bytes of its quoted field, escapes
// decoded ("\"", "\\", "\xNN"); false for a line without one.
bool fitMessageText(const std::string& line, int* number, std::string* text) {
  size_t i = 0;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == 0) return false;
  *number = std::stoi(line.substr(0, i));
  size_t q = line.find('"', i);
  if (q == std::string::npos) return false;
  text->clear();
  for (size_t k = q + 1; k < line.size(); ++k) {
    char c = line[k];
    if (c == '"') return true;
    if (c == '\\' && k + 1 < line.size()) {
      char e = line[++k];
      if (e == 'x' && k + 2 < line.size()) {
        text->push_back(static_cast<char>(std::stoi(line.substr(k + 1, 2), nullptr, 16)));
        k += 2;
        continue;
      }
      c = e;
    }
    text->push_back(c);
  }
  return false;
}

// The cells a message takes on the message row. A question ending in its
// answer letters, "(Y/N)", shows each letter as a button " Y ": two cells
// more per letter than the text.
size_t fitShownCells(const std::string& text) {
  size_t cells = text.size();
  if (cells < 5 || text.back() != ')') return cells;
  size_t open = text.rfind('(');
  if (open == std::string::npos) return cells;
  const std::string inner = text.substr(open + 1, cells - open - 2);
  size_t letters = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const bool letterPlace = i % 2 == 0;
    if (letterPlace ? !std::isalpha(static_cast<unsigned char>(inner[i])) : inner[i] != '/') return cells;
    if (letterPlace) ++letters;
  }
  return inner.size() % 2 == 1 && letters >= 2 ? cells + 2 * letters : cells;
}

// Button rows ("[[key],caption] ...") are laid out by the button-row code
// from their captions, not shown as a text on the message row.
TEST(TextsFit, EveryMessageFitsTheMessageRow) {
  int files = 0;
  for (const auto& e : fs::directory_iterator(KORVE_SOURCE_ROOT "/resources/ovl")) {
    if (e.path().extension() != ".msg") continue;
    ++files;
    std::ifstream in(e.path());
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      int number;
      std::string text;
      if (!fitMessageText(line, &number, &text) || text.find("[[") != std::string::npos) continue;
      EXPECT_LE(fitShownCells(text), 79u) << e.path().filename().string() << ":" << lineNo << ": message " << number
                                           << " takes " << fitShownCells(text) << " cells: " << text;
    }
  }
  EXPECT_GE(files, 5);
}

TEST(TextsFit, AQuestionCountsItsAnswerButtons) {
  EXPECT_EQ(fitShownCells("Go on? (Y/N)"), 16u);
  EXPECT_EQ(fitShownCells("Store (Y), drop (N), Esc goes on (Y/N/A)"), 40u + 6u);
  EXPECT_EQ(fitShownCells("Rows (1 to 9)"), 13u);
  EXPECT_EQ(fitShownCells("A plain text."), 13u);
}

}  // namespace
