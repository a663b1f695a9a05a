// The graph definition command: create or edit a definition of one of the six
// families in its option sheet, delete one, or edit a family's template.
#include <cstring>

#include "core/file.h"
#include "lang/cmd.h"
#include "ss/core/commands.h"
#include "ss/files/graphdef.h"
#include "supervisor/msgshow.h"

namespace {
enum : int { MSG_DELETE_FAILED = 35095, MSG_NO_NAME = 2155, SUB_EDIT = 9, SUB_DELETE = 10, SUB_TEMPLATE = 11 };
}  // namespace

int gdefCommand() {
  const int sub = ssParamByte();
  if (sub == SUB_DELETE) {
    FileRec f{};
    f.handle = -1;
    if (!prmFileName("", &f) || !f.path[0]) {
      grafMessage(MSG_NO_NAME, nullptr);
      return 1;
    }
    if (!fileDelete(&f)) grafMessage(MSG_DELETE_FAILED, nullptr);
    return 1;
  }
  if (sub == SUB_EDIT || sub == SUB_TEMPLATE) noiseError();
  return 1;
}
