// The fixture of the extended function tests (see ext_support.h).
#include "ext_support.h"

#include <cstring>

#include "../common/headless_screen.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/system/fn_extended.h"
#include "lang/system/fn_system.h"
#include "lang/values/langup.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

// Holds what the language functions report during a test and feeds them keys. These members are
// static because the plain functions below, installed as hooks in langUp and keyModuleSource, have
// no fixture object to work on. SetUp opens the screen, resets the core and the globals, empties
// the records and then installs the hooks. A test fills keys and module, evaluates code and reads
// the records; TearDown resets the globals again and closes the screen last.
std::vector<int> ExtTest::shown;
std::string ExtTest::shownText;
long ExtTest::shownNumber;
std::vector<int> ExtTest::keys;
int ExtTest::module;

namespace {
void extMessage(int n) { ExtTest::shown.push_back(n); }
// Appends to the same list as extMessage, so the order across both kinds of message is kept. A
// null text is recorded as empty.
void extMessageTextNum(int n, const char* text, long number) {
  ExtTest::shown.push_back(n);
  ExtTest::shownText = text ? text : "";
  ExtTest::shownNumber = number;
}
int extActiveModule() { return ExtTest::module; }
int extKeySource() {
  // A key pushed back comes before the script and uses up none of it.
  if (keyPushedBack()) return keyUngetTake();
  if (ExtTest::keys.empty()) return 763;  // a read beyond the script leaves with Escape
  int k = ExtTest::keys.front();
  ExtTest::keys.erase(ExtTest::keys.begin());
  // Starts from a zeroed event so that nothing of the previous key stays in it.
  keyEvent = GioEvent{};
  keyEvent.code = k;
  return k;
}

void extResetGlobals() {
  varFreeAll();
  sysVarReset();
  fnModUpcallsReset();
  superHooksInit();
  calcFnEnvReset();
  std::memset(calcCbReceived, 0, sizeof calcCbReceived);
  std::memset(calcCbResult, 0, sizeof calcCbResult);
  std::memset(pfSlotEof, 0, sizeof pfSlotEof);
  pfReadCount = pfResultCode = 0;
  calcObjError = 0;
  superCmdMsgLink = 0;
}
}  // namespace

void ExtTest::SetUp() {
  // A fatal failure here returns from SetUp, so nothing below runs without a screen.
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
  superLayoutFromScreen(80, 25);
  uiUpcallsReset();
  msgShowReset();
  coreFresh();
  extResetGlobals();
  keyReset();
  keyModuleSource = extKeySource;
  shown.clear();
  shownText.clear();
  shownNumber = 0;
  keys.clear();
  module = 0;
  langUp.activeModule = extActiveModule;
  langUp.message = extMessage;
  langUp.messageTextNum = extMessageTextNum;
}

void ExtTest::TearDown() {
  extResetGlobals();
  keyReset();
  coreFresh();
  headlessScreenClose();
}

std::vector<uint8_t> extCode(std::initializer_list<FnArg> args, std::initializer_list<int> ops) {
  FnCode c;
  for (const FnArg& a : args) {
    // Every kind except STR is coded as a number. With one number, the text "ab" and one op, the
    // code is 9 + 4 + 1 + 1 = 15 bytes.
    if (a.kind == FnArg::STR) c.str(a.str);
    else c.num(a.num);
  }
  c.op(ops);
  c.end();
  return c.bytes;
}

// The value travels to varAssign on the value stack; the pop afterwards balances the push.
void extSetGlobal(const char* name, double x) {
  VarRef r{};
  r.kind = VK_GLOBAL;
  std::strncpy(r.name, name, VAR_NAME_MAX);
  calcPushNumber(x);
  varAssign(&r);
  calcPop();
}

void extSetGlobal(const char* name, const char* text) {
  VarRef r{};
  r.kind = VK_GLOBAL;
  std::strncpy(r.name, name, VAR_NAME_MAX);
  calcPushString(text);
  varAssign(&r);
  calcPop();
}
