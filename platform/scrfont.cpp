// Font family cache and graphics fonts for the screen graphics driver. Fonts
// of equal family, flags and height are shared by use count; the family cache
// is built once from the host's font list and looked up by a hash of the name.
// The selected font is also the current graphics font of the text painter.
#include "platform/scrfont.h"

#include "core/mem.h"
#include "platform/sysfont.h"
#include "platform/window.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// One typeface, held in two chains: next links all families and is the one used to free them,
// bucketNext links those with the same hash. Numbers run from 1 in the order of the host's list.
struct FontFamily {
  int32_t number;
  char name[32];
  int32_t flags;
  FontFamily* next;      // list, newest first
  FontFamily* bucketNext;
};

// An opened font, shared by uses. flags holds what was granted, not what was asked, and height is
// in tenths of a point. family points into the cache, so fonts must be released before the
// families are.
struct GfxFont {
  int32_t id;
  FontFamily* family;
  int32_t flags, height;
  HostFont* font;
  int32_t uses;
  GfxFont* next;
};

enum { FONT_BUCKETS = 256 };
FontFamily* fontBuckets[FONT_BUCKETS];
FontFamily* fontFamilies;
int fontFamilyTotal;
// Starts set, so the first lookup builds the cache.
int fontCacheStale = 1;
GfxFont* fontList;
GfxFont* fontSelected;
int fontNextId = 1024;

// Keeps 16 bits while multiplying by 31, then folds the high byte into the low one for a bucket of
// 0..255. "AB" gives 0x0821 and bucket 0x29. Upper and lower case hash differently, in line with
// the strcmp in fontFind.
unsigned fontHash(const char* s) {
  unsigned h = 0;
  for (; *s; ++s) h = (h * 31u + static_cast<uint8_t>(*s)) & 0xFFFFu;
  return (h ^ (h >> 8)) & (FONT_BUCKETS - 1);
}

FontFamily* fontFind(const char* name) {
  for (FontFamily* f = fontBuckets[fontHash(name)]; f; f = f->bucketNext)
    if (std::strcmp(f->name, name) == 0) return f;
  return nullptr;
}

void fontFamiliesFree() {
  while (fontFamilies) {
    FontFamily* next = fontFamilies->next;
    memFree(&fontFamilies);
    fontFamilies = next;
  }
  // The buckets point to the same nodes just freed, so they are only cleared.
  std::memset(fontBuckets, 0, sizeof fontBuckets);
  fontFamilyTotal = 0;
}

// The host may report a face several times, once per style or character set; later reports add
// their flags to the entry already there. Answers 0 when memory runs out.
int fontEnumOne(const HostFontFamily* fam, void*) {
  FontFamily* f = fontFind(fam->face);
  if (!f) {
    f = static_cast<FontFamily*>(memAllocZero(sizeof(FontFamily)));
    if (!f) return 0;
    std::snprintf(f->name, sizeof f->name, "%s", fam->face);
    f->number = ++fontFamilyTotal;
    f->next = fontFamilies;
    fontFamilies = f;
    unsigned b = fontHash(f->name);
    f->bucketNext = fontBuckets[b];
    fontBuckets[b] = f;
  }
  f->flags |= gioFontFlagsOf(fam);
  return 1;
}

void fontEnsure() {
  if (fontCacheStale) fontCacheBuild();
}

// Letters only, in lower case, so that spaces, digits and case don't matter: "Courier New 10"
// gives "couriernew".
std::string fontLetters(const char* s) {
  std::string r;
  for (; s && *s; ++s)
    if (std::isalpha(static_cast<unsigned char>(*s))) r += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
  return r;
}

GfxFont* fontById(int id) {
  for (GfxFont* g = fontList; g; g = g->next)
    if (g->id == id) return g;
  return nullptr;
}

void fontUnlink(GfxFont* g) {
  for (GfxFont** p = &fontList; *p; p = &(*p)->next)
    if (*p == g) {
      *p = g->next;
      break;
    }
  // The painter must let go of the font before its handle is deleted below.
  if (fontSelected == g) {
    fontSelected = nullptr;
    gioGfxFontClear();
  }
  gioGfxFontDelete(g->font);
  memFree(&g);
}

// Falls back to 96 when the host gives no usable value, which also keeps the conversions from
// dividing by zero.
int fontDpiY() { int d = hostMetric(HOST_METRIC_DPI_Y); return d > 0 ? d : 96; }
int fontDpiX() { int d = hostMetric(HOST_METRIC_DPI_X); return d > 0 ? d : 96; }
}  // namespace

int fontCacheBuild() {
  gioSetPointerShape(4);
  // Fonts go before families, as each font points to its family. Every id handed out earlier is
  // invalid after a rebuild.
  fontReleaseAll();
  fontFamiliesFree();
  hostEnumFonts(fontEnumOne, nullptr);
  gioSetPointerShape(0);
  fontCacheStale = 0;
  return fontFamilyTotal;
}

// Only marks the cache; open fonts stay usable until the next call that goes through fontEnsure
// rebuilds it.
void fontCacheInvalidate() { fontCacheStale = 1; }

int fontFamilyCount() {
  fontEnsure();
  return fontFamilyTotal;
}

const char* fontFamilyName(int number) {
  fontEnsure();
  // Number 0 asks for the selected font's family. If the cache was stale, the rebuild has just
  // released that font and the answer is null.
  if (number == 0) return fontSelected ? fontSelected->family->name : nullptr;
  for (FontFamily* f = fontFamilies; f; f = f->next)
    if (f->number == number) return f->name;
  return nullptr;
}

// A family matches when its letters contain the wanted ones or the other way round; the shortest
// full name wins. "arial" picks "Arial" (5) over "Arial Black" (11). The name belongs to the cache
// and lasts until the next rebuild.
const char* fontFamilyNearest(const char* name) {
  fontEnsure();
  std::string want = fontLetters(name);
  if (want.empty()) return nullptr;
  const FontFamily* best = nullptr;
  size_t bestLen = 0;
  for (FontFamily* f = fontFamilies; f; f = f->next) {  // newest first: the first of equal length wins
    std::string have = fontLetters(f->name);
    if (have.empty()) continue;
    if (have.find(want) == std::string::npos && want.find(have) == std::string::npos) continue;
    size_t len = std::strlen(f->name);
    if (!best || len < bestLen) best = f, bestLen = len;
  }
  return best ? best->name : nullptr;
}

int fontFamilyFlags(const char* name) {
  fontEnsure();
  const FontFamily* f = name ? fontFind(name) : nullptr;
  return f ? f->flags : 0;
}

int gioFontOpen(const char* family, int height, int width, int flags) {
  fontEnsure();
  if (!family) family = "Arial";
  if (height < 1) return FONT_ERR_HEIGHT;
  FontFamily* fam = fontFind(family);
  if (!fam) return FONT_ERR_FAMILY;
  // The flags form three groups, and a group with no bit set is opened to all of its bits. Asking
  // for 0x01 alone becomes 0x1F3; the family's own flags then cut this down to what it has.
  if (!(flags & (0x01 | 0x04 | 0x08))) flags |= 0x01 | 0x04 | 0x08;
  if (!(flags & (0x02 | 0x40 | 0x80))) flags |= 0x02 | 0x40 | 0x80;
  if (!(flags & (0x10 | 0x20 | 0x100))) flags |= 0x10 | 0x20 | 0x100;
  int own = fam->flags & flags;
  for (GfxFont* g = fontList; g; g = g->next)
    if (g->family == fam && g->flags == own && g->height == height) {
      ++g->uses;
      return g->id;
    }
  GfxFont* g = static_cast<GfxFont*>(memAllocZero(sizeof(GfxFont)));
  if (!g) return FONT_ERR_MEMORY;
  HostFontDesc d{};
  // The 0x01 bit wins when the family offers both weights.
  if (own & 0x01) d.weight = 700;
  else if (own & (0x04 | 0x08)) d.weight = 400;
  d.italic = (own & 0x02) ? 1 : 0;
  if (own & 0x10) d.pitchFamily = HOST_PITCH_FIXED;
  else if (own & 0x20) d.pitchFamily = HOST_PITCH_VARIABLE;
  if (own & 0x80) d.pitchFamily |= HOST_FAMILY_ROMAN;
  // A negative height asks for the character height without internal leading. 120 tenths at 96 dpi
  // give -16. Very small sizes come out as 0, which would mean a default height, so they become
  // -1.
  d.height = -fontTenthsToPixY(height);
  if (d.height == 0) d.height = -1;
  d.width = fontTenthsToPixX(width);
  d.charset = HOST_CHARSET_DEFAULT;
  std::snprintf(d.face, sizeof d.face, "%s", fam->name);
  g->font = hostCreateFont(&d);
  if (!g->font) {
    memFree(&g);
    return FONT_ERR_REFUSED;
  }
  g->id = fontNextId++;
  g->family = fam;
  g->flags = own;
  g->height = height;
  g->uses = 1;
  g->next = fontList;
  fontList = g;
  return g->id;
}

// Ends one use; the font is deleted with its last one. Answers -1 for an unknown id.
int fontRelease(int id) {
  GfxFont* g = fontById(id);
  if (!g) return -1;
  if (--g->uses <= 0) fontUnlink(g);
  return 0;
}

void fontReleaseAll() {
  while (fontList) fontUnlink(fontList);
}

int fontUseCount(int id) {
  GfxFont* g = fontById(id);
  return g ? g->uses : 0;
}

int fontSelect(int id) {
  GfxFont* g = fontById(id);
  if (!g) return -1;
  fontSelected = g;
  gioGfxFontSelect(g->font);
  return id;
}

// Gives the height as it was asked for in gioFontOpen, but ascent and descent as the host measures
// them. With no font selected the numbers are 0 and the name null.
void fontMetrics(int* height, int* ascent, int* descent, const char** name) {
  *height = *ascent = *descent = 0;
  if (name) *name = nullptr;
  if (!fontSelected) return;
  HostFontMetrics m{};
  hostFontMetrics(fontSelected->font, &m);
  *height = fontSelected->height;
  *ascent = m.ascent;
  *descent = m.descent;
  if (name) *name = fontSelected->family->name;
}

int fontTextWidth(const char* text, int n) {
  if (!fontSelected) return -1;
  // The painter's current font may be another one, so it is remembered and put back after
  // measuring.
  HostFont* keep = gioGfxFont;
  gioGfxFontSelect(fontSelected->font);
  int w = gioGfxTextExtent(text, n, nullptr);
  gioGfxFontSelect(keep);
  return w;
}

// An inch is 720 tenths of a point. 16 pixels at 96 dpi are 120 tenths and convert back to 16, but
// the division truncates: 1 pixel gives 7 tenths, which convert back to 0.
int fontPixToTenthsY(int pixels) { return pixels * 720 / fontDpiY(); }
int fontPixToTenthsX(int pixels) { return pixels * 720 / fontDpiX(); }
int fontTenthsToPixY(int tenths) { return tenths * fontDpiY() / 720; }
int fontTenthsToPixX(int tenths) { return tenths * fontDpiX() / 720; }
