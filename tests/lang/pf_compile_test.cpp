// The project-language compiler: the keyword table's rows, every cell of the
// block grammar, the errors with their line and column (the old compiled file
// left alone), keyword recognition, the stored form byte for byte against the
// test writer, and golden programs that are compiled, run, and write their
// results through file slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "core/file.h"
#include "core/strtab.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcomp.h"
#include "lang/values/vars.h"
#include "names_support.h"
#include "pf_cmd_support.h"
#include "supervisor/keys/macro.h"

namespace {

// Stands in for the compiler's key list upcall: turns key text into key bytes in out and returns
// how many bytes were used. A failed conversion, or one that ends with a status other than 1,
// gives -1, so a caller can tell bad text from an empty list, which gives 0.
int testKeyList(const char* text, uint8_t* out, int cap) {
  MacBuf buf{0, 0, 0, out};
  int status = 0;
  if (!macTextToKeys(&buf, text, cap + 16, &status) || status != 1) return -1;
  return buf.used;
}

// Fixture that gives each test its own scratch folder, fresh command state and loaded name tables.
// Sources, compiled files and program output of a test lie side by side in that folder, which is
// why some tests can count its entries to prove that no work file was left.
class PfComp : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    pfCmdFresh();
    namesLoadAll();
    // The upcall is process-wide state, so it is set for each test and taken back in TearDown;
    // otherwise a later test would still call into this one.
    pfcUp.keyList = testKeyList;
  }
  void TearDown() override {
    pfcUpcallsReset();
    fileHooksReset();
    pfCmdDone();
  }
  // Compiles the source written as name.pf0; 1 or 0.
  int compile(const std::string& source, const std::string& name = "t", int sourceText = 0) {
    put(dir / (name + ".pf0"), source);
    // Emptied before the compiler runs, so that what a test finds in the list afterwards comes
    // from this compile and not from an earlier one.
    pfMessages.clear();
    // The second argument makes the result land beside the source as name.rf0, the file that
    // compiled() and the run calls open. A sourceText of 1 keeps the source lines in the compiled
    // code.
    return pfCompile((dir / (name + ".pf0")).c_str(), "=rf0", sourceText);
  }
  // Reads the stored form back as Bytes so that it can be compared directly with what pfBuild
  // returns. It does not compile, so a successful compile() with the same name has to come first.
  Bytes compiled(const std::string& name = "t") {
    std::string s = get(dir / (name + ".rf0"));
    return Bytes(s.begin(), s.end());
  }
};

// ---- The keyword table ---------------------------------------------------------

TEST_F(PfComp, EveryKeywordHasTheClassItsRoleNeeds) {
  // id -> class the grammar gives the word that starts a statement (253: none does)
  const std::map<int, int> roles = {
      {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {8, 10},  {9, 11},  {10, 12},
      {11, 13}, {12, 14}, {13, 15}, {14, 16}, {15, 17}, {16, 18}, {17, 19}, {18, 20}, {19, 254},
      {20, 254}, {21, 254}, {22, 8}, {23, 253}, {24, 253}, {25, 253}, {26, 253}, {27, 35},
      {28, 35}, {29, 35}, {30, 253}, {31, 253}, {32, 253}, {33, 34}, {34, 253},
  };
  // The shipped keyword file is read here as text and compared both with the loaded table and with
  // the roles above. KORVE_SOURCE_ROOT has to be a string literal, since it is joined to the path
  // by literal concatenation.
  std::ifstream in(KORVE_SOURCE_ROOT "/resources/names/keywords.tsv");
  std::string line;
  std::map<int, int> seen;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int id = 0, cls = 0;
    std::string word;
    // Columns are split on white space in the order id, class, word; whatever follows the word on
    // a row is ignored.
    row >> id >> cls >> word;
    seen[id] = cls;
    const uint8_t* e = strTabFind(&pfKeywords, word.c_str());
    ASSERT_NE(e, nullptr) << word;
    // A table entry starts with the id byte, followed by the class byte.
    EXPECT_EQ(e[0], id) << word;
    EXPECT_EQ(e[1], cls) << word;
    // A keyword with one of these characters could not be recognised, because a word followed by
    // "-" or "/" is read as part of an expression and a space ends the word.
    EXPECT_EQ(word.find_first_of("-/ "), std::string::npos) << word;
  }
  // Comparing whole maps also catches rows that are missing or extra: a row with id 7, which has
  // no role, fails here, and so does a file that could not be opened, since seen then stays empty.
  EXPECT_EQ(seen, roles);
}

// ---- The block grammar --------------------------------------------------------------

TEST_F(PfComp, EveryCellOfTheStateTable) {
  // rows by class, columns by state, each "action/parameter"
  const char* rows[36] = {
      "2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0",        // 0
      "2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0 2/0",        // 1
      "2/2 6/1 2/0 6/1 6/1 6/2 6/1 6/1 6/1 6/1 6/1 6/1",        // 2
      "2/2 6/1 2/0 6/1 6/1 6/2 6/1 6/1 6/1 6/1 6/1 6/1",        // 3
      "2/2 6/1 2/0 6/1 6/1 6/2 6/1 6/1 6/1 6/1 6/1 6/1",        // 4
      "2/0 6/1 6/0 2/0 6/1 6/2 6/1 6/1 6/1 6/1 6/1 6/1",        // 5
      "4/1 2/0 6/0 4/4 2/0 2/1 2/0 2/0 2/0 2/0 2/0 2/0",        // 6
      "2/6 2/6 2/3 6/10 6/10 2/1 6/11 6/12 6/13 6/13 6/14 6/14",  // 7
      "4/1 5/0 6/0 4/4 5/1 6/2 5/2 5/3 5/4 5/5 5/6 5/7",        // 8
      "4/1 2/0 6/0 4/4 2/0 6/2 2/0 2/0 2/0 2/0 2/0 2/0",        // 9
      "4/1 3/6 6/0 4/4 3/6 6/2 3/6 3/6 3/6 3/6 3/6 3/6",        // 10
      "4/1 3/7 6/0 4/4 3/7 6/2 3/7 3/7 3/7 3/7 3/7 3/7",        // 11
      "4/1 2/4 6/0 4/4 2/4 6/2 2/4 2/4 2/4 2/4 2/4 2/4",        // 12
      "2/0 6/1 6/1 6/1 6/1 6/1 6/1 6/1 6/1 6/1 6/1 6/1",        // 13
      "2/6 2/6 1/3 6/10 6/10 2/1 6/11 6/12 6/13 6/13 6/14 6/14",  // 14
      "4/1 3/8 6/0 4/4 3/8 6/2 3/8 3/8 3/8 3/8 3/8 3/8",        // 15
      "6/4 6/4 6/0 6/4 6/4 2/1 0/5 0/5 2/0 6/3 0/5 0/5",        // 16
      "6/4 6/4 6/0 6/4 6/4 2/1 0/5 0/5 1/9 6/3 0/5 0/5",        // 17
      "6/5 6/5 6/0 6/5 6/5 2/1 0/4 0/4 0/4 0/4 2/0 6/3",        // 18
      "6/5 6/5 6/0 6/5 6/5 2/1 0/4 0/4 0/4 0/4 1/11 6/3",       // 19
      "4/1 5/0 6/0 4/4 5/1 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 20
      "6/6 6/6 6/0 6/6 6/6 2/1 2/5 0/2 0/2 0/2 0/2 0/2",        // 21
      "6/7 6/7 6/0 6/7 6/7 2/1 0/3 2/5 0/3 0/3 0/3 0/3",        // 22
      "6/5 6/5 6/0 6/5 6/5 2/1 0/4 0/4 0/4 0/4 2/5 2/5",        // 23
      "1/2 1/2 6/0 6/9 6/9 2/1 6/11 6/12 6/13 6/13 6/14 6/14",  // 24
      "6/3 6/3 6/0 1/2 1/2 2/1 6/11 6/12 6/13 6/13 6/14 6/14",  // 25
      "6/4 6/4 6/0 6/4 6/4 2/1 0/5 0/5 2/5 2/5 0/5 0/5",        // 26
      "6/6 6/6 6/0 6/6 6/6 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 27
      "6/7 6/7 6/0 6/7 6/7 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 28
      "6/5 6/5 6/0 6/5 6/5 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 29
      "4/1 5/0 6/0 6/9 6/9 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 30
      "6/8 6/8 6/0 4/4 5/1 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 31
      "6/6 6/6 6/0 6/6 6/6 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 32
      "6/7 6/7 6/0 6/7 6/7 2/1 5/2 5/3 5/4 5/5 5/6 5/7",        // 33
      "4/1 2/0 6/0 4/4 2/0 6/2 2/0 2/0 2/0 2/0 2/0 2/0",        // 34
      "4/1 2/0 6/0 4/4 2/0 6/2 2/0 2/0 2/0 2/0 2/0 2/0",        // 35
  };
  // Each cell is one byte with the action in the high four bits and the parameter in the low four.
  // The text "6/10" therefore stands for 6 * 16 + 10 = 106. Parameters go up to 14 here, so they
  // fit. A new class or state needs these loop bounds, the row count and the strings changed
  // together.
  for (int c = 0; c < 36; ++c) {
    std::istringstream row(rows[c]);
    for (int s = 0; s < 12; ++s) {
      int a = 0, p = 0;
      char slash = 0;
      // Reading the first number stops at the slash, the char takes the slash, and the second
      // number runs to the next blank, so "6/14" gives 6 and 14.
      row >> a >> slash >> p;
      EXPECT_EQ(pfcStateTable[c][s] >> 4, a) << "class " << c << " state " << s;
      EXPECT_EQ(pfcStateTable[c][s] & 15, p) << "class " << c << " state " << s;
    }
  }
}

// ---- Errors ----------------------------------------------------------------------

TEST_F(PfComp, ErrorsStopWithTheirLineAndColumnAndKeepTheOldFile) {
  std::string fiftyOne;
  for (int i = 0; i < 50; ++i) fiftyOne += "x = 1 + \\\n";
  fiftyOne += "1\n";
  // Lines and columns count from 1. In "shared a[10, 05]" the reported column 14 is the first
  // digit of "05", and in the first case column 9 is the trailing backslash. Some errors are
  // placed behind the word instead: "end for" is seven characters long and is reported at column
  // 8. A message of 0 means that the compile fails without a message number, as the unfinished
  // bracket does.
  struct Case {
    std::string source;
    int message, line, column;
  } cases[] = {
      {"shared x\nx = 1 + \\", 34978, 2, 9},
      {fiftyOne, 35024, 51, 1},
      {"shared i\nfor i = 1 to 3\n  if i > 1\nend for\n", 34979, 4, 8},
      {"shared x\ngoto there\nx = 1\nlabel there\n", 34990, 3, 1},
      {"shared x\nx = 1\nend main\nprocedure p()\n  return\n", 34978, 5, 1},
      {"shared x\nx = 1\nprocedure p\nend\n", 34769, 3, 12},
      {"shared a[10, 05]\n", 35006, 1, 14},
      {"shared a[65535]\n", 35006, 1, 10},
      {"shared a[65536]\n", 35006, 1, 10},
      {"shared a[0]\n", 35006, 1, 10},
      {"global p(00)\n", 35006, 1, 10},
      {"global p(26)\n", 35006, 1, 10},

      {"shared x\nx = 1\nreturn 4\n", 35014, 3, 8},
      {"global p()\nshared x\nx = p(1, 2)\nend main\nprocedure p(a)\nend\n", 34795, 5, 15},
      {"shared x\nx = (1 +\n", 0, 2, 9},
      {"shared x\nend if\n", 34992, 2, 7},
      {"shared x, x\n", 35004, 1, 12},
      {"shared x\nx = 1\nshared y\n", 34989, 3, 8},
      {"shared x\nx = 1\nend main\nx = 2\n", 34988, 4, 1},
      {"shared x\ngoto nowhere\nend main\n", 34983, 3, 1},
      {"external p(1)\nprocedure p(a)\nend\n", 35013, 2, 12},
      {"shared p(1)\n", 35012, 1, 1},
      {"shared x\nfor x = 1 until 3\nend\n", 34986, 2, 11},
      {"shared x\nwhile x < 3\n", 35000, 2, 1},
      {"shared x\nmark keep x\n", 35015, 2, 11},
      {"global x\nmark x\n", 34772, 2, 6},
      {"global x\nmark keep shared\n", 35015, 2, 11},
      {"global x\nclear x[]\n", 35009, 2, 7},
      {"global a[2]\nclear a\n", 35010, 2, 7},
      {"global x\nclear y\n", 34802, 2, 7},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters because the continuation case would otherwise print all its 51 lines.
    SCOPED_TRACE(c.source.substr(0, 60));
    // Planted before each compile, so that a compiler which opened or truncated the target before
    // it was sure of success would be caught by the comparison below.
    put(dir / "t.rf0", "old");
    EXPECT_EQ(compile(c.source), 0);
    EXPECT_EQ(pfCompileMsg, c.message);
    if (c.message) {
      // The whole list is compared, so a second message following from the first error fails as
      // well.
      EXPECT_EQ(pfMessages, std::vector<int>{c.message});
    }
    EXPECT_EQ(pfCompileLine, c.line);
    EXPECT_EQ(pfCompileCol, c.column);
    EXPECT_EQ(get(dir / "t.rf0"), "old");
    std::error_code ec;
    int files = 0;
    // An entry's path is not empty, so this adds one for each entry. Two are expected, the source
    // t.pf0 and the old t.rf0; the cases reuse the same name, so the number does not grow through
    // the loop.
    for (auto& e : std::filesystem::directory_iterator(dir.path, ec)) files += !e.path().empty();
    EXPECT_EQ(files, 2) << "the work file is gone";
  }
}

// The name is tried as an operand, behind an operator, as the target of an assignment and in a
// condition. In each of them the column is that of the name's first letter, so "x = 1 + y" gives
// 9, and the same message is expected whichever way the name is used.
TEST_F(PfComp, AnUnknownNameIsReportedAtItsPlaceAsAnUnknownVariable) {
  struct Case {
    const char* source;
    int column;
  } cases[] = {{"shared x\nx = y\n", 5}, {"shared x\nx = 1 + y\n", 9}, {"shared x\ny = 1\n", 1},
               {"shared x\nif y > 1\nend\n", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    pfMessages.clear();
    EXPECT_EQ(compile(c.source), 0);
    EXPECT_EQ(pfMessages, std::vector<int>{34802});  // that variable does not exist
    EXPECT_EQ(pfCompileLine, 2);
    EXPECT_EQ(pfCompileCol, c.column);
  }
}

// ---- Words ------------------------------------------------------------------------

TEST_F(PfComp, WordsAreKeywordsOnlyWhereTheGrammarSaysSo) {
  // The value ok is what compile() must return. The cases come in pairs where it helps: the two
  // loops differ only in the last "end", without which the loop stays open and the compile fails.
  struct Case {
    std::string source;
    int ok;
  } cases[] = {
      // a word followed by "-" or "/" is no keyword: an expression (or command) then
      {"shared end, x\nx = end-1\nend-1\n", 1},
      {"shared end\nend/2\n", 1},
      // the end word alone closes the conditional, the exit word leaves the loop
      {"shared i\nfor i = 1 to 3\n  if i = 2\n    exit\n  end\nend\n", 1},
      {"shared i\nfor i = 1 to 3\n  if i = 2\n    exit\n  end\n", 0},
      // "ref" alone as the last parameter word is the marker and ends the list
      {"shared x\nx = 1\nend main\nprocedure p(a, ref)\n  return a\nend\n", 1},
      {"shared x\nx = 1\nend main\nprocedure p(ref, b)\nend\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(compile(c.source), c.ok) << pfCompileMsg;
  }
}

// ---- Stored form -------------------------------------------------------------------

TEST_F(PfComp, SmallSourcesGiveTheBytesOfTheWriter) {
  // These entries tell the test's expression builder which kind and number each name has. Numbers
  // count from 1 within a kind, and arrays are counted apart from single variables, so g and t
  // both have number 1. The numbers must agree with the order of the declarations in the source,
  // or the expected bytes differ.
  PfNames names;
  names.vars["x"] = {VK_MODULE, 1, {}};
  names.vars["g"] = {VK_GLOBALDECL, 1, {}};
  names.vars["t"] = {VK_GLOBALDECL + 1, 1, {4, 0, 0}};
  {
    // module and global variables, a conditional, a public procedure with a
    // value and a reference parameter, a selection without a selector
    ASSERT_EQ(compile("shared x\nglobal g, t[4]\nglobal f(2)\nx = f(1, g)\nif x > 1\n  g = 2\nelse\n  g = 3\n"
                      "end\nend main\nprocedure f(a, ref b)\n  local c\n  select\n    case a > 0\n      c = 1\n"
                      "  end\n  return c\nend procedure\n"),
              1)
        << pfCompileMsg;
    // Inside f the parameters take the first local numbers and the declared local follows them, so
    // c is number 3.
    PfNames inF;
    inF.vars["a"] = {VK_LOCAL, 1, {}};
    inF.vars["b"] = {VK_LOCAL, 2, {}};
    inF.vars["c"] = {VK_LOCAL, 3, {}};
    // Has to be entered before the main code is built, because the expression "x = f(1, g)" refers
    // to f. f is the second procedure, after main, and takes two parameters.
    names.procs["f"] = {2, 2};
    PfFileDef def;
    PfProcDef main;
    // The shape of a conditional with an else part: a false condition jumps to "else", and the
    // first branch ends with a jump over the second. The closing plain return is there although
    // the source has no return statement.
    main.code = PfAsm()
                    .expr(pfExpr("x = f(1, g)", names))
                    .push(pfExpr("x > 1", names))
                    .jump(ST_JUMP_FALSE, "else")
                    .expr(pfExpr("g = 2", names))
                    .jump(ST_JUMP, "end")
                    .label("else")
                    .expr(pfExpr("g = 3", names))
                    .label("end")
                    .retNone()
                    .finish();
    def.procs.push_back(main);
    PfProcDef f;
    f.name = "f";
    f.kind = PFK_PUBLIC;
    f.params = 2;
    // Counts all single locals including the two parameters, hence 3 for a, b and c; byRef has one
    // flag for each of them and only b's is set.
    f.scalars = 3;
    f.byRef = {0, 1, 0};
    // Without a selector, each case is simply a condition with a jump past its body when false.
    // The single case here has no jump at its end, since the code behind the selection follows
    // directly. A plain return stands last even after the explicit "return c".
    f.code = PfAsm()
                 .push(pfExpr("a > 0", inF))
                 .jump(ST_JUMP_FALSE, "next")
                 .expr(pfExpr("c = 1", inF))
                 .label("next")
                 .ret(pfExpr("c", inF))
                 .retNone()
                 .finish();
    def.procs.push_back(f);
    // Table 0 holds the module's own variables and table 1 the globals it declares; the names
    // stand in declaration order, which matches the numbers given to the expression builder above.
    def.tables[0].scalars = {"x"};
    def.tables[1].scalars = {"g"};
    def.tables[1].arrays = {{"t", {4}}};
    Bytes want = pfBuild(def);
    // The flag is written straight into the last byte of the header here; the second block sets it
    // through def.flags instead.
    want[PF_HEADER_SIZE - 1] = PFH_NO_CMDLINE;
    EXPECT_EQ(compiled(), want);
  }
  {
    // source text on: records carry their lines, names are kept; an external
    // procedure gets its stub
    ASSERT_EQ(compile("external e()\nshared x\nx = 1\n", "u", 1), 1) << pfCompileMsg;
    PfFileDef def;
    // The source text flag matches the 1 passed to compile(), and the file is named "u" so that
    // this result stays apart from the first one.
    def.flags = PFH_SOURCE_TEXT | PFH_NO_CMDLINE;
    PfProcDef main;
    // The text record stands in front of the statement it belongs to and starts with the source
    // line number. The two declaration lines leave no record. The entry for x is still the one set
    // up for the first block, module variable 1.
    main.code = PfAsm().say("3: x = 1").expr(pfExpr("x = 1", names)).retNone().finish();
    def.procs.push_back(main);
    PfProcDef e;
    e.name = "e";
    e.kind = PFK_EXTERNAL;
    // Declared with empty parentheses, e gets 255 where f above has its real count of 2. The stub
    // has no code and comes after main, although its declaration stands first in the source.
    e.params = 255;
    def.procs.push_back(e);
    def.tables[0].scalars = {"x"};
    EXPECT_EQ(compiled("u"), pfBuild(def));
  }
}

// ---- Golden programs -------------------------------------------------------------

TEST_F(PfComp, GoldenProgramsWriteWhatTheyShould) {
  // Each program opens the file "out" and writes its results there line by line, so control flow
  // is checked by what arrives in the file and in which order. The name doubles as the file name
  // of the program, so two cases must not share one.
  struct Case {
    const char* name;
    std::string source;
    std::string output;
  } cases[] = {
      {"loops",
       "shared i, n\nchannel open \"@out\" into 1\n"
       "for i = 1 to 3\n  channel write 1 line str(i)\nend\n"
       "for i = 3 to 1 step -1\n  channel write 1 line str(i * 10)\nend\n"
       "n = 0\nfor i = 1 to 3 step 0\n  i = i + 1\n  n = n + 1\nend\nchannel write 1 line str(n)\n"
       "for i = 1 to 10\n  if i = 4\n    exit for\n  end if\nend for\nchannel write 1 line str(i)\n"
       "n = 0\nwhile n < 5\n  n = n + 2\n  if n = 4\n    next\n  end\n  channel write 1 line str(n)\nend while\n"
       "channel close 1\n",
       "1\r\n2\r\n3\r\n30\r\n20\r\n10\r\n3\r\n4\r\n2\r\n6\r\n"},
      {"choices",
       "shared i\nchannel open \"@out\" into 1\n"
       "for i = 1 to 4\n  if i = 1\n    channel write 1 line \"one\"\n  elseif i = 2\n"
       "    channel write 1 line \"two\"\n  else\n    channel write 1 line \"many\"\n  end if\nend for\n"
       "for i = 1 to 4\n  select i\n    case 1\n      channel write 1 line \"a\"\n    case 2\n"
       "      channel write 1 line \"b\"\n    otherwise\n      channel write 1 line \"z\"\n  end select\nend\n"
       "for i = 1 to 3\n  select i\n    case 2\n      channel write 1 line \"sel\"\n  end\nend\n"
       "for i = 1 to 3\n  select\n    case i < 2\n      channel write 1 line \"low\"\n    case i > 2\n"
       "      channel write 1 line \"high\"\n  end\nend\n"
       "channel close 1\n",
       "one\r\ntwo\r\nmany\r\nmany\r\na\r\nb\r\nz\r\nz\r\nsel\r\nlow\r\nhigh\r\n"},
      {"labels",
       "shared n\nchannel open \"@out\" into 1\nn = 0\nlabel again\nn = n + 1\nif n < 3\n  goto again\nend\n"
       "goto done\nlabel back\nchannel write 1 line \"never\"\nlabel done\nchannel write 1 line str(n)\n"
       "channel close 1\n",
       "3\r\n"},
      {"procedures",
       "shared r, k, fact(1), bump(1)\nchannel open \"@out\" into 1\nk = 5\nr = fact(k)\nchannel write 1 line str(r)\n"
       "r = bump(k)\nchannel write 1 line str(k)\nclear r\nchannel write 1 line str(r)\nchannel close 1\n"
       "end main\nprocedure fact(n)\n  if n < 2\n    return 1\n  end\n  return n * fact(n - 1)\nend\n"
       "procedure bump(ref v)\n  v = v + 1\n  return 0\nend\n",
       "120\r\n6\r\n0\r\n"},
      {"no parameters",
       "global p(0)\nshared r\nchannel open \"@out\" into 1\nr = p()\nchannel write 1 line str(r)\n"
       "channel close 1\nend main\nprocedure p()\n  return 7\nend\n",
       "7\r\n"},
  };
  // Some results worth tracing: with step 0 the body itself moves i from 1 to 4, which takes three
  // rounds and writes 3. In the while loop n becomes 2, 4 and 6; "next" skips the write at 4,
  // leaving 2 and 6. In the procedures case fact(5) gives 120, bump changes k itself from 5 to 6
  // through its reference parameter, and the cleared r reads as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = c.source;
    // The scratch folder is known only at run time, so "@" marks its place in the source. Only the
    // first one is replaced, which means that a program can open its output in one place only. The
    // result must be the same path as dir / "out", since that is the file read below.
    size_t at = src.find('@');
    if (at != std::string::npos) src.replace(at, 1, dir.path);
    ASSERT_EQ(compile(src, c.name), 1) << pfCompileMsg << " at " << pfCompileLine << ":" << pfCompileCol;
    // Output of the previous case must not be taken for that of this one if the program fails to
    // write.
    std::remove((dir / "out").c_str());
    pfRunProcedure((dir / (std::string(c.name) + ".rf0")).c_str(), 1);
    EXPECT_EQ(get(dir / "out"), c.output);
  }
}


// A compiled file damaged in two bytes: a goal seek whose datetext lost its
// argument (the trial value made a layout mark, the count byte 0). The goal
// seek gives the damaged-code error, and the program's stores stay whole for
// the next run.
TEST_F(PfComp, ADamagedFunctionInsideAGoalSeekEndsTheRunNotTheProgram) {
  // Built as a string first because the path is put into the program text as well as used for
  // reading the result.
  std::string out = dir / "out";
  ASSERT_EQ(compile("shared x\nx = goal(0, 2, datetext(goalvalue))\nchannel open \"" + out +
                        "\" into 1\nchannel write 1 line \"ran\"\nchannel close 1\n",
                    "goal"),
            1)
      << pfCompileMsg;
  std::string bytes = get(dir / "goal.rf0");
  // The bytes the compiler gives for the call inside the goal seek: the trial value, the function,
  // and its argument count of 1. The char casts keep the values comparable with the file's
  // content, which is read into a string of plain char.
  const std::string call = {char(210), char(116), char(1)};
  size_t at = bytes.find(call);
  // Must stop the test here: with npos the two writes below would fall outside the string.
  ASSERT_NE(at, std::string::npos);
  // Both bytes are replaced in place, so the file keeps its length and the code around the call
  // stays where it was.
  bytes[at] = char(OP_BLANK1);
  bytes[at + 2] = 0;
  put(dir / "goal.rf0", bytes);
  // The goal seek's value is the damaged-code error; the procedure goes on
  // to its end, twice, and then a sound procedure runs as ever.
  for (int run = 0; run < 2; ++run) {
    std::remove(out.c_str());
    pfRunProcedure((dir / "goal.rf0").c_str(), 1);
    EXPECT_EQ(get(out), "ran\r\n");
  }
  std::remove(out.c_str());
  // A separate, undamaged program under its own name; its 3 is the length of "abc" and shows that
  // function calls still work after the two damaged runs.
  ASSERT_EQ(compile("channel open \"" + out + "\" into 1\nchannel write 1 line str(len(\"abc\"))\nchannel close 1\n",
                    "after"),
            1);
  pfRunProcedure((dir / "after.rf0").c_str(), 1);
  EXPECT_EQ(get(out), "3\r\n");
}

TEST_F(PfComp, ModulesShareGlobalsAndChain) {
  // the first module makes a global, the second reads it as external and
  // clears it; the first then chains to a third that writes what is left
  std::string out = dir / "out";
  // The paths for run and chain are given without an ending, although the files that get executed
  // are the compiled ones. The three modules have to be compiled before the first is started,
  // since it leads to the other two.
  ASSERT_EQ(compile("global g, t[2]\ng = 21\nt[2] = 4\nrun \"" + (dir / "b") + "\"\nchain \"" + (dir / "c") + "\"\n", "a"), 1)
      << pfCompileMsg;
  // Writes 21 * 2 + 4 = 46 and then clears g, which stays in existence with the value 0.
  ASSERT_EQ(compile("external g, t[2]\nchannel open \"" + out + "\" into 1\nchannel write 1 line str(g * 2 + t[2])\n"
                    "channel close 1\nclear g\n", "b"),
            1)
      << pfCompileMsg;
  // Opens the file again as shared and seeks before writing, so that its line lands behind the 46
  // instead of over it. With g cleared, k is 0 + 1 = 1.
  ASSERT_EQ(compile("external g\nshared k\nk = g + 1\nchannel open \"" + out + "\" into 2 shared\nchannel seek 2\n"
                    "channel write 2 line str(k)\nchannel close 2\n", "c"),
            1)
      << pfCompileMsg;
  pfRunProcedure((dir / "a.rf0").c_str(), 1);
  EXPECT_EQ(get(out), "46\r\n1\r\n") << testing::PrintToString(pfMessages);
}

TEST_F(PfComp, TheVariableListClearsValuesAndMarksGlobals) {
  // The first module clears single variables, a whole array and whole kinds
  // (a procedure's locals but not its parameter), then keeps two globals past
  // its end; the second finds them, clears the external values and gives the
  // globals up again.
  std::string out = dir / "out";
  // The expected lines in order: m is cleared, giving 0; n keeps 4 and the emptied vt adds 0;
  // clearing the kinds shared and global resets n, vg and vh but leaves the array, so the sum is
  // vt[2] = 8; in sub the local q is cleared and the parameter is kept, giving 9 + 0. An array is
  // reached only by naming it with brackets, which is why "mark keep" lists vt[] too.
  ASSERT_EQ(compile("global vg, vh, vt[2]\nshared m, n, r, sub(1)\nchannel open \"" + out + "\" into 1\n"
                    "m = 3\nn = 4\nvg = 5\nvh = 6\nvt[1] = 9\nclear m, vt[]\n"
                    "channel write 1 line str(m)\nchannel write 1 line str(n + vt[1])\n"
                    "vt[2] = 8\nclear shared, global\nchannel write 1 line str(n + vg + vh + vt[2])\n"
                    "r = sub(9)\nchannel write 1 line str(r)\n"
                    "vg = 1\nvh = 2\nvt[1] = 7\nmark keep vg, vh, vt[]\nunmark keep vh\nchannel close 1\n"
                    "end main\nprocedure sub(p)\n  local q\n  q = 5\n  clear local\n  return p + q\nend\n",
                    "va"),
            1)
      << pfCompileMsg << " at " << pfCompileLine << ":" << pfCompileCol;
  // Compiled before the globals exist: an external declaration is matched to the real variable
  // only when the program runs. "unmark keep external" is again joined by vt[], because the array
  // has to be named by itself.
  ASSERT_EQ(compile("external vg, vt[2]\nchannel open \"" + out + "\" into 1 shared\nchannel seek 1\n"
                    "channel write 1 line str(vg)\nchannel write 1 line str(vt[1])\n"
                    "channel write 1 line str(isglobal(\"vh\"))\nclear external\nchannel write 1 line str(vg)\n"
                    "unmark keep external, vt[]\nchannel close 1\n",
                    "vb"),
            1)
      << pfCompileMsg << " at " << pfCompileLine << ":" << pfCompileCol;
  pfRunProcedure((dir / "va.rf0").c_str(), 1);
  EXPECT_EQ(get(out), "0\r\n4\r\n8\r\n9\r\n") << testing::PrintToString(pfMessages);
  // Looked up between the two runs: vg must outlive the module that made it, while vh, marked and
  // then unmarked, must be gone.
  EXPECT_NE(varFindGlobalTab("vg"), nullptr);
  EXPECT_EQ(varFindGlobalTab("vh"), nullptr);
  pfRunProcedure((dir / "vb.rf0").c_str(), 1);
  // The file is not removed between the runs, so the first four lines are still there. The second
  // module adds the kept 1 and 7, then 0 because vh no longer exists, then 0 for the cleared vg.
  EXPECT_EQ(get(out), "0\r\n4\r\n8\r\n9\r\n1\r\n7\r\n0\r\n0\r\n") << testing::PrintToString(pfMessages);
  // Once unmarked, the globals end with the second module; single variables and arrays are looked
  // up by separate calls.
  EXPECT_EQ(varFindGlobalTab("vg"), nullptr);
  EXPECT_EQ(varFindGlobalArray("vt"), nullptr);
}


TEST_F(PfComp, AFailedRenameKeepsTheOldCompiledFile) {
  // the target is a folder with a file in it: the work file cannot take its place
  std::filesystem::create_directory(dir / "t.rf0");
  // The file inside matters: an empty folder might be replaced on some systems, while one with
  // content makes the final rename fail. The source itself is correct, so the failure comes from
  // that last step.
  put(dir / "t.rf0/keep", "old");
  EXPECT_EQ(compile("shared x\nx = 1\n"), 0);
  EXPECT_EQ(pfCompileMsg, 34888);
  EXPECT_EQ(get(dir / "t.rf0/keep"), "old");
  int files = 0;
  // The iterator does not go into folders, so "keep" is not counted; the two entries are the
  // source and the folder t.rf0.
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += !e.path().empty();
  EXPECT_EQ(files, 2) << "the work file is gone";
}

}  // namespace
