// The worksheet as the graph engine reads it: cells of the current worksheet
// in their display form, with their graph format words, and the cell a
// reference or name in a text list points at.
#include "graph/data.h"
#include "ss/core/display.h"
#include "ss/core/grafcells.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"

static_assert(SS_ROWS <= GRAF_SERIES_MAX && SS_COLS <= GRAF_SERIES_MAX, "a block's series must fit a graph record");

namespace {

uint16_t formatWord(uint16_t attr, uint16_t kind) {
  return static_cast<uint16_t>(((attr & 0x7FFF) >> 2) | ((kind & SK_ALIGN) << 12));
}

// The display globals as a graph cell.
void fromDisplay(GrafSheetCell* out) {
  out->form = ssDispForm == SS_DISP_NUMBER ? GRAF_CELL_NUMBER
              : ssDispForm == SS_DISP_TEXT ? GRAF_CELL_TEXT
              : ssDispForm == SS_DISP_EMPTY ? GRAF_CELL_EMPTY
                                            : GRAF_CELL_OTHER;
  out->value = ssDispValue;
  out->text = ssDispText;
  out->format = formatWord(ssDispAttr, ssDispKind);
}

int sheetHolds(int row, int col) { return row >= 1 && row <= SS_ROWS && col >= 1 && col <= SS_COLS; }

int sheetCell(int row, int col, GrafSheetCell* out) {
  if (!ssCurSheet || !sheetHolds(row, col)) return 0;
  ssCellDisplay(ssCurSheet, row, col);
  fromDisplay(out);
  return 1;
}

uint16_t sheetFormat() { return ssCurSheet ? formatWord(ssCurSheet->valueAttr, ssCurSheet->valueKind) : 0; }

int namedCell(const char* text, GrafSheetCell* out) {
  // The parser's registers are put back, so reading a label changes nothing.
  int16_t r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2, match = ssNameMatch;
  SheetRec* sheet = ssRefSheet;
  int found = 0;
  if (ssRangeParse(text)) {
    SheetRec* in = ssRefSheet ? ssRefSheet : ssCurSheet;
    int row = ssRefRow1 & SS_REF_NUM, col = ssRefCol1 & SS_REF_NUM;
    if (in && sheetHolds(row, col)) {
      ssCellDisplay(in, row, col);
      fromDisplay(out);
      found = 1;
    }
  }
  ssRefRow1 = r1, ssRefRow2 = r2, ssRefCol1 = c1, ssRefCol2 = c2, ssNameMatch = match, ssRefSheet = sheet;
  return found;
}

}  // namespace

void ssGraphCellsInstall() {
  grafSheet.holds = sheetHolds;
  grafSheet.cell = sheetCell;
  grafSheet.defaultFormat = sheetFormat;
  grafSheet.namedCell = namedCell;
}
