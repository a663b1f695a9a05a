// The graphics statement's image, picture, palette, window and bitmap-library
// sub-commands: screen images held in variables (a cell owns one reference),
// picture conversion between BMP and CGM, printing a picture file, the screen
// palette, title, pointer and repaint, and bitmap libraries. Temporary
// metafiles are unique files of the temporary folder, removed after use; a
// conversion asks before it replaces a file that is there.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/sys.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgm/cgm.h"
#include "graphics/statements/gfx.h"
#include "graphics/statements/gfxlocal.h"
#include "lang/commands/cmd.h"
#include "lang/values/vars.h"
#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/image.h"
#include "platform/window.h"
#include "core/msg.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"

namespace {
// A user point as a screen position (row 0 at the top of the drawing area).
void gfxScreenPos(int32_t x, int32_t y, int* sx, int* sy) {
  const CgiPoint p{x, gfxFlipY(y)};
  GdPoint d{};
  if (cgiCurrent)
    cgiToDevice(&p, &d);
  else
    d = GdPoint{static_cast<int16_t>(x), static_cast<int16_t>(gfxFlipY(y))};
  *sx = d.x;
  *sy = gioAreaHeight() - 1 - d.y;
}

bool gfxNeedScreen() {
  if (gfxOut.state == GFX_SCREEN) return true;
  msgError(GFX_MSG_NOT_SCREEN);
  return false;
}

void gfxImageCapture(VarCell* cell, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  int ax, ay, bx, by;
  gfxScreenPos(x1, y1, &ax, &ay);
  gfxScreenPos(x2, y2, &bx, &by);
  int status = 0;
  GioImage* image = im_save(ax < bx ? ax : bx, ay < by ? ay : by, ax < bx ? bx : ax, ay < by ? by : ay, &status);
  if (!image) return (void)gfxReportStatus(status ? status : PIC_IMAGE);
  gfxVarSetObject(cell, image);
}

void gfxImageDraw(const VarCell* cell, int32_t x, int32_t y, int mode) {
  GioImage* image = gfxVarImage(cell);
  if (!image) return;
  int sx, sy;
  gfxScreenPos(x, y, &sx, &sy);
  gfxReportStatus(im_draw(image, sx, sy, mode));
}
}  // namespace

GioImage* gfxVarImage(const VarCell* cell) {
  if (!cell || cell->tag != VT_OBJECT || !cell->u.obj) return nullptr;
  GioObject* obj = static_cast<GioObject*>(cell->u.obj);
  return obj->cls == &gioImageClass ? reinterpret_cast<GioImage*>(obj) : nullptr;
}

void gfxVarSetObject(VarCell* cell, void* object) {
  varCellRelease(cell);
  cell->tag = VT_OBJECT;
  cell->len = 0;
  cell->u.obj = object;
}

void gfxImageCommand() {
  int code = *cmdCursor++;
  switch (code) {
    case 0: {
      VarCell* cell = prmVarCellNew();
      int32_t v[4];
      for (int32_t& c : v) c = gfxTrunc(prmNumber());
      if (!cell || !gfxNeedScreen()) return;
      gfxImageCapture(cell, v[0], v[1], v[2], v[3]);
      return;
    }
    case 1: {
      VarCell* cell = prmVarCell();
      int32_t x = gfxTrunc(prmNumber());
      int32_t y = gfxTrunc(prmNumber());
      int mode = *cmdCursor++;
      if (!cell || !gfxNeedScreen()) return;
      gfxImageDraw(cell, x, y, mode);
      return;
    }
    case 2: {
      VarCell* cell = prmVarCellNew();
      FileRec f{};
      int named = prmFileName("", &f);
      ++cmdCursor;  // the mode byte has no effect
      if (!cell || !gfxNeedScreen()) return;
      if (!named) return (void)msgError(GFX_MSG_NAME);
      int status = 0;
      GioImage* image = im_load(f.path, 0, &status);
      if (!image) return (void)gfxReportStatus(status ? status : PIC_OPEN);
      gfxVarSetObject(cell, image);
      return;
    }
    case 3: {
      VarCell* cell = prmVarCell();
      FileRec f{};
      int named = prmFileName("", &f);
      if (!cell) return;
      if (!named) return (void)msgError(GFX_MSG_NAME);
      GioImage* image = gfxVarImage(cell);
      if (image) gfxReportStatus(imSaveBmp(image, f.path));
      return;
    }
    default: msgError(GFX_MSG_CODE);
  }
}

namespace {
// Whether the conversion may write its target: a name of no file, or the
// user's yes to replacing the file there (asked with its name; any other
// answer, Escape included, keeps it). Asked before any work, whatever the
// file's kind: a document or worksheet typed by mistake is never lost.
bool gfxMayReplace(FileRec* target) {
  if (!fileExistsPlain(target)) return true;
  char name[FILE_PATH_MAX], text[FILE_PATH_MAX + 256];
  fileGetName(name, target);
  const char* fmt = msgGetText(GFX_MSG_REPLACE, nullptr);
  if (fmt && std::strstr(fmt, "%s")) std::snprintf(text, sizeof text, fmt, name);
  else std::snprintf(text, sizeof text, "%s", fmt ? fmt : "");
  return askParen(text) == 1;
}
}  // namespace

// Sub-command 7: BMP into CGM (mode 0) or CGM into BMP of a chosen size.
void gfxConvertPicture() {
  int mode = *cmdCursor++;
  if (mode != 0 && mode != 1) return (void)msgError(GFX_MSG_CODE);
  FileRec from{}, to{};
  int ok = prmFileName(mode == 0 ? "bmp" : "cgm", &from);
  ok = prmFileName(mode == 0 ? "cgm" : "bmp", &to) && ok;
  int width = 0, height = 0;
  if (mode == 1) {
    width = static_cast<int16_t>(prmInt());
    // A height of its own, or 0 for the one that keeps the proportions. The
    // spreadsheet's words give it as an optional list (1, the height, 0; or
    // 0 when Enter alone answered): its first value is read here alike.
    if (*cmdCursor++) height = static_cast<int16_t>(prmInt());
  }
  if (!ok) return (void)msgError(GFX_MSG_NAME);
  if (mode == 0) {
    if (!gfxMayReplace(&to)) return;
    int status = 0;
    GioDib* dib = dibLoad(from.path, &status);
    if (!dib) return gfxReportStatus(status ? status : PIC_READ);
    status = dibToCgm(dib, to.path);
    dibFree(dib);
    gfxReportStatus(status);
    return;
  }
  if (width <= 0) return (void)msgError(GFX_MSG_WIDTH);
  if (height < 0) return (void)msgError(GFX_MSG_HEIGHT);
  // The renderer uses the drawing session of its own: an open output keeps its
  // state, but its session is the one the conversion replaces, so refuse.
  if (gfxOut.state != GFX_NONE) return (void)msgError(GFX_MSG_OPEN_ALREADY);
  if (!gfxMayReplace(&to)) return;
  GioDib* dib = cgmToDib(from.path, width, height);
  if (!dib) return;
  int status = dibSave(dib, to.path);
  dibFree(dib);
  gfxReportStatus(status);
}

void gfxPrintBmp(const char* name, int turned) {
  char temp[FILE_PATH_MAX];
  if (!gfxBmpToTempCgm(name, temp, sizeof temp, nullptr)) return;
  superPrint.printCgm(temp, turned, 0);
  sysRemove(temp);
}

void gfxPrintCommand() {
  int kind = *cmdCursor++;
  FileRec f{};
  int named = prmFileName("", &f);
  int turned = *cmdCursor++;
  if (kind != 0 && kind != 1) return (void)msgError(GFX_MSG_CODE);
  if (!named) return (void)msgError(GFX_MSG_NAME);
  if (kind == 0)
    gfxPrintBmp(f.path, turned);
  else
    superPrint.printCgm(f.path, turned, 0);
}

void gfxPaletteCommand() {
  int code = *cmdCursor++;
  if (!gfxNeedScreen()) return;
  if (code == 0 || code == 2)
    gioPaletteReset();
  else if (code != 1)
    msgError(GFX_MSG_CODE);
}

void gfxWindowCommand() {
  int code = *cmdCursor++;
  switch (code) {
    case 0: gioSetTitle(prmText()); return;
    case 1: {
      VarCell* cell = prmVarCell();
      int shape = static_cast<int16_t>(prmInt());
      if (cell) gioSetPointerShape(shape);
      return;
    }
    case 3: gioSetPointerShape(static_cast<int16_t>(prmInt())); return;
    case 4: gioInvalidateCurrent(); return;
    default: return;  // 2 and 5 on: nothing
  }
}

void gfxLibraryCommand() {
  int code = *cmdCursor++;
  switch (code) {
    case 0: {
      VarCell* cell = prmVarCell();
      char list[CMD_TEXT_BUF];
      std::snprintf(list, sizeof list, "%s", prmText());
      int check = *cmdCursor++;
      if (!cell) return;
      int id = bmlibRegister(list, check);
      varCellRelease(cell);
      cell->tag = 0;
      cell->u.num = id;
      return;
    }
    case 1: {
      int id = static_cast<int16_t>(prmInt());
      char name[CMD_TEXT_BUF];
      std::snprintf(name, sizeof name, "%s", prmText());
      VarCell* cell = prmVarCellNew();
      ++cmdCursor;  // the flag byte has no effect
      if (!cell) return;
      GioImage* image = bmlibLoad(id, name, 0);
      if (image) gfxVarSetObject(cell, image);
      return;
    }
    case 2: {
      int id = static_cast<int16_t>(prmInt());
      bmlibForget(id, prmText());
      return;
    }
    case 3: bmlibRelease(static_cast<int16_t>(prmInt())); return;
    default: msgError(GFX_MSG_CODE);
  }
}
