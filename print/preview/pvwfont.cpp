// Preview fonts: the job's printer fonts copied as they are installed, sized
// in the preview printer's dots, and the CGI font table built from them. The
// table holds names of at most 12 characters: a longer stroke-font file gets
// no entry and its text draws in entry 1.
#include "print/preview/pvwfont.h"

#include <cstring>

#include "core/mem.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "print/base/printer.h"

PvwFont* pvwFonts;
int pvwFontCount;
int pvwFontEntries;
static FontTableEntry* pvwTable;
static PvwFont* pvwFontCurrent;

const char pvwFontUpright[] = "FONT5551.003";
const char pvwFontBold[] = "FONT5561.003";

int pvwFontsOpen() {
  pvwFontsFree();  // a job that ended without its close leaves its copies
  if (!pvwFonts) {
    pvwFonts = static_cast<PvwFont*>(memAllocZero(sizeof(PvwFont) * PVW_FONTS));
    if (!pvwFonts) return PR_NO_MEMORY;
  }
  return 0;
}

// Frees a record's copies.
static void pvwFontDrop(PvwFont& r) {
  if (r.font) memFree(&r.font->pf_widths);
  memFree(&r.font);
  memFree(&r.file);
}

int pvwFontAdd(const PrFont* font) {
  if (!font || !pvwFonts) return PR_NO_MEMORY;
  // The font the job installed in the slot (matched) when there is one: the
  // printer prints with it, so the preview measures and draws with it.
  const PrFont* src = prDesc && font->pf_slot < PR_SLOTS && prDesc->pd_slots[font->pf_slot]
                          ? prDesc->pd_slots[font->pf_slot] : font;
  // A slot installed again takes the place of its earlier record, so the
  // slot's text draws in the newest font.
  PvwFont* r = pvwFontFind(font->pf_slot);
  if (!r && pvwFontCount >= PVW_FONTS) return PR_NO_MEMORY;
  PvwFont fresh{};
  fresh.font = static_cast<PrFont*>(memAlloc(sizeof(PrFont)));
  if (!fresh.font) return PR_NO_MEMORY;
  *fresh.font = *src;
  fresh.font->pf_slot = font->pf_slot;
  fresh.font->pf_seq = fresh.font->pf_charstr = nullptr;
  fresh.font->pf_file = nullptr;
  fresh.font->pf_widths = nullptr;
  if (src->pf_widths) {
    fresh.font->pf_widths = static_cast<int16_t*>(memAlloc(256 * sizeof(int16_t)));
    if (!fresh.font->pf_widths) {
      pvwFontDrop(fresh);
      return PR_NO_MEMORY;
    }
    std::memcpy(fresh.font->pf_widths, src->pf_widths, 256 * sizeof(int16_t));
  }
  const int vres = prDesc ? prDesc->pd_vres : 300;
  const bool condensed = src->pf_flags & FI_CONDENSED;
  fresh.height = static_cast<int>(src->pf_size / (condensed ? 960.0 : 720.0) * vres);
  fresh.width = condensed ? 2 * src->pf_cellwidth / 3 : src->pf_cellwidth;
  fresh.attributes = src->pf_flags;
  fresh.colour = src->pf_colour;
  if (src->pf_kind == 6 && src->pf_file) {
    fresh.file = memStrDup(src->pf_file);
    if (!fresh.file) {
      pvwFontDrop(fresh);
      return PR_NO_MEMORY;
    }
    if ((src->pf_flags & FI_ITALIC) && std::strlen(fresh.file) >= 8) fresh.file[7] = '2';
  }
  if (r) {
    if (r == pvwFontCurrent) pvwFontCurrent = nullptr;
    pvwFontDrop(*r);
  } else {
    r = &pvwFonts[pvwFontCount++];
  }
  *r = fresh;
  return 0;
}

static void pvwEntrySet(FontTableEntry* e, const char* name) {
  const size_t n = std::strlen(name);
  e->length = static_cast<uint8_t>(n);
  std::memcpy(e->name, name, n + 1);
}

void pvwFontTableBuild() {
  memFree(&pvwTable);
  pvwFontEntries = 0;
  pvwTable = static_cast<FontTableEntry*>(memAllocZero(sizeof(FontTableEntry) * static_cast<size_t>(pvwFontCount + 3)));
  if (!pvwTable) return;
  pvwEntrySet(&pvwTable[1], pvwFontUpright);
  pvwEntrySet(&pvwTable[2], pvwFontBold);
  int next = 3;
  for (int i = 0; i < pvwFontCount; ++i) {
    PvwFont& r = pvwFonts[i];
    if (r.file && std::strlen(r.file) <= PVW_FONT_NAME_MAX) {
      pvwEntrySet(&pvwTable[next], r.file);
      r.index = next++;
    } else if (r.file) {
      r.index = 1;  // no entry for a name the table cannot hold
    } else {
      r.index = (r.attributes & FI_BOLD) ? 2 : 1;
    }
  }
  pvwFontEntries = next;
  pvwFontTableInstall();
}

int pvwFontTableInstall() {
  if (!pvwTable || pvwFontEntries < 1) return PR_NO_MEMORY;
  auto* copy = static_cast<FontTableEntry*>(memAlloc(sizeof(FontTableEntry) * static_cast<size_t>(pvwFontEntries)));
  if (!copy) return PR_NO_MEMORY;
  std::memcpy(copy, pvwTable, sizeof(FontTableEntry) * static_cast<size_t>(pvwFontEntries));
  // The CGI takes the highest index and owns the copy from now on.
  if (!cgiLive.cgiFontTable || !cgiLive.cgiFontTable(pvwFontEntries - 1, copy)) {
    memFree(&copy);
    return PR_EMPTY_SLOT;
  }
  return 0;
}

PvwFont* pvwFontFind(int slot) {
  for (int i = 0; i < pvwFontCount; ++i)
    if (pvwFonts[i].font->pf_slot == slot) return &pvwFonts[i];
  return nullptr;
}

int pvwFontHeight(int slot) {
  const PvwFont* r = pvwFontFind(slot);
  return r ? r->height : 0;
}

int pvwFontSelect(int slot) {
  PvwFont* r = pvwFontCurrent = pvwFontFind(slot);
  if (!r) {
    cgiLive.cgiFontSelect(0);
    return PR_EMPTY_SLOT;
  }
  const PrFont* f = r->font;
  int style = (r->attributes & FI_ITALIC) ? 2 : 0;
  if (r->attributes & FI_BOLD) style += 1;
  style += f->pf_widths ? 0x20 : 0x10;
  const char* name = f->pf_name[0] && f->pf_name[0] != 1 ? f->pf_name : nullptr;
  int handle = -1;
  if (f->pf_kind != 6) {
    handle = cgiDeviceFontOpen(name, r->height, r->width, style);
    if (handle <= 0 && name) handle = cgiDeviceFontOpen(nullptr, r->height, r->width, style);
    if (handle <= 0) handle = -1;  // the driver answers 0 or less when it has no such font
  }
  cgiTextFontRequest(handle);
  cgiLive.cgiFontSelect(r->index);
  if (f->pf_widths && f->pf_kind != 6) cgiWidthTableSet(f->pf_widths, prDesc ? prDesc->pd_hres : 300, f->pf_size);
  else cgiWidthTableOff();
  if (!cgiLive.cgiBodyHeightSet(r->height)) {
    cgiLive.cgiFontSelect(0);
    return PR_EMPTY_SLOT;
  }
  return 0;
}

int pvwTextDraw(const uint8_t* text, CgiPoint* point, int slot) {
  if (!text || !point) return 0;
  pvwFontSelect(slot);
  const PvwFont* r = pvwFontCurrent;
  if (!r) return 0;  // no font of the job in that slot: nothing is drawn
  ColourRec c{0, 0, 0, 0, r->colour};
  cgiLive.cgiTextColour(&c);
  uint8_t buf[260];
  const int n = text[0];
  int mode = 0;
  if (r->attributes & FI_STRIKE) mode = 2;
  else if (r->attributes & FI_UNDERLINE) mode = 1;
  else if (r->attributes & FI_DUNDERLINE) mode = 3;
  if (mode && n <= 252) {
    buf[0] = static_cast<uint8_t>(n + 3);
    buf[1] = CGI_ESC;
    buf[2] = CGI_ESC_DECORATION;
    buf[3] = static_cast<uint8_t>(mode);
    std::memcpy(buf + 4, text + 1, static_cast<size_t>(n));
    buf[n + 4] = 0;
    return cgiLive.cgiText(point, nullptr, 0, buf);
  }
  return cgiLive.cgiText(point, nullptr, 0, text);
}

void pvwFontsFree() {
  for (int i = 0; i < pvwFontCount && pvwFonts; ++i) pvwFontDrop(pvwFonts[i]);
  pvwFontCount = 0;
  pvwFontCurrent = nullptr;
}

void pvwFontsRelease() {
  pvwFontsFree();
  memFree(&pvwFonts);
  memFree(&pvwTable);
  pvwFontEntries = 0;
}
