// Fixture of the worksheet tests: the built shared overlay's name tables, the
// worksheet overlay's messages and the resource file's character tables are
// loaded once; every test starts with one empty current worksheet "main", the
// current cell R1C1, the tokenizer hook installed, the worksheet as the active
// module and the evaluator's cell access going to the store. Questions, edits
// and messages are answered and recorded by the fixture.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "supervisor/tables/overlay.h"
#include "tools/resbuild/tree.h"

struct SheetRec;
struct CellRec;

class SsTest : public ::testing::Test {
 public:
  static std::vector<int> errors;          // error messages shown
  static int evalErrors;                   // evaluator errors shown
  static int badCommands;
  static std::vector<std::string> asked;   // questions asked, "message:argument"
  static std::vector<int> replies;         // replies to hand out, in order (then 0)
  static std::string editAnswer;           // the edited text; empty cancels
  static std::vector<long> errorArgs;      // the numbers of the last message with three

 protected:
  SheetRec* sheet = nullptr;  // the current worksheet
  void SetUp() override;
  void TearDown() override;
};

// A second open worksheet.
SheetRec* ssTestSheet(const char* name);
// The cell at a position of a worksheet, null when empty.
CellRec* ssTestCell(SheetRec* sheet, int row, int col);
// Compiles formula text as a cell store does (layout and absolute marks kept);
// empty when it does not compile.
std::vector<uint8_t> ssTestCompile(const char* text);
// The text ssUnparse writes for code; its result in *result.
std::string ssTestUnparse(const std::vector<uint8_t>& code, int* result = nullptr);
// Defines a range name on the current worksheet; its entry index.
int ssTestName(const char* name, const char* definition);
// Runs the store-value command on the current cell with a sub-operation and
// a text parameter, as a typed entry does; the dispatcher's result.
int ssTestSetCell(int op, const char* text);
// Runs a dispatcher command with its compiled parameters (the list's two end
// bytes added); the dispatcher's result.
int ssTestCommand(int code, std::vector<uint8_t> params);

// The spreadsheet's command-word tree built from its source and made the
// current tree, and the menu table its menu words are read from (as the
// module's overlay gives them): command lines compile and run as typed.
class SsTreeTest : public SsTest {
 protected:
  TreeBuilt built;
  CmdTree tree{};
  CmdTree* savedTree = nullptr;
  MenuTable menu{};
  MenuTable* savedMenu = nullptr;
  void SetUp() override;
  void TearDown() override;
  // The word a menu-word number is pinned to in the tree ("" none).
  std::string menuWord(int n);
  // Compiles a command line and runs it: the dispatcher's result, -1 when it
  // does not compile; the opcode in *opcode.
  int run(const std::string& line, int* opcode = nullptr);
};
