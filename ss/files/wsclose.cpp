// Closing worksheets (one by name, the current one, or all), renaming a
// worksheet onto another file and its document password, and the one entry
// through which the dispatcher reaches the worksheet files' commands. A
// worksheet is freed only after every window that showed it has another:
// the last one closed is replaced by a new empty worksheet made first.
#include <strings.h>

#include <cstring>

#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "graphics/statements/gfx.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssreport.h"
#include "ss/files/graphs/graphdef.h"
#include "ss/files/analysis/matrix.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/password.h"
#include "ss/files/exchange/foreign.h"
#include "ss/files/exchange/send.h"
#include "ss/files/exchange/lotus.h"
#include "supervisor/base/state.h"

namespace {

int byteNext() { return cmdCursor ? *cmdCursor++ : 0; }

bool isDefaultName(const SheetRec* s) { return strcasecmp(s->name, ssDefaultName) == 0; }

// Saves a worksheet as the current one for the time, under its own name.
int saveAsCurrent(SheetRec* s) {
  SheetRec* old = ssCurSheet;
  ssCurSheet = s;
  ssSaveName[0] = 0;
  int r = ssSaveCommand();
  ssCurSheet = old;
  return r;
}

// Closes one worksheet, offering to save it when it has changes: 0 when the
// user left the question with Escape.
int closeOne(SheetRec* s) {
  if (s->changed && !s->readOnly) {
    int reply = ssCoreCalls.ask(WS_MSG_CLOSE_CHANGED, s->name);
    if (reply == 0) return 0;
    if (reply == 1 && !saveAsCurrent(s)) return 1;  // kept: the save failed
  }
  ssSheetDiscard(s);
  return 1;
}

}  // namespace

SheetRec* ssSheetDrop(SheetRec* sheet) {
  SheetRec* repl = sheet->next ? sheet->next : (sheet != ssSheetList ? ssSheetList : nullptr);
  if (!repl) {
    // The last worksheet gives way to a new empty one, made before anything
    // is freed.
    repl = ssSheetNew(ssDefaultName, ssDefaultFile);
    if (!repl) return nullptr;
  }
  bool wasCurrent = ssCurSheet == sheet;
  ssSheetClose(sheet);
  ssSheetUnlink(sheet);
  if (wasCurrent) {
    ssCurSheet = repl;
    ssCurRow = ssCurCol = 1;
    repl->view.curRow = repl->view.curCol = 1;
  }
  if (calcSheet == sheet || !calcSheet) calcSheet = ssCurSheet;
  return repl;
}

void ssSheetDiscard(SheetRec* sheet) {
  SheetRec* repl = nullptr;
  bool dropped = false;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) {
    if (w->sheet != sheet) continue;
    if (!dropped) {
      repl = ssSheetDrop(sheet);
      if (!repl) return;  // out of memory: the worksheet stays
      dropped = true;
    }
    ssScrollBarsFree(w);
    ssWindowAttach(w, repl, 0);
    ssPaintWindow(w);
  }
  if (!dropped) ssSheetDrop(sheet);
  ssLastGotoRow = ssLastGotoCol = -1;
}

int ssUnloadCommand() {
  bool first = true;
  for (;;) {
    int flag = byteNext();
    SheetRec* s = nullptr;
    if (flag) {
      char name[SS_NAME_MAX + 1];
      const char* text = prmText();
      strCopyN(name, text ? text : "", sizeof name - 1);
      strSqueeze(name);
      const char* all = msgGetText(WS_MSG_ALL, nullptr);
      if (first && all && *all && strcasecmp(name, all) == 0) {
        // Every worksheet, changed or not, after one question.
        if (ssCoreCalls.ask(WS_MSG_CLOSE_ALL, nullptr) == 1) {
          for (SheetRec* t = ssSheetList; t;) {
            if (isDefaultName(t)) {
              t = t->next;
              continue;
            }
            ssSheetDiscard(t);
            t = ssSheetList;
          }
          if (ssSheetList) ssSheetDiscard(ssSheetList);
        }
        break;
      }
      if (!ssSheetFind(name, &s)) {
        ssCoreCalls.error(WS_MSG_NOT_OPEN);
        break;
      }
    } else {
      if (!first) break;
      s = ssCurSheet;
      if (!s) break;
    }
    if (!closeOne(s)) break;
    first = false;
    if (!flag) break;
  }
  superRepaint = 1;
  return 1;
}

int ssRenameCommand() {
  const char* text = prmText();
  char name[SS_NAME_MAX + 1];
  if (!strCopyBounded(name, sizeof name, text ? text : "")) {
    ssCoreCalls.error(WS_MSG_BAD_NAME);
    return 0;
  }
  if (!ssSheetOpen(name, SO_REBIND | SO_NO_FILE, nullptr)) return 0;
  SheetRec* s = ssCurSheet;
  s->changed = 1;
  if (fileCloseDocsPref() && (s->file.flags & FILE_OPEN)) fileClose(&s->file);
  ssStatusValid = 0;
  return 1;
}

int ssPasswordCommand(int subCode) {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  int r = 1;
  if (subCode) {
    if (s->cipher.method) {
      std::memset(&s->cipher, 0, sizeof s->cipher);
    } else {
      ssCoreCalls.error(WS_MSG_NO_PASSWORD);
      r = 0;
    }
  } else {
    r = enPasswordNew(&s->cipher);
  }
  s->changed = 1;
  return r;
}

int ssFilesCommand(int code) {
  switch (code) {
    case 22: return ssSendCommand();
    case 18: return ssGraphShow(1);
    case 72: return gdefCommand();
    case 206: return ssGraphShow(0);
    case 208:  // a picture file converted, as the drawing statements do it
      gfxConvertPicture();
      return 1;
    case 25: return ssMatrixCommand();
    case 48: return ssSortCommand();
    case 53: return ssUnloadCommand();
    case 58: return ssExportCommand();
    case 64: return ssLotusImportCommand();
    case 65: return ssImportCommand();
    case 68: return ssLoadCommand();
    case 69: return ssRenameCommand();
    case 70: {
      int sub = byteNext();
      if (sub <= 9) return ssPasswordCommand(sub);
      return sub < 90 ? shapeLineCommand(sub) : shapeShadeCommand(sub);
    }
    case 92: {
      int option = byteNext();
      return option < 90 ? shapeLineCommand(option) : shapeShadeCommand(option);
    }
    case 23: return ssPrintCommand();
    case 24: return ssReportEdit();
    case 59: return ssReportDelete();
    case 60: return ssReportRun();
    case 27: return ssFontCommand();
    case 93: return ssPrintOptions();
    case 71: {
      ssSaveName[0] = 0;
      if (byteNext()) {
        const char* text = prmText();
        if (!strCopyBounded(ssSaveName, sizeof ssSaveName, text ? text : "")) {
          ssSaveName[0] = 0;
          ssCoreCalls.error(WS_MSG_BAD_NAME);
          return 0;
        }
      }
      int r = ssSaveCommand();
      ssSaveName[0] = 0;
      ssStatusValid = 0;
      return r;
    }
    default:
      ssCoreCalls.badCommand();
      return 0;
  }
}
