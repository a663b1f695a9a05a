// The top of a report run: the requested copies, each a set-up and a form or
// table print, with the view's order and positions put back afterwards; and
// the printer's side: the job opened with the report's paper and fonts, the
// paper questions, the job closed. Requests reach the printer through slot 9
// only while a job runs: a text-file or screen run sends none.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbpace.h"
#include "db/reports/report.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "lang/functions/fn_calendar.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

// Maps a report's font number to the printer slot it was loaded in; 0 means none. The array is
// made on first use and kept for later runs.
int16_t* rpFontSlots;

namespace {
enum : int { RP_FONT_SLOTS = 256 };

void rpClearMessageRow() { scrClearRows(uiMessageRow(), uiMessageRow()); }
}  // namespace

// ---- The print ---------------------------------------------------------------

void rpPrint() {
  // Runs all copies and reports failure through rpRun.errors, which has no other result.
  rpRun.errors = 0;
  dbPrintPause = DB_PAUSE_START;
  DbView* v = dbCurView;
  DbViewSave save{};
  // Having no view counts as saved, so that only a real failure stops the run.
  const int saved = v ? vwSavePos(v, &save) : 1;
  char* line = static_cast<char*>(memAllocZero(RP_LINE_MAX + 1));
  char* work = static_cast<char*>(memAllocZero(RP_LINE_MAX + 1));
  if (!line || !work || !saved) {
    memFree(&line);
    memFree(&work);
    // Nothing has moved yet, so the saved position is just released, not restored.
    if (v && saved) vwFreePos(&save);
    ++rpRun.errors;
    memFail();
    return;
  }
  rpRun.lineBuf = line;
  rpRun.workBuf = work;
  // Taken once before the loop, so all copies carry the same date and time.
  calcTodayText(rpRun.dateText);
  calcNowTimeText(rpRun.timeText);

  while (rpRun.errors == 0 && rpRun.copies-- > 0) {
    rpRun.records = 1;
    dbProgressCount(rpRun.records);
    const int ready = rpRunInit();
    if (ready) {
      if (rpRun.output == RP_OUT_SCREEN) dbPrintPauseLine();
      if (rpRun.layout == RP_LAYOUT_FORM) rpFormOp(RP_FORM_RUN);
      else rpUp.tablePrint();
      if (rpRun.copies > 0) rpGotoLine(1);
    }
    // Also runs after a failed set-up, to clear what it had built by then.
    rpRunFree();
    if (rpRun.copies > 0 && rpRun.items) rpFormOp(RP_FORM_RELEASE);
    if (!ready) {
      ++rpRun.errors;  // the report cannot be printed: the run fails
      break;
    }
  }
  // Releases the items of the last copy, or of a run that stopped early; between copies the loop
  // does it.
  if (rpRun.items) rpFormOp(RP_FORM_RELEASE);
  if (rpRun.output == RP_OUT_PRINTER && rpRun.pageOpen) {
    moduleHooks.printer(PRQ_END_PAGE, nullptr);
    rpRun.pageOpen = 0;
  }
  // The shared pointers are cleared before the buffers they name are freed.
  rpRun.lineBuf = rpRun.workBuf = nullptr;
  memFree(&line);
  memFree(&work);
  if (v) vwRestorePos(v, &save);
}

// ---- The printer ----------------------------------------------------------------

int rpPaperSetup() {
  // Repeats the paper request until it is accepted, refused or fails. Only the switch to portrait
  // below leads to another try.
  for (;;) {
    PaperRec paper = rpRun.paper;
    const int r = moduleHooks.printer(PRQ_PAPER, &paper);
    rpRun.paper = paper;
    // Any result from 0 up means accepted, except 4, which puts the difference to the user.
    if (r >= 0 && r != 4) return 1;
    if (r == 4) {
      // Writes the paper as text for superReplyText, which the question below includes.
      paperDispatch(4, &rpRun.paper, nullptr);
      char text[400];
      std::snprintf(text, sizeof text, msgGetText(RPM_PAPER_DIFFERS, nullptr), superReplyText());
      const int answer = askParen(text);
      rpClearMessageRow();
      return answer == 1;
    }
    if (r == PR_STOPPED || r == PR_CANCELLED) return 0;
    if (r == -3) {
      const int answer = askMsgParen(RPM_PAPER_ASK);
      rpClearMessageRow();
      if (answer != 0) return 0;
      rpRun.paper.pp_orient = PAPER_PORTRAIT;
      // The dot measures depend on the orientation, so they are worked out again before the next
      // try.
      prPaperToDots(&rpRun.paper);
      continue;
    }
    msgError(RPM_PRINTER_FAILED);
    return 0;
  }
}

void rpPrinterClose() {
  // The flag guards the release, so a second close does not release the font twice.
  if (rpRun.fontMatched) prFontRelease(&rpRun.font);
  rpRun.fontMatched = 0;
  prJobClose();
}

int rpPrinterOpen() {
  if (!rpCur || !rpPage) return 0;
  // Limited before the cast, since a larger width would turn into a wrong 16-bit value and could
  // slip past the check below.
  rpRun.lineWidth = static_cast<int16_t>(std::min(rpLineWidth(), 32767));
  if (rpRun.lineWidth > RP_LINE_MAX) {
    msgError(RPM_LINE_RANGE);
    return 0;
  }
  if (prJobOpen(nullptr) < 0) return 0;
  rpRun.pageOpen = 0;
  int result = 0;
  // Runs once; the loop form lets each failure break out to the shared clean-up, which closes the
  // job.
  do {
    RpPageSetup* ps = rpPage;
    PaperRec& p = rpRun.paper;
    p = PaperRec{};
    p.pp_bin = static_cast<uint16_t>(ps->bin);
    // A default paper is looked up afresh for each run and written back into the page setup, so
    // the line width has to be computed again from it.
    if (ps->bin == PAPER_PREF_DEFAULT || ps->bin == PAPER_PRINTER_DEFAULT) {
      paperDispatch(6, &p, nullptr);
      ps->paperCode = static_cast<int16_t>(p.pp_size);
      ps->height = p.pp_height;
      ps->width = p.pp_width;
      ps->custom = p.pp_custom;
      rpRun.lineWidth = static_cast<int16_t>(std::min(rpLineWidth(), 32767));
    } else {
      p.pp_size = static_cast<uint16_t>(ps->paperCode);
      p.pp_height = ps->height;
      p.pp_width = ps->width;
      p.pp_custom = ps->custom;
    }
    p.pp_orient = static_cast<uint16_t>(ps->orient);
    prPaperToDots(&p);
    if (!rpPaperSetup()) break;
    if (!prGetInfo(&rpRun.info)) {
      msgError(RPM_PRINTER_FAILED);
      break;
    }
    // The default font: its width places the columns.
    rpRun.font = PrFont{};
    // The first font entry serves as the report's default font.
    if (rpCur->fontCount && rpCur->fonts) fidToPrFont(&rpCur->fonts[0].font, &rpRun.font);
    rpRun.font.pf_slot = 0;
    int count = 0;
    if (prFontFind(&rpRun.font, 8, &count)) {
      rpRun.fontMatched = 1;
      rpRun.charWidth = rpRun.font.pf_advance ? rpRun.font.pf_advance : rpRun.font.pf_cellwidth;
    } else {
      // Without a match, a character is a tenth of an inch wide: 30 dots at 300 per inch.
      rpRun.charWidth = static_cast<uint16_t>(rpRun.info.pi_hres / 10);
    }
    rpRun.lineHeight = static_cast<uint16_t>(rpRun.info.pi_vres / rpLinesPerInch());
    if (!rpFontSlots) {
      rpFontSlots = static_cast<int16_t*>(memAllocZero(RP_FONT_SLOTS * sizeof(int16_t)));
      if (!rpFontSlots) {
        msgError(RPM_NO_MEMORY);
        break;
      }
    }
    // Clears the entries of the previous report, whose font numbers may differ.
    std::memset(rpFontSlots, 0, RP_FONT_SLOTS * sizeof(int16_t));
    bool loaded = true;
    int slot = 0;
    for (int i = 0; i < rpCur->fontCount && loaded; ++i) {
      const RpFontEntry& e = rpCur->fonts[i];
      PrFont request{};
      fidToPrFont(&e.font, &request);
      if (!prFontFind(&request, 7, &count)) {
        loaded = false;
        break;
      }
      if (e.number >= 0 && e.number < RP_FONT_SLOTS && slot < RP_FONT_SLOTS - 1) {
        // Counting starts at 1, which keeps 0 free to mean that no font was loaded.
        rpFontSlots[e.number] = static_cast<int16_t>(++slot);
        request.pf_slot = static_cast<uint16_t>(slot);
        if (moduleHooks.printer(PRQ_FONT, &request) < 0) loaded = false;
      }
      // The match is given back even when sending it failed.
      prFontRelease(&request);
    }
    if (!loaded) break;
    result = 1;
  } while (false);
  // On success the job stays open, and the caller must end it with rpPrinterClose.
  if (!result) rpPrinterClose();
  return result;
}
