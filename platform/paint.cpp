// Text painter and drawing primitives for the cell layer, the graphics driver
// and the decorations. Text is 8-bit Windows-1252; the line-graphics codes
// below 0x20 are drawn from a fixed graphic font so they show as box lines in
// every look. A caller's colour word below 0 draws by exclusive or.
#include "platform/paint.h"

#include "core/mem.h"
#include "platform/app.h"
#include "platform/debuglog.h"
#include "platform/fontslot.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/scrfont.h"
#include "platform/sysfont.h"
#include "platform/window.h"
#include "platform/winproc.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Draws text runs, rectangles and scrolled areas for the current window, gioCurrent, into its
// window context and, where it has one, its off-screen copy. gioStyleSelect picks or makes a font
// slot and leaves style and slot in shared variables, which later text calls read. gioTextDraw
// hides the caret, translates the text, then draws it into both contexts or, in the modern look,
// once off-screen and copies the result. The alignment lasts for one gioTextDraw call.
// gioPaintReset releases the fonts and scratch context kept between calls.
int gioTextAlign = GIO_ALIGN_LEFT;
// Half-open range within the run: 2 and 5 mark characters 2, 3 and 4. Equal values mean no
// selection.
int gioSelStart, gioSelEnd;
int gioKeywordColour;
// The low four bits are the slot number, 0x20 adds a second strike, 0x40 an underline: 0x41 is
// slot 1 underlined.
int gioStyleCurrent;
int gioSlotCurrent;
GioKeywordPainter gioKeywordPainter;

namespace {
std::vector<char> paintWork;         // text translated through the output table
// Fixed fonts at the cell size: [0] line graphics (OEM rule), [1] text.
HostFont* paintFixedFonts[2];
// Cell size each fixed font was requested for; a different size makes paintFixedFont replace the
// font.
int paintFixedW[2], paintFixedH[2];
HostDc* paintScratch;                // modern look, windows without an off-screen copy
HostBitmap* paintScratchBmp;
// Bitmap the scratch context held at first; gioPaintReset selects it again before deleting the
// context.
HostBitmap* paintScratchOld;
// One value, not a stack: each gioPaintCaretOff overwrites it.
int paintCaretWasShown;

// Indexed by slot number, so the order must match fontSlotFaces.
const char* const paintSlotKeys[11] = {"FontBase", "FontItalic", "FontSubScript", "FontSuperScript",
                                       "FontStrikeOut", "FontGreek", "FontL-graphic", "FontB-graphic",
                                       "FontGothic", "FontScript", "FontSmallCaps"};

// Selects a font into both contexts of the window.
void paintSelectBoth(GioWindow* w, HostFont* f) {
  if (w->windc) hostSelectFont(w->windc, f);
  if (w->shadowdc) hostSelectFont(w->shadowdc, f);
  // Remembered so that gioTextDraw reselects only when another font was left in the contexts.
  w->selfont = f;
}

// Lets slot n point at the base slot's record and counts the extra holder. The filled slot also
// keeps gioStyleSelect from trying to make the font again.
FontSlot* paintSlotShareBase(int n) {
  FontSlot* base = gioFontSlots[0];
  if (base) ++base->refs;
  gioFontSlots[n] = base;
  return base;
}

// Makes the font of slot n (1..10) on first use.
FontSlot* paintSlotMake(GioWindow* w, int n) {
  FontSlot* base = gioFontSlots[0];
  // The base slot supplies the cell size to match, so nothing can be made without it.
  if (!base) return nullptr;
  HostFontDesc d{};
  d.height = base->height;
  d.width = base->avgwidth;
  d.weight = 400;
  if (gioApp && gioApp->ownfonts) {
    d.charset = HOST_CHARSET_OEM;
    std::snprintf(d.face, sizeof d.face, "%s", fontSlotFaces[n]);
  } else {
    // The configured description of the slot: a face name, the cell size of
    // the base font and the slot's own effect; the Greek, Gothic, script and
    // small-capital slots show their letters as the own fonts do.
    const char* face = gioLater.configText(paintSlotKeys[n]);
    // With no configured name the face stays empty, as the zeroed description left it.
    if (face && face[0]) std::snprintf(d.face, sizeof d.face, "%s", face);
    d.pitchFamily = HOST_PITCH_FIXED;
    d.charset = gioSlotCharset(n);
    d.italic = n == 1 || n == 9;
    d.strikeout = n == 4;
  }
  HostFont* f = hostCreateFont(&d);
  if (!f) return paintSlotShareBase(n);
  HostFontMetrics m{};
  hostFontMetrics(f, &m);
  (void)w;
  // The cell grid needs exactly the base size. If the base is 8 by 16 and the host answers with a
  // font 9 wide, that font is deleted and the slot shares the base.
  if (m.avgCharWidth != base->avgwidth || m.ascent + m.descent != base->height) {
    hostDeleteFont(f);
    return paintSlotShareBase(n);
  }
  FontSlot* s = static_cast<FontSlot*>(memAllocZero(sizeof(FontSlot)));
  if (!s) {
    hostDeleteFont(f);
    return paintSlotShareBase(n);
  }
  s->font = f;
  s->charset = d.charset;
  s->ascent = m.ascent;
  s->descent = m.descent;
  s->avgwidth = m.avgCharWidth;
  s->height = m.ascent + m.descent;
  // A record of its own starts with one holder, this slot.
  s->refs = 1;
  gioFontSlots[n] = s;
  return s;
}

// The scratch context of the modern look: the screen's size in cells.
HostDc* paintScratchDc(GioWindow* w) {
  if (paintScratch) return paintScratch;
  int cols = scrScreenCols > 0 ? scrScreenCols : w->ncols, rows = scrScreenRows > 0 ? scrScreenRows : w->nrows;
  // Two spare pixels each way, because gioTextDraw copies one pixel more than the run's width and
  // height. 80 by 25 cells of 8 by 16 give 642 by 402, or more if the window's area is larger.
  int bw = cols * w->cellwidth + 2, bh = rows * w->cellheight + 2;
  if (w->areawidth + 2 > bw) bw = w->areawidth + 2;
  if (w->areaheight + 2 > bh) bh = w->areaheight + 2;
  paintScratch = hostCreateMemDc();
  paintScratchBmp = hostCreateBitmap(bw, bh);
  // If either part fails, both are released and cleared, so the next call starts afresh.
  if (!paintScratch || !paintScratchBmp) {
    if (paintScratch) hostDeleteDc(paintScratch);
    if (paintScratchBmp) hostDeleteBitmap(paintScratchBmp);
    paintScratch = nullptr;
    paintScratchBmp = nullptr;
    return nullptr;
  }
  paintScratchOld = hostSelectBitmap(paintScratch, paintScratchBmp);
  return paintScratch;
}

// Width of text in the font selected into dc.
int paintExtent(HostDc* dc, const char* text, int n) {
  int wd = 0, ht = 0;
  if (n > 0) hostTextExtent(dc, text, n, &wd, &ht);
  return wd;
}

void paintLine(HostDc* dc, int x0, int y0, int x1, int y1) {
  hostMoveTo(dc, x0, y0, nullptr);
  hostLineTo(dc, x1, y1);
}

// Bold overstrike and underline of the remembered style, in one context.
void paintEffects(GioWindow* w, HostDc* dc, int x, int y, const char* text, int n, uint32_t fg) {
  // The second strike lies one pixel right and down. It needs a transparent background, or its
  // cells would paint over the first strike.
  if (gioStyleCurrent & 0x20) {
    int old = hostSetBkMode(dc, HOST_BK_TRANSPARENT);
    gioTextCells(dc, x + 1, y + 1, text, n);
    hostSetBkMode(dc, old);
  }
  if (gioStyleCurrent & 0x40) {
    // An empty slot falls back to the base slot's measures, and without a base to the window's
    // own.
    const FontSlot* s = gioFontSlots[gioSlotCurrent] ? gioFontSlots[gioSlotCurrent] : gioFontSlots[0];
    int asc = s ? s->ascent : w->ascent, avg = s ? s->avgwidth : w->cellwidth;
    HostPen* old = hostSelectPen(dc, gioPen(dc, fg));
    paintLine(dc, x, y + asc, x + n * avg, y + asc);
    hostSelectPen(dc, old);
  }
}

void paintColours(HostDc* dc, uint32_t bg, uint32_t fg) {
  // The sign bit marks "no background": 0xFFFFFFFF reads as -1 and leaves the pixels behind the
  // text as they are.
  if (static_cast<int32_t>(bg) < 0) {
    hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  } else {
    hostSetBkMode(dc, HOST_BK_OPAQUE);
    hostSetBkColour(dc, gioColourRef(bg));
  }
  hostSetTextColour(dc, gioColourRef(fg));
}

// Modern look: the run's text in the proportional font inside its cells, drawn
// into dc at (x, y); answers the filled span through fx0..fx1.
void paintModernRun(GioWindow* w, HostDc* dc, const char* text, int n, int x, int y, uint32_t bg, uint32_t fg,
                    int* fx0, int* fx1) {
  HostFont* oldf = hostSelectFont(dc, gioProportionalFont ? gioProportionalFont : w->font);
  int cw = w->cellwidth, ch = w->cellheight;
  int ext = paintExtent(dc, text, n);
  int tx = x;
  // For 10 cells of 8 pixels at x 0 and text 50 wide, centring starts at 40 - 25 = 15 and right
  // alignment at 80 - 50 - 1 = 29.
  if (gioTextAlign == GIO_ALIGN_CENTRE) tx = x + (n * cw) / 2 - ext / 2;
  else if (gioTextAlign == GIO_ALIGN_RIGHT) tx = x + n * cw - ext - 1;
  // Text wider than its cells can start left of x: 100 pixels centred in 80 start at -10, and the
  // fill begins there too.
  int left = tx < x ? tx : x, right = x + n * cw;
  if (static_cast<int32_t>(bg) >= 0) {
    HostRect r = {left, y, right, y + ch};
    hostFillRect(dc, &r, gioBrush(dc, bg));
  }
  int oldmode = hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  hostSetTextColour(dc, gioColourRef(fg));
  // The clip reaches past the cells when the text is longer, with one pixel added because the text
  // is drawn one pixel in. Vertically it stays within the row.
  HostRect clip = {left, y, right > tx + ext + 1 ? right : tx + ext + 1, y + ch};
  // The keyword painter draws its pieces through gioTextCells, which adds the
  // modern look's one pixel itself.
  if (gioKeywordColour && gioKeywordPainter) gioKeywordText(dc, tx, y, text, n, fg);
  else hostTextOutEx(dc, tx + 1, y + 1, HOST_ETO_CLIPPED, &clip, text, n);
  // The start must lie inside the run, while the end is cut to its length: 7 to 20 in a run of 10
  // marks characters 7, 8 and 9.
  if (gioSelStart != gioSelEnd && gioSelStart >= 0 && gioSelStart < n) {
    int se = gioSelEnd < n ? gioSelEnd : n;
    if (se > gioSelStart) {
      int e1 = paintExtent(dc, text, gioSelStart), e2 = paintExtent(dc, text + gioSelStart, se - gioSelStart);
      HostRect hr = {x + e1, y, x + e1 + e2, y + ch};
      HostBrush* hb = hostCreateBrush(hostSysColour(HOST_COLOUR_HIGHLIGHT));
      if (hb) {
        hostFillRect(dc, &hr, hb);
        hostDeleteBrush(hb);
      }
      hostSetTextColour(dc, hostSysColour(HOST_COLOUR_HIGHLIGHT_TEXT));
      hostTextOutEx(dc, tx + e1 + 1, y + 1, HOST_ETO_CLIPPED, &clip, text + gioSelStart, se - gioSelStart);
      hostSetTextColour(dc, gioColourRef(fg));
    }
  }
  // One pixel beyond the first strike, which already stands at tx + 1, y + 1.
  if (gioStyleCurrent & 0x20) hostTextOutEx(dc, tx + 2, y + 2, HOST_ETO_CLIPPED, &clip, text, n);
  if (gioStyleCurrent & 0x40) {
    HostPen* old = hostSelectPen(dc, gioPen(dc, fg));
    paintLine(dc, x, y + w->ascent, x + n * w->cellwidth, y + w->ascent);
    hostSelectPen(dc, old);
  }
  // The font must go back too: dc may be the off-screen copy, where w->selfont is taken to tell
  // what is selected.
  hostSetBkMode(dc, oldmode);
  hostSelectFont(dc, oldf);
  *fx0 = left;
  *fx1 = right;
}
}  // namespace

const char* const fontSlotFaces[11] = {"KFF-Standard", "KFF-Italic", "KFF-Sub-script", "KFF-Super-script",
                                       "KFF-Strikeout", "KFF-Greek", "KFF-l-graphic", "KFF-b-graphic",
                                       "KFF-Gothic", "KFF-Script", "KFF-Small-caps"};

void gioPaintCaretOff() {
  // Read before hiding, since afterwards the count would no longer tell the earlier state.
  paintCaretWasShown = gioCaretShownCount > 0;
  if (scrCurShape != 0 && gioCurrent) gioCaretHideAll(gioCurrent->hwnd);
}

void gioPaintCaretOn() {
  // A caret that was already hidden before gioPaintCaretOff stays hidden.
  if (scrCurShape != 0 && gioCurrent && paintCaretWasShown) gioCaretShowOnce(gioCurrent->hwnd);
}

// Takes the slot from the style's low bits, makes its font on first use and selects it for the
// current window. Without a window only the style and slot are remembered.
void gioStyleSelect(int style) {
  GioWindow* w = gioCurrent;
  int n = style & 15;
  gioStyleCurrent = style;
  // Slots end at 10, so 11 to 15 use the base font.
  if (n > 10) n = 0;
  FontSlot* s = gioFontSlots[n];
  if (!s && n > 0 && w) s = paintSlotMake(w, n);
  if (!s) s = gioFontSlots[0];
  if (!s) n = 0;
  gioSlotCurrent = n;
  if (!w || !s) return;
  if (w->windc) hostSelectFont(w->windc, s->font);
  if (w->shadowdc) hostSelectFont(w->shadowdc, s->font);
  // Both fields change together, so the next gioTextDraw sees nothing to reselect.
  w->font = w->selfont = s->font;
  // gioTextDraw reads this to decide whether the text goes through the output table.
  if (gioApp) gioApp->charset = s->charset;
}

namespace {
// Keeps one font per kind and replaces it when the current window's cell size differs; 8 by 16 is
// used without a window. A failed creation leaves null, so the next call tries again.
HostFont* paintFixedFont(int which) {
  GioWindow* w = gioCurrent;
  int cw = w ? w->cellwidth : 8, ch = w ? w->cellheight : 16;
  // A reference, so the new font is stored straight into the cache.
  HostFont*& f = paintFixedFonts[which];
  if (f && paintFixedW[which] == cw && paintFixedH[which] == ch) return f;
  if (f) hostDeleteFont(f);
  HostFontDesc d{};
  d.height = ch;
  d.width = cw;
  d.weight = 400;
  d.charset = which == 0 ? HOST_CHARSET_OEM : HOST_CHARSET_ANSI;
  d.pitchFamily = HOST_PITCH_FIXED | HOST_FAMILY_MODERN;
  std::snprintf(d.face, sizeof d.face, "%s", "DejaVu Sans Mono");
  f = hostCreateFont(&d);
  paintFixedW[which] = cw;
  paintFixedH[which] = ch;
  return f;
}
}  // namespace

HostFont* gioGraphicFont() { return paintFixedFont(0); }
HostFont* gioFixedTextFont() { return paintFixedFont(1); }

// Splits the text into stretches of graphic codes and of other characters, each drawn with its own
// font. Two letters, two graphic codes and a letter make three calls, starting at cells 0, 2 and
// 4.
void gioCellText(HostDc* dc, int x, int y, const char* text, int n, int cellw, int cellh) {
  // Setting the mode answers the previous one; the next line puts that back, so the pair only
  // reads it.
  int opaque = hostSetBkMode(dc, HOST_BK_OPAQUE);
  hostSetBkMode(dc, opaque);
  uint32_t opts = HOST_ETO_CLIPPED | (opaque == HOST_BK_OPAQUE ? HOST_ETO_OPAQUE : 0);
  for (int i = 0; i < n;) {
    bool graphic = gioIsGraphicCode(static_cast<uint8_t>(text[i]));
    int j = i + 1;
    while (j < n && gioIsGraphicCode(static_cast<uint8_t>(text[j])) == graphic) ++j;
    // Clipping to the stretch's cells keeps wide glyphs off their neighbours.
    HostRect clip = {x + i * cellw, y, x + j * cellw, y + cellh};
    HostFont* old = nullptr;
    HostFont* gf = graphic ? gioGraphicFont() : nullptr;
    if (gf) old = hostSelectFont(dc, gf);
    hostTextOutEx(dc, x + i * cellw, y, opts, &clip, text + i, j - i);
    if (gf) hostSelectFont(dc, old);
    i = j;
  }
}

void gioTextCells(HostDc* dc, int x, int y, const char* text, int n) {
  GioWindow* w = gioCurrent;
  if (!dc || !w || n <= 0) return;
  if (gioModernLook) ++x, ++y;
  gioCellText(dc, x, y, text, n, w->cellwidth, w->cellheight);
}

void gioKeywordText(HostDc* dc, int x, int y, const char* text, int n, uint32_t colour) {
  if (gioKeywordColour && gioKeywordPainter) gioKeywordPainter(dc, x, y, text, n, colour);
  else gioTextCells(dc, x, y, text, n);
}

void gioTextDraw(const char* text, int n, int x, int y, uint32_t bg, uint32_t fg) {
  GioWindow* w = gioCurrent;
  if (!w || !w->windc || n <= 0) {
    // The alignment is used up even when nothing can be drawn, so it can't leak into a later run.
    gioTextAlign = GIO_ALIGN_LEFT;
    return;
  }
  int xg = x + w->gridx, yg = y + w->gridy;
  gioPaintCaretOff();
  if (!gioModernLook) gioClipOff();
  const char* t = text;
  // OEM fonts take the bytes as they are; for others a translated copy is made and the caller's
  // text stays unchanged.
  if (gioApp && gioApp->charset != HOST_CHARSET_OEM) {
    if (static_cast<int>(paintWork.size()) < n) paintWork.resize(n);
    for (int i = 0; i < n; ++i) paintWork[i] = static_cast<char>(gioOutCharTable[static_cast<uint8_t>(text[i])]);
    t = paintWork.data();
  }
  // gioGfxText leaves its graphics font selected; this brings the text font back.
  if (w->selfont != w->font) paintSelectBoth(w, w->font);
  if (!gioModernLook) {
    paintColours(w->windc, bg, fg);
    gioTextCells(w->windc, w->areax + xg, w->areay + yg, t, n);
    paintEffects(w, w->windc, w->areax + xg, w->areay + yg, t, n, fg);
    // The off-screen copy starts at the area's origin, so areax and areay are left out here.
    if (w->shadowdc) {
      paintColours(w->shadowdc, bg, fg);
      gioTextCells(w->shadowdc, xg, yg, t, n);
      paintEffects(w, w->shadowdc, xg, yg, t, n, fg);
    }
    gioClipOn();
  } else {
    // Drawn once in the off-screen copy (or the scratch context) and copied.
    HostDc* dc = w->shadowdc ? w->shadowdc : paintScratchDc(w);
    // Without a scratch context the run is not drawn, but caret and alignment are still put back
    // below.
    if (dc) {
      int fx0 = xg, fx1 = xg;
      paintModernRun(w, dc, t, n, xg, yg, bg, fg, &fx0, &fx1);
      // Overlong centred or right-aligned text can begin left of the area; the copy starts at its
      // edge.
      if (fx0 < 0) fx0 = 0;
      if (fx1 > fx0)
        hostBitBlt(w->windc, w->areax + fx0, w->areay + yg, fx1 - fx0 + 1, w->cellheight + 1, dc, fx0, yg,
                   HOST_ROP_SRCCOPY);
    }
  }
  gioPaintCaretOn();
  gioTextAlign = GIO_ALIGN_LEFT;
}

// Here y is the baseline: with an ascent of 12 and y 100 the glyphs' top is at 88. Coordinates
// count from the area's origin, without the grid offset.
void gioGfxText(const char* text, int n, int x, int y, uint32_t colour) {
  GioWindow* w = gioCurrent;
  HostFont* f = gioGfxFont;
  if (!w || !f || !text || n <= 0) return;
  w->gfxfont = f;
  paintSelectBoth(w, f);
  HostFontMetrics m{};
  hostFontMetrics(f, &m);
  int ext = 0, ht = 0;
  hostTextExtent(w->windc ? w->windc : w->shadowdc, text, n, &ext, &ht);
  int neg = static_cast<int32_t>(colour) < 0;
  HostDc* dcs[2] = {w->shadowdc, w->windc};
  int offx[2] = {0, w->areax}, offy[2] = {0, w->areay};
  for (int i = 0; i < 2; ++i) {
    HostDc* dc = dcs[i];
    if (!dc) continue;
    int px = x + offx[i], py = y - m.ascent + offy[i];
    HostRect clip = {px, py, px + ext, py + m.height};
    hostSetBkMode(dc, HOST_BK_TRANSPARENT);
    hostSetTextColour(dc, gioColourRef(colour));
    if (neg) {
      // Exclusive or: draw the glyphs into a mask and combine.
      HostDc* mdc = hostCreateMemDc();
      // At least one pixel each way, so an empty extent still asks for a valid bitmap.
      HostBitmap* mb = hostCreateBitmap(ext > 0 ? ext : 1, m.height > 0 ? m.height : 1);
      if (mdc && mb) {
        HostBitmap* ob = hostSelectBitmap(mdc, mb);
        hostSelectFont(mdc, f);
        hostSetBkMode(mdc, HOST_BK_TRANSPARENT);
        hostSetTextColour(mdc, gioColourRef(colour));
        hostTextOut(mdc, 0, 0, text, n);
        // Combining the same text a second time at the same place takes it away again.
        hostBitBlt(dc, px, py, ext, m.height, mdc, 0, 0, HOST_ROP_SRCINVERT);
        // Font and bitmap leave the context before either is deleted.
        hostSelectFont(mdc, nullptr);
        hostSelectBitmap(mdc, ob);
      }
      if (mb) hostDeleteBitmap(mb);
      if (mdc) hostDeleteDc(mdc);
    } else {
      hostTextOutEx(dc, px, py, HOST_ETO_CLIPPED, &clip, text, n);
    }
  }
}

// The corners may come in either order. A negative colour inverts the area, so repeating the call
// restores it.
void gioFillRect(int x1, int y1, int x2, int y2, uint32_t colour) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // A nonzero coordmode means the coordinates already count from the area's origin; otherwise the
  // grid offset is added.
  int tx = w->coordmode ? 0 : w->gridx, ty = w->coordmode ? 0 : w->gridy;
  gioDebugLog("win %d mode %d tdx %d tdy %d :: %d %d %d %d", w->id, w->coordmode, tx, ty, x1, y1, x2, y2);
  HostRect r = {x1 + tx, y1 + ty, x2 + tx, y2 + ty};
  int neg = static_cast<int32_t>(colour) < 0;
  HostDc* dcs[2] = {w->shadowdc, w->windc};
  int offx[2] = {0, w->areax}, offy[2] = {0, w->areay};
  for (int i = 0; i < 2; ++i) {
    HostDc* dc = dcs[i];
    if (!dc) continue;
    HostRect d = {r.left + offx[i], r.top + offy[i], r.right + offx[i], r.bottom + offy[i]};
    if (neg) {
      HostBrush* b = gioBrush(dc, colour);
      HostBrush* old = hostSelectBrush(dc, b);
      hostBitBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, nullptr, 0, 0, HOST_ROP_PATINVERT);
      hostSelectBrush(dc, old);
    } else {
      hostFillRect(dc, &d, gioBrush(dc, colour));
    }
  }
}

void gioFillRectCells(int x1, int y1, int x2, int y2, uint32_t colour) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  // Guards the division that turns pixels into cells: with cells 8 wide, pixels 0 to 79 become
  // columns 0 to 9.
  if (w->cellwidth > 0 && w->cellheight > 0)
    scrDispObjRedraw(x1 / w->cellwidth, y1 / w->cellheight, x2 / w->cellwidth, y2 / w->cellheight);
  gioPaintCaretOff();
  gioClipOff();
  gioFillRect(x1, y1, x2, y2, colour);
  gioClipOn();
  gioPaintCaretOn();
}

void gioClipOff() {
  GioWindow* w = gioCurrent;
  if (!w) return;
  if (w->windc) hostSetClipRect(w->windc, nullptr);
  if (w->shadowdc) hostSetClipRect(w->shadowdc, nullptr);
}

void gioClipOn() {
  GioWindow* w = gioCurrent;
  if (!w) return;
  // A context without a clip rectangle of its own stays unclipped.
  if (w->windc && w->cliprgn) hostSetClipRect(w->windc, w->cliprgn);
  if (w->shadowdc && w->shadowcliprgn) hostSetClipRect(w->shadowdc, w->shadowcliprgn);
}

// Moves a rectangle of the area by dx, dy. With an off-screen copy the move happens there, the
// uncovered strip is filled and the result copied to the window; otherwise the window's own pixels
// move.
void gioAreaScroll(int x, int y, int width, int height, int dx, int dy, uint32_t fill) {
  GioWindow* w = gioCurrent;
  if (!w || width <= 0 || height <= 0) return;
  // Paint requests waiting for any window are answered first, so the pixels
  // moved are current.
  for (GioWindow* o = gioFirstWindow; o; o = o->next) hostUpdateWindow(o->hwnd);
  HostRect r = {x, y, x + width, y + height};
  if (w->shadowdc) {
    HostRect unc{};
    hostScrollDc(w->shadowdc, dx, dy, &r, &unc);
    if (unc.right > unc.left && unc.bottom > unc.top) hostFillRect(w->shadowdc, &unc, gioBrush(w->shadowdc, fill));
    if (w->windc)
      hostBitBlt(w->windc, x + w->areax, y + w->areay, width, height, w->shadowdc, x, y, HOST_ROP_SRCCOPY);
  } else if (w->windc) {
    HostRect wr = {x + w->areax, y + w->areay, x + w->areax + width, y + w->areay + height};
    HostRect unc{};
    hostScrollDc(w->windc, dx, dy, &wr, &unc);
    // With no copy to draw from, the uncovered strip is left to a later paint request, and fill is
    // not used.
    if (unc.right > unc.left && unc.bottom > unc.top) hostInvalidate(w->hwnd, &unc, 0);
  }
}

void gioScrollPixels(int x, int y, int width, int height, int dx, int dy, uint32_t fill) {
  GioWindow* w = gioCurrent;
  if (!w) return;
  if (!w->coordmode) x += w->gridx, y += w->gridy;
  gioPaintCaretOff();
  gioAreaScroll(x, y, width, height, dx, dy, fill);
  gioPaintCaretOn();
}

// Releases what is kept between calls and clears the pointers, so a second call does no harm and
// later drawing makes the objects anew.
void gioPaintReset() {
  for (int i = 0; i < 2; ++i) {
    if (paintFixedFonts[i]) hostDeleteFont(paintFixedFonts[i]);
    paintFixedFonts[i] = nullptr;
    paintFixedW[i] = paintFixedH[i] = 0;
  }
  if (paintScratch) {
    // The scratch bitmap must leave the context before it is deleted below.
    hostSelectBitmap(paintScratch, paintScratchOld);
    hostDeleteDc(paintScratch);
  }
  if (paintScratchBmp) hostDeleteBitmap(paintScratchBmp);
  paintScratch = nullptr;
  paintScratchBmp = nullptr;
  // Swapping with an empty vector gives the memory back, which clear would not promise.
  std::vector<char>().swap(paintWork);
  gioTextAlign = GIO_ALIGN_LEFT;
  gioSelStart = gioSelEnd = 0;
  gioStyleCurrent = gioSlotCurrent = 0;
}
