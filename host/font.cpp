// Fonts and text of the host layer: fontconfig finds the face, FreeType draws
// its glyphs anti-aliased into contexts, and one code-page rule (hostGlyphCode,
// described in host/README.md) turns the program's 8-bit codes into Unicode.
// Callers pass Windows-1252 bytes; never UTF-8.
#include "host/internal.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>
#include <unordered_map>

// ---------------------------------------------------------------------------
// The code-page rule

// Windows-1252 0x80..0x9F; the five unassigned codes keep their own value.
static const uint16_t hostCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Line-graphics fonts, codes 0x01..0x1F: the program's own screen-font layout
// (box lines at low codes), arrows and symbols where that layout agrees with
// code page 437.
static const uint16_t hostOemLow[32] = {
    0x0000, 0x2502, 0x2500, 0x253C, 0x2666, 0x250C, 0x2510, 0x2514,   // 00-07
    0x2518, 0x2534, 0x252C, 0x251C, 0x2524, 0x2566, 0x2569, 0x2550,   // 08-0F
    0x25BA, 0x256C, 0x2195, 0x2560, 0x2563, 0x2551, 0x25AC, 0x2591,   // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x2554, 0x2557, 0x255A, 0x255D};  // 18-1F

// Line-graphics fonts, codes 0xB0..0xDF: the shades, box lines and blocks of
// code page 437.
static const uint16_t hostOemBox[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580};

static uint32_t hostCp1252ToUnicode(uint8_t c) {
  if (c >= 0x80 && c < 0xA0) return hostCp1252High[c - 0x80];
  return c;
}

uint32_t hostGlyphCode(int charset, uint8_t code) {
  if (charset == HOST_CHARSET_OEM) {
    if (code < 0x20) return hostOemLow[code];
    if (code == 0x7F) return 0x2194;
    if (code >= 0xB0 && code < 0xE0) return hostOemBox[code - 0xB0];
  } else if (code < 0x20 || code == 0x7F) {
    return 0;  // control codes show nothing
  }
  return hostCp1252ToUnicode(code);
}

uint32_t hostLineGlyph(uint32_t cell) {
  // By direction bits (1 up, 2 right, 4 down, 8 left); a lone direction shows
  // the whole line through the cell.
  static const uint16_t single[16] = {0,      0x2502, 0x2500, 0x2514, 0x2502, 0x2502, 0x250C, 0x251C,
                                      0x2500, 0x2518, 0x2500, 0x2534, 0x2510, 0x2524, 0x252C, 0x253C};
  static const uint16_t dbl[16] = {0,      0x2551, 0x2550, 0x255A, 0x2551, 0x2551, 0x2554, 0x2560,
                                   0x2550, 0x255D, 0x2550, 0x2569, 0x2557, 0x2563, 0x2566, 0x256C};
  unsigned dirs = (cell & HOST_CELL_LINES) >> 12;
  return (cell & HOST_CELL_LINE_DOUBLE) ? dbl[dirs] : single[dirs];
}

size_t hostToUtf8(const char* text, size_t n, char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  size_t o = 0;
  for (size_t i = 0; i < n && text; ++i) {
    uint32_t u = hostCp1252ToUnicode(static_cast<uint8_t>(text[i]));
    char b[4];
    size_t len;
    if (u < 0x80) { b[0] = static_cast<char>(u); len = 1; }
    else if (u < 0x800) { b[0] = static_cast<char>(0xC0 | (u >> 6)); b[1] = static_cast<char>(0x80 | (u & 63)); len = 2; }
    else {
      b[0] = static_cast<char>(0xE0 | (u >> 12));
      b[1] = static_cast<char>(0x80 | ((u >> 6) & 63));
      b[2] = static_cast<char>(0x80 | (u & 63));
      len = 3;
    }
    if (o + len >= cap) break;
    std::memcpy(out + o, b, len);
    o += len;
  }
  out[o] = 0;
  return o;
}

size_t hostFromUtf8(const char* utf8, size_t n, char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  size_t o = 0, i = 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
  while (utf8 && i < n && o + 1 < cap) {
    uint32_t u = s[i];
    size_t len = 1;
    if (u >= 0xC0 && u < 0xE0 && i + 1 < n) { u = ((u & 31) << 6) | (s[i + 1] & 63); len = 2; }
    else if (u >= 0xE0 && u < 0xF0 && i + 2 < n) { u = ((u & 15) << 12) | ((s[i + 1] & 63) << 6) | (s[i + 2] & 63); len = 3; }
    else if (u >= 0xF0 && i + 3 < n) { u = 0x10000; len = 4; }
    else if (u >= 0x80) u = '?';  // a stray or cut byte
    i += len;
    char c = '?';
    if (u < 0x80 || (u >= 0xA0 && u < 0x100)) c = static_cast<char>(u);
    else
      for (int k = 0; k < 32; ++k)
        if (hostCp1252High[k] == u) c = static_cast<char>(0x80 + k);
    out[o++] = c;
  }
  out[o] = 0;
  return o;
}

// ---------------------------------------------------------------------------
// FreeType and fontconfig

#if defined(__SANITIZE_ADDRESS__)
// fontconfig loses a few blocks while it parses its configuration files, and
// the desktop bus library that the window's toolkit opens one, once per
// process; leak checks of sanitized builds are told to look past them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
#endif

namespace {

struct FtLibrary {
  FT_Library lib = nullptr;
  bool tried = false;
  FT_Library get() {
    if (!tried) {
      tried = true;
      if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
      // fontconfig's caches are freed at exit: the leak checker then has no
      // blocks of it to report, and never reads the libraries' debugging
      // data to name them (most of a sanitized start's time otherwise).
      if (FcInit()) atexit(FcFini);
    }
    return lib;
  }
};
FtLibrary hostFt;

struct FaceCloser {
  void operator()(FT_Face f) const {
    if (f) FT_Done_Face(f);
  }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

struct Glyph {
  int left = 0, top = 0, w = 0, h = 0, adv = 0;
  std::vector<uint8_t> alpha;
  // The glyph blended over one background in one text colour, the last pair
  // asked for: text drawn on a background it has just filled is copied.
  mutable std::vector<uint32_t> ink;
  mutable uint32_t inkText = 0, inkBack = 0;
};

// Finds a font file for a family, weight, slant and spacing; empty when none.
std::string hostFcMatch(const char* face, int weight, int italic, int fixed, int* index, int* gotWeight,
                        int* gotItalic, std::string* family) {
  FcPattern* p = FcPatternCreate();
  if (!p) return {};
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (fixed) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, p, &res);
  FcPatternDestroy(p);
  std::string path;
  if (m) {
    FcChar8* file = nullptr;
    FcChar8* fam = nullptr;
    int idx = 0, w = FC_WEIGHT_REGULAR, sl = FC_SLANT_ROMAN;
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch && family) *family = reinterpret_cast<const char*>(fam);
    FcPatternGetInteger(m, FC_INDEX, 0, &idx);
    FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(m, FC_SLANT, 0, &sl);
    *index = idx;
    *gotWeight = FcWeightToOpenType(w);
    *gotItalic = sl != FC_SLANT_ROMAN;
    FcPatternDestroy(m);
  }
  return path;
}

}  // namespace

struct HostFont {
  FacePtr face;
  HostFontMetrics m{};
  int underline = 0, strikeout = 0;
  int emboldenPx = 0;      // synthetic bold strength, 26.6
  int oblique = 0;         // synthetic italic
  int fixedAdvance = 0;    // fixed pitch: every character takes this width
  std::unordered_map<uint32_t, Glyph> glyphs;
  const Glyph* byByte[256] = {};  // the glyph of each byte, found once
  HostFont* fallback = nullptr;   // for codes the face lacks (the default font)
  int styleMap = 0;               // HostStyleMap: letters shown as other Unicode letters
  int px = 0;                     // pixel size of the em square
};

// Letter mappings of the style fonts: a Latin letter shows as a Greek letter
// (the classic symbol-font layout), a mathematical script or Fraktur letter,
// or a small capital. Chosen by the program's own face names ("KFF-Greek" ...)
// and, for Greek, by the symbol character set.
enum HostStyleMap { STYLE_NONE = 0, STYLE_GREEK, STYLE_SCRIPT, STYLE_FRAKTUR, STYLE_SMALLCAPS };

static const uint16_t hostGreekUpper[26] = {
    0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399, 0x3D1, 0x39A, 0x39B, 0x39C,
    0x39D, 0x39F, 0x3A0, 0x398, 0x3A1, 0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
static const uint16_t hostGreekLower[26] = {
    0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9, 0x3D5, 0x3BA, 0x3BB, 0x3BC,
    0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1, 0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
static const uint16_t hostSmallCaps[26] = {
    0x1D00, 0x0299, 0x1D04, 0x1D05, 0x1D07, 0xA730, 0x0262, 0x029C, 0x026A, 0x1D0A, 0x1D0B, 0x029F, 0x1D0D,
    0x0274, 0x1D0F, 0x1D18, 'q',    0x0280, 0xA731, 0x1D1B, 0x1D1C, 0x1D20, 0x1D21, 'x',    0x028F, 0x1D22};
// Letters of the mathematical alphabets that live in the letterlike block.
struct HostMathHole {
  uint8_t letter;
  uint16_t code;
};
static const HostMathHole hostScriptHoles[] = {{'B', 0x212C}, {'E', 0x2130}, {'F', 0x2131}, {'H', 0x210B},
                                               {'I', 0x2110}, {'L', 0x2112}, {'M', 0x2133}, {'R', 0x211B},
                                               {'e', 0x212F}, {'g', 0x210A}, {'o', 0x2134}};
static const HostMathHole hostFrakturHoles[] = {{'C', 0x212D}, {'H', 0x210C}, {'I', 0x2111}, {'R', 0x211C},
                                                {'Z', 0x2128}};

static uint32_t hostMathLetter(uint8_t c, uint32_t upperBase, uint32_t lowerBase, const HostMathHole* holes,
                               size_t nholes) {
  for (size_t i = 0; i < nholes; ++i)
    if (holes[i].letter == c) return holes[i].code;
  return c <= 'Z' ? upperBase + (c - 'A') : lowerBase + (c - 'a');
}

// The Unicode letter a style shows for a Latin letter; c itself otherwise.
static uint32_t hostStyleLetter(int map, uint8_t c) {
  bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
  if (!upper && !lower) return c;
  switch (map) {
    case STYLE_GREEK: return upper ? hostGreekUpper[c - 'A'] : hostGreekLower[c - 'a'];
    case STYLE_SCRIPT:
      return hostMathLetter(c, 0x1D49C, 0x1D4B6, hostScriptHoles, sizeof hostScriptHoles / sizeof hostScriptHoles[0]);
    case STYLE_FRAKTUR:
      return hostMathLetter(c, 0x1D504, 0x1D51E, hostFrakturHoles,
                            sizeof hostFrakturHoles / sizeof hostFrakturHoles[0]);
    case STYLE_SMALLCAPS: return lower ? hostSmallCaps[c - 'a'] : c;
    default: return c;
  }
}

// Character sets that ask for a letter mapping in any face: the symbol set
// for Greek, and three numbers of the program's own for the others.
struct HostMapCharset {
  uint8_t charset;
  int map;
};
static const HostMapCharset hostMapCharsets[] = {
    {HOST_CHARSET_SYMBOL, STYLE_GREEK},
    {0xF1, STYLE_SCRIPT},
    {0xF2, STYLE_FRAKTUR},
    {0xF3, STYLE_SMALLCAPS},
};

static int hostCharsetMap(int charset) {
  for (const HostMapCharset& m : hostMapCharsets)
    if (m.charset == charset) return m.map;
  return STYLE_NONE;
}

static bool hostFaceHas(const HostFont* f, uint32_t code) {
  for (; f; f = f->fallback) {
    if (FT_Get_Char_Index(f->face.get(), code) != 0) return true;
    if (f->fallback == f) break;
  }
  return false;
}

// Faces of other installed fonts, for mapped letters that neither a font's
// face nor the default font has: found through fontconfig by the character,
// opened once per file and shared by every font.
namespace {
struct HostCoverFace {
  std::string path;
  int index = 0;
  FacePtr face;
};
std::vector<std::unique_ptr<HostCoverFace>> hostCoverFaces;
std::unordered_map<uint32_t, int> hostCoverByCode;   // code -> face number, -1 none
}  // namespace

// The file of an installed font whose character set holds code, preferring
// fonts close to the cells' face; empty when there is none.
static std::string hostFcCover(uint32_t code, int* index) {
  std::string path;
  FcPattern* p = FcPatternCreate();
  FcCharSet* want = FcCharSetCreate();
  if (p && want && FcCharSetAddChar(want, code)) {
    FcPatternAddCharSet(p, FC_CHARSET, want);
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans Mono"));
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res;
    FcFontSet* set = FcFontSort(nullptr, p, FcFalse, nullptr, &res);
    for (int i = 0; set && i < set->nfont && path.empty(); ++i) {
      FcCharSet* cs = nullptr;
      FcChar8* file = nullptr;
      FcBool scalable = FcFalse;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, code))
        continue;
      if (FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      int idx = 0;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &idx);
      path = reinterpret_cast<const char*>(file);
      *index = idx;
    }
    if (set) FcFontSetDestroy(set);
  }
  if (want) FcCharSetDestroy(want);
  if (p) FcPatternDestroy(p);
  return path;
}

static FT_Face hostCoverFace(uint32_t code) {
  auto it = hostCoverByCode.find(code);
  if (it != hostCoverByCode.end())
    return it->second < 0 ? nullptr : hostCoverFaces[static_cast<size_t>(it->second)]->face.get();
  int number = -1, index = 0;
  std::string path = hostFt.get() ? hostFcCover(code, &index) : std::string();
  for (size_t i = 0; !path.empty() && i < hostCoverFaces.size(); ++i)
    if (hostCoverFaces[i]->path == path && hostCoverFaces[i]->index == index) number = static_cast<int>(i);
  if (!path.empty() && number < 0) {
    FT_Face raw = nullptr;
    if (FT_New_Face(hostFt.get(), path.c_str(), index, &raw) == 0) {
      auto cover = std::make_unique<HostCoverFace>();
      cover->path = path;
      cover->index = index;
      cover->face.reset(raw);
      if (FT_IS_SCALABLE(raw)) {
        hostCoverFaces.push_back(std::move(cover));
        number = static_cast<int>(hostCoverFaces.size()) - 1;
      }
    }
  }
  if (number >= 0 && FT_Get_Char_Index(hostCoverFaces[static_cast<size_t>(number)]->face.get(), code) == 0)
    number = -1;
  hostCoverByCode[code] = number;
  return number < 0 ? nullptr : hostCoverFaces[static_cast<size_t>(number)]->face.get();
}

// The Unicode character a font shows for an 8-bit code: the code-page rule,
// then the font's letter mapping where the face (or the default font) has
// that glyph, else the plain letter.
static uint32_t hostFontCode(const HostFont* f, uint8_t c) {
  uint32_t u = hostGlyphCode(f->m.charset, c);
  if (f->styleMap == STYLE_NONE || u != c) return u;
  uint32_t mapped = hostStyleLetter(f->styleMap, c);
  return mapped != u && (hostFaceHas(f, mapped) || hostCoverFace(mapped)) ? mapped : u;
}

// The program's own screen-font faces: made from DejaVu Sans Mono, each with
// its style's effect.
struct HostOwnFace {
  const char* name;
  int map, italic, strikeout;
};
static const HostOwnFace hostOwnFaces[] = {
    {"KFF-Standard", STYLE_NONE, 0, 0},   {"KFF-Italic", STYLE_NONE, 1, 0},      {"KFF-Sub-script", STYLE_NONE, 0, 0},
    {"KFF-Super-script", STYLE_NONE, 0, 0}, {"KFF-Strikeout", STYLE_NONE, 0, 1}, {"KFF-Greek", STYLE_GREEK, 0, 0},
    {"KFF-l-graphic", STYLE_NONE, 0, 0},  {"KFF-b-graphic", STYLE_NONE, 0, 0},   {"KFF-Gothic", STYLE_FRAKTUR, 0, 0},
    {"KFF-Script", STYLE_SCRIPT, 0, 0},   {"KFF-Small-caps", STYLE_SMALLCAPS, 0, 0}};

static const HostOwnFace* hostOwnFace(const char* face) {
  for (const HostOwnFace& o : hostOwnFaces)
    if (strcasecmp(face, o.name) == 0) return &o;
  return nullptr;
}

static HostFont* hostDefault = nullptr;

// Renders the loaded glyph of a slot into g; false when it cannot be drawn.
static bool hostRenderSlot(const HostFont* f, FT_GlyphSlot slot, Glyph* g) {
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (f->emboldenPx) FT_Outline_Embolden(&slot->outline, f->emboldenPx);
    if (f->oblique) FT_GlyphSlot_Oblique(slot);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& b = slot->bitmap;
  g->left = slot->bitmap_left;
  g->top = slot->bitmap_top;
  g->w = static_cast<int>(b.width);
  g->h = static_cast<int>(b.rows);
  g->alpha.resize(static_cast<size_t>(g->w) * static_cast<size_t>(g->h));
  for (int y = 0; y < g->h; ++y)
    for (int x = 0; x < g->w; ++x)
      g->alpha[static_cast<size_t>(y) * g->w + x] = b.buffer[static_cast<long>(y) * b.pitch + x];
  g->adv = static_cast<int>((slot->advance.x + 32) >> 6);
  return true;
}

// A glyph of another installed font drawn in f's cell: scaled down until it
// fits the cell and placed inside it, so the cell size never changes.
static bool hostCoverGlyph(const HostFont* f, FT_Face cover, uint32_t code, Glyph* g) {
  int cellw = f->fixedAdvance ? f->fixedAdvance : f->m.avgCharWidth;
  int asc = f->m.ascent, des = f->m.descent, cellh = asc + des;
  if (cellw < 1 || cellh < 1) return false;
  FT_UInt gi = FT_Get_Char_Index(cover, code);
  int px = f->px > 0 ? f->px : cellh;
  for (int tries = 0; tries < 4 && gi; ++tries) {
    if (FT_Set_Pixel_Sizes(cover, 0, static_cast<FT_UInt>(px)) != 0) return false;
    if (FT_Load_Glyph(cover, gi, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    if (!hostRenderSlot(f, cover->glyph, g)) return false;
    double scale = 1.0;
    if (g->w > cellw) scale = std::min(scale, cellw / static_cast<double>(g->w));
    if (g->h > cellh) scale = std::min(scale, cellh / static_cast<double>(g->h));
    if (scale >= 1.0 || px <= 1) break;
    int smaller = static_cast<int>(px * scale);
    px = smaller < px ? std::max(1, smaller) : px - 1;
  }
  if (!gi) return false;
  // Inside the cell: what still sticks out is cut by the placement below.
  if (g->left < 0 || g->left + g->w > cellw) g->left = std::max(0, (cellw - g->w) / 2);
  if (g->top > asc) g->top = asc;
  if (g->h - g->top > des) g->top = std::min(asc, g->h - des);
  int keepW = std::min(g->w, cellw - g->left), keepH = std::min(g->h, g->top + des);
  if (keepW < g->w || keepH < g->h) {
    keepW = std::max(0, keepW);
    keepH = std::max(0, keepH);
    std::vector<uint8_t> cut(static_cast<size_t>(keepW) * static_cast<size_t>(keepH));
    for (int y = 0; y < keepH; ++y)
      for (int x = 0; x < keepW; ++x)
        cut[static_cast<size_t>(y) * keepW + x] = g->alpha[static_cast<size_t>(y) * g->w + x];
    g->alpha.swap(cut);
    g->w = keepW;
    g->h = keepH;
  }
  g->adv = cellw;
  return true;
}

static const Glyph* hostGlyph(HostFont* f, uint32_t code) {
  auto it = f->glyphs.find(code);
  if (it != f->glyphs.end()) return &it->second;
  Glyph g;
  FT_Face face = f->face.get();
  FT_UInt gi = code ? FT_Get_Char_Index(face, code) : 0;
  FT_Face cover = nullptr;
  if (code && gi == 0 && f->styleMap != STYLE_NONE && !hostFaceHas(f, code)) cover = hostCoverFace(code);
  if (cover) {
    if (!hostCoverGlyph(f, cover, code, &g)) g = Glyph{};
  } else if (code && gi == 0 && f->fallback && f->fallback != f) {
    const Glyph* fg = hostGlyph(f->fallback, code);
    if (fg) {
      g = *fg;
      if (f->fixedAdvance) g.adv = f->fixedAdvance;
    }
  } else if (code && FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
    FT_GlyphSlot slot = face->glyph;
    if (!hostRenderSlot(f, slot, &g)) g = Glyph{};
    g.adv = static_cast<int>((slot->advance.x + 32) >> 6);
  }
  if (code == ' ' || g.adv == 0) g.adv = g.adv ? g.adv : f->m.avgCharWidth;
  if (f->fixedAdvance) g.adv = f->fixedAdvance;
  return &f->glyphs.emplace(code, std::move(g)).first->second;
}

// The glyph a byte of text shows in the font.
static const Glyph* hostByteGlyph(HostFont* f, uint8_t c) {
  const Glyph*& g = f->byByte[c];
  if (!g) g = hostGlyph(f, hostFontCode(f, c));
  return g;
}

HostFont* hostCreateFont(const HostFontDesc* desc) {
  if (!desc || !hostFt.get()) return nullptr;
  int weight = desc->weight > 0 ? std::clamp(static_cast<int>(desc->weight), 100, 900) : 400;
  int pitch = desc->pitchFamily & 3;
  char faceName[33];
  std::memcpy(faceName, desc->face, 32);
  faceName[32] = 0;
  const HostOwnFace* own = hostOwnFace(faceName);
  HostFontDesc ownDesc;
  if (own) {
    ownDesc = *desc;
    ownDesc.italic = static_cast<uint8_t>(desc->italic | own->italic);
    ownDesc.strikeout = static_cast<uint8_t>(desc->strikeout | own->strikeout);
    desc = &ownDesc;
    std::strcpy(faceName, "DejaVu Sans Mono");
    pitch = HOST_PITCH_FIXED;
  }
  int fixed = pitch == HOST_PITCH_FIXED || (!faceName[0] && pitch != HOST_PITCH_VARIABLE);
  if (!faceName[0]) std::strcpy(faceName, fixed ? "DejaVu Sans Mono" : "DejaVu Sans");
  int index = 0, gotWeight = 400, gotItalic = 0;
  std::string family;
  std::string path = hostFcMatch(faceName, weight, desc->italic, fixed, &index, &gotWeight, &gotItalic, &family);
  if (path.empty()) return nullptr;
  FT_Face raw = nullptr;
  if (FT_New_Face(hostFt.get(), path.c_str(), index, &raw) != 0) return nullptr;
  std::unique_ptr<HostFont> f(new (std::nothrow) HostFont);
  if (!f) {
    FT_Done_Face(raw);
    return nullptr;
  }
  f->face.reset(raw);
  FT_Face face = raw;
  if (!FT_IS_SCALABLE(face)) return nullptr;
  double units = face->ascender - face->descender;
  if (units <= 0) units = face->units_per_EM;
  int req = desc->height;
  int px;
  if (req < 0) px = -req;
  else {
    int cell = req > 0 ? req : 16;
    px = static_cast<int>(cell * face->units_per_EM / units);
    if (px < 1) px = 1;
  }
  if (px > 2000) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return nullptr;
  auto metricsNow = [&](int* asc, int* des) {
    *asc = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    *des = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  };
  int asc, des;
  metricsNow(&asc, &des);
  if (req > 0) {
    while (px > 1 && asc + des > req) {  // make the cell fit the asked height
      --px;
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
      metricsNow(&asc, &des);
    }
    des += req - (asc + des);  // the rest goes below the baseline
  }
  f->px = px;
  // Natural width of an average character, then the asked width.
  int natural = px / 2;
  if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0) natural = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  int avg = natural;
  if (desc->width > 0 && natural > 0 && desc->width != natural) {
    FT_UInt xpx = static_cast<FT_UInt>(std::max(1, static_cast<int>(std::lround(px * desc->width / double(natural)))));
    FT_Set_Pixel_Sizes(face, xpx, static_cast<FT_UInt>(px));
    avg = desc->width;
  }
  int maxw = static_cast<int>((face->size->metrics.max_advance + 63) >> 6);
  f->underline = desc->underline;
  f->strikeout = desc->strikeout;
  if (weight >= 600 && gotWeight < 600) f->emboldenPx = std::max(1, px / 24) * 64;
  if (desc->italic && !gotItalic) f->oblique = 1;
  int isFixed = FT_IS_FIXED_WIDTH(face) ? 1 : 0;
  if (isFixed) f->fixedAdvance = avg;
  HostFontMetrics& m = f->m;
  m.ascent = asc;
  m.descent = des;
  m.height = asc + des;
  m.internalLeading = std::max(0, asc + des - px);
  m.avgCharWidth = avg;
  m.maxCharWidth = std::max(maxw, avg);
  m.weight = weight;
  m.italic = desc->italic ? 1 : 0;
  m.charset = desc->charset;
  m.fixedPitch = static_cast<uint8_t>(isFixed);
  std::snprintf(m.face, sizeof m.face, "%s", family.c_str());
  f->fallback = hostDefault;
  f->styleMap = own ? own->map : hostCharsetMap(desc->charset);
  if (own) std::snprintf(m.face, sizeof m.face, "%s", own->name);
  return f.release();
}

void hostDeleteFont(HostFont* font) {
  if (font && font != hostDefault) delete font;
}

HostFont* hostFontDefaultInternal() {
  if (!hostDefault) {
    HostFontDesc d{};
    d.height = 16;
    d.weight = 400;
    d.charset = HOST_CHARSET_ANSI;
    d.pitchFamily = HOST_PITCH_FIXED | HOST_FAMILY_MODERN;
    std::strcpy(d.face, "DejaVu Sans Mono");
    hostDefault = hostCreateFont(&d);
  }
  return hostDefault;
}

HostFont* hostDefaultFont() { return hostFontDefaultInternal(); }

void hostFontsShutdown() {
  delete hostDefault;
  hostDefault = nullptr;
  hostCoverByCode.clear();
  hostCoverFaces.clear();
}

int hostFontMetrics(const HostFont* font, HostFontMetrics* m) {
  if (!font || !m) return 0;
  *m = font->m;
  return 1;
}

int hostEnumFonts(HostFontEnumFn fn, void* ctx) {
  if (!fn || !hostFt.get()) return -1;
  FcPattern* p = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_STYLE, nullptr);
  FcFontSet* set = (p && os) ? FcFontList(nullptr, p, os) : nullptr;
  if (os) FcObjectSetDestroy(os);
  if (p) FcPatternDestroy(p);
  if (!set) return -1;
  int calls = 0;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* f = set->fonts[i];
    FcChar8* fam = nullptr;
    if (FcPatternGetString(f, FC_FAMILY, 0, &fam) != FcResultMatch) continue;
    int w = FC_WEIGHT_REGULAR, sl = FC_SLANT_ROMAN, sp = FC_PROPORTIONAL;
    FcPatternGetInteger(f, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(f, FC_SLANT, 0, &sl);
    FcPatternGetInteger(f, FC_SPACING, 0, &sp);
    HostFontFamily hf{};
    std::snprintf(hf.face, sizeof hf.face, "%s", reinterpret_cast<const char*>(fam));
    hf.weight = FcWeightToOpenType(w);
    hf.italic = sl != FC_SLANT_ROMAN;
    hf.fixedPitch = sp >= FC_MONO;
    // fontconfig has no serif property; the family name tells.
    hf.roman = std::strstr(hf.face, "Serif") && !std::strstr(hf.face, "Sans");
    ++calls;
    if (!fn(&hf, ctx)) break;
  }
  FcFontSetDestroy(set);
  return calls;
}

// ---------------------------------------------------------------------------
// Text

static HostFont* hostDcFont(HostDc* dc) {
  if (dc && dc->font) return dc->font;
  return hostFontDefaultInternal();
}

int hostTextExtent(HostDc* dc, const char* text, int n, int* width, int* height) {
  HostFont* f = hostDcFont(dc);
  if (!f || (!text && n > 0)) return 0;
  int w = 0;
  for (int i = 0; i < n; ++i) w += hostByteGlyph(f, static_cast<uint8_t>(text[i]))->adv;
  if (width) *width = w;
  if (height) *height = f->m.height;
  return 1;
}

// (x + 127) / 255 for 0 <= x <= 255 * 255, without a division.
static inline unsigned hostDiv255(unsigned x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

static inline uint32_t hostBlend(uint32_t dst, uint32_t src, unsigned a) {
  if (a == 255) return src & 0xFFFFFF;
  unsigned r = hostDiv255(hostRed(src) * a + hostRed(dst) * (255 - a));
  unsigned g = hostDiv255(hostGreen(src) * a + hostGreen(dst) * (255 - a));
  unsigned b = hostDiv255(hostBlue(src) * a + hostBlue(dst) * (255 - a));
  return hostRgb(r, g, b);
}

int hostTextOutEx(HostDc* dc, int x, int y, uint32_t options, const HostRect* clip, const char* text, int n) {
  HostFont* f = hostDcFont(dc);
  if (!dc || !f || n < 0 || (!text && n > 0)) return 0;
  HostSurf s;
  if (!hostDcSurface(dc, &s)) return 1;
  HostRect cut = s.bounds;
  if (clip && (options & HOST_ETO_CLIPPED))
    cut = hostRectIntersect(cut, HostRect{clip->left + s.origin.x, clip->top + s.origin.y,
                                          clip->right + s.origin.x, clip->bottom + s.origin.y});
  int total = 0;
  hostTextExtent(dc, text, n, &total, nullptr);
  auto fill = [&](HostRect r) {  // r in context coordinates
    r = hostRectIntersect(HostRect{r.left + s.origin.x, r.top + s.origin.y, r.right + s.origin.x,
                                   r.bottom + s.origin.y}, cut);
    if (r.right <= r.left) return;
    for (int py = r.top; py < r.bottom; ++py)
      std::fill_n(&s.px[static_cast<size_t>(py) * s.stride + r.left], r.right - r.left, dc->bk);
  };
  if (clip && (options & HOST_ETO_OPAQUE)) fill(*clip);
  if (dc->bkMode == HOST_BK_OPAQUE) fill(HostRect{x, y, x + total, y + f->m.height});
  if (hostS.backend == &hostTerminalOps) {
    // The text terminal shows the cells' characters, never these pixels (and
    // no pictures): the glyphs are left out, the backgrounds above stay so
    // that colours read back from the screen are still right.
    HostRect touched{x + s.origin.x, y + s.origin.y, x + total + s.origin.x, y + f->m.height + s.origin.y};
    if (clip && (options & HOST_ETO_OPAQUE))
      touched = hostRectUnion(touched, HostRect{clip->left + s.origin.x, clip->top + s.origin.y,
                                                clip->right + s.origin.x, clip->bottom + s.origin.y});
    hostDcTouched(dc, hostRectIntersect(touched, cut));
    return 1;
  }
  int pen = x;
  int baseline = y + f->m.ascent;
  const bool xorText = dc->rop2 == HOST_ROP2_XOR;
  // Where the pixels are known to be of one colour (surface coordinates):
  // the background this call filled, or the block the call before filled
  // where this one filled nothing. A glyph wholly inside one, over no ink of
  // the glyphs before it, is copied blended over that colour as it was the
  // last time (the same pixels the blending gives).
  struct Known {
    HostRect r;
    uint32_t colour;
    bool before;  // the block the call before filled
  };
  Known known[3];
  int nKnown = 0;
  const bool ownFill = dc->bkMode == HOST_BK_OPAQUE;
  const HostRect opaque = ownFill ? HostRect{x + s.origin.x, y + s.origin.y, x + total + s.origin.x,
                                             y + f->m.height + s.origin.y}
                                  : HostRect{0, 0, 0, 0};
  const HostRect opaqueClip = clip && (options & HOST_ETO_OPAQUE)
                                  ? HostRect{clip->left + s.origin.x, clip->top + s.origin.y,
                                             clip->right + s.origin.x, clip->bottom + s.origin.y}
                                  : HostRect{0, 0, 0, 0};
  if (!xorText) {
    if (!hostRectEmpty(opaque)) known[nKnown++] = Known{opaque, dc->bk, false};
    if (!hostRectEmpty(opaqueClip)) known[nKnown++] = Known{opaqueClip, dc->bk, false};
    if (s.solid.px == s.px && s.solid.stride == s.stride) known[nKnown++] = Known{s.solid.r, s.solid.colour, true};
  }
  int inkRight = INT32_MIN;  // the right edge of the glyphs drawn so far
  for (int i = 0; i < n; ++i) {
    const Glyph* g = hostByteGlyph(f, static_cast<uint8_t>(text[i]));
    const int gx = pen + g->left + s.origin.x, gy = baseline - g->top + s.origin.y;
    // The part of the glyph inside the cut, found once.
    const int j0 = std::max(0, cut.top - gy), j1 = std::min(g->h, cut.bottom - gy);
    const int k0 = std::max(0, cut.left - gx), k1 = std::min(g->w, cut.right - gx);
    pen += g->adv;
    if (j0 >= j1 || k0 >= k1) continue;
    const bool overInk = gx < inkRight;
    inkRight = std::max(inkRight, gx + g->w);
    const HostRect box{gx, gy, gx + g->w, gy + g->h};
    auto inside = [&](const HostRect& r) {
      return box.left >= r.left && box.top >= r.top && box.right <= r.right && box.bottom <= r.bottom;
    };
    const Known* under = nullptr;
    for (int k = 0; k < nKnown && !overInk && !under; ++k) {
      if (!inside(known[k].r)) continue;
      // The block before keeps its colour only where this call filled nothing.
      if (known[k].before && (!hostRectEmpty(hostRectIntersect(box, opaque)) ||
                              !hostRectEmpty(hostRectIntersect(box, opaqueClip))))
        continue;
      under = &known[k];
    }
    if (under) {
      const size_t area = static_cast<size_t>(g->w) * static_cast<size_t>(g->h);
      if (g->ink.size() != area || g->inkText != dc->text || g->inkBack != under->colour) {
        g->ink.resize(area);
        for (size_t k = 0; k < area; ++k)
          g->ink[k] = g->alpha[k] ? hostBlend(under->colour, dc->text, g->alpha[k]) : under->colour;
        g->inkText = dc->text;
        g->inkBack = under->colour;
      }
      for (int j = j0; j < j1; ++j)
        std::memcpy(&s.px[static_cast<size_t>(gy + j) * s.stride + gx + k0],
                    g->ink.data() + static_cast<size_t>(j) * g->w + k0, static_cast<size_t>(k1 - k0) * 4);
      continue;
    }
    for (int j = j0; j < j1; ++j) {
      const uint8_t* alpha = g->alpha.data() + static_cast<size_t>(j) * g->w;
      uint32_t* row = &s.px[static_cast<size_t>(gy + j) * s.stride];
      for (int k = k0; k < k1; ++k) {
        const unsigned a = alpha[k];
        if (!a) continue;
        uint32_t& p = row[gx + k];
        if (xorText) {
          if (a >= 128) p = (p ^ dc->text) & 0xFFFFFF;
        } else {
          p = hostBlend(p, dc->text, a);
        }
      }
    }
  }
  int thick = std::max(1, f->m.height / 16);
  auto line = [&](int ly) {
    HostRect r = hostRectIntersect(HostRect{x + s.origin.x, ly + s.origin.y, pen + s.origin.x, ly + thick + s.origin.y}, cut);
    if (r.right <= r.left) return;
    for (int py = r.top; py < r.bottom; ++py)
      std::fill_n(&s.px[static_cast<size_t>(py) * s.stride + r.left], r.right - r.left, dc->text);
  };
  if (f->underline) line(baseline + 1);
  if (f->strikeout) line(baseline - f->m.ascent / 3);
  HostRect touched{x + s.origin.x, y + s.origin.y, pen + s.origin.x + f->m.maxCharWidth, y + f->m.height + s.origin.y};
  if (clip && (options & HOST_ETO_OPAQUE))
    touched = hostRectUnion(touched, HostRect{clip->left + s.origin.x, clip->top + s.origin.y,
                                              clip->right + s.origin.x, clip->bottom + s.origin.y});
  hostDcTouched(dc, hostRectIntersect(touched, cut));
  return 1;
}

int hostTextOut(HostDc* dc, int x, int y, const char* text, int n) {
  return hostTextOutEx(dc, x, y, 0, nullptr, text, n);
}

// The program's own screen-font files are made by the host itself: a name of
// the form KFF<width>X<height>.FON (any folder, any case) is recognised and
// nothing is read from disk.
int hostFontAddFile(const char* path) {
  if (!path) return 0;
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  int w = 0, h = 0, used = 0;
  if (sscanf(base, "%*1[Kk]%*1[Ff]%*1[Ff]%d%*1[Xx]%d%n", &w, &h, &used) != 2 || used <= 0) return 0;
  if (strcasecmp(base + used, ".FON") != 0) return 0;
  return w >= 1 && w <= 64 && h >= 1 && h <= 128 ? 1 : 0;
}

int hostFontRemoveFile(const char* path) { return hostFontAddFile(path); }
