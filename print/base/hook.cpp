// The printer hook's shared routines: the job-state table, the printable-area
// fit, the head reset and the stop questions. The table is the one place that
// says which request may follow which; every driver runs it, so a module that
// sends requests out of order gets 15 and nothing is printed.
// The fit works on the record in place, in unsigned 16-bit arithmetic.
#include "print/base/hook.h"

#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "print/base/job.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"

uint16_t prCurRequest;
void* prCurRecord;
PrHeadState prHeadState;
PrFont* prCurFont;

int prNoPrinterHook(int, void*) {
  prAbortFlag = 1;
  return PR_NO_PRINTER;
}

// ---------------------------------------------------------------------------
// The job-state table

int prHookCheck() {
  if (!prDesc) return PR_NO_PRINTER;
  int r = 0;
  if (prAbortFlag) {
    prDesc->pd_state = PRS_ABORTED;
    r = PR_CANCELLED;
  } else if (prStopFlag) {
    prDesc->pd_state = PRS_STOPPED;
    r = PR_STOPPED;
  }
  const unsigned q = prCurRequest;
  if (q == PRQ_ANY) return r;
  switch (prDesc->pd_state) {
    case PRS_IDLE: return q == PRQ_OPEN ? r : PR_NOT_NOW;
    case PRS_OPEN: return q == PRQ_PAPER || q == PRQ_CLOSE || q == PRQ_FONT ? r : PR_NOT_NOW;
    case PRS_READY:
      return q == PRQ_PAPER || q == PRQ_BEGIN_PAGE || q == PRQ_CLOSE || q == PRQ_FONT ? r : PR_NOT_NOW;
    case PRS_PAGE: return q == PRQ_TEXT || (q >= PRQ_END_PAGE && q <= PRQ_BOX) ? r : PR_NOT_NOW;
    case PRS_STOPPED:
    case PRS_ABORTED: return q == PRQ_CLOSE ? 0 : r;  // closing is always allowed
    default: return r;
  }
}

int prHookUpdate(int result) {
  if (!prDesc) return result;
  const unsigned q = prCurRequest;
  if (q == PRQ_CLOSE) {
    prDesc->pd_state = PRS_IDLE;
    return 0;
  }
  if (prAbortFlag) {
    prDesc->pd_state = PRS_ABORTED;
    return PR_CANCELLED;
  }
  if (prStopFlag) {
    prDesc->pd_state = PRS_STOPPED;
    return PR_STOPPED;
  }
  switch (q) {
    case PRQ_OPEN: prDesc->pd_state = PRS_OPEN; break;  // whatever the result
    case PRQ_PAPER:
      if (result >= 0) prDesc->pd_state = PRS_READY;
      break;
    case PRQ_BEGIN_PAGE:
      if (result == 0) prDesc->pd_state = PRS_PAGE;
      break;
    case PRQ_END_PAGE:
      if (result == 0) prDesc->pd_state = PRS_READY;
      break;
    default: break;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Fitting into the printable area

namespace {

// The four corner words of a rule or a box (both begin y0, x0, y1, x1).
struct PrCorners {
  uint16_t *y0, *x0, *y1, *x1;
};

bool prCornersOf(PrCorners* c) {
  if (prCurRequest == PRQ_RULE) {
    PrRule* r = static_cast<PrRule*>(prCurRecord);
    *c = PrCorners{&r->y0, &r->x0, &r->y1, &r->x1};
    return true;
  }
  if (prCurRequest == PRQ_BOX) {
    PrBox* b = static_cast<PrBox*>(prCurRecord);
    *c = PrCorners{&b->y0, &b->x0, &b->y1, &b->x1};
    return true;
  }
  return false;
}

// The position word of a text run or a picture on one axis (0 y, 1 x).
uint16_t* prPointOf(int axis) {
  switch (prCurRequest) {
    case PRQ_TEXT:
    case PRQ_TEXT_AT: {
      PrTextRun* t = static_cast<PrTextRun*>(prCurRecord);
      return axis ? &t->x : &t->y;
    }
    case PRQ_TEXT_JUST: {
      PrJustRun* j = static_cast<PrJustRun*>(prCurRecord);
      return axis ? &j->x : &j->y;
    }
    case PRQ_PICTURE: {
      PrPictureItem* p = static_cast<PrPictureItem*>(prCurRecord);
      return axis ? &p->x : &p->y;
    }
    default: return nullptr;
  }
}

// A point before the margin drops its item; else it moves by the margin.
int prFitPoint(uint16_t* v, uint16_t margin) {
  if (*v < margin) return PR_OUTSIDE;
  *v = static_cast<uint16_t>(*v - margin);
  return 0;
}

// Both ends of a rule or box move by the margin; an end before it gives 5.
int prFitEnds(uint16_t* a, uint16_t* b, uint16_t margin) {
  int r = 0;
  if (*a >= margin) *a = static_cast<uint16_t>(*a - margin);
  else r = PR_PARTLY_OUTSIDE;
  if (*b >= margin) *b = static_cast<uint16_t>(*b - margin);
  else r = PR_PARTLY_OUTSIDE;
  return r;
}

}  // namespace

int prFitY() {
  if (!prDesc || !prCurRecord) return 0;
  PrCorners c{};
  const bool corners = prCornersOf(&c);
  const uint16_t grTop = prDesc->pd_gr_top;
  if (corners && grTop) {
    if (*c.y0 < grTop || *c.y1 < grTop) return PR_PARTLY_OUTSIDE;
    *c.y0 = static_cast<uint16_t>(*c.y0 - grTop);
    *c.y1 = static_cast<uint16_t>(*c.y1 - grTop);
  }
  if (!prDesc->pd_yrel_margin) return 0;
  const uint16_t top = prCurPaper.pp_top;
  if (uint16_t* y = prPointOf(0)) return prFitPoint(y, top);
  if (!corners) return 0;
  int r = 0;
  if (*c.y0 >= top) *c.y0 = static_cast<uint16_t>(*c.y0 - top);
  else r = PR_PARTLY_OUTSIDE;
  if (*c.y1 < top) return PR_PARTLY_OUTSIDE;
  *c.y1 = static_cast<uint16_t>(*c.y1 - top);
  return r;
}

int prFitX() {
  if (!prDesc || !prCurRecord) return 0;
  PrCorners c{};
  const bool corners = prCornersOf(&c);
  const uint16_t left = prCurPaper.pp_left, right = prCurPaper.pp_right;
  if (corners) {
    if (*c.x0 < left) *c.x0 = left;
    if (*c.x1 > right) *c.x1 = right;
  }
  if (!prDesc->pd_xrel_margin) return 0;
  if (uint16_t* x = prPointOf(1)) return prFitPoint(x, left);
  if (!corners) return 0;
  int r = prFitEnds(c.x0, c.x1, left);
  if (static_cast<int16_t>(*c.x1) < static_cast<int16_t>(*c.x0)) return PR_PARTLY_OUTSIDE;
  return r;
}

int prFitToPage() {
  int r = prFitY();
  return r ? r : prFitX();
}

// ---------------------------------------------------------------------------
// Head reset and questions

PrinterDesc* prHeadReset() {
  prHeadState = PrHeadState{};
  prCurFont = nullptr;
  if (prDesc) prDesc->pd_orient = -1;
  return prDesc;
}

int prAskOnPromptRow(const char* question) {
  const int row = uiPromptRow();
  CellRect cells = {static_cast<int16_t>(row), 1, static_cast<int16_t>(row), static_cast<int16_t>(scrScreenCols)};
  int size = scrSaveSize(&cells);
  void* saved = size > 0 ? memAlloc(static_cast<size_t>(size)) : nullptr;
  if (saved) scrSave(saved, &cells);
  int shift = msgRowShiftSet(1);  // the message row is the prompt row now
  int reply = askParen(question ? question : "");
  msgRowShiftSet(shift);
  if (saved) {
    scrRestore(saved, &cells);
    memFree(&saved);
  } else {
    scrClearRow(row);
  }
  return reply;
}

void prAskStop(int cancel) {
  int16_t& flag = cancel ? prAbortFlag : prStopFlag;
  if (flag) return;
  char* text = const_cast<char*>(msgGetText(cancel ? PR_MSG_CANCEL : PR_MSG_STOP, &msgNewCopy));
  int reply = prAskOnPromptRow(text ? text : "");
  memFree(&text);
  flag = reply == 2 ? 1 : 0;
}
