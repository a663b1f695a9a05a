// Printing records of the current view (command 51): each record as labelled
// lines or all records as a table, to the printer or to a paced box on the
// screen; and the picture of the view's form (dbprform.cpp) with its boxes
// and lines printed as bars in printer dots. The view shows the same record
// after every print, an aborted one too.
#pragma once
#include <cstdint>

struct DbFieldRef;
struct DbView;

enum : int {
  DBM_PRINT_CAPTION = 1065,   // "%ld %c": the record's position and its live letter
  DBM_PRINT_NO_ITEMS = 2241,  // the view has nothing on its form
  DBM_PRINTING = 33842,       // shared overlay: printing, Esc stops
  DB_PRINT_TEXT_MAX = 215,    // longest cell of a table row
  DB_PRINT_FORM_FONT1 = 0x421,
  DB_PRINT_FORM_FONT2 = 0x2121,
  DB_PRINT_FORM_SIZE = 120,
};
// View flags while the form prints (the view's drawing reads them).
enum : uint16_t { DB_VIEW_PRINTING = 0x4000, DB_VIEW_PRINT_DATA = 0x8000 };

// The output of one print: page rows and width, rows on the current page,
// the output column, and for the screen box its row and column. Text and
// character output go to the printer or to the screen pager.
struct DbPrintState {
  int32_t pageRows, pageWidth;
  int32_t rows, column;
  int32_t screen;            // 1 while the output goes to the screen box
  int32_t scrRow, scrCol;    // -1 row: the box is drawn at the first character
  int (*textOut)(const char* text);
  int (*charOut)(int ch);
};
extern DbPrintState dbPr;

// Command 51: its sub-operation and parameters from the command stream.
int dbPrint(int command);
// List form of records first..last of the view's order; 0 when stopped.
int dbPrintList(int32_t first, int32_t last, const DbFieldRef* list, int count);
// Table form of all records.
int dbPrintTable(const DbFieldRef* list, int count);
// Works out the column widths (widths[count], negative for a column that
// starts a line) and prints the header; rows counts the lines printed.
void dbPrintHeader(const DbFieldRef* list, int count, int32_t* widths, int32_t* rows);
// The printer page in dots; 1 when it converts.
int dbPrintPageSetup();

// ---- The form's picture (dbprform.cpp)
// Prints the current view's form: the whole form page by page, or the part
// the window shows; complete with texts, boxes and lines, or values only.
void dbPrintForm(int whole, int complete);
// The styled-text hook while the form prints: a text record per text.
int dbPrintTextHook(const char* text, int attr, int row, int col, int style);

// ---- Printed boxes and lines
// The geometry the box printing reads: cell width and height in dots, the
// paper's left and top offsets, the printer's resolution word and the pen
// widths of vertical and horizontal lines.
struct DbBoxGeometry {
  uint16_t cellWidth, cellHeight;
  uint16_t left, top;
  uint16_t resolution;
  uint16_t vrule, hrule;
};
extern DbBoxGeometry prBoxGeo;
// The line or box between cells (x1, y1) and (x2, y2), clipped to the cells
// (cx1, cy1)..(cx2, cy2); double doubles the pen widths.
void prBoxCells(int x1, int y1, int x2, int y2, int cx1, int cy1, int cx2, int cy2, int dbl);
// The same in dots: corners (a, b), (c, d), clip (e, f)..(g, h) (g and h both 0:
// no clip right and below), pen widths w (vertical lines) and t (horizontal).
void prBoxLines(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e, unsigned f, unsigned g, unsigned h,
                unsigned w, unsigned t);
// One bar to the printer hook (the rule request).
void prBoxBar(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
