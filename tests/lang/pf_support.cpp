// Test helpers of procedure modules (see pf_support.h).
#include "pf_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/bytes.h"
#include "core_support.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/syspref.h"

// pfTestMessage appends to this list and to pfMessageArgs together, so equal indexes belong to one
// message until a test clears only one of them.
std::vector<int> pfMessages;
std::vector<std::string> pfMessageArgs;

// ---- Expressions with a procedure's names --------------------------------------

namespace {

// Set only while pfExpr parses; the callbacks below dereference it without a null check.
const PfNames* pfCompilingNames;

int pfTestCompiling() { return 1; }

// Variables are searched first, so a name in both maps is classified as a variable. A name found
// only in procs returns 0.
int pfTestClassify(int, VarRef* ref) {
  auto it = pfCompilingNames->vars.find(ref->name);
  if (it == pfCompilingNames->vars.end()) {
    if (pfCompilingNames->procs.count(ref->name)) return 0;
    ref->kind = VK_GLOBAL;  // any other name: a global by name
    return 1;
  }
  ref->kind = static_cast<uint16_t>(it->second.kind);
  ref->index = static_cast<uint16_t>(it->second.index);
  ref->sub1 = it->second.dims[0];
  ref->sub2 = it->second.dims[1];
  ref->sub3 = it->second.dims[2];
  return 1;
}

// Only an argc of 0xFFFF fills calcRefSlot, with the procedure's number and its parameter count in
// both sub1 and sub2.
int pfTestProc(const char* name, int argc) {
  auto it = pfCompilingNames->procs.find(name);
  if (it == pfCompilingNames->procs.end()) return 0;
  if (argc != 0xFFFF) return 1;  // a call with another count is written as it stands
  calcRefSlot.kind = VK_PROCLOCAL;
  calcRefSlot.index = static_cast<uint16_t>(it->second.number);
  calcRefSlot.sub1 = calcRefSlot.sub2 = static_cast<uint16_t>(it->second.params);
  return 1;
}

}  // namespace

// Swaps in the three compile callbacks for one parse and restores the whole of langUp before the
// result is checked, so a failed parse leaves none of them installed. Failure returns empty code.
Bytes pfExpr(const std::string& text, const PfNames& names) {
  LangUpcalls saved = langUp;
  pfCompilingNames = &names;
  langUp.compiling = pfTestCompiling;
  langUp.classifyName = pfTestClassify;
  langUp.compilerProc = pfTestProc;
  int r = parseExprTo(text.c_str(), calcCodeBuf, CALC_CODE_BUF, 1);
  langUp = saved;
  pfCompilingNames = nullptr;
  EXPECT_EQ(r, 1) << text << " error " << calcLastError;
  if (r != 1) return {};
  return Bytes(calcCodeBuf, calcCodeBuf + parseCodeLen);
}

// The index is cut to one byte: 300 would be stored as 44.
Bytes pfRef(int kind, int index) {
  return {OP_VARREF, static_cast<uint8_t>(0x80 | kind), static_cast<uint8_t>(index), OP_END};
}

// ---- A fresh run time ----------------------------------------------------------------

namespace {

void pfTestMessage(int n, const char* arg) {
  pfMessages.push_back(n);
  // A std::string must not be built from a null pointer, so a null argument is kept as an empty
  // text.
  pfMessageArgs.push_back(arg ? arg : "");
}
const uint8_t** pfTestCursor() { return &cmdCursor; }
int pfTestRunning() { return pfRunning; }

}  // namespace

void pfFresh() {
  pfStateReset();
  coreFresh();
  pfUpcallsReset();
  superUpcallsReset();
  keyUpcallsReset();
  superHooksInit();
  superHookGlobalsReset();
  // The test's own hooks go in after all the resets, so that no reset can undo them.
  pfUp.message = pfTestMessage;
  langUp.localCell = pfLocalCell;
  langUp.localArray = pfLocalArray;
  langUp.moduleEntry = pfModuleEntry;
  langUp.findProc = pfFindProc;
  langUp.runProc = pfRunProc;
  superUp.cmdCursor = pfTestCursor;
  superUp.pfRunning = pfTestRunning;
  keyUp.procKeystrokes = pfKeystrokes;
  superModule = 0;
  superQuit = 0;
  superExitCode = SUPER_EXIT_END;
  sysPrefProcSwitch[0] = 0;
  sysPrefProcSwitch[1] = 1;
  pfMessages.clear();
  pfMessageArgs.clear();
}

PfResult pfCallExpr(const std::string& text) {
  PfResult out{};
  int r = parseExprTo(text.c_str(), calcCodeBuf, CALC_CODE_BUF, 1);
  EXPECT_EQ(r, 1) << text;
  if (r != 1) return out;
  // Copied out of the shared buffer, so a parse during evaluation cannot overwrite the running
  // code.
  Bytes code(calcCodeBuf, calcCodeBuf + parseCodeLen);
  CalcValue* base = calcTop;
  CalcValue* v = calcEvalCompiled(code.data(), code.size());
  out.type = static_cast<int>(v->type);
  if (v->type == CV_NUMBER) out.num = v->v.num;
  if (v->type == CV_ERROR) out.err = v->v.err;
  // The length counts the end zero: 3 gives two characters, and 0 is tested so the subtraction
  // cannot wrap.
  if (calcIsText(v)) out.str.assign(v->v.str.ptr, v->v.str.len ? v->v.str.len - 1 : 0);
  // Evaluation must leave exactly one value. The result is already copied into out, so popping
  // back to base cannot invalidate it.
  EXPECT_EQ(calcTop, base + 1) << text;
  while (calcTop > base) calcPop();
  return out;
}
