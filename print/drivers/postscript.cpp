// The PostScript printer's page hook and graphics device. Page positions are
// printer dots with the origin at the page's top left and y down (the page
// set-up "pg" of the prologue makes it so); a picture draws with y up inside
// its box. Font names from a description are user-editable: every character
// outside the name set is escaped, so no name can break the job's syntax.
#include "print/drivers/postscript.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "platform/colour.h"
#include "print/base/driver.h"
#include "print/drivers/family.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/base/port.h"
#include "print/drivers/raster.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"

namespace {

// A colour as the driver keeps it: red, green, blue (direct colour), an
// index (indexed colour) or a grey level 0 (black) to 16 (white) in byte 0.
struct PsColour {
  uint8_t b[6];
};

struct PsState {
  PsColour fg, bg;
  PsColour line, fill, aux;
  PsColour last;      // the last colour sent
  int sent;           // a colour was sent since the last clip change
  int fillStyle;      // 1 solid
  int fillIndex;      // mapped hatch index
  int16_t refX, refY;
  int transparent;
  int16_t clip[4];
  int clipOn;
  int direct;         // direct colour (gd_get_colour_caps)
  int turns;          // quarter turns of the picture
  int16_t width, height;  // the picture's box
};
PsState ps;

uint8_t psDefined[32];  // fonts defined in this file
uint8_t psListed[32];   // fonts for the document font list
int psPage;             // pages begun in this job

bool psSetHas(const uint8_t* set, int n) { return n >= 0 && n < 256 && (set[n / 8] >> (7 - n % 8)) & 1; }
void psSetPut(uint8_t* set, int n, bool on) {
  if (n < 0 || n >= 256) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (7 - n % 8));
  set[n / 8] = static_cast<uint8_t>(on ? set[n / 8] | bit : set[n / 8] & ~bit);
}

bool psOneColour() { return !prDesc || !prDesc->pd_pens || prDesc->pd_pens->pt_kind == 1; }

// The pen table's red, green and blue percentages of an index (0 outside it).
const uint16_t* psPen(int index) {
  static const uint16_t none[4] = {0, 0, 0, 0};
  const PrPenTable* t = prDesc ? prDesc->pd_pens : nullptr;
  if (!t || !t->pt_pens || index < 0 || index >= t->pt_count) return none;
  return t->pt_pens[index];
}

// A percentage as the colour operator takes it: "1", or "0." and two digits.
void psPercent(char* out, size_t size, int p) {
  if (p >= 100) std::snprintf(out, size, "1");
  else std::snprintf(out, size, "0.%02d", p < 0 ? 0 : p);
}

void psSendColour(const PsColour& c) {
  if (ps.sent) {
    const bool same = ps.direct ? std::memcmp(c.b, ps.last.b, 3) == 0 : c.b[0] == ps.last.b[0];
    if (same) return;
  }
  if (psOneColour()) {
    psPrintf("%f g", c.b[0] / 16.0);
  } else {
    int p[3];
    if (ps.direct) {
      for (int i = 0; i < 3; ++i) p[i] = c.b[i] * 100 / 255;
    } else {
      const uint16_t* pen = psPen(c.b[0]);
      for (int i = 0; i < 3; ++i) p[i] = pen[1 + i];
    }
    char r[8], g[8], b[8];
    psPercent(r, sizeof r, p[0]);
    psPercent(g, sizeof g, p[1]);
    psPercent(b, sizeof b, p[2]);
    psPrintf("%s %s %s c", r, g, b);
  }
  ps.last = c;
  ps.sent = 1;
}

PsColour psColourOf(int c1, int c2, int c3) {
  PsColour c{};
  c.b[0] = static_cast<uint8_t>(c1);
  c.b[1] = static_cast<uint8_t>(c2);
  c.b[2] = static_cast<uint8_t>(c3);
  return c;
}

// ---------------------------------------------------------------------------
// Device slots

int psNothing() { return 0; }
int psClear(int, int, int, int, int, int) { return 0; }
int psColoursSpare(int, int, ColourRec*) { return 0; }
int psSpare21(int) { return 0; }
int32_t psReadPixel(int, int) { return 0; }
int psNoRotation(int) { return 0; }

int psLine(int x0, int y0, int x1, int y1) {
  psSendColour(psOneColour() ? ps.fg : ps.line);
  psPrintf("%d %d %d %d v", x0, y0, x1, y1);
  return 1;
}

int psGetColours(int first, int count, ColourRec* out) {
  if (!out || first < 0 || count < 0 || first + count > 16) return 0;
  for (int i = first; i < first + count; ++i)
    out[i] = ColourRec{gioReferenceColours[i][0], gioReferenceColours[i][1], gioReferenceColours[i][2], 1, 0};
  return 1;
}

int psGetCaps(int16_t* out) {
  static const int16_t caps[GD_CAPS] = {2, 2, 1, -10, 6, 0};
  return gdBlockCopy(out, caps, GD_CAPS);
}

int psGetColourCaps(int16_t* out) {
  int16_t caps[GD_COLOUR_CAPS] = {16, 0, 0, 0, 0, 0, 2, 0};
  if (psOneColour()) {
    caps[1] = 2;
    caps[2] = 17;
    caps[3] = 0;
    caps[7] = 1;
  } else {
    caps[1] = 16;
    caps[2] = 1;
    caps[3] = (SysSettings[SET_GRAPHICS] & GFX_DIRECT_METAFILE) ? GD_MODEL_DIRECT : 0;
  }
  ps.direct = caps[3] == GD_MODEL_DIRECT;
  return gdBlockCopy(out, caps, GD_COLOUR_CAPS);
}

int psGetDescription(int16_t* out) {
  int hres = prDesc && prDesc->pd_hres ? prDesc->pd_hres : 300;
  int vres = prDesc && prDesc->pd_vres ? prDesc->pd_vres : 300;
  if (prDesc && prDesc->pd_orient != 3) {
    const int t = hres;
    hres = vres;
    vres = t;
  }
  const int16_t d[GD_DESCRIPTION] = {0, 1, 1, 0, 0, 0,
                                     static_cast<int16_t>(ps.width - 1), static_cast<int16_t>(ps.height - 1),
                                     static_cast<int16_t>(ps.width * 1270L / hres),
                                     static_cast<int16_t>(ps.height * 1270L / vres), 0};
  return gdBlockCopy(out, d, GD_DESCRIPTION);
}

int psSetAuxColour(int c1, int c2, int c3) {
  ps.aux = psColourOf(c1, c2, c3);
  return 1;
}
int psSetFillColour(int c1, int c2, int c3) {
  ps.fill = psColourOf(c1, c2, c3);
  return 1;
}
int psSetLineColour(int c1, int c2, int c3) {
  ps.line = psColourOf(c1, c2, c3);
  return 1;
}

int psSetClipRect(int x0, int y0, int x1, int y1) {
  ps.clip[0] = static_cast<int16_t>(x0);
  ps.clip[1] = static_cast<int16_t>(y0);
  ps.clip[2] = static_cast<int16_t>(x1);
  ps.clip[3] = static_cast<int16_t>(y1);
  // Back to the state saved when the picture began, so clips never pile up.
  prSendLine("grestore");
  prSendLine("gsave");
  ps.sent = 0;
  if (ps.clipOn) {
    prSendLine("newpath");
    psPrintf("%d %d m", x0, y0);
    psPrintf("%d %d l", x1, y0);
    psPrintf("%d %d l", x1, y1);
    psPrintf("%d %d l", x0, y1);
    prSendLine("closepath");
    prSendLine("clip");
  }
  return 1;
}

int psSetClipMode(int on) {
  ps.clipOn = on;
  return psSetClipRect(ps.clip[0], ps.clip[1], ps.clip[2], ps.clip[3]);
}

int psSetFillIndex(int i) {
  int m = i >= 1 ? i - 1 : 5 - i;
  if ((ps.turns & 1) && m >= 0 && m <= 15) {
    // Turned a quarter: each direction becomes the other of its pair.
    static const int8_t swap[16] = {1, 0, 3, 2, 4, 5, 7, 6, 9, 8, 10, 11, 13, 12, 15, 14};
    m = swap[m];
  }
  ps.fillIndex = m;
  return 1;
}

int psSetFillStyle(int style) {
  ps.fillStyle = style;
  return 1;
}
int psSetFillRef(int x, int y) {
  ps.refX = static_cast<int16_t>(x);
  ps.refY = static_cast<int16_t>(y);
  return 1;
}
int psSetTransparency(int flag) {
  ps.transparent = flag;
  return 1;
}

int psFillSlot(int count, GdPoint* points, void*) {
  psFillPolygon(count, points);
  return 1;
}

// The hatch lines of the 16 mapped indexes: angle, dashed, diagonal spacing.
struct PsHatchLine {
  int16_t angle;
  uint8_t dashed, diagonal;
};
struct PsHatch {
  uint8_t count;
  PsHatchLine lines[2];
};
const PsHatch kHatches[16] = {
    {1, {{0, 0, 0}}},                  // 0  horizontal
    {1, {{270, 0, 0}}},                // 1  vertical
    {1, {{225, 0, 1}}},                // 2  one diagonal
    {1, {{315, 0, 1}}},                // 3  the other
    {2, {{0, 0, 0}, {270, 0, 0}}},     // 4  cross
    {2, {{225, 0, 1}, {315, 0, 1}}},   // 5  diagonal cross
    {1, {{0, 1, 0}}},                  // 6  the same, dashed
    {1, {{270, 1, 0}}},                // 7
    {1, {{225, 1, 1}}},                // 8
    {1, {{315, 1, 1}}},                // 9
    {2, {{0, 1, 0}, {270, 1, 0}}},     // 10
    {2, {{225, 1, 1}, {315, 1, 1}}},   // 11
    {2, {{270, 0, 0}, {225, 0, 1}}},   // 12
    {2, {{0, 0, 0}, {315, 0, 1}}},     // 13
    {2, {{0, 0, 0}, {225, 0, 1}}},     // 14
    {2, {{270, 0, 0}, {315, 0, 1}}},   // 15
};

// ---------------------------------------------------------------------------
// Font names

// A character that may stand in a name as it is.
bool psNameChar(uint8_t c) { return c > 32 && c < 127 && !std::strchr("()<>[]{}/%\\#", c); }

// The name inside a string: others as backslash and three octal digits.
void psSendNameString(const CStr* name) {
  char esc[8];
  for (int i = 0; i < cstrLen(name); ++i) {
    const uint8_t c = cstrBytes(name)[i];
    if (psNameChar(c)) {
      prPutByte(c);
    } else {
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      prSendString(esc);
    }
  }
}

// The name as a literal name: others as "#" and two hexadecimal digits, which
// a printer reads as part of a name, never as syntax.
void psSendNameLiteral(const CStr* name) {
  char esc[8];
  for (int i = 0; i < cstrLen(name); ++i) {
    const uint8_t c = cstrBytes(name)[i];
    if (psNameChar(c)) {
      prPutByte(c);
    } else {
      std::snprintf(esc, sizeof esc, "#%02X", c);
      prSendString(esc);
    }
  }
}

// The PostScript name of a font: the first string of its select pair.
const CStr* psFontName(const PrFont* f) {
  const auto* pair = f ? static_cast<const PrStrPair*>(f->pf_seq) : nullptr;
  return pair && pair->ps_on && cstrLen(pair->ps_on) ? pair->ps_on : nullptr;
}

bool psSymbolName(const CStr* name) {
  char text[80];
  const int n = cstrLen(name) < 79 ? cstrLen(name) : 79;
  std::memcpy(text, cstrBytes(name), static_cast<size_t>(n));
  text[n] = '\0';
  return std::strstr(text, "Symbol") || std::strstr(text, "Dingbat");
}

void psSlotRelease(int i) {
  PrFont*& f = prDesc->pd_slots[i];
  if (!f) return;
  if (prCurFont == f) prCurFont = nullptr;
  prFontRelease(f);
  std::free(f);  // slots are allocated by font matching
  f = nullptr;
}

void psCharOut(int c) { psPutChar(c); }

// ---------------------------------------------------------------------------
// The page hook's requests

int psOpen(const char* dest) {
  prHeadReset();
  psReset();
  psFontSetsClear();
  psPage = 0;
  if (!prFamilyOpenPort(dest, 0)) return PR_NO_PRINTER;
  const int r = prSendPrologue();
  if (r < 0) {
    prOutputReset();
    prOutClose(0);
  }
  return r;
}

// The page set-up: the size in points, one unit a dot, origin top left, y
// down; offset by the margins when the description measures from them.
void psBeginPage() {
  ++psPage;
  psPrintf("%%%%Page: %d %d", psPage, psPage);
  const PrinterDesc* d = prDesc;
  const int hres = d->pd_hres ? d->pd_hres : 300, vres = d->pd_vres ? d->pd_vres : 300;
  // The sheet in points, portrait: the page as presented is dotsWide across
  // and dotsHigh down, turned a quarter in landscape.
  const bool landscape = d->pd_orient == 4;
  const double across = prCurPaper.pp_dotsWide * 72.0 / hres, down = prCurPaper.pp_dotsHigh * 72.0 / vres;
  const double w = landscape ? down : across, h = landscape ? across : down;
  const int left = d->pd_xrel_margin ? prCurPaper.pp_left : 0, top = d->pd_yrel_margin ? prCurPaper.pp_top : 0;
  psPrintf("%.2f %.2f %d %d %s %d %d pg", w, h, hres, vres, landscape ? "true" : "false", left, top);
  // A new page starts with the default font state: select again.
  prCurFont = nullptr;
  prLastTextColour = 0xFFFF;
}

// The text of a run record and its length.
void psRunText(int request, void* record, const uint8_t** text, int* length, int* slot) {
  if (request == PRQ_TEXT_JUST) {
    auto* run = static_cast<PrJustRun*>(record);
    *text = reinterpret_cast<const uint8_t*>(run->text);
    *length = run->length ? run->length : static_cast<int>(std::strlen(run->text));
    *slot = run->slot;
  } else {
    auto* run = static_cast<PrTextRun*>(record);
    *text = reinterpret_cast<const uint8_t*>(run->text);
    *length = run->length ? run->length : static_cast<int>(std::strlen(run->text));
    *slot = run->slot;
  }
}

int psCharWidth(const PrFont* f, uint8_t c) { return f->pf_widths ? f->pf_widths[c] : f->pf_advance; }

// A run in a font-file font: a text object printed at once.
int psTextObject(int request, const uint8_t* text, int length, const PrFont* font) {
  const auto* just = request == PRQ_TEXT_JUST ? static_cast<const PrJustRun*>(prCurRecord) : nullptr;
  const unsigned width = prStringWidth(just ? 8 : 7, text, length, font, just ? just->blank : 0, just ? just->extra : 0);
  char* copy = static_cast<char*>(memAlloc(static_cast<size_t>(length) + 1));
  if (!copy) return PR_NO_MEMORY;
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  PrGraphic gr{};
  prTextObjectFill(&gr, static_cast<int>(width), font, 0);
  gr.gr_text = copy;
  gr.gr_pens = prDesc->pd_pens;
  const int r = gr.gr_width && gr.gr_height ? psRasterObject(&gr) : 0;
  memFree(&gr.gr_buf);
  memFree(&copy);
  return r;
}

// One piece of text at a baseline position.
// Each byte as psPutChar writes it in a string: its length and bytes.
struct PsEscaped {
  uint8_t length;
  uint8_t bytes[4];
};

const PsEscaped* psEscapes() {
  static const PsEscaped* const table = [] {
    static PsEscaped t[256];
    for (int c = 0; c < 256; ++c) {
      PsEscaped& e = t[c];
      if (c >= 128) {
        e = PsEscaped{4, {'\\', static_cast<uint8_t>('0' + (c >> 6)), static_cast<uint8_t>('0' + ((c >> 3) & 7)),
                          static_cast<uint8_t>('0' + (c & 7))}};
      } else if (c == '(' || c == ')' || c == '\\') {
        e = PsEscaped{2, {'\\', static_cast<uint8_t>(c), 0, 0}};
      } else {
        e = PsEscaped{1, {static_cast<uint8_t>(c), 0, 0, 0}};
      }
    }
    return t;
  }();
  return table;
}

// The string's bytes are escaped as psPutChar escapes them, a block at a
// time: a terminal's print requests bring megabytes of text through here.
// A number in decimal at out; the count of its characters.
size_t psDecimal(int v, uint8_t* out) {
  char digits[12];
  size_t k = 0;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  size_t n = 0;
  if (v < 0) out[n++] = '-';
  while (k) out[n++] = static_cast<uint8_t>(digits[--k]);
  return n;
}

void psShow(int x, int y, const uint8_t* text, int length) {
  // "x y m (" as the printf of "%d %d m (" writes it, made here: one
  // comes for every run a terminal's printer controller prints.
  uint8_t head[32];
  size_t h = psDecimal(x, head);
  head[h++] = ' ';
  h += psDecimal(y, head + h);
  std::memcpy(head + h, " m (", 4);
  prSendBytes(head, static_cast<int>(h + 4));
  const PsEscaped* escapes = psEscapes();
  uint8_t out[1024];
  size_t n = 0;
  for (int i = 0; i < length; ++i) {
    if (n > sizeof out - 4) {
      prPutBytes(out, static_cast<int>(n));
      n = 0;
    }
    const PsEscaped& e = escapes[text[i]];
    std::memcpy(out + n, e.bytes, 4);
    n += e.length;
  }
  prPutBytes(out, static_cast<int>(n));
  prSendLine(") s");
}

// Underline and double underline as bars below the baseline, strike-through
// above it, as the page text of the byte printers places them.
void psDecorations(const PrFont* f, int x, int y, int width) {
  if (width <= 0) return;
  auto bar = [&](int y0, int thick) {
    psPrintf("%d %d %d %d rf", x, y0, x + width - 1, y0 + (thick > 0 ? thick : 1) - 1);
  };
  if (f->pf_flags & FI_UNDERLINE) bar(y + f->pf_ul_pos, f->pf_ul_thick);
  if (f->pf_flags & FI_DUNDERLINE) {
    bar(y + f->pf_dul_pos1, f->pf_dul_thick);
    bar(y + f->pf_dul_pos2, f->pf_dul_thick);
  }
  if (f->pf_flags & FI_STRIKE) bar(y - f->pf_strike_pos, f->pf_strike_thick);
}

int psText(int request, void* record) {
  const int fit = prFitToPage();
  if (fit == PR_OUTSIDE) return fit;
  const uint8_t* text;
  int length, slot;
  psRunText(request, record, &text, &length, &slot);
  const PrFont* font = prSlotFont(slot);
  if (!font) return PR_EMPTY_SLOT;
  if (font->pf_kind == 5 || font->pf_kind == 6) return psTextObject(request, text, length, font);
  psSelectFont(slot);
  if (font->pf_kind == 2 && psFontName(font)) psFontListedSet(font->pf_slot);
  if (length <= 0) return 0;
  int width = 0;
  if (request != PRQ_TEXT_JUST) {
    const auto* run = static_cast<const PrTextRun*>(record);
    psShow(run->x, run->y, text, length);
    for (int i = 0; i < length; ++i) width += psCharWidth(font, text[i]);
    psDecorations(font, run->x, run->y, width);
    return 0;
  }
  // Word by word; each blank is the run's blank width, one dot wider (or
  // narrower) while extra dots remain.
  const auto* run = static_cast<const PrJustRun*>(record);
  int x = run->x, extra = run->extra;
  for (int i = 0; i < length;) {
    if (text[i] == ' ') {
      int w = run->blank;
      if (extra > 0) ++w, --extra;
      else if (extra < 0) --w, ++extra;
      x += w;
      ++i;
      continue;
    }
    int j = i, w = 0;
    while (j < length && text[j] != ' ') w += psCharWidth(font, text[j++]);
    psShow(x, run->y, text + i, j - i);
    x += w;
    i = j;
  }
  psDecorations(font, run->x, run->y, x - run->x);
  return 0;
}

int psRule(PrRule* rule) {
  const int fit = prFitToPage();
  if (fit == PR_OUTSIDE) return fit;
  psSetTextColour(rule->colour & 0xF);
  const int x0 = rule->x0 < rule->x1 ? rule->x0 : rule->x1, x1 = rule->x0 < rule->x1 ? rule->x1 : rule->x0;
  const int y0 = rule->y0 < rule->y1 ? rule->y0 : rule->y1, y1 = rule->y0 < rule->y1 ? rule->y1 : rule->y0;
  psPrintf("%d %d %d %d rf", x0, y0, x1, y1);
  return fit;
}

int psBox(PrBox* box) {
  const int fit = prFitToPage();
  if (fit == PR_OUTSIDE) return fit;
  const int x0 = box->x0 < box->x1 ? box->x0 : box->x1, x1 = box->x0 < box->x1 ? box->x1 : box->x0;
  const int y0 = box->y0 < box->y1 ? box->y0 : box->y1, y1 = box->y0 < box->y1 ? box->y1 : box->y0;
  if (box->fill != 1) {
    psPrintf("%d %d %d %d %d %d ro", x0, y0, x1, y1, prDesc->pd_hrule_dots ? prDesc->pd_hrule_dots : 1,
             prDesc->pd_vrule_dots ? prDesc->pd_vrule_dots : 1);
  } else if (box->shade == 1) {
    // Light grey, a step darker for each level of the shade depth.
    const int depth = box->depth < 0 ? 0 : box->depth > 2 ? 2 : box->depth;
    psPrintf("%d %d %d %d %.2f rg", x0, y0, x1, y1, 0.9 - 0.1 * depth);
  } else if (box->shade == 2) {
    psPrintf("%d %d %d %d 0.6 rg", x0, y0, x1, y1);
  } else {
    psPrintf("%d %d %d %d %f rh", x0, y0, x1, y1, prDesc->pd_hres * 20 / 300.0);
  }
  return fit;
}

// The page's end, the font list, the trailer and the port.
int psClose() {
  PrinterDesc* d = prDesc;
  // A job closed with its last page open (the file manager's print does so)
  // prints that page.
  if (d->pd_state == PRS_PAGE && !prAbortFlag && !prStopFlag) prSendLine("showpage");
  if (!prAbortFlag) prSendLine("%%Trailer");
  psDocumentFonts();
  if (!prAbortFlag) prSendTrailer();
  prCurFont = nullptr;
  const int deliver = prAbortFlag ? 0 : 1;
  prOutputReset();
  if (prOutIsOpen()) prOutClose(deliver);
  return 0;
}

int psRequest(int request, void* record) {
  PrinterDesc* d = prDesc;
  switch (request) {
    case PRQ_OPEN: return psOpen(static_cast<const char*>(record));
    case PRQ_PAPER: {
      auto* paper = static_cast<PaperRec*>(record);
      if (!paper) return 0;
      // The paper routine's answer is the hook's: 4 when it replaced a part.
      const int r = paperSetForJob(paper);
      psSetOrientation(paper->pp_orient);
      if (r < 0) {
        // The job cannot go on and its callers do not close it: no file.
        prOutputReset();
        if (prOutIsOpen()) prOutClose(0);
      }
      return r;
    }
    case PRQ_BEGIN_PAGE: psBeginPage(); return 0;
    case PRQ_FONT:
      if (record) prSlotSetFont(static_cast<const PrFont*>(record));
      return 0;
    case PRQ_TEXT_AT:
    case PRQ_TEXT_JUST: return record ? psText(request, record) : 0;
    case PRQ_PICTURE: return record ? psDrawPicture() : 0;
    case PRQ_RULE: return record ? psRule(static_cast<PrRule*>(record)) : 0;
    case PRQ_BOX: return record ? psBox(static_cast<PrBox*>(record)) : 0;
    case PRQ_END_PAGE: prSendLine("showpage"); return 0;
    case PRQ_CLOSE: return d ? psClose() : 0;
    default: return 0;
  }
}

}  // namespace

GdDriver psDriver = {
    psClear,           psNothing,         psLine,          nullptr,          nullptr,           psGetColours,
    psGetCaps,         psGetColourCaps,   psColoursSpare,  psGetDescription, psNothing,         psSetAuxColour,
    psSetClipMode,     psSetClipRect,     psNothing,       psSetFillColour,  psSetFillIndex,    psSetFillStyle,
    psSetFillRef,      nullptr,           psSetLineColour, psSpare21,        nullptr,           psSetTransparency,
    psNothing,         nullptr,           nullptr,         psReadPixel,      nullptr,           nullptr,
    nullptr,           nullptr,           nullptr,         nullptr,
};

// ---------------------------------------------------------------------------
// Pictures

void psFillPolygon(int count, const GdPoint* points) {
  prSendLine("n");
  bool open = false;
  GdPoint first{}, last{};
  auto close = [&] {
    if (open && (last.x != first.x || last.y != first.y)) psPrintf("%d %d l", first.x, first.y);
    open = false;
  };
  for (int i = 0; i < count; ++i) {
    const GdPoint p = points[i];
    if (p.x == GD_BREAK) {
      close();
      continue;
    }
    if (!open) {
      psPrintf("%d %d m", p.x, p.y);
      first = p;
      open = true;
    } else {
      psPrintf("%d %d l", p.x, p.y);
    }
    last = p;
  }
  close();
  if (ps.fillStyle == 1) {
    psSendColour(ps.fill);
    prSendLine("f");
    return;
  }
  const bool mono = psOneColour();
  if (!ps.transparent) {
    psSendColour(mono ? ps.bg : ps.aux);
    prSendLine("b");
  }
  psSendColour(mono ? ps.fg : ps.fill);
  if (ps.fillIndex < 0 || ps.fillIndex > 15) return;  // no hatch of its own
  const double s = (prDesc ? prDesc->pd_hres : 300) * 20 / 300.0, diag = s * 0.707106781;
  const PsHatch& h = kHatches[ps.fillIndex];
  for (int i = 0; i < h.count; ++i) {
    const PsHatchLine& line = h.lines[i];
    psPrintf("%f %d %d %d %s", line.diagonal ? diag : s, line.angle, ps.refX, ps.refY, line.dashed ? "d" : "h");
  }
}

void psPictureState(int width, int height, int turns) {
  ps = PsState{};
  ps.fg = psColourOf(0, 0, 0);
  ps.bg = psOneColour() ? psColourOf(16, 0, 0) : psColourOf(255, 255, 255);
  ps.line = ps.fill = ps.fg;
  ps.aux = ps.bg;
  ps.fillStyle = 1;
  ps.width = static_cast<int16_t>(width);
  ps.height = static_cast<int16_t>(height);
  ps.clip[2] = static_cast<int16_t>(width - 1);
  ps.clip[3] = static_cast<int16_t>(height - 1);
  ps.turns = turns;
}

int psDrawPicture() {
  const auto* item = static_cast<const PrPictureItem*>(prCurRecord);
  if (!item || !prDesc) return PS_PICTURE_FAILED;
  psPictureState(item->width, item->height, 0);
  const int fit = prFitToPage();
  if (fit) return fit;

  const GdDriver* saved = gdCurrent;
  psDriver.gd_set_rotation = saved && saved->gd_set_rotation ? saved->gd_set_rotation : psNoRotation;
  gdCurrent = &psDriver;
  cgiLoadHandlers();
  msgAbortError = &cgiError;
  cgiLive.cgiCheckBreak = msgAbortPoll;
  cgiLive.cgiFillDevicePolygon = psFillSlot;
  auto restore = [&](int result) {
    cgiLoadHandlers();
    gdCurrent = saved;
    return result;
  };
  BfReader reader{};
  if (!cgiLive.cgmOpen(&reader, item->name)) return restore(PS_PICTURE_FAILED);
  CgiRect extent{0, 0, 32767, 32767};
  ColourRec background{};
  if (!cgiLive.cgmPlay(&reader, CGM_SCAN, &extent, &background)) {
    cgiLive.cgmClose(&reader);
    return restore(PS_PICTURE_FAILED);
  }
  const int rot = item->rotation;
  ps.turns = (rot > 45) + (rot > 135) + (rot > 225);  // (the scan has left the state alone)
  if (psSendGraphicProlog() != 0) {
    cgiLive.cgmClose(&reader);
    return restore(PS_PICTURE_FAILED);
  }
  prSendLine("0 setlinewidth");
  psPrintf("[1 0 0 -1 %d %d] concat", item->x, item->y + item->height);
  prSendLine("gsave");
  bool printed = false;
  const bool opened = cgiLive.cgiOpen();
  if (opened) {
    CgiRect vdc = extent;
    if (cgiLive.cgiVdcExtent(&vdc, item->keepAspect == 1, ps.turns))
      printed = cgiLive.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr) != 0;
  }
  prSendLine("grestore");
  prSendLine("restore");
  prSendLine("%");
  prSendLine("% End of a merged graphic.");
  prSendLine("%");
  if (opened) cgiLive.cgiClose();
  cgiLive.cgmClose(&reader);
  return restore(printed ? 0 : PS_PICTURE_FAILED);
}

int psSendGraphicProlog() {
  static const char name[] = "graphic.ps";
  FileRec f{};
  if (!fileBuildName(name, 3, "", &f) || !fileOpenMember(&f, 15, 0)) {
    char format[256];
    msgGetText(PR_MSG_NO_MEMBER, format, sizeof format);
    msgErrorf(format, name);
    return PR_MEMBER_FAILED;
  }
  return prCopyLines(&f, name, 0);  // closes the member on every path
}

// ---------------------------------------------------------------------------
// Text objects

int psRasterBand(PrGraphic* gr) {
  int r = 0;
  if (gr->gr_type == PR_GR_TEXT_BITMAP || gr->gr_type == PR_GR_JUST_BITMAP) r = prRaster.textRaster(gr);
  else if (gr->gr_type == PR_GR_TEXT_OUTLINE || gr->gr_type == PR_GR_JUST_OUTLINE) r = prRaster.fillText(gr);
  if (r) return r;
  if (msgAskAbort()) return PR_STOPPED;
  const unsigned bytes = (gr->gr_width + 7u) / 8u, w = 8 * bytes, h = gr->gr_band_rows;
  if (!gr->gr_buf || h == 0) return 0;
  psSetTextColour(gr->gr_colour);
  psPrintf("gsave /DS %u string def", bytes);
  psPrintf("%d %u translate %u %u scale", gr->gr_col, gr->gr_row, w, h);
  psPrintf("%u %u true [%u 0 0 %u 0 0] ", w, h, w, h);
  prSendLine("{ currentfile DS readhexstring pop } imagemask");
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned row = 0; row < h; ++row) {
    const uint8_t* p = gr->gr_buf + static_cast<size_t>(row) * bytes;
    for (unsigned i = 0; i < bytes; ++i) {
      prPutByte(hex[p[i] >> 4]);
      prPutByte(hex[p[i] & 0xF]);
    }
    prSendLine(nullptr);
  }
  prSendLine("grestore");
  return 0;
}

int psRasterObject(PrGraphic* gr) {
  for (;;) {
    const int r = psRasterBand(gr);
    if (r) return r;
    if (!hpNextBand(gr)) return 0;
  }
}

// ---------------------------------------------------------------------------
// Fonts and text

int psFontDefined(int slot) { return psSetHas(psDefined, slot); }
int psFontListed(int slot) { return psSetHas(psListed, slot); }
void psFontListedSet(int slot) { psSetPut(psListed, slot, true); }
void psFontSetsClear() {
  std::memset(psDefined, 0, sizeof psDefined);
  std::memset(psListed, 0, sizeof psListed);
}

void psReset() {
  prHeadState = PrHeadState{};
  prLastTextColour = 0xFFFF;  // no text colour set yet
  prCurFont = nullptr;
}

void psSetOrientation(int o) {
  if (prDesc) prDesc->pd_orient = static_cast<int16_t>(o == 4 ? 4 : 3);
}

void psSetTextColour(int index) {
  if (!prColourPrinter || index == prLastTextColour) return;
  prLastTextColour = static_cast<uint16_t>(index);
  const uint16_t* pen = psPen(index);
  psPrintf("%4.3f %4.3f %4.3f setrgbcolor", pen[1] / 100.0, pen[2] / 100.0, pen[3] / 100.0);
}

void psSelectFont(int slot) {
  PrFont* f = prSlotFont(slot);
  if (!f || !prDesc) return;
  const PrFont* cur = prCurFont;
  if (cur && cur->pf_slot == f->pf_slot && cur->pf_size == f->pf_size && cur->pf_flags == f->pf_flags) {
    psSetTextColour(f->pf_colour);
    return;
  }
  prCurFont = f;
  const CStr* name = psFontName(f);
  if (!name) return;
  const int n = f->pf_slot;
  if (!psFontDefined(n)) {
    psSetPut(psDefined, n, true);
    const int w = f->pf_size * prDesc->pd_hres / 720, h = f->pf_size * prDesc->pd_vres / 720;
    char head[PS_LINE_MAX];
    if (!psSymbolName(name)) {
      std::snprintf(head, sizeof head, "[%d 0 0 %d 0 0] (QX15", w, -h);
      prSendString(head);
      psSendNameString(name);
      std::snprintf(head, sizeof head, ") /f%u fnt_it", static_cast<unsigned>(n));
      prSendLine(head);
    } else {
      std::snprintf(head, sizeof head, "/f%u [%d 0 0 %d 0 0] /", static_cast<unsigned>(n), w, -h);
      prSendString(head);
      psSendNameLiteral(name);
      prSendLine(" ding_fnt");
    }
  } else {
    psPrintf("/f%u f_s", static_cast<unsigned>(n));
  }
  psInstallCharOut();
  psSetTextColour(f->pf_colour);
}

void psInstallCharOut() { prPutChar = psCharOut; }

void psPutChar(int c) {
  c &= 0xFF;
  if (c >= 128) {
    // A backslash and three octal digits, made here: a terminal's print
    // request can bring megabytes of such bytes.
    prPutByte('\\');
    prPutByte('0' + (c >> 6));
    prPutByte('0' + ((c >> 3) & 7));
    prPutByte('0' + (c & 7));
    return;
  }
  if (c == '(' || c == ')' || c == '\\') prPutByte('\\');
  prPutByte(c);
}

void psDocumentFonts() {
  PrinterDesc* d = prDesc;
  if (!d || d->pd_state == PRS_ABORTED) return;
  prSendString("%%DocumentFonts:");
  for (int i = 0; i < PR_SLOTS; ++i) {
    if (psFontListed(i)) {
      psSetPut(psListed, i, false);
      const PrFont* f = d->pd_slots[i];
      const CStr* name = f && f->pf_kind == 2 ? psFontName(f) : nullptr;
      if (name) {
        prSendString(" ");
        psSendNameLiteral(name);
        // Every later slot of the same name is listed by this one.
        for (int j = i + 1; j < PR_SLOTS; ++j) {
          if (!psFontListed(j)) continue;
          const PrFont* g = d->pd_slots[j];
          const CStr* other = g && g->pf_kind == 2 ? psFontName(g) : nullptr;
          if (!other || cstrLen(other) != cstrLen(name) ||
              std::memcmp(cstrBytes(other), cstrBytes(name), static_cast<size_t>(cstrLen(name))) != 0)
            continue;
          psSetPut(psListed, j, false);
          psSlotRelease(j);
        }
      }
    }
    psSlotRelease(i);
  }
  prSendLine(nullptr);
}

void psPrintf(const char* format, ...) {
  char line[PS_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  prSendLine(line);
}

int psPageHook(int request, void* record) {
  prCurRequest = static_cast<uint16_t>(request == PRQ_TEXT ? PRQ_TEXT_AT : request);
  prCurRecord = record;
  const int check = prHookCheck();
  if (check != 0) return check;
  return prHookUpdate(psRequest(prCurRequest, record));
}
