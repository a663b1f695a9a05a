// The printing stand-in's answers to font matching: the generic printer's two
// fonts, both scaled to any size from 1 to 100 points in steps of a point:
// the built-in family at a fixed pitch (600 thousandths of an em, 10
// characters per inch at 12 points) and a proportional face. A request for
// something else is relaxed to what they offer (prFontChanged says so).
// Device widths are scaled to the printer's resolution: S(v) = (v * size *
// dpi + 360000) / 720000, v in thousandths of an em, size in tenths of a point.
#include "print/fontmatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/chartab.h"

int16_t prFontChanged;
int16_t prFontAllocFailed;
uint16_t prFontOptions;

// The generic printer prints at 600 dots per inch both ways.
int prFontResolution() { return 600; }

namespace {

// Advance widths of the proportional face in thousandths of an em for the
// 256 codes of the program's code page (Windows-1252), taken from DejaVu Sans
// with FreeType (unscaled advances at 1000 units to the em); 0 for codes
// without a character.
const uint16_t kSansWidths[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838, 0,
    636, 0, 318, 352, 518, 1000, 500, 500, 500, 1342, 635, 400, 1070, 0, 685, 0,
    0, 318, 318, 518, 518, 590, 500, 1000, 500, 1000, 521, 400, 1023, 0, 525, 611,
    318, 401, 636, 636, 636, 636, 337, 500, 500, 1000, 471, 612, 838, 361, 1000, 500,
    500, 838, 401, 401, 500, 636, 636, 318, 500, 401, 471, 612, 969, 969, 969, 531,
    684, 684, 684, 684, 684, 684, 974, 698, 632, 632, 632, 632, 295, 295, 295, 295,
    775, 748, 787, 787, 787, 787, 787, 838, 787, 732, 732, 732, 732, 611, 605, 630,
    613, 613, 613, 613, 613, 613, 982, 550, 615, 615, 615, 615, 278, 278, 278, 278,
    612, 634, 612, 612, 612, 612, 612, 838, 612, 634, 634, 634, 634, 592, 635, 592
};

struct PrStandInFont {
  const char* name;          // "\x01": the built-in family
  uint16_t cell, advance;    // thousandths of an em
  const uint16_t* widths;    // thousandths of an em, or null (fixed pitch)
  int16_t ascent, descent;   // thousandths of an em
};
const PrStandInFont kFonts[] = {
    {"\x01", 600, 600, nullptr, 800, 200},
    {"Sans", 636, 636, kSansWidths, 760, 240},
};
enum { SIZE_LOW = 10, SIZE_HIGH = 1000, SIZE_STEP = 10, SIZE_DEFAULT = 120 };

// Bits the fonts offer in each attribute group (level 3 to 6).
const uint16_t kOffered[4] = {0x000F, 0x0060, 0x0F00, 0xF000};

const PrStandInFont* prFontNamed(const char* name) {
  for (const PrStandInFont& f : kFonts)
    if (std::strncmp(f.name, name, 32) == 0) return &f;
  return nullptr;
}

long prScale(long v, long size, long dpi) { return v ? (v * size * dpi + 360000) / 720000 : 0; }

long prWidthMode(long v, uint16_t flags) {
  if (flags & 0x2) return v * 5 / 6;    // elite
  if (flags & 0x4) return v * 3 / 5;    // condensed
  if (flags & 0x8) return v * 2;        // expanded
  return v;
}

int16_t prDots(long v) { return static_cast<int16_t>(std::clamp(v, -32768L, 32767L)); }

// Relaxes one attribute group of the request to what the fonts offer.
void prRelaxGroup(PrFont* r, uint16_t mask, uint16_t fallback) {
  uint16_t have = r->pf_flags & mask;
  uint16_t offered = mask == 0x00E0 ? 0x0060 : mask;
  if (have && (have & ~offered) == 0) return;
  if (!have && mask == 0xF000) return;  // no decoration is offered too
  r->pf_flags = static_cast<uint16_t>((r->pf_flags & ~mask) | fallback);
  if (have) prFontChanged = 1;
}

}  // namespace

const char* prFontDisplayName(const char* name) {
  if (name && static_cast<unsigned char>(name[0]) > 3) return name;
  return fidWord(FW_BUILTIN);
}

void* prFontFind(PrFont* r, int depth, int* count) {
  prFontChanged = 0;
  prFontAllocFailed = 0;
  if (count) *count = 0;
  const long dpi = prFontResolution();
  if (!r || !count || depth < 0 || depth > 8 || dpi <= 0) return nullptr;
  const bool anyName = r->pf_name[0] == 0;
  const PrStandInFont* named = anyName ? &kFonts[0] : prFontNamed(r->pf_name);
  if (depth == 0) {
    const char** names = static_cast<const char**>(std::calloc(2, sizeof(char*)));
    if (!names) {
      prFontAllocFailed = 1;
      *count = 1;
      return nullptr;
    }
    names[0] = kFonts[0].name;  // sorted: "\x01" before any face name
    names[1] = kFonts[1].name;
    *count = 2;
    return names;
  }
  if (depth <= 2 && !named) return nullptr;
  if (depth == 1) {
    const char** sets = static_cast<const char**>(std::calloc(1, sizeof(char*)));
    if (!sets) return prFontAllocFailed = 1, *count = 1, nullptr;
    static char setName[SYMSET_NAME + 1];
    std::memcpy(setName, symSetTable ? reinterpret_cast<const char*>(symSetTable + 2) : "", symSetTable ? SYMSET_NAME : 1);
    setName[SYMSET_NAME] = 0;
    sets[0] = setName;
    *count = 1;
    return sets;
  }
  if (depth == 2) {
    uint16_t* sizes = static_cast<uint16_t*>(std::calloc(SIZE_HIGH / SIZE_STEP, sizeof(uint16_t)));
    if (!sizes) return prFontAllocFailed = 1, *count = 1, nullptr;
    for (int i = 0; i < SIZE_HIGH / SIZE_STEP; ++i) sizes[i] = static_cast<uint16_t>(SIZE_LOW + i * SIZE_STEP);
    *count = SIZE_HIGH / SIZE_STEP;
    return sizes;
  }
  uint16_t size = r->pf_size ? r->pf_size : static_cast<uint16_t>(SIZE_DEFAULT);
  const bool sizeOffered = size >= SIZE_LOW && size <= SIZE_HIGH && size % SIZE_STEP == 0;
  if (depth <= 6) {
    if (!named || !sizeOffered) return nullptr;
    uint16_t* word = static_cast<uint16_t*>(std::calloc(1, sizeof(uint16_t)));
    if (!word) return prFontAllocFailed = 1, *count = 1, nullptr;
    *word = kOffered[depth - 3];
    *count = 1;
    return word;
  }
  // Depths 7 and 8: choose, relaxing what is not offered.
  if (!named) {
    named = &kFonts[0];
    prFontChanged = 1;
  } else if (anyName) {
    prFontChanged = 1;
  }
  std::memset(r->pf_name, 0, sizeof r->pf_name);
  std::strncpy(r->pf_name, named->name, sizeof r->pf_name - 1);
  if (r->pf_symset != 0 && r->pf_symset != 1) prFontChanged = 1;
  r->pf_symset = 0;
  if (!sizeOffered) {
    uint16_t up = static_cast<uint16_t>((size + SIZE_STEP - 1) / SIZE_STEP * SIZE_STEP);
    size = static_cast<uint16_t>(std::clamp<int>(up, SIZE_LOW, SIZE_HIGH));
    prFontChanged = 1;
  }
  r->pf_size = size;
  prRelaxGroup(r, 0x000F, 0x0001);
  prRelaxGroup(r, 0x00E0, 0x0020);
  prRelaxGroup(r, 0x0F00, 0x0100);
  prRelaxGroup(r, 0xF000, 0);
  r->pf_kind = PR_KIND_SCALED;
  r->pf_xlate = 0;
  r->pf_file = nullptr;
  r->pf_cellwidth = static_cast<uint16_t>(prWidthMode(prScale(named->cell, size, dpi), r->pf_flags));
  r->pf_advance = static_cast<uint16_t>(prWidthMode(prScale(named->advance, size, dpi), r->pf_flags));
  r->pf_baseline = prDots(prScale(named->ascent, size, dpi));
  r->pf_measures[0] = prDots(prScale(named->ascent + named->descent, size, dpi));
  r->pf_measures[1] = prDots(prScale(named->ascent, size, dpi));
  r->pf_measures[2] = prDots(prScale(named->descent, size, dpi));
  r->pf_ul_thick = std::max<int16_t>(1, prDots(prScale(50, size, dpi)));
  r->pf_ul_pos = prDots(prScale(100, size, dpi));
  r->pf_dul_thick = r->pf_ul_thick;
  r->pf_dul_pos1 = r->pf_ul_pos;
  r->pf_dul_pos2 = prDots(prScale(180, size, dpi));
  r->pf_strike_thick = r->pf_ul_thick;
  r->pf_strike_pos = prDots(prScale(300, size, dpi));
  r->pf_widths = nullptr;
  if (named->widths && depth == 7) {
    int16_t* w = static_cast<int16_t*>(std::calloc(256, sizeof(int16_t)));
    if (!w) {
      prFontAllocFailed = 1;
      *count = 1;
      return nullptr;
    }
    for (int c = 0; c < 256; ++c)
      if (named->widths[c]) w[c] = prDots(std::max(1L, prWidthMode(prScale(named->widths[c], size, dpi), r->pf_flags)));
    r->pf_widths = w;
  }
  *count = 1;
  return r;
}

int prFontRelease(PrFont* r) {
  if (!r) return 0;
  if (r->pf_kind == 2 || r->pf_kind == 6 || r->pf_kind == 7 || r->pf_kind == 8) {
    std::free(r->pf_widths);
    r->pf_widths = nullptr;
  }
  return r->pf_kind;
}
