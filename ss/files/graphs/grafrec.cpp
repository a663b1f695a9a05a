// Graph records: allocation with the defaults every chart starts from, the
// text lists of titles and text charts, freeing, and the quick graph, which
// reads a family template and derives the data ranges and series of a chart
// from one block of cells.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "host/host.h"
#include "ss/core/sheet.h"
#include "graph/graphser.h"
#include "ss/core/ref.h"
#include "ss/files/graphs/gdefshared.h"
#include "ss/files/graphs/graphdef.h"
#include "supervisor/keys/msgshow.h"

// Builds, fills and releases GraphRec objects. Each record owns nine sources, six text lists and
// three cell styles, and ownedRange numbers them for both allocation and freeing. The quick path
// runs from grafQuickDef, which finds and reads a template, to grafQuickSeries, which splits a
// block of cells into headers, body and series. Default series attributes taken from a template
// live in the global ssGraphTemplateSeries, outside the record, and grafRecFree releases them too.
// Failures are reported through grafMessage, which also keeps the last number.
int32_t grafPageWidth = 15264, grafPageHeight = 11448;
int grafLastMessage;

// With a name, the text of the message serves as the format and the name as its one argument;
// without one, the number goes straight to the error call. The number is stored first, so both
// paths leave it in grafLastMessage.
void grafMessage(int number, const char* name) {
  grafLastMessage = number;
  if (!name) {
    ssCoreCalls.error(number);
    return;
  }
  char format[256];
  msgGetText(number, format, sizeof format);
  msgErrorf(format, name);
}

namespace {

enum : int { REC_MSG_NO_MEMORY = 2114, MSG_NO_DATA = 35113 };

// Indexed by family number less one, as is familyExts, so the two tables must keep the same order.
const char* const familyStems[GDEF_FAMILIES] = {"grafbusi", "grafhilo", "grafscie", "grafelev", "graftext",
                                                 "grafcomp"};
const char* const familyExts[GDEF_FAMILIES] = {"gdb", "gdh", "gds", "gde", "gdt", "gdc"};

// The colour word of palette entry n with a style byte.
GrafColour colourWord(int n, int style) { return ssGraphColourWord(n & 15, style); }
const GrafColour kBlack = 0, kWhite = 15;

GrafBox boxTemplate() {
  GrafBox b{};
  b.fillColour = colourWord(kWhite, 0);
  b.fillBack = colourWord(kBlack, 0);
  b.shadowColour = colourWord(kBlack, 0);
  b.shadowBack = colourWord(kWhite, 0x80);
  b.borderColour = colourWord(kBlack, 1);
  b.borderBack = colourWord(kWhite, 0);
  b.borderWidth = 5;
  b.shadowDx = b.shadowDy = 100;
  return b;
}

GrafLineSpec lineSpec(int width) { return GrafLineSpec{colourWord(kBlack, 1), colourWord(kWhite, 0), uint32_t(width)}; }

// The nine ranges whose sources the record owns.
GrafRange* ownedRange(GraphRec* g, int i) {
  // The order matters to grafRecFree: indexes 0 to 5 hold text lists and 6 to 8 hold cell styles,
  // and each kind is freed differently.
  switch (i) {
    case 0: return &g->titleTop.text;
    case 1: return &g->titleBottom.text;
    case 2: case 3: case 4: case 5: return &g->axes[i - 2].title.text;
    case 6: return &g->dataBody;
    case 7: return &g->categories;
    default: return &g->seriesNames;
  }
}

GrafTextList* textListNew(int n) {
  GrafTextList* list = static_cast<GrafTextList*>(memAllocZero(sizeof(GrafTextList)));
  if (!list) return nullptr;
  // One entry more than count is allocated. It stays zeroed, gets no default style, and
  // textListFree visits it as well.
  GrafTextListEntry* e = static_cast<GrafTextListEntry*>(memAllocZero(sizeof(GrafTextListEntry) * size_t(n + 1)));
  if (!e) {
    memFree(&list);
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    e[i].style = GrafTextStyle{0, 0, 0, 1, 18, 1};
    e[i].format = 0xC000;
  }
  list->count = static_cast<int16_t>(n);
  list->entries = e;
  return list;
}

// Frees the text of every entry, then the array, then the list. The entries must go first because
// their text pointers are reachable only through the array.
void textListFree(GrafTextList* list) {
  GrafTextListEntry* e = const_cast<GrafTextListEntry*>(list->entries);
  if (e)
    for (int i = 0; i <= list->count; ++i) {
      uint8_t* t = const_cast<uint8_t*>(e[i].text);
      memFree(&t);
    }
  memFree(&e);
  memFree(&list);
}

GrafCellStyle* cellStyleNew() {
  GrafCellStyle* s = static_cast<GrafCellStyle*>(memAllocZero(sizeof(GrafCellStyle)));
  if (s) {
    s->style = GrafTextStyle{0, 0, 0, 1, 12, 1};
    s->format = 0x4000;
  }
  return s;
}

int cellIsNumber(const GrafRange* r, int i, int j) { return grafCellKind(r, i, j) == 1; }

// Sets a range to a block of rows r0..r1 and columns c0..c1 of the data block.
GrafRange blockPart(const GrafRange* block, int r0, int c0, int r1, int c1, int16_t kind, const void* source) {
  GrafRange r{};
  // An empty span gives an all-zero range, whose kind of 0 setCorners and grafRangeCopy read as no
  // cells.
  if (r0 > r1 || c0 > c1) return r;
  r.kind = kind;
  r.source = source;
  // Offsets count from the block's own first cell: r0 = 1 in a block that starts at row 5 gives
  // row 6.
  r.rowFirst = static_cast<int16_t>(block->rowFirst + r0);
  r.rowLast = static_cast<int16_t>(block->rowFirst + r1);
  r.colFirst = static_cast<int16_t>(block->colFirst + c0);
  r.colLast = static_cast<int16_t>(block->colFirst + c1);
  return r;
}

// Keeps a range's source (a style record the graph owns) while taking new corners.
void setCorners(GrafRange* to, const GrafRange& from) {
  // The source is saved before the whole-struct copy, which would otherwise lose the only pointer
  // to the owned style record. A range that was unset has no such record, so it becomes plain
  // cells and not a styled range.
  const void* source = to->source;
  const bool owned = to->kind != GRAF_RANGE_UNSET;
  *to = from;
  to->source = source;
  if (!owned) to->kind = from.kind ? int16_t(GRAF_RANGE_CELLS) : int16_t(GRAF_RANGE_UNSET);
}

// The entry takes ownership of the new text and frees the old one. A null text just clears the
// entry.
void entryText(GrafTextListEntry* e, uint8_t* text) {
  uint8_t* old = const_cast<uint8_t*>(e->text);
  memFree(&old);
  e->text = text;
}

}  // namespace

const char* gdefFamilyStem(int family) {
  return family >= 1 && family <= GDEF_FAMILIES ? familyStems[family - 1] : nullptr;
}
const char* gdefFamilyExt(int family) { return family >= 1 && family <= GDEF_FAMILIES ? familyExts[family - 1] : nullptr; }
// The user's copy in the settings folder is the template wherever it is
// there; the installation's copies are only the defaults.
int gdefTemplateOwn(const char* stem, FileRec* f, int make) {
  *f = FileRec{};
  f->handle = -1;
  char name[FILE_PATH_MAX + 8], path[FILE_PATH_MAX];
  if (!stem) return 0;
  std::snprintf(name, sizeof name, "%s.def", stem);
  return hostSettingsPath(name, path, sizeof path, make) && fileBuildName(path, FOLDER_AS_TYPED, "", f);
}

int gdefTemplateFind(const char* stem, FileRec* f) {
  if (!stem) return 0;
  if (gdefTemplateOwn(stem, f, 0) && fileExistsPlain(f)) return 1;
  *f = FileRec{};
  f->handle = -1;
  return fileOpenSearch(stem, "def", f);
}

// Types without a case of their own, including those of 21 and above 22, fall to the business
// family.
int gdefTypeFamily(int type) {
  if (type == 12 || type == 13) return GDEF_FAM_HILO;
  if (type >= 14 && type <= 17) return GDEF_FAM_SCIENCE;
  if (type >= 18 && type <= 20) return GDEF_FAM_ELEVATION;
  if (type == 22) return GDEF_FAM_TEXT;
  return GDEF_FAM_BUSINESS;
}

// Expects a zeroed record, since many fields are not set here. The nine owned sources are not
// attached here either; grafRecNew does that afterwards.
void grafRecDefaults(GraphRec* g) {
  const GrafBox box = boxTemplate();
  // The casts to 16 bits hold only while both page sizes stay at or below 32767.
  g->outputRect = GraphRect{0, 0, static_cast<int16_t>(grafPageHeight), static_cast<int16_t>(grafPageWidth)};
  g->gap = 720;
  g->titleTop.box = g->titleBottom.box = g->graphBox = g->plotBox = g->labelBox = g->legend.box = box;
  g->graphBox.fillColour = colourWord(kWhite, 1);
  g->wallLine = lineSpec(5);
  g->wallFill = GrafFillSpec{colourWord(kWhite, 0), colourWord(kBlack, 0)};
  g->titleTop.marginDiv = 2;
  g->titleTop.align = 4;
  g->titleBottom.marginDiv = 2;
  g->titleBottom.align = 1;
  g->legend.legendPos = 1;
  g->seriesTitles = 1;
  g->barWidth = 80;
  g->view = GrafView{25, 15, 50, 100, 175};
  g->surfaceFill = g->baseFill = GrafFillSpec{colourWord(kWhite, 0), colourWord(kBlack, 0)};
  g->shadeColour = GrafFillSpec{colourWord(kBlack, 0), colourWord(kWhite, 0x80)};
  g->baseLine = g->meshLine = lineSpec(5);
  g->surfaceFlags = 3;
  g->boxWidthPct = g->boxDepthPct = 175;
  for (int i = 0; i < 4; ++i) {
    GrafAxis& a = g->axes[i];
    a.shown = 0;
    a.axisKind = GRAF_AXIS_VALUE;
    a.scaleKind = GRAF_SCALE_LINEAR;
    a.labelMode = 2;
    a.tickStyle = 3;
    a.tickLength = 180;
    a.logBase = 10.0;
    a.majorCount = 10;
    a.minorCount = 2;
    a.axisLine = a.gridLine = a.minorLine = lineSpec(5);
    // Must follow the shared assignment above, which gave all three lines width 5.
    a.minorLine.width = 0;
    a.title.box = box;
    a.title.marginDiv = 127;
    a.title.vertical = i >= 2 ? 1 : 0;
  }
  g->axes[3].gridLine.width = 0;
}

int grafRecNew(GraphRec** out, int type) {
  *out = nullptr;
  GraphRec* g = static_cast<GraphRec*>(memAllocZero(sizeof(GraphRec)));
  if (!g) {
    grafMessage(REC_MSG_NO_MEMORY, nullptr);
    return 0;
  }
  grafRecDefaults(g);
  // All nine ranges are marked unset before anything is attached, so that grafRecFree can clean up
  // a record whose allocation stopped halfway.
  for (int i = 0; i < 9; ++i) *ownedRange(g, i) = GrafRange{GRAF_RANGE_UNSET, nullptr, 0, 0, 0, 0};
  bool ok = true;
  auto attachList = [&](GrafRange* r, int n) {
    GrafTextList* list = textListNew(n);
    if (!list) {
      ok = false;
      return;
    }
    *r = GrafRange{GRAF_RANGE_NONE, list, 0, 0, 0, 0};
  };
  auto attachStyle = [&](GrafRange* r) {
    GrafCellStyle* s = cellStyleNew();
    if (!s) {
      ok = false;
      return;
    }
    *r = GrafRange{GRAF_RANGE_NONE, s, 0, 0, 0, 0};
  };
  // A titles chart gets one long text list and nothing else. Other types get three cell styles,
  // the two titles and four axis titles, and the first failure stops the rest.
  g->type = static_cast<int16_t>(type);
  if (type == GRAF_TYPE_TITLES) {
    attachList(&g->titleTop.text, GRAF_TEXT_LINES);
  } else {
    attachStyle(&g->dataBody);
    if (ok) attachStyle(&g->seriesNames);
    if (ok) attachStyle(&g->categories);
    if (ok) attachList(&g->titleTop.text, GRAF_TITLE_LINES);
    if (ok) attachList(&g->titleBottom.text, GRAF_TITLE_LINES);
    for (int i = 0; ok && i < 4; ++i) attachList(&g->axes[i].title.text, 1);
  }
  if (!ok) {
    grafRecFree(&g);
    grafMessage(REC_MSG_NO_MEMORY, nullptr);
    return 0;
  }
  *out = g;
  return 1;
}

// Accepts a null pointer, and then still releases the parked template series. A caller must
// therefore not free one record while it needs the parked defaults for another.
void grafRecFree(GraphRec** pg) {
  GraphRec* g = pg ? *pg : nullptr;
  if (g) {
    for (int i = 0; i < 9; ++i) {
      GrafRange* r = ownedRange(g, i);
      // Both tests are needed: an unset range has nothing attached, and a source may be null under
      // another kind.
      if (r->kind != GRAF_RANGE_UNSET && r->source) {
        if (i < 6) textListFree(static_cast<GrafTextList*>(const_cast<void*>(r->source)));
        else {
          void* s = const_cast<void*>(r->source);
          memFreeRaw(&s);
        }
      }
      r->source = nullptr;
      r->kind = GRAF_RANGE_UNSET;
    }
    memFree(&g->series);
    memFree(pg);
  }
  GraphSeriesAttr* parked = const_cast<GraphSeriesAttr*>(ssGraphTemplateSeries);
  memFree(&parked);
  ssGraphTemplateSeries = nullptr;
  ssGraphTemplateCount = 0;
}

// Sets the range to end at the last entry that has text. With entries 0 and 2 filled, rowLast
// becomes 2 and the gap at 1 stays; with none filled, the kind becomes GRAF_RANGE_NONE.
void grafTextListFinish(GrafRange* r) {
  if (r->kind == GRAF_RANGE_UNSET || !r->source) return;
  const GrafTextList* list = static_cast<const GrafTextList*>(r->source);
  int last = -1;
  for (int i = 0; i < list->count; ++i)
    if (list->entries[i].text) last = i;
  r->kind = last < 0 ? GRAF_RANGE_NONE : GRAF_RANGE_LIST;
  r->colFirst = r->colLast = 0;
  r->rowFirst = 0;
  r->rowLast = static_cast<int16_t>(last < 0 ? 0 : last);
}

// The source is left alone, so the target keeps its own style record and no record gets two
// owners.
void grafRangeCopy(const GrafRange* from, GrafRange* to) {
  to->kind = from->kind ? GRAF_RANGE_STYLED : GRAF_RANGE_NONE;
  to->colFirst = from->colFirst;
  to->rowFirst = from->rowFirst;
  to->colLast = from->colLast;
  to->rowLast = from->rowLast;
}

// Returns a new length-prefixed string that the caller owns. With the default letters, rowFirst 4
// and colFirst 2 give a length byte of 4 and then R5C3; the two spare bytes hold the length and a
// closing zero.
uint8_t* grafCellRefText(const GrafRange* r) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%c%d%c%d", ssRowLetter ? ssRowLetter : 'R', r->rowFirst + 1,
                        ssColLetter ? ssColLetter : 'C', r->colFirst + 1);
  uint8_t* out = static_cast<uint8_t*>(memAllocZero(size_t(n) + 2));
  if (!out) {
    grafMessage(REC_MSG_NO_MEMORY, nullptr);
    return nullptr;
  }
  out[0] = static_cast<uint8_t>(n);
  std::memcpy(out + 1, text, size_t(n));
  return out;
}

// Needs dataBlock, type and seriesMode set beforehand. Returns 0 only after a message has been
// given, and the caller then frees the record.
int grafQuickSeries(GraphRec* g) {
  const GrafRange* block = &g->dataBlock;
  const int rows = grafRangeRows(block), cols = grafRangeCols(block);
  if (g->type == GRAF_TYPE_TITLES) {
    // Several rows are read down the first column, a single row across its columns. A block of 5
    // rows and 3 columns gives five lines, and columns 2 and 3 are not used.
    g->seriesMode = rows > 1 ? 3 : 2;
    int count = rows > 1 ? rows : cols;
    if (count > GRAF_TEXT_LINES) count = GRAF_TEXT_LINES;
    for (int i = 0; i < count; ++i) {
      GrafRange cell = g->seriesMode == 3 ? blockPart(block, i, 0, i, 0, GRAF_RANGE_CELLS, nullptr)
                                          : blockPart(block, 0, i, 0, i, GRAF_RANGE_CELLS, nullptr);
      GrafTextListEntry* e = listEntry(&g->titleTop.text, i);
      if (!e) break;
      uint8_t* t = grafCellRefText(&cell);
      if (!t) return 0;
      entryText(e, t);
    }
    g->titleTop.text.kind = GRAF_RANGE_LIST;
    g->titleTop.text.colFirst = g->titleTop.text.colLast = 0;
    g->titleTop.text.rowFirst = 0;
    g->titleTop.text.rowLast = static_cast<int16_t>(count > 0 ? count - 1 : 0);
    return 1;
  }
  if (g->type == GRAF_TYPE_HBAR) {
    // Done before the type tests below, so that this chart takes one value per point and gets
    // series like any type 0 chart.
    g->type = 0;
    g->wasType21 = 1;
  }
  const int perPoint = g->type == GRAF_TYPE_HLC ? 3 : g->type > 11 ? 2 : 1;
  g->valuesPerPoint = static_cast<int16_t>(perPoint);
  // Headers: a corner with a top header and a left header, none, a left
  // header only or a top header only.
  int br = 0, bc = 0;
  bool corner = false, top = false, left = false;
  // Four cells at most decide the layout. Text at both (0,1) and (1,0) means headers on both
  // sides. Otherwise a number at (0,0) means no header, a number at (0,1) a left header, and what
  // remains a top header.
  if (!cellIsNumber(block, 0, 1) && !cellIsNumber(block, 1, 0)) {
    corner = top = left = true;
    br = bc = 1;
  } else if (cellIsNumber(block, 0, 0)) {
  } else if (cellIsNumber(block, 0, 1)) {
    left = true;
    bc = 1;
  } else {
    top = true;
    br = 1;
  }
  // Headers start past the corner cell. In a block of 4 rows and 5 columns with a corner, the top
  // header is columns 1 to 4, the left header rows 1 to 3, and the body 3 by 4.
  GrafRange topHeader = top ? blockPart(block, 0, bc, 0, cols - 1, GRAF_RANGE_STYLED, nullptr) : GrafRange{};
  GrafRange leftHeader = left ? blockPart(block, br, 0, rows - 1, 0, GRAF_RANGE_STYLED, nullptr) : GrafRange{};
  if (corner) {
    GrafRange c = blockPart(block, 0, 0, 0, 0, GRAF_RANGE_CELLS, nullptr);
    GrafTextListEntry* e = listEntry(&g->titleTop.text, 0);
    if (e) {
      uint8_t* t = grafCellRefText(&c);
      if (!t) return 0;
      entryText(e, t);
      g->titleTop.text.kind = GRAF_RANGE_LIST;
      g->titleTop.text.rowFirst = g->titleTop.text.rowLast = 0;
      g->titleTop.text.colFirst = g->titleTop.text.colLast = 0;
    }
  }
  GrafRange body = blockPart(block, br, bc, rows - 1, cols - 1, GRAF_RANGE_STYLED, nullptr);
  setCorners(&g->dataBody, body);
  const int bodyRows = grafRangeRows(&body), bodyCols = grafRangeCols(&body);
  // A block with no number in it would draw an empty frame: it is refused as
  // a single cell is.
  bool anyNumber = false;
  for (int i = 0; i < bodyRows && !anyNumber; ++i)
    for (int j = 0; j < bodyCols && !anyNumber; ++j) anyNumber = cellIsNumber(&body, i, j);
  if (!anyNumber) {
    grafMessage(MSG_NO_DATA, nullptr);
    return 0;
  }
  // Types above 18 use the body as a whole, so they take their headers regardless of seriesMode
  // and get no series records.
  if (g->type > 18) {
    setCorners(&g->categories, topHeader);
    setCorners(&g->seriesNames, leftHeader);
    return 1;
  }
  int count;
  const bool alongRows = g->seriesMode == 2;
  if (alongRows) {
    setCorners(&g->categories, topHeader);
    setCorners(&g->seriesNames, leftHeader);
    g->pointCount = static_cast<int16_t>(bodyCols);
    // Whole division drops leftover lines: 7 body rows at 2 values per point give 3 series, and
    // the last row is unused.
    count = bodyRows / perPoint;
  } else {
    setCorners(&g->categories, leftHeader);
    setCorners(&g->seriesNames, topHeader);
    g->pointCount = static_cast<int16_t>(bodyRows);
    count = bodyCols / perPoint;
  }
  if (count <= 0) return 1;
  GraphSeriesAttr* s = static_cast<GraphSeriesAttr*>(memAllocZero(sizeof(GraphSeriesAttr) * size_t(count)));
  if (!s) {
    grafMessage(REC_MSG_NO_MEMORY, nullptr);
    return 0;
  }
  // The old series go only once the new array exists, so a failed allocation leaves the record
  // consistent.
  memFree(&g->series);
  g->series = s;
  g->seriesCap = g->seriesCount = static_cast<int16_t>(count);
  auto line = [&](int k) {
    return alongRows ? blockPart(&body, k, 0, k, bodyCols - 1, GRAF_RANGE_CELLS, nullptr)
                     : blockPart(&body, 0, k, bodyRows - 1, k, GRAF_RANGE_CELLS, nullptr);
  };
  for (int i = 0, k = 0; i < count; ++i, k += perPoint) {
    ssGraphSeriesInit(s, i);
    s[i].range1 = line(k);
    if (perPoint > 1) s[i].range2 = line(k + 1);
    if (perPoint > 2) s[i].range3 = line(k + 2);
  }
  return 1;
}

// Returns 2 with a record the caller owns, or 0 with *out left null.
int grafQuickDef(GraphRec** out, const GrafRange* block, int chartType, int seriesMode, const char* templateName) {
  *out = nullptr;
  FileRec f{};
  f.handle = -1;
  if (!templateName || !gdefTemplateFind(templateName, &f)) {
    fileCreateError();
    return 0;
  }
  void* read = nullptr;
  int kind = gdefRead(&f, 1, &read);
  if (kind != GDEF_READ_GRAPH) {
    if (kind == GDEF_READ_PAGE) memFreeRaw(&read);
    grafRecFree(nullptr);  // parked defaults of a failed read
    return 0;
  }
  GraphRec* g = static_cast<GraphRec*>(read);
  if (chartType == GRAF_TYPE_TITLES) {
    // Clears the template's own lines, since grafQuickSeries fills only as many as the block
    // supplies and old text would show in the rest.
    for (int i = 0; i < GRAF_TEXT_LINES; ++i)
      if (GrafTextListEntry* e = listEntry(&g->titleTop.text, i)) entryText(e, nullptr);
  } else if (g->seriesCount > 0 && g->series) {
    GraphSeriesAttr* parked = const_cast<GraphSeriesAttr*>(ssGraphTemplateSeries);
    memFree(&parked);
    // Ownership moves from the record to the global. The record's pointer must then be cleared,
    // because grafRecFree frees both and would free the array twice.
    ssGraphTemplateSeries = g->series;
    ssGraphTemplateCount = g->seriesCount;
    g->series = nullptr;
    g->seriesCap = g->seriesCount = 0;
  }
  g->dataBlock = *block;
  g->type = static_cast<int16_t>(chartType);
  g->seriesMode = static_cast<uint8_t>(seriesMode);
  int ok = grafQuickSeries(g);
  // The mode only guides grafQuickSeries, so it is cleared whether or not that call succeeded.
  g->seriesMode = 0;
  if (!ok) {
    grafRecFree(&g);
    return 0;
  }
  *out = g;
  return 2;
}
