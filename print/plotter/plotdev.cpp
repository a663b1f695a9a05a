// The pen plotter as a drawing device, and the plot of a metafile. The
// picture is played once per pen (a pass); the device draws only the lines
// of colours whose pen is in use, clipped to the plotting area, dragging the
// pen over short gaps and lifting it over long ones. Every plotter command
// comes from the description's programs.
#include <algorithm>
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
#include "print/setup/hdwpref.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/base/port.h"
#include "print/base/printer.h"
#include "print/plotter/plotter.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

// ---------------------------------------------------------------------------
// The plotter's port bracket

int prPlotStart() {
  // The job-start control goes out before the port is looked up, so prPlotEnd must follow even
  // when this returns 0, as plotPicture does.
  prPortControl(2);
  char port[FILE_PATH_MAX];
  if (!hdwDevicePort(prefPlotterName, port, sizeof port)) {
    // Both failures set prAbortFlag, which makes plotPasses leave its loop before the first pass.
    msgError(PR_MSG_NO_PRINTER);
    prAbortFlag = 1;
    return 0;
  }
  if (!prOutOpen(port, 1, prefPlotterName)) {
    prAbortFlag = 1;
    return 0;
  }
  return 1;
}

int prPlotEnd() {
  // The job-end control runs while the port is still open, and its result is what the caller gets.
  // The closing adds nothing to the return value.
  int r = prPortControl(3);
  if (prOutIsOpen()) prOutClose(1);
  return r;
}

// Allocated zeroed by plotPicture and freed at its end. The device functions reach it through
// st(), which does not test for null.
PlotState* plotState;
int16_t plotPass, plotPenWanted, plotPenHeld, plotPenIsHeld;

namespace {

PlotState& st() { return *plotState; }

// Works in 64 bits because the square of a coordinate difference can pass 32 bits: 60000 squared
// is 3,600,000,000.
int64_t sq(int64_t v) { return v * v; }

// Turns device units into plotter units and hands them to the program as its two parameters. With
// scale 4 and offset 100, x = 25 is sent as 200.
int plotRunAt(const PlotProgram* p, int x, int y) {
  const PlotterDesc* d = plotDesc;
  return plotRun(p, 2, static_cast<int32_t>(x) * d->pld_scale + d->pld_xoff,
                 static_cast<int32_t>(y) * d->pld_scale + d->pld_yoff);
}

// One segment in device units, from the nearer end unless the description
// keeps the given direction.
int plotSegment(int x0, int y0, int x1, int y1) {
  const PlotterDesc* d = plotDesc;
  PlotState& s = st();
  int64_t near = 0;
  // With the position lost there is no distance to compare, so the ends keep the given order and
  // the move program runs.
  if (!plotPosLost) {
    int64_t d0 = sq(x0 - s.pl_pen_x) + sq(y0 - s.pl_pen_y);
    int64_t d1 = sq(x1 - s.pl_pen_x) + sq(y1 - s.pl_pen_y);
    // The test is strict, so two ends equally far away keep their order. The distances are swapped
    // along with the points, because near must belong to the end where drawing starts.
    if (d1 < d0 && !(d->pld_flags & PLOT_FLAG_AS_GIVEN)) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      std::swap(d0, d1);
    }
    near = d0;  // the distance to the end drawing starts from
  }
  int r;
  // Both sides are squared distances, which spares a square root. Beyond the limit the move
  // program goes to the start; up to it the pen is dragged there with the draw program.
  if (plotPosLost || near > s.pl_move_limit) {
    r = plotRunAt(d->pld_move, x0, y0);
    if (r) {
      // Cleared between the two programs, since a program can read this flag as variable -1: the
      // move still sees the position as lost, the draw sees it as known.
      plotPosLost = 0;
      r = plotRunAt(d->pld_draw, x1, y1);
    }
  } else {
    r = 1;
    // The pen may already stand on the start, as when a polyline continues, and then one draw
    // command is enough. A point where the pen already stands sends nothing.
    if (x0 != s.pl_pen_x || y0 != s.pl_pen_y) r = plotRunAt(d->pld_draw, x0, y0);
    if (x0 != x1 || y0 != y1) r = plotRunAt(d->pld_draw, x1, y1);
  }
  s.pl_pen_x = static_cast<int16_t>(x1);
  s.pl_pen_y = static_cast<int16_t>(y1);
  return r;
}

int plotClear(int, int, int, int, int, int) { return 0; }
int plotOpen() { return plotReset(); }
// Draws a dot as a line of zero length. plotLine takes its pen from line_pen, so the point's pen
// is put there for the call and the old one restored afterwards. Without a colour record the
// current line pen serves.
int plotPoint(int x, int y, const ColourRec* colour) {
  PlotState& s = st();
  const int pen = colour ? colour->index : s.pl_pens.line_pen;
  if (pen < 0 || pen > 15 || !plotPenUse(pen)) return 0;
  const int16_t saved = s.pl_pens.line_pen;
  s.pl_pens.line_pen = static_cast<int16_t>(pen);
  int r = plotLine(x, y, x, y);
  s.pl_pens.line_pen = saved;
  return r;
}
// Fills the caller's table from the fixed reference colours and changes nothing in the device. The
// driver table uses it in two slots.
int plotColours(int first, int count, ColourRec* table) {
  if (first < 0 || count < 0 || first + count > 16 || !table) return 0;
  for (int i = 0; i < count; ++i) {
    table[i].red = gioReferenceColours[first + i][0];
    table[i].green = gioReferenceColours[first + i][1];
    table[i].blue = gioReferenceColours[first + i][2];
  }
  return 1;
}
int plotCaps(int16_t* caps) {
  const int16_t w = st().pl_pens.pen_width;
  const int16_t block[GD_CAPS] = {w, w, 1, -10, 6, 0};
  return gdBlockCopy(caps, block, GD_CAPS);
}
int plotColourCaps(int16_t* caps) {
  static const int16_t block[GD_COLOUR_CAPS] = {16, 16, 1, 0, 0, 0, 1, 0};
  return gdBlockCopy(caps, block, GD_COLOUR_CAPS);
}
int plotDescription(int16_t* out) {
  const PlotState& s = st();
  const int w = s.pl_width, h = s.pl_height;
  // The size is given in pixels as the last coordinate and also in tenths of a millimetre: 254 of
  // them make an inch, so 10000 units at 1000 per inch give 2540. A resolution of 0 gives size 0
  // instead of a division by zero.
  const int16_t block[GD_DESCRIPTION] = {
      0, 0, 0, 0, 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1),
      static_cast<int16_t>(s.pl_res2 ? w * 254 / s.pl_res2 : 0), static_cast<int16_t>(s.pl_res1 ? h * 254 / s.pl_res1 : 0),
      0};
  return gdBlockCopy(out, block, GD_DESCRIPTION);
}
// A colour outside 0 to 15 leaves the old pen in force, so the stored pens stay valid as indexes
// into the pen choices.
int16_t penOf(int c, int16_t old) { return c >= 0 && c <= 15 ? static_cast<int16_t>(c) : old; }
int plotAux(int c, int, int) {
  st().pl_aux_pen = penOf(c, st().pl_aux_pen);
  return 1;
}
int plotFillColour(int c, int, int) {
  st().pl_pens.fill_pen = penOf(c, st().pl_pens.fill_pen);
  return 1;
}
int plotLineColour(int c, int, int) {
  st().pl_pens.line_pen = penOf(c, st().pl_pens.line_pen);
  return 1;
}
int plotClipMode(int on) {
  st().pl_clip = static_cast<int16_t>(on);
  return 1;
}
int plotClipRect(int x0, int y0, int x1, int y1) {
  PlotState& s = st();
  s.pl_clip_x0 = static_cast<int16_t>(x0);
  s.pl_clip_y0 = static_cast<int16_t>(y0);
  s.pl_clip_x1 = static_cast<int16_t>(x1);
  s.pl_clip_y1 = static_cast<int16_t>(y1);
  return 1;
}
int plotNothing() { return 1; }
int plotNothingW(int) { return 1; }
int plotFillStyle(int style) {
  st().pl_pens.fill_style = static_cast<int16_t>(style);
  return 1;
}
int plotFillRef(int x, int y) {
  st().pl_pens.ref_x = static_cast<int16_t>(x);
  st().pl_pens.ref_y = static_cast<int16_t>(y);
  return 1;
}
// plotSetFillIndex reads the turn when it picks a hatch, so a turn set later does not change a
// hatch type already chosen.
int plotRotation(int turns) {
  st().pl_turns = static_cast<int16_t>(turns);
  return 1;
}
int plotTransparency(int flag) {
  st().pl_transparent = static_cast<int16_t>(flag);
  return 1;
}
int plotSpare25() { return 0; }

int plotPenUseHook(int pen) { return plotPenUse(pen); }

}  // namespace

// The position in this table is the slot number, so an entry put in or taken out shifts the
// meaning of those after it. plotSpare25 stands at index 25, counted from 0.
const GdDriver plotDriver = {
    plotClear,        plotOpen,        plotLine,       plotPoint,       nullptr,          plotColours,
    plotCaps,         plotColourCaps,  plotColours,    plotDescription, plotReset,        plotAux,
    plotClipMode,     plotClipRect,    plotNothing,    plotFillColour,  plotSetFillIndex, plotFillStyle,
    plotFillRef,      nullptr,         plotLineColour, plotNothingW,    plotRotation,     plotTransparency,
    plotNothing,      plotSpare25,     nullptr,        nullptr,         nullptr,          nullptr,
    nullptr,          nullptr,         nullptr,        nullptr,
};

// Sets the clip rectangle to the whole plotting area, so pl_width and pl_height must be filled in
// before. Pen width, hatch step, hatch type and turn are left alone, so what plotPasses sets
// before opening the session survives this call.
int plotReset() {
  PlotState& s = st();
  s.pl_pens.ref_x = s.pl_pens.ref_y = 0;
  s.pl_aux_pen = 0;
  s.pl_clip_x0 = s.pl_clip_y0 = 0;
  s.pl_clip_x1 = static_cast<int16_t>(s.pl_width - 1);
  s.pl_clip_y1 = static_cast<int16_t>(s.pl_height - 1);
  s.pl_pens.line_pen = s.pl_pens.fill_pen = 1;
  s.pl_pens.fill_style = 1;
  s.pl_transparent = 1;
  s.pl_clip = 1;
  return 1;
}

// Maps indexes 1 to 6 to hatch types 0 to 5 and -1 to -10 to types 6 to 15; others become type 0.
// On an odd number of quarter turns the type is exchanged for its partner: index -3 gives type 8,
// turned 9. The table is its own inverse, and types that map to themselves look up unchanged.
int plotSetFillIndex(int index) {
  static const int8_t turned[16] = {1, 0, 3, 2, 4, 5, 7, 6, 9, 8, 10, 11, 13, 12, 15, 14};
  int type = index >= 1 && index <= 6 ? index - 1 : index <= -1 && index >= -10 ? 5 - index : 0;
  if (st().pl_turns & 1) type = turned[type];
  st().pl_pens.hatch_type = static_cast<int16_t>(type);
  return 1;
}

// Clips the line to the rectangle and passes the rest to plotSegment. A line that is not drawn,
// because its colour belongs to another pass or it lies outside, still returns 1, so the picture
// goes on playing. The pen is asked for before the clipping, so even a line outside the area can
// fetch it.
int plotLine(int x0, int y0, int x1, int y1) {
  PlotState& s = st();
  if (!plotPenUse(s.pl_pens.line_pen)) return 1;
  const int cx0 = s.pl_clip_x0, cy0 = s.pl_clip_y0, cx1 = s.pl_clip_x1, cy1 = s.pl_clip_y1;
  // An empty rectangle draws nothing. The test also protects std::clamp below, which needs its
  // lower bound not above its upper one.
  if (cx0 > cx1 || cy0 > cy1) return 1;
  // With the ends ordered by x, the left edge can cut only end 0 and the right edge only end 1.
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  if (x1 < cx0 || x0 > cx1 || std::max(y0, y1) < cy0 || std::min(y0, y1) > cy1) return 1;
  // A vertical line is handled apart because the cuts at the side edges divide by dx, which is 0
  // here.
  if (x0 == x1) {
    y0 = std::clamp(y0, cy0, cy1);
    y1 = std::clamp(y1, cy0, cy1);
    return plotSegment(x0, y0, x1, y1);
  }
  // Taken once from the uncut line and kept, so the later cuts all use the original slope and not
  // that of a shortened piece.
  const int64_t dx = x1 - x0, dy = std::abs(y1 - y0);
  const int up = y1 >= y0 ? 1 : -1;  // the way y goes from end 0 to end 1
  if (x0 < cx0) {
    y0 += up * static_cast<int>(((cx0 - x0) * dy + dy / 2) / dx);
    x0 = cx0;
  }
  if (x1 > cx1) {
    y1 -= up * static_cast<int>(((x1 - cx1) * dy + dy / 2) / dx);
    x1 = cx1;
  }
  // Cutting at the sides can show that the line passes a corner outside the rectangle. Without
  // this second test both ends would be pulled to the same edge and a false line drawn along it.
  if (std::max(y0, y1) < cy0 || std::min(y0, y1) > cy1) return 1;
  // A horizontal line that got this far lies within the y range, and cutY would divide by 0 for
  // it.
  if (dy != 0) {
    auto cutY = [&](int& x, int& y, int toward) {
      int edge = y > cy1 ? cy1 : y < cy0 ? cy0 : y;
      if (edge == y) return;
      const int64_t dist = std::abs(y - edge);
      x += toward * static_cast<int>((dist * dx + dx / 2) / dy);
      y = edge;
    };
    // End 0 moves right along the line and end 1 moves left, hence the opposite signs.
    cutY(x0, y0, 1);
    cutY(x1, y1, -1);
  }
  return plotSegment(x0, y0, x1, y1);
}

// ---- pens

int plotPenSelect() {
  const PlotterDesc* d = plotDesc;
  // Set before anything can fail: after a pen change the next segment must start with the move
  // program, not with a drag from the old position.
  plotPosLost = 1;
  const int pen = plotPenWanted;
  if (pen < 0 || pen > PLOT_PENS_MAX) return 0;
  // A pen without a program of its own uses that of pen 1. The pen number goes along as a
  // parameter, so one program can serve all pens.
  const PlotProgram* p = d->pld_select[pen] ? d->pld_select[pen] : d->pld_select[1];
  const int width = pen >= 1 ? prefPenWidths[pen - 1] : 0;
  if (!plotRun(p, 2, pen, width)) return 0;
  plotPenHeld = static_cast<int16_t>(pen);
  plotPenIsHeld = 1;
  return 1;
}

// Lifts the pen first and then runs its put-away program, with pen 1's program as the fallback.
// The pen counts as held until both succeed. With none held it sends nothing and returns 1.
int plotPenPutAway() {
  const PlotterDesc* d = plotDesc;
  if (plotPenIsHeld) {
    const int pen = plotPenHeld;
    const PlotProgram* p = d->pld_putaway[pen] ? d->pld_putaway[pen] : d->pld_putaway[1];
    if (plotRun(d->pld_lift, 1, pen, 0) && plotRun(p, 1, pen, 0)) plotPenIsHeld = 0;
  }
  return !plotPenIsHeld;
}

// Tells whether lines of a colour are drawn now, and fetches the pen on first need, so a pass that
// asks for no pen takes none. A choice above PLOT_PENS_MAX counts as no pen.
int plotPenUse(int colour) {
  if (colour < 0 || colour > 15 || !plotDesc) return 0;
  const int u = prefPenChoices[colour] <= PLOT_PENS_MAX ? prefPenChoices[colour] : 0;
  if (plotDesc->pld_flags & PLOT_FLAG_SELF_CHANGE) {
    if (u == 0) return 0;
    // A plotter that changes pens itself gets the pen number as it is, and a different pen in hand
    // goes back first. Otherwise plotPenWanted is the place in the holder that plotPasses worked
    // out.
    plotPenWanted = static_cast<int16_t>(u);
    if (plotPenIsHeld && plotPenHeld != u) plotPenPutAway();
    if (cgiGetError()) return 0;
  } else if (u != plotPass) {
    return 0;
  }
  return plotPenIsHeld ? 1 : plotPenSelect();
}

// Asks the user to load pens first to last. The change program runs even when the description
// turns the prompt off.
void plotPenPrompt(int first, int last) {
  const PlotterDesc* d = plotDesc;
  if (!d->pld_noprompt) {
    char format[256], text[256];
    msgGetText(first == last ? PLOT_MSG_ONE_PEN : PLOT_MSG_PENS, format, sizeof format);
    // Both numbers are passed for either message; printf ignores an argument that the one-pen
    // format does not use.
    std::snprintf(text, sizeof text, format, first, last);
    msgShowWait(text);
    msgInfo(PLOT_MSG_BUSY);
  }
  plotRun(d->pld_change, 2, first, last);
}

// The count is the highest pen number chosen, not the number of different pens: choices 1 and 3
// give 3, and plotPasses skips pass 2. With no pen chosen it is 0 and nothing is played.
int plotPassCount() {
  int n = 0;
  for (int c = 0; c < 16; ++c)
    if (prefPenChoices[c] <= PLOT_PENS_MAX && prefPenChoices[c] > n) n = prefPenChoices[c];
  if (plotDesc && (plotDesc->pld_flags & PLOT_FLAG_SELF_CHANGE) && n > 1) n = 1;
  return n;
}

int plotPenDeviceWidth(int hundredths) {
  const PlotState& s = st();
  // The mean of both resolutions, (res1 + res2) / 2, times the width over 2540 hundredths of a
  // millimetre per inch, rounded to nearest. At 1000 by 1000 a pen of 30 gives 62540 / 5080 = 12.
  return ((s.pl_res1 + s.pl_res2) * hundredths + 2540) / 5080;
}

void plotInstall() {
  gdCurrent = &plotDriver;
  cgiLive.cgiFillDevicePolygon = cgiHatchFill;
  plotState->pl_pens.pen_use = plotPenUseHook;
  // This points into plotState, so plotPicture sets it to null before it frees the state.
  cgiPenPlotter = &plotState->pl_pens;
}

// ---- the plot

namespace {

bool colourUsesPen(int p) {
  for (int c = 0; c < 16; ++c)
    if (prefPenChoices[c] == p) return true;
  return false;
}

void plotPasses(const char* file, const CgiRect& extent) {
  const PlotterDesc* d = plotDesc;
  PlotState& s = st();
  const int n = plotPassCount();
  int widest = 0;
  for (int p = 1; p <= n && p <= PLOT_PENS_MAX; ++p) widest = std::max<int>(widest, prefPenWidths[p - 1]);
  // One hatch spacing, taken from the widest pen, holds for all passes, so hatches match from pen
  // to pen. It is at least 1.
  s.pl_pens.hatch_step = static_cast<int16_t>(std::max(1, ((s.pl_res1 + s.pl_res2) * widest + 1270) / 5080));
  const bool userChanges = n > d->pld_pens;
  int loadFirst = 0, loadLast = 0;
  for (int p = 1; p <= n; ++p) {
    plotPass = static_cast<int16_t>(p);
    if (cgiGetError() == CGI_INTERRUPTED || prAbortFlag) break;
    // Pens are loaded in groups of pld_pens. With 2 places and 5 passes the user is asked for pens
    // 1 to 2, 3 to 4, and then 5 alone.
    if (p > loadLast) {
      loadFirst = p;
      loadLast = p + d->pld_pens - 1;
      if (userChanges) plotPenPrompt(p, std::min(loadLast, n));
    }
    if ((!(d->pld_flags & PLOT_FLAG_SELF_CHANGE) && !colourUsesPen(p)) || cgiGetError()) continue;
    s.pl_pens.pen_width = static_cast<int16_t>(plotPenDeviceWidth(prefPenWidths[p - 1]));
    const int32_t w = s.pl_pens.pen_width;
    // The limit is 1.25 times the squared pen width: for width 8 it is 80, so a straight gap of 8
    // (64) is dragged over and one of 9 (81) is lifted over.
    s.pl_move_limit = w * w + w * w / 4;
    // The place in the holder within the loaded group: with 2 places, pass 4 belongs to the group
    // starting at 3 and uses place 2.
    plotPenWanted = static_cast<int16_t>(p - loadFirst + 1);
    BfReader reader{};
    if (cgiLive.cgmOpen(&reader, file)) {
      if (cgiLive.cgiOpen()) {
        CgiRect area{0, 0, d->pld_xsize, d->pld_ysize};
        cgiLive.cgiDeviceViewport(&area);
        gfxFontTableLoad();
        CgiRect vdc = extent;
        cgiLive.cgiVdcExtent(&vdc, 1, d->pld_turns);
        cgiLive.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr);
        const uint16_t err = cgiError;  // closing the session keeps what the play found
        cgiLive.cgiClose();
        if (err && !cgiError) cgiError = err;
      }
      cgiLive.cgmClose(&reader);
    }
    // The pen must go back before the next pass, because plotPenUse accepts whatever pen is held
    // when the plotter does not change pens itself.
    plotPenPutAway();
  }
}

}  // namespace

void plotPicture(const char* file) {
  const int32_t savedGraphics = SysSettings[SET_GRAPHICS];
  const GdDriver* savedDriver = gdCurrent;
  char port[FILE_PATH_MAX];
  // Checked before any global state is touched, so this early return has nothing to restore.
  if (!hdwDevicePort(prefPlotterName, port, sizeof port)) {
    msgError(PLOT_MSG_NO_PORT);
    return;
  }
  plotDescFree();
  plotState = static_cast<PlotState*>(memAllocZero(sizeof(PlotState)));
  // The machine's stack and variables carry over from program to program, so they are cleared once
  // per plot and not per run.
  plotMachineReset();
  plotPosLost = 1;
  cgiError = 0;
  prAbortFlag = prStopFlag = 0;  // a new job: an earlier one's stop does not stop its scan
  if (plotState && plotDescRead()) {
    PlotState& s = st();
    const PlotterDesc* d = plotDesc;
    // The sizes must stand before the session opens, because plotReset derives the clip rectangle
    // from them.
    s.pl_height = d->pld_ysize;
    s.pl_width = d->pld_xsize;
    s.pl_res1 = d->pld_res1;
    s.pl_res2 = d->pld_res2;
    plotPenIsHeld = 0;
    plotStopFlag = 0;
    plotPass = 0;
    cgiLoadHandlers();
    plotInstall();
    msgAbortError = &cgiError;
    cgiLive.cgiCheckBreak = msgAbortPoll;
    CgiRect extent{0, 0, 32767, 32767};
    BfReader reader{};
    if (!file || !cgiLive.cgmOpen(&reader, file)) {
      if (!cgiError) cgiError = CGM_MSG_OPEN;
    } else {
      // The scan finds the picture's extent before the port is opened, so a file that cannot be
      // read sends nothing to the plotter.
      ColourRec background{};
      if (!cgiLive.cgmPlay(&reader, CGM_SCAN, &extent, &background) && !cgiError) cgiError = CGM_MSG_READ;
      cgiLive.cgmClose(&reader);
    }
    if (!cgiGetError()) {
      msgInfo(PLOT_MSG_BUSY);
      // The stop flag turns the programs that follow into no-ops that report success.
      if (!prPlotStart()) plotStopFlag = 1;
      plotRun(d->pld_init, 1, 0, 0);
      plotPasses(file, extent);
      // Cleared so that the end program still runs after a failed program has stopped the plot.
      plotStopFlag = 0;
      plotRun(d->pld_end, 0, 0, 0);
      prPlotEnd();
    }
  }
  // cgiError doubles as the number of the message to show. An interruption by the user is not
  // reported as an error.
  if (cgiError && cgiError != CGI_INTERRUPTED) {
    char format[256];
    msgGetText(cgiError, format, sizeof format);
    msgErrorf(format, file ? file : "");
  }
  cgiPenPlotter = nullptr;
  cgiLoadHandlers();
  gdCurrent = savedDriver;
  plotDescFree();
  memFree(&plotState);
  SysSettings[SET_GRAPHICS] = savedGraphics;
}
