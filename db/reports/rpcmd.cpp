// The database module's report command (number 52): print a report over the
// records of the current view to a text file, the printer, the page preview
// or the screen, or delete a report file. Every path after the name is read
// ends in one clean-up: the report file closed (and deleted only when this
// command asked for it), the output file closed, the definition and the
// keyword list freed, the cursor put back. Defining (from nothing or from a
// template report) and editing run the definition menu and save on F10; a
// define that is not saved leaves no file.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/db.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/commands/dbkeys.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "platform/dirs.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

// Reads the arguments of a report command in stream order and, except for a deletion, loads the
// definition through rpFile into rpCur and rpPage. rpCheckView then ties the names in the
// definition to items of the current view before the designer or the print run uses them. For
// printing, the arguments are gathered in rpCmd and copied to rpRun before rpPrint starts. The
// preview passes rpPrint to dbViewPages, whose request calls back to step, render and title single
// pages. Once the cursor is pushed, a failing step breaks out to the shared clean-up, which goes
// by the delete flag and the state of the two file records.
RpCommandState rpCmd;

namespace {

FileRec rpOutFileRec;  // the text output file of output 0

// Takes one argument byte off the command stream, or gives 0 when there is no stream. A call moves
// the cursor, so the calls must stay in the order in which the arguments are stored.
int rpByte() { return cmdCursor ? *cmdCursor++ : 0; }

// A message with the file's name: "%s(%s)".
void rpFileMessage(int number, FileRec* f) {
  char stem[FILE_PATH_MAX];
  stem[0] = 0;
  if (f && f->path[0]) fileGetStem(stem, f);
  const char* text = msgGetText(number, nullptr);
  msgErrorf("%s(%s)", text ? text : "", stem);
}

// The message text itself is the format and has to hold one %s for the name; without a text the
// name is shown alone.
void rpNamedError(int number, const char* name) {
  const char* text = msgGetText(number, nullptr);
  msgErrorf(text ? text : "%s", name);
}

bool rpHasBands(const RpPageSetup* ps) {
  return ps && ps->table && (ps->table->groups || ps->table->totals);
}

}  // namespace

// ---- Checks and the output file -------------------------------------------------------

int rpCheckView(RpPageSetup* page, int subop) {
  int ok = dbHandleCurrent() == 0 ? 1 : 0;
  int found = 0;
  // The error count is remembered here because the result depends on whether it moved during the
  // check, not on its absolute value.
  const int32_t errors = rpRun.errors;
  DbView* v = dbCurView;
  if (ok && page->repTable[0] && !rpFindTable(page->repTable, nullptr)) {
    rpNamedError(RPM_TABLE_MISSING, page->repTable);
    if (subop == RP_CMD_PRINT) return 0;
    ok = 0;
  }
  if (RpTable* t = page->table; t && v) {
    for (RpBand* b = t->groups; b; b = b->next) {
      if (!b->name[0]) continue;
      // A negative index marks a name the view does not have. Lines without a name are skipped
      // above and do not count as found.
      b->breakItem = static_cast<int16_t>(vwFindItem(v, b->name));
      if (b->breakItem < 0) {
        rpNameError(b->name);
        ok = 0;
      } else {
        ++found;
      }
    }
    for (RpColumn* c = t->columns; c; c = c->next) {
      // Other kinds carry text or an expression instead of a view item, so there is no name to
      // look up.
      if (c->kind != 0) continue;
      c->item = static_cast<int16_t>(vwFindItem(v, c->name));
      if (c->item < 0) {
        rpNameError(c->name);
        ok = 0;
      } else {
        c->dataType = static_cast<int16_t>(vwItemType(v, c->item));
        ++found;
      }
    }
    // Needs both loops above to be finished: the band's item number is matched against the item
    // numbers the columns have just received. A band with a negative item gets no column.
    for (RpBand* b = t->groups; b; b = b->next) b->column = b->breakItem >= 0 ? rpColumnFind(t->columns, b->breakItem) : nullptr;
  }
  if (page->items && v) {
    for (RpFormItem* it = page->items->first; it; it = it->next) {
      if (it->kind != 'F') continue;
      const char* name = it->text ? it->text : "";
      // There is room for one reference, which is why the validation below is called with a limit
      // of 1.
      DbFieldRef refs[1] = {};
      DbFieldRef* list = refs;
      if (!dbScanFieldName(name) || dbValidateFieldList(&list, 1) < 1) {
        rpNameError(name);
        ok = 0;
      } else {
        ++found;
      }
    }
  }
  // Shown when something failed and not one name was found. With two good names and one bad one,
  // the bad name has been reported by itself and this message stays away.
  if (!ok && !found) msgError(RPM_NO_NAMES);
  // Printing needs all checks passed. Defining and editing go on with unresolved names, provided
  // rpRun.errors did not move during the check.
  return rpRun.errors == errors && (ok || subop != RP_CMD_PRINT) ? 1 : 0;
}

int rpAskReplace(FileRec* file) {
  // Name, dot, extension and the end fit in shown, since it has two path lengths and two more
  // characters.
  char name[FILE_PATH_MAX], ext[FILE_PATH_MAX], shown[2 * FILE_PATH_MAX + 2], question[3 * FILE_PATH_MAX];
  fileGetStem(name, file);
  fileGetExt(ext, file);
  std::snprintf(shown, sizeof shown, "%s.%s", name, ext);
  const char* text = msgGetText(RPM_REPLACE_ASK, nullptr);
  std::snprintf(question, sizeof question, text ? text : "%s", shown);
  return askReplyDefault(question) == 1;
}

// Returns 1 with an empty output file ready for the run and 0 after a refusal or an error. An
// existing file loses its contents only after the user has agreed.
int rpOpenOutFile() {
  FileRec& f = rpOutFileRec;
  std::memset(&f, 0, sizeof f);
  f.handle = -1;
  rpCmd.outFile = &f;
  if (!prmFileName("=prt", &f) || !f.path[0]) {
    rpFileMessage(RPM_BAD_NAME, &f);
    return 0;
  }
  if (!fileExistsPlain(&f)) {
    if (!fileCreate(&f)) {
      rpFileMessage(RPM_NOT_MADE, &f);
      return 0;
    }
    return 1;
  }
  // Opened for exclusive use before the question is asked, so a file that cannot be opened is
  // reported without asking about replacing it.
  if (!fileOpen(&f, FM_RW_EXCL)) {
    rpFileMessage(RPM_FILE_BUSY, &f);
    return 0;
  }
  if (!rpAskReplace(&f)) {
    fileClose(&f);
    return 0;
  }
  if (!sysSetFileSize(0, &f)) {
    rpFileMessage(RPM_FILE_BUSY, &f);
    fileClose(&f);
    return 0;
  }
  return 1;
}

// ---- The page preview -------------------------------------------------------------------

namespace {
// Travels in pvq_data of the request, so that the callbacks can reach the page routine and the
// title buffer.
struct RpPreview {
  void (*pageRoutine)();
  char* title;  // 254 characters and the end, made at the first title
};
}  // namespace

int rpPreviewNext(PvwRequest* req) {
  ++req->pvq_page;
  return 1;
}

// Page 1 is the lowest; a step back from it returns 0 and leaves the number alone.
int rpPreviewPrevious(PvwRequest* req) {
  if (req->pvq_page < 2) return 0;
  --req->pvq_page;
  return 1;
}

// Produces one page by running the whole page routine again with the wanted page as the first
// page. The printer is opened and closed around that one run.
int rpPreviewRender(PvwRequest* req) {
  auto* p = static_cast<RpPreview*>(req->pvq_data);
  // The page number is kept in 16 bits, so a request for page 40000 renders page 32767.
  rpRun.firstPage = static_cast<int16_t>(std::clamp(req->pvq_page, 1, 32767));
  rpRun.copies = 1;
  rpRun.preview = 1;
  rpRun.output = RP_OUT_PRINTER;
  if (!rpPrinterOpen()) return 0;
  if (p && p->pageRoutine) p->pageRoutine();
  rpPrinterClose();
  return 1;
}

// The buffer is made once and written over at the next call, so the returned text holds until then
// or until the preview ends.
const char* rpPreviewTitle(PvwRequest* req) {
  auto* p = static_cast<RpPreview*>(req->pvq_data);
  if (!p) return "";
  if (!p->title) {
    p->title = static_cast<char*>(memAllocZero(255));
    if (!p->title) {
      msgError(RPM_NO_MEMORY);
      return "";
    }
  }
  const char* text = msgGetText(RPM_PAGE_TITLE, nullptr);
  std::snprintf(p->title, 255, text ? text : "%d", req->pvq_page);
  return p->title;
}

void dbViewPages(void (*pageRoutine)(), int firstPage) {
  auto* req = static_cast<PvwRequest*>(memAllocZero(sizeof(PvwRequest)));
  auto* p = static_cast<RpPreview*>(memAllocZero(sizeof(RpPreview)));
  if (!req || !p) {
    memFree(&req);
    memFree(&p);
    msgErrorf("%s", "Insufficient memory to view document");
    return;
  }
  p->pageRoutine = pageRoutine;
  req->pvq_next = rpPreviewNext;
  // The option slot steps back, while the next and spare slots both step forward.
  req->pvq_option = rpPreviewPrevious;
  req->pvq_spare = rpPreviewNext;
  req->pvq_produce = rpPreviewRender;
  req->pvq_label = rpPreviewTitle;
  req->pvq_page = std::max(firstPage, 1);
  req->pvq_data = p;
  if (superPrint.previewRun) superPrint.previewRun(req);
  // rpPreviewRender turns this flag on and leaves it on, so it is reset here for later print runs.
  rpRun.preview = 0;
  // The title has to go before the record that holds its pointer.
  memFree(&p->title);
  memFree(&p);
  memFree(&req);
}

// ---- The command -------------------------------------------------------------------------

int rpCommand(int) {
  rpCmd = RpCommandState{};
  rpCmd.outFile = &rpOutFileRec;
  // The clean-up decides by these flags whether an output file is open, so they are cleared even
  // for commands that never open one.
  rpOutFileRec.flags = 0;
  rpCur = nullptr;
  rpPage = nullptr;
  rpRun.errors = 0;
  std::memset(&rpFile, 0, sizeof rpFile);
  rpFile.handle = -1;

  const int subop = rpByte();
  // Deleting works without a view; the other operations need one with at least one item.
  if (subop != RP_CMD_DELETE) {
    DbView* v = dbCurView;
    if (!v || v->vw_nitems == 0) {
      if (dbHandleCurrent() == 0) msgError(RPM_EMPTY_VIEW);
      return 0;
    }
  }
  if (!prmFileName("=dfr", &rpFile) || !rpFile.path[0]) {
    if (subop != RP_CMD_DELETE) msgError(RPM_BAD_NAME);
    return 0;
  }
  char name[FILE_PATH_MAX];
  fileGetStem(name, &rpFile);
  rpEdit = RpEditState{};
  std::snprintf(rpEdit.name, sizeof rpEdit.name, "%.63s", name);
  if (subop < RP_CMD_DEFINE || subop > RP_CMD_EDIT) {
    msgError(RPM_BAD_OUTPUT);
    return 0;
  }
  int result = 0;
  // Kept because rendering a preview page switches rpRun.output to the printer; the old value is
  // put back after the preview.
  const int16_t wasOutput = rpRun.output;
  // A template is read through rpFile; the command's own file waits in own
  // and is put back before anything is saved, closed or deleted.
  FileRec own{};
  own.handle = -1;
  bool fromTemplate = false;
  bool newEmpty = false;
  // Paired with the pop at the very end. From here on a failing step must use break, since a
  // return would skip the pop and the clean-up.
  scrCursorPush(0);
  do {
    if (subop == RP_CMD_DEFINE) {
      if (fileExistsPlain(&rpFile)) {
        msgError(RPM_EXISTS);
        break;
      }
      if (!fileCreate(&rpFile)) {
        msgError(RPM_NOT_MADE);
        break;
      }
      // Set as soon as the file exists, so that any break before a successful save removes it
      // again.
      rpCmd.deleteFlag = 1;
      if (rpByte()) {
        own = rpFile;
        fromTemplate = true;
        std::memset(&rpFile, 0, sizeof rpFile);
        rpFile.handle = -1;
        if (!prmFileName("=dfr", &rpFile) || !rpFile.path[0]) {
          msgError(RPM_BAD_NAME);
          break;
        }
        if (!fileExistsPlain(&rpFile)) {
          char stem[FILE_PATH_MAX];
          fileGetStem(stem, &rpFile);
          rpNamedError(RPM_NOT_FOUND, stem);
          break;
        }
      } else {
        newEmpty = true;
      }
    } else if (!fileExistsPlain(&rpFile)) {
      rpNamedError(RPM_NOT_FOUND, name);
      break;
    }
    if (subop == RP_CMD_DELETE) {
      // The file itself is deleted in the clean-up, which turns the result back to 0 if that
      // fails.
      rpCmd.deleteFlag = 1;
      result = 1;
      break;
    }
    if (!newEmpty) {
      const unsigned mode = subop == RP_CMD_EDIT ? FM_RW_READERS : FM_READ_SHARED;
      if (!fileOpen(&rpFile, mode)) {
        msgError(subop == RP_CMD_PRINT ? RPM_OPEN_FAILED : RPM_FILE_BUSY);
        break;
      }
    }
    if (!rpIo(newEmpty ? RP_IO_NEW : RP_IO_LOAD)) break;
    fileCloseKept(&rpFile, 0);
    // The template has been read, so the new file's record returns to rpFile and the save below
    // goes there and not into the template.
    if (fromTemplate) {
      fileClose(&rpFile);
      rpFile = own;
      fromTemplate = false;
    }
    rpPage = rpCur ? rpCur->page : nullptr;
    if (rpPage && !rpCheckView(rpPage, subop)) break;
    if (!rpKeywordsLoad()) break;

    if (subop != RP_CMD_PRINT) {
      // The line buffer is saved around the menu and put back afterwards. Both copies assume that
      // cmdLineBuffer is SUPER_LINE long.
      char savedLine[SUPER_LINE];
      std::memcpy(savedLine, cmdLineBuffer, sizeof savedLine);
      const int keep = rpDefineMenu();
      std::memcpy(cmdLineBuffer, savedLine, sizeof cmdLineBuffer);
      // The designer's title row goes; the module's own status row comes back.
      scrClearRows(uiMenuRow(), uiMenuRow());
      dbStatusPaint();
      if (keep) {
        if (rpIo(RP_IO_SAVE)) {
          rpCmd.deleteFlag = 0;
          result = 1;
        } else {
          msgError(RPM_SAVE_FAILED);
        }
      }
      break;
    }

    const int output = rpByte();
    int kind = RP_OUT_FILE;
    switch (output) {
      case RP_PRINT_FILE: kind = RP_OUT_FILE; break;
      case RP_PRINT_PRINTER:
      case RP_PRINT_PREVIEW: kind = RP_OUT_PRINTER; break;
      case RP_PRINT_SCREEN: kind = RP_OUT_SCREEN; break;
      default: kind = -1; break;
    }
    if (kind < 0) {
      msgError(RPM_BAD_OUTPUT);
      break;
    }
    // The output file's name comes directly after the output byte in the stream, so it is read
    // here, ahead of the summary flag, pages and copies.
    if (output == RP_PRINT_FILE && !rpOpenOutFile()) break;
    rpCmd.summaryOnly = static_cast<int16_t>(rpByte());
    if (rpCmd.summaryOnly && !rpHasBands(rpPage)) {
      msgError(RPM_NO_BANDS);
      break;
    }
    rpCmd.firstPage = static_cast<int16_t>(prmInt());
    rpCmd.lastPage = static_cast<int16_t>(prmInt());
    // A zero at either end skips the comparison: pages 5 to 3 are refused, 5 to 0 pass.
    if (rpCmd.firstPage && rpCmd.lastPage && rpCmd.firstPage > rpCmd.lastPage) {
      msgError(RPM_BAD_RANGE);
      break;
    }
    rpCmd.copies = static_cast<int16_t>(std::max<int>(1, prmInt()));
    if (rpPage && rpPage->table && rpPage->table->groups) rpBandRunsReverse(rpPage->table);
    const int width = rpLineWidth();
    rpRun.output = static_cast<int16_t>(kind);
    rpRun.summaryOnly = rpCmd.summaryOnly;
    rpRun.firstPage = rpCmd.firstPage;
    rpRun.lastPage = rpCmd.lastPage;
    rpRun.copies = rpCmd.copies;
    rpRun.preview = 0;
    rpRun.outFile = output == RP_PRINT_FILE ? &rpOutFileRec : nullptr;
    // The preview does not open the printer here, because rpPreviewRender does so for the pages it
    // renders. It does have to pass the line width limit, as do file and screen.
    if (output == RP_PRINT_PRINTER) {
      if (!rpPrinterOpen()) break;
    } else if (width > RP_LINE_MAX) {
      msgError(RPM_LINE_RANGE);
      break;
    }
    if (output == RP_PRINT_PREVIEW) {
      dbViewPages(rpPrint, std::max<int>(rpCmd.firstPage, 1));
      rpRun.output = wasOutput;
    } else {
      rpPrint();
    }
    if (output == RP_PRINT_PRINTER) rpPrinterClose();
    if (output == RP_PRINT_SCREEN) superRepaint = 1;
    result = rpRun.errors == 0;
  } while (false);

  // The clean-up of every path.
  if (fromTemplate) {
    // A break while the template was in rpFile ends here. Without the swap, the deletion below
    // would hit the template instead of the file just created.
    fileClose(&rpFile);
    rpFile = own;
  }
  fileClose(&rpFile);
  if (rpOutFileRec.flags & FILE_OPEN) {
    // A run that printed nothing leaves no empty file behind.
    const bool empty = !result && fileSeekEnd(&rpOutFileRec) == 0;
    fileClose(&rpOutFileRec);
    if (empty) fileDelete(&rpOutFileRec);
  }
  rpRun.outFile = nullptr;
  // Comes after the close above, and works on rpFile as it stands after the swap.
  if (rpCmd.deleteFlag && !fileDelete(&rpFile)) {
    msgError(RPM_DELETE_FAILED);
    result = 0;
  }
  if (rpCur) rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  rpPage = nullptr;
  rpKeywordsFree();
  scrCursorPop();
  return result;
}
