// The width services of the word processor: character widths in a document
// font through the cursor's one-font cache, and the twips/units conversions
// through its one-entry cache. The caches live in the cursor block, so a
// restored cursor restores them too; whoever frees or changes a font slot
// sets cu_cwStale, or the cached width table would outlive its slot.
#include <cstdint>
#include <cstdio>

#include "wp/model/cursor.h"

WpFontSlot* wpFontSlot(int n) {
  const WpDocRec* d = wpCtx.cx_doc;
  if (!d || !d->dc_fonts) return nullptr;
  WpFontSlot* s = n >= 0 && n < WP_FONT_SLOTS ? d->dc_fonts[n] : nullptr;
  return s ? s : d->dc_fonts[0];
}

int wpCharWidth(int code, int font) {
  WpCursor& cu = wpCtx.cx_cur;
  if (cu.cu_cwStale || font != cu.cu_cwFont) {
    const WpFontSlot* s = wpFontSlot(font);
    cu.cu_cwFixed = s ? s->fs_fixed : 0;
    cu.cu_cwTable = s && !cu.cu_cwFixed ? s->fs_widths : nullptr;
    if (!cu.cu_cwFixed && !cu.cu_cwTable) cu.cu_cwFixed = 10;  // a slot with neither
    cu.cu_cwFont = static_cast<uint8_t>(font);
    cu.cu_cwStale = 0;
  }
  return cu.cu_cwFixed ? cu.cu_cwFixed : cu.cu_cwTable[code & 0xFF];
}

// The conversions compute in double precision, add one half and truncate.
int wpTwipsToUnits(int twips, int perInch) {
  if (perInch == 0) perInch = 10;  // the default pitch: never a division by zero
  WpCursor& cu = wpCtx.cx_cur;
  if (twips == cu.cu_cvTwips && perInch == cu.cu_cvPitch) return cu.cu_cvUnits;
  // For the usual non-negative values the integer form gives the same result.
  // The product is taken in 64 bits: a damaged pitch must not overflow it.
  int units = twips >= 0 && perInch > 0 ? static_cast<int>((int64_t{twips} * perInch + 720) / 1440)
                                        : static_cast<int>(static_cast<double>(twips) * perInch / 1440.0 + 0.5);
  cu.cu_cvTwips = static_cast<uint16_t>(twips);
  cu.cu_cvUnits = static_cast<int16_t>(units);
  cu.cu_cvPitch = static_cast<int16_t>(perInch);
  return units;
}

int wpUnitsToTwips(int units, int perInch) {
  if (perInch == 0) perInch = 10;
  WpCursor& cu = wpCtx.cx_cur;
  if (units == cu.cu_cvUnits && perInch == cu.cu_cvPitch) return cu.cu_cvTwips;
  int twips = static_cast<int>(static_cast<double>(units) * 1440.0 / perInch + 0.5);
  cu.cu_cvTwips = static_cast<uint16_t>(twips);
  cu.cu_cvUnits = static_cast<int16_t>(units);
  cu.cu_cvPitch = static_cast<int16_t>(perInch);
  return twips;
}

int wpTwipsToCol(int twips) { return wpTwipsToUnits(twips, wpCtx.cx_cur.cu_fmtPitch); }

static int wpTextWidth(const char* text, int font) {
  int w = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) w += wpCharWidth(*p, font);
  return w;
}

int wpNoteNumWidth(int number) {
  const WpDocRec* d = wpCtx.cx_doc;
  int font = d && d->dc_fonts && d->dc_fonts[d->dc_noteFont & 0x7F] ? d->dc_noteFont & 0x7F : 0;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  return wpTextWidth(digits, font);
}

int wpMarkTextWidth(const uint8_t* payload, int font) {
  if (wpCtx.cx_abort) return 0;
  char text[256];
  return wpTextWidth(wpCoreUp.paraNumText(payload, text), font);
}

int wpNoteNumCols(const uint8_t* payload) {
  char digits[16];
  return std::snprintf(digits, sizeof digits, "%d", payload[0] | payload[1] << 8);
}

int wpMarkTextCols(const uint8_t* payload) {
  char text[256];
  int n = 0;
  for (const char* p = wpCoreUp.paraNumText(payload, text); *p; ++p) ++n;
  return n;
}
