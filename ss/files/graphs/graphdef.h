// Graphs of the spreadsheet: graph records with their defaults and text
// lists, quick graphs from one block of cells, the reader of graph
// definition files (charts, text charts and composite pages), the renderer
// that draws a chart, a metafile or a composite page on the screen or into a
// metafile, and the graph command that shows, writes, prints or plots one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graph/data.h"
#include "graph/graph.h"

struct FileRec;
struct MetBeginRec;

// Shows a message of the graph code, formatted with name when it is given;
// its number stays in grafLastMessage.
void grafMessage(int number, const char* name);
extern int grafLastMessage;

// ---- families and files
enum : int {
  GDEF_FAM_BUSINESS = 1, GDEF_FAM_HILO = 2, GDEF_FAM_SCIENCE = 3, GDEF_FAM_ELEVATION = 4, GDEF_FAM_TEXT = 5,
  GDEF_FAM_COMPOSITE = 6, GDEF_FAMILIES = 6,
};
// The template and description stem of a family 1..6 ("grafbusi" ...); null outside.
const char* gdefFamilyStem(int family);
// The extension of definitions of a family 1..6 ("gdb" ...); null outside.
const char* gdefFamilyExt(int family);
// The family of a chart type.
int gdefTypeFamily(int type);
// A family template (stem "grafbusi" ...) kept by the user: its path in the
// user's settings folder, which is made (mode 0700) when make is set. 1, or
// 0 when the settings folder cannot be named or made. f is not opened.
int gdefTemplateOwn(const char* stem, FileRec* f, int make);
// The template to read: the user's own copy when there is one, else the
// installation's (current, default and program folders). 1 when found; f is
// then named, and may have been opened by the search.
int gdefTemplateFind(const char* stem, FileRec* f);

// ---- records
// Text and range styles of a chart's data body, categories and series names.
typedef GrafStyleFormat GrafCellStyle;
enum : int16_t { GRAF_RANGE_UNSET = 666 };
enum : int { GRAF_TITLE_LINES = 3, GRAF_TEXT_LINES = 40 };
// The page a chart or composite page is drawn on (graph units).
extern int32_t grafPageWidth, grafPageHeight;

int grafRecNew(GraphRec** out, int type);
void grafRecFree(GraphRec** graph);
void grafRecDefaults(GraphRec* graph);
void grafTextListFinish(GrafRange* range);
void grafRangeCopy(const GrafRange* from, GrafRange* to);
// The reference text of the range's first cell as a new counted string.
uint8_t* grafCellRefText(const GrafRange* range);
// 2 with a graph built from the template and the block, 0 after a message.
int grafQuickDef(GraphRec** out, const GrafRange* block, int chartType, int seriesMode, const char* templateName);
int grafQuickSeries(GraphRec* graph);

// ---- composite pages
struct CompositeSlot {
  int32_t rect[4];  // x0, y0, x1, y1
  int16_t stretch, opaque;
  char picture[524];
};
struct CompositePage {
  int32_t pageRect[4];
  uint8_t background[3];
  uint8_t fillBackground;
  uint8_t reserved[2];
  int16_t slotCount;
  CompositeSlot slots[8];
};

// ---- the definition reader
// The family the next read expects, and the chart type most recently read.
extern int gdefFamily;
extern int gdefLastType;
enum : int { GDEF_READ_FAILED = 0, GDEF_READ_PAGE = 1, GDEF_READ_GRAPH = 2 };
// Reads a definition file: 1 a CompositePage (memFree it), 2 a GraphRec
// (grafRecFree it), 0 after a message.
int gdefRead(FileRec* file, int useDefExtension, void** out);
// The same over bytes in memory (name: for messages).
int gdefReadBytes(const uint8_t* data, size_t size, const char* name, void** out);

// ---- rendering
enum : int { GRAF_WHAT_METAFILE = 0, GRAF_WHAT_PAGE = 1, GRAF_WHAT_GRAPH = 2 };
enum : int { GRAF_WHERE_SCREEN = 0, GRAF_WHERE_METAFILE = 1 };
// object: a file path (what 0), a CompositePage or a GraphRec. 1 drawn.
// stretch 1 spreads a metafile shown on the screen over the whole window;
// 0 keeps its proportions.
int grafRender(const void* object, int what, MetBeginRec* out, int where, int stretch);
// The device rectangle of a composite slot; the device's extent and size
// come from live slot 53.
void grafSlotRect(const CompositePage* page, int slot, int32_t out[4]);
// The page rectangle fitted to a device of size w x h (the slot mapping's first step).
void grafPageFit(const int32_t page[4], int32_t w, int32_t h, int32_t out[4]);
// Tests: the key the screen waits for after drawing (null: the key source).
extern int (*grafRenderKeyWait)();
// Tests: the screen graphics driver's name (empty: pictures cannot be shown).
extern const char* grafScreenDriverName;

// ---- the graph command
enum : int { SS_GRAPH_PICTURE = 0, SS_GRAPH_DEFINITION = 1, SS_GRAPH_QUICK = 4, SS_GRAPH_NONE = 5 };
int ssGraphFileKind(const char* path, int* type);
// Command 18 (withFile 1) and 206 (0): reads its parameters from the command stream.
int ssGraphShow(int withFile);
int ssQuickGraph(int templateByte, int chartType, const char* rangeText);
int ssGraphToCgm(const void* definition, int kind, const char* path, int temporary);
// Command 72: graph definitions.
int gdefCommand();
// Writes every value of an option sheet to an open file as option records
// (groups as start, options, FFFF per occurrence): 1, or 0 when a write failed.
struct OpSheet;
struct OpItem;
// The option family of an id (group ids less 5000 first) and its key in the
// option information table (family + element).
int gdefOptionFamily(int id);
int gdefOptionKey(int id);
// The validation class and prompt kind of a key from item 13 of the resource
// file (loaded once): 1 when the key has an entry.
int gdefOptionInfo(int key, int* validation, int* prompt);
void gdefOptionInfoReset();
// Whether a value passes a validation class: number is the option's 16-bit
// value, real its double, text its text (null for other kinds).
int gdefClassValid(int cls, int number, double real, const char* text);
// The option sheet's change handler: on a changed value, 1 when it is invalid.
int gdefChangeHandler(OpItem* item, int reason);
int gdefSheetWrite(OpSheet* sheet, FileRec* file);
// Writes the sheet into the open temporary file, closes it and renames it to
// the save name (asking before another existing file is replaced): 1 when
// saved. givenStem and givenExt are the name the command was given.
int gdefSave(OpSheet* sheet, FileRec* temp, const char* ext, const char* givenStem, const char* givenExt);

// ---- the option sheet while a definition is edited
// The prompt kind (0..7) of an option: by its kind, 4 for a picture file,
// then the option information table's.
int gdefPromptKind(int id, int kind);
// Range texts per series of a chart type (3 high-low, 2 x-y, else 1).
int gdefRangesPerSeries(int type);
// Splits a block into the range texts of its lines (direction 3 columns,
// 2 rows, 0 the whole block as one text): 0 when the text is no range; the
// number of whole series of perSeries lines in *series.
int gdefSplitBlock(const char* rangeText, int direction, int perSeries, char (*out)[21], int cap, int* series);
// Draws the prompt rows of the current option (the sheet's status hook).
void gdefPromptHandler();
// The sixteen colours on the bottom prompt row: each number drawn in its
// colour, or (swatches) each number followed by a block of its colour.
void gdefColourStrip(int swatches);
// A key pressed on the sheet: 4 redraw, 8 used, 0 the engine's.
int gdefSheetKey(OpItem* item);
// The chart type chosen in the sheet (option 300).
extern int gdefCurrentType;
// Asks for a range of cells (tests replace it).
extern void (*gdefAskRange)(int message, char* answer, int extraColumn);
// Whether the series of a block run along its rows (1) or its columns (2);
// 0 when the user left the question.
extern int (*gdefAskRowsOrColumns)();
// Asks for a file name under a title: 1 with the name in out (tests replace it).
extern int (*gdefAskFile)(const char* title, char* out, int size);
// Picks one of count entries under a title: the index, -1 when cancelled
// (tests replace it).
extern int (*gdefPickList)(char** entries, int count, const char* title);
// Copies into an occurrence of group 5400, 5410 or 5600 the values of the
// same occurrence of its attribute group (5100, or 5110 for 5410), options
// matched by element: 0 after message 2178 when their kinds differ.
int gdefCopyOccurrence(int groupId, int occurrence);

// ---- values set while a definition's sheet is read
// Gives an option a value it holds until it is freed: one signed 16-bit
// number (for a choice the code it chooses; message 2125 and 0 when there is
// no memory) or a copy of a text (0 when there is no memory).
int gdefSetNumber(OpItem* item, int value);
int gdefSetText(OpItem* item, const char* text);
// Frees (event 2) or enlarges to its capacity (event 4, 2 when there is no
// memory) a value an option holds.
int gdefHeldValue(OpItem* item, int event);
// Before a definition's sheet is read: whether it is new, its stem (null when
// a template is edited: the name option keeps its value) and the family
// template, whose series attributes a new definition's series take.
void gdefReadBegin(int isNew, const char* stem, FileRec* tpl);
// The series attributes (groups 5100 and 5110) of a template's bytes, for
// the series of a new definition read next.
void gdefTemplateAttributes(const uint8_t* data, size_t size);
// After the sheet is read (and run): frees what the reading kept.
void gdefReadEnd();
// The read callbacks of a definition and of the quick definition: the flags
// the sheet reader ORs into the item.
int gdefReadCallback(OpItem* item, int event);
int gdefQuickReadCallback(OpItem* item, int event);
// Reads the quick definition in the open file and turns its block into range
// texts (its headers, its series split by the edited family's ranges a
// series) for gdefQuickReadCallback: 1, or 0 after a message.
int gdefQuickPrepare(FileRec* quick, int family);
// Notes the chart type option 300 of a sheet chooses as the current one.
int gdefSheetType(OpSheet** var);
