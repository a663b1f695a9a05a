// Printer fonts from font files: each directory entry of a font file becomes
// a font of the loaded description, with its size rule, its one attribute
// word, its vertical metrics and (when the file gives widths) a width table.
#include "print/base/fontfile.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "print/base/printer.h"
#include "supervisor/fti.h"
#include "supervisor/keys/msgshow.h"

namespace {

enum : int {
  FF_VERSION_AT = 2,
  FF_NAME_AT = 88,
  FF_WIDTH_SWITCH_AT = 120,
  FF_FIRST_AT = 122,
  FF_COUNT_AT = 124,
  FF_FONTS_AT = 126,
  FF_LOCAL_NAMES_AT = 128,
  FF_BYTE_RECORDS_AT = 20,
  FF_BYTE_RECORD = 12,
  FF_WORD_RECORDS_AT = 34,
  FF_WORD_RECORD = 16,
  FF_NAME_MAX = 31,
  FF_DECORATIONS = 0x7000,  // strike-through, underline and double underline are drawn for every file font
};

void ffMessage(int n, const char* name) {
  char format[256];
  msgGetText(n, format, sizeof format);
  msgErrorf(format, name);
}

// Reads n bytes at pos into buf, zero-filled past the end of the file: 1
// unless the read failed otherwise.
int ffRead(FileRec* f, long pos, long n, uint8_t* buf) {
  std::memset(buf, 0, static_cast<size_t>(n));
  if (fileReadAt(pos, n, buf, f)) return 1;
  // The status is looked at after a failed read: reaching the end of the file counts as success,
  // so a short file yields zeros, not an error.
  return fileStatus == FST_END ? 1 : 0;
}

// The width table of a font: character first + i gets what width(i) gives.
template <class WidthOf>
PrWidthTable* ffWidths(int first, int count, int records, WidthOf width) {
  PrWidthTable* t = static_cast<PrWidthTable*>(memAllocZero(sizeof(PrWidthTable)));
  if (!t) return nullptr;
  t->wt_uses = 1;
  // Three limits hold at once: the file's count, the records that fit the metrics block, and the
  // 256 table entries. With first 250 and count 10, at most characters 250 to 255 are filled.
  for (int i = 0; i < count && i < records && first + i < 256; ++i) t->wt_widths[first + i] = width(i);
  // A character without a width prints as wide as the blank.
  for (int c = 0; c < 256; ++c)
    if (t->wt_widths[c] == 0) t->wt_widths[c] = t->wt_widths[32];
  return t;
}

// The fourth character of a member name "fHHH?VVV.ext" or "fontNNNN.ext" is
// the fifth here: 'V' marks a sideways bitmap font.
bool ffSideways(const char* name) { return std::strlen(name) >= 5 && (name[4] == 'V' || name[4] == 'v'); }

}  // namespace

const char* prFontFileName(const uint8_t* header) {
  static char name[FF_NAME_MAX + 1];
  const char* code = sysLangCode;
  // The local names are zero-ended texts one after another, closed by an empty one. A match needs
  // the two letters of the language code; the third byte is skipped whatever it is. For code "de",
  // the 8 bytes of "de=Roman" give the last 5, "Roman".
  int at = FF_LOCAL_NAMES_AT;
  while (at < PR_FONT_DIR_AT && header[at]) {
    int end = at;
    while (end < PR_FONT_DIR_AT && header[end]) ++end;
    if (end >= PR_FONT_DIR_AT) break;  // an unended text is no name
    if (end - at >= 3 && code[0] && code[1] && header[at] == code[0] && header[at + 1] == code[1]) {
      std::snprintf(name, sizeof name, "%.*s", end - at - 3, reinterpret_cast<const char*>(header + at + 3));
      return name;
    }
    at = end + 1;
  }
  std::snprintf(name, sizeof name, "%.*s", FF_NAME_MAX,
                reinterpret_cast<const char*>(header + FF_NAME_AT));
  name[strnlen(name, static_cast<size_t>(FF_LOCAL_NAMES_AT - FF_NAME_AT))] = '\0';
  return name;
}

int prFontFileRead(FileRec* f, int kind, int type) {
  char member[FILE_PATH_MAX];
  // Besides serving the message, this name is stored in each font's fd_file, from which
  // prFontFilesRebuild opens the file again.
  fileGetName(member, f);
  if (!fileOpenMember(f, type, 0)) {
    ffMessage(PR_MSG_FONT_FILE, member);
    return 0;
  }
  const int ok = prFontFileReadOpen(f, member, kind);
  fileClose(f);
  return ok;
}

// Reads from a file the caller has opened and must close. Fonts linked before a failure stay in
// prDesc->pd_fonts, so a result of 0 does not mean that nothing was added.
int prFontFileReadOpen(FileRec* f, const char* member, int kind) {
  uint8_t header[PR_FONT_HEADER];
  uint8_t* metrics = nullptr;
  const long headerBytes = kind == PR_KIND_DESC_FILE ? PR_FONT_HEADER_KIND2 : PR_FONT_HEADER;
  std::memset(header, 0, sizeof header);
  // The allocation comes last in the condition, so the early return has nothing to free. Versions
  // 0 and 1 are accepted.
  if (!prDesc || !ffRead(f, 0, headerBytes, header) ||
      memGetUShort(header + FF_VERSION_AT) >= 2 ||
      !(metrics = static_cast<uint8_t*>(memAlloc(PR_FONT_WORD_METRICS))))
    return 0;
  const int first = memGetUShort(header + FF_FIRST_AT);
  const int chars = memGetUShort(header + FF_COUNT_AT);
  // The switch is inverted: 0 means the file gives widths.
  const bool widths = memGetUShort(header + FF_WIDTH_SWITCH_AT) == 0;
  const int fonts = memGetUShort(header + FF_FONTS_AT);
  const char* face = prFontFileName(header);
  const bool sideways = (kind == PR_KIND_BITMAP || kind == PR_KIND_STROKE) && ffSideways(member);
  int i = 0;
  for (; i < fonts; ++i) {
    uint8_t entry[PR_FONT_DIR_ENTRY];
    const long entryAt = PR_FONT_DIR_AT + static_cast<long>(i) * PR_FONT_DIR_ENTRY;
    if (entryAt + PR_FONT_DIR_ENTRY <= headerBytes) {
      std::memcpy(entry, header + entryAt, PR_FONT_DIR_ENTRY);
    } else if (!ffRead(f, entryAt, PR_FONT_DIR_ENTRY, entry)) {
      break;
    }
    const uint16_t size = memGetUShort(entry);
    const uint16_t attr = memGetUShort(entry + 2);
    const uint16_t format = memGetUShort(entry + 10);
    // Dropping the top bit keeps the offset from turning negative where long has 32 bits:
    // 0x80000400 becomes 0x400.
    const long offset = static_cast<long>(memGetULong(entry + 12) & 0x7FFFFFFF);

    PrFontDesc* d = static_cast<PrFontDesc*>(memAllocZero(sizeof(PrFontDesc) + sizeof(uint16_t)));
    if (!d) break;
    d->fd_xlate_kind = 1;
    std::snprintf(d->fd_name, sizeof d->fd_name, "%s", face);
    d->fd_file = cstrFromText(member);
    d->fd_orient = prDesc->pd_kind == 1 ? 1 : 3;
    if (sideways) {
      d->fd_rotation = 270;
      d->fd_orient = 5;
    }
    d->fd_kind = static_cast<uint16_t>(kind);
    if (size == 0) {
      // Scalable: 1 to 100 points, the largest size matching offers.
      d->fd_size_rule = PR_SIZE_RANGE;
      d->fd_sizes[0] = 10;
      d->fd_sizes[1] = 1000;
      d->fd_sizes[2] = 1;
    } else {
      d->fd_size_rule = PR_SIZE_ONE;
      d->fd_sizes[0] = size;
    }
    PrAttrList* list = nullptr;
    // The low four bits must pick exactly one list: 4 gives fd_attr4, while 0 or a mix such as 3
    // leaves list null and ends the reading.
    switch (attr & 0xF) {
      case 1: list = &d->fd_attr1; break;
      case 2: list = &d->fd_attr2; break;
      case 4: list = &d->fd_attr4; break;
      case 8: list = &d->fd_attr8; break;
      default: break;
    }
    // The font is not yet linked into prDesc, so here and at the later failures it has to be freed
    // before the loop is left.
    if (!list || !d->fd_file) {
      prFontDescFree(d, 1);
      break;
    }
    *list = PrAttrList{1, 1, 1};
    d->fd_nwords = 1;
    d->fd_words[0] = static_cast<uint16_t>(attr | FF_DECORATIONS);

    const bool byteMetrics = format == 8;
    if (!ffRead(f, offset, byteMetrics ? PR_FONT_BYTE_METRICS : PR_FONT_WORD_METRICS, metrics)) {
      prFontDescFree(d, 1);
      break;
    }
    if (byteMetrics) {
      const uint8_t* b = metrics;
      d->fd_cell = b[11];
      d->fd_advance = b[12];
      const uint16_t vm[6] = {static_cast<uint16_t>(b[0] - b[4]), static_cast<uint16_t>(b[4] - b[5]), b[0], b[1], b[2],
                              b[4]};
      std::memcpy(d->fd_vmetrics, vm, sizeof vm);
      d->fd_em_base = b[6];
      d->fd_ul_thick = b[8];
      // Line positions are moved by half the line's thickness, rounded down: with b[7] 20 and b[8]
      // 3 the underline lies at 21. The strike-through shares the underline's thickness.
      d->fd_ul_pos = static_cast<uint16_t>(b[7] + b[8] / 2);
      d->fd_dul_thick = b[10];
      d->fd_dul_pos1 = static_cast<uint16_t>(b[7] + b[10] / 2);
      d->fd_dul_pos2 = static_cast<uint16_t>(b[9] + b[10] / 2);
      d->fd_strike_thick = b[8];
      d->fd_strike_pos = static_cast<uint16_t>(b[3] + b[8] / 2);
      if (widths) {
        // The third argument is the number of whole records in the metrics block, so a larger
        // character count in the file cannot make the lambda read past it.
        d->fd_widths = ffWidths(first, chars, (int{PR_FONT_BYTE_METRICS} - int{FF_BYTE_RECORDS_AT}) / int{FF_BYTE_RECORD}, [&](int k) {
          const uint8_t* r = metrics + FF_BYTE_RECORDS_AT + k * FF_BYTE_RECORD;
          // The outer bytes are signed, the middle one is not: 0xFF, 10 and 2 give -1 + 10 + 2 =
          // 11.
          return static_cast<int16_t>(static_cast<int8_t>(r[0]) + r[1] + static_cast<int8_t>(r[2]));
        });
        if (!d->fd_widths) {
          prFontDescFree(d, 1);
          break;
        }
      }
    } else {
      auto w = [&](int at) { return static_cast<uint16_t>(memGetShort(metrics + at)); };
      // Here the line positions are taken as stored, with no half thickness added. fd_vmetrics[3]
      // and fd_em_base stay 0 from the zeroed allocation, so a scalable font in this format is
      // left out by the em check below.
      d->fd_vmetrics[0] = w(4);
      d->fd_strike_pos = w(6);
      d->fd_strike_thick = w(16);
      d->fd_cell = w(22);
      d->fd_advance = w(24);
      d->fd_ul_thick = w(16);
      d->fd_ul_pos = w(14);
      d->fd_dul_thick = w(20);
      d->fd_dul_pos2 = w(18);
      d->fd_dul_pos1 = w(14);
      if (widths) {
        d->fd_widths = ffWidths(first, chars, (int{PR_FONT_WORD_METRICS} - int{FF_WORD_RECORDS_AT}) / int{FF_WORD_RECORD}, [&](int k) {
          return memGetShort(metrics + FF_WORD_RECORDS_AT + k * FF_WORD_RECORD);
        });
        if (!d->fd_widths) {
          prFontDescFree(d, 1);
          break;
        }
      }
    }
    // Range scaling divides by the design em: a scalable font without one is
    // left out (the entry still counts as read).
    if (size == 0 && static_cast<int>(d->fd_vmetrics[3]) - static_cast<int>(d->fd_em_base) <= 0) {
      prFontDescFree(d, 1);
      continue;
    }
    // Linking at the front leaves the last font kept from the file at the head of the list, where
    // prFontFilesRebuild picks it up.
    d->fd_next = prDesc->pd_fonts;
    prDesc->pd_fonts = d;
  }
  memFree(&metrics);
  // Each break leaves i short of fonts, hence 0; a file with no entries gives 1.
  return i == fonts ? 1 : 0;
}

namespace {

// Reads every member of the type whose name matches the pattern.
void ffLoadMatching(const char* pattern, int type, int kind) {
  ResLibEntry* list = resLibFind(pattern, type, 2);
  for (ResLibEntry* e = list; e; e = e->next) {
    FileRec f{};
    if (!fileBuildName(e->name, FOLDER_AS_TYPED, "", &f)) continue;
    prFontFileRead(&f, kind, type);
  }
  resLibFreeList(list);
}

}  // namespace

void prFontFilesLoad() {
  if (!prDesc) return;
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, "f%03u?%03u.???", static_cast<unsigned>(prDesc->pd_hres),
                static_cast<unsigned>(prDesc->pd_vres));
  ffLoadMatching(pattern, PR_MEMBER_BITMAP_FONT, PR_KIND_BITMAP);
  ffLoadMatching("font????.???", PR_MEMBER_STROKE_FONT, PR_KIND_STROKE);
}

// Takes the whole list off prDesc and builds it anew: fonts without a file are linked back, the
// others are read again. A font whose file yields nothing is freed without a replacement.
void prFontFilesRebuild() {
  if (!prDesc || prDesc->pd_kind != 4) return;
  PrFontDesc* old = prDesc->pd_fonts;
  prDesc->pd_fonts = nullptr;
  while (old) {
    PrFontDesc* font = old;
    old = old->fd_next;
    font->fd_next = nullptr;
    if (!font->fd_file) {
      font->fd_next = prDesc->pd_fonts;
      prDesc->pd_fonts = font;
      continue;
    }
    char name[FILE_PATH_MAX];
    std::snprintf(name, sizeof name, "%.*s", cstrLen(font->fd_file), reinterpret_cast<const char*>(cstrBytes(font->fd_file)));
    FileRec f{};
    // A read can succeed without adding a font, when the file has no entries or all were left out.
    // The head is then unchanged, and the old texts must not go to a font that was already there.
    PrFontDesc* before = prDesc->pd_fonts;
    if (fileBuildName(name, FOLDER_AS_TYPED, "", &f) && prFontFileRead(&f, PR_KIND_DESC_FILE, PR_MEMBER_DESC_FONT) &&
        prDesc->pd_fonts != before) {
      // The font read last takes over the old font's translation and select
      // texts.
      PrFontDesc* now = prDesc->pd_fonts;
      if (font->fd_xlate_kind) now->fd_xlate_kind = font->fd_xlate_kind;
      prXlatTableDrop(now->fd_xlat);
      now->fd_xlat = font->fd_xlat;
      // The table now belongs to the new font; with the pointer left in place, prFontDescFree
      // below would be handed a table still in use.
      font->fd_xlat = nullptr;
      prStrPairFree(now->fd_select);
      now->fd_select = font->fd_select;
      font->fd_select = nullptr;
    }
    prFontDescFree(font, 1);
  }
}
