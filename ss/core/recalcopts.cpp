// The recalculation options command: whether worksheets recalculate after
// every change, in which order, and the iteration settings (a convergence
// cell with its tolerance, a number of passes).
#include <cstdio>

#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"

namespace {

enum : int {
  MSG_ITERATE_CELL = 1073,   // cell, tolerance, passes
  MSG_ITERATE_PASSES = 1075, // passes
  MSG_SETTINGS = 1063,       // automatic or manual, the order
  MSG_AUTO_WORDS = 1274,     // 1274 manual, 1275 automatic
  MSG_ORDER_WORDS = 1276,    // 1276 natural, 1277 by columns, 1278 by rows
};

const char* text(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

void showSettings(SheetRec* s) {
  char line[300];
  line[0] = 0;
  if (s->iterRow) {
    char cell[32], g[MATH_G_SIZE];
    std::snprintf(cell, sizeof cell, "%c%d%c%d", ssRowLetter, s->iterRow, ssColLetter, s->iterCol);
    std::snprintf(line, sizeof line, text(MSG_ITERATE_CELL), cell, mathFormatG(s->iterTolerance, g, 15),
                  static_cast<int>(s->maxIterations));
  } else if (s->maxIterations) {
    std::snprintf(line, sizeof line, text(MSG_ITERATE_PASSES), static_cast<int>(s->maxIterations));
  }
  if (line[0]) msgInfof("%s", line);
  int order = s->calcOrder >= 0 && s->calcOrder <= 2 ? s->calcOrder : 0;
  char settings[300];
  std::snprintf(settings, sizeof settings, text(MSG_SETTINGS), text(MSG_AUTO_WORDS + (s->autoRecalc ? 1 : 0)),
                text(MSG_ORDER_WORDS + order));
  msgShowWait(settings);
}

}  // namespace

int ssRecalcOptionsCommand() {
  SheetRec* s = ssCurSheet;
  if (!s || !cmdCursor) return 0;
  int option = *cmdCursor++;
  int result = 1;
  switch (option >> 4) {
    case 0: showSettings(s); break;
    case 1:
      s->autoRecalc = static_cast<int16_t>(option & 1);
      ssDefaults.autoRecalc = s->autoRecalc;
      break;
    case 2:
      s->iterRow = s->iterCol = 0;
      s->maxIterations = 0;
      s->iterTolerance = 0;
      if (option & 1) {
        if (!ssParamRange(0)) {
          result = 0;
          break;
        }
        s->iterRow = ssRangeRow1;
        s->iterCol = ssRangeCol1;
        s->iterTolerance = prmNumber();
      }
      if (option & 2) {
        int passes = static_cast<int16_t>(prmInt());
        s->maxIterations = static_cast<int16_t>(passes < 1 ? 1 : passes);
      }
      break;
    case 4: {
      int order = option & 3;
      if (order != s->calcOrder) {
        s->orderStale = 1;
        s->recalcNeeded = 1;
      }
      s->calcOrder = static_cast<int16_t>(order);
      ssDefaults.calcOrder = s->calcOrder;
      break;
    }
    default: break;
  }
  // A change of settings starts a running recalculation again.
  if (option >= 0x20 && s->calcPhase) s->calcPhase = 1;
  return result;
}
