// Printer font matching over the fonts of the loaded description. A choice
// walks the fonts newest first and records the deepest level a font reached
// (name, symbol set, size, width list, posture, weight, decoration) and the
// font that reached it; when no font matches the whole request the request is
// relaxed at that level to the first value the printer offers there and
// matched again. Device data are scaled from the font's design units:
// S(v) = (v * size * dpi + 360000) / 720000 for scalable fonts of kind 2.
#include "print/base/fontmatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/sort.h"
#include "print/base/hook.h"
#include "print/base/printer.h"
#include "supervisor/keys/msgshow.h"

// Matching enters through prFontFind: depths 0 to 2 list names, symbol sets and sizes, 3 to 6
// collect the attribute bits on offer, and 7 and 8 fill the request itself. When a request fails,
// prFontChoose calls prFontFind again for the list at the failing level, changes the request and
// matches once more. These variables are shared by the nested runs, and the outermost one resets
// the two result flags. The caller frees a list or word with std::free and hands a filled request
// to prFontRelease.
int16_t prFontChanged;
// Set by fmAlloc. It tells a null result for lack of memory from one where the printer has nothing
// to offer.
int16_t prFontAllocFailed;
// Bits that bar fonts by kind (kKindMask), together with the PR_OPT_ switches tested below.
uint16_t prFontOptions;
// While positive, each fmAlloc call fails and counts it down, which exercises the out-of-memory
// paths.
int prFontFailAllocs;

int prFontResolution() { return prDesc ? prDesc->pd_hres : 0; }

namespace {

int prFontRecurse = 1;  // off while a relaxed request is matched once more
int prFontNesting;      // runs inside a run (the lists a relaxing run asks for)

// Each mask contains the one before it, so a level also checks the earlier groups. The difference
// of two neighbours is one group: 0x0FEF without 0x00EF leaves the weight bits 0x0F00.
enum : uint16_t { LEVEL3 = 0x000F, LEVEL4 = 0x00EF, LEVEL5 = 0x0FEF, LEVEL6 = 0xFFEF };
const uint16_t kLevelMask[7] = {0, 0, 0, LEVEL3, LEVEL4, LEVEL5, LEVEL6};
// Indexed by fd_kind, it gives the option bit that bars the kind: kind 3 is barred by 0x4, kind 7
// by 0x800, and kind 0 by none.
const uint16_t kKindMask[9] = {0, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x800, 0x1000};

// The memory comes back zeroed, and the code below relies on that for terminators and null
// pointers. A size of 0 still asks for one byte, so null always means failure.
void* fmAlloc(size_t n) {
  void* p = nullptr;
  if (prFontFailAllocs > 0) --prFontFailAllocs;
  else p = std::calloc(1, n ? n : 1);
  if (!p) prFontAllocFailed = 1;
  return p;
}

bool prFontUsable(const PrFont* r, const PrFontDesc* f) {
  // Fonts of kinds 2 and 6 serve any rotation; the others must have the rotation requested.
  if (f->fd_rotation != r->pf_rotation && f->fd_kind != 2 && f->fd_kind != 6) return false;
  // The test for 8 keeps the index inside the nine masks; higher kinds are not barred by kind.
  if (f->fd_kind <= 8 && (kKindMask[f->fd_kind] & prFontOptions)) return false;
  return !((prFontOptions & PR_OPT_NO_WIDTHS) && f->fd_widths);
}

// A request without a name accepts any font.
bool prNameMatch(const PrFont* r, const PrFontDesc* f) {
  return r->pf_name[0] == 0 || std::strncmp(r->pf_name, f->fd_name, sizeof f->fd_name) == 0;
}

bool prSymMatch(const PrFont* r, const PrFontDesc* f) {
  // A font of translation kind 9 carries one symbol set, which must be the one requested. Other
  // fonts serve requests for the default set, 0 or 1.
  if (f->fd_xlate_kind == 9) return f->fd_symset == r->pf_symset;
  return r->pf_symset == 0 || r->pf_symset == 1;
}

// The acceptable symbol set of a font for the size list (depth 2).
bool prSymAcceptable(const PrFont* r, const PrFontDesc* f) {
  if (f->fd_xlate_kind == 9) return f->fd_symset == r->pf_symset;
  return f->fd_symset == 0 || f->fd_symset == 1;
}

bool prSizeMatch(const PrFontDesc* f, unsigned size) {
  switch (f->fd_size_rule) {
    case PR_SIZE_ONE: return f->fd_sizes[0] == size;
    case PR_SIZE_RANGE: {
      // Lowest size, highest size and step: with 60, 240 and 5 a size of 105 fits (45 is a
      // multiple of 5) and 107 does not. A step of 0 accepts just the lowest size and avoids a
      // division by zero.
      unsigned lo = f->fd_sizes[0], hi = f->fd_sizes[1], step = f->fd_sizes[2];
      if (size < lo || size > hi) return false;
      return step ? (size - lo) % step == 0 : size == lo;
    }
    case PR_SIZE_LIST:
      // The list ends at its count in fd_sizes[2] or at the first 0, whichever comes first.
      for (int i = 0; f->fd_size_list && i < f->fd_sizes[2] && f->fd_size_list[i]; ++i)
        if (f->fd_size_list[i] == size) return true;
      return false;
    default: return false;
  }
}

const PrAttrList& prAttrList(const PrFontDesc* f, unsigned widthBits) {
  switch (widthBits) {
    case 2: return f->fd_attr2;
    case 4: return f->fd_attr4;
    case 8: return f->fd_attr8;
    // Normal width, no width bit and mixed width bits share the first list.
    default: return f->fd_attr1;
  }
}

bool prSlants(const PrFontDesc* f) {
  return (f->fd_kind == 5 || f->fd_kind == 6) && !(prFontOptions & PR_OPT_NO_SLANT);
}

// Whether the font's list for the request's width mode holds a word with every
// bit of (flags & mask); collecting, the wanted bits of every such word go into
// *result. A slanting font offers italic wherever posture bits are wanted.
int prAttrMatch(uint16_t flags, const PrFontDesc* f, uint16_t mask, int collect, uint16_t* result, uint16_t wanted) {
  uint16_t d = flags & mask;
  const PrAttrList& l = prAttrList(f, d & 0xF);
  const bool slant = prSlants(f);
  int matched = 0;
  if (l.al_value && l.al_first) {
    for (unsigned i = 0; i < l.al_count; ++i) {
      // al_first counts from 1, so 3 means fd_words[2]. The next test stops a list that runs past
      // the font's words.
      unsigned at = l.al_first - 1u + i;
      if (at >= f->fd_nwords) break;
      uint16_t stored = f->fd_words[at];
      uint16_t a = stored;
      // A font that can be slanted counts as italic when italic is wanted: flags 0x441 against the
      // word 0x421 match, because the word is read as 0x461.
      if (slant && (d & 0x40)) a |= 0x40;
      // Every requested bit under the mask must be in the word; extra bits in the word do no harm.
      if ((d & ~(a & mask)) != 0) continue;
      matched = 1;
      if (!collect) return 1;
      *result = static_cast<uint16_t>(*result | (wanted & stored));
    }
  }
  // Offers italic even when no listed word matched, since the slant does not come from the font's
  // words.
  if ((wanted & 0xE0) && slant) {
    if (collect) *result = static_cast<uint16_t>(*result | 0x40);
    matched = 1;
  }
  return matched;
}

long prScaleS(const PrFont* r, const PrFontDesc* f, long v, long res) {
  // Zero, fonts without a size range and kinds 7 and 8 keep their stored values; for kind 8
  // prPerThousand does the conversion later.
  if (v == 0 || f->fd_size_rule != PR_SIZE_RANGE || f->fd_kind == 7 || f->fd_kind == 8) return v;
  // 510 units at 12 points (120) and 300 dpi: 18360000 + 360000 over 720000 gives 26, so 25.5 is
  // rounded up.
  if (f->fd_kind == 2) return (v * r->pf_size * res + 360000) / 720000;
  long em = static_cast<long>(f->fd_vmetrics[3]) - f->fd_em_base;
  if (em <= 0) return v;  // a font without a design em is not scaled
  // Computes twice the value, adds one and halves, which rounds positive values to the nearest
  // dot: 510 units of an em of 1000 at size 120 and 300 dpi give 51, then 26.
  return ((2 * v * r->pf_size * res) / (em * 720) + 1) / 2;
}

long prScaleW(const PrFont* r, long v) {
  const PrinterDesc* d = prDesc;
  // The first width bit that applies decides, so elite wins over the others and turns 30 dots into
  // 25. A zero denominator in the printer's data skips that ratio.
  if (r->pf_flags & 0x2) return v * 5 / 6;
  if ((r->pf_flags & 0x4) && d->pd_cond_den) return v * d->pd_cond_num / d->pd_cond_den;
  if ((r->pf_flags & 0x8) && d->pd_exp_den) return v * d->pd_exp_num / d->pd_exp_den;
  return v;
}

uint16_t prPerThousand(const PrFont* r, long v) {
  // With size 120 and v 600 the result is 200; a zero width stays 0 and avoids the division.
  return static_cast<uint16_t>(v ? static_cast<long>(r->pf_size) * 1000 / v : 0);
}

// Limits instead of wrapping, so a huge measure keeps its sign.
int16_t prWord(long v) { return static_cast<int16_t>(std::clamp(v, -32768L, 32767L)); }

// sortShell hands over the array's elements themselves, here the text pointers.
int prCompareText(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Depth 0: the distinct names of the usable fonts, sorted.
void* prListNames(PrFont* r, int* count) {
  // The names in the list point into the font descriptions, so the caller frees the array alone
  // and must not use it after the description is gone.
  int n = 0, cap = 0;
  const char** names = nullptr;
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) {
    if (!prFontUsable(r, f)) continue;
    bool seen = false;
    for (int i = 0; i < n && !seen; ++i) seen = std::strncmp(names[i], f->fd_name, sizeof f->fd_name) == 0;
    if (seen) continue;
    if (n == cap) {
      const char** grown = static_cast<const char**>(fmAlloc((cap + 25) * sizeof(char*)));
      if (!grown) {
        std::free(names);
        *count = 1;
        return nullptr;
      }
      if (n) std::memcpy(grown, names, n * sizeof(char*));
      std::free(names);
      names = grown;
      cap += 25;
    }
    names[n++] = f->fd_name;
  }
  if (!n) return nullptr;
  sortShell(const_cast<void**>(reinterpret_cast<const void**>(names)), n, prCompareText);
  *count = n;
  return names;
}

// Depth 1: the names of the symbol sets of the usable fonts of the name.
void* prListSymSets(PrFont* r, int* count) {
  // One block: the pointers, then a name of each table entry.
  const size_t names = SYMSET_ENTRIES * sizeof(char*);
  // Pointers and texts share the block, so a single std::free of the list releases both.
  char** list = static_cast<char**>(fmAlloc(names + SYMSET_ENTRIES * (SYMSET_NAME + 1)));
  if (!list) {
    *count = 1;
    return nullptr;
  }
  char* text = reinterpret_cast<char*>(list) + names;
  bool have[SYMSET_ENTRIES] = {};
  int n = 0;
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) {
    if (!prFontUsable(r, f) || std::strncmp(r->pf_name, f->fd_name, sizeof f->fd_name) != 0) continue;
    unsigned set = f->fd_symset;
    if (set == 0xFFFF) continue;
    // Sets 0 and 1 both mean the default and are listed once, under entry 0.
    if (set == 1) set = 0;
    if (set >= SYMSET_ENTRIES || have[set]) continue;
    have[set] = true;
    // The text places are filled in the order found; sorting moves just the pointers.
    char* name = text + n * (SYMSET_NAME + 1);
    if (symSetTable) std::memcpy(name, symSetTable + set * SYMSET_RECORD + 2, SYMSET_NAME);
    name[SYMSET_NAME] = 0;
    list[n++] = name;
  }
  if (!n) {
    std::free(list);
    return nullptr;
  }
  sortShell(reinterpret_cast<void**>(list), n, prCompareText);
  *count = n;
  return list;
}

// Depth 2: the sizes offered for the name, ascending.
void* prListSizes(PrFont* r, int* count) {
  if (!r->pf_name[0]) return nullptr;
  int n = 0, cap = 0;
  uint16_t* sizes = nullptr;
  // False means that memory ran out; a size already present counts as success.
  auto add = [&](uint16_t s) {
    for (int i = 0; i < n; ++i)
      if (sizes[i] == s) return true;
    if (n == cap) {
      uint16_t* grown = static_cast<uint16_t*>(fmAlloc((cap + 25) * sizeof(uint16_t)));
      if (!grown) return false;
      if (n) std::memcpy(grown, sizes, n * sizeof(uint16_t));
      std::free(sizes);
      sizes = grown;
      cap += 25;
    }
    sizes[n++] = s;
    return true;
  };
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) {
    if (!prFontUsable(r, f) || std::strncmp(r->pf_name, f->fd_name, sizeof f->fd_name) != 0) continue;
    if (!prSymAcceptable(r, f)) continue;
    bool ok = true;
    // A scalable font ends the search: what was collected is dropped and the list becomes the
    // whole points from 1 to 100, as 10, 20 up to 1000 tenths.
    if (f->fd_size_rule == PR_SIZE_RANGE) {
      std::free(sizes);
      sizes = static_cast<uint16_t*>(fmAlloc(100 * sizeof(uint16_t)));
      // Leaves the loop with sizes null, so the memory test after it reports the failure.
      if (!sizes) break;
      for (int i = 0; i < 100; ++i) sizes[i] = static_cast<uint16_t>(10 * (i + 1));
      *count = 100;
      return sizes;
    }
    if (f->fd_size_rule == PR_SIZE_ONE) ok = add(f->fd_sizes[0]);
    if (f->fd_size_rule == PR_SIZE_LIST)
      for (int i = 0; ok && f->fd_size_list && i < f->fd_sizes[2] && f->fd_size_list[i]; ++i) ok = add(f->fd_size_list[i]);
    if (!ok) {
      std::free(sizes);
      *count = 1;
      return nullptr;
    }
  }
  if (!sizes) {
    if (prFontAllocFailed) *count = 1;
    return nullptr;
  }
  // The ascending order is needed by the relaxing code in prFontChoose, which takes the first size
  // not below the request and uses the last one as a fallback.
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
      for (int j = i - gap; j >= 0 && sizes[j] > sizes[j + gap]; j -= gap) std::swap(sizes[j], sizes[j + gap]);
  *count = n;
  return sizes;
}

// A new counted text of up to 255 bytes (fmAlloc), or null.
CStr* prCStrJoin(const uint8_t* bytes, size_t n) {
  if (n > 255) n = 255;
  // Two extra bytes: the length in front and a zero behind, which lets the bytes be read as a C
  // string as well.
  CStr* s = static_cast<CStr*>(fmAlloc(n + 2));
  if (!s) return nullptr;
  s[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(s + 1, bytes, n);
  return s;
}

// The select pair of a scalable font of kind 8 at the request's size: its own
// select text, the first scale text, the size ("12.0") and the second scale
// text; the deselect text copied whole.
PrStrPair* prScaledSeq(const PrFont* r, const PrFontDesc* f) {
  uint8_t buf[1024];
  size_t n = 0;
  auto put = [&](const CStr* s) {
    // Stops at the end of buf; prCStrJoin then keeps at most 255 bytes of the joined text.
    for (int i = 0; s && i < s[0] && n < sizeof buf; ++i) buf[n++] = s[1 + i];
  };
  put(f->fd_select ? f->fd_select->ps_on : nullptr);
  put(prDesc->pd_scale_cmd ? prDesc->pd_scale_cmd->ps_on : nullptr);
  char size[16];
  int len = std::snprintf(size, sizeof size, "%.1f", r->pf_size / 10.0);
  for (int i = 0; i < len && n < sizeof buf; ++i) buf[n++] = static_cast<uint8_t>(size[i]);
  put(prDesc->pd_scale_cmd ? prDesc->pd_scale_cmd->ps_off : nullptr);
  PrStrPair* pair = static_cast<PrStrPair*>(fmAlloc(sizeof(PrStrPair)));
  if (!pair) return nullptr;
  pair->ps_on = prCStrJoin(buf, n);
  const CStr* off = f->fd_select ? f->fd_select->ps_off : nullptr;
  if (off) pair->ps_off = prCStrJoin(off + 1, off[0]);
  // Either both texts exist or the whole pair is given back. The pair was allocated zeroed, so
  // freeing a text that was never made is harmless.
  if (!pair->ps_on || (off && !pair->ps_off)) {
    std::free(pair->ps_on);
    std::free(pair->ps_off);
    std::free(pair);
    return nullptr;
  }
  return pair;
}

// Fills the request from the chosen font; 0 when memory ran out.
int prFontFill(PrFont* r, const PrFontDesc* f, int depth) {
  // The file's name as text: the counted string's bytes, which end in a NUL.
  r->pf_file = f->fd_file ? reinterpret_cast<char*>(f->fd_file + 1) : nullptr;
  std::memcpy(r->pf_name, f->fd_name, sizeof r->pf_name);
  r->pf_xlate = static_cast<int16_t>(f->fd_xlate_kind);
  // Set for translation kind 8 alone; otherwise the pointer keeps what the request held.
  if (f->fd_xlate_kind == 8) r->pf_charstr = f->fd_xlat;
  r->pf_symset = f->fd_xlate_kind == 9 ? f->fd_symset : 0;
  r->pf_kind = f->fd_kind;
  r->pf_orient = static_cast<int16_t>(f->fd_orient);
  r->pf_copied = static_cast<int16_t>(f->fd_em_base);
  // Rotated text runs along the other axis, so the two resolutions change places: rh serves
  // widths, rv heights and line positions.
  const long rh = r->pf_rotation ? prDesc->pd_vres : prDesc->pd_hres;
  const long rv = r->pf_rotation ? prDesc->pd_hres : prDesc->pd_vres;
  // For kind 7 the measures already in the request are left as they are.
  if (f->fd_kind != 7) {
    long cell = prScaleW(r, prScaleS(r, f, f->fd_cell, rh));
    long advance = prScaleW(r, prScaleS(r, f, f->fd_advance, rh));
    r->pf_cellwidth = f->fd_kind == 8 ? prPerThousand(r, cell) : static_cast<uint16_t>(cell);
    r->pf_advance = f->fd_kind == 8 ? prPerThousand(r, advance) : static_cast<uint16_t>(advance);
    r->pf_baseline = prWord(prScaleS(r, f, f->fd_vmetrics[0], rv));
    for (int i = 0; i < 5; ++i) r->pf_measures[i] = prWord(prScaleS(r, f, f->fd_vmetrics[1 + i], rv));
    r->pf_measure6 = prWord(prScaleS(r, f, f->fd_vmeasure, rv));
    r->pf_ul_thick = prWord(prScaleS(r, f, f->fd_ul_thick, rv));
    r->pf_ul_pos = prWord(prScaleS(r, f, f->fd_ul_pos, rv));
    r->pf_dul_thick = prWord(prScaleS(r, f, f->fd_dul_thick, rv));
    r->pf_dul_pos1 = prWord(prScaleS(r, f, f->fd_dul_pos1, rv));
    r->pf_dul_pos2 = prWord(prScaleS(r, f, f->fd_dul_pos2, rv));
    r->pf_strike_thick = prWord(prScaleS(r, f, f->fd_strike_thick, rv));
    r->pf_strike_pos = prWord(prScaleS(r, f, f->fd_strike_pos, rv));
  }
  if (f->fd_kind == 8) {
    // This pair belongs to the request and prFontRelease frees it. In the other branch pf_seq
    // borrows the font's own pair, which must not be freed through the request.
    PrStrPair* seq = prScaledSeq(r, f);
    if (!seq) return 0;
    r->pf_seq = seq;
  } else {
    r->pf_seq = f->fd_select;
  }
  // A rule line that is missing or scaled down to nothing still gets one dot.
  if (r->pf_ul_thick == 0) r->pf_ul_thick = 1;
  if (r->pf_dul_thick == 0) r->pf_dul_thick = 1;
  if (r->pf_strike_thick == 0) r->pf_strike_thick = 1;
  r->pf_widths = nullptr;
  // Depth 8 does the same match without a width table, so prStringWidth falls back to pf_advance.
  if (depth == 7 && f->fd_widths) {
    const bool own = f->fd_kind == 2 || f->fd_kind == 6 || f->fd_kind == 7 || f->fd_kind == 8;
    if ((f->fd_size_rule == PR_SIZE_RANGE && f->fd_kind != 7) || own) {
      // A table of the request's own: scaled for a range font; a plain copy
      // for the kinds whose table prFontRelease frees.
      PrWidthTable* t = static_cast<PrWidthTable*>(fmAlloc(sizeof(PrWidthTable)));
      if (!t) {
        // The caller sees just a failure and will not release the request, so the pair made above
        // is freed here.
        if (f->fd_kind == 8) {
          prStrPairFree(static_cast<PrStrPair*>(r->pf_seq));
          r->pf_seq = nullptr;
        }
        return 0;
      }
      t->wt_uses = 1;
      const bool scale = f->fd_size_rule == PR_SIZE_RANGE && f->fd_kind != 7;
      for (int c = 0; c < 256; ++c) {
        long w = f->fd_widths->wt_widths[c];
        if (w && scale) {
          w = prScaleW(r, prScaleS(r, f, w, prDesc->pd_hres));
          if (f->fd_kind == 8) w = prPerThousand(r, w);
          // A character that has a width keeps at least one dot at small sizes, while a stored
          // width of 0 stays 0.
          w = std::max(1L, w);
        }
        t->wt_widths[c] = prWord(w);
      }
      r->pf_widths = t->wt_widths;
    } else {
      // Borrowed from the font description; prFontRelease does not free the table for these kinds.
      r->pf_widths = const_cast<int16_t*>(f->fd_widths->wt_widths);
    }
  }
  return 1;
}

// Depths 3 to 8.
void* prFontChoose(PrFont* r, int depth, int* count) {
  uint16_t* word = nullptr;
  if (depth <= 6) {
    // Depths 3 to 6 answer with one allocated word of attribute bits, which the caller frees.
    word = static_cast<uint16_t*>(fmAlloc(sizeof(uint16_t)));
    if (!word) {
      *count = 1;
      return nullptr;
    }
    *count = 1;
  }
  if (!r->pf_name[0]) prFontChanged = 1;
  // 120 tenths is 12 points. The font map below applies at exactly this size, so the default must
  // be set first.
  if (!r->pf_size) r->pf_size = 120;
  if (r->pf_size == 120 && r->pf_name[0] == 1 && !(prFontOptions & PR_OPT_NO_MAP))
    prFontChanged = static_cast<int16_t>(prFontMapApply(r));
  // level is the furthest any font has come and never falls. It says what to relax: level 2 means
  // that name and symbol set matched but no size did.
  int level = 0;
  const PrFontDesc* best = nullptr;
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) {
    if (!prFontUsable(r, f) || !prNameMatch(r, f)) continue;
    if (level < 2) level = 1, best = f;
    if (!prSymMatch(r, f)) continue;
    if (level < 3) level = 2, best = f;
    if (!prSizeMatch(f, r->pf_size)) continue;
    if (level < 4) level = 3, best = f;
    // For the width list it is enough that name, symbol set and size fit; each width mode with a
    // list of its own adds its bit.
    if (depth == 3) {
      if (f->fd_attr1.al_value) *word |= 1;
      if (f->fd_attr2.al_value) *word |= 2;
      if (f->fd_attr4.al_value) *word |= 4;
      if (f->fd_attr8.al_value) *word |= 8;
      continue;
    }
    if (!prAttrList(f, r->pf_flags & 0xF).al_value) continue;
    if (level < 4) level = 4, best = f;
    bool all = true;
    for (int k = 4; k <= 6; ++k) {
      // Groups before the depth must match and the group at the depth is collected. At depth 5 a
      // font has to match width and posture under 0x00EF and then adds its weight bits 0x0F00 to
      // the word.
      if (k < depth) {
        if (!prAttrMatch(r->pf_flags, f, kLevelMask[k], 0, nullptr, 0)) {
          all = false;
          break;
        }
        if (level <= k) level = k + 1, best = f;
      } else if (k == depth) {
        prAttrMatch(r->pf_flags, f, kLevelMask[k - 1], 1, word,
                    static_cast<uint16_t>(kLevelMask[k] & ~kLevelMask[k - 1]));
        all = false;
        break;
      }
    }
    if (all) {
      // For a named font the walk goes on, so among several full matches the last in the list
      // wins.
      best = f;
      if (!r->pf_name[0]) break;  // no name: the first full match wins
    }
  }
  if (depth <= 6) {
    // No font got as far as the group asked for, so there is nothing to offer; count 0 sets this
    // apart from a lack of memory.
    if (level < depth) {
      std::free(word);
      *count = 0;
      return nullptr;
    }
    return word;
  }
  *count = 0;
  if (level < 6) {
    // Relax the request level by level to what the printer offers.
    if (!prFontRecurse) return nullptr;
    // Level n failed because of group n, and depth n lists what is offered for that group. The
    // later groups are checked as well, since a changed name or size can take away what they asked
    // for.
    for (; level < 6; ++level) {
      // Each empty group gets its normal value before attributes are compared: flags of 0x400
      // become 0x421.
      if (level >= 2) {
        if (!r->pf_size) r->pf_size = 120;
        if (!(r->pf_flags & 0x000F)) r->pf_flags |= 0x1;
        if (!(r->pf_flags & 0x00E0)) r->pf_flags |= 0x20;
        if (!(r->pf_flags & 0x0F00)) r->pf_flags |= 0x100;
      }
      int n = 0;
      void* offered = prFontFind(r, level, &n);
      if (!offered) {
        *count = prFontAllocFailed ? 1 : 0;
        return nullptr;
      }
      prFontChanged = 1;
      bool none = false;
      switch (level) {
        case 0:
          std::memset(r->pf_name, 0, sizeof r->pf_name);
          // The names are sorted, so the alphabetically first one replaces a name the printer does
          // not have.
          std::strncpy(r->pf_name, static_cast<const char**>(offered)[0], sizeof r->pf_name - 1);
          break;
        case 1: {
          uint16_t code = symSetLookup(static_cast<const char**>(offered)[0]);
          r->pf_symset = code == 0xFFFF ? 0 : code;
          break;
        }
        case 2: {
          const uint16_t* sizes = static_cast<const uint16_t*>(offered);
          // Takes the next larger size, or the largest when none is: with 80, 120 and 240 on
          // offer, 100 becomes 120 and 300 becomes 240.
          uint16_t pick = sizes[n - 1];
          for (int i = 0; i < n; ++i)
            if (sizes[i] >= r->pf_size) {
              pick = sizes[i];
              break;
            }
          r->pf_size = pick;
          break;
        }
        case 3:
        case 4: {
          uint16_t bits = *static_cast<const uint16_t*>(offered);
          const uint16_t mask = level == 3 ? 0x000F : 0x00E0;
          const uint16_t first = level == 3 ? 0x1 : 0x20, last = level == 3 ? 0x8 : 0x80;
          // A value the printer offers is kept. Otherwise the lowest bit offered replaces the
          // group, so an offer of 0xC gives condensed, 0x4.
          if (!(r->pf_flags & bits & mask)) {
            uint16_t pick = 0;
            for (uint16_t b = first; b <= last && !pick; b = static_cast<uint16_t>(b << 1))
              if (bits & b) pick = b;
            if (!pick) none = true;
            else r->pf_flags = static_cast<uint16_t>((r->pf_flags & ~mask) | pick);
          }
          break;
        }
        case 5: {
          uint16_t bits = *static_cast<const uint16_t*>(offered);
          uint16_t weight = r->pf_flags & 0x0F00;
          if ((r->pf_flags & bits & 0x0F00) != weight) {
            uint16_t pick = 0;
            // Black falls back to bold first, so it does not end up at normal weight when both are
            // offered.
            if ((weight & 0x800) && (bits & 0x400)) pick = 0x400;
            for (uint16_t b = 0x100; b <= 0x800 && !pick; b = static_cast<uint16_t>(b << 1))
              if (bits & b) pick = b;
            if (!pick) none = true;
            else r->pf_flags = static_cast<uint16_t>((r->pf_flags & ~0x0F00) | pick);
          }
          break;
        }
        default: break;
      }
      std::free(offered);
      if (none) {
        msgError(PR_MSG_NO_ATTR);
        return nullptr;
      }
      if (level == 5) {
        // The relaxed request gets a single retry. With the flag off, a second failure returns
        // null instead of relaxing endlessly.
        prFontRecurse = 0;
        void* again = prFontFind(r, depth, count);
        prFontRecurse = 1;
        // Set again because the nested run may have overwritten it with the result of the font
        // map.
        prFontChanged = 1;
        return again;
      }
    }
    return nullptr;
  }
  // A request that fails on decoration alone stops at level 6 and ends here, without being
  // relaxed.
  if (level < 7 || !best) return nullptr;
  if (!prFontFill(r, best, depth)) {
    *count = 1;
    return nullptr;
  }
  *count = 1;
  // The result is the caller's own request, now filled in: it goes to prFontRelease, not to
  // std::free.
  return r;
}

}  // namespace

const char* prFontDisplayName(const char* name) {
  // Bytes 0 to 3 are not readable names, so they and a null name show the built-in font's word.
  if (name && static_cast<unsigned char>(name[0]) > 3) return name;
  return fidWord(FW_BUILTIN);
}

void* prFontFind(PrFont* r, int depth, int* count) {
  // The outermost run alone clears the flags; a nested one would wipe out what the relaxing run
  // has recorded.
  if (prFontNesting == 0) {
    prFontChanged = 0;
    prFontAllocFailed = 0;
  }
  if (count) *count = 0;
  if (!prDesc || !r || !count || depth < 0 || depth > 8) return nullptr;
  const int16_t changed = prFontChanged;
  ++prFontNesting;
  void* result;
  switch (depth) {
    case 0: result = prListNames(r, count); break;
    case 1: result = prListSymSets(r, count); break;
    case 2: result = prListSizes(r, count); break;
    default: result = prFontChoose(r, depth, count); break;
  }
  --prFontNesting;
  if (prFontNesting > 0 && depth <= 6) prFontChanged = changed;  // a list asked for leaves the flag alone
  return result;
}

int prFontRelease(PrFont* r) {
  if (!r) return 0;
  // Must list the same kinds as own in prFontFill, which gives these a table of their own. pf_kind
  // has to come from a match, as it decides what is freed.
  if (r->pf_kind == 2 || r->pf_kind == 6 || r->pf_kind == 7 || r->pf_kind == 8) {
    std::free(r->pf_widths);  // the table's widths are its first member
    r->pf_widths = nullptr;
  }
  if (r->pf_kind == 8 && r->pf_seq) {
    prStrPairFree(static_cast<PrStrPair*>(r->pf_seq));
    r->pf_seq = nullptr;
  }
  return r->pf_kind;
}

void prSlotSetFont(const PrFont* request) {
  if (!prDesc || !request || request->pf_slot >= PR_SLOTS) return;
  PrFont*& slot = prDesc->pd_slots[request->pf_slot];
  if (slot) {
    // The current font is forgotten before its record is freed, so prCurFont never points at freed
    // memory.
    if (prCurFont == slot) prCurFont = nullptr;
    prFontRelease(slot);
    std::free(slot);
    slot = nullptr;
  }
  PrFont copy = *request;
  copy.pf_colour &= 0xF;
  // The copy must not share the request's tables; the match gives it its own.
  copy.pf_widths = nullptr;
  copy.pf_seq = nullptr;
  int n = 0;
  // Without a match the slot stays empty, as its old font is already gone.
  if (!prFontFind(&copy, 7, &n)) return;
  PrFont* kept = static_cast<PrFont*>(fmAlloc(sizeof(PrFont)));
  if (!kept) {
    prFontRelease(&copy);
    return;
  }
  *kept = copy;
  // The table now owns the record and what it points to, until the slot is set again.
  slot = kept;
}

// ---------------------------------------------------------------------------
// The font map

PrFont prFontMap[PR_FONT_MAP_SLOTS];
// The width bits for which the map is in use; 0 switches it off.
uint16_t prFontMapMask;

int prFontMapApply(PrFont* r) {
  if (!prFontMapMask || !r || r->pf_size != 120 || r->pf_name[0] != 1) return 0;
  const unsigned w = r->pf_flags & 0xF;
  if (!(w & prFontMapMask)) return 0;
  // Slot 0 serves normal width and mixed width bits, 1 elite, 2 condensed and 3 expanded.
  int slot = w == 2 ? 1 : w == 4 ? 2 : w == 8 ? 3 : 0;
  // The whole request is replaced by the mapped font, so the caller's slot number is carried
  // across.
  const uint16_t keep = r->pf_slot;
  *r = prFontMap[slot];
  r->pf_slot = keep;
  return 1;
}
