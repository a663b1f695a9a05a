// The command compiler over trees built from source text: constant folding of
// parameters, the system byte and the tree chain, repeated optional
// parameters, added words, hiding, the bound on the output, damaged trees,
// and every command line of the system tree's own test list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "tools/resbuild/tree.h"

namespace {

std::vector<int> shown;
void recordMessage(int n) { shown.push_back(n); }
uint16_t addedMask;
uint16_t maskHook() { return addedMask; }
const char* addedWordHook(int slot) { return slot == 3 ? "tally" : "?"; }
int pausedHook() { return 1; }
int spreadsheet() { return 1; }
// A module name scanner that knows the cell reference "a1".
uint16_t hintSeen;
int cellTokenHook() {
  hintSeen = cmdParamHint;
  if (std::strncmp(tokPos, "a1", 2) != 0) return 0;
  tokType = 25;
  tokPos += 2;
  return 1;
}

using Bytes = std::vector<uint8_t>;

// A tree built from source and bound for the compiler.
struct Tree {
  TreeBuilt built;
  CmdTree tree{};
  explicit Tree(const std::string& source) {
    std::vector<std::string> errors;
    bool ok = treeBuildText("test.tree", source, built, errors);
    EXPECT_TRUE(ok) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
  }
};

const char* kModule =
    "calc <expr \"Value:\"> !40\n"
    "sum <expr \"Value:\"> opt !41\n"
    "list <expr \"Item:\"> opt\n"
    "  end !42\n"
    "say <rest \"Text:\"> !43\n"
    "set <var \"Variable:\"> <expr \"Value:\"> !44\n"
    "file\n"
    "  load <quoted \"Name:\"> =1 !45\n"
    "  save <quoted \"Name:\"> =0 !45\n"
    "added=3 <expr \"Value:\"> !46\n"
    "edit <file \"|File:\"> !47\n"
    "goto <ref \"Cell:\"> hint=211 !48\n";

const char* kSystem =
    "beep <expr \"Times:\"> !1\n"
    "file\n"
    "  erase <quoted \"Name:\"> !2\n";

class CmdCompile : public testing::Test {
 protected:
  Tree module{kModule};
  Tree system{kSystem};
  void SetUp() override {
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    cmdHooksReset();
    cmdHooks.message = recordMessage;
    cmdHooks.addedMask = maskHook;
    cmdHooks.addedWord = addedWordHook;
    addedMask = 0;
    shown.clear();
    system.tree.next = &module.tree;
    cmdSystemTree = &system.tree;
    cmdCurrentTree = &module.tree;
    cmdSystemMode = 0;
  }
  void TearDown() override {
    cmdHooksReset();
    cmdSystemTree = cmdCurrentTree = nullptr;
    cmdSystemMode = 0;
  }
  Bytes compile(const char* text, size_t size = CMD_OUT_MAX) {
    uint8_t out[CMD_OUT_MAX + 16];
    std::memset(out, 0xEE, sizeof out);
    int n = cmdCompile(text, out, size);
    for (size_t i = size; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << "written past the buffer at " << i;
    return Bytes(out, out + n);
  }
};

Bytes withDouble(Bytes head, double x) {
  uint8_t b[8];
  memPutDouble(b, x);
  head.insert(head.end(), b, b + 8);
  return head;
}

TEST_F(CmdCompile, ConstantsFoldIntoShortForms) {
  struct Case {
    const char* line;
    Bytes bytes;
  } cases[] = {
      {"calc 7", {40, 0x87}},
      {"calc 0", {40, 0x80}},
      {"calc 127", {40, 0xFF}},
      {"calc 128", {40, CP_INT, 0x80, 0x00}},
      {"calc 300", {40, CP_INT, 0x2C, 0x01}},
      {"calc 1000", {40, CP_INT, 0xE8, 0x03}},
      {"calc 32767", {40, CP_INT, 0xFF, 0x7F}},
      {"calc 0.5", withDouble({40, CP_DOUBLE}, 0.5)},
      {"calc 2.25", withDouble({40, CP_DOUBLE}, 2.25)},
      // Beyond the signed 16-bit tag the value stays exact as a double.
      {"calc 32768", withDouble({40, CP_DOUBLE}, 32768)},
      {"calc 40000", withDouble({40, CP_DOUBLE}, 40000)},
      {"calc 65535", withDouble({40, CP_DOUBLE}, 65535)},
      {"calc 7+1", {40, CP_EXPR, 8, 0, OP_SHORT, 7, 0, OP_C1, OP_ADD, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(compile(c.line), c.bytes) << c.line;
  EXPECT_TRUE(shown.empty());
}

TEST_F(CmdCompile, FoldedValuesReadBackUnchanged) {
  for (double x : {7.0, 300.0, 32767.0, 40000.0, 65535.0, 0.5}) {
    std::string line = "calc " + std::to_string(x);
    while (line.back() == '0') line.pop_back();
    if (line.back() == '.') line.pop_back();
    Bytes b = compile(line.c_str());
    ASSERT_FALSE(b.empty()) << line;
    cmdCursor = b.data() + 1;
    EXPECT_EQ(prmNumber(), x) << line;
  }
}

TEST_F(CmdCompile, SystemByteAndTreeChain) {
  cmdSystemMode = 1;
  EXPECT_EQ(compile("beep 3"), (Bytes{1, 1, 0x83}));
  // Found only in the module tree: the byte 0, the opcode, the parameters.
  EXPECT_EQ(compile("calc 3"), (Bytes{0, 40, 0x83}));
  // "file" starts a path in both trees: the system path fails at "load".
  EXPECT_EQ(compile("file load \"a\""), (Bytes{0, 45, CP_EXPR, 6, 0, OP_STR, 'a', 0, 0, 1}));
  EXPECT_EQ(compile("FILE Erase \"a\""), (Bytes{1, 2, CP_EXPR, 6, 0, OP_STR, 'a', 0, 0}));
  EXPECT_TRUE(shown.empty());
  // Outside system mode the search starts at the module tree, without the byte.
  cmdSystemMode = 0;
  EXPECT_EQ(compile("calc 3"), (Bytes{40, 0x83}));
  EXPECT_TRUE(compile("beep 3").empty());
}

TEST_F(CmdCompile, LaterTreesOutsideSystemMode) {
  // A dialog's tree in front of the module's: a command found further down the
  // chain keeps the byte after its opcode empty, its parameters after that.
  Tree dialog("ok !60\n");
  dialog.tree.next = &module.tree;
  cmdCurrentTree = &dialog.tree;
  EXPECT_EQ(compile("ok"), (Bytes{60}));
  EXPECT_EQ(compile("calc 3"), (Bytes{40, 0, 0x83}));
  // The spreadsheet's base tree passes "first" on to its companion tree.
  Tree companion("fill <expr \"N:\"> !61\n");
  module.tree.next = &companion.tree;
  module.tree.keepFirst = 1;
  cmdCurrentTree = &module.tree;
  EXPECT_EQ(compile("fill 2"), (Bytes{61, 0, 0x82}));
  cmdHooks.activeModule = spreadsheet;
  EXPECT_EQ(compile("fill 2"), (Bytes{61, 0x82}));
  module.tree.next = nullptr;
}

TEST_F(CmdCompile, UnknownWordsFailAtTheWord) {
  const char* line = "  frobnicate 3";
  EXPECT_TRUE(compile(line).empty());
  EXPECT_EQ(cmdFailPos, line + 2);
  EXPECT_EQ(shown, std::vector<int>{MSG_CMD_NOCMD});
  // In system mode the caller decides: no message.
  shown.clear();
  cmdSystemMode = 1;
  EXPECT_TRUE(compile(line).empty());
  EXPECT_EQ(cmdFailPos, line + 2);
  EXPECT_TRUE(shown.empty());
  // A later word that matches nothing.
  cmdSystemMode = 0;
  const char* later = "file print \"a\"";
  EXPECT_TRUE(compile(later).empty());
  EXPECT_EQ(cmdFailPos, later + 5);
  // Abbreviations are no match.
  EXPECT_TRUE(compile("cal 3").empty());
  // A parameter that does not compile points at its error.
  const char* bad = "calc 3+";
  EXPECT_TRUE(compile(bad).empty());
  EXPECT_GE(cmdFailPos, bad + 5);
}

TEST_F(CmdCompile, RepeatedOptionalParameters) {
  EXPECT_EQ(compile("sum 1 2 3"), (Bytes{41, 1, 0x81, 1, 0x82, 1, 0x83, 0}));
  EXPECT_EQ(compile("sum"), (Bytes{41, 0}));
  // A list ended by a keyword: the keyword writes the end mark.
  EXPECT_EQ(compile("list 4 5 end"), (Bytes{42, 1, 0x84, 1, 0x85, 0}));
  EXPECT_EQ(compile("list end"), (Bytes{42, 0}));
}

TEST_F(CmdCompile, TextTargetsAndEmittedBytes) {
  EXPECT_EQ(compile("say  two words"), (Bytes{43, CP_TEXT, ' ', 't', 'w', 'o', ' ', 'w', 'o', 'r', 'd', 's', 0}));
  EXPECT_EQ(compile("set v 2"), (Bytes{44, CP_EXPR, 7, 0, OP_VARREF, 0x08, 'v', 0, 0, 0x82}));
  EXPECT_EQ(compile("file save \"a\""), (Bytes{45, CP_EXPR, 6, 0, OP_STR, 'a', 0, 0, 0}));
}

TEST_F(CmdCompile, ModuleReferencesStayText) {
  cmdHooks.activeModule = spreadsheet;
  tokHook = cellTokenHook;
  tokHookMode = 1;
  hintSeen = 0;
  EXPECT_EQ(compile("goto a1"), (Bytes{48, CP_TEXT, 'a', '1', 0}));
  EXPECT_EQ(hintSeen, 211) << "the node's hint is published while the token is scanned";
  EXPECT_EQ(cmdParamHint, 0xFFFF);
  // Anything else is compiled as an expression.
  EXPECT_EQ(compile("goto 5"), (Bytes{48, 0x85}));
  tokHookReset();
}

TEST_F(CmdCompile, AddedWordsNeedTheirSlot) {
  // Slot 3 is bit 13 of the module's mask; its word is "tally".
  EXPECT_TRUE(compile("tally 5").empty());
  addedMask = 1u << 12;
  EXPECT_TRUE(compile("tally 5").empty());
  addedMask = 1u << 13;
  EXPECT_EQ(compile("tally 5"), (Bytes{46, 0x85}));
  // The slot byte itself is never a word.
  EXPECT_TRUE(compile("\x03 5").empty());
}

TEST_F(CmdCompile, PausedProcedureMayLeaveOutAPickedParameter) {
  EXPECT_TRUE(compile("edit").empty());
  cmdHooks.pausedForUser = pausedHook;
  EXPECT_EQ(compile("edit"), (Bytes{47}));
}

TEST_F(CmdCompile, HiddenCommandsStillCompile) {
  auto flagsOfSave = [&] {
    for (unsigned i = 0; i < module.tree.nodes; ++i)
      if ((cmdNodeFlags(&module.tree, i) & CN_KEYWORD) &&
          std::strcmp(cmdTreeWord(&module.tree, cmdNodeWordField(&module.tree, i) & 0x1FF), "save") == 0)
        return cmdNodeFlags(&module.tree, i);
    return uint8_t{0};
  };
  EXPECT_EQ(cmdWordEnable("file save", 1), 1);
  EXPECT_TRUE(flagsOfSave() & CN_HIDDEN);
  EXPECT_EQ(compile("file save \"a\"").size(), 9u);
  EXPECT_EQ(cmdWordEnable("file save", 0), 1);
  EXPECT_FALSE(flagsOfSave() & CN_HIDDEN);
  EXPECT_EQ(cmdWordEnable("file", 1), 1);
  EXPECT_EQ(cmdWordEnable("nothing here", 1), 0);
  EXPECT_EQ(cmdWordEnable("", 1), 0);
  EXPECT_EQ(cmdWordEnable("file print", 1), 0);
}

// A line whose words stop short of a command: the nodes they chose and the
// text each took, so that the command menu can ask for the rest. Anything
// else that fails (an unknown word, an abbreviation, a parameter that does
// not compile, an optional list, system mode) records nothing.
TEST_F(CmdCompile, ALineThatStopsShortRecordsWhatItsWordsChose) {
  auto steps = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < cmdShortCount; ++i) {
      const CmdShortStep& s = cmdShortSteps[i];
      const char* what = (cmdNodeFlags(&module.tree, s.node) & CN_KEYWORD)
                             ? cmdTreeWord(&module.tree, cmdNodeWordField(&module.tree, s.node) & 0x1FF)
                             : "<param>";
      out.push_back(std::string(what) + "=" + std::to_string(s.from) + ":" + std::to_string(s.to));
    }
    return out;
  };
  struct Case {
    const char* line;
    std::vector<std::string> steps;  // empty: not short
  } cases[] = {
      {"file", {"file=0:4"}},
      {"  FILE  load ", {"file=2:6", "load=8:12"}},
      {"set v", {"set=0:3", "<param>=4:5"}},
      {"set  v  ", {"set=0:3", "<param>=5:6"}},
      {"calc", {"calc=0:4"}},
      {"", {}},
      {"fil", {}},
      {"file print", {}},
      {"calc 3+", {}},
      {"list 4", {}},  // an optional list: no plain prefix
      {"edit", {"edit=0:4"}},
  };
  cmdShortQuiet = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    shown.clear();
    EXPECT_TRUE(compile(c.line).empty());
    EXPECT_EQ(steps(), c.steps);
    // Quiet only for a line that stopped short.
    EXPECT_EQ(shown.empty(), !c.steps.empty());
  }
  // A line that compiles after one that stopped short leaves no steps.
  EXPECT_FALSE(compile("file load \"a\"").empty());
  EXPECT_EQ(cmdShortCount, 0);
  // Without the quiet flag the message shows; the steps are there all the same.
  cmdShortQuiet = 0;
  shown.clear();
  EXPECT_TRUE(compile("file").empty());
  EXPECT_EQ(shown, std::vector<int>{MSG_CMD_NOCMD});
  EXPECT_EQ(cmdShortCount, 1);
  // System mode records nothing.
  cmdSystemMode = 1;
  EXPECT_TRUE(compile("file").empty());
  EXPECT_EQ(cmdShortCount, 0);
}

TEST_F(CmdCompile, OutputIsBoundedByTheBuffer) {
  // 300 characters of text cannot fit 256 bytes: refused, nothing past the end.
  std::string line = "say " + std::string(300, 'x');
  EXPECT_TRUE(compile(line.c_str()).empty());
  EXPECT_EQ(shown, std::vector<int>{MSG_CMD_TOOLONG});
  shown.clear();
  std::string fits = "say " + std::string(250, 'x');
  EXPECT_EQ(compile(fits.c_str()).size(), 253u);
  // A long repeated list and a small buffer.
  std::string many = "sum";
  for (int i = 0; i < 200; ++i) many += " 1";
  EXPECT_TRUE(compile(many.c_str()).empty());
  EXPECT_TRUE(compile("calc 7+1", 6).empty());
  EXPECT_EQ(compile("calc 7+1", 10).size(), 10u);
  // Refused in system mode too, where other failures stay quiet.
  shown.clear();
  cmdSystemMode = 1;
  EXPECT_TRUE(compile(line.c_str()).empty());
  EXPECT_EQ(shown, std::vector<int>{MSG_CMD_TOOLONG});
}

TEST_F(CmdCompile, DamagedTreesAreRefusedOrWalkedSafely) {
  Bytes good = module.built.bytes;
  CmdTree t{};
  Bytes shortData(good.begin(), good.begin() + 30);
  EXPECT_EQ(cmdTreeBind(&t, shortData.data(), shortData.size()), 0);
  Bytes cut(good.begin(), good.end() - 40);
  Bytes bigCount = good;
  memPutLong(bigCount.data() + 4 * CT_H_NODES, 100000);
  Bytes bigRoots = good;
  memPutLong(bigRoots.data() + 4 * CT_H_ROOTS, 1000);
  for (Bytes* b : {&bigCount, &bigRoots}) EXPECT_EQ(cmdTreeBind(&t, b->data(), b->size()), 0);
  EXPECT_EQ(cmdTreeBind(&t, cut.data(), cut.size()), 0) << "the arrays no longer fit";

  // Links and word numbers pointing outside the tree: no match, no crash.
  Bytes wild = good;
  ASSERT_EQ(cmdTreeBind(&t, wild.data(), wild.size()), 1);
  for (unsigned i = 0; i < t.nodes; ++i) {
    memPutShort(t.node + i * CT_NODE + 4, 0x0FFF);
    memPutShort(t.node + i * CT_NODE + 6, 0x01FF);
  }
  cmdCurrentTree = &t;
  EXPECT_TRUE(compile("calc 7").empty());
  EXPECT_EQ(cmdWordEnable("calc", 1), 0);
  // A node that takes nothing and links back to itself: the walk still ends.
  Tree selfLoop("go <none \"\">\n  !5\n");
  CmdTree& st = selfLoop.tree;
  ASSERT_EQ(st.nodes, 3u);
  bool patched = false;
  for (unsigned i = 0; i < st.nodes; ++i)
    if (!(cmdNodeFlags(&st, i) & (CN_KEYWORD | CN_TERMINAL))) {
      memPutShort(st.node + i * CT_NODE + 4, (PKD_NONE << 12) | static_cast<int>(i));
      patched = true;
    }
  ASSERT_TRUE(patched);
  cmdCurrentTree = &st;
  EXPECT_TRUE(compile("go").empty());
}

// The user's own words of the test lines: slot n is "own-word-n".
const char* ownWord(int slot) {
  static char words[17][16];
  if (slot < 1 || slot > 16) return nullptr;
  std::snprintf(words[slot], sizeof words[slot], "own-word-%d", slot);
  return words[slot];
}

// Compiles every test line of an installed tree source to its bytes: a system
// tree in system mode (the system byte first), a module tree in its own mode.
// Every added-word slot is offered, as ownWord names it.
void expectTestLines(const char* name, const TreeBuilt& builtIn, int systemMode = 1) {
  TreeBuilt built = builtIn;
  CmdTree tree{};
  ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
  if (!calcStack) calcStacksInit(100, 2048);
  cmdHooksReset();
  cmdHooks.addedMask = [] { return static_cast<uint16_t>(0xFFFF); };
  cmdHooks.addedWord = ownWord;
  (systemMode ? cmdSystemTree : cmdCurrentTree) = &tree;
  cmdSystemMode = systemMode;
  for (const TreeTest& t : built.tests) {
    uint8_t out[CMD_OUT_MAX];
    int n = cmdCompile(t.command.c_str(), out, sizeof out);
    EXPECT_EQ(Bytes(out, out + n), t.bytes) << name << ":" << t.line << ": " << t.command;
    EXPECT_EQ(calcTop, calcStack + 1);
  }
  cmdSystemMode = 0;
  cmdSystemTree = cmdCurrentTree = nullptr;
  cmdHooksReset();
}

// The installed tree source of that name, built.
TreeBuilt installedTree(const char* name) {
  TreeBuilt built;
  std::vector<std::string> errors;
  EXPECT_TRUE(treeBuildFile((std::string(KORVE_SOURCE_ROOT "/resources/trees/") + name).c_str(), built, errors))
      << (errors.empty() ? "" : errors[0]);
  return built;
}

TEST(CmdSystemTree, EveryTestLineCompilesToItsBytes) {
  TreeBuilt built = installedTree("system.tree");
  EXPECT_EQ(built.number, 0x8000);
  // One test line for every terminal of the tree.
  EXPECT_EQ(built.tests.size(), static_cast<size_t>(built.terminals));
  expectTestLines("system.tree", built);
}

TEST(CmdMainTree, TestLinesCompileToTheirBytes) {
  TreeBuilt built = installedTree("main.tree");
  EXPECT_EQ(built.number, 0x8001);
  ASSERT_FALSE(built.tests.empty());
  expectTestLines("main.tree", built);
}

TEST(CmdWordTree, EveryTestLineCompilesToItsBytes) {
  TreeBuilt built = installedTree("word.tree");
  EXPECT_EQ(built.number, 0);
  EXPECT_EQ(built.tests.size(), static_cast<size_t>(built.terminals));
  expectTestLines("word.tree", built, 0);
}

TEST(CmdDataTree, ReportLinesCompileToTheirBytes) {
  TreeBuilt built = installedTree("data.tree");
  std::vector<TreeTest> report;
  for (const TreeTest& t : built.tests)
    if (t.command.rfind("view report ", 0) == 0) report.push_back(t);
  ASSERT_EQ(report.size(), 8u);
  built.tests = report;
  expectTestLines("data.tree", built, 0);
}

TEST(CmdDataTree, RecordLinesCompileToTheirBytes) {
  TreeBuilt built = installedTree("data.tree");
  std::vector<TreeTest> record;
  for (const TreeTest& t : built.tests)
    if (t.command.rfind("record ", 0) == 0) record.push_back(t);
  ASSERT_FALSE(record.empty());
  built.tests = record;
  expectTestLines("data.tree", built, 0);
}

}  // namespace
