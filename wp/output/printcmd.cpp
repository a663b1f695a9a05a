// The print command (code 76): print the current or a named document with
// copies and a page range on the printer or into a file, preview pages, or
// open one of the print option sheets. The command leaves the current
// document, its window and the cursor as they were; a document it had to
// load is freed again.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/output/outlocal.h"
#include "wp/ui/dispatch.h"
#include "wp/model/vmove.h"
#include "wp/output/merge.h"
#include "wp/output/paginate.h"
#include "wp/output/print.h"
#include "wp/output/wincmd.h"

// Reads the print command's parameters and runs the print engine or the preview on the chosen
// document. The engine works on wpCtx.cx_doc and the shared cursor, so printNamed and
// previewCurrent save both, lend them to the job and put them back. A preview goes through
// wpDocPreview, which fills previewRange and previewTo and installs previewDraw as the drawing
// function. previewDraw runs the same engine with previewPage as its page hook, so the range
// record follows the page being drawn.
void (*wpPrintPageHook)(int sect, int page) = nullptr;

namespace {

void textParam(char* out, size_t cap) {
  const char* t = prmText();
  std::snprintf(out, cap, "%s", t ? t : "");
}

// The copies text as a decimal number; beyond the integer range, or 0 and
// below, one copy.
int copiesOf(const char* text) {
  // strtol reports overflow through errno and does not clear it, so an old ERANGE would turn a
  // good number into one copy. "12" gives 12, while "" and "-3" give 1.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (errno == ERANGE || n > INT_MAX || n < 1) return 1;
  return static_cast<int>(n);
}

unsigned readNumber(const char** p) {
  unsigned long n = 0;
  while (**p >= '0' && **p <= '9') {
    // Growth stops once n reaches 65535, but the digits are still consumed so that the caller
    // finds the separator after them. "70000" leaves the loop as 70000 and is returned as 65535.
    if (n < 0xFFFF) n = n * 10 + static_cast<unsigned>(**p - '0');
    ++*p;
  }
  return n > 0xFFFF ? 0xFFFF : static_cast<unsigned>(n);
}

// ---- the preview ------------------------------------------------------------------

WpViewRange previewRange;
// previewDraw receives only a start section and page, so wpDocPreview leaves the end of the range
// here for it; 0 in both fields means no end.
PrintPos previewTo;

void previewPage(int sect, int page) {
  previewRange.sect = sect;
  previewRange.page = page;
}

int previewDraw(int sect, int page) {
  const PrintPos from{static_cast<uint16_t>(sect), static_cast<uint16_t>(page)};
  wpPrintPageHook = previewPage;
  const int r = wpPrintDocument(1, nullptr, &from, &previewTo);
  // A hook left in place would let a later ordinary job overwrite previewRange.
  wpPrintPageHook = nullptr;
  return r;
}

}  // namespace

void wpPrintPosParse(PrintPos* pos, const char* text) {
  char letters[16];
  std::snprintf(letters, sizeof letters, "%s", msgGetText(WP_MSG_PRINT_POSLETTERS, nullptr));
  // Letters 0, 1, 2 and 6 are read below, so a text shorter than seven is replaced whole. With
  // these letters "s2p5" gives section 2 page 5, "7" gives page 7 without a section, and "."
  // leaves both at 0.
  if (std::strlen(letters) < 7) std::snprintf(letters, sizeof letters, "%s", ".splc-,");
  char buf[10];
  std::snprintf(buf, sizeof buf, "%s", text ? text : "");
  pos->sect = pos->page = 0;
  const char* p = buf;
  if (*p == letters[0]) return;
  if (*p && lowerAscii(static_cast<uint8_t>(*p)) == lowerAscii(letters[1])) {
    ++p;
    pos->sect = static_cast<uint16_t>(readNumber(&p));
  }
  if (*p && (lowerAscii(static_cast<uint8_t>(*p)) == lowerAscii(letters[2]) || *p == letters[6])) ++p;
  pos->page = static_cast<uint16_t>(readNumber(&p));
}

int wpDocPreview(const PrintPos* from, const PrintPos* to) {
  WpCursor& cu = wpCtx.cx_cur;
  PvwRequest* req = wpViewDocRequest(from && from->page ? from->page : 1, 0, &previewRange);
  previewRange.fromSect = previewRange.sect = from && from->sect ? from->sect : 0;
  // An end page without a section is taken in the cursor's section: with the cursor in section 2,
  // an end of page 5 gives 2 and 5. With no end at all both limits are 65535.
  previewRange.toSect = to && (to->sect || to->page) ? (to->sect ? to->sect : cu.cu_sectNum) : 0xFFFF;
  previewRange.toPage = to && to->page ? to->page : 0xFFFF;
  previewRange.fromPage = previewRange.page = from ? from->page : 0;
  previewTo = to ? *to : PrintPos{};
  req->pvq_once = 1;
  int (*saved)(int, int) = wpPreviewDraw;
  wpPreviewDraw = previewDraw;
  scrCursorPush(0);
  const int ran = superPrint.previewRun ? superPrint.previewRun(req) : 0;
  scrCursorPop();
  wpPreviewDraw = saved;
  return ran;
}

namespace {

// Sub-operation 0: the document, the print kind, the copies, the range, the
// output.
void printNamed() {
  WpCursor saved = wpCtx.cx_cur;
  WpDocRec* savedDoc = wpCtx.cx_doc;
  wpCtx.cx_doc = nullptr;
  char name[CMD_PARAM_BUF];
  textParam(name, sizeof name);
  WpDocRec* doc = nullptr;
  int loaded = 0;
  const char* current = msgGetText(WP_MSG_PRINT_CURRENT, nullptr);
  // A name equal to the message text stands for the current document; when there is none, doc
  // stays null and nothing is printed.
  if (current && std::strcmp(name, current) == 0) {
    doc = savedDoc;
  } else {
    FileRec rec{};
    if (!fileFindExt(name, FOLDER_DATA, "doctxt   ", &rec)) {
      msgError(WP_MSG_PRINT_NOT_FOUND);
    } else {
      char path[FILE_PATH_MAX];
      doc = wpDocFindByName(fileGetPath(path, &rec));
      if (doc) {
        if (doc->dc_kind == 0 && doc->dc_lock[0] && !doc->dc_lockSet && (doc->dc_changed & 3)) {
          msgError(WP_MSG_PRINT_LOCKED);
          doc = nullptr;
        }
      } else {
        doc = wpPrintDocLoad(&rec, 0);
        loaded = doc != nullptr;
      }
    }
  }
  if (doc) {
    // The parameters are read in a fixed order: kind, copies, from, to, output option, and an
    // output name only when the option is 1.
    wpPrintKind = static_cast<uint16_t>(cmdByte());
    char text[CMD_PARAM_BUF];
    textParam(text, sizeof text);
    const int copies = copiesOf(text);
    PrintPos from{}, to{};
    textParam(text, sizeof text);
    wpPrintPosParse(&from, text);
    textParam(text, sizeof text);
    wpPrintPosParse(&to, text);
    const int option = cmdByte();
    char output[CMD_PARAM_BUF];
    const char* outputName = nullptr;
    if (option == 1) {
      textParam(output, sizeof output);
      outputName = output;
    }
    wpCtx.cx_doc = doc;
    if (loaded) {
      // A document read for printing has its pages settled first.
      wpCursorDocStart();
      wpPaginateAll(0);
      wpPaginatePending();
    }
    if (option & 2) wpDocPreview(&from, &to);
    else wpPrintDocument(copies, outputName, &from, &to);
    // The context lets go of the document before it is freed, so the steps below do not work on a
    // released record.
    wpCtx.cx_doc = savedDoc;
    if (loaded) wpDocFree(doc);
  }
  wpCtx.cx_doc = savedDoc;
  if (wpCtx.cx_win) wpCtx.cx_win->wr_doc = savedDoc;
  wpCtx.cx_winCopy.wr_doc = savedDoc;
  if (savedDoc) wpPosRestore(&saved);
  else wpCtx.cx_cur = saved;
}

// Sub-operation 2: the preview from the cursor's page to the end.
void previewCurrent() {
  WpCursor saved = wpCtx.cx_cur;
  WpDocRec* savedDoc = wpCtx.cx_doc;
  if (savedDoc) {
    const PrintPos from{saved.cu_sectNum, saved.cu_pageNum}, to{};
    wpPrintKind = 1;
    wpDocPreview(&from, &to);
    wpCtx.cx_doc = savedDoc;
    if (wpCtx.cx_win) wpCtx.cx_win->wr_doc = savedDoc;
    wpCtx.cx_winCopy.wr_doc = savedDoc;
    wpPosRestore(&saved);
  }
}

}  // namespace

void wpPrintCommand() {
  switch (cmdByte()) {
    case 0: printNamed(); break;
    case 1: wpPrintMerge(); break;
    case 2: previewCurrent(); break;
    case 3: wpPrintOptions(0); break;
    case 4: wpPrintOptions(1); break;
    default: break;
  }
}

void wpPrintCmdsInstall() { wpCmdTable[76 - WP_CMD_FIRST] = wpPrintCommand; }
