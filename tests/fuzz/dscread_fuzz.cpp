// Compiled printer descriptions: the input is a description stream, loaded
// as the current printer and read into the compiler's item lists. A load
// either makes a whole description (resolution, a font, a driver) or leaves
// none; the item lists, once read, write a stream that reads back to the same
// bytes. Nothing is left allocated and the driver binding is as before.
#include <cstdlib>
#include <vector>

#include "fuzz.h"
#include "print/base/driver.h"
#include "print/setup/dsccomp.h"
#include "print/base/dscread.h"
#include "supervisor/keys/msgshow.h"

KORVE_FUZZ_TARGET(dscread) {
  fuzzQuiet();
  const int enabled = msgEnabled;
  msgEnabled = 0;  // a damaged description's message must not wait for a key
  static std::string res = std::string(fuzzRoot()) + "/resource/kp_res.qrf";
  dscResPath = res.c_str();
  PrDriverBinding* saved = prDriverSave();
  const int16_t flags[4] = {prTextOnly, prGraphicsOk, prColourPrinter, customPaperAllowed};
  if (prDescLoadBytes(data, size)) {
    const PrinterDesc* d = prDesc;
    if (!d || !d->pd_vres || !d->pd_hres || !d->pd_fonts || !d->pd_cond_den || !d->pd_exp_den) std::abort();
    for (const PrFontDesc* f = d->pd_fonts; f; f = f->fd_next)
      if (f->fd_id == 0xFFFF || (f->fd_widths && f->fd_widths->wt_uses < 1)) std::abort();
  } else if (prDesc) {
    std::abort();
  }
  prDescFree(0);
  prDriverRestore(saved);
  prTextOnly = flags[0];
  prGraphicsOk = flags[1];
  prColourPrinter = flags[2];
  customPaperAllowed = flags[3];

  if (dscLoadBytes(data, size)) {
    std::vector<uint8_t> once, twice;
    if (!dscStreamBytes(dscLists, dscForms(), dscFormatByte, once)) {
      if (!dscLoadBytes(once.data(), once.size())) std::abort();
      if (dscStreamBytes(dscLists, dscForms(), dscFormatByte, twice) || twice != once) std::abort();
    }
  }
  dscFreeAll();
  msgEnabled = enabled;
  return 0;
}
