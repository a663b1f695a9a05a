// The byte-printer families' hook and the plain-text printer's row.
#include "print/drivers/family.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "lang/values/value.h"
#include "print/drivers/daisy.h"
#include "print/drivers/gp.h"
#include "print/drivers/headmove.h"
#include "print/base/fontmatch.h"
#include "print/base/fontchange.h"
#include "print/drivers/graphic.h"
#include "print/setup/hdwpref.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/textlist.h"
#include "print/base/output.h"
#include "print/base/port.h"
#include "print/drivers/raster.h"
#include "supervisor/tables/paper.h"

namespace {

PrUnits prFamilyUnits;  // dots to the description's movement units

int prPlainRule(const PrRule* rule) {
  const int w = std::abs(static_cast<int>(rule->x1) - rule->x0);
  const int h = std::abs(static_cast<int>(rule->y1) - rule->y0);
  if (w < h || w == 0) return 0;  // a vertical rule has no character form
  return prTextAdd(PR_TI_RULE, prSlotFont(0), nullptr, w);
}

}  // namespace

int prFamilyOpenPort(const char* dest, int raw) {
  if (dest && *dest) {
    if (!prOutOpen(dest, raw)) return 0;
  } else {
    // The chosen printer's own port, as its entry kept it; a device's bare
    // "lp" prints to the queue of the device's name.
    const std::string port = hdwPrinterPort();
    if (port.empty() || !prOutOpen(port.c_str(), raw, hdwPrinter.device.c_str())) return 0;
  }
  prPutByte = prOutByte;
  return 1;
}

namespace {

// The text of a run record and its length.
void prRunText(int request, const void* record, const uint8_t** text, int* length) {
  const char* t;
  uint16_t len;
  if (request == PRQ_TEXT_JUST) {
    const auto* run = static_cast<const PrJustRun*>(record);
    t = run->text;
    len = run->length;
  } else {
    const auto* run = static_cast<const PrTextRun*>(record);
    t = run->text;
    len = run->length;
  }
  *text = reinterpret_cast<const uint8_t*>(t);
  *length = len ? len : static_cast<int>(std::strlen(t));
}

int prFamilyPlace(const PrFamilyOps* ops, int request, void* record) {
  int fit = prFitToPage();
  if (fit == 3) return fit;  // before the printable area: dropped
  int r = 0;
  if (!ops) return fit;
  switch (request) {
    case PRQ_TEXT_AT:
    case PRQ_TEXT_JUST: {
      const uint16_t slot = request == PRQ_TEXT_JUST ? static_cast<PrJustRun*>(record)->slot
                                                     : static_cast<PrTextRun*>(record)->slot;
      const PrFont* font = prSlotFont(slot);
      const uint8_t* text;
      int length;
      prRunText(request, record, &text, &length);
      if (font && (font->pf_kind == 5 || font->pf_kind == 6)) {
        if (ops->fo_text_graphic) {
          const int mode = request == PRQ_TEXT_JUST ? 8 : 7;
          const auto* just = request == PRQ_TEXT_JUST ? static_cast<const PrJustRun*>(record) : nullptr;
          const unsigned width =
              prStringWidth(mode, text, length, font, just ? just->blank : 0, just ? just->extra : 0);
          r = ops->fo_text_graphic(reinterpret_cast<const char*>(text), length, static_cast<int>(width), font);
        }
      } else if (ops->fo_text) {
        r = ops->fo_text(request, font, text, length);
      }
      break;
    }
    case PRQ_PICTURE:
      // A family without pictures (plain text, the daisy wheel) says so
      // instead of leaving an empty page to be ejected.
      r = ops->fo_picture ? ops->fo_picture(static_cast<const PrPictureItem*>(record)) : PR_GR_NO_GRAPHICS;
      break;
    case PRQ_RULE:
      r = ops->fo_rule ? ops->fo_rule(static_cast<const PrRule*>(record)) : prPlainRule(static_cast<PrRule*>(record));
      break;
    case PRQ_BOX:
      if (ops->fo_box) r = ops->fo_box(static_cast<const PrBox*>(record));
      break;
    default:
      break;
  }
  return r ? r : fit;
}

// The page's flush, the eject text, and whatever the flush left.
int prFamilyEndPage(const PrFamilyOps* ops) {
  const int r = ops && ops->fo_flush ? ops->fo_flush() : 0;
  prSendCounted(prDesc->pd_eject);
  prTextListClear();
  prGraphicsClear();
  return r;
}

int prFamilyRequest(int request, void* record) {
  PrinterDesc* d = prDesc;
  const PrFamilyOps* ops = prFamilyRow(prFamily);
  switch (request) {
    case PRQ_OPEN:
      prHeadReset();
      prFontChangeReset();
      prFamilyUnits = PrUnits{d->pd_vres, d->pd_hres, d->pd_vmove_units, d->pd_hmove_units};
      prUnitsJob = &prFamilyUnits;
      if (!prFamilyOpenPort(static_cast<const char*>(record), 1)) return PR_NO_PRINTER;
      prSendCounted(d->pd_init);
      return 0;
    case PRQ_PAPER: {
      auto* paper = static_cast<PaperRec*>(record);
      if (!paper) return 0;
      // The answer is the paper's: a substituted size or bin reaches the
      // callers' paper questions.
      int r = paperSetForJob(paper);
      if (r >= 0 && prOrientSet(paper->pp_orient) < 0) r = -3;
      if (r >= 0) {
        prBinSelect(0);
        if (prSendPageLength() < 0) r = PR_PAGELEN_FAILED;
      }
      if (r < 0) {
        // The job cannot go on and its callers do not close it: the port's
        // bytes are dropped here, so no job file is left behind.
        prOutputReset();
        if (prOutIsOpen()) prOutClose(0);
        return r;
      }
      prSendDuplex();
      return r;
    }
    case PRQ_BEGIN_PAGE:
      prHeadHome();
      return 0;
    case PRQ_FONT:
      if (record) prSlotSetFont(static_cast<const PrFont*>(record));
      return 0;
    case PRQ_TEXT_AT:
    case PRQ_TEXT_JUST:
    case PRQ_PICTURE:
    case PRQ_RULE:
    case PRQ_BOX:
      return record ? prFamilyPlace(ops, request, record) : 0;
    case PRQ_END_PAGE:
      return prFamilyEndPage(ops);
    case PRQ_CLOSE: {
      // A job closed with its last page still open (the file manager's
      // print does so) prints that page rather than dropping it.
      if (d->pd_state == PRS_PAGE && !prAbortFlag && !prStopFlag) prFamilyEndPage(ops);
      prPageReset();
      djRelease();
      hpRelease();
      prCurFont = nullptr;
      prUnitsJob = nullptr;
      const int deliver = prAbortFlag ? 0 : 1;
      prOutputReset();
      if (prOutIsOpen()) prOutClose(deliver);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

const PrFamilyOps prPlainTextOps = {
    PR_FAM_PLAIN_TEXT, prTextAdd, nullptr, nullptr, nullptr, nullptr, prTextFlush, daMoveDown, daMoveAcross,
};

const PrFamilyOps* prFamilyRow(uint16_t family) {
  static const PrFamilyOps* const kRows[] = {&prPlainTextOps, &prDotMatrixOps, &prDeskJetOps, &prPaintJetOps,
                                             &prPclOps,       &prBxOps,        &prGpOps,      &prDaisyOps};
  for (const PrFamilyOps* row : kRows)
    if (row->fo_family == family) return row;
  return nullptr;
}

int prFamilyHook(int request, void* record) {
  prCurRequest = static_cast<uint16_t>(request == PRQ_TEXT ? PRQ_TEXT_AT : request);
  prCurRecord = record;
  const int check = prHookCheck();
  if (check != 0) return check;
  return prHookUpdate(prFamilyRequest(prCurRequest, record));
}
