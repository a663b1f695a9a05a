// The preview printer driver "screen.pdv": every request of a module's print
// job carried out on the screen. Fonts go to the preview fonts, paper sets the
// page layout, and text runs, pictures, rules and boxes become page objects
// (page dots, y up) kept for redrawing whenever the view changes; the visible
// ones are drawn at once. Runs are cut to the paper's line limits first.
#include <cstring>
#include <utility>

#include "core/linereader.h"
#include "core/mem.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "platform/scrgd.h"
#include "print/base/driver.h"
#include "print/base/fontmatch.h"
#include "print/drivers/graphic.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/preview/preview.h"
#include "print/base/printer.h"
#include "print/preview/pvwfont.h"
#include "supervisor/tables/paper.h"

// Takes print requests and builds a linked list of page objects that can be drawn again at any
// zoom or position. pvwPrinterHook stores the request in prCurRequest and prCurRecord and sends
// drawing requests to pvwPrinterDraw, which converts them to page dots and ends in pvwObjAdd. The
// list holds one page: begin page empties it, and the key loop run at end page redraws from it
// through pvwObjRedrawAll. Draw functions map page dots to the window when they run, so a stored
// object outlives a change of view. Positions depend on the page height and margins, so the paper
// request has to come first.
PvwObject* pvwObjHead;
PvwObject* pvwObjTail;
// While this is 1, objects still join the list but are not drawn. pvwPollKeys sets it when a
// queued key will change the view anyway, and pvwClearPage resets it before the page is drawn
// again.
static int pvwDrawOff;
// Set by a font request, so that several fonts in a row cost one table rebuild, done just before
// the next drawing request.
static int pvwFontsChanged;

int pvwHeadMove(int) { return 0; }

// ---------------------------------------------------------------------------
// The page object list

void pvwDrawSuppress(int flag) { pvwDrawOff = flag ? 1 : 0; }
int pvwDrawSuppressed() { return pvwDrawOff; }

// Takes ownership of data whatever the outcome: if the list node cannot be allocated, data and
// what it points to are freed here, so the caller must not touch it afterwards. The rectangle is
// copied, so it may be a local of the caller.
int pvwObjAdd(PvwDrawFn draw, void* data, PvwFreeFn free, const PvwRect* rect) {
  auto* o = static_cast<PvwObject*>(memAllocZero(sizeof(PvwObject)));
  if (!o) {
    if (free) free(data);
    memFree(&data);
    return PR_NO_MEMORY;
  }
  o->draw = draw;
  o->free = free;
  o->data = data;
  o->rect = *rect;
  if (pvwObjTail) pvwObjTail->next = o;
  else pvwObjHead = o;
  pvwObjTail = o;
  // The object is already linked at this point, so a failed draw is reported but the object stays
  // in the list for later redraws.
  if (!pvwDrawOff && pvwIsVisible(rect)) return draw(data);
  return 0;
}

void pvwObjFreeAll() {
  PvwObject* o = pvwObjHead;
  while (o) {
    PvwObject* next = o->next;
    if (o->free) o->free(o->data);
    memFree(&o->data);
    memFree(&o);
    o = next;
  }
  pvwObjHead = pvwObjTail = nullptr;
}

// Draws in the order of adding, so later objects cover earlier ones just as they did the first
// time. The first draw error stops the walk and is returned. A break for leaving or restarting
// returns 0; pvwPageEnd then finds the request's quit or restart flag at the top of its loop.
int pvwObjRedrawAll() {
  int r = 0;
  for (PvwObject* o = pvwObjHead; o && r == 0; o = o->next) {
    // The flag is tested for each object because the key poll below can set it in mid-walk; the
    // remaining objects are then passed over quickly without polling again.
    if (pvwDrawOff || !pvwIsVisible(&o->rect)) continue;
    r = o->draw(o->data);
    // A movement key switches drawing off; leaving or a restart ends the walk.
    if (r == 0 && pvwPollKeys() < 0) break;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Drawing the objects

static int pvwDrawText(void* data) {
  const auto* t = static_cast<const PvwTextObj*>(data);
  if (!pvwFontFind(t->slot)) return 0;  // no preview font for the slot: nothing to draw
  CgiPoint p{pvwMapX(t->x), pvwMapY(t->y)};
  return pvwTextDraw(t->text, &p, t->slot) ? 0 : PVW_PICTURE_FAILED;
}

// The width of a blank of a justified run, with the justification count rule.
static int pvwBlankWidth(int blank, int* just) {
  // The count is the number of blanks still to be adjusted by one dot, and its sign gives the
  // direction. With blank 10 and a count of 2 the blanks come out as 11, 11, 10, 10; with -1 they
  // are 9, 10, 10.
  if (*just > 0) {
    --*just;
    return blank + 1;
  }
  if (*just < 0) {
    ++*just;
    return blank - 1;
  }
  return blank;
}

// Draws the run word by word, adding only the blanks' widths to p.x itself, so it relies on
// pvwTextDraw moving p past each word. The loop goes on to i == n to flush the last word: "AB C"
// gives "AB" at i = 2 and "C" at i = 4. Consecutive blanks give empty pieces, which just widen the
// gap.
static int pvwDrawJustText(void* data) {
  const auto* t = static_cast<const PvwJustObj*>(data);
  if (!pvwFontFind(t->slot)) return 0;
  CgiPoint p{pvwMapX(t->x), pvwMapY(t->y)};
  const int n = t->text[0];
  const uint8_t* s = t->text + 1;
  // A local copy, because the stored count must be intact for the next redraw.
  int just = t->just;
  uint8_t piece[258];
  int start = 0;
  for (int i = 0; i <= n; ++i) {
    if (i < n && s[i] != ' ') continue;
    const int len = i - start;
    if (len > 0) {
      piece[0] = static_cast<uint8_t>(len);
      std::memcpy(piece + 1, s + start, static_cast<size_t>(len));
      piece[len + 1] = 0;
      if (!pvwTextDraw(piece, &p, t->slot)) return PVW_PICTURE_FAILED;
    }
    if (i < n) p.x += pvwBlankWidth(t->blank, &just);
    start = i + 1;
  }
  return 0;
}

static void pvwFillRect(int x0, int y0, int x1, int y1) {
  CgiRect r{pvwMapX(x0), pvwMapY(y0), pvwMapX(x1), pvwMapY(y1)};
  cgiLive.cgiRectangle(&r);
}

static void pvwStyle(int style, int colour) {
  cgiLive.cgiInteriorStyle(style);
  cgiLive.cgiEdgeVisibility(0);
  ColourRec c{0, 0, 0, 0, static_cast<uint16_t>(colour)};
  cgiLive.cgiFillColour(&c);
}

static int pvwDrawRule(void* data) {
  const PrRule& r = static_cast<const PvwRuleObj*>(data)->rule;
  pvwStyle(1, r.colour);
  pvwFillRect(r.x0, r.y0, r.x1, r.y1);
  return 0;
}

static int pvwDrawBox(void* data) {
  const PrBox& b = static_cast<const PvwBoxObj*>(data)->box;
  if (b.fill != 1) return 0;  // an outline-only box does not show in preview
  if (b.shade == 1) {
    pvwStyle(1, 7);
  } else if (b.shade == 2) {
    pvwStyle(1, 8);
  } else {
    pvwStyle(3, 7);
    cgiLive.cgiHatchIndex(-6);
  }
  pvwFillRect(b.x0, b.y0, b.x1, b.y1);
  return 0;
}

// N(v): v computed in doubles, 0.5 added, truncated.
static int pvwRound(double v) { return static_cast<int>(v + 0.5); }

// Plays the metafile twice: the first pass supplies its extent in E, the second draws with the
// coordinate extent and clip set from it. The picture gets a drawing state of its own, and the
// page's state is rebuilt at the end on the failure paths too.
static int pvwDrawPicture(void* data) {
  const auto* p = static_cast<const PvwPictureObj*>(data);
  const CgiOpTable& t = cgiLive;
  int ok = 0;
  pvwFreshState();
  BfReader reader{};
  if (t.cgmOpen(&reader, p->name)) {
    CgiRect E{0, 0, 32767, 32767};
    ColourRec background{};
    if (!t.cgmPlay(&reader, 0, &E, &background)) {
      t.cgmClose(&reader);
    } else {
      cgiRectNormalize(&E);
      const int bx0 = pvwMapX(p->x0), by0 = pvwMapY(p->y0), bx1 = pvwMapX(p->x1), by1 = pvwMapY(p->y1);
      const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
      const double ew = static_cast<double>(E.x1) - E.x0 + 1, eh = static_cast<double>(E.y1) - E.y0 + 1;
      const double WDw = pvw.WDw, WDh = pvw.WDh;
      // An empty box would divide by zero below. It is skipped with ok still 0, so the result is
      // PVW_PICTURE_FAILED.
      if (bw > 0 && bh > 0) {
        // The extent is chosen for the whole window so that E lands exactly on the box: kx is the
        // window's width in picture units, ox the part left of the box. With E 1000 units wide
        // from 0, WDw 2000, bx0 500 and bw 400, kx is 5000 and ox 1250, so the extent runs from
        // -1250 to 3749 and window dot 500 falls on picture unit 0.
        const int kx = pvwRound(ew * WDw / bw), ky = pvwRound(eh * WDh / bh);
        const int ox = pvwRound(kx * static_cast<double>(bx0) / WDw), oy = pvwRound(ky * static_cast<double>(by0) / WDh);
        CgiRect vdc{E.x0 - ox, E.y0 - oy, E.x0 - ox + kx - 1, E.y0 - oy + ky - 1};
        t.cgiVdcExtent(&vdc, 0, 0);
        // The part of the box inside the view rectangle, in pixels.
        const PvwRect& R = pvw.R;
        int cx0 = bx0 > R.x ? bx0 : R.x, cy0 = by0 > R.y ? by0 : R.y;
        int cx1 = bx1 < R.x + R.width - 1 ? bx1 : R.x + R.width - 1;
        int cy1 = by1 < R.y + R.height - 1 ? by1 : R.y + R.height - 1;
        auto px = [](int x) { return static_cast<int>(static_cast<long>(x) * pvw.Ww / pvw.WDw); };
        auto py = [](int y) { return static_cast<int>(static_cast<long>(y) * pvw.Wh / pvw.WDh); };
        // The limit keeps every clip the picture sets inside that part.
        gioScreenLimits(px(cx0), py(cy0), px(cx1), py(cy1));
        gioClipRect(px(cx0), py(cy0), px(cx1), py(cy1));
        t.cgiClipRect(&E);
        // An empty overlap counts as success. It can occur because pvwIsVisible also accepts a box
        // that ends one dot before the view.
        ok = cx0 <= cx1 && cy0 <= cy1 ? t.cgmPlay(&reader, 2, nullptr, nullptr) : 1;
        gioScreenLimitsOn(0);
        gioClipEnable(0);
      }
      t.cgmClose(&reader);
    }
  }
  // Back to the page's drawing state.
  pvwFreshState();
  // The new state has none of the page's settings, so extent, clip, fonts and colours are set
  // again here; objects drawn after the picture depend on them.
  CgiRect all{0, 0, pvw.WDw - 1, pvw.WDh - 1};
  t.cgiVdcExtent(&all, 0, 0);
  CgiRect r{pvw.R.x, pvw.R.y, pvw.R.x + pvw.R.width - 1, pvw.R.y + pvw.R.height - 1};
  t.cgiClipRect(&r);
  pvwFontTableInstall();
  t.cgiBeginBody(1);
  ColourRec white{0, 0, 0, 0, 15}, black{0, 0, 0, 0, 0};
  t.cgiFillColour(&white);
  t.cgiTextColour(&black);
  return ok ? 0 : PVW_PICTURE_FAILED;
}

// ---------------------------------------------------------------------------
// Adding objects

static void pvwFreeText(void* data) { memFree(&static_cast<PvwTextObj*>(data)->text); }
// Frees only what the object points to; the object itself is freed by the list code.
static void pvwFreePicture(void* data) { memFree(&static_cast<PvwPictureObj*>(data)->name); }

// Page point of a request position (x right of the left margin, y down from
// the top margin).
// A description that measures from the page's corner (no margin-relative
// positions) has its positions on the page already.
static int pvwPageX(int x) { return x + (prDesc && prDesc->pd_xrel_margin ? pvw.L : 0); }
// Flips y to grow upward. With Ph 3000 and T 100, a y of 200 becomes 2700 when measured from the
// margin and 2800 when measured from the page's corner.
static int pvwPageY(int y) { return pvw.Ph - (prDesc && prDesc->pd_yrel_margin ? pvw.T : 0) - y; }

// A text object of either kind with its own copy of the text, placed on the
// page; null when memory runs out.
template <class Obj>
static Obj* pvwTextObjNew(const uint8_t* text, int count, int x, int y, int slot) {
  auto* o = static_cast<Obj*>(memAllocZero(sizeof(Obj)));
  if (!o) return nullptr;
  o->text = cstrNew(text, count);
  if (!o->text) {
    memFree(&o);
    return nullptr;
  }
  o->x = pvwPageX(x);
  o->y = pvwPageY(y);
  // Slot 0 is stored as slot 1, so the font height and the later font lookup use the same slot.
  o->slot = slot ? slot : 1;
  return o;
}

static int pvwAddText(const uint8_t* text, int count, int x, int y, int width, int slot) {
  auto* o = pvwTextObjNew<PvwTextObj>(text, count, x, y, slot);
  if (!o) return PR_NO_MEMORY;
  PvwRect rect{o->x, o->y, width, pvwFontHeight(o->slot)};
  return pvwObjAdd(pvwDrawText, o, pvwFreeText, &rect);
}

static int pvwAddJustText(const uint8_t* text, int count, int x, int y, int width, int slot, int blank, int just) {
  auto* o = pvwTextObjNew<PvwJustObj>(text, count, x, y, slot);
  if (!o) return PR_NO_MEMORY;
  o->blank = blank;
  o->just = just;
  o->width = width;
  PvwRect rect{o->x, o->y, width, pvwFontHeight(o->slot)};
  // pvwFreeText treats the data as a PvwTextObj. That works because text is the first member of
  // both structs and has to stay so.
  return pvwObjAdd(pvwDrawJustText, o, pvwFreeText, &rect);
}

static int pvwAddPicture(const PrPictureItem* item) {
  auto* o = static_cast<PvwPictureObj*>(memAllocZero(sizeof(PvwPictureObj)));
  if (!o) return PR_NO_MEMORY;
  o->name = memStrDup(item->name);
  if (!o->name) {
    memFree(&o);
    return PR_NO_MEMORY;
  }
  o->x0 = pvwPageX(item->x);
  // The item's y is its top edge, so the height is subtracted to get the bottom one. A top at page
  // dot 2700 with height 400 gives y0 2300 and y1 2699, both inclusive.
  o->y0 = pvwPageY(item->y) - item->height;
  o->x1 = o->x0 + item->width - 1;
  o->y1 = o->y0 + item->height - 1;
  o->rotation = item->rotation;
  o->keepAspect = item->keepAspect;
  PvwRect rect{o->x0, o->y0, item->width, item->height};
  return pvwObjAdd(pvwDrawPicture, o, pvwFreePicture, &rect);
}

// The four corners of a rule or box in page dots, y0 <= y1.
template <class Rec> static void pvwCornersToPage(Rec* r) {
  // Flipping y reverses the order of the corners: on a 3000 dot page without margin, 100 and 300
  // become 2900 and 2700 and are swapped. The record is changed in place, so this may run only
  // once on each copy. Results are kept in 16 bits and must lie within 0 to 65535.
  int y0 = pvwPageY(r->y0), y1 = pvwPageY(r->y1);
  if (y0 > y1) std::swap(y0, y1);
  r->x0 = static_cast<uint16_t>(pvwPageX(r->x0));
  r->x1 = static_cast<uint16_t>(pvwPageX(r->x1));
  r->y0 = static_cast<uint16_t>(y0);
  r->y1 = static_cast<uint16_t>(y1);
}

static int pvwAddRule(const PrRule* rule) {
  auto* o = static_cast<PvwRuleObj*>(memAllocZero(sizeof(PvwRuleObj)));
  if (!o) return PR_NO_MEMORY;
  o->rule = *rule;
  pvwCornersToPage(&o->rule);
  const PrRule& r = o->rule;
  // No 1 is added to the sizes: x + width is then x1 itself, and pvwIsVisible still accepts a rule
  // whose last dot is the first one in view, even one of zero height.
  PvwRect rect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
  return pvwObjAdd(pvwDrawRule, o, nullptr, &rect);
}

static int pvwAddBox(const PrBox* box) {
  auto* o = static_cast<PvwBoxObj*>(memAllocZero(sizeof(PvwBoxObj)));
  if (!o) return PR_NO_MEMORY;
  o->box = *box;
  pvwCornersToPage(&o->box);
  const PrBox& b = o->box;
  PvwRect rect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
  return pvwObjAdd(pvwDrawBox, o, nullptr, &rect);
}

// ---------------------------------------------------------------------------
// Requests 7 to 11

static int pvwCharWidth(const PrFont* f, uint8_t c) { return f->pf_widths ? f->pf_widths[c] : f->pf_cellwidth; }

// Runs longer than a counted string holds keep their first 255 characters.
enum : int { PVW_RUN_MAX = 255 };

// Drops whole characters on the left until x reaches the limit, then on the right until the rest
// fits. With limits 100 and 500, x 80 and 30 characters of 15 dots, two go on the left (x 110,
// width 420) and two on the right, leaving 26 that end at 500. An empty run succeeds; one with
// nothing left gives PR_OUTSIDE.
static int pvwTextRun(PrTextRun* tr) {
  const PrFont* f = prSlotFont(tr->slot);
  if (!f) return PR_EMPTY_SLOT;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(tr->text);
  int len = tr->length ? tr->length : static_cast<int>(std::strlen(tr->text));
  if (len == 0) return 0;
  int width = static_cast<int>(prStringWidth(7, s, len, f, 0, 0));
  const int left = prCurPaper.pp_left, right = prCurPaper.pp_right;
  int x = tr->x;
  if (x >= right || x + width <= left) return PR_OUTSIDE;
  int start = 0;
  while (x < left && start < len) {
    const int w = pvwCharWidth(f, s[start++]);
    x += w;
    width -= w;
  }
  int count = len - start;
  while (count > 0 && (x + width > right || count > PVW_RUN_MAX)) width -= pvwCharWidth(f, s[start + --count]);
  // The new x goes into the record, which is also prCurRecord, before prFitToPage runs; the object
  // is then placed from the record's x and y.
  tr->x = static_cast<uint16_t>(x);
  if (count == 0) return PR_OUTSIDE;
  if (int r = prFitToPage()) return r;
  return pvwAddText(s + start, count, tr->x, tr->y, width, f->pf_slot);
}

// Cuts like pvwTextRun, but a blank's width depends on the blanks before it, so the right cut
// measures forward from the first kept character instead of dropping from the end.
static int pvwJustRun(PrJustRun* jr) {
  const PrFont* f = prSlotFont(jr->slot);
  if (!f) return PR_EMPTY_SLOT;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(jr->text);
  int len = jr->length ? jr->length : static_cast<int>(std::strlen(jr->text));
  if (len == 0) return 0;
  int width = static_cast<int>(prStringWidth(8, s, len, f, jr->blank, jr->extra));
  const int left = prCurPaper.pp_left, right = prCurPaper.pp_right;
  int x = jr->x;
  if (!(x < right && left < x + width)) return PR_OUTSIDE;
  int just = jr->extra, start = 0;
  // Measuring a blank uses up one step of the count, so each character must be measured once and
  // in order.
  auto widthOf = [&](uint8_t c, int* j) { return c == ' ' ? pvwBlankWidth(jr->blank, j) : pvwCharWidth(f, c); };
  while (x < left && start < len) {
    const int w = widthOf(s[start++], &just);
    x += w;
    width -= w;
  }
  // Blanks cut on the left have used up their share of the adjustment. With an extra of 3 and two
  // blanks cut, 1 remains for the first blank kept.
  jr->extra = static_cast<int16_t>(just);
  jr->x = static_cast<uint16_t>(x);
  int count = len - start;
  if (x + width > right || count > PVW_RUN_MAX) {
    int kept = 0, j = just;
    count = 0;
    while (start + count < len && count < PVW_RUN_MAX &&
           x + kept + pvwCharWidth(f, s[start + count]) <= right) {
      kept += widthOf(s[start + count], &j);
      ++count;
    }
    width = kept;
  }
  if (count < 1) return PR_OUTSIDE;
  if (int r = prFitToPage()) return r;
  return pvwAddJustText(s + start, count, jr->x, jr->y, width, f->pf_slot, jr->blank, jr->extra);
}

int pvwPrinterDraw() {
  void* rec = prCurRecord;
  if (!rec) return 0;
  switch (prCurRequest) {
    case PRQ_TEXT_AT: return pvwTextRun(static_cast<PrTextRun*>(rec));
    case PRQ_TEXT_JUST: return pvwJustRun(static_cast<PrJustRun*>(rec));
    case PRQ_PICTURE:
    case PRQ_RULE:
    case PRQ_BOX: {
      // These are checked before conversion, while the record still holds request positions; the
      // text runs make the same check themselves once they are cut.
      if (int r = prFitToPage()) return r;
      if (prCurRequest == PRQ_PICTURE) return pvwAddPicture(static_cast<const PrPictureItem*>(rec));
      if (prCurRequest == PRQ_RULE) return pvwAddRule(static_cast<const PrRule*>(rec));
      return pvwAddBox(static_cast<const PrBox*>(rec));
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// The hook

int pvwPrinterHook(int request, void* record) {
  // pvwPrinterDraw has no case for PRQ_TEXT, so it is stored as PRQ_TEXT_AT; otherwise the run
  // would be dropped with result 0.
  prCurRequest = static_cast<uint16_t>(request == PRQ_TEXT ? PRQ_TEXT_AT : request);
  prCurRecord = record;
  int r = 0;
  switch (request) {
    case PRQ_OPEN:
      prHeadReset();
      pvwFontsOpen();
      break;
    case PRQ_PAPER: {
      auto* paper = static_cast<PaperRec*>(record);
      if (paper) {
        if (prDesc) prDesc->pd_orient = static_cast<int16_t>(paper->pp_orient);
        paperSetForJob(paper);
      }
      // Must precede pvwPageLayout, which sets the zoom and thereby installs the font table.
      pvwFontTableBuild();
      pvwFontsChanged = 0;
      pvwPageLayout(paper);
      break;
    }
    case PRQ_BEGIN_PAGE:
      // The old page is freed here and not at its end, because the end-of-page loop still redraws
      // from it.
      pvwObjFreeAll();
      pvwPageBegin();
      break;
    case PRQ_END_PAGE:
      pvwPageEnd();  // the key loop's own answer is not passed on
      break;
    case PRQ_CLOSE:
      prPageReset();
      pvwFontsFree();
      prAbortFlag = 1;  // no byte of a real printer follows a preview job
      break;
    case PRQ_FONT:
      if (record) {
        prSlotSetFont(static_cast<const PrFont*>(record));
        pvwFontAdd(static_cast<const PrFont*>(record));
      }
      pvwFontsChanged = 1;
      break;
    case PRQ_TEXT:
    case PRQ_TEXT_AT:
    case PRQ_TEXT_JUST:
    case PRQ_PICTURE:
    case PRQ_RULE:
    case PRQ_BOX:
      if (pvwFontsChanged) {
        pvwFontTableBuild();
        pvwFontsChanged = 0;
      }
      r = pvwPrinterDraw();
      break;
    default:
      break;
  }
  // This is how leaving or restarting reaches the page producer: after a request that succeeded,
  // the poll returns a negative value if either was asked for. A failed request returns its own
  // code without polling.
  return r == 0 ? pvwPollKeys() : r;
}
