// The application record, the five window classes, the language library, the
// drawing colours and the pen and brush caches, outside libraries and callback
// entries. The caches keep one decoded pen and one decoded brush: whatever they
// hand out is valid only until the next call with another colour.
#include "platform/app.h"

#include "core/mem.h"
#include "host/dialog.h"
#include "platform/damage.h"
#include "platform/debuglog.h"
#include "platform/later.h"
#include "platform/window.h"
#include "platform/winproc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

GioApp* gioApp;

const char* const gioClassFrame = "Korvelune Frame";
const char* const gioClassMain = "Korvelune Main";
const char* const gioClassToolbar = "Korvelune Toolbar";
const char* const gioClassStatus = "Korvelune Status";
const char* const gioClassGeneric = "Korvelune Generic";

HostColour gioColours[GIO_COLOURS];
HostPen* gioPens[GIO_COLOURS];
HostBrush* gioBrushes[GIO_COLOURS];
HostBrush* gioPatterns[GIO_PATTERNS];

// 8 x 8 patterns, one byte a row from the top, high bit leftmost; the
// patterned fills pick them by pattern number -10..6 (brush number + 10).
const uint8_t gioPatternRows[GIO_PATTERNS][8] = {
    {0x88, 0x99, 0xAA, 0xCC, 0x88, 0x99, 0xAA, 0xCC},  // 0
    {0xFF, 0x44, 0x22, 0x11, 0xFF, 0x44, 0x22, 0x11},  // 1
    {0xFF, 0x11, 0x22, 0x44, 0xFF, 0x11, 0x22, 0x44},  // 2
    {0x88, 0xCC, 0xAA, 0x99, 0x88, 0xCC, 0xAA, 0x99},  // 3
    {0xFF, 0xCC, 0xFF, 0x33, 0xFF, 0xCC, 0xFF, 0x33},  // 4
    {0xFF, 0xFF, 0xCC, 0xCC, 0xFF, 0xFF, 0xCC, 0xCC},  // 5
    {0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99, 0x33, 0x66},  // 6
    {0x99, 0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33},  // 7
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},  // 8
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // 9
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 10
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // 11
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},  // 12
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},  // 13
    {0x88, 0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44},  // 14
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // 15
    {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55},  // 16
};

namespace {
// The sixteen screen colours; 7 and 16..19 come from the system colours.
struct ColourRow {
  int sys;  // HostSysColour, or -1 for the fixed value
  uint8_t r, g, b;
};
const ColourRow colourRows[GIO_COLOURS] = {
    {-1, 0, 0, 0},         {-1, 0, 0, 128},       {-1, 0, 128, 0},       {-1, 0, 128, 128},
    {-1, 128, 0, 0},       {-1, 128, 0, 128},     {-1, 128, 128, 0},     {HOST_COLOUR_BUTTON_FACE, 0, 0, 0},
    {-1, 127, 127, 127},   {-1, 0, 0, 255},       {-1, 0, 255, 0},       {-1, 0, 255, 255},
    {-1, 255, 0, 0},       {-1, 255, 0, 255},     {-1, 255, 255, 0},     {-1, 255, 255, 255},
    {HOST_COLOUR_DESKTOP, 0, 0, 0},      {HOST_COLOUR_BUTTON_FACE, 0, 0, 0},
    {HOST_COLOUR_BUTTON_SHADOW, 0, 0, 0}, {HOST_COLOUR_BUTTON_TEXT, 0, 0, 0},
};

// One cached pen or brush for decoded colours.
struct DrawCache {
  void* object;
  uint32_t word;
  HostDc* dc;  // the context it was last handed to
};
DrawCache penCache, brushCache;

// Words whose two top bits are 00 or 11 are indexes into the colour table.
bool colourIsIndex(uint32_t word) {
  uint32_t kind = word >> 30;
  return kind == 0 || kind == 3;
}

void penForget(DrawCache& c) {
  if (c.dc) hostSelectPen(c.dc, nullptr);
  if (c.object) hostDeletePen(static_cast<HostPen*>(c.object));
  c = {};
}

void brushForget(DrawCache& c) {
  if (c.dc) hostSelectBrush(c.dc, nullptr);
  if (c.object) hostDeleteBrush(static_cast<HostBrush*>(c.object));
  c = {};
}
}  // namespace

int gioAppCreate(void* instance, int showcode, const GioExitPoint* exitjump) {
  memFree(&gioApp);
  gioApp = static_cast<GioApp*>(memAllocZero(sizeof(GioApp)));
  if (!gioApp) return 0;
  gioApp->instance = instance;
  gioApp->resinstance = instance;
  gioApp->showcode = showcode;
  if (exitjump) gioApp->exitjump = *exitjump;
  gioApp->platform = GIO_PLATFORM_CE;
  gioDebugLogName("Korvelune", instance);
  gioDamageInstall();
  return 1;
}

void gioAppFree() { memFree(&gioApp); }

int gioRegisterClasses(void*) {
  struct ClassRow {
    const char* const* name;
    uint32_t style;
  };
  static const ClassRow rows[] = {
      {&gioClassFrame, HOST_CS_NOCLOSE},
      {&gioClassMain, HOST_CS_DBLCLKS},
      {&gioClassToolbar, HOST_CS_DBLCLKS},
      {&gioClassStatus, HOST_CS_DBLCLKS},
      {&gioClassGeneric, HOST_CS_DBLCLKS},
  };
  for (const ClassRow& r : rows)
    if (!hostRegisterClass(*r.name, r.style, gioWindowProc, hostRgb(255, 255, 255))) return 0;
  return 1;
}

void* gioInstance() { return gioApp ? gioApp->instance : nullptr; }
void* gioResInstance() { return gioApp ? gioApp->resinstance : nullptr; }
int gioPlatform() { return gioApp ? gioApp->platform : GIO_PLATFORM_CE; }
int gioOwnFonts() { return gioApp ? gioApp->ownfonts : 0; }
HostDc* gioCurrentDC() { return gioCurrent ? gioCurrent->windc : nullptr; }

const char* gioLanguageLibrary(char* setting) {
  if (!setting || !setting[0]) return "kleng.dll";
  if (!setting[1]) return nullptr;
  for (int i = 1; i <= 2 && setting[i]; ++i)
    if (setting[i] >= 'a' && setting[i] <= 'z') setting[i] = static_cast<char>(setting[i] - 32);
  if (setting[1] == 'G' && setting[2] == 'E') return "kldeu.dll";
  return nullptr;
}

// The language library is a resource bundle of the host layer; resinstance
// holds it while loaded, and sysLibFree gives it back to the host.
static HostRes* appLanguageBundle;

void gioLoadLanguage(char* setting, const char* folders) {
  if (!gioApp) return;
  if (appLanguageBundle && gioApp->resinstance == appLanguageBundle) sysLibFree(appLanguageBundle);
  gioApp->resinstance = gioApp->instance;
  const char* name = gioLanguageLibrary(setting);
  if (!name || !folders) return;
  // Candidates: each folder of the list, a separator unless it ends in one,
  // "bin/", the library name. A "\" in the list counts as "/".
  const char* p = folders;
  while (*p) {
    const char* end = std::strchr(p, ';');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    char path[1024];
    if (n > 0 && n + 16 < sizeof path) {
      std::memcpy(path, p, n);
      for (size_t i = 0; i < n; ++i)
        if (path[i] == '\\') path[i] = '/';
      size_t len = n;
      if (path[len - 1] != '/') path[len++] = '/';
      std::snprintf(path + len, sizeof path - len, "bin/%s", name);
      struct stat st;
      if (stat(path, &st) == 0) {
        HostRes* lib = hostResLoad(path);
        if (lib) gioApp->resinstance = appLanguageBundle = lib;
        return;
      }
    }
    if (!end) break;
    p = end + 1;
  }
}

HostColour gioColourRef(uint32_t word) {
  if (colourIsIndex(word)) {
    int32_t w = static_cast<int32_t>(word);
    int index = w < 0 ? 15 - w : static_cast<int>(word & 15);
    if (index < 0 || index >= GIO_COLOURS) index = 0;  // words below -4 name no entry
    return gioColours[index];
  }
  unsigned r = 0, g = 0, b = 0;
  gioLater.colourDecode(word, &r, &g, &b);
  return hostRgb(r >> 8, g >> 8, b >> 8);
}

HostPen* gioPen(HostDc* dc, uint32_t word) {
  if (!dc) {
    penForget(penCache);
    return nullptr;
  }
  if (colourIsIndex(word)) {
    if (dc != penCache.dc) {
      if (penCache.dc) hostSelectPen(penCache.dc, nullptr);
      penCache.dc = dc;
    }
    int32_t w = static_cast<int32_t>(word);
    int index = w < 0 ? 15 - w : static_cast<int>(word & 15);
    return index >= 0 && index < GIO_COLOURS ? gioPens[index] : gioPens[0];
  }
  if (!penCache.object || penCache.word != word) {
    penForget(penCache);
    HostColour c = gioColourRef(word);
    penCache.object = hostCreatePen(c, 1);
    penCache.word = word;
    gioDebugLog("created pen %d %d %d :: %p", hostRed(c), hostGreen(c), hostBlue(c), penCache.object);
  } else if (penCache.dc != dc && penCache.dc) {
    hostSelectPen(penCache.dc, nullptr);
  }
  penCache.dc = dc;
  return static_cast<HostPen*>(penCache.object);
}

HostBrush* gioBrush(HostDc* dc, uint32_t word) {
  if (!dc) {
    brushForget(brushCache);
    return nullptr;
  }
  if (colourIsIndex(word)) {
    if (dc != brushCache.dc) {
      if (brushCache.dc) hostSelectBrush(brushCache.dc, nullptr);
      brushCache.dc = dc;
    }
    int32_t w = static_cast<int32_t>(word);
    int index = w < 0 ? 15 - w : static_cast<int>(word & 15);
    return index >= 0 && index < GIO_COLOURS ? gioBrushes[index] : gioBrushes[0];
  }
  if (!brushCache.object || brushCache.word != word) {
    brushForget(brushCache);
    HostColour c = gioColourRef(word);
    gioDebugLog("creating brush %d %d %d", hostRed(c), hostGreen(c), hostBlue(c));
    brushCache.object = hostCreateBrush(c);
    brushCache.word = word;
  } else if (brushCache.dc != dc && brushCache.dc) {
    hostSelectBrush(brushCache.dc, nullptr);
  }
  brushCache.dc = dc;
  return static_cast<HostBrush*>(brushCache.object);
}

void gioDrawCacheDrop(HostDc* dc) {
  if (!dc) return;
  if (penCache.dc == dc) penCache.dc = nullptr;
  if (brushCache.dc == dc) brushCache.dc = nullptr;
}

int gioDrawObjectsMake() {
  int ok = 1;
  for (int i = 0; i < GIO_COLOURS; ++i) {
    const ColourRow& r = colourRows[i];
    gioColours[i] = r.sys >= 0 ? hostSysColour(r.sys) : hostRgb(r.r, r.g, r.b);
    gioPens[i] = hostCreatePen(gioColours[i], 1);
    gioBrushes[i] = hostCreateBrush(gioColours[i]);
    if (!gioPens[i] || !gioBrushes[i]) ok = 0;
  }
  for (int i = 0; i < GIO_PATTERNS; ++i) {
    gioPatterns[i] = hostCreatePatternBrush(gioPatternRows[i]);
    if (!gioPatterns[i]) ok = 0;
  }
  return ok;
}

void gioDrawObjectsFree() {
  penForget(penCache);
  brushForget(brushCache);
  for (int i = 0; i < GIO_COLOURS; ++i) {
    if (gioPens[i]) hostDeletePen(gioPens[i]);
    if (gioBrushes[i]) hostDeleteBrush(gioBrushes[i]);
    gioPens[i] = nullptr;
    gioBrushes[i] = nullptr;
  }
  for (HostBrush*& b : gioPatterns) {
    if (b) hostDeleteBrush(b);
    b = nullptr;
  }
}

void* sysLibLoad(const char* name) {
  if (!name || !name[0]) return nullptr;
  return hostLibLoad(name);
}

void sysLibFree(void* lib) {
  if (lib && lib == appLanguageBundle) {
    hostResFree(appLanguageBundle);
    appLanguageBundle = nullptr;
    return;
  }
  if (lib) hostLibFree(lib);
}

int sysLibHasProc(void* lib, const char* name) {
  if (!lib || !name) return 0;
  return hostLibProc(lib, name) != nullptr;
}

// The entry copies its arguments into the block and runs the callback record
// through the expression engine's runner. The pop count only told the x86
// templates who cleans the stack; this platform's calling convention fixes it.
static int32_t appCallbackRun(void* record) { return gioLater.callbackRun(record); }

void* gioCallbackCreate(void* record, int32_t* argblock, int argcount, int popcount) {
  (void)popcount;
  if (argcount < 0 || (argcount > 0 && !argblock)) return nullptr;
  return hostCallbackCreate(argcount, argblock, appCallbackRun, record);
}

void gioCallbackFree(void* entry) {
  if (entry) hostCallbackFree(entry);
}
