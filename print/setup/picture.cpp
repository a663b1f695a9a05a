// Picture printing: one metafile on one page, in a box centred on the
// preference paper inside its margins (at least a thirty-second of the page
// from each edge), optionally shaped to 4 by 3. And the loader of the
// preferred printer, which falls back to the default printer name and then to
// the generic printer, and never leaves slot 9 without a hook.
#include "print/setup/picture.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/str.h"
#include "print/base/dscread.h"
#include "print/setup/fontmap.h"
#include "print/base/fontmatch.h"
#include "print/setup/hdwpref.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"

int prCgmMessage = PR_MSG_PICTURE;

int prCgmResult(int r) {
  switch (r) {
    case 6: case 9: case -3: case -4: case -5:
      msgError(prCgmMessage);
      return 0;
    case -1: case -2:
      return 0;
    default:
      return 1;
  }
}

// One side of the box: the page less the larger margin on both sides (and
// two dots), or less a thirty-second of the page when both margins are below it.
static unsigned prBoxSide(unsigned page, unsigned m1, unsigned m2) {
  unsigned edge = page / 32;
  if (m1 < edge && m2 < edge) return page - 2 * edge;
  unsigned m = m1 > m2 ? m1 : m2;
  return page > 2 * m + 2 ? page - 2 * m - 2 : 0;
}

void prCgmBox(const PaperRec* p, int turned, int shape, unsigned* wOut, unsigned* hOut) {
  unsigned w = prBoxSide(p->pp_dotsWide, p->pp_left, p->pp_right);
  unsigned h = prBoxSide(p->pp_dotsHigh, p->pp_top, p->pp_bottom);
  if (shape && prDesc && prDesc->pd_hres && prDesc->pd_vres) {
    const unsigned long a = turned ? 3 : 4, b = turned ? 4 : 3;
    const unsigned long hres = prDesc->pd_hres, vres = prDesc->pd_vres;
    unsigned long m = vres * w * b / (hres * a);
    if (h <= m) w = static_cast<unsigned>(hres * h * a / (vres * b));
    else h = static_cast<unsigned>(m);
  }
  *wOut = w;
  *hOut = h;
}

void prPrintCgm(const char* file, int turned, int shape) {
  if (prJobOpen(nullptr) < 0) return;
  PaperRec p{};
  p.pp_orient = PAPER_PORTRAIT;
  p.pp_width = prefPaper.pp_width;
  p.pp_height = prefPaper.pp_height;
  p.pp_bin = prefPaper.pp_bin;
  p.pp_size = prefPaper.pp_size;
  prPaperToDots(&p);
  int r = prHook(PRQ_PAPER, &p);
  bool go = r == 0 || prCgmResult(r);
  if (go) {
    r = prHook(PRQ_BEGIN_PAGE, nullptr);
    go = r == 0 || prCgmResult(r);
  }
  if (go && prDesc) {
    unsigned W = p.pp_dotsWide, H = p.pp_dotsHigh, w = 0, h = 0;
    prCgmBox(&p, turned, shape, &w, &h);
    const size_t n = file ? std::strlen(file) : 0;
    std::vector<unsigned char> bytes(sizeof(PrPictureItem) + n + 1);
    PrPictureItem* item = reinterpret_cast<PrPictureItem*>(bytes.data());
    item->height = static_cast<uint16_t>(h);
    item->width = static_cast<uint16_t>(w);
    item->x = static_cast<uint16_t>((W - w) / 2);
    item->y = static_cast<uint16_t>((H - h) / 2);
    item->one = 1;
    item->rotation = turned ? 270 : 0;
    item->keepAspect = 1;
    if (n) std::memcpy(item->name, file, n);
    item->name[n] = '\0';
    msgInfo(PR_MSG_BUSY);
    r = prHook(PRQ_PICTURE, item);
    // The picture is all the page holds: when the printer cannot print it,
    // the job is cancelled, so no empty sheet is ejected or handed on.
    if (r && !prCgmResult(r)) prAbortFlag = 1;
    r = prHook(PRQ_END_PAGE, nullptr);
    if (r && !prAbortFlag) prCgmResult(r);
  }
  prJobClose();
}

// ---------------------------------------------------------------------------
// The preferred printer

const char* prDefaultName() { return prnPlatformName(); }
int prNameKnown(const char*) { return 1; }

PrLoadCalls prLoadUp = {prnPlatformDesc, prGenericDesc};
void prLoadUpReset() { prLoadUp = PrLoadCalls{prnPlatformDesc, prGenericDesc}; }

// A device whose driver field names a compiled description "<driver>.cpd"
// prints with it, with the supplementary sets korve.ini gives the device: 1
// when it loaded. A driver "windows", a spooler queue, a missing member or a
// failed load (34918 shown) leave the system printer to the caller.
namespace {
int prLoadDescribed() {
  prPrefDescName[0] = '\0';
  for (auto& n : prSuppNames) n[0] = '\0';
  char driver[DSC_NAME_MAX + 1];
  if (!hdwPrinterDriver(driver, DSC_NAME_MAX - 4) || !driver[0] || strCompareNoCase(driver, "windows") == 0)
    return 0;
  char member[DSC_NAME_MAX + 1];
  const size_t n = std::strlen(driver);  // at most DSC_NAME_MAX - 5
  std::memcpy(member, driver, n);
  std::memcpy(member + n, ".cpd", 5);
  FileRec f;
  if (!prDescOpen(member, DSC_MEMBER_PRINTER, &f)) return 0;
  hdwDeviceSupplements(hdwPrinter.device.c_str(), prSuppNames);
  std::memcpy(prPrefDescName, member, n + 5);
  if (prDescLoad(&f) && prDesc) return 1;
  prPrefDescName[0] = '\0';
  return 0;
}
}  // namespace

long prLoadPreferred(long value) {
  prDescFree(value);
  if (!prefPrinterName[0]) hdwPrinterChoose(prDefaultName());
  if (!prefPrinterName[0] || !prNameKnown(prefPrinterName)) {
    msgError(PR_MSG_NO_SYSTEM);
    hdwPrinterChoose(prDefaultName());
  }
  prefPrinterName[HDW_NAME_MAX] = '\0';
  if (!prLoadDescribed() && (!prLoadUp.systemDesc(prefPrinterName) || !prDesc)) {
    msgError(PR_MSG_NO_SYSTEM);
    if (!prLoadUp.genericDesc() || !prDesc) {
      msgError(PR_MSG_NO_GENERIC);
      prDescFree(0);
      moduleHooks.printer = prNoPrinterHook;
    }
  }
  prFontMapLoad();
  prTextMetrics();
  prFontOptions = 0;
  return value;
}
