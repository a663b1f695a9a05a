// The graph command: shows a picture file, a graph definition or the last
// quick graph on the screen, writes it as a metafile, prints it or plots it;
// and the quick graph, which draws a block of the current worksheet at once
// with a family template and keeps what it drew in "quick.gdq".
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "graphics/cgm/cgm.h"
#include "lang/commands/cmd.h"
#include "print/setup/picture.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/graphs/gdefshared.h"
#include "ss/files/graphs/graphdef.h"
#include "ss/files/print/ssprint.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

namespace {

enum : int {
  MSG_SERIES_LAYOUT = 1249, MSG_OUTLINES = 1262, MSG_REPLY_LETTERS = 9,
  MSG_QUICK_NOT_WRITTEN = 2120,
  MSG_NOT_GRAPH = 2151, MSG_BAD_RANGE = 2152, MSG_BAD_NAME = 2155, MSG_QUICK_NOT_CREATED = 2179,
  MSG_WRITING = 33809,
  QUICK_SIZE = 20, KEEP_SHAPE_OFF = 0x10,
};

const char* const pictureExts[] = {"cgm", "gmf"};

void put16(uint8_t* at, int v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
int get16(const uint8_t* at) { return static_cast<int16_t>(at[0] | at[1] << 8); }

// What a definition gave: a picture path, a page or a graph.
struct Drawn {
  int what = GRAF_WHAT_METAFILE;
  void* object = nullptr;
  char path[FILE_PATH_MAX] = "";
};

void drawnFree(Drawn& d) {
  if (d.what == GRAF_WHAT_GRAPH) {
    GraphRec* g = static_cast<GraphRec*>(d.object);
    grafRecFree(&g);
  } else if (d.what == GRAF_WHAT_PAGE) {
    memFreeRaw(&d.object);
  }
  d.object = nullptr;
}

// Reads "quick.gdq" and builds its graph again with the template of its chart
// type's family.
int quickRead(const char* path, Drawn& d) {
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName(path, 0, "", &f) || !fileOpen(&f, FM_READ)) {
    grafMessage(MSG_CANNOT_OPEN, path);
    return 0;
  }
  uint8_t b[QUICK_SIZE];
  const int ok = fileRead(QUICK_SIZE, b, &f);
  fileClose(&f);
  if (!ok) {
    grafMessage(MSG_QUICK_UNREADABLE, path);
    return 0;
  }
  GrafRange block{static_cast<int16_t>(get16(b)), nullptr, static_cast<int16_t>(get16(b + 8)), static_cast<int16_t>(get16(b + 10)),
                  static_cast<int16_t>(get16(b + 12)), static_cast<int16_t>(get16(b + 14))};
  const int type = get16(b + 16), layout = get16(b + 18);
  if (block.kind != GRAF_RANGE_CELLS || block.colFirst < 0 || block.rowFirst < 0 || block.colLast < block.colFirst ||
      block.rowLast < block.rowFirst || type < 0 || type >= GRAF_TYPES) {
    grafMessage(MSG_QUICK_UNREADABLE, path);
    return 0;
  }
  const int family = gdefTypeFamily(type);
  gdefFamily = family;
  GraphRec* g = nullptr;
  if (grafQuickDef(&g, &block, type, layout, gdefFamilyStem(family)) != 2) return 0;
  d.what = GRAF_WHAT_GRAPH;
  d.object = g;
  return 1;
}

// Draws a definition into a new temporary metafile for the printer or the
// plotter; the path of the file (to be deleted) goes to out.
int toTemporary(const Drawn& d, char* out, int size) {
  int fd = fileTempCreate("cgmxxtmp", ".cgx", out, size);
  if (fd < 0) return 0;
  FileRec f{};
  f.handle = fd;
  f.flags = FILE_OPEN;
  fileClose(&f);
  if (!ssGraphToCgm(d.object, d.what, out, 1)) {
    std::remove(out);
    return 0;
  }
  return 1;
}

}  // namespace

int ssGraphFileKind(const char* path, int* type) {
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path ? path : "");
  char stem[FILE_PATH_MAX], ext[FILE_PATH_MAX];
  fileGetStem(stem, &f);
  fileGetExt(ext, &f);
  for (const char* e : pictureExts)
    if (strcasecmp(ext, e) == 0) {
      if (type) *type = 0;
      return SS_GRAPH_PICTURE;
    }
  for (int fam = 1; fam <= GDEF_FAMILIES; ++fam)
    if (strcasecmp(ext, gdefFamilyExt(fam)) == 0) {
      if (type && *type < 0) *type = fam;
      return SS_GRAPH_DEFINITION;
    }
  if (strcasecmp(stem, "quick") == 0 && strcasecmp(ext, "gdq") == 0) return SS_GRAPH_QUICK;
  return SS_GRAPH_NONE;
}

int ssGraphToCgm(const void* definition, int kind, const char* path, int temporary) {
  MetBeginRec out{};
  char name[FILE_PATH_MAX];
  std::snprintf(name, sizeof name, "%s", path);
  if (!temporary) {
    int reply = ssCoreCalls.ask(MSG_OUTLINES, nullptr);
    if (reply == 0) return 0;
    out.outlines = reply == 1;
  } else {
    FileRec f{};
    std::snprintf(f.path, sizeof f.path, "%s", path);
    char ext[FILE_PATH_MAX];
    if (!fileGetExt(ext, &f)[0]) std::snprintf(name, sizeof name, "%s.cgm", path);
  }
  out.name = name;
  msgInfo(MSG_WRITING);
  return grafRender(definition, kind, &out, GRAF_WHERE_METAFILE, 0);
}

int ssQuickGraph(int templateByte, int chartType, const char* rangeText) {
  if (!rangeText || !ssRangeParseCurrent(rangeText)) {
    grafMessage(MSG_BAD_RANGE, nullptr);
    return 0;
  }
  GrafRange block{GRAF_RANGE_CELLS, nullptr, static_cast<int16_t>((ssRefCol1 & SS_REF_NUM) - 1),
                  static_cast<int16_t>((ssRefRow1 & SS_REF_NUM) - 1), static_cast<int16_t>((ssRefCol2 & SS_REF_NUM) - 1),
                  static_cast<int16_t>((ssRefRow2 & SS_REF_NUM) - 1)};
  int layout;
  if (templateByte == GDEF_FAM_ELEVATION) layout = 0;
  else if (templateByte == GDEF_FAM_TEXT) layout = block.rowFirst == block.rowLast ? 3 : 2;
  else layout = 1 + askReplyMsgs(MSG_SERIES_LAYOUT, MSG_REPLY_LETTERS);
  // The quick definition: the block, the chart type and the layout.
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName("quick", 0, "gdq", &f)) {
    grafMessage(MSG_QUICK_NOT_CREATED, "quick.gdq");
    return 0;
  }
  fileDelete(&f);
  if (!fileCreate(&f)) {
    grafMessage(MSG_QUICK_NOT_CREATED, f.path);
    return 0;
  }
  uint8_t b[QUICK_SIZE] = {};
  put16(b, GRAF_RANGE_CELLS);
  put16(b + 8, block.colFirst);
  put16(b + 10, block.rowFirst);
  put16(b + 12, block.colLast);
  put16(b + 14, block.rowLast);
  put16(b + 16, chartType);
  put16(b + 18, layout);
  if (!fileWrite(QUICK_SIZE, b, &f)) {
    fileClose(&f);
    grafMessage(MSG_QUICK_NOT_WRITTEN, f.path);
    return 0;
  }
  if (!fileClose(&f)) {
    grafMessage(MSG_NOT_CLOSED, f.path);
    return 0;
  }
  gdefFamily = templateByte;
  GraphRec* g = nullptr;
  if (grafQuickDef(&g, &block, chartType, layout, gdefFamilyStem(templateByte)) != 2) return 0;
  int r = grafRender(g, GRAF_WHAT_GRAPH, nullptr, GRAF_WHERE_SCREEN, 0);
  grafRecFree(&g);
  return r;
}

namespace {

// The command line of this graph command, kept for the graph key to run
// again (a line that is empty keeps the one before).
void keepGraphLine() {
  const size_t n = strnlen(cmdLineBuffer, sizeof cmdLineBuffer);
  if (!n) return;
  char* copy = memDupN(cmdLineBuffer, n);
  if (!copy) return;
  memFree(&ssGraphLine);
  ssGraphLine = copy;
}

int graphShow(int withFile);

}  // namespace

int ssGraphShow(int withFile) {
  const int r = graphShow(withFile);
  keepGraphLine();
  return r;
}

namespace {

int graphShow(int withFile) {
  int type = -1;
  FileRec file{};
  file.handle = -1;
  bool named = false, badName = false;
  auto readName = [&]() {
    FileRec f{};
    f.handle = -1;
    if (prmFileName("", &f) && f.path[0]) {
      file = f;
      named = true;
    } else {
      badName = true;
    }
  };
  if (withFile) readName();
  const int option = ssParamByte();
  int action = 0;  // 0 show, 1 write, 2 print, 3 plot
  int landscape = 0;
  switch (option) {
    case 0: action = 0; break;
    case 1: action = 1; break;
    case 2: {
      const int plot = ssParamByte();
      readName();
      action = plot ? 3 : 2;
      if (!plot) landscape = ssParamByte();
      break;
    }
    case 3: {
      const int templateByte = ssParamByte();
      const char* text = prmText();
      char range[CMD_TEXT_BUF];
      std::snprintf(range, sizeof range, "%s", text ? text : "");
      const int chartType = ssParamByte();
      return ssQuickGraph(templateByte, chartType, range) ? 1 : 0;
    }
    case 4: readName(); action = 0; break;
    case 5: readName(); landscape = ssParamByte(); action = 2; break;
    case 6: readName(); action = 3; break;
    case 7: readName(); action = 1; break;
    default: grafMessage(MSG_BAD_NAME, nullptr); return 0;
  }
  if (badName && !named) {
    grafMessage(MSG_BAD_NAME, nullptr);
    return 0;
  }
  if (!named) {
    grafMessage(MSG_BAD_NAME, nullptr);
    return 0;
  }
  Drawn d;
  std::snprintf(d.path, sizeof d.path, "%s", file.path);
  const int kind = ssGraphFileKind(file.path, &type);
  switch (kind) {
    case SS_GRAPH_PICTURE:
      d.what = GRAF_WHAT_METAFILE;
      d.object = d.path;
      break;
    case SS_GRAPH_DEFINITION: {
      gdefFamily = type;
      void* obj = nullptr;
      const int r = gdefRead(&file, 0, &obj);
      if (r == GDEF_READ_FAILED) return 0;
      d.what = r == GDEF_READ_PAGE ? GRAF_WHAT_PAGE : GRAF_WHAT_GRAPH;
      d.object = obj;
      break;
    }
    case SS_GRAPH_QUICK:
      if (!quickRead(file.path, d)) return 0;
      break;
    default: grafMessage(MSG_NOT_GRAPH, nullptr); return 0;
  }
  int result = 0;
  if (action == 0) {
    result = grafRender(d.object, d.what, nullptr, GRAF_WHERE_SCREEN, 0);
  } else if (action == 1) {
    // A picture is rewritten to its own name (the writer replaces it only
    // when the new one is complete); a definition gives its stem with "cgm".
    char out[FILE_PATH_MAX];
    if (kind == SS_GRAPH_PICTURE) std::snprintf(out, sizeof out, "%s", file.path);
    else {
      char stem[FILE_PATH_MAX];
      fileGetPathStem(stem, &file);
      std::snprintf(out, sizeof out, "%.*s.cgm", FILE_PATH_MAX - 5, stem);
    }
    result = ssGraphToCgm(d.object, d.what, out, 0);
  } else {
    const int keepShape = (SysSettings[SET_GRAPHICS] & KEEP_SHAPE_OFF) ? 0 : 1;
    // A picture the printer refuses is reported as every failed print of
    // the spreadsheet is.
    const int savedMessage = prCgmMessage;
    prCgmMessage = SSP_MSG_NO_JOB;
    if (kind == SS_GRAPH_PICTURE) {
      if (action == 2) superPrint.printCgm(file.path, landscape, keepShape);
      else superPrint.plotCgm(file.path);
      result = 1;
    } else {
      char temp[FILE_PATH_MAX];
      if (toTemporary(d, temp, sizeof temp)) {
        if (action == 2) superPrint.printCgm(temp, landscape, keepShape);
        else superPrint.plotCgm(temp);
        std::remove(temp);
        result = 1;
      }
    }
    prCgmMessage = savedMessage;
  }
  drawnFree(d);
  return result;
}

}  // namespace
