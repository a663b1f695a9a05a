// Plotter descriptions: the input is the description's text, read and its
// programs compiled. Every compiled program ends in the end byte and fits its
// 1024 bytes; a description either reads as usable with every field the
// plot needs, or is refused with a message; nothing is left allocated.
#include <cstdlib>
#include <string>

#include "fuzz.h"
#include "print/setup/hdwpref.h"
#include "print/plotter/plotter.h"

namespace {
void plotFuzzCheck(const PlotProgram* p) {
  if (!p) return;
  if (p->length < 1 || p->length > PLOT_PROGRAM_MAX || p->code[p->length - 1] != 1) std::abort();
}
}  // namespace

KORVE_FUZZ_TARGET(plotdesc) {
  fuzzQuiet();
  prefPlotterModel = size > 0 ? data[0] % 4 : 0;
  const int r = plotDescReadText(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const PlotterDesc* d = plotDesc;
  if (r && (!d || !d->pld_draw || !d->pld_move || !d->pld_pens || d->pld_xsize <= 100 || d->pld_ysize <= 100))
    std::abort();
  if (d) {
    const PlotProgram* singles[] = {d->pld_change, d->pld_prog5, d->pld_init, d->pld_end,
                                    d->pld_prog16, d->pld_move,  d->pld_draw, d->pld_lift};
    for (const PlotProgram* p : singles) plotFuzzCheck(p);
    for (const PlotProgram* p : d->pld_select) plotFuzzCheck(p);
    for (const PlotProgram* p : d->pld_putaway) plotFuzzCheck(p);
    for (const PlotProgram* p : d->pld_fn) plotFuzzCheck(p);
  }
  plotDescFree();
  if (plotDesc) std::abort();
  return 0;
}
