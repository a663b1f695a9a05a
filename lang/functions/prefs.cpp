// Copies the applied system preferences into the settings the expression
// language reads: the function library's date and currency preferences, the
// number reader's decimal separator and the evaluator's division rule. The
// number formats of the core are set by the preferences themselves.
#include "lang/functions/prefs.h"

#include <cstdio>

#include "core/fmt.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/values/number.h"
#include "widgets/syspref.h"

void langPrefsApply() {
  calcFnPrefs.timeForm = prefClock12 ? 1 : 0;
  calcFnPrefs.dateOrder = prefDateOrder;
  for (int i = 0; i < 3; ++i)
    std::snprintf(calcFnPrefs.datePattern[i], sizeof calcFnPrefs.datePattern[i], "%s", fmtPrefs.datePattern[i]);
  std::snprintf(calcFnPrefs.currency, sizeof calcFnPrefs.currency, "%s", fmtPrefs.currency);
  calcFnPrefs.currencyPrefix = fmtPrefs.currencyAfter ? 0 : 1;
  mathDecimalSep = fmtPrefs.decimalSep == ',' ? ',' : '.';
  calcDivZeroError = sysPrefDivZeroError ? 1 : 0;
}

void langPrefsInstall() { sysPrefUp.langApply = langPrefsApply; }
