// The graphics statement's dispatcher, its one output (CGM file, screen or
// BMP file), the user window and the drawing attributes. Attributes are only
// stored when set; each reaches the CGI layer when a drawing needs it and only
// when it differs from the value last sent, so a refused statement changes
// nothing and outputs never nest.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"
#include "graphics/statements/gfx.h"
#include "graphics/statements/gfxlocal.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "lang/values/vars.h"
#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/scrfont.h"
#include "platform/scrgd.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/shutdown.h"

// Works through a byte code at cmdCursor: gfxStatement takes the first byte and each handler reads
// its own parameters after it. An open call builds the output, fills gfxOut through gfxStartOutput
// and sets gfxOut.state last, so the state names an output that is completely open. Setting an
// attribute needs that state; the window and the clip go to the CGI layer at once, while the
// others wait in gfxOut until gfxSendLine, gfxSendArea or gfxSendText is called before a drawing.
// gfxClose writes or drops the output and returns the state to GFX_NONE, after which another one
// can be opened.
GfxOutput gfxOut;

namespace {
// ATTR_SET_BYTES is 15 values of 4 bytes, the block that gfxAttrSave writes and gfxAttrRestore
// demands; adding an attribute means changing this and both functions together. Fonts 1 to
// FONT_STROKE_MAX work on every output, those from FONT_DEVICE up on the screen alone.
enum : int { ATTR_SET_BYTES = 60, FONT_STROKE_MAX = 21, FONT_DEVICE = 1024 };

// Fill styles 2..13 as hatch indexes.
const int8_t gfxHatchOfStyle[14] = {0, 0, 1, 2, 5, -1, -2, -5, 3, 4, 6, -3, -4, -6};

// Gives the output its own copy of the name, since gfxOpenCommand passes a path held in a local
// record that is gone before gfxClose needs it. Null when memory is short; the caller frees the
// copy with memFree.
char* gfxCopyName(const char* name) {
  size_t n = std::strlen(name);
  char* copy = static_cast<char*>(memAlloc(n + 1));
  if (copy) std::memcpy(copy, name, n + 1);
  return copy;
}

// The common start of every output, after its drawing session is open.
void gfxStartOutput(const int32_t* w, uint32_t c1, uint32_t c2) {
  // The clip starts equal to the window. w must hold four values: left, low y, right, high y.
  std::memcpy(gfxOut.window, w, sizeof gfxOut.window);
  std::memcpy(gfxOut.clip, w, sizeof gfxOut.clip);
  cgiLive.cgiBeginBody(0);
  CgiRect r{w[0], w[1], w[2], w[3]};
  cgiLive.cgiVdcExtent(&r, 0, 0);
  cgiLive.cgiTransparency(0);
  gfxFontTableLoad();
  // Clears any error left by the setup calls above, so the output starts without one.
  cgiError = 0;
  // A new session knows nothing of what an earlier output was sent, so the first drawing must send
  // every attribute it needs.
  gfxForgetSent();
  gfxOut.colour1 = c1;
  gfxOut.colour2 = c2;
  gfxOut.lineType = 1;
  gfxOut.lineWidth = 1;
  gfxOut.fillStyle = 1;
  gfxOut.font = 1;
  gfxOut.textSize = 24;
}

// The colour record of a colour value: red, green, blue on the screen (which
// takes direct colours), the index elsewhere.
ColourRec gfxColourRec(uint32_t v) {
  // Also switches the colour mode to match the record it returns, so a caller has to use the
  // record straight away.
  ColourRec rec{};
  if (gfxOut.state == GFX_SCREEN) {
    cgiLive.cgiColourMode(1);
    unsigned r = 0, g = 0, b = 0;
    gioColourToRgb(v, &r, &g, &b);
    // The channels come as 16-bit values and the record takes 8 bits: 65535 becomes 255.
    rec.red = static_cast<uint8_t>(r >> 8);
    rec.green = static_cast<uint8_t>(g >> 8);
    rec.blue = static_cast<uint8_t>(b >> 8);
  } else {
    cgiLive.cgiColourMode(0);
    rec.index = static_cast<uint16_t>(v & 0xFFFF);
  }
  return rec;
}

// op picks a handler by its place in the table, so the call goes to whatever cgiLive holds at that
// moment.
void sendColour(int slot, uint32_t v, int (*CgiOpTable::*op)(const ColourRec*)) {
  // The slots are 64 bits wide so that the mark -1 differs from every 32-bit colour: 0xFFFFFFFF is
  // compared as 4294967295 and is still sent the first time.
  if (gfxOut.sent[slot] == static_cast<int64_t>(v)) return;
  ColourRec rec = gfxColourRec(v);
  (cgiLive.*op)(&rec);
  gfxOut.sent[slot] = v;
}

// Suits values that cannot be -1, which marks a slot as not sent; the line, edge and font values
// passed here are checked to be at least 1 when set.
void sendValue(int slot, int32_t v, int (*CgiOpTable::*op)(int)) {
  if (gfxOut.sent[slot] == v) return;
  (cgiLive.*op)(v);
  gfxOut.sent[slot] = v;
}

// One slot stands for edge visibility, interior style and hatch together, so these must not be
// changed elsewhere without clearing it. Style 0 is not open to the user (gfxSetAttribute takes 1
// to 13); gfxSendArea uses it for outlines, and going back to a filled figure turns the edge off
// again.
void sendFillStyle(int s) {
  if (gfxOut.sent[GS_FILL_STYLE] == s) return;
  gfxOut.sent[GS_FILL_STYLE] = s;
  if (s == 0) {
    cgiLive.cgiEdgeVisibility(1);
    cgiLive.cgiInteriorStyle(4);
  } else if (s >= 2 && s <= 13) {
    cgiLive.cgiEdgeVisibility(0);
    cgiLive.cgiInteriorStyle(3);
    cgiLive.cgiHatchIndex(gfxHatchOfStyle[s]);
  } else {
    cgiLive.cgiEdgeVisibility(0);
    cgiLive.cgiInteriorStyle(1);
  }
}

// Numbers of the parameter stream as integers, truncated toward zero.
int32_t gfxInt(double v) {
  // Written as a negated range test so that a NaN, which fails both comparisons, also gives 0;
  // casting such a value would be undefined behaviour.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return static_cast<int32_t>(v);
}

// A colour value: a negative or large number keeps its 32 bits, so packed
// colours of kinds 2 and 3 (2^31 and more) pass unchanged.
uint32_t gfxColourValue(double v) {
  // Goes through a 64-bit integer because casting a negative double straight to unsigned is
  // undefined. So -1 becomes 0xFFFFFFFF and 2147483648 stays 0x80000000.
  if (!(v > -4294967296.0 && v < 4294967296.0)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(v));
}

// Compares the corners after truncation, as they will be stored: x from 1.2 to 1.9 becomes 1 to 1
// and is refused. Shows the message itself, so callers just return.
int gfxCheckRect(const double* v) {
  if (gfxInt(v[0]) < gfxInt(v[2]) && gfxInt(v[1]) < gfxInt(v[3])) return 1;
  msgError(GFX_MSG_RECT);
  return 0;
}

// The program's end writes a file output that a procedure left open.
void gfxShutdownStep(int) { gfxClose(); }

// Sub-command 0: opens an output.
void gfxOpenCommand() {
  // The parameters follow in the order they are read here; changing that order would misread the
  // rest of the statement.
  int code = *cmdCursor++;
  FileRec f{};
  switch (code) {
    case 0: {
      if (!prmFileName("", &f)) return (void)msgError(GFX_MSG_NAME);
      // The area used when the flag byte after the name is 0; otherwise four numbers follow and
      // replace it.
      int32_t r[4] = {0, 0, 16383, 16383};
      if (*cmdCursor++)
        for (int32_t& c : r) c = gfxInt(prmNumber());
      gfxOpenMetafile(f.path, r);
      return;
    }
    case 1: gfxOpenScreen(); return;
    case 2: {
      if (!prmFileName("", &f)) return (void)msgError(GFX_MSG_NAME);
      // Cut to 16 bits with sign, so 40000 becomes -25536 and gfxOpenBitmap refuses it as smaller
      // than 1.
      int w = static_cast<int16_t>(prmInt());
      int h = static_cast<int16_t>(prmInt());
      gfxOpenBitmap(f.path, w, h);
      return;
    }
    default: msgError(GFX_MSG_CODE);
  }
}

// Sub-command 2: an attribute, or saving and restoring them.
void gfxAttributeCommand() {
  int code = *cmdCursor++;
  // Codes 1 to 7 fill just the first element, which is all that gfxSetAttribute reads for them.
  double v[4] = {};
  switch (code) {
    case 0:
    case 8:
      for (double& x : v) x = prmNumber();
      break;
    case 1:
    case 2: v[0] = prmNumber(); break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: v[0] = static_cast<int16_t>(prmInt()); break;
    case 9: {
      VarCell* cell = prmVarCellNew();
      if (cell) gfxAttrSave(cell);
      return;
    }
    case 10: {
      // The variable is read before the state is tested, so the cursor has passed it even when
      // there is no output.
      VarCell* cell = prmVarCell();
      if (!cell) return;
      if (gfxOut.state == GFX_NONE) return (void)msgError(GFX_MSG_NO_OUTPUT);
      gfxAttrRestore(cell);
      return;
    }
    default: msgError(GFX_MSG_CODE); return;
  }
  // By now the parameters are consumed, so a refusal in here leaves the cursor at the end of the
  // statement.
  gfxSetAttribute(code, v);
}
}  // namespace

// Stores the attributes as a 60-byte string in the variable, which then owns the block. The order
// of the values is a contract with gfxAttrRestore: window at 0 to 3, codes 1 to 7 at 4 to 10, clip
// at 11 to 14.
int gfxAttrSave(VarCell* cell) {
  // Allocated before the old value is released, so the variable keeps its content when memory is
  // short. The extra zeroed byte ends the string.
  uint8_t* block = static_cast<uint8_t*>(memAllocZero(ATTR_SET_BYTES + 1));
  if (!block) {
    memFail();
    return 0;
  }
  const int32_t values[15] = {gfxOut.window[0],  gfxOut.window[1], gfxOut.window[2],
                              gfxOut.window[3],  static_cast<int32_t>(gfxOut.colour1),
                              static_cast<int32_t>(gfxOut.colour2), gfxOut.lineType,
                              gfxOut.lineWidth,  gfxOut.fillStyle, gfxOut.font,
                              gfxOut.textSize,   gfxOut.clip[0],   gfxOut.clip[1],
                              gfxOut.clip[2],    gfxOut.clip[3]};
  std::memcpy(block, values, sizeof values);  // processor byte order, in memory only
  varCellRelease(cell);
  cell->tag = VT_HEAPSTR;
  cell->len = ATTR_SET_BYTES;
  cell->u.heap = reinterpret_cast<char*>(block);
  return 1;
}

// Feeds the saved values back through gfxSetAttribute, so they pass the same checks as typed ones;
// this matters because the block may have been saved under another kind of output. It stops at the
// first refusal and returns 0.
int gfxAttrRestore(const VarCell* cell) {
  // The exact length is what makes the fixed-size copy below stay inside the string.
  if (!cell || cell->tag != VT_HEAPSTR || cell->len != ATTR_SET_BYTES || !cell->u.heap) {
    msgError(0);
    return 0;
  }
  int32_t v[15];
  std::memcpy(v, cell->u.heap, sizeof v);
  double d[4];
  for (int k = 0; k < 4; ++k) d[k] = v[k];
  // The window has to come before the clip, because gfxFlipY mirrors the clip inside the current
  // window.
  if (!gfxSetAttribute(0, d)) return 0;
  for (int code = 1; code <= 6; ++code) {
    // Code c lies at v[3 + c], so colour 1 is v[4] and the font v[9]. Colours were saved as signed
    // numbers and are read back as unsigned: -2147483648 returns as 2147483648.
    double one = code <= 2 ? static_cast<double>(static_cast<uint32_t>(v[3 + code])) : v[3 + code];
    if (!gfxSetAttribute(code, &one)) return 0;
  }
  // A device font has just set the size from its own metrics, and code 7 is refused while such a
  // font is chosen.
  if (gfxOut.font < FONT_DEVICE) {
    double size = v[10];
    if (!gfxSetAttribute(7, &size)) return 0;
  }
  for (int k = 0; k < 4; ++k) d[k] = v[11 + k];
  return gfxSetAttribute(8, d);
}

// Must run whenever the CGI session starts afresh; otherwise a value equal to the last one sent
// would be skipped.
void gfxForgetSent() {
  for (int64_t& s : gfxOut.sent) s = -1;
}

// Mirrors y inside the window: with y from 0 to 479, 10 becomes 469. Applying it twice gives y
// back.
int32_t gfxFlipY(int32_t y) { return gfxOut.window[1] + gfxOut.window[3] - y; }

// Each failure undoes the steps before it and frees the name copy; on success gfxOut owns the copy
// until gfxClose.
int gfxOpenMetafile(const char* name, const int32_t* rect) {
  if (gfxOut.state != GFX_NONE) return msgError(GFX_MSG_OPEN_ALREADY), 0;
  if (rect[0] > rect[2] || rect[1] > rect[3]) return msgError(GFX_MSG_RECT), 0;
  char* copy = gfxCopyName(name);
  if (!copy) return memFail(), 0;
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec begin{};
  begin.x1 = rect[0], begin.y1 = rect[1], begin.x2 = rect[2], begin.y2 = rect[3];
  begin.name = copy;
  // The page the figures are drawn on is white, as on the screen and in a
  // bitmap; readers that take colour 0 (black) as the background without
  // this element would show another picture.
  begin.background = 1;
  begin.red = begin.green = begin.blue = 255;
  metPageAtIndexZero(1);
  if (!cgiLive.cgiDeviceOpen(&begin)) {
    gfxShowNamed(CGM_MSG_OPEN, name);
    memFree(&copy);
    return 0;
  }
  if (!cgiLive.cgiOpen()) {
    // The device is already open here, so the metafile must be given up before leaving.
    metAbandon();
    msgError(GFX_MSG_NO_DEVICE);
    memFree(&copy);
    return 0;
  }
  gfxOut.metafileName = copy;
  gfxStartOutput(rect, 0, 15);
  // Set after the session is ready; an earlier return leaves GFX_NONE and the next open is not
  // refused.
  gfxOut.state = GFX_CGM;
  superShutdownAdd(gfxShutdownStep);
  return 1;
}

int gfxOpenScreen() {
  if (gfxOut.state != GFX_NONE) return msgError(GFX_MSG_OPEN_ALREADY), 0;
  // A text terminal shows no pictures.
  if (hostBackend() == HOST_BACKEND_TERMINAL) return msgError(GFX_MSG_NO_SCREEN), 0;
  gdSelectScreen(0);
  cgiLoadHandlers();
  gioScreenDeviceInit(0);
  if (!cgiSessionOpen(0)) return msgError(GFX_MSG_NO_DEVICE), 0;
  // Corners are inclusive, hence the -1: an area 640 wide runs from 0 to 639.
  const int32_t w[4] = {0, 0, gioAreaWidth() - 1, gioAreaHeight() - 1};
  gfxStartOutput(w, 15, 0);
  gfxOut.state = GFX_SCREEN;
  return 1;
}

// dib and copy belong to this function until they are stored in gfxOut; each return before that
// has to free what exists so far.
int gfxOpenBitmap(const char* name, int width, int height) {
  if (gfxOut.state != GFX_NONE) return msgError(GFX_MSG_OPEN_ALREADY), 0;
  if (width < 1 || height < 1) return msgError(GFX_MSG_RECT), 0;
  GioDib* dib = dibCreate16(width, height);
  if (!dib) return memFail(), 0;
  char* copy = gfxCopyName(name);
  if (!copy) {
    dibFree(dib);
    return memFail(), 0;
  }
  cgiLoadHandlers();
  dibDeviceOpen(dib);
  if (!cgiLive.cgiOpen()) {
    msgError(GFX_MSG_NO_DEVICE);
    dibFree(dib);
    memFree(&copy);
    return 0;
  }
  CgiRect area{0, 0, width - 1, height - 1};
  cgiLive.cgiDeviceViewport(&area);
  // Filled in again so that the limit gets the whole bitmap whatever the call above did with the
  // record.
  area = CgiRect{0, 0, width - 1, height - 1};
  cgiLive.cgiDeviceLimit(&area);
  gfxOut.bitmap = dib;
  gfxOut.bitmapName = copy;
  const int32_t w[4] = {0, 0, width - 1, height - 1};
  gfxStartOutput(w, 15, 0);
  gfxOut.state = GFX_BMP;
  superShutdownAdd(gfxShutdownStep);
  return 1;
}

// With no output open this does nothing, so the shutdown step may run after the program has
// already closed its output.
void gfxClose() {
  switch (gfxOut.state) {
    case GFX_CGM:
      cgiLive.cgiClose();
      if (!cgiLive.cgiDeviceClose()) msgError(CGM_MSG_WRITE);
      memFree(&gfxOut.metafileName);
      break;
    case GFX_SCREEN:
      cgiSessionClose();
      gioScreenDeviceClose();
      break;
    case GFX_BMP:
      cgiSessionClose();
      // The session is closed before the bitmap is saved, and the bitmap and its name are freed
      // only after the save has used them.
      gfxReportStatus(dibSave(gfxOut.bitmap, gfxOut.bitmapName));
      gfxOut.bitmap = dibFree(gfxOut.bitmap);  // detaches the bitmap device
      memFree(&gfxOut.bitmapName);
      break;
    default: break;
  }
  gfxOut.state = GFX_NONE;
}

int gfxSetFont(int font) {
  if (gfxOut.state == GFX_NONE) return msgError(GFX_MSG_NO_OUTPUT), 0;
  if (font <= 0 || (font > FONT_STROKE_MAX && font < FONT_DEVICE)) return msgError(GFX_MSG_FONT), 0;
  // A device font must already be in use and selectable; its text size is ascent plus descent, not
  // a size the user chose. The font is stored last, so a refusal keeps the old one.
  if (font >= FONT_DEVICE) {
    if (gfxOut.state != GFX_SCREEN) return msgError(GFX_MSG_FONT), 0;
    if (fontUseCount(font) == 0) return msgError(GFX_MSG_FONT_ID), 0;
    if (!fontSelect(font)) return msgError(GFX_MSG_FONT_MAKE), 0;
    int height = 0, ascent = 0, descent = 0;
    const char* name = nullptr;
    fontMetrics(&height, &ascent, &descent, &name);
    gfxOut.textSize = ascent + descent;
  }
  gfxOut.font = font;
  return 1;
}

int gfxSetAttribute(int code, const double* v) {
  if (gfxOut.state == GFX_NONE) return msgError(GFX_MSG_NO_OUTPUT), 0;
  const int32_t n = gfxInt(v[0]);
  switch (code) {
    case 0: {
      if (!gfxCheckRect(v)) return 0;
      for (int k = 0; k < 4; ++k) gfxOut.window[k] = gfxInt(v[k]);
      CgiRect r{gfxOut.window[0], gfxOut.window[1], gfxOut.window[2], gfxOut.window[3]};
      cgiLive.cgiVdcExtent(&r, 0, 0);
      return 1;
    }
    case 1: {
      uint32_t c = gfxColourValue(v[0]);
      // A value whose top two bits are clear keeps its low four bits, so 17 is stored as 1; from
      // 2^30 up the value is kept whole.
      gfxOut.colour1 = (c >> 30) == 0 ? (c & 0x0F) : c;
      return 1;
    }
    case 2: gfxOut.colour2 = gfxColourValue(v[0]); return 1;
    case 3:
      if (n < 1 || n > 6) return msgError(GFX_MSG_LINE_TYPE), 0;
      gfxOut.lineType = n;
      return 1;
    case 4:
      if (n < 1) return msgError(GFX_MSG_LINE_WIDTH), 0;
      gfxOut.lineWidth = n;
      return 1;
    case 5:
      if (n < 1 || n > 13) return msgError(GFX_MSG_FILL_STYLE), 0;
      gfxOut.fillStyle = n;
      return 1;
    case 6: return gfxSetFont(n);
    case 7:
      if (n < 1 || gfxOut.font >= FONT_DEVICE) return msgError(GFX_MSG_TEXT_SIZE), 0;
      gfxOut.textSize = n;
      return 1;
    case 8: {
      if (!gfxCheckRect(v)) return 0;
      for (int k = 0; k < 4; ++k) gfxOut.clip[k] = gfxInt(v[k]);
      // The clip is kept as given but sent mirrored, and mirroring swaps the low and high edge.
      // With a window y of 0 to 479, a clip of 10 to 99 goes out as 380 to 469.
      CgiRect r{gfxOut.clip[0], gfxFlipY(gfxOut.clip[3]), gfxOut.clip[2], gfxFlipY(gfxOut.clip[1])};
      cgiLive.cgiClipRect(&r);
      return 1;
    }
    default: return msgError(GFX_MSG_CODE), 0;
  }
}

void gfxSendLine() {
  sendColour(GS_LINE_COLOUR, gfxOut.colour1, &CgiOpTable::cgiLineColour);
  sendValue(GS_LINE_TYPE, gfxOut.lineType, &CgiOpTable::cgiLineType);
  sendValue(GS_LINE_WIDTH, gfxOut.lineWidth, &CgiOpTable::cgiLineWidth);
}

// Filled figures use both colours and the fill style; outlines draw with the edge, which takes
// colour 1 and the line attributes.
void gfxSendArea(int filled) {
  if (filled) {
    sendFillStyle(gfxOut.fillStyle);
    sendColour(GS_FILL_COLOUR, gfxOut.colour1, &CgiOpTable::cgiFillColour);
    sendColour(GS_AUX_COLOUR, gfxOut.colour2, &CgiOpTable::cgiAuxColour);
  } else {
    sendFillStyle(0);
    sendColour(GS_EDGE_COLOUR, gfxOut.colour1, &CgiOpTable::cgiEdgeColour);
    sendValue(GS_EDGE_TYPE, gfxOut.lineType, &CgiOpTable::cgiEdgeType);
    sendValue(GS_EDGE_WIDTH, gfxOut.lineWidth, &CgiOpTable::cgiEdgeWidth);
  }
}

void gfxSendText() {
  sendColour(GS_TEXT_COLOUR, gfxOut.colour1, &CgiOpTable::cgiTextColour);
  sendValue(GS_TEXT_FONT, gfxOut.font, &CgiOpTable::cgiFontSelect);
  sendValue(GS_TEXT_SIZE, gfxOut.textSize, &CgiOpTable::cgiBodyHeightSet);
}

void gfxStatement() {
  int sub = *cmdCursor++;
  switch (sub) {
    case 0: gfxOpenCommand(); break;
    case 1: gfxClose(); break;
    case 2: gfxAttributeCommand(); break;
    case 3: gfxPointsCommand(); break;
    case 4:
    case 5: gfxFigureCommand(sub == 5); break;
    case 6: gfxImageCommand(); break;
    case 7: gfxConvertPicture(); break;
    case 8: gfxPrintCommand(); break;
    case 9: gfxPaletteCommand(); break;
    case 10: gfxWindowCommand(); break;
    case 11: gfxLibraryCommand(); break;
    default: msgError(GFX_MSG_CODE); break;
  }
}
