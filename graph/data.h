// Where a chart's numbers and texts come from: ranges of worksheet cells
// (always the current worksheet) and text lists, read cell by cell with their
// styles and graph format words; labels with the user's percent codes turned
// into text escapes; and the series the engine derives from one block of
// cells. No accessor reads outside its range, list or buffer: every failure
// gives 0 and a harmless default.
#pragma once
#include <cstdint>

#include "graph/draw.h"

// The 16 colours of graphs (the spreadsheet's table).
#define grafPalette ssGraphColours

// A text style followed by a graph format word.
struct GrafStyleFormat {
  GrafTextStyle style;
  uint16_t format;
};

// What the graph engine reads of the worksheet. The spreadsheet fills these
// calls in when the program starts (ssGraphCellsInstall); until then every
// worksheet range reads as outside the sheet.
enum : int { GRAF_CELL_EMPTY = 0, GRAF_CELL_NUMBER = 1, GRAF_CELL_TEXT = 2, GRAF_CELL_OTHER = 3 };
struct GrafSheetCell {
  int form;           // GRAF_CELL_*
  double value;       // a number cell's value
  const char* text;   // a text cell's shown text (valid until the next read)
  uint16_t format;    // the graph format word of the cell
};
struct GrafSheetCalls {
  // Whether the worksheet has position (row, col), 1-based.
  int (*holds)(int row, int col);
  // Cell (row, col), 1-based, of the current worksheet; 0 without one.
  int (*cell)(int row, int col, GrafSheetCell* out);
  // The current worksheet's value format word; 0 without one.
  uint16_t (*defaultFormat)();
  // The cell that a reference or name in `text` shows; 0 when it names none.
  // Reading changes no state of the worksheet's reference parser.
  int (*namedCell)(const char* text, GrafSheetCell* out);
};
extern GrafSheetCalls grafSheet;

// The label style register: set by reading a label, its font changed by %F.
extern GrafTextStyle grafLabelStyle;
extern const GrafTextStyle grafDefaultStyle;  // black, 12 points, font 1

// ---- range geometry (0 for a null range or kind 0)
int grafRangeValid(const GrafRange* r);
int grafRangeRows(const GrafRange* r);
int grafRangeCols(const GrafRange* r);
int grafRangeLength(const GrafRange* r);
int grafDataSubRange(const GrafRange* src, GrafRange* out, int r0, int c0, int r1, int c1);

// ---- cells; (i, j) = row and column offset inside the range
int grafCellKind(const GrafRange* r, int i, int j);  // 1 number, 2 text, 0 other
int grafCellValue(const GrafRange* r, int i, int j, double* out);
int grafCellText(const GrafRange* r, int i, int j, uint8_t* out);
int grafCellTextStyle(const GrafRange* r, int i, int j, GrafTextStyle* out);
int grafCellFormat(const GrafRange* r, int i, int j, uint16_t* out);
int grafCellStyle(const GrafRange* r, int i, int j, GrafStyleFormat* out);
int grafCellLabel(const GrafRange* r, int i, int j, uint8_t* out);
int grafFormatAlign(uint16_t word);
// The number in the word's format (0x8140 for code 48), general formats given
// `decimals` places unless it is -1; left aligned, trailing blanks cut.
int grafFormatValue(const uint16_t* word, int code, int decimals, double value, uint8_t* out);
// Turns the percent codes of a counted label into escapes, in place.
void grafLabelEscapes(uint8_t* label);

// ---- series accessors: entry i of a one-row or one-column range
int grafSeriesValue(const GrafRange* r, int i, double* out);
int grafSeriesLabel(const GrafRange* r, int i, uint8_t* text, GrafStyleFormat* out);
int grafSeriesStyle(const GrafRange* r, int i, GrafStyleFormat* out);
int grafLabelHeight(const GraphRec* g, const GrafRange* r, int i);

// ---- series from the data block
// The most series a record takes: one a row of the largest worksheet.
enum : int { GRAF_SERIES_MAX = 9999 };
enum : int { GRAF_PARSE_HEADERS = 1, GRAF_PARSE_SERIES = 2 };
enum : uint8_t { GRAF_SERIES_ALONG_ROWS = 0x10 };
int grafParseData(GraphRec* g, int steps);
int grafSeriesReserve(GraphRec* g, int n);
// Gives the first bands + 1 series (reserved) the colours of height bands:
// neighbours, and the lowest and highest band, never share one.
void grafBandColours(GraphRec* g, int bands);
void grafSeriesSplit(GraphRec* g);
void grafSeriesCompact(GraphRec* g);
int grafSeriesNameRange(GraphRec* g, int i, GrafRange* out);
