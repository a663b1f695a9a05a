// Rendering of graph metafiles by outside readers (see outside_support.h).
#include "outside_support.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "graph/draw.h"
#include "graph/engine.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/base/state.h"
#include "tests/common/scratch.h"

// Sends drawing through the live CGI table into a metafile, has soffice make a PDF of it and
// pdftoppm an image, then counts ink in boxes given in picture units. Writing, converting, reading
// and measuring must follow in that order. The reader finds the outermost inked pixels, and the
// box test scales by these bounds, so it relies on the corner squares having been drawn. Writing
// works on SysSettings and cgiLive, which are shared state.
bool grafOutsideHave(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool grafOutsideReady() { return grafOutsideHave("soffice") && grafOutsideHave("pdftoppm"); }

int grafOutsideWriteGraph(const std::string& path, GraphRec* g, int w, int h, int* layout, int* draw) {
  return grafOutsideWrite(path, w, h, [&] {
    // The start gets a copy, so nothing it does to the rectangle reaches g before the layout.
    GraphRect out = g->outputRect;
    grafMain(GRAF_MAIN_START, &out);
    *layout = grafMain(GRAF_MAIN_LAYOUT, g);
    *draw = grafMain(GRAF_MAIN_DRAW, g);
    grafMain(GRAF_MAIN_END, nullptr);
    grafOutsideCorners(w, h);
  });
}

int grafOutsideWrite(const std::string& path, int w, int h, const std::function<void()>& draw) {
  int savedPrefs = SysSettings[SET_GRAPHICS];
  SysSettings[SET_GRAPHICS] |= GFX_DIRECT_METAFILE;
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{0, 0, w, h, 255, 255, 255, 1, 1, path.c_str()};
  // Stays 0 unless both opens succeed; then the closing call's answer decides.
  int ok = 0;
  if (cgiLive.cgiDeviceOpen(&rec)) {
    if (cgiLive.cgiOpen()) {
      cgiLive.cgiBeginBody(0);
      cgiLive.cgiTransparency(0);
      gfxFontTableLoad();
      CgiRect e{0, 0, w, h};
      cgiLive.cgiVdcExtent(&e, 0, 0);
      draw();
      cgiLive.cgiClose();
      ok = cgiLive.cgiDeviceClose();
    } else {
      cgiLive.cgiDeviceClose();
    }
  }
  SysSettings[SET_GRAPHICS] = static_cast<int16_t>(savedPrefs);
  return ok;
}

void grafOutsideCorners(int w, int h) {
  grafSetFill(0x01000000, 0);
  // Bit 0 picks the right side and bit 1 the far y: corner 3 of 8000 x 4500 starts at 7900, 4400.
  for (int corner = 0; corner < 4; ++corner) {
    int x = corner & 1 ? w - 100 : 0, y = corner & 2 ? h - 100 : 0;
    GraphRect sq{static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(y + 100),
                 static_cast<int16_t>(x + 100)};
    grafRectFill(&sq);
  }
}

// Pixels outside the rendering count as blank, so boxes may hang over its edge. One channel under
// 200 is enough: yellow is ink through its blue of 0, a pale grey of 220 is not.
bool GrafOutsidePicture::ink(int x, int y) const {
  if (x < 0 || y < 0 || x >= w || y >= h) return false;
  const uint8_t* p = &px[3 * (static_cast<size_t>(y) * w + x)];
  return p[0] < 200 || p[1] < 200 || p[2] < 200;
}

int GrafOutsidePicture::inkIn(const GraphRect& box) const {
  auto px_ = [&](int vx) { return x0 + static_cast<int>(static_cast<long>(vx) * (x1 - x0) / unitsW); };
  // Pixel rows run downwards while units run upwards, hence the subtraction: with y0 = 0, y1 = 450
  // and 4500 units, 4500 lands on row 0 and 1000 on row 350.
  auto py_ = [&](int vy) { return y1 - static_cast<int>(static_cast<long>(vy) * (y1 - y0) / unitsH); };
  int n = 0;
  for (int y = py_(box.top); y <= py_(box.bottom); ++y)
    for (int x = px_(box.left); x <= px_(box.right); ++x) n += ink(x, y);
  return n;
}

namespace outside_support {
bool readPpm(const std::string& path, GrafOutsidePicture* out) {
  std::string b = get(path);
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
  size_t at = 2;
  int f[3] = {0, 0, 0}, got = 0;
  while (got < 3 && at < b.size()) {
    while (at < b.size() && std::isspace(static_cast<unsigned char>(b[at]))) ++at;
    int v = 0;
    while (at < b.size() && std::isdigit(static_cast<unsigned char>(b[at]))) v = v * 10 + (b[at++] - '0');
    f[got++] = v;
  }
  // Exactly one separator byte ends the header; skipping more could swallow samples that look like
  // white space.
  ++at;
  out->w = f[0], out->h = f[1];
  if (b.size() < at + 3 * static_cast<size_t>(out->w) * out->h) return false;
  out->px.assign(b.begin() + static_cast<long>(at), b.end());
  return true;
}
}  // namespace outside_support

std::string grafOutsideConvert(const std::string& dir, const std::vector<std::string>& names) {
  // dir must end in a slash, as names are appended directly. The private profile keeps this run
  // apart from a LibreOffice already open.
  std::string profile = "file://" + dir + "profile";
  std::string cmd = "soffice --headless --norestore -env:UserInstallation='" + profile + "' --convert-to pdf --outdir '" +
                    dir + "'";
  for (const std::string& name : names) cmd += " '" + dir + name + "'";
  cmd += " >'" + dir + "soffice.log' 2>&1";
  if (std::system(cmd.c_str()) != 0) return "soffice failed";
  return "";
}

std::string grafOutsideRead(const std::string& dir, const std::string& name, int unitsW, int unitsH,
                            GrafOutsidePicture* out) {
  // Drops the four characters of the extension: pie.cgm gives pie, the stem of the PDF and the
  // PPM.
  std::string base = name.substr(0, name.size() - 4);
  if (!exists(dir + base + ".pdf")) return "no PDF written";
  std::string render = "pdftoppm -r 60 -singlefile '" + dir + base + ".pdf' '" + dir + base + "'";
  if (std::system(render.c_str()) != 0) return "pdftoppm failed";
  if (!outside_support::readPpm(dir + base + ".ppm", out)) return "the rendering cannot be read";
  out->unitsW = unitsW, out->unitsH = unitsH;
  // Inside-out bounds, so the first inked pixel sets all four; a blank page leaves negative spans
  // and fails the check below.
  out->x0 = out->w, out->y0 = out->h, out->x1 = -1, out->y1 = -1;
  for (int y = 0; y < out->h; ++y)
    for (int x = 0; x < out->w; ++x)
      if (out->ink(x, y))
        out->x0 = std::min(out->x0, x), out->x1 = std::max(out->x1, x), out->y0 = std::min(out->y0, y),
        out->y1 = std::max(out->y1, y);
  if (out->x1 - out->x0 < 100 || out->y1 - out->y0 < 75) return "the corners are not where they belong";
  return "";
}

std::string grafOutsideRender(const std::string& dir, const std::string& name, int unitsW, int unitsH,
                              GrafOutsidePicture* out) {
  std::string err = grafOutsideConvert(dir, {name});
  return err.empty() ? grafOutsideRead(dir, name, unitsW, unitsH, out) : err;
}
