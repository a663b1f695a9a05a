// The import of earlier-format documents and the word processor's own cipher.
// The file is read whole (deciphered from its check block on when it has a
// password), walked once for the tab positions its text uses and once to
// convert it; every length, count, column and font byte is checked against
// what was read and what the document can hold before it is used, so a
// damaged file ends with 2252 (or 2253, 2170, 34826, 34943), never with a read
// or write outside a buffer. A password typed here keys the document's cipher
// through the salted derivation for its next save; no key bytes are kept.
#include "wp/files/docearly.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "print/base/fontid.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/prompts/password.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/files/docfile.h"
#include "wp/model/docio.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"

// ---- the cipher ------------------------------------------------------------------------
// Set-up mixes the first four characters into one byte; the second state is a
// fixed permutation of the first (an odd multiplier is a bijection of the
// bytes); the check byte folds both.
namespace {
uint8_t cryptMix(uint8_t h, uint8_t c) {
  const uint8_t x = static_cast<uint8_t>((h ^ c) * 0x1D + 0x47);
  return static_cast<uint8_t>((x << 3) | (x >> 5));
}
uint8_t cryptPerm(uint8_t x) { return static_cast<uint8_t>(x * 0xA7 + 0x3B); }
}  // namespace

int wpCryptKey(const char* password, WpCrypt* st) {
  uint8_t h = 0x6B;
  int ended = !password;
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = ended ? 0 : static_cast<uint8_t>(password[i]);
    if (!c) ended = 1;
    h = cryptMix(h, c);
  }
  st->s1 = h;
  st->s2 = cryptPerm(h);
  const int check = (st->s1 * 5 + (st->s2 ^ 0x5C)) & 0xFF;
  return check ? check : 1;
}

// A running double sum: state 1 adds the plain byte, state 2 adds state 1.
void wpCryptEncode(WpCrypt* st, uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    st->s1 = static_cast<uint8_t>(st->s1 + bytes[i]);
    st->s2 = static_cast<uint8_t>(st->s2 + st->s1);
    bytes[i] = st->s2;
  }
}

void wpCryptDecode(WpCrypt* st, uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    const uint8_t s1 = static_cast<uint8_t>(c - st->s2);
    bytes[i] = static_cast<uint8_t>(s1 - st->s1);
    st->s1 = s1;
    st->s2 = c;
  }
}

// ---- the import ------------------------------------------------------------------------
namespace {

[[noreturn]] void efail(int code) { throw WpIoAbort{code}; }

enum : int {
  EARLY_FILE_MAX = 4 << 20,   // the most the import holds in memory (documents of this format are far smaller)
  EARLY_TEXT_LIMIT = 151,     // a header or footer text with its 0
  EARLY_SUMMARY_LIMIT = 65,   // a summary text with its 0
  EARLY_NOTE_TEXTS = 10,
  EARLY_NOTE_LIMIT = 75,      // a footnote line with its 0
  EARLY_GRAPH = 529,          // graph record bytes
  EARLY_GRAPH_DATA = 521,     // its data bytes, from byte 4
  EARLY_CONVERTED = 154,      // a converted header or footer text
  EARLY_RULERS_MAX = 4096,    // distinct rulers one document may bring
  EARLY_COLS = 256,
};

// Base fonts 0..12: the style word of each before the pitch is applied.
const uint16_t kEarlyFontStyle[WP_EARLY_FONTS] = {289, 321, 289, 289, 4385, 289, 289, 289, 289, 321, 289, 289, 289};
// Header byte 75: the stored language choice 0..5 as the document's language.
const uint8_t kEarlyLanguage[6] = {1, 2, 7, 3, 1, 6};

// The bytes of the file with a read position; every read is bounded.
struct EarlyIn {
  std::vector<uint8_t> data;
  size_t pos = 0;
  const uint8_t* need(size_t n) {
    if (data.size() - pos < n) efail(WP_MSG_DAMAGED);
    const uint8_t* p = data.data() + pos;
    pos += n;
    return p;
  }
  int byte() { return *need(1); }
  int word() { return memGetUShort(need(2)); }
  int peek() const { return pos < data.size() ? data[pos] : -1; }
};

// The columns of a ruler region: kind 1 or 2 by column (0: none).
using EarlyCols = std::vector<uint8_t>;

struct EarlyLoader : WpLineOut {
  EarlyIn in;
  WpDocRec* doc = nullptr;
  int version = 0;
  int pitch = 10;
  int lineH = 240;
  int pwCheck = 0;
  int posCode = 0;     // where the page number of an early document stands (0: none)
  int pageFlag = 0;    // header byte 54: the first converted text carries the page number
  int alignFlag = 0;   // header byte 66
  int hadSummary = 0;
  size_t textStart = 0;
  EarlyCols defCols = EarlyCols(EARLY_COLS, 0);
  uint8_t fontDone[WP_EARLY_FONTS] = {};
  // Ruler regions found by the first walk: the stops each adds to the default
  // columns, in region order (a region is numbered by the page breaks before it).
  struct RegionStop {
    size_t region;
    uint16_t stop;  // column | kind << 8
  };
  std::vector<RegionStop> regionStops;
  // The template every new line copies.
  uint16_t tFlags = 0, tFmt = 1, tLeft = 0, tRight = 0;
  WpFmtRec pend{};
  int pendWaiting = 0;
  int hanging = 0;
  int16_t indentBefore = 0;
  int curFont = 0;
  int x = 0;
  // Pages, notes, graphs.
  int pageNum = 1;
  int pageCount = 1;
  int nextNote = 1;
  int graphCount = 0;
  WpGraphRec* graph = nullptr;
  int graphLeft = 0;

  int cols(int c) const { return wpUnitsToTwips(c, pitch); }
  int signedCols(int c) const { return c < 0 ? -cols(-c) : cols(c); }

  // ---- records before the text ----
  void readFile(FileRec* file) {
    if (!fileSeek(0, file)) efail(WP_MSG_READ);
    uint8_t block[4096];
    for (;;) {
      if (!fileRead(sizeof block, block, file) && fileStatus != FST_END) efail(WP_MSG_READ);
      const size_t got = fileCount > 0 ? static_cast<size_t>(fileCount) : 0;
      if (!got) break;
      if (in.data.size() + got > EARLY_FILE_MAX) efail(WP_MSG_LOAD_MEMORY);
      in.data.insert(in.data.end(), block, block + got);
    }
  }

  // A text list of count texts, each at most limit bytes with its 0, filling L exactly.
  std::vector<std::string> textList(int count, int limit) {
    const int total = in.word();
    const uint8_t* p = in.need(static_cast<size_t>(total));
    std::vector<std::string> texts;
    int at = 0;
    for (int i = 0; i < count; ++i) {
      const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p + at, 0, static_cast<size_t>(total - at)));
      if (!z) efail(WP_MSG_DAMAGED);
      const int len = static_cast<int>(z - (p + at));
      if (len + 1 > limit) efail(WP_MSG_DAMAGED);
      texts.emplace_back(reinterpret_cast<const char*>(p + at), static_cast<size_t>(len));
      at += len + 1;
    }
    if (at != total) efail(WP_MSG_DAMAGED);
    return texts;
  }

  // Record 254: five summary texts, dropped (the user is told when there were any).
  void summary() {
    in.need(1);
    const size_t at = in.pos;
    textList(5, EARLY_SUMMARY_LIMIT);
    hadSummary = 1;
    if (memGetUShort(in.data.data() + at) > 5) msgInfof("%s", msgGetText(WP_MSG_SUMMARY, nullptr));
  }

  static char* owned(const std::string& s) {
    if (s.empty()) return nullptr;
    char* t = wpStrDup(s.c_str());
    if (!t) efail(WP_MSG_LOAD_MEMORY);
    return t;
  }

  // Header and footer texts of an early document use '%' letters of message 80.
  static char letter(int n) {
    const char* m = msgGetText(80, nullptr);
    return m && static_cast<int>(std::strlen(m)) > n ? m[n] : 0;
  }
  // The field that shows the page number, aligned as the position code says
  // (codes 1..5 stand in the footer, 6..10 in the header).
  std::string pageText() const {
    static const int kAlign[11] = {0, 0, 5, 6, 5, 0, 5, 0, 6, 5, 0};  // 0 left, else the letter's index
    std::string s;
    if (kAlign[posCode] && letter(kAlign[posCode])) s += std::string("%") + letter(kAlign[posCode]);
    if (letter(0)) s += std::string("%") + letter(0);
    return s;
  }
  // One old text: '%' doubled, the alignment and page-number fields added as
  // the flags say, room permitting within the converted length.
  std::string convertText(const std::string& old, int withPage) const {
    std::string s;
    auto add = [&s](const std::string& bit) {
      if (s.size() + bit.size() <= EARLY_CONVERTED) s += bit;
    };
    if (old.empty() && !withPage) return s;
    if (alignFlag && letter(6)) add(std::string("%") + letter(6));
    for (char c : old) add(c == '%' ? "%%" : std::string(1, c));
    if (withPage && letter(5) && letter(1)) add(std::string("%") + letter(5) + "%" + letter(1));
    return s;
  }
  // Record 225 (first) or 226: the group's texts into the section's texts base..base+9.
  void textGroup(WpSectRec& s, int base, int option) {
    const std::vector<std::string> old = textList(version < 10 ? 3 : 10, EARLY_TEXT_LIMIT);
    std::string lines[10];
    if (version >= 10) {
      for (int i = 0; i < 10; ++i) lines[i] = old[static_cast<size_t>(i)];
    } else {
      int k = 0;
      if (base == 0 && posCode >= 6) lines[k++] = pageText();
      for (size_t i = 0; i < old.size(); ++i) {
        if (base != 0 && old[i].empty()) continue;
        if (k < 5) lines[k++] = convertText(old[i], base == 0 && i == 0 && pageFlag);
      }
      if (base != 0 && posCode >= 1 && posCode <= 5 && k + 1 < 5) lines[k + 1] = pageText();
      if (option & 0x10)
        for (int i = 0; i < 5; ++i) lines[5 + i] = lines[i];
    }
    for (int i = 0; i < 10; ++i) {
      std::free(s.texts[base + i]);
      s.texts[base + i] = owned(lines[i]);
    }
  }

  // The 88-byte header (the bytes not listed are not read):
  //   0 0x80 | 1 above 85 | 2 2 or 99 | 3 version 2..98 | 4 password check byte (0 none)
  //   5 text colour | 7 frame colour | 10..43 17 u16 tab bits of columns 1..131
  //   48 footnote placing | 49 left edge | 50 right edge less 1 | 51 alignment | 52 spacing (lines)
  //   53 date style | 54 page-number style (early: less 1; also the first text's page field)
  //   55 rule style | 56 footer gap | 57 mirrored margins | 58 header gap (early: the page
  //   number's place, 0..10) | 59 first page | 60, 61 left and right margin (columns)
  //   62, 63 top and bottom margin (lines) | 64 page width (columns) | 65 page length (lines)
  //   66 align the early texts | 67 line height 1: 240 twips, else 180 | 68 pitch 1: 10, 2: 12, else 17
  //   71 s16 first-line indent (version 4 on) | 73, 74 second and first text group options
  //   75 language choice, 77 hyphenated lines in a row (version 5 on) | 86 u16 checksum
  void header() {
    const uint8_t* h = in.need(WP_EARLY_HEAD);
    if (h[0] != 0x80 || h[1] <= 85 || (h[2] != 2 && h[2] != 99)) efail(WP_MSG_DAMAGED);
    version = h[3];
    if (version < 2 || version > 98) efail(WP_MSG_EARLIER);
    uint16_t sum = version > 6 ? 0xFFFF : 0;
    for (int i = 2; i <= 85; ++i) sum = static_cast<uint16_t>(sum + h[i]);
    if (static_cast<uint16_t>(sum + memGetUShort(h + 86)) != 0) efail(WP_MSG_DAMAGED);
    pitch = h[68] == 1 ? 10 : h[68] == 2 ? 12 : 17;
    lineH = h[67] == 1 ? 240 : 180;
    pwCheck = h[4];
    doc->dc_attrText = h[5];
    doc->dc_attrMark = static_cast<int16_t>(((h[5] & 0x0F) << 4) | (h[5] >> 4));
    doc->dc_attrFrame = h[7];
    // Tab bits: column c owns bits 0x4000 >> 2(c mod 8) (kind 1) and 0x8000 >> 2(c mod 8) (kind 2) of word c / 8.
    for (int c = 1; c <= 131; ++c) {
      const int w = memGetUShort(h + 10 + 2 * (c / 8));
      const int shift = 2 * (c % 8);
      defCols[static_cast<size_t>(c)] = (w & (0x4000 >> shift)) ? 1 : (w & (0x8000 >> shift)) ? 2 : 0;
    }
    if (h[48]) {
      doc->dc_pageWordA = 3;
    } else {
      doc->dc_pageWordA = 1;
      doc->dc_pageWordB = 1;
    }
    WpFmtRec f = lineFormat(h[50], h[49], h[51], h[52], version >= 4 ? memGetShort(h + 71) : 0);
    doc->dc_defPitch = static_cast<uint16_t>(pitch);
    doc->dc_defLeft = f.fm_left;
    doc->dc_defRight = f.fm_right;
    doc->dc_defAlign = f.fm_align;
    doc->dc_defSpacing = f.fm_spacing;
    doc->dc_defIndent = f.fm_indent;
    doc->dc_tableGap = 720;
    doc->dc_opts.op_paraNumRestart = doc->dc_opts.op_paraNumStyle = doc->dc_opts.op_paraNumSep = 2;
    doc->dc_keepLines = 1;
    doc->dc_kind = 0;
    if (version >= 5) {
      doc->dc_lingWordA = h[75] < 6 ? kEarlyLanguage[h[75]] : 1;
      doc->dc_lingWordB = h[77];
    }
    // Section 1.
    WpSectRec s{};
    struct TextsGuard {
      WpSectRec* s;
      ~TextsGuard() { wpPageFmtFreeTexts(s); }
    } guard{&s};
    const int setting = h[54] + (version < 10 ? 1 : 0);
    pageFlag = h[54] != 0;
    s.pageNumStyle = static_cast<int16_t>(setting < 1 ? 1 : setting < 3 ? setting : 2);
    s.dateStyle = h[53];
    s.ruleStyle = h[55];
    s.ftrGap = h[56];
    s.mirrorMargins = h[57];
    if (version >= 10) {
      s.hdrGap = h[58];
    } else {
      if (h[58] > 10) efail(WP_MSG_DAMAGED);
      posCode = h[58];
      s.hdrGap = 1;
    }
    s.startPage = h[59];
    int top = h[62], bottom = h[63];
    // The page number's own two lines come out of the margin it stands in.
    if (posCode >= 6) {
      if (top >= 2) top -= 2;
      else posCode = 0;
    } else if (posCode >= 1) {
      if (bottom >= 2) bottom -= 2;
      else posCode = 0;
    }
    const int pageLines = h[65];
    int width = cols(h[64]);
    if (width == 8 * 1440) width = 8 * 1440 + 720;
    const int left = cols(h[60]), right = cols(h[61]);
    if (!pageLines || top + bottom >= pageLines || pageLines * lineH > 0xFFFF || top * lineH > 0x7FFF ||
        bottom * lineH > 0x7FFF)
      efail(WP_MSG_DAMAGED);
    if (!width || left + right >= width || left > 0x7FFF || right > 0x7FFF) efail(WP_MSG_DAMAGED);
    s.leftMargin = s.leftMarginEven = static_cast<int16_t>(left);
    s.rightMargin = s.rightMarginEven = static_cast<int16_t>(right);
    s.topMargin = static_cast<int16_t>(top * lineH);
    s.bottomMargin = static_cast<int16_t>(bottom * lineH);
    s.pageWidth = static_cast<uint16_t>(width);
    s.pageHeight = static_cast<uint16_t>(pageLines * lineH);
    s.lineDensity = h[67] == 1 ? 1 : 2;
    alignFlag = h[66];
    if (version >= 4) {
      s.ftrMode = h[73];
      s.hdrMode = h[74];
    }
    s.paper.pp_bin = 0;
    s.paper.pp_orient = PAPER_PORTRAIT;
    s.paper.pp_width = width / 1440.0;
    s.paper.pp_height = s.pageHeight / 1440.0;
    paperDispatch(5, &s.paper, nullptr);
    // Records 225 and 226: the two groups of header and footer texts.
    if (in.byte() != 225) efail(WP_MSG_DAMAGED);
    textGroup(s, 0, s.hdrMode);
    if (in.byte() != 226) efail(WP_MSG_DAMAGED);
    textGroup(s, 10, s.ftrMode);
    if (wpPageFmtAdd(&s, doc) != 1) efail(WP_MSG_LOAD_MEMORY);
    uint8_t* pb = doc->dc_head->ln_text->ck_text + 3;
    memPutShort(pb + PB_SECT_INDEX, 1);
    memPutShort(pb + PB_SECT_NUM, 1);
    memPutShort(pb + PB_FLAGS, PB_F_SECTION);
    pageNum = s.startPage;
    memPutShort(pb + PB_PAGE, pageNum);
    memPutShort(pb + PB_NOTE, 1);
    doc->dc_firstSect = 1;
    doc->dc_noteFont = 3;
  }

  // A line format from its column values: right edge less 1, left edge,
  // alignment, spacing in whole lines, first-line indent (sign kept). A first
  // line that would start before the page or not before the right edge
  // clears the left edge and the indent.
  WpFmtRec lineFormat(int rightLess1, int left, int align, int lines, int indent) const {
    WpFmtRec f{};
    f.fm_right = static_cast<uint16_t>(cols(rightLess1 + 1));
    f.fm_left = static_cast<uint16_t>(cols(left));
    f.fm_indent = static_cast<int16_t>(signedCols(indent < -255 ? -255 : indent > 255 ? 255 : indent));
    f.fm_pitch = static_cast<uint16_t>(pitch);
    f.fm_align = static_cast<uint8_t>(align <= 3 ? align : 1);
    f.fm_spacing = static_cast<uint8_t>(2 * (lines < 1 ? 1 : lines > 15 ? 15 : lines));
    firstLineInside(f);
    return f;
  }

  // A first line that would start before the page or not before the right
  // edge clears the left edge and the indent: the rule the document reader
  // applies to every format it reads, so it holds for every format this
  // import makes, also after a hanging indent or its end changed one.
  static void firstLineInside(WpFmtRec& f) {
    const int first = f.fm_left + f.fm_indent;
    if (first < 0 || first >= f.fm_right) {
      f.fm_left = 0;
      f.fm_indent = 0;
    }
  }

  // The password of a protected document: its check byte must be the
  // header's and the check block must decipher to a mark header, the first
  // four characters and a 0. Three tries; a cancel or the third wrong one
  // ends the load without a further message.
  void password() {
    const size_t at = in.pos;
    in.need(WP_EARLY_CHECK);
    for (int attempt = 0; attempt < 3; ++attempt) {
      char text[PW_TYPED_MAX + 1];
      uint8_t key[PW_KEY];
      const int done = enPasswordEntry(key, PW_MSG_ASK, text);
      pwWipe(key, sizeof key);
      int ok = 0;
      if (done) {
        WpCrypt st;
        if (wpCryptKey(text, &st) == pwCheck) {
          uint8_t b[WP_EARLY_CHECK];
          std::memcpy(b, in.data.data() + at, sizeof b);
          wpCryptDecode(&st, b, sizeof b);
          uint8_t four[4] = {};
          for (int i = 0; i < 4 && text[i]; ++i) four[i] = static_cast<uint8_t>(text[i]);
          ok = b[0] == TK_MARK && b[1] == 5 && std::memcmp(b + 2, four, 4) == 0 && b[6] == 0;
          pwWipe(b, sizeof b);
        }
      }
      if (ok) {
        WpCrypt st;
        wpCryptKey(text, &st);
        wpCryptDecode(&st, in.data.data() + at, in.data.size() - at);
        // The next save enciphers the document under this password, keyed
        // through the salted derivation.
        CipherCtx c{};
        const int set = enPasswordSet(&c, text);
        pwWipe(text, sizeof text);
        if (!set) efail(WP_MSG_LOAD_MEMORY);
        c.routine = enCipher;
        c.mode = 0;
        c.routine(&c);
        doc->dc_cipher = c;
        pwCheckFromKey(c.key, c.salt, doc->dc_pwCheck, sizeof doc->dc_pwCheck);
        pwWipe(&c, sizeof c);
        in.pos = at + WP_EARLY_CHECK;
        return;
      }
      pwWipe(text, sizeof text);
      if (!done) efail(-1);
      msgError(WP_MSG_PASSWORD);
    }
    efail(-1);
  }

  // ---- fonts ----
  void defineFont(int n) {
    FontId d{};
    d.fi_size = 120;
    int style = kEarlyFontStyle[n];
    if (pitch == 12) style = (style & ~1) + 2;
    else if (pitch == 17) style = (style & ~1) + 4;
    d.fi_flags = static_cast<uint16_t>(style);
    if (n >= 5 && n <= 10) {
      std::snprintf(d.fi_name, sizeof d.fi_name, "%s", msgGetText(187 + n, nullptr));
    } else {
      d.fi_name[0] = 1;
    }
    if (n == 2) d.fi_pitchmode = 2;
    if (n == 3) d.fi_pitchmode = 1;
    int got = wpFontSlotMake(&d, doc, n, 0);
    if (got == -1) got = wpFontSlotMake(&d, doc, n, 1);
    if (got == -2) efail(WP_MSG_LOAD_MEMORY);
    if (got != n) efail(WP_MSG_FONT_SLOT);
    fontDone[n] = 1;
  }

  // ---- the token walk ----
  // Bytes of a token's payload that the first walk steps over (-1 for the
  // codes a sound document never holds); records with their own lengths are
  // read where they are met.
  static int payload(int t, int version) {
    switch (t) {
      case 241: case 242: case 247: case 250: case 251: case 255: return 1;
      case 244: case 245: return version >= 4 ? 5 : 3;
      case 246: case 248: return 3;
      case 249: return 1;
      case 253: return EARLY_GRAPH;
      case 225: case 226: case 243: case 252: case 254: return -1;
      default: return 0;
    }
  }

  // A run of characters: at most WP_EARLY_RUN in a row.
  const uint8_t* charRun(int* n) {
    const size_t start = in.pos - 1;
    while (in.peek() > 0 && in.peek() < 224) in.pos++;
    *n = static_cast<int>(in.pos - start);
    if (*n > WP_EARLY_RUN) efail(WP_MSG_DAMAGED);
    return in.data.data() + start;
  }

  void skipRecord(int t) {
    if (t == 224) {
      in.need(static_cast<size_t>(in.word()));
    } else if (t == 227) {
      footnoteTexts(nullptr);
    } else {
      const int n = payload(t, version);
      if (n < 0) efail(WP_MSG_DAMAGED);
      in.need(static_cast<size_t>(n));
    }
  }

  // First walk: the tab positions (242, kind 1) and positions (249, kind 2)
  // of each page region. A page break opens a region that starts from the
  // default columns and collects from the next paragraph end on.
  void scanRulers() {
    regionStops.clear();
    size_t collect = 0, count = 0;
    long opened = -1;
    std::vector<uint8_t> kinds(EARLY_COLS, 0);  // the collecting region's added kinds
    for (;;) {
      const int t = in.byte();
      if (t == 0) break;
      if (t < 224) {
        int n;
        charRun(&n);
        continue;
      }
      if (t == 235 || t == 238) {
        opened = static_cast<long>(++count);
      } else if (t == 239) {
        if (opened >= 0) {
          collect = static_cast<size_t>(opened);
          opened = -1;
          std::fill(kinds.begin(), kinds.end(), 0);
        }
      } else if (t == 242 || t == 249) {
        const int c = in.byte();
        const int kind = t == 242 ? 1 : 2;
        if (c && kinds[static_cast<size_t>(c)] != 1 && defCols[static_cast<size_t>(c)] != 1 &&
            kinds[static_cast<size_t>(c)] != kind) {
          kinds[static_cast<size_t>(c)] = static_cast<uint8_t>(kind);
          regionStops.push_back({collect, static_cast<uint16_t>(c | kind << 8)});
        }
      } else {
        skipRecord(t);
      }
    }
  }

  // The ruler of a region: the default columns with the region's stops, an
  // equal ruler of the document when there is one.
  int regionRuler(size_t n) {
    EarlyCols c = defCols;
    size_t lo = 0, hi = regionStops.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (regionStops[mid].region < n) lo = mid + 1;
      else hi = mid;
    }
    for (size_t i = lo; i < regionStops.size() && regionStops[i].region == n; ++i) {
      const size_t col = regionStops[i].stop & 0xFF;
      const int kind = regionStops[i].stop >> 8;
      if (kind == 1 || c[col] != 1) c[col] = static_cast<uint8_t>(kind);
    }
    int count = 0;
    for (int i = 1; i < EARLY_COLS; ++i) count += c[static_cast<size_t>(i)] != 0;
    WpRulerRec* r = static_cast<WpRulerRec*>(wpAlloc(wpRulerSize(count)));
    if (!r) efail(WP_MSG_LOAD_MEMORY);
    r->rl_count = static_cast<uint16_t>(count);
    int k = 0;
    for (int i = 1; i < EARLY_COLS; ++i) {
      if (!c[static_cast<size_t>(i)]) continue;
      r->rl_stops[k].rs_kind = c[static_cast<size_t>(i)];
      r->rl_stops[k].rs_pos = static_cast<uint16_t>(cols(i));
      ++k;
    }
    int at = wpRulerFind(r, doc);
    if (at) {
      std::free(r);
      return at;
    }
    if (doc->dc_rulerCount >= EARLY_RULERS_MAX || !(at = wpRulerAdd(r, doc, 0))) {
      std::free(r);
      efail(WP_MSG_LOAD_MEMORY);
    }
    return at;
  }

  // ---- line output ----
  const WpFmtRec* fmtAt(int n) const { return n > 0 && n < doc->dc_fmtCount ? doc->dc_fmts[n] : nullptr; }
  int charWidth(int c) const {
    const WpFontSlot* s = doc->dc_fonts[curFont];
    if (!s) return 0;
    return s->fs_widths ? s->fs_widths[c & 0xFF] : s->fs_fixed;
  }

  WpLineNode* newLineAfter(WpLineNode* after, int paraStart) {
    WpLineNode* n = wpNodeNewAfter(after);
    if (!n) efail(WP_MSG_LOAD_MEMORY);
    n->ln_flags = static_cast<uint16_t>((tFlags & ~(LN_PARA_FIRST | LN_PARA_END)) | (paraStart ? LN_PARA_FIRST : 0));
    n->ln_fmt = tFmt;
    n->ln_right = tRight;
    const WpFmtRec* f = fmtAt(tFmt);
    const int left = paraStart && f ? tLeft + f->fm_indent : tLeft;
    n->ln_left = static_cast<uint16_t>(left < 0 ? 0 : left);
    n->ln_font = static_cast<uint8_t>(curFont);
    return n;
  }

  void applyFormat() {
    pendWaiting = 0;
    firstLineInside(pend);
    int idx = wpFmtFind(&pend, doc);
    if (!idx) idx = wpFmtAdd(&pend, doc);
    if (!idx) efail(WP_MSG_LOAD_MEMORY);
    tFmt = line->ln_fmt = static_cast<uint16_t>(idx);
    tLeft = pend.fm_left;
    tRight = line->ln_right = pend.fm_right;
    line->ln_left = static_cast<uint16_t>((line->ln_flags & LN_PARA_FIRST) ? pend.fm_left + pend.fm_indent : pend.fm_left);
    if (!out.size() && !line->ln_text) x = line->ln_left;
  }
  void formatArrived() {
    if (line->ln_flags & LN_PARA_FIRST) applyFormat();
    else pendWaiting = 1;
  }
  void useRuler(int ruler) {
    if (ruler == pend.fm_ruler) return;
    pend.fm_ruler = static_cast<uint16_t>(ruler);
    formatArrived();
  }

  void endLine(int paraEnd) {
    if (!out.empty() || line->ln_text) put1(TK_EOL);
    flush();
    if (paraEnd) line->ln_flags |= LN_PARA_END;
    if (graph && graphLeft > 0) {
      const WpFmtRec* f = fmtAt(line->ln_fmt);
      graphLeft -= f && f->fm_spacing ? f->fm_spacing : 2;
      if (graphLeft <= 0) {
        graph = nullptr;
        tFlags &= static_cast<uint16_t>(~LN_GRAPH_ANY);
      }
    }
    line = newLineAfter(line, paraEnd);
    if (paraEnd && pendWaiting) applyFormat();
    if (graph && graphLeft > 0) {
      uint8_t g[4];
      memPutShort(g, graph->gr_number);
      // The line index counts half lines from the graph's first line.
      memPutShort(g + 2, static_cast<int16_t>(graph->gr_height - graphLeft + 1));
      putGraphRef(g);
    }
    x = line->ln_left;
  }

  void pageBreak(int hard) {
    WpLineNode* n = wpNodeNewBefore(line);
    if (!n) efail(WP_MSG_LOAD_MEMORY);
    n->ln_fmt = tFmt;
    n->ln_right = tRight;
    n->ln_kind = hard ? LK_PAGE_HARD : LK_PAGE_SOFT;
    if (hard) doc->dc_optBits |= WP_OPT_PAGEBREAKS;
    uint8_t* pb = wpMarkChunkNew(n, PB_MARK_SIZE, MK_HEADER);
    if (!pb) efail(WP_MSG_LOAD_MEMORY);
    if (doc->dc_pageWordB && doc->dc_pageWordA == 1) nextNote = 1;
    memPutShort(pb + PB_SECT_INDEX, 1);
    memPutShort(pb + PB_SECT_NUM, pageCount);
    memPutShort(pb + PB_PAGE, ++pageNum);
    memPutShort(pb + PB_NOTE, nextNote);
  }

  // Record 227 (k, two bytes, L, k texts of at most 75 bytes each): the
  // texts checked; with note, kept as its texts.
  void footnoteTexts(WpNoteRec* note) {
    const int k = in.byte();
    in.need(2);
    if (k > EARLY_NOTE_TEXTS) efail(WP_MSG_DAMAGED);
    const int total = in.word();
    const uint8_t* p = in.need(static_cast<size_t>(total));
    int at = 0;
    for (int i = 0; i < k; ++i) {
      const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p + at, 0, static_cast<size_t>(total - at)));
      if (!z || z - (p + at) + 1 > EARLY_NOTE_LIMIT) efail(WP_MSG_DAMAGED);
      at += static_cast<int>(z - (p + at)) + 1;
    }
    if (at != total) efail(WP_MSG_DAMAGED);
    if (!note) return;
    note->nr_count = static_cast<uint16_t>(k);
    if (total) {
      note->nr_texts = static_cast<char*>(wpAlloc(static_cast<size_t>(total)));
      if (!note->nr_texts) efail(WP_MSG_LOAD_MEMORY);
      std::memcpy(note->nr_texts, p, static_cast<size_t>(total));
    }
  }
  // A footnote goes to the end of the document's list, numbered in file order.
  void footnote() {
    WpNoteRec* n = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
    if (!n) efail(WP_MSG_LOAD_MEMORY);
    WpNoteRec** tail = &doc->dc_notes;
    while (*tail) tail = &(*tail)->nr_next;
    *tail = n;  // owned by the document from here, also when the texts fail
    footnoteTexts(n);
    n->nr_key = static_cast<uint16_t>(wpNoteNextNum(doc));
    if (!n->nr_key) efail(WP_MSG_DAMAGED);
  }

  // Tabs 226 to each kind-1 stop after x up to the position: at least one for
  // a tab to a column, none for a position with no stop before it.
  void tabsTo(int target, int atLeastOne) {
    const WpFmtRec* f = fmtAt(line->ln_fmt);
    const WpRulerRec* r = f && f->fm_ruler > 0 && f->fm_ruler < doc->dc_rulerCount ? doc->dc_rulers[f->fm_ruler] : nullptr;
    int tabs = 0;
    for (int i = 0; r && i < r->rl_count; ++i) {
      const WpRulerStop& s = r->rl_stops[i];
      if ((s.rs_kind & 1) && s.rs_pos > x && s.rs_pos <= target) {
        put1(TK_TAB);
        ++tabs;
        x = s.rs_pos;
      }
    }
    if (!tabs && atLeastOne) put1(TK_TAB);
    if (atLeastOne && target > x) x = target;
  }

  // Record 248: a mark of a three-byte name, put right after the first shown
  // code of the visible line before the current one (in a line without text,
  // after a new line end; with no line before, at the current place).
  void markRecord() {
    const uint8_t* p = in.need(3);
    char name[WP_MARK_NAME] = {};
    for (int i = 0; i < 3 && p[i]; ++i) name[i] = static_cast<char>(p[i]);
    if (!name[0]) efail(WP_MSG_DAMAGED);
    WpLineNode* target = line->ln_prev;
    while (target != doc->dc_head && ((target->ln_kind & LK_PAGE_ANY) || (target->ln_flags & LN_CODELINE)))
      target = target->ln_prev;
    if (target == doc->dc_head) target = line;
    WpMarkRec* m = wpMarkRecNew(doc, name, target);
    if (!m) efail(WP_MSG_LOAD_MEMORY);
    target->ln_flags |= LN_HAS_MARKREC;
    uint8_t code[9] = {TK_MARK, 4, MK_NAMED, 0, 0, 0, 0, 4, TK_MARK};
    memPutLong(code + 3, static_cast<int32_t>(m->mk_id));
    if (target == line) {
      put(code, 9);
      return;
    }
    if (!target->ln_text) {
      WpTextChunk* ck = wpChunkAppend(target, 10);
      if (!ck) efail(WP_MSG_LOAD_MEMORY);
      ck->ck_text[0] = TK_EOL;
      std::memcpy(ck->ck_text + 1, code, 9);
      return;
    }
    for (WpTextChunk* ck = target->ln_text; ck; ck = ck->ck_next) {
      for (int off = 0; off < ck->ck_len;) {
        const uint8_t* c = ck->ck_text + off;
        const int len = wpCodeLen(c);
        if (*c == TK_CODE || *c == TK_MARK || *c == TK_FILL || off + len > ck->ck_len) {
          off += len;
          continue;
        }
        const int at = wpIsLineEnd(*c) ? off : off + len;
        if (!wpChunkInsert(target, ck, at, code, 9)) efail(WP_MSG_LOAD_MEMORY);
        return;
      }
    }
    // Only codes that show nothing: the mark goes at the line's end.
    WpTextChunk* ck = wpChunkAppend(target, 9);
    if (!ck) efail(WP_MSG_LOAD_MEMORY);
    std::memcpy(ck->ck_text, code, 9);
  }

  // Record 253: a graph area, kept as the document's graph record.
  void graphRecord() {
    const uint8_t* p = in.need(EARLY_GRAPH);
    const int width = cols(p[1]);
    const int textLeft = cols(p[527]), textRight = cols(p[528]);
    int spanLeft = 0, spanRight = 0;  // the graph's own span beside the text
    if (p[0]) {
      if (p[3]) {
        spanLeft = textLeft - width;
        spanRight = textLeft - cols(3);
      } else {
        spanLeft = textRight + cols(3);
        spanRight = textRight + width;
      }
      if (spanLeft < 0 || spanRight < 0 || spanRight > 0xFFFF) efail(WP_MSG_DAMAGED);
    }
    WpGraphRec* g = static_cast<WpGraphRec*>(wpAlloc(sizeof(WpGraphRec)));
    if (!g) efail(WP_MSG_LOAD_MEMORY);
    g->gr_number = static_cast<uint16_t>(++graphCount);
    g->gr_placement = p[0];
    g->gr_width = static_cast<uint16_t>(width);
    g->gr_height = static_cast<uint16_t>(2 * p[2]);
    g->gr_side = p[3];
    const size_t keep = EARLY_GRAPH_DATA < FILE_PATH_MAX - 1 ? EARLY_GRAPH_DATA : FILE_PATH_MAX - 1;
    std::memcpy(g->gr_file, p + 4, keep);
    g->gr_file[keep] = 0;
    g->gr_textLeft = static_cast<uint16_t>(textLeft);
    g->gr_textRight = static_cast<uint16_t>(textRight);
    g->gr_graphLeft = static_cast<uint16_t>(spanLeft);
    g->gr_graphRight = static_cast<uint16_t>(spanRight);
    g->gr_next = doc->dc_graphs;
    doc->dc_graphs = g;
    uint8_t m[4];
    memPutShort(m, g->gr_number);
    if (g->gr_placement == 0) {
      // The graph's line holds its mark alone, and a document does not begin
      // with one: what came before it ends its line first.
      if (!out.empty() || line->ln_text || line->ln_prev == doc->dc_head) endLine(0);
      line->ln_flags |= LN_GRAPH;
      memPutShort(m + 2, g->gr_height);
      putGraphRef(m);
      endLine((line->ln_flags & LN_PARA_FIRST) != 0);
      return;
    }
    graph = g;
    graphLeft = g->gr_height;
    const uint16_t side = g->gr_side ? LN_GRAPH_SIDE1 : LN_GRAPH_SIDE2;
    line->ln_flags |= side;
    tFlags = static_cast<uint16_t>((tFlags & ~LN_GRAPH_ANY) | side);
    memPutShort(m + 2, 1);
    putGraphRef(m);
  }

  void font(int f) {
    const int base = f & ~WP_FONT_STYLES;
    if (base >= WP_EARLY_FONTS) efail(WP_MSG_DAMAGED);
    if (!fontDone[base]) defineFont(base);
    if (f != base) {
      const int r = wpFontVariantIn(f, doc);
      if (r != 1) efail(r == 0 ? WP_MSG_LOAD_MEMORY : WP_MSG_FONT_SLOT);
    }
    putCode(C1_FONT, curFont);
    curFont = f;
    putCode(C1_FONT, curFont);
  }

  // Second walk: the conversion. Tokens (codes below 224 are characters, at
  // most 511 in a run):
  //   0 end | 224 L, L bytes: skipped | 227 footnote record | 228..231 blank and 0..3
  //   justification blanks | 250 n: blank and n more | 232 paragraph end beside a graph
  //   233 soft hyphen | 234 soft hyphen inside a line | 235, 238 page break (made,
  //   typed) | 236, 237 field marks | 239 paragraph end | 240 line end | 241 f font
  //   242 c tab to a column | 244, 245 line format (applied, held) | 246 a b c footnote
  //   reference | 247 c hanging indent | 248 n n n mark | 249 c 251 w position
  //   251 w width | 253 graph record | 255 c literal | 225, 226, 243, 252, 254 damaged
  void body() {
    const WpFmtRec* def = fmtAt(1);
    pend = *def;
    tFmt = 1;
    tLeft = def->fm_left;
    tRight = def->fm_right;
    line = newLineAfter(doc->dc_head, 1);
    x = line->ln_left;
    useRuler(regionRuler(0));
    // The first line names its start font, as every loaded document's does.
    putCode(C1_FONT, 0);
    putCode(C1_FONT, 0);
    size_t regionAt = 0, regionCount = 0;
    long opened = -1;
    for (;;) {
      if (wpCtx.cx_abort) efail(WP_MSG_LOAD_MEMORY);
      const int t = in.byte();
      if (t == 0) break;
      if (t < 224) {
        int n;
        const uint8_t* p = charRun(&n);
        put(p, n);
        for (int i = 0; i < n; ++i) x += charWidth(p[i]);
        continue;
      }
      switch (t) {
        case 224: in.need(static_cast<size_t>(in.word())); break;  // skipped
        case 227: footnote(); break;
        case 228: case 229: case 230: case 231: case 250: {
          const int more = t == 250 ? in.byte() : t - 228;
          put1(TK_BLANK);
          for (int i = 0; i < more; ++i) put1(TK_JUSTBLANK);
          x += (more + 1) * charWidth(' ');
          break;
        }
        case 232:  // ends a paragraph beside a graph, single-spaced
          if (graph && graph->gr_placement) {
            pend.fm_spacing = 2;
            formatArrived();
            endLine(1);
          }
          break;
        case 233: put1(TK_SOFTHYPHEN); line->ln_flags |= LN_HAS_SOFTHYPHEN; x += charWidth('-'); break;
        case 234: put1(TK_SOFTHYPHEN_IN); break;
        case 235: case 238:
          pageBreak(t == 238);
          opened = static_cast<long>(++regionCount);
          break;
        case 236: put1(TK_FIELD_OPEN); line->ln_flags |= LN_HAS_FIELD; break;
        case 237: put1(TK_FIELD_CLOSE); break;
        case 239:
          if (hanging) {
            hanging = 0;
            pend.fm_indent = indentBefore;
            pendWaiting = 1;
          }
          if (opened >= 0) {
            regionAt = static_cast<size_t>(opened);
            opened = -1;
            const int r = regionRuler(regionAt);
            if (r != pend.fm_ruler) {
              pend.fm_ruler = static_cast<uint16_t>(r);
              pendWaiting = 1;
            }
          }
          endLine(1);
          break;
        case 240: endLine(0); break;
        case 241: font(in.byte()); break;
        case 242: tabsTo(cols(in.byte()), 1); break;
        case 244: case 245: {
          const uint8_t* p = in.need(version >= 4 ? 5 : 3);
          WpFmtRec f = lineFormat(p[0], p[1], p[2] & 0x0F, p[2] >> 4, version >= 4 ? memGetShort(p + 3) : 0);
          f.fm_ruler = pend.fm_ruler;
          pend = f;
          if (t == 244) formatArrived();
          break;
        }
        case 246: {
          const uint8_t* p = in.need(3);
          uint8_t m[6];
          memPutShort(m, p[1]);
          memPutShort(m + 2, p[0]);
          memPutShort(m + 4, p[2]);
          putMark(MK_NOTE, m, 6);
          line->ln_flags |= LN_HAS_NOTE;
          char digits[8];
          const int n = std::snprintf(digits, sizeof digits, "%d", p[1]);
          for (int i = 0; i < n; ++i) x += charWidth(digits[i]);
          nextNote = p[1] + 1;
          break;
        }
        case 247: {  // hanging indent to a column until the paragraph ends
          const int at = cols(in.byte());
          if (!hanging) indentBefore = pend.fm_indent;
          hanging = 1;
          pend.fm_indent = static_cast<int16_t>(-(at < pend.fm_left ? at : pend.fm_left));
          // Like every format, from a paragraph's start: the lines of a
          // paragraph share one format, as a saved document keeps them.
          formatArrived();
          break;
        }
        case 248: markRecord(); break;
        case 249: {  // position: tabs up to the column, then the position mark
          const int target = cols(in.byte());
          if (in.byte() != 251) efail(WP_MSG_DAMAGED);
          in.byte();
          tabsTo(target, 0);
          const int gap = target - x > 0 ? target - x : 0;
          uint8_t m[6] = {};
          memPutShort(m, target);
          memPutShort(m + 2, gap);
          m[4] = 249;
          putMark(MK_POSITION, m, 6);
          if (target > x) x = target;
          break;
        }
        case 251: {
          const int w = cols(in.byte());
          uint8_t m[6] = {};
          memPutShort(m, w);
          memPutShort(m + 2, w);
          m[4] = 251;
          putMark(MK_POSITION, m, 6);
          x += w;
          break;
        }
        case 253: graphRecord(); break;
        case 255: putCode(C1_LITERAL, in.byte()); x += charWidth(' '); break;
        default: efail(WP_MSG_DAMAGED);  // 225, 226, 243, 252, 254: a damaged document
      }
    }
    // The last line ends the document.
    put1(TK_EOD);
    flush();
    line->ln_flags |= LN_PARA_END;
  }

  // Every footnote reference must name a footnote record of the file: a
  // document that refers to a missing one could not be saved.
  void checkNoteKeys() const {
    for (const WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
      if (!(l->ln_flags & LN_HAS_NOTE)) continue;
      for (const WpTextChunk* ck = l->ln_text; ck; ck = ck->ck_next) {
        for (int off = 0; off < ck->ck_len; off += wpCodeLen(ck->ck_text + off)) {
          const uint8_t* c = ck->ck_text + off;
          if (*c != TK_MARK || c[2] != MK_NOTE) continue;
          const int key = memGetUShort(c + 7);
          const WpNoteRec* n = doc->dc_notes;
          while (n && n->nr_key != key) n = n->nr_next;
          if (!n) efail(WP_MSG_DAMAGED);
        }
      }
    }
  }

  // Early documents may name two marks alike: walking newest first, every
  // older mark of a name already met gets 2, 3 ... appended, so the mark
  // read last keeps the plain name.
  void uniqueMarkNames() {
    std::unordered_map<std::string, int> seen;
    for (WpMarkRec* m = doc->dc_marks; m; m = m->mk_next) {
      int& count = seen[m->mk_name];
      if (count++ == 0) continue;
      // A name has at most eight characters: the number always fits, the
      // stem gives up what the digits need.
      char digits[12];
      const int nd = std::snprintf(digits, sizeof digits, "%d", count);
      const int room = 8 - nd;
      char name[WP_MARK_NAME] = {};
      const int stem = std::min(room, static_cast<int>(strnlen(m->mk_name, WP_MARK_NAME)));
      std::memcpy(name, m->mk_name, static_cast<size_t>(stem > 0 ? stem : 0));
      std::memcpy(name + (stem > 0 ? stem : 0), digits, static_cast<size_t>(nd));
      std::memcpy(m->mk_name, name, sizeof name);
    }
  }

  void run(FileRec* file) {
    readFile(file);
    header();
    if (pwCheck) {
      if (in.peek() != 254) efail(WP_MSG_DAMAGED);
      summary();
      password();
    } else {
      if (in.peek() == 254) summary();
      if (version >= 10 || in.peek() == 224) {
        const uint8_t* r = in.need(6);
        if (r[0] != 224 || r[2] != 223) efail(WP_MSG_DAMAGED);
      }
    }
    textStart = in.pos;
    // Fonts 0 to 10 now, 11 and 12 when the text uses them.
    for (int n = 0; n <= 10; ++n) defineFont(n);
    // Ruler 1 and format 1: the default ruler and the default format.
    int count = 0;
    for (int c = 1; c < EARLY_COLS; ++c) count += defCols[static_cast<size_t>(c)] != 0;
    WpRulerRec* r = static_cast<WpRulerRec*>(wpAlloc(wpRulerSize(count)));
    if (!r) efail(WP_MSG_LOAD_MEMORY);
    r->rl_count = static_cast<uint16_t>(count);
    for (int c = 1, k = 0; c < EARLY_COLS; ++c) {
      if (!defCols[static_cast<size_t>(c)]) continue;
      r->rl_stops[k].rs_kind = defCols[static_cast<size_t>(c)];
      r->rl_stops[k++].rs_pos = static_cast<uint16_t>(cols(c));
    }
    doc->dc_ruler = r;
    WpRulerRec* r1 = wpRulerCopy(r);
    if (!r1 || wpRulerAdd(r1, doc, 0) != 1) {
      std::free(r1);
      efail(WP_MSG_LOAD_MEMORY);
    }
    WpFmtRec f{};
    f.fm_ruler = 1;
    f.fm_indent = doc->dc_defIndent;
    f.fm_left = doc->dc_defLeft;
    f.fm_right = doc->dc_defRight;
    f.fm_pitch = doc->dc_defPitch;
    f.fm_align = static_cast<uint8_t>(doc->dc_defAlign);
    f.fm_spacing = doc->dc_defSpacing;
    if (wpFmtAdd(&f, doc) != 1) efail(WP_MSG_LOAD_MEMORY);
    scanRulers();
    in.pos = textStart;
    body();
    checkNoteKeys();
    if (version <= 10) uniqueMarkNames();
    // What the preferences give a document that did not bring it.
    const WpPrefs* pf = wpCtx.cx_prefs;
    if (pf) {
      if (!hadSummary) {
        for (int i = 0; i < 5; ++i) {
          std::free(doc->dc_opts.op_texts[i]);
          doc->dc_opts.op_texts[i] = nullptr;
          if (pf->pf_texts[i] && !(doc->dc_opts.op_texts[i] = wpStrDup(pf->pf_texts[i]))) efail(WP_MSG_LOAD_MEMORY);
        }
        doc->dc_lingWordA = pf->pf_lingA;
        doc->dc_lingWordB = pf->pf_lingB;
      } else if (!doc->dc_lingWordB) {
        doc->dc_lingWordB = pf->pf_lingB;
      }
      // Versions before 5 name no language: the preferences' one stands in.
      if (!doc->dc_lingWordA) doc->dc_lingWordA = pf->pf_lingA;
    }
    wpDocTakeViewOpts(doc);
    doc->dc_changed = WP_CHANGED;
  }
};

}  // namespace

int wpLoadEarlier(FileRec* file, WpDocRec* doc) {
  EarlyLoader* ld = new (std::nothrow) EarlyLoader;
  if (!ld) {
    msgError(WP_MSG_LOAD_MEMORY);
    return 0;
  }
  ld->doc = doc;
  int result = 0;
  try {
    ld->run(file);
    result = WP_LOAD_OK | WP_LOAD_REFORMAT;
  } catch (const WpIoAbort& a) {
    if (a.code > 0) msgError(a.code);
  } catch (const std::bad_alloc&) {
    msgError(WP_MSG_LOAD_MEMORY);
  }
  if (!ld->in.data.empty()) pwWipe(ld->in.data.data(), ld->in.data.size());
  delete ld;
  return result;
}
