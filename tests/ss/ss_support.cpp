// Fixture of the worksheet tests (see ss_support.h).
#include "ss_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/chartab.h"
#include "core/hash.h"
#include "core/res.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "ss/core/display.h"
#include "ss/core/grafcells.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"
#include "supervisor/tables/overlay.h"

// Gives each worksheet test a fresh program state around one empty sheet, and ways to drive the
// spreadsheet without its user interface. The overlays and character tables are read from disk
// once; each SetUp then binds them to the program's globals again, and TearDown clears the hooks
// and character tables. The core's callbacks end in static recorders, so a test queues answers
// beforehand and reads errors and questions afterwards. Commands reach the dispatcher either as
// hand-built parameter bytes or, in the tree fixture, as text lines compiled against the sheet's
// command tree.
std::vector<int> SsTest::errors;
int SsTest::evalErrors;
int SsTest::badCommands;
std::vector<std::string> SsTest::asked;
std::vector<int> SsTest::replies;
std::string SsTest::editAnswer;
std::vector<long> SsTest::errorArgs;

namespace {

// Loaded once and kept for the whole run: the bound tables point into them.
Overlay sharedOverlay, sheetOverlay;
// A copy of strHashPerm taken after the first load, so that each SetUp can pass the same table to
// hashTableLoad.
uint8_t perm[256];
uint16_t* classes;
uint8_t *digits, *upper, *lower;

// The block pointer serves as the "already loaded" flag. A failed load aborts the whole run,
// because no test can work without these tables.
void loadOnce() {
  if (sharedOverlay.block) return;
  // The order of the conditions matters: strHashPerm is tested only after the shared overlay has
  // loaded.
  if (!ovOpen(&sharedOverlay, KORVE_BUILD_ROOT "/zqsys/korve.qif") || !ovLoad(&sharedOverlay, 1) || !strHashPerm ||
      !ovOpen(&sheetOverlay, KORVE_BUILD_ROOT "/zqsys/kvsheet.qov") || !ovLoad(&sheetOverlay, 1)) {
    std::fprintf(stderr, "the built overlays did not load\n");
    std::abort();
  }
  std::memcpy(perm, strHashPerm, sizeof perm);
  ovClose(&sharedOverlay);
  ovClose(&sheetOverlay);
  const char* res = KORVE_BUILD_ROOT "/resource/kp_res.qrf";
  if (resLoad(&classes, res, 5) != 256 || resLoad(&digits, res, 6) != 256 || resLoad(&upper, res, 8) != 256 ||
      resLoad(&lower, res, 9) != 256) {
    std::fprintf(stderr, "the character tables did not load\n");
    std::abort();
  }
}

int activeSheet() { return 1; }
// Records a null argument as empty text, so message 12 without one becomes "12:". Replies are used
// up in queue order, and an exhausted queue answers 0.
int ask(int message, const char* arg) {
  SsTest::asked.push_back(std::to_string(message) + ":" + (arg ? arg : ""));
  if (SsTest::replies.empty()) return 0;
  int r = SsTest::replies.front();
  SsTest::replies.erase(SsTest::replies.begin());
  return r;
}
// An empty editAnswer returns 0 and leaves the buffer untouched; a longer answer is cut to outSize
// - 1 characters plus the terminator.
int edit(int, const char*, int, char* out, int outSize) {
  if (SsTest::editAnswer.empty()) return 0;
  std::snprintf(out, static_cast<size_t>(outSize), "%s", SsTest::editAnswer.c_str());
  return 1;
}
void error(int message) { SsTest::errors.push_back(message); }
void evalError() { ++SsTest::evalErrors; }
void badCommand() { ++SsTest::badCommands; }
void errorNumber(int message, long) { SsTest::errors.push_back(message); }
// Messages accumulate in errors, but errorArgs holds only the numbers of the latest call.
void errorNumbers(int message, long a, long b, long c) {
  SsTest::errors.push_back(message);
  SsTest::errorArgs = {a, b, c};
}

}  // namespace

void SsTest::SetUp() {
  loadOnce();
  ssGraphCellsInstall();  // as the program's wiring does at start
  hashTableLoad(perm);
  ovSetShared(&sharedOverlay);
  ovSetModule(&sheetOverlay);
  ovBindStringTables(&sharedOverlay);
  chrClassTable = classes;
  chrDigitValue = digits;
  chrUpperMap = upper;
  chrLowerMap = lower;
  // The stacks are rebuilt only when absent or of another size; otherwise a reset is enough.
  if (!calcStack || calcStackCells != 100 || calcStrStackSize != 1024)
    calcStacksInit(100, 1024);
  else
    calcStacksReset();
  calcHooksReset();
  langUpcallsReset();
  langUp.activeModule = activeSheet;
  fnMapInit();
  varFreeAll();
  calcLastError = 0;
  parseLayout = 0;
  tokHookReset();
  ssTokenHookInstall();
  ssCoreReset();
  ssRefLettersLoad();
  // The initialiser is positional, so its order must match the members of SsCoreCalls.
  ssCoreCalls = SsCoreCalls{ask, edit, error, evalError, badCommand, errorNumber, errorNumbers};
  errorArgs.clear();
  errors.clear();
  asked.clear();
  replies.clear();
  editAnswer.clear();
  evalErrors = badCommands = 0;
  sheet = ssSheetNew("main", "main.ws");
  ASSERT_NE(sheet, nullptr);
  ssCurSheet = sheet;
  ssRangeAll(sheet);
  calcHooks.cellFetch = ssCalcFetch;
  calcSheet = sheet;
}

void SsTest::TearDown() {
  ssCoreReset();
  ssCoreCallsReset();
  tokHookReset();
  calcHooksReset();
  calcSheet = nullptr;
  langUpcallsReset();
  chrClassTable = nullptr;
  chrDigitValue = nullptr;
  chrUpperMap = nullptr;
  chrLowerMap = nullptr;
}

SheetRec* ssTestSheet(const char* name) { return ssSheetNew(name, ""); }

// The fetch leaves its result in the global ssFetchCell, which the next fetch replaces.
CellRec* ssTestCell(SheetRec* s, int row, int col) {
  ssCellFetch(s, row, col);
  return ssFetchCell;
}

// Copies the code out of the global calcCodeBuf, so a later compile cannot change a result that a
// test still holds.
std::vector<uint8_t> ssTestCompile(const char* text) {
  int len = ssFormulaCompile(text, 1);
  return std::vector<uint8_t>(calcCodeBuf, calcCodeBuf + len);
}

std::string ssTestUnparse(const std::vector<uint8_t>& code, int* result) {
  int r = ssUnparse(code.data(), code.size());
  if (result) *result = r;
  return ssExprText;
}

// Returns 0 if the definition is refused, -1 if the name cannot be found afterwards, and otherwise
// the ssNameMatch left by the lookup.
int ssTestName(const char* name, const char* definition) {
  if (!ssNameDefine(name, definition)) return 0;
  return ssNameFind(name, ssCurSheet) ? ssNameMatch : -1;
}

// The dispatcher (ss/core/module.h, whose names clash with names.h here).
int ssCommandDispatch(int code);

// The cursor is set after the two zero bytes are appended, since appending may move the vector's
// storage. It is cleared before params goes out of scope.
int ssTestCommand(int code, std::vector<uint8_t> params) {
  params.push_back(0);
  params.push_back(0);
  cmdCursor = params.data();
  int r = ssCommandDispatch(code);
  cmdCursor = nullptr;
  return r;
}

// The text goes in with its terminating zero: "7" becomes op, CP_TEXT, '7', 0.
int ssTestSetCell(int op, const char* text) {
  std::vector<uint8_t> p{static_cast<uint8_t>(op), CP_TEXT};
  p.insert(p.end(), text, text + std::strlen(text) + 1);
  return ssTestCommand(201, p);
}

void SsTreeTest::SetUp() {
  SsTest::SetUp();
  std::vector<std::string> errs;
  ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/sheet.tree", built, errs))
      << (errs.empty() ? "" : errs[0]);
  ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
  savedTree = cmdCurrentTree;
  cmdCurrentTree = &tree;
  menu.head[0] = tree.words;
  menu.head[1] = tree.wordPool;
  menu.head[6] = tree.indexCount;
  menu.array[MENU_WORD_OFFSETS] = tree.wordOffs;
  menu.arraySize[MENU_WORD_OFFSETS] = 2 * tree.words;
  menu.array[MENU_WORD_POOL] = tree.wordText;
  menu.arraySize[MENU_WORD_POOL] = tree.wordPool;
  menu.array[MENU_WORD_INDEX] = tree.index;
  menu.arraySize[MENU_WORD_INDEX] = 2 * tree.indexCount;
  savedMenu = ovTable;
  ovTable = &menu;
}

void SsTreeTest::TearDown() {
  cmdCurrentTree = savedTree;
  ovTable = savedMenu;
  SsTest::TearDown();
}

// Index entries are stored low byte first: bytes 0x34, 0x12 give word 0x1234. An n outside the
// index gives an empty string.
std::string SsTreeTest::menuWord(int n) {
  if (n < 0 || static_cast<uint32_t>(n) >= tree.indexCount) return "";
  unsigned w = tree.index[2 * n] | tree.index[2 * n + 1] << 8;
  return cmdTreeWord(&tree, w);
}

// Returns -1 when the line does not compile, leaving opcode unset; otherwise the dispatcher's
// result. The first compiled byte is the opcode, and the parameters follow it.
int SsTreeTest::run(const std::string& line, int* opcode) {
  uint8_t out[CMD_OUT_MAX];
  int n = cmdCompile(line.c_str(), out, sizeof out);
  if (n <= 0) return -1;
  if (opcode) *opcode = out[0];
  cmdCursor = out + 1;
  int r = ssCommandDispatch(out[0]);
  cmdCursor = nullptr;
  return r;
}
