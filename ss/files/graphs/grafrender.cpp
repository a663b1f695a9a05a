// Draws what a graph definition yields (a metafile, a composite page of up to
// eight metafiles, or a chart) on the screen or into a metafile, always
// through the live CGI table so neither the engine nor the player knows the
// device. Whatever was opened is closed again on every way out.
#include <cstdio>
#include <cstring>

#include "core/linereader.h"
#include "core/msg.h"
#include "graph/engine.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "host/host.h"
#include "platform/cells.h"
#include "platform/scrgd.h"
#include "platform/scrollbar.h"
#include "ss/files/graphs/graphdef.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/super.h"

int (*grafRenderKeyWait)();
const char* grafScreenDriverName = "screen";

namespace {

enum : int {
  MSG_NO_SCREEN_DRIVER = 2130,
  MSG_NO_PICTURES = 34837,
  KEY_ESC = 763,
  KEY_CTRL_Z = 26,
  KEY_MAIN_RESIZED = 0xF230,  // the user sized the window
};

// The user-break test of a metafile being written: Escape or Ctrl+Z ends it.
int renderBreak() {
  if (cgiError == CGI_INTERRUPTED) return 1;
  if (keyTakeWhileDrawing(KEY_ESC) || keyTakeWhileDrawing(KEY_CTRL_Z)) {
    cgiError = CGI_INTERRUPTED;
    return 1;
  }
  return 0;
}

int waitKey() {
  if (grafRenderKeyWait) return grafRenderKeyWait();
  return keyGet();
}

}  // namespace

void grafPageFit(const int32_t page[4], int32_t W, int32_t H, int32_t out[4]) {
  int64_t x0 = page[0], y0 = page[1], x1 = page[2], y1 = page[3];
  int64_t pw = x1 - x0, ph = y1 - y0;
  if (W > 0 && H > 0) {
    if (pw * H < ph * W) {
      int64_t pw2 = (ph * W + H / 2) / H;
      x0 -= (pw2 - pw) / 2;
      x1 = x0 + pw2;
    } else {
      int64_t ph2 = (pw * H + W / 2) / W;
      y0 -= (ph2 - ph) / 2;
      y1 = y0 + ph2;
    }
  }
  out[0] = int32_t(x0), out[1] = int32_t(y0), out[2] = int32_t(x1), out[3] = int32_t(y1);
}

void grafSlotRect(const CompositePage* page, int slot, int32_t out[4]) {
  CgiRect d{};
  CgiPoint size{};
  cgiLive.cgiDeviceExtent(&d, &size);
  int32_t fit[4];
  grafPageFit(page->pageRect, size.x, size.y, fit);
  const int64_t pw = fit[2] - fit[0], ph = fit[3] - fit[1];
  const int64_t dw = int64_t(d.x1) - d.x0, dh = int64_t(d.y1) - d.y0;
  const int32_t* s = page->slots[slot].rect;
  for (int k = 0; k < 4; ++k) {
    const bool x = k % 2 == 0;
    const int64_t span = x ? pw : ph;
    const int64_t from = s[k] - (x ? fit[0] : fit[1]);
    const int64_t dev = x ? dw : dh;
    out[k] = int32_t((x ? d.x0 : d.y0) + (span ? (from * dev + span / 2) / span : 0));
  }
}

namespace {

// One drawing of the object; on the screen it stays until a key, and *again
// is set when that key was a resize of the window (the picture is to be
// drawn again at the new size).
int grafDraw(const void* object, int what, MetBeginRec* out, int where, int stretch, bool* again) {
  int result = 1;
  cgiLoadHandlers();
  sbPush();
  cgiError = 0;
  msgArgText[0] = 0;
  BfReader reader{};
  bool readerOpen = false, deviceOpen = false, pictureOpen = false;
  CgiRect extent{0, 0, 32767, 32767};
  ColourRec background{};
  const char* name = what == GRAF_WHAT_METAFILE ? static_cast<const char*>(object) : "";
  do {
    if (what == GRAF_WHAT_METAFILE) {
      if (!cgiLive.cgmOpen(&reader, name)) {
        if (!cgiError) cgiError = CGM_MSG_OPEN;
        result = 0;
        break;
      }
      readerOpen = true;
      if (!cgiLive.cgmPlay(&reader, CGM_SCAN, &extent, &background)) {
        if (!cgiError) cgiError = CGM_MSG_READ;
        result = 0;
        break;
      }
    }
    if (where == GRAF_WHERE_METAFILE) {
      if (what == GRAF_WHAT_PAGE) {
        const CompositePage* p = static_cast<const CompositePage*>(object);
        out->x1 = p->pageRect[0], out->y1 = p->pageRect[1], out->x2 = p->pageRect[2], out->y2 = p->pageRect[3];
        out->red = p->background[0], out->green = p->background[1], out->blue = p->background[2];
        out->background = p->fillBackground;
      } else if (what == GRAF_WHAT_GRAPH) {
        const GraphRect& o = static_cast<const GraphRec*>(object)->outputRect;
        out->x1 = o.left, out->y1 = o.bottom, out->x2 = o.right, out->y2 = o.top;
        out->red = out->green = out->blue = 0;
        out->background = 0;
      } else {
        out->x1 = extent.x0, out->y1 = extent.y0, out->x2 = extent.x1, out->y2 = extent.y1;
        out->red = background.red, out->green = background.green, out->blue = background.blue;
        out->background = 0;
      }
      metDriverInstall();
      if (!cgiLive.cgiDeviceOpen(out)) {
        if (!cgiError) cgiError = CGM_MSG_OPEN;
        result = 0;
        break;
      }
      deviceOpen = true;
      cgiLive.cgiCheckBreak = renderBreak;
      pictureOpen = cgiLive.cgiOpen() != 0;
    } else {
      if (hostBackend() == HOST_BACKEND_TERMINAL) {
        grafMessage(MSG_NO_PICTURES, nullptr);
        result = 0;
        break;
      }
      if (!grafScreenDriverName || !grafScreenDriverName[0]) {
        grafMessage(MSG_NO_SCREEN_DRIVER, nullptr);
        result = 0;
        break;
      }
      gdSelectScreen(0);
      gioInvalidateCells(-1, -1, -1, -1);
      pictureOpen = cgiLive.cgiOpen() != 0;
    }
    if (!pictureOpen) {
      result = 0;
      break;
    }
    if (what == GRAF_WHAT_METAFILE) {
      // A picture shown on the screen keeps its proportions, centred with
      // the background around it, unless the caller asks for it stretched
      // over the whole window; into a metafile it keeps its own extent.
      cgiLive.cgiVdcExtent(&extent, where == GRAF_WHERE_SCREEN ? !stretch : stretch, 0);
      if (!cgiLive.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr)) result = 0;
    } else if (what == GRAF_WHAT_PAGE) {
      const CompositePage* p = static_cast<const CompositePage*>(object);
      if (p->fillBackground) {
        CgiRect e{p->pageRect[0], p->pageRect[1], p->pageRect[2], p->pageRect[3]};
        cgiLive.cgiVdcExtent(&e, 0, 0);
        ColourRec bg{};
        bg.red = p->background[0];
        bg.green = p->background[1];
        bg.blue = p->background[2];
        cgiLive.cgiBackgroundColour(&bg);
        cgiLive.cgiBeginBody(1);
      }
      for (int i = 0; i < 8 && result; ++i) {
        const CompositeSlot& s = p->slots[i];
        if (!s.picture[0]) continue;
        BfReader slot{};
        if (!cgiLive.cgmOpen(&slot, s.picture)) {
          if (!cgiError) cgiError = CGM_MSG_OPEN;
          std::snprintf(msgArgText, sizeof msgArgText, "%.*s", int(sizeof msgArgText) - 1, s.picture);
          name = s.picture;
          result = 0;
          break;
        }
        int32_t r[4];
        grafSlotRect(p, i, r);
        CgiRect slotExtent{0, 0, 32767, 32767};
        ColourRec slotBg{};
        if (!cgiLive.cgmPlay(&slot, CGM_SCAN, &slotExtent, &slotBg)) {
          if (!cgiError) cgiError = CGM_MSG_READ;
          name = s.picture;
          result = 0;
        } else {
          CgiRect view{r[0], r[1], r[2], r[3]};
          cgiLive.cgiDeviceViewport(&view);
          cgiLive.cgiVdcExtent(&slotExtent, s.stretch, 0);
          if (!cgiLive.cgmPlay(&slot, s.opaque ? CGM_PLAY_PAINT : CGM_PLAY_4, nullptr, nullptr)) {
            name = s.picture;
            result = 0;
          }
          cgiLive.cgiResetColourMap();
        }
        cgiLive.cgmClose(&slot);
      }
    } else {
      GraphRec* g = const_cast<GraphRec*>(static_cast<const GraphRec*>(object));
      int ok = grafMain(GRAF_MAIN_START, &g->outputRect);
      if (ok) ok = grafMain(GRAF_MAIN_LAYOUT, g) && grafMain(GRAF_MAIN_DRAW, g);
      grafMain(GRAF_MAIN_END, nullptr);
      if (!cgiError && g->error) cgiError = g->error;
      if (!ok || cgiError) result = 0;
    }
    if (where == GRAF_WHERE_SCREEN) {
      superRepaint = 1;
      if (result && waitKey() == KEY_MAIN_RESIZED) *again = true;
    }
  } while (false);
  if (pictureOpen) cgiLive.cgiClose();
  // A picture that failed or was interrupted is given up: the old file of
  // the name stays as it was.
  if (deviceOpen && cgiError) result = 0;
  if (deviceOpen && !result) metAbandon();
  else if (deviceOpen && !cgiLive.cgiDeviceClose()) {
    result = 0;
    if (!cgiError) cgiError = CGM_MSG_WRITE;
  }
  if (readerOpen) cgiLive.cgmClose(&reader);
  const int err = cgiLive.cgiGetError();
  if (err && err != CGI_INTERRUPTED) {
    char format[256];
    msgGetText(err | 0x8000, format, sizeof format);
    const char* arg = msgArgText[0] ? msgArgText : name;
    grafLastMessage = err | 0x8000;
    if (result) msgInfof(format, arg ? arg : "");
    else msgErrorf(format, arg ? arg : "");
  }
  if (err == CGI_INTERRUPTED) result = 0;
  sbPop();
  return result;
}

}  // namespace

int grafRender(const void* object, int what, MetBeginRec* out, int where, int stretch) {
  bool again = false;
  if (where != GRAF_WHERE_SCREEN) return grafDraw(object, what, out, where, stretch, &again);
  // A picture on the screen takes the whole window, and is drawn again at
  // each size the user gives the window until another key.
  gdScreenFill(1);
  int result;
  do {
    again = false;
    result = grafDraw(object, what, out, where, stretch, &again);
  } while (result && again);
  gdScreenFill(0);
  return result;
}
