// The procedure button statements (opcode 72): each sub-command reads its
// parameters and hands them to the supervisor's button groups, which show
// their own failures; only a sub-command or form the compiler never writes is
// refused here.
#include <cstdint>

#include "lang/commands/cmd.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pflocal.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"

namespace {

enum { PBTN_ALL = -1 };

// A parameter as a signed integer (-1 arrives as 0xFFFF).

// Foreground and background parameters as one colour attribute.
int buttonColourParam() {
  int fg = intParam();
  int bg = intParam();
  return fg + bg * 16;
}

void addButton() {
  int form = *cmdCursor++;
  if (form == 0) {
    int row = intParam(), col = intParam(), id = intParam();
    pbtnAdd(id, prmText(), row, col, 0, 0);
  } else if (form == 1) {
    int row = intParam(), col = intParam(), row2 = intParam(), col2 = intParam(), id = intParam();
    pbtnAdd(id, prmText(), row, col, col2 - col + 1, row2 - row + 1);
  } else if (form == 2) {
    int left = intParam(), top = intParam(), right = intParam(), bottom = intParam();
    pbtnAddRegion(intParam(), left, top, right, bottom);
  } else {
    pfUp.message(MSG_NO_COMMAND, nullptr);
  }
}

}  // namespace

void pfButtonCommand() {
  int sub = *cmdCursor++;
  switch (sub) {
    case 0: addButton(); break;
    case 1: {
      int all = *cmdCursor++;
      pbtnDelete(all ? PBTN_ALL : intParam());
      break;
    }
    case 2: pbtnGroupPush(buttonColourParam()); break;
    case 3: pbtnGroupPop(); break;
    case 4: {
      int one = *cmdCursor++;
      int id = one ? intParam() : PBTN_ALL;
      int16_t saved = scrOutputOff;
      scrOutputOff = 0;
      pbtnRedraw(id);
      scrOutputOff = saved;
      break;
    }
    case 5: pbtnSetColour(buttonColourParam()); break;
    case 6: {
      int attr = buttonColourParam();
      pbtnRecolour(intParam(), attr);
      break;
    }
    case 7: pbtnShow(); break;
    case 8: pbtnHide(); break;
    case 9: while (pbtnGroupPop()) {} break;
    default: pfUp.message(MSG_NO_COMMAND, nullptr); break;
  }
}
