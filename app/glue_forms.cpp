// Screen forms in the running program: field names classified by the
// expression language's tokenizer, variables read and assigned by name, and
// references stored through the active module's store hook (slot 7) with the
// value on the evaluator's stack for the length of the call.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/glue.h"
#include "db/commands/dbkeys.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/iscrn.h"

namespace {
VarRef appFormRef(const char* name) {
  VarRef ref{};
  ref.kind = VK_GLOBAL;
  std::snprintf(ref.name, sizeof ref.name, "%s", name ? name : "");
  return ref;
}
}  // namespace

int appFormNameKind(const char* name) {
  const char* savedPos = tokPos;
  tokPos = name ? name : "";
  int kind = 0;
  if (tokNext()) {
    switch (tokType) {
      case OP_CELL: case OP_RANGE: case 34: case 35: kind = 1; break;
      case OP_DBVALUE: kind = 2; break;
      case OP_VAR: kind = 3; break;
      default: break;
    }
  }
  tokPos = savedPos;
  return kind;
}

int appFormVarText(const char* name, char* out, int cap) {
  if (!out || cap <= 0) return 0;
  out[0] = '\0';
  VarRef ref = appFormRef(name);
  calcPush();  // the cell the variable's value goes into
  int found = varPush(&ref);
  CalcValue* v = calcTop;
  if (found && calcIsText(v)) {
    int n = v->v.str.ptr && v->v.str.len ? v->v.str.len - 1 : 0;
    std::snprintf(out, static_cast<size_t>(cap), "%.*s", n, v->v.str.ptr ? v->v.str.ptr : "");
  } else if (found && v->type == CV_NUMBER) {
    std::snprintf(out, static_cast<size_t>(cap), "%f", v->v.num);
    mathLocalDecimal(out);
  } else {
    found = 0;
  }
  calcPop();
  calcLastError = 0;
  return found;
}

int appFormAssign(const char* name, const char* value) {
  VarRef ref = appFormRef(name);
  if (!calcPushString(value ? value : "")) return 0;
  int ok = varAssign(&ref);
  if (!ok) msgEvalError();
  calcPop();
  return ok;
}

int appFormStore(const char* name, const char* value) {
  if (!calcPushString(value ? value : "")) return 0;
  int r = moduleHooks.store(reinterpret_cast<intptr_t>(name));
  calcPop();
  return r;
}

void appFormsInstall() {
  iscrnUp.nameKind = appFormNameKind;
  iscrnUp.varText = appFormVarText;
  iscrnUp.assign = appFormAssign;
  iscrnUp.store = appFormStore;
  iscrnUp.fieldPick = dbNamePromptPick;
}
