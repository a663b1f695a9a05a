// Graph records and quick graphs, the definition reader, the renderer and
// the graph command, over the worksheet-file fixture (a scratch data folder,
// the installed templates).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "platform/event.h"
#include "supervisor/keys/key.h"
#include "graph/engine.h"
#include "graphics/cgi/cgi.h"
#include "graphics/cgm/cgm.h"
#include "ss/core/commands.h"
#include "graph/graphser.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/files/sheet/files.h"
#include "ss/files/graphs/graphdef.h"
#include "platform/dib.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "print/setup/hdwpref.h"
#include "print/plotter/plotter.h"
#include "print/base/port.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/startup.h"
#include "supervisor/base/state.h"
#include "lang/commands/cmd.h"
#include "tests/common/user_library.h"
#include "widgets/opsheet.h"
#include "ws_support.h"
#include "tests/common/need_tool.h"

namespace graphdef_test {

// A definition file written record by record.
struct Def {
  std::vector<uint8_t> b;
  explicit Def(int family) {
    w(family);
    w(0);
  }
  Def& w(int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
    return *this;
  }
  Def& opt(int id, int v) { return w(id).w(2).w(v); }
  Def& real(int id, double d) {
    w(id).w(8);
    uint8_t x[8];
    std::memcpy(x, &d, 8);
    b.insert(b.end(), x, x + 8);
    return *this;
  }
  Def& text(int id, const std::string& t) {
    w(id).w(int(t.size() + 1));
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
    return *this;
  }
  Def& group(int id, int occ) { return w(id).w(occ); }
  Def& end() { return w(0xFFFF); }
  // A text style: font letter, colour, size.
  Def& style(char font, int colour, int size) { return text(1, std::string(1, font)).opt(2, colour).opt(3, size); }
};

int buildName(const char* text, int folder, const char* rule, void* rec) {
  return fileBuildName(text, folder, rule, static_cast<FileRec*>(rec)) != nullptr;
}

class GraphDefTest : public WsFileTest {
 protected:
  std::unique_ptr<LibraryScope> lib;  // the metafile writer's templates
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  void SetUp() override {
    WsFileTest::SetUp();
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    sysInstallPath = KORVE_BUILD_ROOT "/";
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    grafLastMessage = 0;
    grafRenderKeyWait = [] { return 13; };
  }
  void TearDown() override {
    cmdHooks.buildFileName = savedBuild;
    grafRenderKeyWait = nullptr;
    grafScreenDriverName = "screen";
    grafRecFree(nullptr);
    lib.reset();
    WsFileTest::TearDown();
  }
  // Reads bytes as a definition of a family: the result, the object in *out.
  int read(int family, const Def& d, void** out) {
    gdefFamily = family;
    return gdefReadBytes(d.b.data(), d.b.size(), "t", out);
  }
  GraphRec* graph(int family, const Def& d) {
    void* out = nullptr;
    return read(family, d, &out) == GDEF_READ_GRAPH ? static_cast<GraphRec*>(out) : nullptr;
  }
  static std::string line(const GraphRec* g, const GrafRange& r, int i) {
    (void)g;
    const GrafTextList* l = static_cast<const GrafTextList*>(r.source);
    const uint8_t* t = l->entries[i].text;
    return t ? std::string(reinterpret_cast<const char*>(t) + 1, t[0]) : std::string();
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(at(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  static std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // The graph command with a file name and then an option's bytes.
  int show(const std::string& name, std::vector<uint8_t> after) {
    std::vector<uint8_t> p = text(name);
    p.insert(p.end(), after.begin(), after.end());
    return run(18, p);
  }
};

TEST_F(GraphDefTest, ANewRecordStartsFromTheDefaults) {
  GraphRec* g = nullptr;
  ASSERT_EQ(grafRecNew(&g, 0), 1);
  EXPECT_EQ(g->outputRect.right, 15264);
  EXPECT_EQ(g->outputRect.top, 11448);
  EXPECT_EQ(g->outputRect.left, 0);
  EXPECT_EQ(g->gap, 720);
  EXPECT_EQ(g->barWidth, 80);
  EXPECT_EQ(g->view.rotation, 25);
  EXPECT_EQ(g->view.elevation, 15);
  EXPECT_EQ(g->view.viewDistance, 175);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g->axes[i].tickLength, 180);
    EXPECT_EQ(g->axes[i].majorCount, 10);
    EXPECT_EQ(g->axes[i].minorCount, 2);
    EXPECT_EQ(g->axes[i].title.vertical, i >= 2 ? 1 : 0) << i;
  }
  EXPECT_EQ(g->graphBox.fillColour >> 24, 1u);  // the graph box is filled
  EXPECT_EQ(static_cast<const GrafTextList*>(g->titleTop.text.source)->count, 3);
  EXPECT_EQ(static_cast<const GrafCellStyle*>(g->dataBody.source)->style.size, 12);
  grafRecFree(&g);
  EXPECT_EQ(g, nullptr);
  ASSERT_EQ(grafRecNew(&g, GRAF_TYPE_TITLES), 1);
  EXPECT_EQ(static_cast<const GrafTextList*>(g->titleTop.text.source)->count, 40);
  EXPECT_EQ(g->dataBody.kind, GRAF_RANGE_UNSET);  // nothing attached
  grafRecFree(&g);
}

// Quick series from blocks of the current worksheet (R1C1 is the top left).
TEST_F(GraphDefTest, QuickSeriesFindHeadersAndSeries) {
  struct Case {
    const char* what;
    std::vector<std::vector<const char*>> cells;  // "" empty, a number or a text
    int type, mode;
    int series, points;
    bool categories, names, corner;
  };
  const Case cases[] = {
      {"corner and both headers", {{"", "a", "b"}, {"x", "1", "2"}, {"y", "3", "4"}}, 0, 3, 2, 2, true, true, true},
      {"a number top left: no labels", {{"1", "2", "3"}, {"4", "5", "6"}}, 0, 3, 3, 2, false, false, false},
      {"the same in rows", {{"1", "2", "3"}, {"4", "5", "6"}}, 0, 2, 2, 3, false, false, false},
      {"two values a point make one series", {{"1", "2"}, {"3", "4"}}, 14, 3, 1, 2, false, false, false},
      {"three a point on high-low", {{"1", "2", "3"}, {"3", "4", "5"}}, 12, 3, 1, 2, false, false, false},
      {"a left header only", {{"x", "1"}, {"y", "2"}}, 0, 3, 1, 2, true, false, false},
      {"a top header only", {{"a", "b"}, {"1", "2"}}, 0, 3, 2, 1, false, true, false},
      {"too narrow for the type", {{"1"}, {"2"}}, 14, 3, 0, 2, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ssSheetFreeContents(sheet);
    for (size_t r = 0; r < c.cells.size(); ++r)
      for (size_t k = 0; k < c.cells[r].size(); ++k) {
        const char* v = c.cells[r][k];
        if (!*v) continue;
        if (*v >= '0' && *v <= '9') number(int(r) + 1, int(k) + 1, std::atof(v));
        else label(int(r) + 1, int(k) + 1, v);
      }
    GraphRec* g = nullptr;
    ASSERT_EQ(grafRecNew(&g, c.type), 1);
    g->dataBlock = GrafRange{GRAF_RANGE_CELLS, nullptr, 0, 0, int16_t(c.cells[0].size() - 1), int16_t(c.cells.size() - 1)};
    g->seriesMode = uint8_t(c.mode);
    ASSERT_EQ(grafQuickSeries(g), 1);
    EXPECT_EQ(g->seriesCount, c.series);
    EXPECT_EQ(g->pointCount, c.points);
    EXPECT_EQ(g->categories.kind == GRAF_RANGE_STYLED, c.categories);
    EXPECT_EQ(g->seriesNames.kind == GRAF_RANGE_STYLED, c.names);
    EXPECT_EQ(g->titleTop.text.kind == GRAF_RANGE_LIST, c.corner);
    if (c.type == 14 && c.series == 1) {
      EXPECT_EQ(g->series[0].range1.colFirst, 0);
      EXPECT_EQ(g->series[0].range2.colFirst, 1);
    }
    if (c.corner) {
      EXPECT_EQ(line(g, g->titleTop.text, 0), "R1C1");
    }
    grafRecFree(&g);
  }
}

// A block that holds no number draws nothing: refused with 35113 as one cell
// is, for every kind of chart; one number anywhere in its body is enough.
TEST_F(GraphDefTest, QuickSeriesRefuseABlockWithoutNumbers) {
  struct Case {
    const char* what;
    std::vector<std::vector<const char*>> cells;  // "" empty, a number or a text
    int type;
    bool drawn;
  };
  const Case cases[] = {
      {"all empty", {{"", "", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""}}, 0, false},
      {"all empty, a surface", {{"", "", ""}, {"", "", ""}, {"", "", ""}}, 20, false},
      {"headings and no values", {{"", "a", "b"}, {"x", "", ""}, {"y", "", ""}}, 0, false},
      {"texts only", {{"p", "q"}, {"r", "s"}}, 14, false},
      {"one cell", {{"5"}}, 0, false},
      {"one number among empty cells", {{"", "", ""}, {"", "", ""}, {"", "", "7"}}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ssSheetFreeContents(sheet);
    for (size_t r = 0; r < c.cells.size(); ++r)
      for (size_t k = 0; k < c.cells[r].size(); ++k) {
        const char* v = c.cells[r][k];
        if (!*v) continue;
        if (*v >= '0' && *v <= '9') number(int(r) + 1, int(k) + 1, std::atof(v));
        else label(int(r) + 1, int(k) + 1, v);
      }
    GraphRec* g = nullptr;
    ASSERT_EQ(grafRecNew(&g, c.type), 1);
    g->dataBlock = GrafRange{GRAF_RANGE_CELLS, nullptr, 0, 0, int16_t(c.cells[0].size() - 1), int16_t(c.cells.size() - 1)};
    g->seriesMode = 3;
    grafLastMessage = 0;
    EXPECT_EQ(grafQuickSeries(g), c.drawn ? 1 : 0);
    EXPECT_EQ(grafLastMessage, c.drawn ? 0 : 35113);
    grafRecFree(&g);
  }
}

TEST_F(GraphDefTest, ATextChartOfFiftyCellsShowsForty) {
  GraphRec* g = nullptr;
  gdefFamily = GDEF_FAM_TEXT;
  GrafRange block{GRAF_RANGE_CELLS, nullptr, 0, 0, 49, 0};  // one row of 50
  ASSERT_EQ(grafQuickDef(&g, &block, GRAF_TYPE_TITLES, 0, "graftext"), 2);
  EXPECT_EQ(g->seriesMode, 0);
  EXPECT_EQ(g->titleTop.text.kind, GRAF_RANGE_LIST);
  EXPECT_EQ(g->titleTop.text.rowLast, 39);
  EXPECT_EQ(line(g, g->titleTop.text, 39), "R1C40");
  grafRecFree(&g);
}

TEST_F(GraphDefTest, TemplatesParkTheirSeriesUntilTheGraphIsFreed) {
  number(1, 1, 1);
  number(2, 1, 2);
  GrafRange block{GRAF_RANGE_CELLS, nullptr, 0, 0, 0, 1};
  GraphRec* g = nullptr;
  gdefFamily = GDEF_FAM_BUSINESS;
  ASSERT_EQ(grafQuickDef(&g, &block, 0, 3, "grafbusi"), 2);
  EXPECT_NE(ssGraphTemplateSeries, nullptr);
  EXPECT_EQ(ssGraphTemplateCount, 6);
  ASSERT_EQ(g->seriesCount, 1);
  // The series copies the first template series (its marker shape 1).
  EXPECT_EQ(g->series[0].marker >> 24, 1u);
  grafRecFree(&g);
  EXPECT_EQ(ssGraphTemplateSeries, nullptr);
  EXPECT_EQ(ssGraphTemplateCount, 0);
  // A template that does not read leaves nothing parked either.
  gdefFamily = GDEF_FAM_HILO;  // not the family of the business template
  EXPECT_EQ(grafQuickDef(&g, &block, 0, 3, "grafbusi"), 0);
  EXPECT_EQ(grafLastMessage, 2128);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(ssGraphTemplateSeries, nullptr);
}

// Every installed template cut after each of its bytes: a cut inside a
// record (an id, a length, a value or a group's occurrence) is a damaged
// file, message 2128, with nothing built; a cut between two records reads
// what came before it, unless it parts the options a group reads as one
// (a line's colour and width), which is damage too. Nothing fails silently.
TEST_F(GraphDefTest, ADefinitionCutInsideARecordIsDamaged) {
  for (int fam = 1; fam <= GDEF_FAMILIES; ++fam) {
    SCOPED_TRACE(fam);
    FileRec f{};
    f.handle = -1;
    ASSERT_EQ(fileOpenSearch(gdefFamilyStem(fam), "def", &f), 1);
    const std::vector<uint8_t> all = bytesOf(f.path);
    ASSERT_GT(all.size(), 40u);
    // The record boundaries, by the file's layout: a group end is one word,
    // a group start two, an option two and its value.
    std::vector<bool> between(all.size() + 1, false);
    for (size_t at = 4; at + 2 <= all.size();) {
      between[at] = true;
      const unsigned id = all[at] | all[at + 1] << 8;
      if (id == 0xFFFF) {
        at += 2;
      } else {
        ASSERT_LE(at + 4, all.size());
        at += 4 + (id >= 5000 ? 0 : (all[at + 2] | all[at + 3] << 8));
      }
      if (at == all.size()) between[at] = true;
    }
    int cuts = 0, reads = 0;
    for (size_t n = 4; n < all.size(); ++n) {
      Def d(fam);
      d.b.assign(all.begin(), all.begin() + static_cast<long>(n));
      grafLastMessage = 0;
      void* out = nullptr;
      const int r = read(fam, d, &out);
      if (between[n]) {
        reads += r != GDEF_READ_FAILED;
        EXPECT_EQ(grafLastMessage, r == GDEF_READ_FAILED ? 2128 : 0) << "cut at " << n << " between records";
      } else {
        ++cuts;
        EXPECT_EQ(r, GDEF_READ_FAILED) << "cut at " << n;
        EXPECT_EQ(grafLastMessage, 2128) << "cut at " << n;
      }
      if (r == GDEF_READ_GRAPH) {
        GraphRec* g = static_cast<GraphRec*>(out);
        grafRecFree(&g);
      } else if (r == GDEF_READ_PAGE) {
        memFreeRaw(&out);
      }
      if (r == GDEF_READ_FAILED) {
        EXPECT_EQ(out, nullptr) << n;
      }
    }
    EXPECT_GT(cuts, 20);
    EXPECT_GT(reads, 5);
  }
}

TEST_F(GraphDefTest, EveryInstalledTemplateReads) {
  for (int fam = 1; fam <= GDEF_FAMILIES; ++fam) {
    SCOPED_TRACE(fam);
    FileRec f{};
    f.handle = -1;
    ASSERT_EQ(fileOpenSearch(gdefFamilyStem(fam), "def", &f), 1);
    gdefFamily = fam;
    void* out = nullptr;
    const int r = gdefRead(&f, 1, &out);
    EXPECT_EQ(r, fam == GDEF_FAM_COMPOSITE ? GDEF_READ_PAGE : GDEF_READ_GRAPH);
    if (r == GDEF_READ_GRAPH) {
      GraphRec* g = static_cast<GraphRec*>(out);
      if (fam == GDEF_FAM_TEXT) {
        EXPECT_EQ(g->type, GRAF_TYPE_TITLES);
      }
      grafRecFree(&g);
    } else {
      memFreeRaw(&out);
    }
  }
}

// A sheet keeps the template's six series attribute groups; a definition
// whose values name two series draws two, and one naming none keeps them
// all (its series come from the data block).
TEST_F(GraphDefTest, OnlySeriesGivenValuesAreDrawn) {
  for (int valued : {0, 2, 6}) {
    SCOPED_TRACE(valued);
    Def d(1);
    d.opt(300, 0);
    for (int i = 1; i <= 6; ++i) d.group(5100, i).opt(105, i).end();
    for (int i = 1; i <= valued; ++i) d.group(5400, i).text(401, "R1C" + std::to_string(i) + ":R6C" + std::to_string(i)).end();
    d.group(5400, valued + 1).text(401, "").end();  // an empty occurrence after them
    GraphRec* g = graph(1, d);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->seriesCount, valued ? valued : 6);
    grafRecFree(&g);
  }
}

TEST_F(GraphDefTest, TheReaderMapsOptionsOntoTheRecord) {
  Def d(1);
  d.opt(300, 4)
      .w(999).w(40);  // an option it does not know, 40 bytes long
  for (int i = 0; i < 40; ++i) d.b.push_back(uint8_t(i));
  d.opt(3811, 30).group(5100, 2).opt(112, 2).end();
  d.group(5100, 5).end();                         // series 3 to 5 with defaults
  d.opt(116, 1).opt(112, 2).opt(113, 2);         // series 1: label kind 1, then | 16 << 2
  d.opt(116, 0).opt(108, 3).opt(112, 3);          // the scratch series: nothing changes
  d.opt(116, 2).text(401, "R1C1:R1C7").text(411, "nonsense");
  d.opt(116, 5).text(401, "R2C1:R2C3");  // the last series given values
  d.opt(2228, 6).real(2233, -5).real(2234, 5).opt(2232, 2);  // the Y axis (2200 block)
  d.group(8300, 1).text(3301, "   ").style('B', 4, 20).end();    // a blank top line
  d.group(8300, 2).text(3301, "Sales  ").style('c', 1, 30).end();
  d.opt(3307, 2);
  d.group(8810, 1).opt(1, 1).opt(2, 2).opt(3, 12).real(4, 1.5).end();  // graph box border: double, red
  GraphRec* g = graph(1, d);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->type, 4);
  EXPECT_EQ(g->gap, 600);
  ASSERT_EQ(g->seriesCount, 5);
  EXPECT_EQ(g->series[0].labelKind, 65);
  EXPECT_EQ(g->series[1].labelKind, 1);
  EXPECT_EQ(g->series[3].plotAs, 0);                      // untouched by the scratch series
  EXPECT_EQ(g->series[4].barSlot, 5);                     // new series get the built-in defaults
  EXPECT_EQ(g->series[1].range1.kind, GRAF_RANGE_CELLS);
  EXPECT_EQ(g->series[1].range1.colLast, 6);
  EXPECT_EQ(g->series[1].range2.kind, GRAF_RANGE_NONE);   // did not parse
  EXPECT_EQ(g->pointCount, 7);                            // raised by the range that parsed only
  EXPECT_EQ(g->axes[GRAF_AXIS_Y].majorCount, 5);
  EXPECT_EQ(g->axes[GRAF_AXIS_Y].minValue, -5);
  EXPECT_EQ(g->axes[GRAF_AXIS_Y].manualScale, 1);
  EXPECT_EQ(g->axes[GRAF_AXIS_X].manualScale, 0);
  // The blank line stays without a text; the list runs to the last line with one.
  EXPECT_EQ(g->titleTop.text.kind, GRAF_RANGE_LIST);
  EXPECT_EQ(g->titleTop.text.rowLast, 1);
  EXPECT_EQ(line(g, g->titleTop.text, 0), "");
  EXPECT_EQ(line(g, g->titleTop.text, 1), "Sales");
  const GrafTextListEntry& e = static_cast<const GrafTextList*>(g->titleTop.text.source)->entries[1];
  EXPECT_EQ(e.style.font, 3);
  EXPECT_EQ(e.style.size, 30);
  EXPECT_EQ(e.format, 0x4000u);
  EXPECT_EQ(g->graphBox.fillBack >> 24, 8u);             // border kind 2
  EXPECT_EQ(g->graphBox.borderWidth, 30);
  EXPECT_EQ(g->graphBox.borderColour & 0xFFFFFF, ssGraphColourWord(12, 0));
  grafRecFree(&g);
}

// A series' slot in a mixed graph as typed in its sheet: a number, S to
// stack in it; a slot left empty keeps the series' own (its number), never 0.
TEST_F(GraphDefTest, ASeriesSlotAsTyped) {
  struct Case {
    const char* text;
    int slot, stacked;
  } cases[] = {{"3", 3, 0}, {"2S", 2, 1}, {"2 s", 2, 1}, {"S", 2, 1}, {"", 2, 0}, {"  ", 2, 0}, {"-4", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    Def d(1);
    d.opt(300, 4).group(5100, 2).text(114, c.text).end();
    GraphRec* g = graph(1, d);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->seriesCount, 2);
    EXPECT_EQ(g->series[1].barSlot, c.slot);
    EXPECT_EQ(g->series[1].slotStacked, c.stacked);
    grafRecFree(&g);
  }
}

TEST_F(GraphDefTest, TheReaderRefusesWhatItCannotHold) {
  void* out = nullptr;
  struct Case {
    const char* what;
    int family, expectFamily;
    Def d;
    int message;
  };
  std::vector<Case> cases;
  cases.push_back({"another family", 2, 1, Def(2), 2128});
  {
    Def d(1);
    d.group(5100, 10000);
    cases.push_back({"a series past 9999", 1, 1, d, 2128});
  }
  {
    Def d(6);
    d.group(5700, 9);
    cases.push_back({"a composite slot past 8", 6, 6, d, 2128});
  }
  {
    Def d(6);
    d.opt(3808, 16);
    cases.push_back({"a colour past 15", 6, 6, d, 2128});
  }
  {
    Def d(1);
    d.w(300).w(2).b.push_back(1);
    cases.push_back({"cut short inside a record", 1, 1, d, 2128});
  }
  cases.push_back({"no family word", 1, 1, Def(1), 2128});
  cases.back().d.b.resize(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grafLastMessage = 0;
    EXPECT_EQ(read(c.expectFamily, c.d, &out), GDEF_READ_FAILED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(grafLastMessage, c.message);
  }
  // A group occurrence of 0 selects the scratch series; long texts are cut.
  Def d(1);
  d.group(5100, 0).opt(108, 2).end();
  d.group(8300, 1).text(3301, std::string(300, 'x')).style('A', 0, 12).end();
  GraphRec* g = graph(1, d);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->seriesCount, 0);
  EXPECT_EQ(line(g, g->titleTop.text, 0), std::string(131, 'x'));
  grafRecFree(&g);
}

TEST_F(GraphDefTest, TextChartsAndCompositePages) {
  Def t(5);
  t.group(5600, 1).text(601, "First").style('A', 0, 20).opt(607, 1).end();
  t.group(5600, 2).text(601, "Second").style('A', 0, 20).end();
  t.opt(3811, 10);
  GraphRec* g = graph(5, t);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->type, GRAF_TYPE_TITLES);
  EXPECT_EQ(g->gap, 200);
  EXPECT_EQ(g->titleTop.text.rowLast, 1);
  EXPECT_EQ(line(g, g->titleTop.text, 1), "Second");
  EXPECT_EQ(static_cast<const GrafTextList*>(g->titleTop.text.source)->entries[0].format, 0x4000u);
  grafRecFree(&g);

  Def c(6);
  c.opt(3811, 10).opt(3808, 12).opt(3810, 1);
  for (int slot = 1; slot <= 4; ++slot) c.group(5700, slot).text(701, "p.cgm").opt(706, slot + 4).opt(707, 1).end();
  void* out = nullptr;
  ASSERT_EQ(read(6, c, &out), GDEF_READ_PAGE);
  const CompositePage* p = static_cast<const CompositePage*>(out);
  const int W = 15264, H = 11448, gap = 200;
  const int xm = ((W - gap) * 50 + 50) / 100, xm2 = ((W + gap) * 50 + 50) / 100;
  const int ym = ((H - gap) * 50 + 50) / 100, ym2 = ((H + gap) * 50 + 50) / 100;
  const int32_t want[4][4] = {{gap, ym2, xm, H - gap}, {xm2, ym2, W - gap, H - gap}, {gap, gap, xm, ym},
                              {xm2, gap, W - gap, ym}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p->slots[i].rect[k], want[i][k]) << i << "," << k;
  EXPECT_EQ(p->background[0], 0xFF);
  EXPECT_EQ(p->fillBackground, 1);
  EXPECT_EQ(p->slots[0].opaque, 1);
  EXPECT_STREQ(p->slots[3].picture, "p.cgm");
  memFreeRaw(&out);
}

TEST_F(GraphDefTest, CompositePagesFitTheDevice) {
  struct Case {
    int32_t page[4], w, h, want[4];
  };
  const Case cases[] = {
      {{0, 0, 2000, 1000}, 4, 3, {0, -250, 2000, 1250}},  // heightened to 1500
      {{0, 0, 1000, 2000}, 4, 3, {-833, 0, 1834, 2000}},  // widened to 2667
      {{0, 0, 400, 300}, 4, 3, {0, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    int32_t out[4];
    grafPageFit(c.page, c.w, c.h, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.want[k]) << k;
  }
}

TEST_F(GraphDefTest, RenderingReportsItsFailures) {
  // A graph the engine refuses (no data): result 0 and message 35113.
  GraphRec* g = nullptr;
  ASSERT_EQ(grafRecNew(&g, 0), 1);
  g->dataBlock = GrafRange{GRAF_RANGE_CELLS, nullptr, 0, 0, 0, 0};
  const std::string out = at("e.cgm");
  MetBeginRec m{};
  m.name = out.c_str();
  EXPECT_EQ(grafRender(g, GRAF_WHAT_GRAPH, &m, GRAF_WHERE_METAFILE, 0), 0);
  EXPECT_EQ(grafLastMessage, 35113);
  // No screen driver named: 2130.
  grafScreenDriverName = "";
  grafLastMessage = 0;
  EXPECT_EQ(grafRender(g, GRAF_WHAT_GRAPH, nullptr, GRAF_WHERE_SCREEN, 0), 0);
  EXPECT_EQ(grafLastMessage, 2130);
  grafRecFree(&g);
  // A missing first picture of a page stops with the open error.
  CompositePage page{};
  page.pageRect[2] = 1000;
  page.pageRect[3] = 1000;
  std::snprintf(page.slots[0].picture, sizeof page.slots[0].picture, "%s", at("missing.cgm").c_str());
  grafLastMessage = 0;
  m.name = at("page.cgm").c_str();
  const std::string pagePath = at("page.cgm");
  m.name = pagePath.c_str();
  EXPECT_EQ(grafRender(&page, GRAF_WHAT_PAGE, &m, GRAF_WHERE_METAFILE, 0), 0);
  EXPECT_EQ(grafLastMessage, 35061);
  EXPECT_FALSE(std::ifstream(pagePath).good());  // nothing left behind
}

TEST_F(GraphDefTest, EscapeWhileWritingEndsSilently) {
  label(1, 1, "Hello");
  GraphRec* g = nullptr;
  gdefFamily = GDEF_FAM_TEXT;
  GrafRange block{GRAF_RANGE_CELLS, nullptr, 0, 0, 0, 0};
  ASSERT_EQ(grafQuickDef(&g, &block, GRAF_TYPE_TITLES, 3, "graftext"), 2);
  const std::string a = at("a.cgm"), b = at("b.cgm");
  MetBeginRec m{};
  m.name = a.c_str();
  ASSERT_EQ(grafRender(g, GRAF_WHAT_GRAPH, &m, GRAF_WHERE_METAFILE, 0), 1);
  grafRecFree(&g);
  // Escape waits while the picture is copied: nothing is written or shown.
  ASSERT_EQ(evQueueInit(), 1);
  GioEvent ev{};
  ev.code = 763;
  ev.source = EV_SRC_KEYBOARD;
  evPost(&ev);
  m.name = b.c_str();
  EXPECT_EQ(grafRender(a.c_str(), GRAF_WHAT_METAFILE, &m, GRAF_WHERE_METAFILE, 0), 0);
  EXPECT_EQ(grafLastMessage, 0);
  EXPECT_FALSE(std::ifstream(b).good());
  // Without it the copy is made.
  EXPECT_EQ(grafRender(a.c_str(), GRAF_WHAT_METAFILE, &m, GRAF_WHERE_METAFILE, 0), 1);
  EXPECT_TRUE(std::ifstream(b).good());
}

TEST_F(GraphDefTest, TheGraphCommandByFileKind) {
  int type = -1;
  EXPECT_EQ(ssGraphFileKind("a/b.GDH", &type), SS_GRAPH_DEFINITION);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(ssGraphFileKind("p.cgm", nullptr), SS_GRAPH_PICTURE);
  EXPECT_EQ(ssGraphFileKind("quick.gdq", nullptr), SS_GRAPH_QUICK);
  EXPECT_EQ(ssGraphFileKind("notes.txt", nullptr), SS_GRAPH_NONE);
  EXPECT_EQ(show("notes.txt", {0}), 0);
  EXPECT_EQ(grafLastMessage, 2151);
  // A text chart definition written as a picture: its stem with "cgm".
  Def t(5);
  t.group(5600, 1).text(601, "Hello").style('A', 0, 20).end();
  write("sales.gdt", t.b);
  replies = {2};  // 1262: texts stay texts
  EXPECT_EQ(show("sales.gdt", {1}), 1);
  const std::vector<uint8_t> pic = bytesOf(at("sales.cgm"));
  ASSERT_GT(pic.size(), 40u);
  EXPECT_EQ(pic[0] >> 4, 0);  // BEGIN METAFILE
  // Rewriting that picture to itself keeps a readable picture; one that fails
  // to read leaves the file as it was.
  replies = {2};
  EXPECT_EQ(show("sales.cgm", {1}), 1);
  EXPECT_FALSE(bytesOf(at("sales.cgm")).empty());
  write("bad.cgm", {1, 2, 3, 4});
  replies = {2};
  EXPECT_EQ(show("bad.cgm", {1}), 0);
  EXPECT_EQ(bytesOf(at("bad.cgm")), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(GraphDefTest, TheDefinitionCommandDeletesAndRefuses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> params;
    int message;
  };
  auto named = [this](std::vector<uint8_t> head, const char* name) {
    for (uint8_t b : text(name)) head.push_back(b);
    return head;
  };
  write("old.gdh", {2, 0, 0, 0});
  write("quick.gdq", std::vector<uint8_t>(20, 0));
  // Files of other kinds, named by mistake: each stays as it is.
  const std::vector<uint8_t> others[] = {{'k', 'e', 'e', 'p', '\n'}, {0x4B, 4, 2, 0}, {0x4B, 4, 1, 0}, {0, 0x2F}, {2, 0, 0, 0}};
  const char* const otherNames[] = {"victim.txt", "letter.doc", "budget.ws", "pic.cgm", "old.gdx"};
  for (int i = 0; i < 5; ++i) write(otherNames[i], others[i]);
  std::vector<Case> cases = {
      {"a definition deleted", named({10}, "old.gdh"), 0},
      {"the quick definition deleted", named({10}, "quick.gdq"), 0},
      {"a missing one", named({10}, "nothing.gdh"), 35095},
      {"no name", named({9, 2}, ""), 2155},
      {"no option description installed", named({9, 2}, "new.gdh"), 2121},
  };
  for (const char* n : otherNames) cases.push_back({n, named({10}, n), 2426});
  cases.push_back({"a missing file of another kind", named({10}, "nothing.txt"), 2426});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grafLastMessage = 0;
    // Every family has its description installed: the missing one is a
    // program folder without them.
    const std::string install = c.message == 2121 ? at("") : KORVE_BUILD_ROOT "/";
    sysInstallPath = install.c_str();
    EXPECT_EQ(run(72, c.params), 1);
    EXPECT_EQ(grafLastMessage, c.message);
    sysInstallPath = KORVE_BUILD_ROOT "/";
  }
  EXPECT_FALSE(std::ifstream(at("old.gdh")).good());
  EXPECT_FALSE(std::ifstream(at("quick.gdq")).good());
  EXPECT_FALSE(std::ifstream(at("new.gdh")).good());  // nothing made without a save
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bytesOf(at(otherNames[i])), others[i]) << otherNames[i];
}

// The mean grey (1 white) of each quarter of a picture drawn at 200 x 150:
// upper left, upper right, lower left, lower right.
std::vector<double> quarterGreys(const std::string& cgm, const std::string& bmp) {
  GioDib* dib = cgmToDib(cgm.c_str(), 200, 150);
  if (!dib) return {};
  dibSave(dib, bmp.c_str());
  dibFree(dib);
  std::vector<double> out;
  for (const char* at : {"+0+0", "+100+0", "+0+75", "+100+75"}) {
    const std::string cmd = "convert '" + bmp + "' -crop 100x75" + at + " -colorspace Gray -format '%[fx:mean]' info:";
    FILE* p = popen(cmd.c_str(), "r");
    double v = -1;
    if (p) {
      if (std::fscanf(p, "%lf", &v) != 1) v = -1;
      pclose(p);
    }
    out.push_back(v);
  }
  return out;
}

TEST_F(GraphDefTest, ACompositePageOfTwoOutsidePictures) {
  if (std::system("command -v gnuplot >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") != 0)
    KORVE_MISSING("gnuplot or ImageMagick is not installed (packages gnuplot-nox, imagemagick)");
  for (const char* name : {"p1", "p2"}) {
    const std::string cmd = "gnuplot -e \"set terminal cgm; set output '" + at(std::string(name) + ".cgm") +
                            "'; plot sin(x) with lines lw 4\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  Def c(6);
  c.opt(3811, 18).opt(3808, 15).opt(3810, 1);  // on a white page
  c.group(5700, 1).text(701, at("p1.cgm")).opt(706, 5).opt(707, 0).end();  // upper left
  c.group(5700, 2).text(701, at("p2.cgm")).opt(706, 8).opt(707, 0).end();  // lower right
  write("page.gdc", c.b);
  replies = {2};
  ASSERT_EQ(show("page.gdc", {1}), 1);
  const std::vector<double> g = quarterGreys(at("page.cgm"), at("page.bmp"));
  ASSERT_EQ(g.size(), 4u);
  EXPECT_LT(g[0], 0.99);
  EXPECT_GT(g[1], 0.995);
  EXPECT_GT(g[2], 0.995);
  EXPECT_LT(g[3], 0.99);
}

std::vector<std::string> printed;
void recordPrint(const char* file, int, int) {
  printed.push_back(file);
  std::ifstream in(file, std::ios::binary);
  if (!in.good()) printed.back() += " (missing)";
}

TEST_F(GraphDefTest, PrintingADefinitionPrintsATemporaryPicture) {
  Def t(5);
  t.group(5600, 1).text(601, "Hello").style('A', 0, 20).end();
  write("p.gdt", t.b);
  printed.clear();
  SuperPrintCalls saved = superPrint;
  superPrint.printCgm = recordPrint;
  std::vector<uint8_t> p{5};  // print, then the name and the landscape byte
  std::vector<uint8_t> name = text("p.gdt");
  p.insert(p.end(), name.begin(), name.end());
  p.push_back(0);
  EXPECT_EQ(run(206, p), 1);
  superPrint = saved;
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].find("(missing)"), std::string::npos);
  EXPECT_TRUE(fileInTempDir(printed[0].c_str()) || printed[0].find("cgmxxtmp") != std::string::npos);
  EXPECT_FALSE(std::ifstream(printed[0]).good());  // removed afterwards
}

TEST_F(GraphDefTest, AQuickTextChartIsKeptAndShownAgain) {
  label(1, 1, "North");
  label(1, 2, "South");
  label(2, 1, "East");
  label(2, 2, "West");
  label(3, 1, "Up");
  label(3, 2, "Down");
  std::vector<uint8_t> p{3, 5};  // quick graph, template 5, the range, type 22
  std::vector<uint8_t> r = text("R1C1:R3C2");
  p.insert(p.end(), r.begin(), r.end());
  p.push_back(22);
  EXPECT_EQ(run(206, p), 1);
  const std::vector<uint8_t> q = bytesOf(at("quick.gdq"));
  EXPECT_EQ(q, (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 22, 0, 2, 0}));
  // One row asks nothing and takes layout 3.
  p = {3, 5};
  r = text("R1C1:R1C2");
  p.insert(p.end(), r.begin(), r.end());
  p.push_back(22);
  EXPECT_EQ(run(206, p), 1);
  EXPECT_EQ(bytesOf(at("quick.gdq"))[18], 3);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(show("quick.gdq", {0}), 1);
  EXPECT_EQ(ssGraphTemplateSeries, nullptr);
}

// Plotting a definition: the installed HP-GL description on a file port, the
// pens the hardware preferences' defaults choose (colour c on pen c for the
// first four colours). The text chart's letters are stroked.
TEST_F(GraphDefTest, PlottingADefinitionStrokesItsPicture) {
  Def t(5);
  t.group(5600, 1).text(601, "Hello").style('A', 1, 40).end();
  write("p.gdt", t.b);
  const std::string devices = "hpgl=plotter," + at("out.plt") + "\n";
  hdwDevicesOverride = devices.c_str();
  std::snprintf(prefPlotterName, sizeof prefPlotterName, "hpgl");
  prefPlotterModel = 0;
  const uint8_t choices[HDW_PENS] = {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::memcpy(prefPenChoices, choices, sizeof choices);
  for (uint16_t& w : prefPenWidths) w = 30;
  SuperPrintCalls saved = superPrint;
  superPrint.plotCgm = plotPicture;
  std::vector<uint8_t> p{6};  // plot, then the name
  std::vector<uint8_t> name = text("p.gdt");
  p.insert(p.end(), name.begin(), name.end());
  EXPECT_EQ(run(206, p), 1);
  superPrint = saved;
  hdwPrefsReset();
  const std::vector<uint8_t> b = bytesOf(at("out.plt"));
  const std::string plotted(b.begin(), b.end());
  ASSERT_EQ(plotted.substr(0, 3), "IN;") << plotted;
  EXPECT_EQ(plotted.substr(plotted.size() - 7), "PU;SP0;");
  EXPECT_NE(plotted.find("SP1;"), std::string::npos) << plotted;
  EXPECT_GT(std::count(plotted.begin(), plotted.end(), 'D'), 20) << plotted;  // strokes of the letters
  if (std::system("command -v hp2xx >/dev/null 2>&1") == 0) {
    const std::string cmd = "cd '" + at("") + "' && hp2xx -q -m png -f plot.png out.plt >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_GT(bytesOf(at("plot.png")).size(), 100u);
  }
}

// The definition writer over a sheet read from a small description and a
// definition holding a value of every kind and two occurrences of a group:
// written back, the file is the definition byte for byte (the family record
// first, start, options and FFFF for each occurrence).
TEST_F(GraphDefTest, TheSheetWriterKeepsEveryKindAndOccurrence) {
  const std::string desc =
      "\"Writer\"\n"
      "2 0 n p\"High-low graph\";\n"
      "202 0 s p\"Name\";\n"
      "101 0 mlh(0:3) \"A\\1 B\\2 C\\3\" p\"Several\";\n"
      "102 0 mc \"A\\1 B\\2 C\\3\" p\"One\";\n"
      "103 0 b p\"Byte\";\n"
      "104 0 i p\"Short\";\n"
      "105 0 l p\"Long\";\n"
      "106 0 d p\"Real\";\n"
      "107 0 c p\"Unsigned\";\n"
      "5600 v(1:) {\n 601 0 s p\"Line\";\n 604 0 i p\"Size\";\n}\n";
  Def d(2);
  d.text(202, "sales").w(101).w(4).w(1).w(3).opt(102, 2);
  d.w(103).w(1);
  d.b.push_back(200);
  d.opt(104, -7).w(105).w(4).w(0x1170).w(0x0001);  // 70000
  d.real(106, -2.25).opt(107, 65000);
  d.group(5600, 1).text(601, "first").opt(604, 20).end();
  d.group(5600, 2).text(601, "second").opt(604, 28).end();
  OpSheet* sheet = roSheetReadMem(desc.data(), long(desc.size()), d.b.data(), long(d.b.size()), nullptr, 0, nullptr);
  ASSERT_NE(sheet, nullptr);
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", at("w.gdh").c_str());
  ASSERT_TRUE(fileCreate(&f));
  EXPECT_EQ(gdefSheetWrite(sheet, &f), 1);
  fileClose(&f);
  roSheetFree(sheet, nullptr);
  EXPECT_EQ(bytesOf(at("w.gdh")), d.b);
}

// Keys handed to the option sheet, then Escape.
std::vector<int> sheetKeys;
int sheetKey() {
  if (keyPushedBack()) return keyUngetTake();
  if (sheetKeys.empty()) return 763;
  const int k = sheetKeys.front();
  sheetKeys.erase(sheetKeys.begin());
  return k;
}
void typeInto(std::vector<int>& k, const std::string& t) {
  for (char c : t) k.push_back(static_cast<unsigned char>(c));
  k.push_back(749);  // Enter
}

// The definition command on a text chart: a new "t.gdt" starts from the
// template, exists only after F10 and begins with the family record; shown,
// it draws its two lines. Saved again under its own name no question is
// asked; under the name of another existing file question 34003 comes, and
// a reply of No and Escape at the name prompt abandon the save, leaving no
// temporary file.
TEST_F(GraphDefTest, TheDefinitionCommandMakesAndSavesATextChart) {
  keyModuleSource = sheetKey;
  std::vector<uint8_t> p{9, 5};
  for (uint8_t b : text("t.gdt")) p.push_back(b);
  // Down past the name and the gap to the first line; two lines typed.
  sheetKeys.clear();
  sheetKeys = {336, 336, 336};
  typeInto(sheetKeys, "North");
  for (int i = 0; i < 5; ++i) sheetKeys.push_back(336);
  typeInto(sheetKeys, "South");
  sheetKeys.push_back(324);
  grafLastMessage = 0;
  EXPECT_EQ(run(72, p), 1);
  EXPECT_EQ(grafLastMessage, 0);
  std::vector<uint8_t> b = bytesOf(at("t.gdt"));
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{5, 0, 0, 0}));
  const std::string all(b.begin(), b.end());
  EXPECT_NE(all.find(std::string("North\0", 6)), std::string::npos);
  EXPECT_NE(all.find(std::string("South\0", 6)), std::string::npos);
  EXPECT_NE(all.find(std::string("t\0", 2)), std::string::npos);  // the name option holds the stem
  void* obj = nullptr;
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", at("t.gdt").c_str());
  gdefFamily = 5;
  ASSERT_EQ(gdefRead(&f, 0, &obj), GDEF_READ_GRAPH);
  GraphRec* g = static_cast<GraphRec*>(obj);
  EXPECT_EQ(line(g, g->titleTop.text, 0), "North");
  EXPECT_EQ(line(g, g->titleTop.text, 1), "South");
  grafRecFree(&g);
  EXPECT_EQ(show("t.gdt", {0}), 1);

  // Again under its own name: replaced without a question.
  sheetKeys = {336, 336, 336};
  typeInto(sheetKeys, "East");
  sheetKeys.push_back(324);
  asked.clear();
  EXPECT_EQ(run(72, p), 1);
  EXPECT_TRUE(asked.empty());
  b = bytesOf(at("t.gdt"));
  EXPECT_NE(std::string(b.begin(), b.end()).find("East"), std::string::npos);

  // Renamed to an existing "other.gdt": 34003, No, then Escape at 1263.
  write("other.gdt", {5, 0, 0, 0});
  sheetKeys = {336};
  typeInto(sheetKeys, "other");
  sheetKeys.push_back(324);
  asked.clear();
  replies = {2};
  answers.clear();
  answers.push_back("");
  EXPECT_EQ(run(72, p), 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].substr(0, 5), "34003");
  EXPECT_EQ(bytesOf(at("other.gdt")), (std::vector<uint8_t>{5, 0, 0, 0}));
  EXPECT_FALSE(std::ifstream(at("gdef_tmp.gdt")).good());
  // A yes replaces it.
  sheetKeys = {336};
  typeInto(sheetKeys, "other");
  sheetKeys.push_back(324);
  replies = {1};
  EXPECT_EQ(run(72, p), 1);
  EXPECT_GT(bytesOf(at("other.gdt")).size(), 4u);
  EXPECT_FALSE(std::ifstream(at("gdef_tmp.gdt")).good());
}

// A composite page made in its sheet: the first picture's name typed; the
// saved page reads back with that picture in its first slot.
TEST_F(GraphDefTest, TheDefinitionCommandMakesACompositePage) {
  keyModuleSource = sheetKey;
  std::vector<uint8_t> p{9, 6};
  for (uint8_t b : text("pg.gdc")) p.push_back(b);
  sheetKeys = {336, 336, 336, 336, 336};  // past the heading, the name, the colour, its switch and the space
  typeInto(sheetKeys, "one.cgm");
  sheetKeys.push_back(324);
  grafLastMessage = 0;
  EXPECT_EQ(run(72, p), 1);
  EXPECT_EQ(grafLastMessage, 0);
  const std::vector<uint8_t> b = bytesOf(at("pg.gdc"));
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{6, 0, 0, 0}));
  gdefFamily = 6;
  void* obj = nullptr;
  ASSERT_EQ(gdefReadBytes(b.data(), b.size(), "pg", &obj), GDEF_READ_PAGE);
  const CompositePage* page = static_cast<const CompositePage*>(obj);
  EXPECT_STREQ(reinterpret_cast<const char*>(page->slots[0].picture), "one.cgm");
  EXPECT_EQ(page->slots[1].picture[0], 0);
  memFree(&obj);
}

// Graph, Template: the text template's line gap changed and kept with F10
// lands only in the user's settings folder (mode 0600) and the installation's
// template stays byte for byte as it was. Opened again, the sheet starts from
// the user's copy; quick text charts of that user take it, those of another
// user (another settings folder) the installation's.
TEST_F(GraphDefTest, AFamilyTemplateIsKeptAsTheUsersOwnCopy) {
  Scratch mine, theirs;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string before = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", mine.path.c_str(), 1);
  const std::string installed = KORVE_BUILD_ROOT "/zqsys/graftext.def", own = mine / "korvelune/graftext.def";
  const std::vector<uint8_t> shipped = bytesOf(installed);
  ASSERT_GT(shipped.size(), 4u);
  keyModuleSource = sheetKey;
  sheetKeys = {336, 336};  // down past the heading and the name to the space between lines
  typeInto(sheetKeys, "77");
  sheetKeys.push_back(324);
  grafLastMessage = 0;
  EXPECT_EQ(run(72, {11, 5}), 1);
  EXPECT_EQ(grafLastMessage, 0);
  const std::vector<uint8_t> kept = bytesOf(own);
  const std::vector<uint8_t> gap{0xE3, 0x0E, 2, 0, 77, 0};  // option 3811, two bytes, 77
  EXPECT_NE(std::search(kept.begin(), kept.end(), gap.begin(), gap.end()), kept.end());
  EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
  EXPECT_EQ(bytesOf(installed), shipped);
  // Opened and kept again without a change: still the user's values.
  sheetKeys = {324};
  EXPECT_EQ(run(72, {11, 5}), 1);
  EXPECT_EQ(bytesOf(own), kept);
  EXPECT_EQ(bytesOf(installed), shipped);
  // The quick text chart of each user.
  label(1, 1, "One");
  GrafRange block{GRAF_RANGE_CELLS, nullptr, 0, 0, 0, 0};
  for (const Scratch* user : {&mine, &theirs}) {
    setenv("XDG_CONFIG_HOME", user->path.c_str(), 1);
    gdefFamily = GDEF_FAM_TEXT;
    GraphRec* g = nullptr;
    ASSERT_EQ(grafQuickDef(&g, &block, GRAF_TYPE_TITLES, 3, "graftext"), 2);
    EXPECT_EQ(g->gap, user == &mine ? 77 * 20 : 36 * 20);
    grafRecFree(&g);
  }
  EXPECT_FALSE(std::filesystem::exists(theirs / "korvelune/graftext.def"));
  if (saved) setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// Validation classes over a table of values; the option information of the
// installed resource file; the change handler on a sheet's values.
TEST_F(GraphDefTest, OptionClassesAndTheirTable) {
  struct Case {
    int cls, number;
    double real;
    const char* text;
    int valid;
  };
  const Case cases[] = {
      {6, 0, 0.5, nullptr, 0},     {6, 0, 1000.5, nullptr, 0}, {6, 1, 1, nullptr, 1},     {6, 1000, 1000, nullptr, 1},
      {21, 1001, 1001, nullptr, 1}, {21, 1002, 1002, nullptr, 0}, {21, 49, 49, nullptr, 0}, {1, 16, 16, nullptr, 0},
      {1, 15, 15, nullptr, 1},     {18, -99, -99, nullptr, 1}, {18, -100, -100, nullptr, 0}, {5, 0, -0.5, nullptr, 0},
      {11, 0, 0, "vivid", 0},      {11, 0, 0, "upright", 1},   {11, 0, 0, "", 1},        {11, 0, 0, "A", 1},
      {12, 0, 0, "R1C1:R2C2", 1},  {12, 0, 0, "no range!", 0}, {12, 0, 0, "", 1},        {0, -5000, 0, nullptr, 1},
      {29, 99999, 0, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cls) + " " + std::to_string(c.real) + " " + (c.text ? c.text : "-"));
    EXPECT_EQ(gdefClassValid(c.cls, c.number, c.real, c.text), c.valid);
  }
  EXPECT_EQ(gdefOptionKey(2061), 2061);  // elements by hundreds in the axis block
  EXPECT_EQ(gdefOptionKey(5605), 605);   // a group id less 5000
  EXPECT_EQ(gdefOptionKey(2461), 2601);  // hundred 24 belongs to 2600
  EXPECT_EQ(gdefOptionFamily(3900), 0);
  EXPECT_EQ(gdefOptionFamily(499), 0);

  const std::string savedRes = superResPath;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  gdefOptionInfoReset();
  int cls = -1, prompt = -1;
  ASSERT_EQ(gdefOptionInfo(604, &cls, &prompt), 1);
  EXPECT_EQ(cls, 1);
  ASSERT_EQ(gdefOptionInfo(3811, &cls, &prompt), 1);
  EXPECT_EQ(cls, 2);
  ASSERT_EQ(gdefOptionInfo(603, &cls, &prompt), 1);
  EXPECT_EQ(prompt, 4);
  EXPECT_EQ(gdefOptionInfo(9999, &cls, &prompt), 0);

  // The handler judges a line's colour by its class.
  const std::string desc = "\"C\"\n5600 v(1:) {\n 604 0 i p\"Colour\" d\"%d\";\n 605 0 i p\"Size\" d\"%d\";\n}\n";
  Def d(5);
  d.group(5600, 1).opt(604, 20).opt(605, 12).end();
  OpSheet* sheet = roSheetReadMem(desc.data(), long(desc.size()), d.b.data() + 4, long(d.b.size() - 4), nullptr, 0, nullptr);
  ASSERT_NE(sheet, nullptr);
  int judged = 0;
  for (OpItem* it = sheet->os_first; it; it = it->oi_next) {
    if (opIsGroup(it)) continue;
    const int id = it->oi_desc->od_id;
    EXPECT_EQ(gdefChangeHandler(it, OPR_ACCEPT), id == 604 ? 1 : 0) << id;
    ++judged;
  }
  EXPECT_EQ(judged, 2);
  roSheetFree(sheet, nullptr);
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", savedRes.c_str());
  gdefOptionInfoReset();
}


// Each family's installed description over its template, written by the
// sheet writer, is a definition the reader takes: the family record first,
// the options in the order the reader's compound options expect. The
// template descriptions read the same templates. The values of groups that
// are not repeatable (stored as occurrence 0) reach the sheet.
TEST_F(GraphDefTest, EveryFamilysDescriptionWritesWhatTheReaderReads) {
  struct Case {
    int family;
    const char* stem;
    int type;    // the template's chart type (-1 for a page)
    int shadow;  // the template's graph box shadow (-1: none)
  };
  const Case cases[] = {{1, "busi", 0, 0},   {2, "hilo", 12, 0}, {3, "scie", 14, 0},
                        {4, "elev", 20, 0},  {5, "text", 22, 1}, {6, "comp", -1, -1}};
  for (const Case& c : cases) {
    for (const char* kind : {"graf", "gdft"}) {
      SCOPED_TRACE(std::string(kind) + c.stem);
      const std::string root = KORVE_BUILD_ROOT "/zqsys/";
      FileRec desc{}, tpl{}, out{};
      desc.handle = tpl.handle = out.handle = -1;
      std::snprintf(desc.path, sizeof desc.path, "%s%s%s.gmt", root.c_str(), kind, c.stem);
      std::snprintf(tpl.path, sizeof tpl.path, "%sgraf%s.def", root.c_str(), c.stem);
      ASSERT_TRUE(fileOpen(&desc, FM_READ));
      ASSERT_TRUE(fileOpen(&tpl, FM_READ));
      OpSheet* sheet = roSheetRead(&desc, &tpl, nullptr, nullptr);
      fileClose(&desc);
      fileClose(&tpl);
      ASSERT_NE(sheet, nullptr);
      if (c.shadow >= 0) {
        // A group that is not repeatable takes the template's values too.
        OpSheet** saved = opCurSheet;
        opSheetReset(&sheet);
        OpItem* it = opItemFind(3815, 0);
        ASSERT_NE(it, nullptr);
        EXPECT_FALSE(it->oi_flags & OIF_NOVALUE);
        EXPECT_EQ(memGetShort(opValueAddr(it)), c.shadow);
        opCurSheet = saved;
      }
      std::snprintf(out.path, sizeof out.path, "%s", at("w.def").c_str());
      ASSERT_TRUE(fileCreate(&out));
      EXPECT_EQ(gdefSheetWrite(sheet, &out), 1);
      fileClose(&out);
      roSheetFree(sheet, nullptr);
      const std::vector<uint8_t> b = bytesOf(at("w.def"));
      ASSERT_GE(b.size(), 4u);
      EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{uint8_t(c.family), 0, 0, 0}));
      gdefFamily = c.family;
      void* obj = nullptr;
      const int got = gdefReadBytes(b.data(), b.size(), "w", &obj);
      if (c.type < 0) {
        EXPECT_EQ(got, GDEF_READ_PAGE);
        memFree(&obj);
        continue;
      }
      ASSERT_EQ(got, GDEF_READ_GRAPH);
      GraphRec* g = static_cast<GraphRec*>(obj);
      EXPECT_EQ(g->type, c.type);
      EXPECT_EQ(g->gap, 720);  // 36 points
      if (c.family == 1) {
        EXPECT_EQ(g->barWidth, 80);
        EXPECT_EQ(g->axes[2].majorCount, 10);
        EXPECT_EQ(g->axes[2].minorCount, 2);
      }
      grafRecFree(&g);
    }
  }
}


// The sheet's keys on a series option: F8 keeps the only occurrence with
// 35079, F7 adds an occurrence and F8 drops it, F6 makes series of a block
// of five columns (two ranges a series for an x-y graph: columns 1-2 and 3-4)
// and of seven (a third series added),
// F10 marks the data option with code 1. A new definition starts with that
// option on 1.
TEST_F(GraphDefTest, SheetKeysMakeAndDropSeries) {
  const std::string savedRes = superResPath;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  gdefOptionInfoReset();
  const std::string desc =
      "\"S\"\n3 0 n p\"Scientific\";\n300 0 mc \"Lines\\14 Bars\\0\" p\"Kind\" =14;\n"
      "1003 0 mc \"No\\0 Yes\\1\" p\"Data\" =0;\n"
      "5400 v(1:32) {\n 401 0 s p\"X\" d\"%s\" =\"\";\n 411 0 s p\"Y\" d\"%s\" =\"\";\n}\n";
  OpSheet** saved = opCurSheet;
  OpSheet* sheet = nullptr;
  auto selected = [&](int id) {
    opSheetReset(&sheet);
    OpItem* it = opItemFind(id, 0);
    uint16_t code = 0xFFFF;
    for (int k = 0; it && k < it->oi_desc->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) code = it->oi_choices[k].oc_value & OPC_VALUE;
    return int(code);
  };
  // Read as a new definition, then as an existing one.
  gdefCurrentType = 0;
  gdefReadBegin(1, "s", nullptr);
  sheet = roSheetReadMem(desc.data(), long(desc.size()), nullptr, 0, nullptr, 0, gdefReadCallback);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(selected(1003), 1);
  EXPECT_EQ(gdefSheetType(&sheet), 14);
  roSheetFree(sheet, gdefChangeHandler);
  gdefReadBegin(0, "s", nullptr);
  sheet = roSheetReadMem(desc.data(), long(desc.size()), nullptr, 0, nullptr, 0, gdefReadCallback);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(selected(1003), 0);
  auto occurrences = [&] {
    int n = 0;
    for (OpItem* p = sheet->os_first; p; p = p->oi_next) n += (p->oi_flags & OIF_START) && p->oi_desc->od_id == 5400;
    return n;
  };
  auto onSeries = [&](int occ) {
    opSheetReset(&sheet);
    while (opItemNext() && !(sheet->os_cur->oi_desc->od_id == 401 && sheet->os_groups[sheet->os_depth].occurrence == occ)) {
    }
    return sheet->os_cur;
  };
  auto textAt = [&](int id, int occ) {
    opSheetReset(&sheet);
    OpItem* it = opItemFind(id, occ);
    const char* t = it ? opStringAt(it, 0) : nullptr;
    return std::string(t ? t : "?");
  };
  static std::string block;
  gdefAskRange = [](int, char* answer, int) { std::snprintf(answer, 256, "%s", block.c_str()); };
  int (*const askedBefore)() = gdefAskRowsOrColumns;
  gdefAskRowsOrColumns = [] { return ssCoreCalls.ask(1249, nullptr); };
  struct Step {
    const char* what;
    int key, reply, result, message, occurrences;
    const char* block;
  };
  const Step steps[] = {
      {"F8 on the only series", 322, 0, 8, 35079, 1, ""},
      {"F7 adds one", 321, 0, 4, 0, 2, ""},
      {"F8 drops it", 322, 0, 4, 0, 1, ""},
      {"F6 over five columns", 320, 2, 4, 0, 2, "R1C1:R1C5"},
      {"F6 over seven columns", 320, 2, 4, 0, 3, "R1C1:R1C7"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    OpItem* it = onSeries(1);
    ASSERT_NE(it, nullptr);
    grafLastMessage = 0;
    replies = {st.reply};
    block = st.block;
    keyCurrent = st.key;
    EXPECT_EQ(gdefSheetKey(it), st.result);
    EXPECT_EQ(grafLastMessage, st.message);
    EXPECT_EQ(occurrences(), st.occurrences);
  }
  EXPECT_EQ(textAt(401, 1), "R1C1");
  EXPECT_EQ(textAt(411, 1), "R1C2");
  EXPECT_EQ(textAt(401, 2), "R1C3");
  EXPECT_EQ(textAt(411, 2), "R1C4");
  EXPECT_EQ(textAt(401, 3), "R1C5");
  EXPECT_EQ(textAt(411, 3), "R1C6");
  keyCurrent = 324;
  EXPECT_EQ(gdefSheetKey(onSeries(1)), 0);
  EXPECT_EQ(selected(1003), 1);
  gdefAskRowsOrColumns = askedBefore;
  gdefAskRange = ssAskRange;
  opCurSheet = saved;
  roSheetFree(sheet, gdefChangeHandler);
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", savedRes.c_str());
  gdefOptionInfoReset();
}


// The graph command keeps its command line for the graph key, whatever the
// graph made of it; a command run without a line keeps the one before.
TEST_F(GraphDefTest, TheGraphCommandKeepsItsLine) {
  write("bad.cgm", {1, 2, 3, 4});
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "graph show bad.cgm");
  show("bad.cgm", {0});
  ASSERT_NE(ssGraphLine, nullptr);
  EXPECT_STREQ(ssGraphLine, "graph show bad.cgm");
  cmdLineBuffer[0] = 0;
  show("bad.cgm", {0});
  ASSERT_NE(ssGraphLine, nullptr);
  EXPECT_STREQ(ssGraphLine, "graph show bad.cgm");
  memFree(&ssGraphLine);
}


// The quick definition edited as a full one: the sheet starts from the family
// template and takes the quick graph's block (a corner, series names across
// the top, categories down the side), its chart type and its series, split
// by the edited family's ranges a series; F10 saves it as that family's file.
TEST_F(GraphDefTest, TheQuickDefinitionBecomesAFullOne) {
  keyModuleSource = sheetKey;
  ssSheetFreeContents(sheet);
  const std::vector<std::vector<const char*>> cells = {{"", "a", "b"}, {"x", "1", "2"}, {"y", "3", "4"}};
  for (size_t r = 0; r < cells.size(); ++r)
    for (size_t k = 0; k < cells[r].size(); ++k) {
      const char* v = cells[r][k];
      if (!*v) continue;
      if (*v >= '0' && *v <= '9') number(int(r) + 1, int(k) + 1, std::atof(v));
      else label(int(r) + 1, int(k) + 1, v);
    }
  struct Case {
    int family;
    const char* saved;
    int type, series;
  };
  const Case cases[] = {
      {1, "quick.gdb", 0, 2},   // bars: a series a column
      {3, "quick.gds", 14, 1},  // x-y: two columns a series
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    write("quick.gdq", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 3, 0});
    std::vector<uint8_t> p{9, uint8_t(c.family)};
    for (uint8_t b : text("quick.gdq")) p.push_back(b);
    sheetKeys = {324};
    grafLastMessage = 0;
    EXPECT_EQ(run(72, p), 1);
    EXPECT_EQ(grafLastMessage, 0);
    const std::vector<uint8_t> b = bytesOf(at(c.saved));
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], c.family);
    gdefFamily = c.family;
    void* obj = nullptr;
    ASSERT_EQ(gdefReadBytes(b.data(), b.size(), "q", &obj), GDEF_READ_GRAPH);
    GraphRec* g = static_cast<GraphRec*>(obj);
    EXPECT_EQ(g->type, c.type);
    ASSERT_GE(g->seriesCount, c.series);
    const GrafRange& r = g->series[0].range1;
    EXPECT_NE(r.kind, 0);
    EXPECT_EQ(r.colFirst, 1);
    EXPECT_EQ(r.rowFirst, 1);
    EXPECT_EQ(r.rowLast, 2);
    if (c.series == 2) {
      EXPECT_EQ(g->series[1].range1.colFirst, 2);
    }
    if (c.family == 3) {
      EXPECT_EQ(g->series[0].range2.colFirst, 2);
    }
    if (c.family == 1) {
      EXPECT_EQ(g->categories.kind, 4);
    }
    EXPECT_EQ(g->seriesNames.kind, 4);
    grafRecFree(&g);
    EXPECT_EQ(bytesOf(at("quick.gdq")).size(), 20u);  // the quick definition stays
  }
}


// F6 on a list option offers its list: a font becomes its letter, a line
// style its index, a picture the name chosen in the file prompt; a cancelled
// list or prompt changes nothing.
TEST_F(GraphDefTest, ListOptionsPickFromTheirLists) {
  const std::string savedRes = superResPath;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  gdefOptionInfoReset();
  const std::string desc =
      "\"L\"\n1 0 n p\"Business\";\n3303 0 s p\"Font\" d\"%s\" =\"C\";\n102 0 i p\"Line\" d\"%d\" =1;\n"
      "701 0 s p\"Picture\" d\"%s\" =\"\";\n";
  OpSheet* sheet = roSheetReadMem(desc.data(), long(desc.size()), nullptr, 0, nullptr, 0, nullptr);
  ASSERT_NE(sheet, nullptr);
  OpSheet** saved = opCurSheet;
  static int pick;
  static std::string title;
  const auto savedPick = gdefPickList;
  gdefPickList = [](char**, int, const char* t) {
    title = t;
    return pick;
  };
  // A picture is a file chosen in the file prompt (pick 0 chooses one).
  const auto savedAskFile = gdefAskFile;
  gdefAskFile = [](const char* t, char* out, int size) {
    title = t;
    std::snprintf(out, size_t(size), "%s", pick < 0 ? "" : "pictures/one.cgm");
    return pick < 0 ? 0 : 1;
  };
  struct Case {
    int id, pick;
    const char* title;
    std::string value;
  };
  const Case cases[] = {
      {3303, 3, "Font", "D"},
      {3303, -1, "Font", "D"},  // cancelled: kept
      {102, 5, "Line style", "5"},
      {701, -1, "Picture file", ""},  // cancelled: kept
      {701, 0, "Picture file", "pictures/one.cgm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.pick));
    opSheetReset(&sheet);
    OpItem* it = opItemFind(c.id, 0);
    ASSERT_NE(it, nullptr);
    sheet->os_cur = it;
    pick = c.pick;
    keyCurrent = 320;
    EXPECT_EQ(gdefSheetKey(it), 4);
    EXPECT_EQ(title, c.title);
    const uint8_t* v = opValueAddr(it);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(c.id == 102 ? std::to_string(memGetShort(v)) : std::string(reinterpret_cast<const char*>(v)), c.value);
  }
  gdefPickList = savedPick;
  gdefAskFile = savedAskFile;
  opCurSheet = saved;
  roSheetFree(sheet, nullptr);
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", savedRes.c_str());
  gdefOptionInfoReset();
}


// F7 on a series adds one that takes the colour of the same series number
// in the attribute group; an option whose kind differs there stops the copy
// with 2178.
TEST_F(GraphDefTest, ANewSeriesTakesItsNumbersAttributes) {
  const std::string savedRes = superResPath;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  gdefOptionInfoReset();
  struct Case {
    const char* what;
    const char* colourKind;  // of option 405
    int message, colour;
  };
  const Case cases[] = {{"kinds agree", "i", 0, 11}, {"kinds differ", "d", 2178, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string desc = std::string("\"A\"\n1 0 n p\"B\";\n5100 v(1:8) {\n 105 0 i p\"C\" d\"%d\" =0;\n}\n") +
                             "5400 v(1:8) {\n 401 0 s p\"R\" d\"%s\" =\"\";\n 405 0 " + c.colourKind +
                             " p\"C\" d\"%d\" =0;\n}\n";
    Def d(1);
    d.group(5100, 1).opt(105, 6).end().group(5100, 2).opt(105, 11).end();
    OpSheet* sheet =
        roSheetReadMem(desc.data(), long(desc.size()), d.b.data() + 4, long(d.b.size() - 4), nullptr, 0, nullptr);
    ASSERT_NE(sheet, nullptr);
    OpSheet** saved = opCurSheet;
    opSheetReset(&sheet);
    while (opItemNext() && sheet->os_cur->oi_desc->od_id != 401) {
    }
    ASSERT_EQ(sheet->os_cur->oi_desc->od_id, 401);
    grafLastMessage = 0;
    keyCurrent = 321;
    EXPECT_EQ(gdefSheetKey(sheet->os_cur), 4);
    EXPECT_EQ(grafLastMessage, c.message);
    if (c.colour >= 0) {
      opSheetReset(&sheet);
      OpItem* it = opItemFind(405, 2);
      ASSERT_NE(it, nullptr);
      EXPECT_EQ(memGetShort(opValueAddr(it)), c.colour);
    }
    opCurSheet = saved;
    roSheetFree(sheet, nullptr);
  }
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", savedRes.c_str());
  gdefOptionInfoReset();
}

// Where the series' attributes live in their own group (5100, occurrence n
// for series n) beside the groups of values (5400), F7 and F8 on a series'
// values add and drop the attributes of the same number, so the series after
// it keep their colours; a new series takes a colour no series has yet.
TEST_F(GraphDefTest, F7AndF8KeepEachSeriesWithItsAttributes) {
  const std::string savedRes = superResPath;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  gdefOptionInfoReset();
  const std::string desc = "\"A\"\n1 0 n p\"B\";\n5400 v(1:8) {\n 401 0 s p\"R\" d\"%s\" =\"\";\n}\n"
                           "5100 v(1:8) {\n 105 0 i p\"C\" d\"%d\" =0;\n 117 0 i p\"M\" d\"%d\" =1;\n}\n";
  Def d(1);
  const char* const ranges[3] = {"R1C1", "R1C2", "R1C3"};
  const int colours[3] = {6, 11, 2};
  for (int k = 1; k <= 3; ++k) d.group(5400, k).text(401, ranges[k - 1]).end();
  for (int k = 1; k <= 3; ++k) d.group(5100, k).opt(105, colours[k - 1]).opt(117, k).end();
  OpSheet* sheet =
      roSheetReadMem(desc.data(), long(desc.size()), d.b.data() + 4, long(d.b.size() - 4), nullptr, 0, nullptr);
  ASSERT_NE(sheet, nullptr);
  OpSheet** saved = opCurSheet;
  // Each series as "range colour/marker", in order.
  auto series = [&] {
    std::string all;
    for (int k = 1;; ++k) {
      opSheetReset(&sheet);
      OpItem* r = opItemFind(401, k);
      if (!r) break;
      const char* text = opStringAt(r, 0);
      all += std::string(all.empty() ? "" : " ") + (text && *text ? text : "-");
      for (int id : {105, 117}) {
        opSheetReset(&sheet);
        OpItem* a = opItemFind(id, k);
        if (!a) break;
        sheet->os_cur = a;
        if (!(a->oi_flags & OIF_INIT)) opItemInit();
        all += (id == 105 ? " " : "/") + std::to_string(memGetShort(opValueAddr(a)));
      }
    }
    return all;
  };
  auto onSeries = [&](int occ) {
    opSheetReset(&sheet);
    while (opItemNext() && !(sheet->os_cur->oi_desc->od_id == 401 && sheet->os_groups[sheet->os_depth].occurrence == occ)) {
    }
    return sheet->os_cur;
  };
  ASSERT_EQ(series(), "R1C1 6/1 R1C2 11/2 R1C3 2/3");
  struct Step {
    const char* what;
    int key, on;
    const char* after;
  };
  const Step steps[] = {
      {"F8 on the second series", 322, 2, "R1C1 6/1 R1C3 2/3"},
      {"F7 after the first: the first colour no series has", 321, 1, "R1C1 6/1 - 11/2 R1C3 2/3"},
      {"F7 after the last", 321, 3, "R1C1 6/1 - 11/2 R1C3 2/3 - 7/4"},
      {"F8 on the first", 322, 1, "- 11/2 R1C3 2/3 - 7/4"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    OpItem* it = onSeries(st.on);
    ASSERT_NE(it, nullptr);
    keyCurrent = st.key;
    EXPECT_EQ(gdefSheetKey(it), 4);
    EXPECT_EQ(series(), st.after);
  }
  opCurSheet = saved;
  roSheetFree(sheet, nullptr);
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", savedRes.c_str());
  gdefOptionInfoReset();
}

// F5 on a text chart's line fills the lines with the texts of cells: along a
// row or down a column, numbers as they are shown, lines added as needed.
// A text as long as the line's room, a full group and an option outside a
// group stop the fill with their messages, keeping what was written.
TEST_F(GraphDefTest, CellTextsFillTheLines) {
  const std::string savedRes = superResPath;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  gdefOptionInfoReset();
  ssSheetFreeContents(sheet);
  label(1, 1, "North");
  number(1, 2, 12);
  label(1, 3, "South");
  label(1, 4, "East");
  label(2, 1, std::string(40, 'x').c_str());
  label(3, 1, "West");
  const std::string grouped =
      "\"T\"\n5 0 n p\"Text\";\n5600 v(1:3) {\n 601 0 s[40] p\"Line\" d\"%s\" =\"\";\n"
      " 604 0 i p\"Colour\" d\"%d\" =0;\n}\n";
  const std::string alone = "\"T\"\n5 0 n p\"Text\";\n601 0 s p\"Line\" d\"%s\" =\"\";\n";
  struct Case {
    const char* what;
    const std::string* desc;
    const char* range;
    int message;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"along a row", &grouped, "R1C1:R1C3", 0, {"North", "12", "South"}},
      {"past the group's room", &grouped, "R1C1:R1C4", 35078, {"North", "12", "South"}},
      {"down a column, a cell too long", &grouped, "R1C1:R3C1", 2175, {"North"}},
      {"a column of a block", &grouped, "R1C1:R3C2", 2175, {"North"}},
      {"no group to go on in", &alone, "R1C1:R1C2", 2176, {"North"}},
  };
  static std::string range;
  gdefAskRange = [](int, char* answer, int) { std::snprintf(answer, 256, "%s", range.c_str()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpSheet* sheet = roSheetReadMem(c.desc->data(), long(c.desc->size()), nullptr, 0, nullptr, 0, nullptr);
    ASSERT_NE(sheet, nullptr);
    OpSheet** saved = opCurSheet;
    opSheetReset(&sheet);
    while (opItemNext() && sheet->os_cur->oi_desc->od_id != 601) {
    }
    ASSERT_EQ(sheet->os_cur->oi_desc->od_id, 601);
    range = c.range;
    grafLastMessage = 0;
    keyCurrent = 319;
    EXPECT_EQ(gdefSheetKey(sheet->os_cur), 4);
    EXPECT_EQ(grafLastMessage, c.message);
    std::vector<std::string> lines;
    for (OpItem* p = sheet->os_first; p; p = p->oi_next)
      if (!opIsGroup(p) && p->oi_desc->od_id == 601) {
        const char* t = opStringAt(p, 0);
        lines.push_back(t ? t : "?");
      }
    EXPECT_EQ(lines, c.lines);
    opCurSheet = saved;
    roSheetFree(sheet, nullptr);
  }
  gdefAskRange = ssAskRange;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", savedRes.c_str());
  gdefOptionInfoReset();
}

// The colour strip on the bottom prompt row: each number in its own colour
// with a blank between, or each number followed by two cells of its colour;
// what is written runs on without overlapping.
struct StripWrite {
  std::string text;
  int attr, row, col;
};
std::vector<StripWrite> stripWrites;
int recordStrip(const char* text, int attr, int row, int col) {
  stripWrites.push_back({text, attr, row, col});
  return col + int(std::strlen(text));
}
TEST_F(GraphDefTest, TheColourStripShowsEveryColour) {
  for (int swatches : {0, 1}) {
    SCOPED_TRACE(swatches);
    stripWrites.clear();
    scrHookPutString(recordStrip);
    gdefColourStrip(swatches);
    scrHookPutString(nullptr);
    ASSERT_EQ(stripWrites.size(), 32u);
    const int normal = uiColour(ROLE_STANDARD);
    for (int i = 0; i < 16; ++i) {
      const StripWrite& a = stripWrites[size_t(2 * i)];
      const StripWrite& b = stripWrites[size_t(2 * i + 1)];
      char number[8];
      std::snprintf(number, sizeof number, swatches ? "%2d" : " %2d ", i);
      EXPECT_EQ(a.text, number);
      EXPECT_EQ(a.attr, swatches ? normal : i);
      EXPECT_EQ(b.text, swatches ? "  " : " ");
      EXPECT_EQ(b.attr, swatches ? i * 16 + i : normal);
      EXPECT_EQ(a.row, uiDescRow());
      EXPECT_EQ(b.col, a.col + int(a.text.size()));
      if (i) {
        const StripWrite& before = stripWrites[size_t(2 * i - 1)];
        EXPECT_EQ(a.col, before.col + int(before.text.size()));
      }
    }
  }
}

// A definition's sheet read with the definition's read callback: a new one
// takes into each series the attributes of the same series number in the
// template's attribute group, whatever the template's series hold, but keeps
// the ranges; an existing one keeps the stored values. The name option holds
// the stem either way.
TEST_F(GraphDefTest, ANewDefinitionsSeriesTakeTheTemplatesAttributes) {
  const std::string desc =
      "\"A\"\n1 0 n p\"B\";\n202 0 s p\"Name\" d\"%s\" =\"\";\n"
      "5400 v(1:8) {\n 401 0 s p\"R\" d\"%s\" =\"\";\n 403 0 s p\"F\" d\"%s\" =\"A\";\n"
      " 405 0 i p\"C\" d\"%d\" =0;\n}\n";
  Def t(1);
  t.text(202, "");
  t.group(5400, 1).text(401, "R1C1").text(403, "C").opt(405, 3).end();
  t.group(5400, 2).text(401, "R1C2").end();
  t.group(5100, 1).text(101, "R9C9").text(103, "B").opt(105, 6).end();
  t.group(5100, 2).opt(105, 11).end();
  write("a.gmt", std::vector<uint8_t>(desc.begin(), desc.end()));
  write("a.def", t.b);
  struct Case {
    int isNew;
    std::string font1;
    int colour1, colour2;
  };
  const Case cases[] = {{1, "B", 6, 11}, {0, "C", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isNew);
    FileRec d{}, tpl{};
    d.handle = tpl.handle = -1;
    std::snprintf(d.path, sizeof d.path, "%s", at("a.gmt").c_str());
    std::snprintf(tpl.path, sizeof tpl.path, "%s", at("a.def").c_str());
    ASSERT_TRUE(fileOpen(&d, FM_READ));
    ASSERT_TRUE(fileOpen(&tpl, FM_READ));
    fileSeek(4, &tpl);  // the sheet reader takes the records after the family record
    gdefReadBegin(c.isNew, "north", &tpl);
    OpSheet* sheet = roSheetRead(&d, nullptr, &tpl, gdefReadCallback);
    fileClose(&d);
    fileClose(&tpl);
    ASSERT_NE(sheet, nullptr);
    OpSheet** saved = opCurSheet;
    auto value = [&](int id, int occ) {
      opSheetReset(&sheet);
      OpItem* it = opItemFind(id, occ);
      if (!it) return std::string("?");
      const uint8_t* v = opValueAddr(it);
      if (!v) return std::string("-");
      return it->oi_desc->od_kind == OPK_STRING ? std::string(reinterpret_cast<const char*>(v))
                                                 : std::to_string(memGetShort(v));
    };
    EXPECT_EQ(value(202, 0), "north");
    EXPECT_EQ(value(401, 1), "R1C1");
    EXPECT_EQ(value(401, 2), "R1C2");
    EXPECT_EQ(value(403, 1), c.font1);
    EXPECT_EQ(value(405, 1), std::to_string(c.colour1));
    EXPECT_EQ(value(405, 2), std::to_string(c.colour2));
    opCurSheet = saved;
    roSheetFree(sheet, gdefChangeHandler);
    gdefReadEnd();
  }
}

// Through the definition command: F5 on a new text chart's first line takes
// the texts of a row of cells into three lines, saved with F10 and read back
// by the graph reader.
TEST_F(GraphDefTest, TheTextChartsLinesFromCellsAreSaved) {
  const std::string savedRes = superResPath;
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  gdefOptionInfoReset();
  keyModuleSource = sheetKey;
  ssSheetFreeContents(sheet);
  label(2, 1, "Spring");
  number(2, 2, 7);
  label(2, 3, "Autumn");
  gdefAskRange = [](int, char* answer, int) { std::snprintf(answer, 256, "R2C1:R2C3"); };
  std::vector<uint8_t> p{9, 5};
  for (uint8_t b : text("cells.gdt")) p.push_back(b);
  sheetKeys = {336, 336, 336, 319, 324};  // down to the first line, F5, F10
  grafLastMessage = 0;
  EXPECT_EQ(run(72, p), 1);
  EXPECT_EQ(grafLastMessage, 0);
  gdefAskRange = ssAskRange;
  const std::vector<uint8_t> b = bytesOf(at("cells.gdt"));
  gdefFamily = 5;
  void* obj = nullptr;
  ASSERT_EQ(gdefReadBytes(b.data(), b.size(), "cells", &obj), GDEF_READ_GRAPH);
  GraphRec* g = static_cast<GraphRec*>(obj);
  EXPECT_EQ(line(g, g->titleTop.text, 0), "Spring");
  EXPECT_EQ(line(g, g->titleTop.text, 1), "7");
  EXPECT_EQ(line(g, g->titleTop.text, 2), "Autumn");
  grafRecFree(&g);
  std::snprintf(superResPath, FILE_PATH_MAX, "%s", savedRes.c_str());
  gdefOptionInfoReset();
}

}  // namespace graphdef_test
