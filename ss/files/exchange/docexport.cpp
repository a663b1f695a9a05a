// The document export: a range written as a word-processor document laid out
// as the worksheet prints, one line per row, cells at tab stops on the
// column edges, the worksheet's fonts, page size and margins carried over,
// and numbers formatted to the width that fits their column. Character
// widths come from the printer fonts of the current printer.
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/cipher.h"
#include "core/dochdr.h"
#include "print/base/fontid.h"
#include "ss/core/display.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/docexport.h"
#include "ss/files/exchange/foreign.h"
#include "supervisor/base/printcalls.h"

namespace {

// The codes all lie above 223, which is why text() puts DC_ESCAPE before a character above 223:
// unescaped, it could be read as one of them.
enum : int {
  DC_TAB_RECORD = 231, DC_PARA = 244, DC_SETTINGS = 226, DC_FONT = 241, DC_TAB = 250, DC_BREAK = 239,
  DC_SPACE = 228, DC_ESCAPE = 255, DC_END = 238,
};
// DC_FONTS is 32 because a font index shares its byte with the style bits 32 and 64 in slotCode; a
// higher index would run into them.
enum : int { DC_FONTS = 32, DC_NO_FONT = -1, DC_NUMBER_MAX = 240 };

const uint8_t kHead70[70] = {
    0x80, 0x1B, 0x05, 0x01, 0x01, 0x02, 0x0B, 0x4F, 0x0F, 0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x01, 0xDD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xDB, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xDD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

uint8_t kSettings65[65];
uint8_t kFixed46[46];
// Fills the two blocks at program start. Bytes not set here stay zero, as static storage starts
// zeroed.
struct FixedInit {
  FixedInit() {
    static const uint8_t a[] = {0xD0, 0x02, 0x01};
    static const uint8_t b[] = {0x01, 0x01, 0x02, 0xA0, 0x05, 0x30, 0x2A};
    std::memcpy(kSettings65, a, 3);
    std::memcpy(kSettings65 + 15, b, 7);
    std::memcpy(kSettings65 + 57, b, 7);
    kSettings65[64] = 0xDA;
    kFixed46[0] = 0xF2;
    kFixed46[1] = 0x04;
    kFixed46[2] = 0x0A;
    kFixed46[14] = 0x0A;
    kFixed46[26] = 0x22;
    kFixed46[27] = 0x00;
    kFixed46[28] = 0x01;
    kFixed46[38] = 0x01;
  }
} fixedInit;

// One font without its style. The three flags tell which styles of it the marked slots use.
struct DocFont {
  FontId id;
  uint8_t bold = 0, italic = 0, boldItalic = 0;
};

// The state of one export. The column edges and tab stops come first, then marked from the first
// walk, then fontsPrepare() fills pf and slotCode, and only then can the second walk measure and
// write cells.
struct DocExport {
  SheetRec* sheet = nullptr;
  SsOutBuf out;
  PrInfo info{};
  // Printer dots per inch. The start value 1440 makes one dot one twip when the printer reports no
  // resolution.
  int hres = 1440;
  int lastCol = 0;
  int left = 0, lineEnd = 0;
  // Left edges in twips, ascending, of the range's columns after the first, as far as they lie
  // before lineEnd.
  std::vector<int> tabs;
  std::vector<int> colLeft;  // twips of each range column's left edge, from ssRangeCol1
  bool marked[SS_FONTS] = {};
  int slotCode[SS_FONTS] = {};
  PrFont* pf[SS_FONTS] = {};
  std::vector<DocFont> fonts;
  bool statusClean = true;
  int curFont = DC_NO_FONT;
  // Must match the ruler(2) written just before the text, since setSpacing() writes a ruler only
  // on a change.
  int spacing = 2;
  // Twips reached in the current line; cell() compares it with the tab stops.
  int pos = 0;
  size_t tabIndex = 0;
  // Height still owed before the next text line, in units of 6 of the row height; a line at
  // spacing 2 uses up two of them.
  int pending = 0;
  int nextRow = 0;
  int rowUnits = 0;
  bool failed = false;
  int error = 0;

  void b(int v) { out.byte(v); }
  // Writes 16 bits, low byte first; higher bits are lost, so callers keep values below 65536.
  void w(int v) {
    b(v & 0xFF);
    b((v >> 8) & 0xFF);
  }

  int colTwips(int col) const { return ssDocColTwips(sheet, col); }

  // Scales printer dots to twips: 50 dots at 300 per inch are 50 * 1440 / 300 = 240. A slot
  // without a printer font counts 144, a tenth of an inch.
  int charTwips(int slot, unsigned char c) const {
    const PrFont* f = pf[slot];
    if (!f) return 144;
    int dots = f->pf_widths ? f->pf_widths[c] : f->pf_advance;
    return static_cast<int>(static_cast<long>(dots) * 1440 / hres);
  }
  int textTwips(int slot, const char* t, size_t n) const {
    int sum = 0;
    for (size_t i = 0; i < n; ++i) sum += charTwips(slot, static_cast<unsigned char>(t[i]));
    return sum;
  }

  // The length counts three bytes a stop: one type byte and a two-byte position.
  void tabRecord() {
    b(DC_TAB_RECORD);
    w(static_cast<int>(3 * tabs.size()));
    for (int t : tabs) {
      b(1);
      w(t);
    }
  }
  void ruler(int sp) {
    b(DC_PARA);
    b(0);
    b(0);
    w(10);
    w(left);
    w(lineEnd);
    b(1);
    b(sp);
  }

  // Takes the sheet's own font for the slot, then the default for that slot, then a zeroed
  // description flagged FI_DEFAULT.
  static FontId slotFont(const SheetRec* s, int slot) {
    FontId f{};
    const SsFontEntry* e = s->fonts[slot] ? s->fonts[slot] : ssDefaultFonts[slot];
    if (e) std::memcpy(&f, e->fontId, sizeof f);
    else f.fi_flags = FI_DEFAULT;
    return f;
  }

  // The font index of a description with its style taken off, added when new.
  int fontIndex(const FontId& plain) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (std::memcmp(&fonts[i].id, &plain, sizeof plain) == 0) return static_cast<int>(i);
    // With the table full, further fonts fall back to index 0, the sheet's default font.
    if (fonts.size() >= DC_FONTS) return 0;
    DocFont d;
    d.id = plain;
    fonts.push_back(d);
    return static_cast<int>(fonts.size() - 1);
  }

  // Takes bold and italic off and reports them, so that slots differing only in style share one
  // entry in fonts.
  static void plainOf(FontId& f, bool* bold, bool* italic) {
    *bold = (f.fi_flags & FI_WEIGHT_MASK) == FI_BOLD;
    *italic = (f.fi_flags & FI_POSTURE_MASK) == FI_ITALIC;
    if (*bold) f.fi_flags = static_cast<uint16_t>((f.fi_flags & ~FI_WEIGHT_MASK) | FI_WEIGHT_NORMAL);
    if (*italic) f.fi_flags = static_cast<uint16_t>((f.fi_flags & ~FI_POSTURE_MASK) | FI_UPRIGHT);
  }

  // Needs the marks of the first walk. The default font goes in first and so gets index 0, which
  // fontIndex() falls back to and cell() selects for tabs.
  bool fontsPrepare() {
    int def = sheet->fontNo & (SS_FONTS - 1);
    // Marked even when no cell uses it, because the text opens with this slot's code.
    marked[def] = true;
    FontId f0 = slotFont(sheet, def);
    bool bold, italic;
    plainOf(f0, &bold, &italic);
    DocFont d0;
    d0.id = f0;
    d0.boldItalic = bold && italic;
    d0.italic = italic && !bold;
    d0.bold = bold && !italic;
    fonts.push_back(d0);
    for (int slot = 0; slot < SS_FONTS; ++slot) {
      if (!marked[slot]) continue;
      // The styled description is kept for the printer lookup, since widths depend on style; only
      // the plain one goes into the table.
      FontId full = slotFont(sheet, slot);
      FontId plain = full;
      plainOf(plain, &bold, &italic);
      int idx = fontIndex(plain);
      if (bold && italic) fonts[static_cast<size_t>(idx)].boldItalic = 1;
      else if (bold) fonts[static_cast<size_t>(idx)].bold = 1;
      else if (italic) fonts[static_cast<size_t>(idx)].italic = 1;
      // Index plus 32 for bold and 64 for italic: index 2 in bold italic gives 98.
      slotCode[slot] = idx + (italic ? 64 : 0) + (bold ? 32 : 0);
      auto* req = new PrFont();
      fidToPrFont(&full, req);
      int count = 0;
      // Only the font just requested is deleted here; those already in pf are given back by
      // fontsRelease(), which ssDocWrite() calls after a failure too.
      if (!superPrint.fontFind || !superPrint.fontFind(req, 7, &count)) {
        delete req;
        error = FF_MSG_PRINTER_FONT;
        return false;
      }
      if (count) statusClean = false;
      pf[slot] = req;
    }
    return true;
  }

  void fontsRelease() {
    for (PrFont*& f : pf) {
      if (f && superPrint.fontRelease) superPrint.fontRelease(f);
      delete f;
      f = nullptr;
    }
  }

  // ---- Rows and cells
  int rowHeight(int row) const {
    // Fetched for ssFetchRow, not for the cell. A row without a height of its own takes the
    // sheet's, and 12 if that is not positive.
    ssCellFetch(sheet, row, ssRangeCol1);
    int h = ssFetchRow && ssFetchRow->height ? ssFetchRow->height : sheet->rowHeight;
    return h > 0 ? h : 12;
  }

  void setSpacing(int sp) {
    if (sp == spacing) return;
    spacing = sp;
    ruler(sp);
  }

  // Turns the heights from nextRow to this row into line breaks, so rows the walk passed over
  // still take up their space.
  void rowBegin(int row) {
    pos = left;
    tabIndex = 0;
    int a = 0;
    for (int r = nextRow; r <= row; ++r) {
      // Rounds up to units of 6: height 12 gives 2, height 13 gives 3.
      a = (rowHeight(r) + 5) / 6;
      pending += a;
    }
    // Two thirds of the row's own height go above its text and rowFinish() leaves the rest for
    // below: of 3 units, 2 go before and 1 after.
    pending = pending - a + (2 * a) / 3;
    rowUnits = a;
    while (pending >= 1) {
      setSpacing(pending < 2 ? 1 : 2);
      pending -= spacing;
      // The last step writes no break, because the row's text stands on that line. With 5 pending,
      // spacings 2, 2 and 1 are used and two breaks written.
      if (pending > 0) b(DC_BREAK);
    }
    if (pending < 0) pending = 0;
    nextRow = row + 1;
  }

  void rowFinish() {
    b(DC_BREAK);
    pending = rowUnits - (2 * rowUnits) / 3;
  }

  // Hidden cells and cells holding only a format count as empty too, so a text to their left may
  // run over them.
  static bool emptyish(const CellRec* c) {
    if (!c) return true;
    if (c->kind & SK_HIDDEN) return true;
    uint16_t content = c->kind & SK_CONTENT;
    return content == SK_NUMBER && (ssNumber(const_cast<CellRec*>(c))->attr & SA_FORMAT_ONLY);
  }

  void text(int slot, const char* t, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (ssShownChar(static_cast<char>(c)) == ' ') b(DC_SPACE);
      else {
        if (c > 223) b(DC_ESCAPE);
        b(c);
      }
    }
    pos += textTwips(slot, t, n);
  }

  // Writes one cell in two stages: first the shown text and its fill are worked out from printer
  // widths, then come the tabs, the font code and the text.
  void cell(int row, int col, CellRec* c) {
    int cw = colTwips(col);
    if (cw <= 0 || emptyish(c)) return;
    int edge = colLeft[static_cast<size_t>(col - ssRangeCol1)];
    ssCellText(sheet, row, col);
    if (ssDispForm == SS_DISP_EMPTY) return;
    int slot = ssKindFont(c->kind) & (SS_FONTS - 1);
    bool isText = ssDispForm == SS_DISP_TEXT;
    ssDispDefaults(sheet);
    int align = ssDispKind & SK_ALIGN;
    std::string shown;
    int fillCount = 0;
    char fill = ' ';
    if (isText) {
      int avail = cw;
      // A text may run on over empty cells to its right, up to the first filled one or lastCol.
      for (int k = col + 1; k <= lastCol; ++k) {
        ssCellFetch(sheet, row, k);
        if (!emptyish(ssFetchCell)) break;
        avail += colTwips(k);
      }
      ssCellText(sheet, row, col);
      const char* t = ssDispText;
      int used = 0;
      for (size_t i = 0; t[i]; ++i) {
        int cwid = charTwips(slot, static_cast<unsigned char>(t[i]));
        // The text is cut before the first character that does not fit whole.
        if (used + cwid > avail) break;
        used += cwid;
        shown += t[i];
      }
      if (align != SK_LEFT && align != 0) {
        // Measured against the cell's own column, not the space it may run over, less one blank.
        // With cw 1440, used 576 and blanks of 144, free is 720: 5 blanks to the right, 2 when
        // centred. A negative value gives no fill.
        int free = cw - used - charTwips(slot, ' ');
        if (align == SK_CENTRE) free /= 2;
        int blank = charTwips(slot, ' ');
        fillCount = blank > 0 && free > 0 ? free / blank : 0;
      }
    } else {
      int digit = charTwips(slot, '1');
      // A first guess in digits: a column of 720 twips and digits of 144 give width 5.
      int n = digit > 0 ? cw / digit : DC_NUMBER_MAX;
      if (n > DC_NUMBER_MAX) n = DC_NUMBER_MAX;
      double value = ssDispValue;
      uint16_t kind = ssDispKind, attr = ssDispAttr;
      // The display globals are set afresh for each try, so every width starts from the same
      // value, and the result is copied out before the next call.
      auto formatAt = [&](int width) -> std::string {
        ssDispValue = value;
        ssDispKind = kind;
        ssDispAttr = attr;
        ssDispForm = SS_DISP_NUMBER;
        ssValueText(width);
        return std::string(ssDispText);
      };
      bool tooWide = false, fits = false, overflow = false;
      std::string best;
      // Narrows the format until the printed text fits the column. Stars turning up after a text
      // was too wide mean that no narrower number is left to show.
      for (int width = n; width >= 1; --width) {
        std::string t = formatAt(width);
        if (tooWide && !t.empty() && t[0] == '*') {
          overflow = true;
          break;
        }
        if (textTwips(slot, t.data(), t.size()) > cw) {
          tooWide = true;
          continue;
        }
        best = t;
        fits = true;
        break;
      }
      // The first guess fitted at once, so wider formats are tried as well: characters narrower
      // than a digit can leave room. The last one that fits is kept.
      if (fits && !tooWide) {
        for (int width = n + 1; width <= DC_NUMBER_MAX; ++width) {
          std::string t = formatAt(width);
          if (textTwips(slot, t.data(), t.size()) > cw) break;
          best = t;
        }
      }
      // A number that cannot be shown fills its column with as many stars as fit in the font: 720
      // twips with stars of 100 give 7.
      if (!fits || overflow || (!best.empty() && best[0] == '*' && best.find_first_not_of('*') == std::string::npos)) {
        int star = charTwips(slot, '*');
        fillCount = star > 0 ? cw / star : 0;
        fill = '*';
        best.clear();
      }
      shown = best;
    }
    // To the column's left edge.
    auto tab = [&]() {
      if (curFont != DC_NO_FONT && curFont != 0) {
        b(DC_FONT);
        b(0);
        curFont = 0;
      }
      b(DC_TAB);
    };
    if (tabIndex >= tabs.size()) {
      tab();
    } else {
      // Only stops beyond pos need a tab. With stops at 1440 and 2880, a text that ran to 1600 and
      // a cell at 2880, the first stop is skipped and one tab is written.
      while (tabIndex < tabs.size() && tabs[tabIndex] <= edge) {
        if (tabs[tabIndex] > pos) {
          tab();
          pos = tabs[tabIndex];
        }
        ++tabIndex;
      }
    }
    // The code includes the style, so a change between plain and bold of one font is written too;
    // tab() may also have switched to font 0.
    if (slotCode[slot] != curFont) {
      b(DC_FONT);
      b(slotCode[slot]);
      curFont = slotCode[slot];
    }
    if (fill == '*') {
      std::string stars(static_cast<size_t>(fillCount), '*');
      text(slot, stars.data(), stars.size());
    } else {
      std::string blanks(static_cast<size_t>(fillCount), ' ');
      text(slot, blanks.data(), blanks.size());
    }
    text(slot, shown.data(), shown.size());
  }
};

// The walk's callbacks take no arguments and reach the export through this pointer. It is set only
// around a walk and null otherwise.
DocExport* dx;

void markFont() {
  if (dx) dx->marked[ssKindFont(ssWalkKind) & (SS_FONTS - 1)] = true;
}
void walkRowBegin() {
  if (dx) dx->rowBegin(ssWalkRowNo);
}
void walkCell() {
  if (dx) dx->cell(ssWalkRowNo, ssWalkColNo, ssWalkCell);
  // A failed output ends the walk early instead of formatting the remaining cells.
  if (dx && dx->out.failed) ssWalkStop = 1;
}
void walkRowFinish() {
  if (dx) dx->rowFinish();
}

int module2() { return 2; }

}  // namespace

// With widthUnit set a width counts 20 twips a unit, otherwise 144 a character: 72 gives 1440, 9
// characters give 1296. Columns outside the table take the default width, and a negative width
// counts as 0.
int ssDocColTwips(const SheetRec* sheet, int col) {
  int w = (sheet->widths && col >= 0 && col < sheet->widthCount) ? sheet->widths[col] : sheet->defaultWidth;
  if (w < 0) w = 0;
  return sheet->widthUnit ? w * 20 : w * 144;
}

// Once ssExportCreate() has succeeded, each path ends in ssExportFinish(), with 0 after a failure,
// and the printer fonts are released before d is deleted.
int ssDocWrite(FileRec* file, int wholeSheet, int tempFile) {
  SheetRec* s = ssRangeSheet ? ssRangeSheet : ssCurSheet;
  if (!s) return 0;
  auto* d = new DocExport();
  d->sheet = s;
  if (superPrint.getInfo) superPrint.getInfo(&d->info);
  if (d->info.pi_hres) d->hres = d->info.pi_hres;
  if (!ssExportCreate(file, tempFile)) {
    delete d;
    return 0;
  }
  d->out.file = file;
  d->out.size = 6144;
  d->out.reserve = 64;
  d->lastCol = wholeSheet ? SS_COLS : ssRangeCol2;

  // Page values: 1/720 inch in the worksheet, twips and lines of 1/6 inch here.
  auto lines = [](int v) { return v > 0 ? (v + 119) / 120 : 0; };
  // Doubling turns 1/720 inch into twips. Without a set size the page is 8.5 by 11 inches.
  int pageWidth = s->printSet[4] > 0 ? s->printSet[4] * 2 : 12240;
  int pageLength = s->printSet[5] > 0 ? s->printSet[5] * 2 : 15840;
  // 30 inches, which also keeps the width within the 16 bits w() writes.
  if (pageWidth > 43200) pageWidth = 43200;
  int top = s->printSet[6] > 0 ? s->printSet[6] : 0, bottom = s->printSet[7] > 0 ? s->printSet[7] : 0;
  int leftM = s->printSet[8] > 0 ? s->printSet[8] : 0, rightM = s->printSet[9] > 0 ? s->printSet[9] : 0;
  d->left = leftM * 2;
  d->lineEnd = pageWidth - rightM * 2;
  int x = d->left;
  for (int c = ssRangeCol1; c <= ssRangeCol2; ++c) {
    d->colLeft.push_back(x);
    x += d->colTwips(c);
    // The right edge of one column is the next one's left edge, so the last column adds no stop.
    if (c < ssRangeCol2 && x < d->lineEnd) d->tabs.push_back(x);
  }
  // A text past the range's last column in the whole-sheet case keeps its
  // left edges going.
  for (int c = ssRangeCol2 + 1; c <= d->lastCol && wholeSheet; ++c) {
    // cell() indexes colLeft by the distance from ssRangeCol1, so these edges must follow without
    // a gap; they get no tab stops.
    d->colLeft.push_back(x);
    x += d->colTwips(c);
  }

  // 1-5: the header, the fixed head, the tab stops, the ruler, the settings.
  uint8_t header[DOC_MAX];
  CipherCtx none{};
  int (*savedModule)() = docUp.module;
  // module2 stands in only while the header is made; the saved function must be put back whatever
  // the result.
  docUp.module = module2;
  int hlen = enHeaderWrite(nullptr, header, 0, 1, &none);
  docUp.module = savedModule;
  bool ok = hlen > 0;
  if (ok) {
    d->out.put(reinterpret_cast<const char*>(header), static_cast<size_t>(hlen));
    d->out.put(reinterpret_cast<const char*>(kHead70), sizeof kHead70);
    d->tabRecord();
    d->ruler(2);
    d->out.put(reinterpret_cast<const char*>(kSettings65), sizeof kSettings65);
    // This walk writes nothing. It marks the font slots in use, which fontsPrepare() needs before
    // any width can be measured.
    dx = d;
    ssWalkCellFn = markFont;
    ssRangeWalk(1);
    dx = nullptr;
    ok = d->fontsPrepare();
  }
  if (ok) {
    // 6: the printer; 7: the fonts; 8-13: the page.
    const char* name = d->info.pi_name ? d->info.pi_name : "";
    size_t nameLen = std::strlen(name);
    if (nameLen > 200) nameLen = 200;
    // Counts the name, the status byte and the closing zero; the cut at 200 keeps it within one
    // byte.
    d->b(static_cast<int>(nameLen + 2));
    d->b(d->statusClean ? 1 : 0);
    d->out.put(name, nameLen);
    d->b(0);
    ok = d->out.flush();
    for (size_t i = 0; ok && i < d->fonts.size(); ++i) {
      uint8_t packed[FID_PACKED_MAX + 8];
      int n = fidPack(&d->fonts[i].id, packed);
      d->b(DC_SETTINGS);
      // The packed font plus the six bytes before it. Records go out in index order, matching the
      // indexes in slotCode.
      d->w(n + 6);
      d->b(4);
      d->b(static_cast<int>(i));
      d->b(0);
      d->b(d->fonts[i].bold);
      d->b(d->fonts[i].italic);
      d->b(d->fonts[i].boldItalic);
      d->out.put(reinterpret_cast<const char*>(packed), static_cast<size_t>(n));
    }
    d->out.put(reinterpret_cast<const char*>(kFixed46), sizeof kFixed46);
    // pageLength is in twips and lines() takes 1/720 inch, hence the halving: 15840 gives 7920 and
    // so 66 lines.
    int lenLines = lines(pageLength / 2);
    if (lenLines > 120) lenLines = 120;
    int topLines = lines(top), bottomLines = lines(bottom);
    d->w(topLines);
    d->w(bottomLines);
    d->w(pageWidth);
    d->w(lenLines);
    // Lines left for text: 66 less 6 and 6 for one-inch margins is 54.
    d->w(lenLines - topLines - bottomLines);
    d->w(1);
    d->w(1);
    d->w(0);
    d->b(DC_SETTINGS);
    d->w(6);
    d->b(9);
    d->b(s->paperSet[2]);
    d->w(pageLength);
    d->w(pageWidth);
    d->b(DC_SETTINGS);
    d->w(4);
    d->b(10);
    d->b(s->paperSet[0]);
    d->b(0);
    d->b(s->paperSet[1]);
    d->b(DC_SETTINGS);
    d->w(14);
    d->b(11);
    d->w(top * 2);
    d->w(bottom * 2);
    d->w(leftM * 2);
    d->w(rightM * 2);
    d->b(0);
    d->w(rightM * 2);
    d->w(leftM * 2);
    d->tabRecord();
    d->ruler(2);
    // 14: the text.
    int def = s->fontNo & (SS_FONTS - 1);
    d->b(DC_FONT);
    d->b(d->slotCode[def]);
    // Kept in step with the code just written, so a first cell in the default font needs no font
    // code.
    d->curFont = d->slotCode[def];
    // Starts at the top of the range, so empty rows before the first walked one are counted as
    // well.
    d->nextRow = ssRangeRow1;
    dx = d;
    ssWalkRowStartFn = walkRowBegin;
    ssWalkCellFn = walkCell;
    ssWalkRowEndFn = walkRowFinish;
    ssRangeWalk(1);
    dx = nullptr;
    d->b(DC_END);
    d->b(0);
    ok = d->out.flush();
  }
  // Only fontsPrepare() sets an error number; a failed write is passed on through ok alone.
  if (!ok && d->error) ssCoreCalls.error(d->error);
  d->fontsRelease();
  delete d;
  return ssExportFinish(file, ok ? 1 : 0);
}
