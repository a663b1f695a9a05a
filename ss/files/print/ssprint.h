// Worksheet printing: the print command (page print of a range as the window
// shows it, the formula listing, and the hand-over to the printing in the
// cells' own fonts), the paper negotiation and the preview wrapper that the
// reports share, the print settings and their option sheet, and the shapes
// (rule lines and shadings over cell ranges) with their printing.
// Every printer request goes through module hook slot 9; a job opened here
// is closed on every path, and every hook the printing bends is put back.
#pragma once
#include <cstdint>

struct PaperRec;
struct OptRec;
struct FileRec;
struct SheetRec;
struct ShapeRec;

enum : int {
  SSP_MSG_SHAPE_LINE_NAMES = 76,  // 76..81: names of the line kinds
  SSP_MSG_SHADE_NAME = 90,        // shading 1; 95, 96 shadings 3 and 4
  SSP_MSG_DEPTH_NAMES = 91,       // 91..93: the shade depths
  SSP_MSG_SHADE2_NAME = 800,      // shading 2
  SSP_MSG_LIST_HEAD = 1050,       // formula listing: the page heading with the file name
  SSP_MSG_LIST_COLS = 1051,       // ... its column titles
  SSP_MSG_SHEET_TITLE = 1202,     // option sheet title: this worksheet
  SSP_MSG_DEFAULTS_TITLE = 1203,  // ... the defaults
  SSP_MSG_OPT_PROMPT = 1213,
  SSP_MSG_OPT_FILE = 1264,        // the print options file
  SSP_MSG_LINE_LIST = 1351,       // the list editors' titles
  SSP_MSG_SHADE_LIST = 1352,
  SSP_MSG_NO_LINES = 1353,
  SSP_MSG_NO_SHADES = 1354,
  SSP_MSG_VIEW_TITLE = 1355,      // the preview's page title
  SSP_MSG_BAD_RANGE = 2005,
  SSP_MSG_SEALED = 2059,
  SSP_MSG_READ_ONLY = 2084,
  SSP_MSG_NO_JOB = 2088,
  SSP_MSG_PAGE = 2090,
  SSP_MSG_MARGINS = 2091,
  SSP_MSG_FONTS = 2092,
  SSP_MSG_SHAPE_MEMORY = 2114,
  SSP_MSG_LPI = 2166,
  SSP_MSG_TOO_WIDE = 2167,
  SSP_MSG_LINE_KIND = 2421,       // "unknown line kind %d"
  SSP_MSG_MENU_OPTION = 2422,     // "unknown menu option %d"
  SSP_MSG_SHADING = 2423,         // "unknown shading %d at %s"
  SSP_MSG_DEPTH = 2424,           // "unknown shade depth %d at %s"
  SSP_MSG_VIEW_MEMORY = 2425,
  SSP_MSG_PRINTING = 33842,
  SSP_MSG_CONFIRM_PAPER = 34051,
  SSP_MSG_NO_MEMORY = 34826,
  SSP_MSG_BAD_PAPER = 35099,
  SSP_MSG_PAPER_FAILED = 35101,
  SSP_MSG_TURN = 35108,
};

// ---- The print settings: indexes of SheetRec::printSet and paperSet
enum : int {
  SSP_COL_HEADINGS = 0, SSP_ROW_HEADINGS, SSP_LINE_SPACING, SSP_PITCH, SSP_PAPER_WIDTH, SSP_PAPER_HEIGHT,
  SSP_TOP, SSP_BOTTOM, SSP_LEFT, SSP_RIGHT,
};
enum : int { SSP_LANDSCAPE = 0, SSP_BIN, SSP_CODE, SSP_CUSTOM };

// ---- The job state of the page print and the formula listing (one job; the
// command is not re-entrant). Tests read it.
struct SsPrintJob {
  int16_t printKind;      // 0 formula listing, 1 to 3 page print
  int16_t printMode;      // painter display mode 0 or 2
  int16_t rangeExplicit;  // the range came from a parameter
  int16_t softRotate;     // landscape by turning the text
  int32_t vertRes, horzRes;
  int32_t linesPerInch;
  int32_t charsPerLine, linesPerPage;
  int32_t lineStartX, lineStartY;
  int32_t lineCount;
  int32_t printAbort;
  int16_t charWidth;
  int16_t fontSlot[4];
  int16_t rowHeadWidth;
};
extern SsPrintJob ssPrintJob;

// The paper the sheet's print settings ask for: size, bin, custom measures
// and orientation, the default bin resolved (a sheet whose paper was never
// chosen prints on the printer's own).
void ssSheetPaper(const SheetRec* s, PaperRec* p);
// Negotiates the paper with the printer (request 1 until it is settled).
// *rotate says on entry whether turning the text may stand in for a
// landscape page, on return whether it does. 1 when printing may go on.
int ssPrintPaper(int16_t* rotate, PaperRec* paper);
// The number of copies at the command cursor: a number, or a text holding
// one (the command menu quotes what is typed at its prompt); an empty or
// missing answer, or one below 1, is one copy.
int ssCopiesRead();
// Runs a print routine inside the print preview; 1 when the preview ran.
int ssPrintView(void (*routine)());
// The page print or formula listing of the current range, from the
// parameters at the command cursor (copies, destination) to clean-up.
void ssPrintText();
// Command 23.
int ssPrintCommand();
// The range printed in the cells' own fonts through the printer driver, from
// the parameters at the command cursor (copies, destination).
void ssPrintPages();

// ---- Print settings
// Stores an option list into the defaults (mode bit 3 with bit 0 or 1) or the
// current worksheet, then frees it; mode bit 1: the list is read from the
// print options file here (0 when it cannot be). 1 when stored.
int ssPrintSettingsApply(int mode, OptRec* list, FileRec* file);
// Command 93: the option sheet of the worksheet's settings (selector 0) or
// of the defaults (1).
int ssPrintOptions();

// ---- Fonts
struct FontId;
// Command 27: the worksheet's font, a font for a range, defining an entry,
// deleting entries no cell uses (of the worksheet or of the defaults).
int ssFontCommand();
// The font prompts of the command menu, by prompt kind (odd 17 to 29): a
// font picked from the worksheet's or the default entries, the answer in the
// shared reply text. 0 after Escape.
int ssFontPrompt(int kind);
// The screen style word of a font description.
uint16_t ssFontStyleWord(const FontId* f);
// Writes the default font entries into the layout options file as "u"
// records 100 to 163; 1 when written.
int ssFontDefaultsSave();

// ---- Shapes
// Command 70 with an option of 10 or more (lines) and command 92 (shadings).
int shapeLineCommand(int option);
int shapeShadeCommand(int option);
// The range text of a shape ("R2:5C1:3" with the worksheet's letters).
void shapeRangeText(const ShapeRec* s, char* out, int size);
// Parses a range text of a shape: 1 and the ordered bounds.
int shapeRangeParse(const char* text, int* r1, int* r2, int* c1, int* c2);
// A new shape at the head of the worksheet's list (null: no memory).
ShapeRec* shapeAdd(SheetRec* sheet, int r1, int r2, int c1, int c2, int kind, int shading, int depth);
// Removes one shape (or every shape of the current worksheet with null);
// the shape before it.
ShapeRec* shapeRemove(ShapeRec* shape);
void shapeRemoveAll(SheetRec* sheet);
// The adjusters the cell commands call (installed in ssShapeCalls).
void shapeCopy(SheetRec* sheet, int n, int m, int sr1, int sc1, int sr2, int sc2, int dr1, int dc1, int dr2, int dc2);
void shapeMove(SheetRec* sheet, int flag, int n, int m, int sr1, int sc1, int sr2, int sc2, int dr1, int dc1, int dr2,
               int dc2);
void shapeInsert(SheetRec* sheet, int block, int a, int b, int r1, int c1, int r2, int c2);
void shapeDelete(SheetRec* sheet, int block, int a, int b, int r1, int c1, int r2, int c2);
void shapeCallsInstall();
// Draws the current worksheet's shapes over a printed block (shadings as
// filled boxes, then lines) through module hook slot 9.
void ssPrintShapes(int orientation, int linePitch, int charWidth, int rowRes, int colRes, int yOrigin, int rowLimit,
                   int xOrigin, int colLimit, int firstRow, int lastRow, int firstCol, int lastCol);
