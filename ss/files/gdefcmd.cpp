// The graph definition command: create or edit a definition of one of the six
// families in its option sheet, delete one, or edit a family's template.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "lang/cmd.h"
#include "ss/core/commands.h"
#include "ss/files/graphdef.h"
#include "supervisor/msgshow.h"

namespace {

enum : int {
  MSG_NO_DESCRIPTION = 2121, MSG_DELETE_FAILED = 35095, MSG_NO_NAME = 2155,
  SUB_EDIT = 9, SUB_DELETE = 10, SUB_TEMPLATE = 11,
};

// The name parameter of the command as a file record: 0 after message 2155.
int nameParam(FileRec* f) {
  *f = FileRec{};
  f->handle = -1;
  if (!prmFileName("", f) || !f->path[0]) {
    grafMessage(MSG_NO_NAME, nullptr);
    return 0;
  }
  return 1;
}

}  // namespace

int gdefCommand() {
  const int sub = ssParamByte();
  if (sub != SUB_EDIT && sub != SUB_DELETE && sub != SUB_TEMPLATE) return 1;
  FileRec def{};
  def.handle = -1;
  int family = 0;
  if (sub != SUB_DELETE) {
    family = ssParamByte();
    if (!gdefFamilyStem(family)) return 1;
  }
  if (sub == SUB_TEMPLATE) {
    FileRec tpl{};
    tpl.handle = -1;
    if (!fileOpenSearch(gdefFamilyStem(family), "def", &tpl)) {
      fileCreateError();
      return 1;
    }
  } else if (!nameParam(&def)) {
    return 1;
  }
  if (sub == SUB_DELETE) {
    if (!fileDelete(&def)) grafMessage(MSG_DELETE_FAILED, nullptr);
    return 1;
  }
  // The family's option description, from the program's own folders.
  char desc[16];
  std::snprintf(desc, sizeof desc, "%s%s", sub == SUB_TEMPLATE ? "gdft" : "graf",
                gdefFamilyStem(family) + 4);
  FileRec d{};
  d.handle = -1;
  if (!fileOpenSys(desc, &d, 0x2000, "gmt", FM_READ)) {
    grafMessage(MSG_NO_DESCRIPTION, nullptr);
    return 1;
  }
  fileClose(&d);
  // The option sheet of definitions is not built yet.
  grafMessage(MSG_NO_DESCRIPTION, nullptr);
  return 1;
}
