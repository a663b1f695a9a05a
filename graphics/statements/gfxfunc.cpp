// The graphics functions of expressions: the drawing state, text measures,
// screen fonts, pixels of the screen and of images, packed colours and the
// text of the character screen. Each reads its argument cells (the count of
// those with a count byte from the code) and leaves one result cell in their
// place; texts are copied before the cells that hold them are let go.
#include <cmath>
#include <cstring>
#include <string>

#include "graphics/bitmap/bitmap.h"
#include "graphics/statements/gfx.h"
#include "graphics/statements/gfxlocal.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/decor.h"
#include "platform/image.h"
#include "platform/scrfont.h"
#include "supervisor/keys/msgshow.h"

namespace {
// Evaluates graphics functions within expressions, working on the evaluator's stack. The function
// code selects a case, which notes in n how many cells it consumes, usually copies them into GArg
// records with readArgs, and fills a GResult that starts as the number 0. finish then drops those
// cells and stores an error, a text or a number in their place, so n must be set before a case is
// left. Cases that fail with a message still leave a result cell, while an unknown code returns 0
// and leaves the stack as it was.
enum : int { ARGS_MAX = 4, SCREEN_TEXT = 512 };

// A cell of another type sets neither flag and no image, leaving num 0 and an empty str.
struct GArg {
  bool number, text;
  double num;
  std::string str;
  GioImage* image;  // an image cell (the cell keeps its reference until the end)
};

struct GResult {
  bool text;
  double num;
  std::string str;
  int error;  // evaluator error code, 0 none
};

// Reads the top n cells as arguments (first written first).
void readArgs(int n, GArg* a) {
  for (int k = 0; k < n; ++k) {
    // With n 3, a[0] comes from calcTop - 2 and a[2] from calcTop itself.
    const CalcValue* c = calcTop - (n - 1 - k);
    a[k] = GArg{};
    if (c->type == CV_NUMBER) {
      a[k].number = true;
      a[k].num = c->v.num;
    } else if (calcIsText(c)) {
      a[k].text = true;
      // The cell's length counts the terminator: 6 gives five characters, and 0 is tested apart so
      // that it cannot wrap. The resize then ends the copy at the first NUL.
      a[k].str.assign(c->v.str.ptr ? c->v.str.ptr : "", c->v.str.len ? c->v.str.len - 1u : 0u);
      a[k].str.resize(std::strlen(a[k].str.c_str()));
    } else if (c->type == CV_OBJECT && c->v.obj) {
      GioObject* obj = static_cast<GioObject*>(c->v.obj);
      if (obj->cls == &gioImageClass) a[k].image = reinterpret_cast<GioImage*>(obj);
    }
  }
}

// Leaves the result in place of n argument cells (n 0: a new cell).
void finish(int n, const GResult& r) {
  if (n == 0) {
    calcPush();
  } else {
    // Pops all but one cell and empties the last for reuse: three arguments mean two pops. Images
    // taken from the cells must not be used after this, as the cells held their references.
    for (int k = 1; k < n; ++k) calcPop();
    calcCellRelease();
  }
  if (r.error) return calcSetError(r.error);
  if (r.text) {
    calcSetString(r.str.c_str());
    return;
  }
  calcSetNumber(r.num);
}

int64_t truncArg(double v) {
  // Written so that NaN fails the test too; it and values beyond the 64-bit range become 0, as
  // converting them would be undefined. Otherwise the fraction is dropped: -2.7 gives -2.
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return static_cast<int64_t>(v);
}

bool needOutput() {
  if (gfxOut.state != GFX_NONE) return true;
  msgError(GFX_MSG_NO_OUTPUT);
  return false;
}

double clamp01(double v) { return v < 0 || std::isnan(v) ? 0 : v >= 1 ? 1 : v; }

// Code 143: the character grid's geometry.
int64_t gridGeometry(int s, int64_t v) {
  const int64_t cw = gioCellWidth(), ch = gioCellHeight(), ox = gioGridX(), oy = gioGridY();
  auto div = [](int64_t a, int64_t b, bool roundUp) -> int64_t {
    if (b == 0) return 0;
    return a / b + (roundUp && a % b ? 1 : 0);
  };
  switch (s) {
    case 0: return ox;
    case 1: return oy;
    case 2: return ch;
    case 3: return cw;
    // Columns count from 1: with cells 8 wide and the grid at 0, x 17 gives 17 / 8 + 1 = 3.
    // Selector 6 goes back, column 3 giving x 16.
    case 4: return cw ? (v - ox) / cw + 1 : 0;
    case 5: return div(v - oy, ch, true);
    case 6: return (v - 1) * cw + ox;
    case 7: return (v - 1) * ch + oy;
    case 8: return cw ? div(v - ox, cw, true) + 1 : 0;
    case 9: return ch ? div(v - oy, ch, true) + 1 : 0;
    default: return 0;
  }
}

// A counted copy of a text, cut to 255 characters.
void counted(const std::string& s, uint8_t* out) {
  size_t n = s.size() > size_t{GFX_TEXT_MAX} ? size_t{GFX_TEXT_MAX} : s.size();
  out[0] = static_cast<uint8_t>(n);
  std::memcpy(out + 1, s.data(), n);
}
}  // namespace

int gfxCalcFunction(int code, CalcCursor* cursor) {
  GArg a[ARGS_MAX];
  GResult r{};
  int n = 0;
  switch (code) {
    // The code less 103 is the index, so 105 reads window[2]; the clip codes do the same from 139.
    case 103: case 104: case 105: case 106: r.num = gfxOut.window[code - 103]; break;
    case 107: r.num = gfxOut.colour1; break;
    case 108: r.num = gfxOut.colour2; break;
    case 109: r.num = gfxOut.lineType; break;
    case 110: r.num = gfxOut.lineWidth; break;
    case 111: r.num = gfxOut.fillStyle; break;
    case 112: r.num = gfxOut.font; break;
    case 113: r.num = gfxOut.textSize; break;
    case 139: case 140: case 141: case 142: r.num = gfxOut.clip[code - 139]; break;
    case 172: r.num = gfxOut.state; break;
    case 121:
    case 122:
      if (!needOutput()) break;
      // Text attributes are sent first so that the font measured is the one text would be drawn
      // with.
      gfxSendText();
      if (code == 121)
        r.num = cgiLive.cgiFontHeightNow ? cgiLive.cgiFontHeightNow() : 0;
      else
        r.num = cgiLive.cgiFontDescent ? cgiLive.cgiFontDescent() : 0;
      break;
    case 155: r.num = fontFamilyCount(); break;
    case 158: r.num = gioDpiX(); break;
    case 159: r.num = gioDpiY(); break;
    case 173:
      r.text = true;
      if (gfxOut.state == GFX_CGM && gfxOut.metafileName) r.str = gfxOut.metafileName;
      if (gfxOut.state == GFX_BMP && gfxOut.bitmapName) r.str = gfxOut.bitmapName;
      break;
    case 102: {
      n = 1;
      readArgs(n, a);
      if (!needOutput()) break;
      gfxSendText();
      uint8_t text[GFX_TEXT_MAX + 1];
      counted(a[0].str, text);
      r.num = cgiLive.cgiCharWidthOf ? cgiLive.cgiCharWidthOf(text) : 0;
      break;
    }
    case 138: {
      n = 2;
      // The variable must arrive as a reference on top with the item number beneath, so the cells
      // are examined in place and not through readArgs.
      if (calcTop->type != CV_VARREF) {
        r.error = CE_DOMAIN;
        break;
      }
      const VarCell* cell = static_cast<const VarCell*>(varResolve(&calcRefSlot, 0));
      if (!cell) {
        r.error = CE_NOVAR;
        break;
      }
      const CalcValue* k = calcTop - 1;
      GioImage* image = gfxVarImage(cell);
      int item = k->type == CV_NUMBER ? static_cast<int>(truncArg(k->v.num)) : -1;
      // Items 0 and 1 ask imInfo. Item 3 is a colour count: ncolours if set, else 2 to the power
      // of the bits, so 8 bits give 256, and 2 to the 24th without a dib. Anything else stays 0.
      if (image && (item == 0 || item == 1))
        r.num = imInfo(image, item);
      else if (image && item == 3)
        r.num = image->dib && image->dib->ncolours ? image->dib->ncolours
                : image->dib                       ? std::ldexp(1.0, image->dib->bits)
                                                   : 1u << 24;
      break;
    }
    case 143: {
      n = cursor->cur < cursor->end ? *cursor->cur++ : 0;
      if (n < 1 || n > 2) n = n < 1 ? 0 : n;
      readArgs(n, a);
      // A missing selector counts as -1 and so ends in the domain error, as do values outside 0 to
      // 9.
      int s = n >= 1 ? static_cast<int>(truncArg(a[0].num)) : -1;
      if (s < 0 || s > 9) {
        r.error = CE_DOMAIN;
        break;
      }
      r.num = static_cast<double>(gridGeometry(s, n >= 2 ? truncArg(a[1].num) : 0));
      break;
    }
    case 152: {
      n = 3;
      readArgs(n, a);
      // The height goes to gioFontOpen in tenths: 9.5 becomes 95. Less than one tenth is refused
      // without a call, and more than 32767 is cut to that.
      int64_t tenths = truncArg(a[1].num * 10);
      int id = tenths < 1 ? static_cast<int>(FONT_ERR_HEIGHT)
                          : gioFontOpen(a[0].str.c_str(), static_cast<int>(tenths > 32767 ? 32767 : tenths), 0,
                                        static_cast<int>(truncArg(a[2].num)));
      // Ids from 1024 up mean success; lower values are failures, sorted below into messages while
      // the result stays 0.
      if (id >= 1024) {
        r.num = id;
        break;
      }
      msgError(id == FONT_ERR_FAMILY   ? GFX_MSG_FONT_NAME
               : id == FONT_ERR_HEIGHT ? GFX_MSG_FONT_SIZE
               : id == FONT_ERR_MEMORY ? GFX_MSG_FONT_MEMORY
                                       : GFX_MSG_FONT_MAKE);
      break;
    }
    case 153: {
      n = 1;
      readArgs(n, a);
      int id = static_cast<int>(truncArg(a[0].num));
      // The use count is tested first so that a release is tried only on a font in use.
      if (fontUseCount(id) > 0 && fontRelease(id) == 0)
        r.num = 1;
      else
        msgError(GFX_MSG_FONT_ID);
      break;
    }
    case 154: {
      n = 2;
      readArgs(n, a);
      r.num = static_cast<double>(fontFamilyFlags(a[0].str.c_str()) & static_cast<int>(truncArg(a[1].num)));
      break;
    }
    case 156: {
      n = 1;
      readArgs(n, a);
      const char* name = fontFamilyName(static_cast<int>(truncArg(a[0].num)));
      r.text = true;
      r.str = name ? name : "";
      break;
    }
    default: msgError(GFX_MSG_CODE); return 0;
  }
  finish(n, r);
  return 1;
}

int gfxCalcImageFunction(int code, CalcCursor* cursor) {
  GArg a[ARGS_MAX];
  GResult r{};
  int n = 0;
  switch (code) {
    case 146: {
      n = cursor->cur < cursor->end ? *cursor->cur++ : 0;
      // The count is checked before readArgs because the array has only ARGS_MAX entries.
      if (n != 2 && n != 3) {
        r.error = CE_DOMAIN;
        n = n > ARGS_MAX ? 0 : n;
        break;
      }
      readArgs(n, a);
      // Two arguments read a pixel through gdCurrent, three read one of an image; arguments of the
      // wrong type leave 0.
      if (n == 2) {
        if (!a[0].number || !a[1].number) break;
        if (gdCurrent && gdCurrent->gd_read_pixel)
          r.num = static_cast<uint32_t>(gdCurrent->gd_read_pixel(static_cast<int>(truncArg(a[0].num)),
                                                                  static_cast<int>(truncArg(a[1].num))));
      } else if (a[0].image && a[1].number && a[2].number) {
        r.num = imGetPixel(a[0].image, static_cast<int>(truncArg(a[1].num)), static_cast<int>(truncArg(a[2].num)));
      }
      break;
    }
    case 205: {
      n = cursor->cur < cursor->end ? *cursor->cur++ : 0;
      if (n != 3 && n != 4) {
        r.error = CE_DOMAIN;
        n = n > ARGS_MAX ? 0 : n;
        break;
      }
      readArgs(n, a);
      if (n == 3) {
        if (!a[0].number || !a[1].number || !a[2].number) break;
        // The third argument becomes attribute 1 before the point is drawn and is not put back, so
        // later drawing sees it. This form returns 0 even when the point is drawn.
        if (gfxSetAttribute(1, &a[2].num))
          gfxPoint(static_cast<int32_t>(truncArg(a[0].num)), static_cast<int32_t>(truncArg(a[1].num)));
      } else if (a[0].image && a[1].number && a[2].number && a[3].number) {
        r.num = imSetPixel(a[0].image, static_cast<int>(truncArg(a[1].num)), static_cast<int>(truncArg(a[2].num)),
                           static_cast<uint32_t>(truncArg(a[3].num)));
      }
      break;
    }
    case 206:
    case 207:
      n = 2;
      readArgs(n, a);
      if (!a[0].image || !a[1].number) break;
      // Code 206 hands the number back unchanged; only 207 looks in the image's palette.
      r.num = code == 206 ? a[1].num : imPaletteEntry(a[0].image, static_cast<int>(truncArg(a[1].num)));
      break;
    case 208:
      n = 1;
      readArgs(n, a);
      if (a[0].number) r.num = gioNearestColour(static_cast<uint32_t>(truncArg(a[0].num)));
      break;
    case 209: {
      n = 3;
      readArgs(n, a);
      if (!a[0].number || !a[1].number || !a[2].number) break;
      // Each share is clamped to 0 to 1, then scaled with the fraction dropped: 0.5 gives 32767, 1
      // gives 65535.
      r.num = cgiPackRgb(static_cast<unsigned>(clamp01(a[0].num) * 65535), static_cast<unsigned>(clamp01(a[1].num) * 65535),
                         static_cast<unsigned>(clamp01(a[2].num) * 65535));
      break;
    }
    case 210: {
      n = 3;
      readArgs(n, a);
      if (!a[0].number || !a[1].number || !a[2].number) break;
      // Wraps degrees into one turn: 450 gives 0.25 and -90 gives 0.75.
      double f = a[0].num / 360 - std::floor(a[0].num / 360);
      // Catches NaN, which an infinite angle also produces, and a tiny negative angle whose
      // fraction rounds up to 1.
      if (!(f >= 0 && f < 1)) f = 0;
      r.num = cgiPackHsv(static_cast<unsigned>(f * 65535), static_cast<unsigned>(clamp01(a[1].num) * 65535),
                         static_cast<unsigned>(clamp01(a[2].num) * 65535));
      break;
    }
    case 211: {
      n = 3;
      readArgs(n, a);
      // Set before the checks, so that bad arguments yield an empty text and not the number 0.
      r.text = true;
      if (!a[0].number || !a[1].number || !a[2].number) break;
      int64_t row = truncArg(a[0].num), col = truncArg(a[1].num), len = truncArg(a[2].num);
      if (len > SCREEN_TEXT - 1) len = SCREEN_TEXT - 1;
      if (row < 1 || row > 32767 || len <= 0 || col > 32767 || col < -32767) break;
      char buf[SCREEN_TEXT];
      // Rows and columns count from 1 in the expression and from 0 in gioCellsRead. Blanks at the
      // end are then trimmed.
      int got = gioCellsRead(static_cast<int>(col - 1), static_cast<int>(row - 1), buf, static_cast<int>(len));
      while (got > 0 && buf[got - 1] == ' ') --got;
      r.str.assign(buf, got > 0 ? static_cast<size_t>(got) : 0u);
      r.str.resize(std::strlen(r.str.c_str()));
      break;
    }
    default: msgError(GFX_MSG_CODE); return 0;
  }
  finish(n, r);
  return 1;
}
