// Font descriptions: parsing and formatting the text form with the keyword
// table's words, packing and unpacking the stored form, comparing, and the
// copies to and from a printer font request. The text form's size token is a
// number in the configured decimal separator followed directly by the size
// word, so "10,5pt" reads 105 tenths when the separator is a comma.
#include "print/base/fontid.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/strtab.h"
#include "lang/values/number.h"

// Gives "" for a missing word, so both directions get by without a null check: fidFormat prints
// nothing in its place, and with no size word fidSizeToken finds no size, which makes fidParse
// return 0.
const char* fidWord(int i) {
  const char* w = strTabName(&strTabFontWords, i);
  return w ? w : "";
}

// The keyword code of a word (any case), -1 when it is not in the table.
static int fidWordCode(const char* word) {
  // An empty name reaches this point when the text starts with its size; it is answered before the
  // table is searched.
  if (!*word) return -1;
  const uint8_t* data = strTabFind(&strTabFontWords, word);
  return data ? data[0] : -1;
}

// Until the character maps are loaded, plain ASCII rules stand in for them, here and in
// fidIsDigit.
static inline int fidLower(int c) { return chrLowerMap ? chrLowerMap[c & 0xFF] : (c >= 'A' && c <= 'Z' ? c + 32 : c); }
static inline int fidIsDigit(int c) {
  return chrClassTable ? (chrClassTable[c & 0xFF] & CHR_DIGIT) != 0 : (c >= '0' && c <= '9');
}
static inline int fidIsBlank(int c) { return c == ' ' || c == '\t'; }

// x times 10, rounded with halves away from zero, cut to 16 bits.
static uint16_t fidTenths(double x) {
  double t = std::round(x * 10.0);
  // The test is written as a negated range so that a NaN fails it too and becomes 0, which
  // fidParse treats as no size.
  if (!(t > -2147483648.0 && t < 2147483648.0)) t = 0;
  return static_cast<uint16_t>(static_cast<long>(t));
}

// Returns the code stored in the record's first two bytes, not the entry's index. The comparison
// is exact, upper and lower case included.
uint16_t symSetLookup(const char* name) {
  if (!name || !symSetTable) return 0xFFFF;
  for (int i = 0; i < SYMSET_ENTRIES; ++i) {
    const uint8_t* rec = symSetTable + i * SYMSET_RECORD;
    char setName[SYMSET_NAME + 1];
    std::memcpy(setName, rec + 2, SYMSET_NAME);
    // A name may fill its 20 bytes without a terminator, so it is compared through a copy one byte
    // longer.
    setName[SYMSET_NAME] = 0;
    if (std::strcmp(setName, name) == 0) {
      // Code 1 becomes 0 so that naming the default set and naming none leave the same fi_symset,
      // which fidEqual compares as a plain number.
      uint16_t code = memGetUShort(rec);
      return code == 1 ? 0 : code;
    }
  }
  return 0xFFFF;
}

const char* symSetName(int n) {
  static char name[SYMSET_NAME + 1];
  name[0] = 0;
  if (symSetTable && n >= 0 && n < SYMSET_ENTRIES) {
    std::memcpy(name, symSetTable + n * SYMSET_RECORD + 2, SYMSET_NAME);
    name[SYMSET_NAME] = 0;
  }
  return name;
}

// ---- parsing ------------------------------------------------------------------------------

// Where the size word follows a run of digits and decimal separators at p
// directly, and a blank or the end follows it: the position after the word;
// null otherwise.
static char* fidSizeToken(char* p) {
  char* q = p;
  while (*q && (fidIsDigit(static_cast<unsigned char>(*q)) || *q == mathDecimalSep)) ++q;
  // The size word alone is not a size: at least one character must stand before it.
  if (q == p) return nullptr;
  const char* word = fidWord(FW_SIZE);
  if (!*word) return nullptr;
  // Compares without regard to case. The test of *q also stops a text that ends inside the word,
  // so "10p" is refused when the word is "pt".
  for (const char* w = word; *w; ++w, ++q)
    if (!*q || fidLower(static_cast<unsigned char>(*q)) != fidLower(static_cast<unsigned char>(*w))) return nullptr;
  // A longer word that merely starts like the size word is refused, so "10pts" stays part of the
  // name.
  return *q == 0 || *q == ' ' ? q : nullptr;
}

int fidParse(const char* text, FontId* f) {
  *f = FontId{};
  // 289 is 0x121: normal width 0x001, upright 0x020 and normal weight 0x100. The attribute words
  // below replace one group at a time.
  f->fi_flags = FI_DEFAULT;
  char buf[256];
  // The parse writes terminators into the text, so it works on a copy, cut to 255 characters; null
  // counts as an empty text.
  std::snprintf(buf, sizeof buf, "%s", text ? text : "");
  char* name = buf;
  while (fidIsBlank(*name)) ++name;
  // The size token: from the start, token by token.
  char* attrs = nullptr;
  // A size is tried at the start of each token, so a name may hold blanks: "Line Draw 12pt" gives
  // "Line Draw" and 120. When no token is a size, attrs stays null, the whole text is the name and
  // the result is 0.
  for (char* p = name; *p;) {
    if (char* after = fidSizeToken(p)) {
      // The token is ended with a NUL while its number is read. The character is put back because
      // the attribute loop starts at it.
      char save = *after;
      *after = 0;
      f->fi_size = fidTenths(mathParseNumber(p));
      *after = save;
      *p = 0;  // the name ends where the size begins
      attrs = after;
      break;
    }
    while (*p && *p != ' ') ++p;
    while (fidIsBlank(*p)) ++p;
  }
  // Cuts the blanks between name and size, which would otherwise make the later name comparisons
  // fail.
  size_t n = std::strlen(name);
  while (n && fidIsBlank(name[n - 1])) name[--n] = 0;
  if (char* slash = std::strchr(name, '/')) {
    *slash = 0;
    // An unknown symbol set leaves 0xFFFF here and does not fail the parse, whereas fidUnpack
    // turns it into 0.
    f->fi_symset = symSetLookup(slash + 1);
  }
  if (fidWordCode(name) == FW_BUILTIN) {
    // Byte 1 stands for word 0 of the table, so the built-in font is stored independently of the
    // word's spelling; fidFormat turns it back.
    f->fi_name[0] = 1;
  } else {
    // At most 31 characters; the rest of the record is zero already.
    std::memcpy(f->fi_name, name, strnlen(name, FID_NAME_MAX));
  }
  for (char* p = attrs; p && *p;) {
    while (fidIsBlank(*p)) ++p;
    if (!*p) break;
    char* end = p;
    while (*end && *end != ' ') ++end;
    char save = *end;
    *end = 0;
    for (char* c = p; *c; ++c) *c = static_cast<char>(fidLower(static_cast<unsigned char>(*c)));
    int code = fidWordCode(p);
    *end = save;
    if (code < 0) return 0;
    p = end;
    // Reads the number after a pitch or colour word and moves p behind it, so that the loop does
    // not take the number for the next attribute word.
    auto number = [&p]() {
      double v = mathParseNumber(p);
      p = const_cast<char*>(mathParseEnd ? mathParseEnd : p);
      return v;
    };
    uint16_t& fl = f->fi_flags;
    switch (code) {
      // Each weight, width and posture word clears its group first, so the last one counts: "bold
      // black" takes 0x121 to 0x421 and then to 0x821.
      case FW_BOLD: fl = static_cast<uint16_t>((fl & ~FI_WEIGHT_MASK) | FI_BOLD); break;
      case FW_BLACK: fl = static_cast<uint16_t>((fl & ~FI_WEIGHT_MASK) | FI_BLACK); break;
      case FW_MEDIUM: fl = static_cast<uint16_t>((fl & ~FI_WEIGHT_MASK) | FI_MEDIUM); break;
      case FW_CONDENSED: fl = static_cast<uint16_t>((fl & ~FI_WIDTH_MASK) | FI_CONDENSED); break;
      case FW_ELITE: fl = static_cast<uint16_t>((fl & ~FI_WIDTH_MASK) | FI_ELITE); break;
      case FW_EXPANDED: fl = static_cast<uint16_t>((fl & ~FI_WIDTH_MASK) | FI_EXPANDED); break;
      case FW_ITALIC: fl = static_cast<uint16_t>((fl & ~FI_POSTURE_MASK) | FI_ITALIC); break;
      // The two underlines exclude each other, while strike and FW_DECO4 are added to whatever
      // decoration is set.
      case FW_DUNDERLINE: fl = static_cast<uint16_t>((fl & ~FI_UNDERLINE) | FI_DUNDERLINE); break;
      case FW_UNDERLINE: fl = static_cast<uint16_t>((fl & ~FI_DUNDERLINE) | FI_UNDERLINE); break;
      case FW_STRIKE: fl |= FI_STRIKE; break;
      case FW_DECO4: fl |= FI_DECO4; break;
      case FW_PITCH1:
      case FW_PITCH2:
        // Sets one of bits 0 and 1 and clears the other. Both modes share fi_pitch, so a second
        // pitch word replaces the first one's value.
        f->fi_pitchmode = static_cast<uint16_t>(code == FW_PITCH1 ? (f->fi_pitchmode & ~2) | 1 : (f->fi_pitchmode & ~1) | 2);
        f->fi_pitch = fidTenths(number());
        break;
      // The colours are ORed in, so the two words may come in either order: colour 3 and second
      // colour 2 give 0x23.
      case FW_COLOUR: f->fi_colour |= static_cast<uint16_t>(std::lround(number())); break;
      case FW_COLOUR2: f->fi_colour |= static_cast<uint16_t>(std::lround(number()) << 4); break;
      default: break;  // the words of the selection sheets
    }
  }
  return f->fi_name[0] && f->fi_size ? 1 : 0;
}

// ---- formatting -----------------------------------------------------------------------------

const char* fidFormat(const FontId* f) {
  static char out[FID_TEXT_BUF];
  char name[FID_NAME_MAX + 1];
  // A first byte of 1 to 31 is a word number plus one, so byte 1 prints word 0.
  if (f->fi_name[0] >= 1 && f->fi_name[0] <= 31) std::snprintf(name, sizeof name, "%s", fidWord(f->fi_name[0] - 1));
  else std::snprintf(name, sizeof name, "%.31s", f->fi_name);
  char size[64];
  mathFormatG(f->fi_size / 10.0, size, 15);
  int set = f->fi_symset;
  // A symbol set written into the name takes precedence over fi_symset.
  if (char* slash = std::strchr(name, '/')) {
    *slash = 0;
    set = symSetLookup(slash + 1);
  }
  // Numbers beyond the table, among them the 0xFFFF of an unknown name, become 1 and are left out
  // of the text.
  if (set > 32) set = 1;
  int n;
  if (set == 0 || set == 1) n = std::snprintf(out, sizeof out, "%s %s%s", name, size, fidWord(FW_SIZE));
  else n = std::snprintf(out, sizeof out, "%s/%s %s%s", name, symSetName(set), size, fidWord(FW_SIZE));
  // The words appear in this order. Normal width, upright and normal weight have no row, so the
  // default flags 289 add nothing.
  static const struct {
    uint16_t bit;
    int word;
  } flagWords[] = {{FI_DECO4, FW_DECO4},         {FI_DUNDERLINE, FW_DUNDERLINE}, {FI_UNDERLINE, FW_UNDERLINE},
                   {FI_STRIKE, FW_STRIKE},       {FI_BLACK, FW_BLACK},           {FI_BOLD, FW_BOLD},
                   {FI_MEDIUM, FW_MEDIUM},       {FI_ITALIC, FW_ITALIC},         {FI_EXPANDED, FW_EXPANDED},
                   {FI_CONDENSED, FW_CONDENSED}, {FI_ELITE, FW_ELITE}};
  auto add = [&n](const char* format, const char* a, const char* b) {
    // snprintf returns the length it wanted, so after a cut n can pass the buffer's end. The test
    // then skips further words, and the size argument cannot go negative.
    if (n >= 0 && n < FID_TEXT_BUF) n += std::snprintf(out + n, static_cast<size_t>(FID_TEXT_BUF - n), format, a, b);
  };
  for (const auto& fw : flagWords)
    if (f->fi_flags & fw.bit) add(" %s%s", fidWord(fw.word), "");
  // With both mode bits set, mode 1 is written. A pitch of 0 writes the word without a number.
  if (f->fi_pitchmode & 3) {
    char pitch[64] = "";
    if (f->fi_pitch) mathFormatG(f->fi_pitch / 10.0, pitch, 10);
    add(" %s %s", fidWord(f->fi_pitchmode & 1 ? FW_PITCH1 : FW_PITCH2), pitch);
  }
  if (f->fi_colour) {
    char v[16];
    // The first colour is written even when it is 0 and just the second is set: 0x20 gives second
    // colour 2 and colour 0, which parse back to 0x20.
    if (f->fi_colour & 0xF0) {
      std::snprintf(v, sizeof v, "%u", (f->fi_colour >> 4) & 0xFu);
      add(" %s %s", fidWord(FW_COLOUR2), v);
    }
    std::snprintf(v, sizeof v, "%u", f->fi_colour & 0xFu);
    add(" %s %s", fidWord(FW_COLOUR), v);
  }
  return out;
}

// ---- the packed form --------------------------------------------------------------------------

// Offset, field: 0 size, 2 flags, 4 pitch mode, 6 spare, 8 symbol set,
// 10 colour, 12 rotation, 14 pitch, 16 the name and its terminator.
int fidPack(const FontId* f, uint8_t* out) {
  // The stored order differs from the order of FontId's fields (spare comes before symbol set and
  // colour), so the record cannot be copied in one piece.
  const uint16_t words[8] = {f->fi_size, f->fi_flags,  f->fi_pitchmode, f->fi_spare,
                             f->fi_symset, f->fi_colour, f->fi_rotation, f->fi_pitch};
  for (int i = 0; i < 8; ++i) memPutShort(out + 2 * i, words[i]);
  // Stopping at 31 characters keeps the result within FID_PACKED_MAX; "Roman" packs into 17 + 5 =
  // 22 bytes.
  size_t n = strnlen(f->fi_name, FID_NAME_MAX);
  std::memcpy(out + 16, f->fi_name, n);
  out[16 + n] = 0;
  return static_cast<int>(FID_PACKED_MIN + n);
}

int fidUnpack(FontId* f, const uint8_t* bytes, size_t size) {
  *f = FontId{};
  // 17 bytes are the eight words and an empty name's terminator. The test also keeps size - 16
  // below from wrapping around.
  if (!bytes || size < FID_PACKED_MIN) return 0;
  // Looks for the terminator in the bytes given, 32 at most, so n cannot exceed 31 and the cleared
  // record still ends the copied name.
  const void* end = std::memchr(bytes + 16, 0, size - 16 < FID_NAME_MAX + 1 ? size - 16 : FID_NAME_MAX + 1);
  if (!end) return 0;
  size_t n = static_cast<size_t>(static_cast<const uint8_t*>(end) - (bytes + 16));
  f->fi_size = memGetUShort(bytes);
  f->fi_flags = memGetUShort(bytes + 2);
  f->fi_pitchmode = memGetUShort(bytes + 4);
  f->fi_spare = memGetUShort(bytes + 6);
  f->fi_symset = memGetUShort(bytes + 8);
  f->fi_colour = memGetUShort(bytes + 10);
  f->fi_rotation = memGetUShort(bytes + 12);
  f->fi_pitch = memGetUShort(bytes + 14);
  std::memcpy(f->fi_name, bytes + 16, n);
  if (char* slash = std::strchr(f->fi_name, '/')) {
    *slash = 0;
    // The name behind the slash overrides the stored symbol-set word; an unknown one falls back to
    // the default 0.
    uint16_t set = symSetLookup(slash + 1);
    f->fi_symset = set == 0xFFFF ? 0 : set;
  }
  // n is still the stored length, before the cut at the slash, so the caller steps over every
  // byte: "Roman/Latin-1" gives 17 + 13 = 30.
  return static_cast<int>(FID_PACKED_MIN + n);
}

int fidEqual(const FontId* a, const FontId* b, int withFlags) {
  if (a->fi_size != b->fi_size || a->fi_pitchmode != b->fi_pitchmode || a->fi_colour != b->fi_colour ||
      a->fi_symset != b->fi_symset || a->fi_spare != b->fi_spare || a->fi_rotation != b->fi_rotation ||
      a->fi_pitch != b->fi_pitch)
    return 0;
  // A built-in name held as byte 1 does not equal the same word spelled out.
  if (std::strncmp(a->fi_name, b->fi_name, sizeof a->fi_name) != 0) return 0;
  return !withFlags || a->fi_flags == b->fi_flags;
}

void fidToPrFont(const FontId* f, PrFont* pf) {
  std::memcpy(pf->pf_name, f->fi_name, sizeof pf->pf_name);
  pf->pf_size = f->fi_size;
  pf->pf_flags = f->fi_flags;
  pf->pf_pitchmode = f->fi_pitchmode;
  pf->pf_colour = f->fi_colour;
  pf->pf_spare = f->fi_spare;
  pf->pf_rotation = f->fi_rotation;
  pf->pf_pitch = f->fi_pitch;
  pf->pf_symset = f->fi_symset;
}

void fidFromPrFont(FontId* f, const PrFont* pf) {
  *f = FontId{};
  std::memcpy(f->fi_name, pf->pf_name, sizeof f->fi_name);
  // pf_name can hold 32 characters without a terminator, so one is forced here.
  f->fi_name[sizeof f->fi_name - 1] = 0;
  f->fi_size = pf->pf_size;
  f->fi_flags = pf->pf_flags;
  f->fi_pitchmode = pf->pf_pitchmode;
  f->fi_colour = pf->pf_colour;
  f->fi_spare = pf->pf_spare;
  f->fi_rotation = pf->pf_rotation;
  f->fi_pitch = pf->pf_pitch;
  f->fi_symset = pf->pf_symset;
}

// ---- text width -------------------------------------------------------------------------------

unsigned prStringWidth(int mode, const uint8_t* bytes, int count, const PrFont* pf, int blankWidth, int extra) {
  long w = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c = bytes[i];
    // Five blanks of 10 dots with extra 3 come to 11 + 11 + 11 + 10 + 10 = 53. In other modes a
    // blank is measured like any character, and blankWidth and extra have no effect.
    if (mode == 8 && c == ' ') {
      w += blankWidth;
      if (extra > 0) {
        ++w;
        --extra;
      } else if (extra < 0) {
        --w;
        ++extra;
      }
    } else {
      w += pf->pf_widths ? pf->pf_widths[c] : pf->pf_advance;
    }
  }
  return static_cast<unsigned>(w);
}
