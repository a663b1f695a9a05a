// The text state's life with the drawing session: opening a session puts the
// attributes back to their defaults, closing releases the loaded font and the
// device fonts, and a picture's attribute reset goes through the live slots so
// that a metafile writer records each change.
#include <algorithm>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "graphics/cgi/cgitext.h"

CgiTextState cgiTextState = {0, 65536, 0, 0, 0, 0, {}, 0, CGI_FONT_NONE, -1, 0, 0, nullptr, 0, 0, nullptr,
                             0, nullptr, nullptr, nullptr, nullptr, 0, {}, 0};

void cgiFontBuffersDrop() {
  CgiTextState& t = cgiTextState;
  if (t.reader) {
    bfClose(t.reader);
    memFree(&t.reader);
  }
  if (t.file) {
    fileClose(t.file);
    memFree(&t.file);
  }
  memFree(&t.header);
  memFree(&t.metrics);
}

namespace {
void cgiFontBuffersFree() {
  CgiTextState& t = cgiTextState;
  cgiFontBuffersDrop();
  memFree(&t.table);
  t.tableHighest = 0;
  t.font = CGI_FONT_NONE;
  t.memberSize = 0;
}
}  // namespace

void cgiDeviceFontsRelease(int h) {
  CgiTextState& t = cgiTextState;
  const GdDriver* d = gdCurrent;
  if (!d->gd_font_release) return;
  int kept = 0;
  for (int i = 0; i < t.deviceFontCount; ++i) {
    if (h < 0 || t.deviceFonts[i] == h) d->gd_font_release(t.deviceFonts[i]);
    else t.deviceFonts[kept++] = t.deviceFonts[i];
  }
  t.deviceFontCount = kept;
}

int cgiTextOpen() {
  CgiTextState& t = cgiTextState;
  memFree(&t.table);  // back to the built-in entry alone
  t.tableHighest = 0;
  t.font = t.reader || t.header ? CGI_FONT_BUFFERS : CGI_FONT_NONE;
  t.request = -1;
  t.alignment = 0;
  t.spacing = 0;
  t.expansion = 65536;
  t.baseAngle = t.slantAngle = 0;
  t.matrixOn = 0;
  t.italic = 0;
  t.widthMode = 0;
  t.widths = nullptr;
  cgiDeviceFontsRelease(-1);
  return 1;
}

int cgiTextClose() {
  cgiFontBuffersFree();
  cgiDeviceFontsRelease(-1);
  return 1;
}

int cgiTextDefaults() {
  CgiTextState& t = cgiTextState;
  const CgiOpTable& live = cgiLive;
  if (!live.cgiFontSelect) return 0;  // no table loaded
  int r = live.cgiFontSelect(1);
  if (t.font > 1) t.italic = 0;
  if (t.expansion != 65536) live.cgiCharExpansion(1.0);
  if (t.spacing != 0) live.cgiCharSpacing(0.0);
  if (t.baseAngle != 0 || t.slantAngle != 0) {
    CgiPoint up{0, 1}, base{1, 0};
    live.cgiCharOrientation(&up, &base);
  }
  if (t.alignment != 0) live.cgiTextAlignment(0, 0, 1.0, 1.0);
  return r;
}
