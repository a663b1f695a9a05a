// The extended functions the evaluator computes itself, through hand-built
// code and through formula text: invalid codes, text helpers, key codes,
// colour roles, variable sizes, the codes that change the stack otherwise,
// calls by procedure name and the program shortcut.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "ext_support.h"
#include "host/host.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_extended.h"
#include "lang/values/langup.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "tests/common/need_tool.h"

namespace {

using Ext = ExtTest;

struct ExtExpect {
  uint32_t type;
  double num;  // number, or error code
  const char* str;
};

void expectOut(const EvalOut& o, const ExtExpect& e) {
  EXPECT_EQ(o.cellsLeft, 1);
  EXPECT_EQ(o.strBytesLeft, 0);
  ASSERT_EQ(o.type, e.type) << "error " << o.err;
  if (e.type == CV_NUMBER) {
    EXPECT_DOUBLE_EQ(o.num, e.num);
  } else if (e.type == CV_ERROR) {
    EXPECT_EQ(o.err, static_cast<int>(e.num));
  } else if (e.type == CV_STRING) {
    EXPECT_EQ(o.str, e.str);
  }
}

TEST_F(Ext, InvalidCodesGiveError44) {
  for (int code : {81, 88, 90, 97, 224, 227, 255}) {
    SCOPED_TRACE(code);
    expectOut(evalCode(extCode({1}, {254, code})), {CV_ERROR, 44, ""});
  }
}

TEST_F(Ext, TextHelpers) {
  struct Case {
    std::vector<uint8_t> code;
    const char* text;  // the same call written as a formula
    ExtExpect out;
  };
  const Case cases[] = {
      {extCode({255.9}, {254, 57}), "hex(255.9)", {CV_STRING, 0, "FF"}},
      {extCode({-1}, {254, 57}), "hex(-1)", {CV_STRING, 0, "FFFFFFFF"}},
      {extCode({749}, {254, 52}), "keychar(749)", {CV_NUMBER, 13, ""}},
      {extCode({300}, {254, 52}), "keychar(300)", {CV_NUMBER, 11264, ""}},
      {extCode({600}, {254, 52}), "keychar(600)", {CV_NUMBER, 0, ""}},
      {extCode({763}, {254, 52}), "keychar(763)", {CV_NUMBER, 27, ""}},
      {extCode({"  one  two   three ", 2}, {254, 7}), "word(\"  one  two   three \", 2)", {CV_STRING, 0, "two"}},
      {extCode({"  one  two   three ", 3}, {254, 7}), "word(\"  one  two   three \", 3)", {CV_STRING, 0, "three"}},
      {extCode({"  one  two   three ", 0}, {254, 7}), "word(\"  one  two   three \", 0)", {CV_STRING, 0, ""}},
      {extCode({"  one  two   three ", 4}, {254, 7}), "word(\"  one  two   three \", 4)", {CV_STRING, 0, ""}},
      {extCode({"banana", "a", "aa"}, {254, 133, 3}), "replaceall(\"banana\", \"a\", \"aa\")",
       {CV_STRING, 0, "baanaanaa"}},
      {extCode({"banana", "a", "aa", 3}, {254, 133, 4}), "replaceall(\"banana\", \"a\", \"aa\", 3)",
       {CV_STRING, 0, "banaanaa"}},
      {extCode({"banana", "", "x"}, {254, 133, 3}), "replaceall(\"banana\", \"\", \"x\")", {CV_STRING, 0, "banana"}},
      {extCode({"banana", "a", "x", 6}, {254, 133, 4}), "replaceall(\"banana\", \"a\", \"x\", 6)",
       {CV_STRING, 0, "banana"}},
      {extCode({"banana", 1, "x"}, {254, 133, 3}), "replaceall(\"banana\", 1, \"x\")", {CV_ERROR, 18, ""}},
      {extCode({"banana", "a", "x", "3"}, {254, 133, 4}), "replaceall(\"banana\", \"a\", \"x\", \"3\")",
       {CV_ERROR, 18, ""}},
      {extCode({"aBc"}, {254, 87}), "swapcase(\"aBc\")", {CV_STRING, 0, "AbC"}},
      {extCode({64}, {254, 68}), "linechar(64)", {CV_STRING, 0, " "}},
      {extCode({-1}, {254, 68}), "linechar(-1)", {CV_STRING, 0, " "}},
      {extCode({"b", "a"}, {254, 86}), "collate(\"b\", \"a\")", {CV_NUMBER, 1, ""}},
      {extCode({"a", "a"}, {254, 86}), "collate(\"a\", \"a\")", {CV_NUMBER, 0, ""}},
      {extCode({-3.7}, {254, 76}), "wholepart(-3.7)", {CV_NUMBER, 4294967293.0, ""}},
      {extCode({1, 7.9}, {254, 131}), "wholesecond2(1, 7.9)", {CV_NUMBER, 7, ""}},
      {extCode({5}, {254, 75}), "zero(5)", {CV_NUMBER, 0, ""}},
      {extCode({12}, {254, 53}), "folder(12)", {CV_ERROR, 18, ""}},
      {extCode({0}, {254, 62}), "eof(0)", {CV_ERROR, 60, ""}},
      {extCode({21}, {254, 62}), "eof(21)", {CV_ERROR, 60, ""}},
      {extCode({"nameless"}, {254, 10}), "isglobal(\"nameless\")", {CV_NUMBER, 0, ""}},
      {extCode({5}, {254, 9}), "isdate(5)", {CV_ERROR, 18, ""}},
      {extCode({"12 March 2004"}, {254, 9}), "isdate(\"12 March 2004\")", {CV_NUMBER, 1, ""}},
      {extCode({"no date"}, {254, 9}), "isdate(\"no date\")", {CV_NUMBER, 0, ""}},
      {extCode({"x"}, {254, 223}), "object(\"x\")", {CV_NUMBER, 0, ""}},
      {extCode({5}, {254, 223}), "object(5)", {CV_ERROR, 18, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expectOut(evalCode(c.code), c.out);
    expectOut(evalText(c.text), c.out);
  }
}

// Texts far longer than the shared 1024-byte buffer are handled whole.
TEST_F(Ext, LongTextsAreHandledWhole) {
  std::string big(5000, 'a');
  big += " last";
  EvalOut o = evalCode(extCode({big.c_str(), 2}, {254, 7}));
  EXPECT_EQ(o.str, "last");
  o = evalCode(extCode({big.c_str()}, {254, 87}));
  ASSERT_EQ(o.str.size(), big.size());
  EXPECT_EQ(o.str.substr(4999), "A LAST");
  o = evalCode(extCode({big.c_str(), "a", "bb"}, {254, 133, 3}));
  EXPECT_EQ(o.str.size(), 10006u);
  EXPECT_EQ(o.strBytesLeft, 0);
  // A result that would pass the longest text a cell holds is refused.
  std::string huge(40000, 'a');
  expectOut(evalCode(extCode({huge.c_str(), "a", "aa"}, {254, 133, 3})), {CV_ERROR, 18, ""});
  setenv("KORVE_TEST_LONG", big.c_str(), 1);
  EXPECT_EQ(evalText("env(\"KORVE_TEST_LONG\")").str, big);
  unsetenv("KORVE_TEST_LONG");
  expectOut(evalText("env(\"KORVE_TEST_UNSET_VARIABLE\")"), {CV_NUMBER, 0, ""});
}

// The values python3 gives for the same hexadecimal, case and replacement.
TEST_F(Ext, AgreesWithPython) {
  const double numbers[] = {0, 1, 15.99, 4096, 65535, 1e9, -2, -255.5, 4294967295.0};
  const char* texts[] = {"Hello, World", "mIxEd 123", "", "aaa"};
  std::string script = "import sys\n";
  for (double x : numbers) script += "print(format(int(" + std::to_string(x) + ") & 0xFFFFFFFF, 'X'))\n";
  for (const char* t : texts) script += "print(repr('" + std::string(t) + "'.swapcase()))\n";
  for (const char* t : texts) script += "print(repr('" + std::string(t) + "'.replace('a', 'xa')))\n";
  Scratch dir;
  std::string path = dir / "ref.py";
  std::ofstream(path) << script;
  FILE* p = popen(("python3 " + path + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) lines.emplace_back(buf, std::strlen(buf) - 1);
  if (pclose(p) != 0 && lines.empty()) KORVE_MISSING("python3 is not installed (package python3)");
  ASSERT_EQ(lines.size(), std::size(numbers) + 2 * std::size(texts));
  size_t i = 0;
  for (double x : numbers) EXPECT_EQ(evalCode(extCode({x}, {254, 57})).str, lines[i++]) << x;
  for (const char* t : texts) EXPECT_EQ("'" + evalCode(extCode({t}, {254, 87})).str + "'", lines[i++]);
  for (const char* t : texts)
    EXPECT_EQ("'" + evalCode(extCode({t, "a", "xa"}, {254, 133, 3})).str + "'", lines[i++]);
}

TEST_F(Ext, ColourRolesScreenAndRunTimeValues) {
  uint8_t saved[ROLE_COUNT];
  std::memcpy(saved, scrColorRoles, sizeof saved);
  scrColorRoles[ROLE_STANDARD] = 240;
  scrColorRoles[ROLE_DIM_PLEASING] = 0x1E;
  expectOut(evalCode(extCode({}, {254, 39})), {CV_NUMBER, 0, ""});
  expectOut(evalCode(extCode({}, {254, 40})), {CV_NUMBER, 15, ""});
  expectOut(evalText("fgstandard"), {CV_NUMBER, 0, ""});
  expectOut(evalText("bgstandard"), {CV_NUMBER, 15, ""});
  // The even code of a pair reads the background, whichever comes first.
  expectOut(evalText("bgdimpleasing"), {CV_NUMBER, 1, ""});
  expectOut(evalText("fgdimpleasing"), {CV_NUMBER, 14, ""});
  std::memcpy(scrColorRoles, saved, sizeof saved);
  expectOut(evalText("screenrows"), {CV_NUMBER, static_cast<double>(ScreenLayout[LAY_ROWS]), ""});
  SysSettings[SET_EVAL_SWITCH] = 17;
  expectOut(evalText("outcol"), {CV_NUMBER, 17, ""});
  SysSettings[SET_EVAL_SWITCH] = 1;
  // Free memory: the kernel's available memory and free swap, as it reads them.
  double kernel = 0;
  std::ifstream info("/proc/meminfo");
  for (std::string key; info >> key;) {
    double kb;
    info >> kb;
    if (key == "MemAvailable:" || key == "SwapFree:") kernel += kb * 1024;
    info.ignore(64, '\n');
  }
  double mem = evalText("freemem").num;
  EXPECT_GT(mem, 0);
  if (kernel > 0) {
    EXPECT_NEAR(mem, kernel, kernel * 0.2);
  }
}

TEST_F(Ext, VariableSizes) {
  extSetGlobal("n", 2.5);
  extSetGlobal("t", "abc");
  extSetGlobal("long", "a text of twenty-one");
  const ExtExpect eight{CV_NUMBER, 8, ""}, three{CV_NUMBER, 3, ""}, zero{CV_NUMBER, 0, ""};
  expectOut(evalText("varsize(n)"), eight);
  expectOut(evalText("varsize(t)"), three);
  expectOut(evalText("varsize(long)"), {CV_NUMBER, 20, ""});
  expectOut(evalText("varcheck(n)"), zero);
  EXPECT_NE(evalText("varaddr(t)").num, 0);
  // By hand: a value that is no variable reference, and an unknown variable.
  expectOut(evalCode(extCode({5}, {254, 59})), {CV_ERROR, 18, ""});
  expectOut(evalCode(extCode({}, {213, 8, 'n', 'o', 'n', 'e', 0, 254, 59})), {CV_ERROR, 34, ""});
  expectOut(evalCode(extCode({}, {213, 8, 'n', 0, 254, 70})), eight);
}

// 136 leaves its argument and an empty text above it, 73 changes nothing; as
// formulas both still give one value.
TEST_F(Ext, CodesThatChangeTheStackOtherwise) {
  // 7, 5, then 136: drop its empty text and add: 12.
  expectOut(evalCode(extCode({7, 5}, {254, 136, 43, 14})), {CV_NUMBER, 12, ""});
  // The cell above the argument is the empty text: equal to "" (1), added to 5.
  expectOut(evalCode(extCode({5}, {254, 136, 54, 3, 14})), {CV_NUMBER, 6, ""});
  expectOut(evalCode(extCode({9}, {254, 73})), {CV_NUMBER, 9, ""});
  expectOut(evalCode(extCode({9, 4}, {254, 73, 15})), {CV_NUMBER, 5, ""});
  // Without their balancing, the stack check holds them to exactly that.
  expectOut(evalCode(extCode({5}, {254, 136})), {CV_ERROR, 43, ""});
  expectOut(evalText("pushempty(5) + 1"), {CV_NUMBER, 6, ""});
  EvalOut o = evalText("nothing");
  EXPECT_EQ(o.type, CV_BLANK);
  EXPECT_EQ(o.cellsLeft, 1);
  expectOut(evalText("2 * (nothing + 3)"), {CV_NUMBER, 6, ""});
}

// ---- calls by name ---------------------------------------------------------------

// Procedures of the fake: "five" (no parameters, gives 5), "twice" (two
// parameters, gives their sum times 2), "hello" (gives a text).
struct FakeProc {
  const char* name;
  int params;
};
const FakeProc fakeProcs[] = {{"five", 0}, {"twice", 2}, {"hello", 0}};
int extFakeRuns;

int extFakeFind(const char* name, void** module, int* number, int* params) {
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(fakeProcs[i].name, name) == 0) {
      *module = const_cast<FakeProc*>(&fakeProcs[i]);
      *number = i;
      *params = fakeProcs[i].params;
      return 1;
    }
  return 0;
}

int extFakeRun(void*, int number, int argCount, int) {
  ++extFakeRuns;
  double sum = 0;
  for (int i = 0; i < argCount; ++i) {
    sum += calcTop->type == CV_NUMBER ? calcTop->v.num : 0;
    calcPop();
  }
  switch (number) {
    case 0: calcPushNumber(5); break;
    case 1: calcPushNumber(sum * 2); break;
    default: calcPushString("hello, world"); break;
  }
  return 1;
}

TEST_F(Ext, CallByName) {
  langUp.findProc = extFakeFind;
  langUp.runProc = extFakeRun;
  extFakeRuns = 0;
  expectOut(evalCode(extCode({100, "five"}, {254, 171, 1, 14})), {CV_NUMBER, 105, ""});
  expectOut(evalText("100 + callname(\"five\")"), {CV_NUMBER, 105, ""});
  expectOut(evalText("callname(\"TWICE\", 3, 4)"), {CV_NUMBER, 14, ""});
  // A text result below a text argument: the string stack stays in order.
  expectOut(evalText("\"<\" | callname(\"hello\") | \">\""), {CV_STRING, 0, "<hello, world>"});
  EXPECT_EQ(extFakeRuns, 4);
  EXPECT_TRUE(shown.empty());
  expectOut(evalText("100 + callname(\"nobody\")"), {CV_NUMBER, 100, ""});
  EXPECT_EQ(shown, std::vector<int>{CALC_MSG_NO_PROC});
  shown.clear();
  expectOut(evalCode(extCode({100, "twice", 3}, {254, 171, 2, 14})), {CV_NUMBER, 100, ""});
  EXPECT_EQ(shown, std::vector<int>{CALC_MSG_PROC_ARGS});
  EXPECT_EQ(shownText, "twice");
  EXPECT_EQ(shownNumber, 2);
  shown.clear();
  // No text, or a name longer than a procedure name can be: not found.
  expectOut(evalCode(extCode({7}, {254, 171, 1})), {CV_NUMBER, 0, ""});
  expectOut(evalText("callname(\"a_name_that_is_much_longer_than_31\")"), {CV_NUMBER, 0, ""});
  EXPECT_EQ(shown, (std::vector<int>{CALC_MSG_NO_PROC, CALC_MSG_NO_PROC}));
  EXPECT_EQ(extFakeRuns, 4);
}

// ---- the program shortcut ---------------------------------------------------------

// The arguments of an Exec line: the entry's escapes undone, then the
// double-quoted arguments with their backslash escapes.
std::vector<std::string> execArgs(const std::string& value) {
  std::string v;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char n = value[++i];
      v += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      v += value[i];
    }
  }
  std::vector<std::string> args;
  for (size_t i = 0; i < v.size();) {
    if (v[i] == ' ') {
      ++i;
      continue;
    }
    std::string a;
    if (v[i] == '"') {
      for (++i; i < v.size() && v[i] != '"'; ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        a += v[i];
      }
      ++i;
    } else {
      while (i < v.size() && v[i] != ' ') a += v[i++];
    }
    std::string unpercent;
    for (size_t k = 0; k < a.size(); ++k) {
      unpercent += a[k];
      if (a[k] == '%' && k + 1 < a.size() && a[k + 1] == '%') ++k;
    }
    args.push_back(unpercent);
  }
  return args;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string execLine(const std::string& entry) {
  size_t at = entry.find("\nExec=");
  if (at == std::string::npos) return {};
  size_t end = entry.find('\n', at + 1);
  return entry.substr(at + 6, end - at - 6);
}

TEST_F(Ext, ProgramShortcut) {
  Scratch dir;
  setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
  std::string file = dir / "applications/My project.desktop";
  // The cell beneath the two texts stays as the result.
  expectOut(evalCode(extCode({7, "/tmp/proj", "My project"}, {254, 222})), {CV_NUMBER, 7, ""});
  std::string entry = readFile(file);
  ASSERT_FALSE(entry.empty());
  char exe[4096];
  ASSERT_GT(hostExePath(exe, sizeof exe), 0u);
  EXPECT_EQ(execArgs(execLine(entry)), (std::vector<std::string>{exe, "-rad/tmp/proj"}));
  bool validator = std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
  if (validator) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + file + "'").c_str()), 0);
  } else {
    std::printf("desktop-file-validate is not installed: the entries are not validated\n");
  }
  // Characters that quoting must protect come back as they were.
  const char* odd = "/tmp/a \"b\" $c %d \\e `f`";
  expectOut(evalText(("shortcut(\"" + std::string("/tmp/a \"\"b\"\" $c %d \\e `f`") + "\", \"odd\")").c_str()),
            {CV_NUMBER, 1, ""});
  EXPECT_EQ(execArgs(execLine(readFile(dir / "applications/odd.desktop"))),
            (std::vector<std::string>{exe, std::string("-rad") + odd}));
  if (validator) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + dir / "applications/odd.desktop'").c_str()), 0);
  }
  // A name holding "/" (or empty) is refused and writes nothing; a number is no text.
  size_t before = std::distance(std::filesystem::directory_iterator(dir / "applications"), {});
  expectOut(evalCode(extCode({7, "/tmp/proj", "a/b"}, {254, 222})), {CV_ERROR, 18, ""});
  expectOut(evalText("shortcut(\"/tmp/proj\", \"\")"), {CV_ERROR, 18, ""});
  expectOut(evalCode(extCode({7, 5, "name"}, {254, 222})), {CV_ERROR, 18, ""});
  EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir / "applications"), {})),
            before);
  // Without a cell of its own evaluation beneath its arguments: a broken stack.
  expectOut(evalCode(extCode({"/tmp/proj", "x"}, {254, 222})), {CV_ERROR, 43, ""});
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
