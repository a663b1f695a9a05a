// The functions served outside the evaluator: the argument access, the rows
// that hand their owners plain values, owners that read their own operands,
// empty slots (error 4), the database codes outside their module, and the
// services built below the language: program start, data exchange, file search.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "core/find.h"
#include "external_support.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_args.h"
#include "lang/system/fn_external.h"
#include "lang/system/fn_system.h"
#include "lang/values/value.h"
#include "supervisor/keys/key.h"

namespace {

using External = ExternalTest;

// ---- argument access ----------------------------------------------------------

TEST_F(External, ArgumentAccessReadsTheCallAndReleasesItLastFirst) {
  CalcValue* base = calcTop;
  calcPushNumber(1.5);
  calcPushString("t");
  calcPushNumber(7);
  ASSERT_EQ(argBegin(3), base + 1);
  EXPECT_EQ(calcTop, base + 1);
  EXPECT_EQ(argCount, 3);
  const int types[] = {ARG_NUMBER, ARG_TEXT, ARG_NUMBER, ARG_OTHER};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(argType(i), types[i]) << i;
  EXPECT_EQ(argInt(0), 1);
  EXPECT_STREQ(argString(1), "t");
  // Indexes outside the call and cells of another class read as 0 or "".
  EXPECT_EQ(argType(-1), ARG_OTHER);
  EXPECT_STREQ(argString(0), "");
  EXPECT_STREQ(argString(3), "");
  EXPECT_EQ(argNumber(1), 0);
  EXPECT_EQ(argInt(9), 0);
  EXPECT_EQ(argObject(2), nullptr);
  EXPECT_EQ(argEnd(5), 5);
  EXPECT_EQ(calcTop, base + 1);
  EXPECT_EQ(calcTop->type, CV_NUMBER);
  EXPECT_EQ(calcTop->v.num, 0);
  EXPECT_EQ(strstkused, 0) << "the text went back to the string stack";
  calcPop();

  calcPushNumber(-2.7);
  calcPushNumber(4294967295.0);
  calcPushNumber(1e300);  // out of range: any value, no fault
  argBegin(3);
  EXPECT_EQ(argInt(0), -2);
  EXPECT_EQ(argUInt(1), 4294967295u);
  (void)argInt(2);
  argEnd(0);
  calcPop();

  // Opened with 0: nothing moves and nothing is released.
  calcPushString("kept");
  CalcValue* top = calcTop;
  EXPECT_EQ(argBegin(0), nullptr);
  EXPECT_EQ(argEnd(0), 0);
  EXPECT_EQ(calcTop, top);
  EXPECT_EQ(std::string(calcTop->v.str.ptr), "kept");
  calcPop();

  // A text whose cell holds no zero (a callback's argument text ends in
  // 0xBC) is read as a terminated copy, never past its cell.
  const char raw[] = {'a', 'b', static_cast<char>(0xBC)};
  calcPushStringLen(raw, 2);
  argBegin(1);
  EXPECT_STREQ(argString(0), "ab");
  argEnd(0);
  calcPop();
  EXPECT_EQ(calcTop, base);
}

// ---- owners that have not joined, and the database module ------------------------

TEST_F(External, EmptySlotsGiveError4InPlaceOfTheirOwnCells) {
  struct Case {
    int module;
    std::vector<uint8_t> code;
  } cases[] = {
      {0, extCode({"abc"}, {254, 102})},              // text width
      {0, extCode({1, 2}, {254, 146, 2})},            // pixel of the screen
      {0, extCode({1, 2, 3}, {254, 205, 3})},         // set a pixel
      {0, extCode({}, {254, 103})},                   // a drawing state value
      {0, extCode({4, 10}, {254, 143, 2})},           // grid geometry
      {0, extCode({1, 0.5, 0}, {254, 209})},          // a colour
      {1, extCode({2, 3}, {254, 125})},               // worksheet cell at a screen position
      {1, extCode({65}, {254, 124})},                 // worksheet cursor key
      {3, extCode({65}, {254, 123})},                 // view movement key
      {3, extCode({2, 3}, {254, 135})},               // view item at a screen position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.code));
    module = c.module;
    // The call sits inside a join: the operand before it stays.
    std::vector<uint8_t> code = c.code;
    code.pop_back();
    code.insert(code.begin(), {20, 'x', 0});
    code.insert(code.end(), {OP_JOIN, 0});
    EvalOut o = evalCode(code);
    EXPECT_EQ(o.type, CV_ERROR);
    EXPECT_EQ(o.err, 4);
    EXPECT_EQ(o.cellsLeft, 1);
    EXPECT_EQ(o.strBytesLeft, 0);
  }
  module = 0;
  EXPECT_EQ(evalText("textwidth(\"abc\")").err, 4);
  EXPECT_EQ(evalText("pixel(1, 2)").err, 4);
}

int dbCalls;
void fakeDbAggregate(int code, const uint8_t*, int count) {
  ++dbCalls;
  while (count-- > 1) calcPop();
  calcCellZero();
  calcSetNumber(1000 + code);
}
void fakeDbField(int code) {
  ++dbCalls;
  if (code == 47) calcPop();
  calcCellZero();
  calcSetNumber(1000 + code);
}
// The information codes leave their answer in place of their one argument.
int fakeDbFieldInfo(int code, CalcCursor*) {
  ++dbCalls;
  calcCellZero();
  calcSetNumber(1000 + code);
  return 1;
}

TEST_F(External, DatabaseCodesWorkOnlyInTheDatabaseModule) {
  struct Case {
    int code;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {15, extCode({1}, {254, 15, 1})},
      {47, extCode({"f", 1}, {254, 47})},
      {66, extCode({1}, {254, 66})},
  };
  for (int filled = 0; filled < 2; ++filled) {
    if (filled) {
      fnOwners.dbAggregateFunc = fakeDbAggregate;
      fnOwners.dbFieldFunc = fakeDbField;
      fnOwners.dbFieldInfoFunc = fakeDbFieldInfo;
    }
    for (int m : {0, 1, 2, 3}) {
      module = m;
      for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " module " + std::to_string(m) + " filled " +
                     std::to_string(filled));
        dbCalls = 0;
        EvalOut o = evalCode(c.bytes);
        EXPECT_EQ(o.cellsLeft, 1);
        EXPECT_EQ(o.strBytesLeft, 0);
        if (filled && m == 3) {
          EXPECT_EQ(o.type, CV_NUMBER);
          EXPECT_EQ(o.num, 1000 + c.code);
          EXPECT_EQ(dbCalls, 1);
        } else {
          EXPECT_EQ(o.type, CV_ERROR);
          EXPECT_EQ(o.err, 4);
          EXPECT_EQ(dbCalls, 0);
        }
      }
    }
  }
}

// ---- owners that read their own operands --------------------------------------------

std::vector<int> gfxSeen;
// A graphics routine that reads the count byte of its row itself (or none),
// takes that many numbers and gives count * 1000 + their digits.
int fakeGfx(int code, CalcCursor* cur) {
  int count = 0;
  if (code == 143) count = *cur->cur++;
  if (code == 208) count = 1;
  double x = count * 1000;
  double scale = 1;
  for (int i = 0; i < count; ++i) {
    x += calcTop->v.num * scale;
    scale *= 100;
    if (i + 1 < count) calcPop();
  }
  gfxSeen.push_back(code);
  calcSetNumber(x);
  return 1;
}

TEST_F(External, OwnersReadTheirOwnCountByteAndTheCodeGoesOnAfterIt) {
  fnOwners.gfxStateFunc = fakeGfx;
  fnOwners.imgExprFunc = fakeGfx;
  gfxSeen.clear();
  EvalOut o = evalText("1 + gridpos(4, 10)");
  EXPECT_EQ(o.num, 1 + 2000 + 10 + 400);
  o = evalText("nearcolour(7) * 2");
  EXPECT_EQ(o.num, (1000 + 7) * 2);
  EXPECT_EQ(gfxSeen, (std::vector<int>{143, 208}));
  EXPECT_EQ(o.cellsLeft, 1);
  // A routine that reads past the code is damaged code, never a read outside it.
  fnOwners.gfxStateFunc = [](int, CalcCursor* cur) {
    cur->cur = cur->end + 1;
    calcPushNumber(0);
    return 1;
  };
  EXPECT_EQ(evalCode(extCode({}, {254, 103})).err, 44);
}

// ---- rows that hand plain values to their owners --------------------------------

std::string ownerCall;
long fakeVoiceSetting(int n, int set, long value, int* error) {
  ownerCall = "voiceSetting(" + std::to_string(n) + "," + std::to_string(set) + "," + std::to_string(value) + ")";
  *error = 0;
  return 77;
}
int fakeMouse(int item, int set, int value) {
  ownerCall = "mouseQuery(" + std::to_string(item) + "," + std::to_string(set) + "," + std::to_string(value) + ")";
  return 5;
}
const char* fakeStateName(int n) {
  ownerCall = "voiceStateName(" + std::to_string(n) + ")";
  return "listening";
}
int fakeVoiceParam(const char* name, int set, int value) {
  ownerCall = std::string("voiceParam(") + name + "," + std::to_string(set) + "," + std::to_string(value) + ")";
  return -1;
}
int fakeVoiceProp(int property, int voice, int set, long value, long* number, const char** text) {
  ownerCall = "ttsVoiceProp(" + std::to_string(property) + "," + std::to_string(voice) + "," + std::to_string(set) +
              "," + std::to_string(value) + ")";
  if (property == 0) {
    *text = "Anna";
    return 2;
  }
  *number = 12;
  return property == 9 ? 0 : 1;
}
double fakeFileInfo(const char* name, int item) {
  ownerCall = std::string("fileInfo(") + name + "," + std::to_string(item) + ")";
  return 1234;
}
int fakeChooser(const char* pattern, const char* title, int f1, int f2, int f3, int list, char* out) {
  ownerCall = std::string("filePromptFlags(") + pattern + "," + title + "," + std::to_string(f1) + std::to_string(f2) +
              std::to_string(f3) + std::to_string(list) + ")";
  std::strcpy(out, "picked.txt");
  return 1;
}

TEST_F(External, RowsHandTheirOwnersPlainValues) {
  fnOwners.voiceSetting = fakeVoiceSetting;
  fnOwners.mouseQuery = fakeMouse;
  fnOwners.voiceStateName = fakeStateName;
  fnOwners.voiceParam = fakeVoiceParam;
  fnOwners.ttsVoiceProp = fakeVoiceProp;
  fnOwners.fileInfo = fakeFileInfo;
  fnOwners.filePromptFlags = fakeChooser;
  struct Case {
    const char* text;
    const char* call;  // "" when the owner must not be called
    double num;        // the number, or the error code for an error
    const char* str;   // a text result
    bool error;
  } cases[] = {
      {"voiceset(3)", "voiceSetting(3,0,0)", 77, nullptr, false},
      {"voiceset(15, 9)", "voiceSetting(15,1,9)", 77, nullptr, false},
      {"voiceset(16)", "", 18, nullptr, true},
      {"voiceset(-1, 2)", "", 18, nullptr, true},
      {"mouse(2)", "mouseQuery(2,0,0)", 5, nullptr, false},
      {"mouse(12, 1)", "mouseQuery(12,1,1)", 5, nullptr, false},
      {"mouse(16)", "", 18, nullptr, true},
      {"mouseevent(16)", "mouseQuery(16,0,1)", 5, nullptr, false},
      {"mouseevent(17)", "", 18, nullptr, true},
      {"voicestate(3.9)", "voiceStateName(3)", 0, "listening", false},
      {"voiceparam(\"rate\")", "voiceParam(rate,0,0)", 4294967295.0, nullptr, false},
      {"voiceparam(\"rate\", 7.8)", "voiceParam(rate,1,7)", 4294967295.0, nullptr, false},
      {"voiceprop(2, 1)", "ttsVoiceProp(2,1,0,0)", 12, nullptr, false},
      {"voiceprop(0, 1, 5)", "ttsVoiceProp(0,1,1,5)", 0, "Anna", false},
      {"voiceprop(9, 1)", "ttsVoiceProp(9,1,0,0)", 0, nullptr, false},
      {"voiceprop(\"x\", 1)", "", 18, nullptr, true},
      {"fileinfo(\"name.txt\", 2)", "fileInfo(name.txt,2)", 1234, nullptr, false},
      {"choosefile(\"txt\", \"Pick one\", 1, 0, 1)", "filePromptFlags(txt,Pick one,1010)", 0, "picked.txt", false},
      {"pickfile", "filePromptFlags(,,0001)", 0, "picked.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ownerCall.clear();
    EvalOut o = evalText(c.text);
    EXPECT_EQ(ownerCall, c.call);
    EXPECT_EQ(o.cellsLeft, 1);
    EXPECT_EQ(o.strBytesLeft, 0);
    if (c.error) {
      ASSERT_EQ(o.type, CV_ERROR);
      EXPECT_EQ(o.err, c.num);
    } else if (c.str) {
      ASSERT_EQ(o.type, CV_STRING);
      EXPECT_EQ(o.str, c.str);
    } else {
      ASSERT_EQ(o.type, CV_NUMBER) << "error " << o.err;
      EXPECT_EQ(o.num, c.num);
    }
  }
  // The voice settings themselves: the value before a change, then the new one.
  fnOwnersReset();
  double before = voiceSettings[VS_KEPT];
  EXPECT_EQ(evalText("voiceset(15, 3)").num, before);
  EXPECT_EQ(evalText("voiceset(15)").num, 3);
}

const char* fakeSheetName(int row, int) { return row == 9 ? "Costs" : "Sales"; }
int fakeSheetRow(int row, int) { return row + 5; }
int fakeSheetCol(int, int col) { return col + 1; }

TEST_F(External, WorksheetPositionsAsNamesRowsAndColumns) {
  fnOwners.ssScreenSheetName = fakeSheetName;
  fnOwners.ssScreenRow = fakeSheetRow;
  fnOwners.ssScreenCol = fakeSheetCol;
  module = 1;
  EXPECT_EQ(evalText("cellat(2, 3)").str, "Sales.r7c4");
  EXPECT_EQ(evalText("sheetat(9, 3)").str, "Costs");
  EXPECT_EQ(evalText("rowat(2, 3)").num, 7);
  EXPECT_EQ(evalText("colat(2, 3)").num, 4);
  for (const char* text : {"cellat(-1, 3)", "rowat(2, -1)", "colat(-2, 0)", "sheetat(-1, 3)", "sheetat(0, -4)"}) {
    EvalOut o = evalText(text);
    EXPECT_EQ(o.type, CV_ERROR) << text;
    EXPECT_EQ(o.err, 18) << text;
  }
}

int keySeen;
int fakeViewKey(int key) {
  keySeen = keyCurrent;
  return key == 65 ? 2 : 0;
}
int fakeSheetKey() {
  keySeen = keyCurrent;
  if (keyCurrent == 66) {
    calcSetError(13);
    return 0;
  }
  return 1;
}

TEST_F(External, KeysRunWithTheirCodeAsTheCurrentKey) {
  fnModUp.viewScrollKey = fakeViewKey;
  fnModUp.sheetCursorKey = fakeSheetKey;
  keyCurrent = 749;
  module = 3;
  EXPECT_EQ(evalText("viewkey(65)").num, 2);
  EXPECT_EQ(keySeen, 65);
  EXPECT_EQ(keyCurrent, 749);
  module = 1;
  EXPECT_EQ(evalText("sheetkey(67)").num, 1);
  EXPECT_EQ(keySeen, 67);
  EvalOut o = evalText("sheetkey(66)");
  EXPECT_EQ(o.type, CV_ERROR);
  EXPECT_EQ(o.err, 13);
  EXPECT_EQ(keyCurrent, 749);
}

// ---- services below the language --------------------------------------------------

TEST_F(External, ProgramStartTakesOneArgumentPerTextAndNoShell) {
  Scratch dir;
  std::string target = dir / "a b;c";
  std::string text = "runprogram(\"touch\", \"" + target + "\")";
  EvalOut o = evalText(text.c_str());
  ASSERT_EQ(o.type, CV_NUMBER);
  ASSERT_GT(o.num, 0);
  int status = 0;
  ASSERT_EQ(waitpid(static_cast<pid_t>(o.num), &status, 0), static_cast<pid_t>(o.num));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"a b;c"});

  // Refused, not cut: a command past 1022 characters starts nothing.
  // env with a long setting, then touch and the marker, joined by blanks:
  // 1023 characters, then 1022.
  std::string marker = dir / "marker";
  std::string setting = "K=" + std::string(1023 - 11 - marker.size() - 2, 'x');
  extSetGlobal("marker", marker.c_str());
  extSetGlobal("bigarg", setting.c_str());
  EXPECT_EQ(evalText("runprogram(\"env\", bigarg, \"touch\", marker)").num, -1);
  EXPECT_FALSE(exists(marker));
  extSetGlobal("bigarg", setting.substr(0, setting.size() - 1).c_str());
  o = evalText("runprogram(\"env\", bigarg, \"touch\", marker)");
  ASSERT_GT(o.num, 0) << "a command of exactly 1022 characters starts";
  waitpid(static_cast<pid_t>(o.num), &status, 0);
  EXPECT_TRUE(exists(marker));
  // A number among the texts, or none at all.
  std::string withNumber = "runprogram(\"touch\", 5, \"" + (dir / "n") + "\")";
  EXPECT_EQ(evalText(withNumber.c_str()).num, -1);
  EXPECT_FALSE(exists(dir / "n"));
  EXPECT_EQ(evalText("runprogram(5)").num, -1);
  EXPECT_EQ(evalText("procstate(1)").num, -1);
}

TEST_F(External, DataExchangeAnswersAsWithoutAPartner) {
  struct Case {
    const char* text;
    double num;
    const char* str;
  } cases[] = {
      {"ddeopen(1, \"topic\")", -7, nullptr},  // a number where a text is wanted
      {"ddeget(\"x\", \"item\")", -7, nullptr},
      {"ddeopen(\"service\", \"topic\")", 0, nullptr},
      {"ddeget(0, \"item\")", -3, nullptr},
      {"ddesend(0, \"item\", \"data\")", -3, nullptr},
      {"ddename(\"a\", \"b\")", 0, nullptr},
      {"ddedata", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EvalOut o = evalText(c.text);
    EXPECT_EQ(o.cellsLeft, 1);
    if (c.str) {
      EXPECT_EQ(o.type, CV_STRING);
      EXPECT_EQ(o.str, c.str);
    } else {
      EXPECT_EQ(o.num, c.num);
    }
  }
}

TEST_F(External, FileSearchOpensOneLevelAndEndsIt) {
  Scratch dir;
  put(dir / "one.txt", "1");
  put(dir / "two.txt", "2");
  std::string first = "findfirst(\"" + (dir / "*.txt") + "\", 0)";
  int depth = findDepth();
  std::string a = evalText(first.c_str()).str;
  EXPECT_TRUE(a == "one.txt" || a == "two.txt") << a;
  EXPECT_EQ(findDepth(), depth + 1);
  EXPECT_EQ(evalText("findclose").num, 0);
  EXPECT_EQ(findDepth(), depth) << "216 then 218 leaves no search open";
  // The whole walk, then past its end.
  std::string b = evalText(first.c_str()).str;
  std::string c = evalText("findnext").str;
  EXPECT_NE(b, c);
  EXPECT_EQ(evalText("findnext").str, "");
  evalText("findclose");
  EXPECT_EQ(findDepth(), depth);
  // A pattern that is no text: the empty text, nothing opened.
  EXPECT_EQ(evalText("findfirst(3, 0)").str, "");
  EXPECT_EQ(findDepth(), depth);
}

}  // namespace
