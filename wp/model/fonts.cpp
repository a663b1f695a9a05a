// Document font slots: made from a description by asking the printer for a
// matching font and converting its widths from printer dots to twips, derived
// for the style bits from their base slot, found, compared, redefined. No
// printer (a resolution of 0) makes no slot: the conversion never divides by
// zero. A failed redefinition puts the old slots back as they were.
#include "wp/model/fonts.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/msg.h"
#include "print/base/fontmatch.h"
#include "wp/model/cursor.h"

// Keeps a document's table of fonts, where a font code is both the table index and a base number
// joined with style bits. Wanted descriptions go through wpFontSlotMake, which asks the printer by
// way of wpPrintUp and fills the table entry last. Styled codes are made on demand by
// wpFontVariant from the base's description, so the base must exist first. Searches look through
// base slots only. The current document in wpCtx is shared state: wpFontVariant works on it, and
// wpFontVariantIn swaps it for the length of one call.
FontId wpFontCur;
uint8_t wpFontMarks[WP_FONT_SLOTS];
char* wpPrefFonts[WP_FONT_BASES];

// ---- the printer ------------------------------------------------------------------------

static int wpPrintMatch(PrFont* request, int* substituted) {
  int count = 0;
  void* found = prFontFind(request, 7, &count);
  *substituted = prFontChanged != 0;
  return found != nullptr;
}
static void wpPrintRelease(PrFont* request) { prFontRelease(request); }

// Font making reaches the printer only through this table, so its entries can be replaced and
// later put back with wpPrintUpcallsReset.
WpPrintUpcalls wpPrintUp = {prFontResolution, wpPrintMatch, wpPrintRelease};

void wpPrintUpcallsReset() {
  wpPrintUp.resolution = prFontResolution;
  wpPrintUp.fontMatch = wpPrintMatch;
  wpPrintUp.fontRelease = wpPrintRelease;
}

// Returns 1 also when an empty or null text just clears the entry. The old string is freed before
// the copy is made, so text must not point into it, and after a 0 for lack of memory the entry is
// empty.
int wpPrefFontSet(int n, const char* text) {
  if (n < 0 || n >= WP_FONT_BASES) return 0;
  std::free(wpPrefFonts[n]);
  wpPrefFonts[n] = nullptr;
  if (!text || !*text) return 1;
  wpPrefFonts[n] = wpStrDup(text);
  return wpPrefFonts[n] != nullptr;
}

void wpPrefFontsFree() {
  for (char*& t : wpPrefFonts) {
    std::free(t);
    t = nullptr;
  }
}

// ---- conversions ------------------------------------------------------------------------------

int wpDotsToTwips(int w, int r) {
  if (r <= 0) return 0;
  // Works in tenths of a twip (1440 twips to the inch), then rounds half up. With w = 10 and r =
  // 203, 144000 / 203 gives 709, and (709 + 5) / 10 gives 71. The result is clamped because
  // callers store it in 16 bits.
  long t = (static_cast<long>(w) * 14400 / r + 5) / 10;
  return t < 0 ? 0 : t > 0xFFFF ? 0xFFFF : static_cast<int>(t);
}

int wpFontClass(const FontId* d) {
  int style = -1;
  // The first listed face that matches decides the class, 1280 for the first and 2560 for the
  // sixth, and the flags below are then not consulted. The compare is bounded by the size of the
  // name field.
  for (int i = 0; i < 6 && style < 0; ++i) {
    const char* face = msgGetText(WP_MSG_FONT_FACES + i, nullptr);
    if (face && *face && std::strncmp(face, d->fi_name, sizeof d->fi_name) == 0) style = 1280 + 256 * i;
  }
  if (style < 0) {
    // The order is a priority: a struck-out italic font gets 1024, not 256. Bold and underline are
    // added afterwards, so they combine with any class.
    if (d->fi_flags & FI_STRIKE) style = 1024;
    else if (d->fi_pitchmode & 0x1) style = 768;
    else if (d->fi_pitchmode & 0x2) style = 512;
    else if (d->fi_flags & FI_ITALIC) style = 256;
    else style = 0;
  }
  if (d->fi_flags & (FI_BOLD | FI_BLACK)) style += 0x2000;
  if (d->fi_flags & (FI_UNDERLINE | FI_DUNDERLINE)) style += 0x4000;
  return style;
}

FontId wpFontStyledDesc(const FontId* base, int style) {
  FontId d = *base;
  if (style & WP_FONT_BOLD) {
    d.fi_flags |= FI_BOLD;
    // Bold and normal weight exclude each other. A description carrying both would not compare
    // equal to one made by the reverse step.
    if ((d.fi_flags & FI_BOLD) && (d.fi_flags & FI_WEIGHT_NORMAL)) d.fi_flags &= static_cast<uint16_t>(~FI_WEIGHT_NORMAL);
  }
  if (style & WP_FONT_ULINE) d.fi_flags |= FI_UNDERLINE;
  return d;
}

// The description without a style's flags: the reverse of wpFontStyledDesc.
static FontId wpFontPlainDesc(const FontId* styled, int style) {
  FontId d = *styled;
  if (style & WP_FONT_BOLD) d.fi_flags = static_cast<uint16_t>((d.fi_flags & ~FI_BOLD) | FI_WEIGHT_NORMAL);
  if (style & WP_FONT_ULINE) d.fi_flags &= static_cast<uint16_t>(~FI_UNDERLINE);
  return d;
}

// ---- slots ---------------------------------------------------------------------------------

int wpFontSlotMake(const FontId* desc, WpDocRec* doc, int n, int noPrinter) {
  if (!doc || !doc->dc_fonts) return -2;
  if (n < 0) {
    for (n = 0; n < WP_FONT_BASES && doc->dc_fonts[n]; ++n) {}
    if (n >= WP_FONT_BASES) return -3;
  }
  if (n >= WP_FONT_SLOTS) return -4;
  if (doc->dc_fonts[n]) return -3;
  WpFontSlot* slot = static_cast<WpFontSlot*>(wpAlloc(sizeof(WpFontSlot)));
  if (!slot) return -2;
  // Holds the index plus one: slot 0 stores 1.
  slot->fs_slot = static_cast<uint16_t>(n + 1);
  slot->fs_desc = *desc;
  if (!noPrinter) {
    const int r = wpPrintUp.resolution();
    if (r <= 0) {  // no printer: no printer font, and nothing to divide by
      wpFontSlotFree(slot);
      return -1;
    }
    PrFont request{};
    fidToPrFont(desc, &request);
    int substituted = 0;
    if (!wpPrintUp.fontMatch(&request, &substituted)) {
      // The request is released on each path after the match call, a failed match included.
      wpPrintUp.fontRelease(&request);
      wpFontSlotFree(slot);
      return -1;
    }
    slot->fs_exact = substituted ? 0 : 1;
    if (request.pf_widths) {
      slot->fs_widths = static_cast<uint16_t*>(wpAlloc(256 * sizeof(uint16_t)));
      if (!slot->fs_widths) {
        wpPrintUp.fontRelease(&request);
        wpFontSlotFree(slot);
        return -2;
      }
      // Widths are converted into the slot's own table, so nothing in the slot refers to the
      // request once it is released.
      for (int c = 0; c < 256; ++c) slot->fs_widths[c] = static_cast<uint16_t>(wpDotsToTwips(request.pf_widths[c], r));
    } else {
      slot->fs_fixed = static_cast<uint16_t>(wpDotsToTwips(request.pf_advance, r));
    }
    wpPrintUp.fontRelease(&request);
    slot->fs_style = static_cast<uint16_t>(wpFontClass(desc));
  }
  // Stored only now, so a failure above leaves the document's table unchanged.
  doc->dc_fonts[n] = slot;
  return n;
}

int wpFontVariant(int code) {
  WpDocRec* doc = wpCtx.cx_doc;
  const int number = code & ~WP_FONT_STYLES;
  // The base must be there even when the styled slot already exists.
  if (!doc || code < 0 || number >= WP_FONT_BASES || !doc->dc_fonts[number]) return -1;
  if (!(code & WP_FONT_STYLES) || doc->dc_fonts[code]) return 1;
  FontId d = wpFontStyledDesc(&doc->dc_fonts[number]->fs_desc, code & WP_FONT_STYLES);
  int r = wpFontSlotMake(&d, doc, code, 0);
  // Slot errors are renumbered here: no printer font becomes -2 and lack of memory 0, so callers
  // test for 1 rather than for a nonzero result.
  return r >= 0 ? 1 : r == -1 ? -2 : r == -2 ? 0 : r;
}

int wpFontVariantIn(int code, WpDocRec* doc) {
  WpDocRec* saved = wpCtx.cx_doc;
  wpCtx.cx_doc = doc;
  int r = wpFontVariant(code);
  wpCtx.cx_doc = saved;
  return r;
}

WpFontSlot* wpFontSlotGet(int n, const WpDocRec* doc) {
  if (!doc || !doc->dc_fonts || n < 0 || n >= WP_FONT_SLOTS) return nullptr;
  return doc->dc_fonts[n];
}

int wpFontSame(const WpFontSlot* a, const WpFontSlot* b) { return fidEqual(&a->fs_desc, &b->fs_desc, 1); }

// On a miss, n keeps its earlier value.
int wpFontSlotFind(const FontId* desc, int* n) {
  const WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !doc->dc_fonts) return 0;
  for (int i = 0; i < WP_FONT_BASES; ++i)
    if (doc->dc_fonts[i] && fidEqual(&doc->dc_fonts[i]->fs_desc, desc, 1)) {
      *n = i;
      return 1;
    }
  return 0;
}

// Strips the style from the description, looks for that plain font among the bases, then makes the
// styled variant if needed. For a match in base 3 the result is 3 with the style bits set.
int wpFontSlotMatch(const WpFontSlot* slot, WpDocRec* doc, int style) {
  if (!slot || !doc || !doc->dc_fonts) return -1;
  FontId d = wpFontPlainDesc(&slot->fs_desc, style);
  for (int i = 0; i < WP_FONT_BASES; ++i) {
    if (!doc->dc_fonts[i] || !fidEqual(&doc->dc_fonts[i]->fs_desc, &d, 1)) continue;
    int code = i | (style & WP_FONT_STYLES);
    return wpFontVariantIn(code, doc) == 1 ? code : -1;
  }
  return -1;
}

int wpFontSlotAddStyled(const WpFontSlot* slot, int style, WpDocRec* doc, int noPrinter) {
  if (!slot || !doc) return -1;
  style &= WP_FONT_STYLES;
  FontId d = wpFontPlainDesc(&slot->fs_desc, style);
  int n = wpFontSlotMake(&d, doc, -1, noPrinter);
  if (n < 0) return -1;
  if (!style) return n;
  FontId s = wpFontStyledDesc(&d, style);
  if (wpFontSlotMake(&s, doc, n | style, noPrinter) < 0) {
    // The base made a moment ago is taken out again, so a failure leaves no half of the pair
    // behind.
    wpFontSlotFree(doc->dc_fonts[n]);
    doc->dc_fonts[n] = nullptr;
    return -1;
  }
  return n | style;
}

// Replaces the style bits of code rather than adding to them. A failure gives 0, which is also the
// code of plain slot 0.
int wpFontStyled(int code, int style) {
  int c = (code & ~WP_FONT_STYLES) | (style & WP_FONT_STYLES);
  return wpFontVariant(c) == 1 ? c : 0;
}

char* wpFontToText(char* out, int code) {
  char b[64], u[64];
  std::snprintf(b, sizeof b, "%s", code & WP_FONT_BOLD ? msgGetText(WP_MSG_STYLE_B, nullptr) : "");
  std::snprintf(u, sizeof u, "%s", code & WP_FONT_ULINE ? msgGetText(WP_MSG_STYLE_U, nullptr) : "");
  // out needs room for 129 bytes: two digits, two style texts of up to 63 characters, and the
  // closing zero.
  std::sprintf(out, "%d%s%s", code & 0x1F, b, u);
  return out;
}

static int wpLowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Returns the code or -1. The cursor stays put when the opening letter does not match; later
// failures leave it past what was read, so after an unknown suffix it stands behind the closing
// letter.
int wpFontCodeParse(const char** cursor) {
  const char* p = *cursor;
  if (*p == '%') {
    *cursor = p + 1;
    return -1;
  }
  char letters[64];
  std::snprintf(letters, sizeof letters, "%s", msgGetText(WP_MSG_FIELD_LETTERS, nullptr));
  if (std::strlen(letters) < 10 || !*p || wpLowerAscii(static_cast<unsigned char>(*p)) != wpLowerAscii(letters[7]))
    return -1;
  ++p;
  if (!(*p >= '0' && *p <= '9')) {
    *cursor = p;
    return -1;
  }
  int n = 0;
  while (*p >= '0' && *p <= '9' && n < 1000) n = n * 10 + (*p++ - '0');
  const char* close = std::strchr(p, letters[9]);
  // A closing letter more than 8 characters on is not taken as belonging to this code.
  if (!close || close - p > 8) {
    *cursor = p;
    return -1;
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%.*s", static_cast<int>(close - p), p);
  *cursor = close + 1;
  int style = -1;
  static const struct {
    int message, style;
  } suffixes[] = {{WP_MSG_SUFFIX_B, 0x20}, {WP_MSG_SUFFIX_U, 0x40}, {WP_MSG_SUFFIX_BU, 0x60}, {WP_MSG_SUFFIX_UB, 0x60}};
  if (!suffix[0]) style = 0;
  for (const auto& s : suffixes) {
    const char* text = msgGetText(s.message, nullptr);
    if (style < 0 && text && *text && strcasecmp(text, suffix) == 0) style = s.style;
  }
  if (style < 0) return -1;
  // Number 5 with the bold suffix gives 5 | 0x20 = 37.
  int code = n | style;
  return code > 127 ? -1 : code;
}

// 1 when the two slots measure differently (a fixed width or a table entry).
static int wpFontWidthsDiffer(const WpFontSlot* a, const WpFontSlot* b) {
  if (!a || !b) return 1;
  // Having a table must agree on both sides, so the memcmp below runs with two tables or not at
  // all.
  if (a->fs_fixed != b->fs_fixed || !a->fs_widths != !b->fs_widths) return 1;
  return a->fs_widths && std::memcmp(a->fs_widths, b->fs_widths, 256 * sizeof(uint16_t)) != 0;
}

// Rebuilds base n from wpFontCur together with the styled slots that existed. Returns 1 when the
// base's widths changed, 0 when they did not, and -1 on failure.
int wpFontSlotRedefine(int n) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !doc->dc_fonts || n < 0 || n >= WP_FONT_BASES) return -1;
  WpFontSlot* old[4];
  // The family of base 3 is slots 3, 35, 67 and 99. They are emptied first because wpFontSlotMake
  // refuses a taken slot, while old keeps them for the way back.
  for (int k = 0; k < 4; ++k) {
    old[k] = doc->dc_fonts[n + 32 * k];
    doc->dc_fonts[n + 32 * k] = nullptr;
  }
  // The cursor's width cache is keyed by font code, which stays the same here, so without this it
  // would go on giving the old widths.
  wpCtx.cx_cur.cu_cwStale = 1;
  int ok = wpFontSlotMake(&wpFontCur, doc, n, 0) >= 0;
  for (int k = 1; k < 4 && ok; ++k)
    if (old[k]) ok = wpFontVariant(n + 32 * k) == 1;
  if (!ok) {
    for (int k = 0; k < 4; ++k) {
      wpFontSlotFree(doc->dc_fonts[n + 32 * k]);
      doc->dc_fonts[n + 32 * k] = old[k];
    }
    return -1;
  }
  int differ = wpFontWidthsDiffer(old[0], doc->dc_fonts[n]);
  // Freed only after the comparison, which still reads the old base.
  for (WpFontSlot* s : old) wpFontSlotFree(s);
  return differ;
}
