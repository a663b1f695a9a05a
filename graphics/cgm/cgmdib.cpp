// A metafile drawn into a new 16-colour bitmap (scanned for its extent, then
// played on the bitmap device with the standard font table), and the loading
// of that table from the "FNTTBL.MET" template. Whatever fails, the user is
// told why and nothing is left open: no file, no drawing session, and no
// bitmap of a picture whose play failed part of the way.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/keys/msgshow.h"

namespace {
enum : int { FONT_LIST_HEAD = 4, FONT_RECORD = 13 };
constexpr int DIB_SIDE_MAX = 32767;
const char cgmFontTemplate[] = "FNTTBL.MET";

void cgmShowNamed(int number, const char* name) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  msgErrorf(format, name);
}
}  // namespace

// FNTTBL.MET: a 4-byte element head, then 21 names of a length byte and 12
// characters each.
int gfxFontTableLoad() {
  FileRec f;
  if (!fileBuildName(cgmFontTemplate, 3, "", &f) || !fileOpenMember(&f, CGM_TEMPLATE_TYPE, 0)) {
    cgiError = CGI_MSG_FONT_MISSING0;
    std::snprintf(msgArgText, sizeof msgArgText, "%s", cgmFontTemplate);
    return 0;
  }
  FontTableEntry* table =
      static_cast<FontTableEntry*>(memAllocZero(sizeof(FontTableEntry) * (CGM_FONT_NAMES + 1)));
  if (!table) {
    fileClose(&f);
    cgiError = CGM_MSG_NO_MEMORY;
    return 0;
  }
  uint8_t head[FONT_LIST_HEAD];
  int ok = fileRead(FONT_LIST_HEAD, head, &f);
  for (int e = 1; ok && e <= CGM_FONT_NAMES; ++e) {
    uint8_t rec[FONT_RECORD];
    ok = fileRead(FONT_RECORD, rec, &f);
    table[e].length = rec[0] < FONT_RECORD - 1 ? rec[0] : FONT_RECORD - 1;
    std::memcpy(table[e].name, rec + 1, FONT_RECORD - 1);
    table[e].name[FONT_RECORD - 1] = 0;
  }
  fileClose(&f);
  if (!ok) {
    memFree(&table);
    cgiError = CGM_MSG_TEMPLATE;
    std::snprintf(msgArgText, sizeof msgArgText, "%s", cgmFontTemplate);
    return 0;
  }
  if (!cgiLive.cgiFontTable) {
    memFree(&table);
    return 0;
  }
  return cgiLive.cgiFontTable(CGM_FONT_NAMES, table);
}

GioDib* cgmToDib(const char* name, int w, int h) {
  if (!name) return nullptr;
  cgiLoadHandlers();
  BfReader reader{};
  if (!cgiLive.cgmOpen(&reader, name)) {
    cgmShowNamed(CGM_MSG_OPEN, name);
    return nullptr;
  }
  // The standard's default extent, for a file that gives none.
  CgiRect extent{0, 0, 32767, 32767};
  ColourRec background{};
  if (!cgiLive.cgmPlay(&reader, CGM_SCAN, &extent, &background)) {
    cgmShowNamed(CGM_MSG_READ, name);
    cgiLive.cgmClose(&reader);
    return nullptr;
  }
  if (h == 0) {
    double W = std::fabs(static_cast<double>(extent.x1) - extent.x0) + 1;
    double H = std::fabs(static_cast<double>(extent.y1) - extent.y0) + 1;
    double rows = std::ceil(w * (H / W));
    h = rows > DIB_SIDE_MAX ? DIB_SIDE_MAX + 1 : static_cast<int>(rows);
  }
  GioDib* dib = w > 0 && w <= DIB_SIDE_MAX && h > 0 && h <= DIB_SIDE_MAX ? dibCreate16(w, h) : nullptr;
  if (!dib) {
    memFail();
    cgiLive.cgmClose(&reader);
    return nullptr;
  }
  dibDeviceOpen(dib);
  if (!cgiLive.cgiOpen()) {
    msgError(CGM_MSG_NO_DEVICE);
    cgiLive.cgmClose(&reader);
    dibFree(dib);
    return nullptr;
  }
  CgiRect area{0, 0, w - 1, h - 1};
  const CgiOpTable& t = cgiLive;
  t.cgiDeviceViewport(&area);
  area = CgiRect{0, 0, w - 1, h - 1};
  t.cgiDeviceLimit(&area);
  t.cgiBeginBody(0);
  t.cgiTransparency(0);
  gfxFontTableLoad();
  t.cgiVdcExtent(&extent, 0, 0);
  // A picture that fails half-way is damaged, as the show finds it: a bitmap
  // of only its first part would pass for the whole picture.
  const int played = t.cgmPlay(&reader, CGM_PLAY, nullptr, nullptr);
  t.cgmClose(&reader);
  t.cgiClose();
  if (!played) {
    dibFree(dib);
    cgmShowNamed(CGM_MSG_READ, name);
    return nullptr;
  }
  return dib;
}
