// The series defaults of graphs: the 16-colour table, the built-in record of
// series n (colours cycling over the 14 entries between black and white) and
// the copy of a loaded template's series.
#include "graph/graphser.h"

#include <cstring>

const ColourRec ssGraphColours[16] = {
    {0x00, 0x00, 0x00, 1, 0}, {0x00, 0x00, 0x80, 1, 0}, {0x00, 0x80, 0x00, 1, 0}, {0x00, 0x80, 0x80, 1, 0},
    {0x80, 0x00, 0x00, 1, 0}, {0x60, 0x00, 0x80, 1, 0}, {0x80, 0x50, 0x00, 1, 0}, {0xA0, 0xA0, 0xA0, 1, 0},
    {0x30, 0x30, 0x30, 1, 0}, {0x00, 0x00, 0xFF, 1, 0}, {0x00, 0xFF, 0x00, 1, 0}, {0x00, 0xFF, 0xFF, 1, 0},
    {0xFF, 0x00, 0x00, 1, 0}, {0xFF, 0x00, 0xFF, 1, 0}, {0xFF, 0xFF, 0x00, 1, 0}, {0xFF, 0xFF, 0xFF, 1, 0},
};

const GraphSeriesAttr* ssGraphTemplateSeries;
int16_t ssGraphTemplateCount;

uint32_t ssGraphColourWord(int n, int style) {
  // The mask keeps the index within the table for whatever n comes in; 16 gives entry 0 again.
  const ColourRec& c = ssGraphColours[n & 15];
  // Entry 1 with style 1 gives 0x01800000: blue 0x80 in bits 16-23, style on top.
  return static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 8 | static_cast<uint32_t>(c.blue) << 16 |
         static_cast<uint32_t>(style & 0xFF) << 24;
}

void ssGraphSeriesDefault(GraphSeriesAttr* rec, int n) {
  if (!rec) return;
  // Fields not set below stay 0: the three ranges are of kind none, and stacking, smoothing,
  // explosion and labels are off.
  std::memset(rec, 0, sizeof *rec);
  // Series 0 gets entry 9, series 5 entry 14 and series 6 wraps to entry 1. Adding 14 before the
  // second remainder keeps a negative n in range: -1 gives 8.
  int entry = ((n % 14 + 14) % 14 + 8) % 14 + 1;
  rec->fill = ssGraphColourWord(entry, 1);
  rec->fillBack = ssGraphColourWord(15, 1);
  // Shape 0 draws no marker, although width and size are already filled in.
  rec->marker = ssGraphColourWord(0, 0);
  rec->markerWidth = 20;
  rec->markerSize = 240;
  rec->line = rec->fill;
  rec->lineBack = ssGraphColourWord(15, 1);
  rec->lineWidth = 120;
  rec->edge = ssGraphColourWord(0, 1);
  rec->edgeBack = ssGraphColourWord(15, 1);
  rec->edgeWidth = 5;
  rec->plotAs = 0;
  rec->barSlot = static_cast<int16_t>(n + 1);
  rec->seriesState = 2;
  rec->axisIndex = 1;
}

void ssGraphSeriesInit(GraphSeriesAttr* series, int n) {
  // n also indexes the array, so a negative one is refused; the caller must provide at least n + 1
  // records.
  if (!series || n < 0) return;
  // With three template series, series 7 copies number 1.
  if (ssGraphTemplateSeries && ssGraphTemplateCount > 0)
    series[n] = ssGraphTemplateSeries[n % ssGraphTemplateCount];
  else
    ssGraphSeriesDefault(&series[n], n);
}
