// The report run: band after band, the body ranges are printed page by page
// inside the page frame, with the band's title rows repeated above and its
// title columns at the left; columns that do not fit go into further passes.
// Cells go out one by one as text runs at a fixed line pitch, in four fixed
// fonts (text report) or in the worksheets' own fonts with their shapes
// (graphic report). The job is closed, the fonts released and the font
// search options put back on every path.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "ss/core/display.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssprshared.h"
#include "ss/files/print/ssreport.h"
#include "ss/files/print/ssrepint.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

ReportRunState rptRun;

namespace {

enum : int { FONTS_MAX = 255, SLOTS = 64, STARS_MAX = 2000 };
enum : int16_t { SLOT_UNSEEN = -2, SLOT_NONE = -1 };

// ---- Fonts -----------------------------------------------------------------------

struct SheetFontMap {
  SheetRec* sheet;
  int16_t slot[SLOTS];
  bool told;  // message 1209 shown while this sheet goes on
};

// The run's fonts, numbers 1 up: a fixed table, since the printer keeps
// pointers to the fonts it was given.
PrFont fonts[FONTS_MAX];
FontId fontIds[FONTS_MAX];  // graphic report: the identity of each
uint8_t fontFound[FONTS_MAX];
int fontCount;
std::vector<SheetFontMap> maps;

SheetFontMap* mapOf(SheetRec* s) {
  for (SheetFontMap& m : maps)
    if (m.sheet == s) return &m;
  SheetFontMap m{};
  m.sheet = s;
  for (int16_t& e : m.slot) e = SLOT_UNSEEN;
  maps.push_back(m);
  return &maps.back();
}

long widthOf(const PrFont& f) { return f.pf_advance ? f.pf_advance : f.pf_cellwidth; }

// Loads a font into the table as the next number; its index, or -1 after
// the out-of-memory message (the run then ends when there is no more room).
int fontAdd(const PrFont& request, const FontId* id) {
  if (fontCount >= FONTS_MAX) {
    // The table holds 255 fonts: a run that needs more ends.
    memFail();
    R.reportAbort = 1;
    return -1;
  }
  PrFont& f = fonts[fontCount];
  f = request;
  f.pf_slot = static_cast<uint16_t>(fontCount + 1);
  int count = 0;
  if (!superPrint.fontFind(&f, 7, &count)) {
    memFail();
    return -1;
  }
  fontFound[fontCount] = 1;
  fontIds[fontCount] = id ? *id : FontId{};
  ++fontCount;
  if (moduleHooks.printer(PRQ_FONT, &f) < 0) {
    memFail();
    return -1;
  }
  return fontCount - 1;
}

// The table index of a worksheet font slot with attribute bits; -1 none.
int slotIndex(SheetRec* s, int slot, int attr) {
  if (!s || slot < 0 || slot >= SLOTS) return -1;
  SheetFontMap* m = mapOf(s);
  if (!attr && m->slot[slot] != SLOT_UNSEEN) return m->slot[slot];
  FontId id{};
  int index = -1;
  if (s->fonts[slot] && fidUnpack(&id, s->fonts[slot]->fontId, SS_FONT_ID_BYTES)) {
    if (R.graphic) {
      if (attr & 0x400) id.fi_flags = static_cast<uint16_t>((id.fi_flags & ~FI_WEIGHT_MASK) | FI_BOLD);
      if (attr & 0x2000) id.fi_flags = static_cast<uint16_t>((id.fi_flags & ~FI_POSTURE_MASK) | FI_ITALIC);
      for (int i = 0; i < fontCount && index < 0; ++i)
        if (fidEqual(&fontIds[i], &id, 1)) index = i;
      if (index < 0) {
        PrFont pf{};
        fidToPrFont(&id, &pf);
        index = fontAdd(pf, &id);
      }
    } else {
      bool bold = (id.fi_flags & 0x0C00) == FI_BOLD || (id.fi_flags & FI_BLACK) || (attr & 0x400);
      bool italic = (id.fi_flags & FI_ITALIC) || (attr & 0x2000);
      index = (bold ? 1 : 0) + (italic ? 2 : 0);
      if (index >= fontCount || !fontFound[index] || fonts[index].pf_widths || widthOf(fonts[index]) != widthOf(fonts[0]))
        index = 0;
    }
  }
  m = mapOf(s);  // the map list may have grown
  if (!attr) m->slot[slot] = static_cast<int16_t>(index);
  return index;
}

// ---- Range lists --------------------------------------------------------------------

struct Piece {
  SheetRec* sheet = nullptr;
  int firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
  int curCol = 0, curRow = 0;
  int passCol = 0;   // first column of the current pass
  int nextCol = 0;   // first column not yet printed
  int sideBySide = 0;
  bool done() const { return !sheet || curRow > lastRow || passCol > lastCol; }
};

// Reads a range list into pieces; 0 after message 2005.
int listRead(const char* text, std::vector<Piece>& out) {
  out.clear();
  if (!text) return 1;
  std::string t = text;
  size_t i = 0;
  auto blank = [&]() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  };
  blank();
  while (i < t.size()) {
    Piece p;
    if (t[i] == ',' || t[i] == ';') {
      p.sideBySide = t[i] == ';';
      ++i;
      out.push_back(p);
      blank();
      continue;
    }
    size_t end = t.find_first_of(",;", i);
    std::string ref = t.substr(i, end == std::string::npos ? std::string::npos : end - i);
    while (!ref.empty() && (ref.back() == ' ' || ref.back() == '\t')) ref.pop_back();
    if (ref.empty() || !ssRangeParse(ref.c_str())) {
      ssCoreCalls.error(SSP_MSG_BAD_RANGE);
      return 0;
    }
    p.sheet = ssRefSheet ? ssRefSheet : ssCurSheet;
    p.firstRow = ssRefRow1 & SS_REF_NUM;
    p.lastRow = ssRefRow2 & SS_REF_NUM;
    p.firstCol = ssRefCol1 & SS_REF_NUM;
    p.lastCol = ssRefCol2 & SS_REF_NUM;
    p.curRow = p.firstRow;
    p.curCol = p.passCol = p.nextCol = p.firstCol;
    mapOf(p.sheet);
    if (end == std::string::npos) {
      i = t.size();
    } else {
      p.sideBySide = t[end] == ';';
      i = end + 1;
    }
    out.push_back(p);
    blank();
  }
  return 1;
}

// ---- Cells ----------------------------------------------------------------------

long colWidth720(const SheetRec* s, int col) {
  int w = (s->widths && col >= 0 && col < s->widthCount) ? s->widths[col] : s->defaultWidth;
  if (w <= 0) return 0;
  if (s->widthUnit) return w * 10L;
  if (R.graphic) return w * 72L;
  return std::lround(w * static_cast<double>(R.charWidth) * 720.0 / R.horzRes);
}

long dotsAcross(long v) { return static_cast<long>(v * static_cast<double>(R.horzRes) / 720.0 + 0.5); }

struct Block {
  SheetRec* sheet;
  int row1, row2, col1, col2;
  long x;      // 1/720 inch
  long y;      // the group's top, 1/720 inch
  std::vector<long> colX;  // left edge of each column, 1/720 inch from x
} block;

alignas(PrTextRun) unsigned char repRunBuf[sizeof(PrTextRun) + TEXT_MAX + 2];
long lineRoom;    // the usable width of the page being printed
long rowsOnPage;  // rows printed on it

bool printsNothing(SheetRec* s, int row, int col) {
  ssCellFetch(s, row, col);
  CellRec* c = ssFetchCell;
  if (!c || (c->kind & SK_HIDDEN)) return true;
  if (c->kind & (SK_NUMBER | SK_FORMULA)) return (ssNumber(c)->attr & SA_FORMAT_ONLY) != 0;
  return false;
}

const PrFont* fontNo(int n) { return n >= 1 && n <= fontCount ? &fonts[n - 1] : nullptr; }

long textDots(const PrFont* f, const char* t, int n) {
  long w = 0;
  for (int i = 0; i < n; ++i) w += f->pf_widths ? f->pf_widths[static_cast<unsigned char>(t[i])] : widthOf(*f);
  return w;
}

void cellStep() {
  if (R.reportAbort) {
    ssWalkStop = 1;
    return;
  }
  SheetRec* s = block.sheet;
  const int row = ssWalkRowNo, col = ssWalkColNo;
  CellRec* c = ssWalkCell;
  if (!c || col < block.col1 || col > block.col2) return;
  const long E720 = colWidth720(s, col);
  if (E720 == 0 || (c->kind & SK_HIDDEN)) return;
  if ((c->kind & (SK_NUMBER | SK_FORMULA)) && (ssNumber(c)->attr & SA_FORMAT_ONLY)) return;
  const uint16_t kind = c->kind;
  if (!ssCellText(s, row, col) || ssDispForm == SS_DISP_EMPTY) return;
  long x = dotsAcross(block.x + block.colX[static_cast<size_t>(col - block.col1)]);
  const long y = dotsDown(block.y + static_cast<long>(row - block.row1) * R.lineHeight);
  const long E = dotsAcross(E720);
  int align = kind & SK_ALIGN;
  const bool isText = ssDispForm == SS_DISP_TEXT;
  if (!align) align = (isText ? s->labelKind : s->valueKind) & SK_ALIGN;
  // The cell's font through the worksheet's map.
  int slot = ssKindFont(kind);
  int index = slotIndex(s, slot, 0);
  if (R.reportAbort) return;
  // A text report prints in its own four fonts whatever the worksheet
  // defines; only the worksheet's fonts can be missing.
  if (index < 0 && R.graphic) {
    SheetFontMap* m = mapOf(s);
    if (!m->told) {
      m->told = true;
      char name[FILE_PATH_MAX];
      name[0] = 0;
      if (s->file.path[0]) fileGetName(name, &s->file);
      else strCopyN(name, s->name, sizeof name - 1);
      const char* fmt = msgGetText(RPT_MSG_SLOT_FONT, nullptr);
      msgErrorf(fmt ? fmt : "%s", name);
    }
  }
  if (index < 0) index = 0;
  if (index >= fontCount) index = 0;
  const PrFont* f = &fonts[index];
  static char text[TEXT_MAX + 1];
  if (isText) {
    long A = E;
    for (int k = col + 1; k <= block.col2 && printsNothing(s, row, k); ++k) A += dotsAcross(colWidth720(s, k));
    const char* src = ssDispText;
    int n = 0;
    long used = 0;
    for (; src[n] && n < TEXT_MAX; ++n) {
      const char ch = ssShownChar(src[n]);
      long w = textDots(f, &ch, 1);
      if (used + w > A) break;
      used += w;
    }
    for (int k = 0; k < n; ++k) text[k] = ssShownChar(src[k]);
    text[n] = 0;
    if (align != SK_LEFT && align != 0) {
      long need = used + textDots(f, " ", 1);
      if (need <= E) x += align == SK_CENTRE ? (E - need) / 2 : E - need;
    }
  } else {
    ssValueTextForColumn(s, col);
    strCopyN(text, ssDispText, TEXT_MAX);
    long w = textDots(f, text, static_cast<int>(std::strlen(text)));
    if (w > E) {
      // Too wide in the print font: "*" signs, with a blank's room after
      // them, as the window shows them.
      long star = textDots(f, "*", 1);
      long n = star > 0 ? (E - textDots(f, " ", 1)) / star : 0;
      if (n < 1 && star > 0 && E >= star) n = 1;  // a column of one sign
      if (n > STARS_MAX) n = STARS_MAX;
      std::memset(text, '*', static_cast<size_t>(n));
      text[n] = 0;
    } else if (align == SK_RIGHT || align == 0) {
      // A sign after the digits ("%", ")", "cr") stands a blank's room off
      // the column's edge, where a rule may run, when the column has it.
      const long blank = text[0] && text[std::strlen(text) - 1] != ' ' ? textDots(f, " ", 1) : 0;
      x += E - w - (w + blank <= E ? blank : 0);
    } else if (align == SK_CENTRE) {
      x += (E - w) / 2;
    }
  }
  if (!text[0]) return;
  long shiftY = 0;
  if (f->pf_shift == 1 || f->pf_shift == 2) {
    // By the font's shift, or a quarter of its size (tenths of a point are
    // 1/720 inch).
    long by = f->pf_shift_size ? f->pf_shift_size : f->pf_size / 4;
    shiftY = dotsDown(by) * (f->pf_shift == 1 ? -1 : 1);
  }
  PrTextRun* tr = reinterpret_cast<PrTextRun*>(repRunBuf);
  tr->length = 0;
  tr->x = static_cast<uint16_t>(x);
  tr->y = static_cast<uint16_t>(y + shiftY);
  tr->slot = f->pf_slot;
  strCopyN(tr->text, text, TEXT_MAX);
  if (moduleHooks.printer(PRQ_TEXT_AT, tr) < 0) {
    ssCoreCalls.error(SSP_MSG_PAGE);
    R.reportAbort = 1;
  }
  if (!R.reportAbort && msgAskAbort()) R.reportAbort = 1;
  if (R.reportAbort) ssWalkStop = 1;
}

// Prints a piece at x with the room left; returns the height it used.
long piecePrint(Piece& p, long& x, long& room, long heightLeft) {
  if (!p.sheet || room <= 0 || p.done()) return 0;
  long total = 0;
  int c = p.passCol;
  std::vector<long> xs;
  for (; c <= p.lastCol; ++c) {
    long w = colWidth720(p.sheet, c);
    if (total + w > room) break;
    xs.push_back(total);
    total += w;
  }
  int lastCol = c - 1;
  if (lastCol < p.passCol) {
    // A column wider than a whole line prints cut at the page's edge, so
    // that the passes come to an end.
    if (room < lineRoom) {
      R.morePasses = 1;
      room = 0;
      return 0;
    }
    xs.push_back(0);
    total = room;
    lastCol = p.passCol;
  }
  const long px = x;
  x += total;
  if (lastCol == p.lastCol) {
    room -= total;
  } else {
    R.morePasses = 1;
    room = 0;
  }
  long rows = p.lastRow - p.curRow + 1;
  if (rows * R.lineHeight > heightLeft) {
    rows = heightLeft / R.lineHeight;
    R.pageFull = 1;
  }
  if (rows <= 0) return 0;
  rowsOnPage += rows;
  mapOf(p.sheet);
  block.sheet = p.sheet;
  block.row1 = p.curRow;
  block.row2 = p.curRow + static_cast<int>(rows) - 1;
  block.col1 = p.passCol;
  block.col2 = lastCol;
  block.x = px;
  block.y = R.y;
  block.colX = xs;
  SheetRec* current = ssCurSheet;
  ssCurSheet = p.sheet;
  if (R.graphic) {
    int defW = p.sheet->defaultWidth > 0 ? p.sheet->defaultWidth : 1;
    ssPrintShapes(0, R.lineHeight, R.horzRes / defW, R.vertRes, R.horzRes, static_cast<int>(dotsDown(R.y)),
                  static_cast<int>(dotsDown(R.frame.bodyBottom)), static_cast<int>(dotsAcross(px)), R.horzRes * 999,
                  block.row1, block.row2, block.col1, block.col2);
  }
  ssRangeSheet = p.sheet;
  ssRangeRow1 = static_cast<int16_t>(block.row1);
  ssRangeRow2 = static_cast<int16_t>(block.row2);
  ssRangeCol1 = static_cast<int16_t>(block.col1);
  ssRangeCol2 = static_cast<int16_t>(block.col2);
  ssWalkCellFn = cellStep;
  ssRangeWalk(1);
  ssCurSheet = current;
  p.nextCol = lastCol + 1;
  p.curRow = block.row2 + 1;
  if (!R.reportAbort && msgAskAbort()) R.reportAbort = 1;
  return rows * R.lineHeight;
}

// The end of a list's current chain of side-by-side pieces.
size_t chainEnd(const std::vector<Piece>& l, size_t from) {
  size_t i = from;
  while (i + 1 < l.size() && l[i].sideBySide) ++i;
  return i + 1;
}

long pieceWidth(const Piece& p) {
  long w = 0;
  for (int c = p.firstCol; c <= p.lastCol; ++c) w += colWidth720(p.sheet, c);
  return w;
}

// One band: its passes of pages. 0 when the run is to stop.
int bandPrint(const ReportBand* band) {
  std::vector<Piece> body, top, left;
  if (!listRead(band->body, body) || !listRead(band->topTitles, top) || !listRead(band->leftTitles, left)) return 0;
  bool anyBody = false;
  for (const Piece& p : body) anyBody = anyBody || p.sheet;
  if (!anyBody) return 1;
  do {
    R.morePasses = 0;
    size_t bi = 0, li = 0, ti = 0;
    do {
      const int odd = R.pageNumber & 1;
      const long usable = R.frame.usableWidth[odd], leftOffset = R.frame.leftOffset[odd];
      R.y = R.frame.bodyTop;
      lineRoom = usable;
      rowsOnPage = 0;
      if (!left.empty() && left[0].sheet) {
        const Piece* fb = nullptr;
        for (const Piece& p : body)
          if (p.sheet) {
            fb = &p;
            break;
          }
        if (fb && pieceWidth(left[0]) + colWidth720(fb->sheet, fb->passCol) > usable) {
          ssCoreCalls.error(RPT_MSG_TITLES_WIDE);
          return 0;
        }
      }
      if (!top.empty() && top[0].sheet &&
          (top[0].lastRow - top[0].firstRow + 1) * static_cast<long>(R.lineHeight) + R.lineHeight >=
              R.frame.bodyBottom - R.frame.bodyTop) {
        ssCoreCalls.error(RPT_MSG_TITLES_TALL);
        return 0;
      }
      R.pageFull = 0;
      if (moduleHooks.printer(PRQ_BEGIN_PAGE, nullptr) < 0) {
        ssCoreCalls.error(SSP_MSG_NO_JOB);
        return 0;
      }
      if (!ssReportHeadFoot()) return 0;
      const long leftW = !left.empty() && left[0].sheet ? pieceWidth(left[0]) : 0;
      while (!R.reportAbort && R.y < R.frame.bodyBottom && !R.pageFull && (bi < body.size() || li < left.size())) {
        if (ti < top.size()) {
          long x = leftOffset + leftW, room = usable - leftW, tallest = 0;
          for (size_t k = ti; k < chainEnd(top, ti); ++k) {
            long h = piecePrint(top[k], x, room, R.frame.bodyBottom - R.y);
            if (h > tallest) tallest = h;
            if (top[k].nextCol <= top[k].lastCol && top[k].sheet) break;
          }
          R.y += tallest;
        }
        long x = leftOffset, room = usable, tallest = 0;
        if (li < left.size()) {
          long h = piecePrint(left[li], x, room, R.frame.bodyBottom - R.y);
          if (h > tallest) tallest = h;
        }
        if (bi < body.size()) {
          for (size_t k = bi; k < chainEnd(body, bi); ++k) {
            long h = piecePrint(body[k], x, room, R.frame.bodyBottom - R.y);
            if (h > tallest) tallest = h;
          }
        }
        // Pieces with rows and no room keep a line so the page moves on.
        R.y += tallest;
        if (R.reportAbort) break;
        if (!R.pageFull) {
          bool lastSide = bi < body.size() && chainEnd(body, bi) == body.size() && body.back().sideBySide;
          if (bi < body.size()) bi = chainEnd(body, bi);
          if (li < left.size()) li = chainEnd(left, li);
          if (ti < top.size()) ti = chainEnd(top, ti);
          if (lastSide) bi = body.size(), li = left.size(), ti = top.size();
          long need = R.lineHeight;
          if (ti < top.size() && top[ti].sheet) need += (top[ti].lastRow - top[ti].firstRow + 1) * static_cast<long>(R.lineHeight);
          if ((bi < body.size() || li < left.size()) && R.y + need > R.frame.bodyBottom) {
            R.pageFull = 1;
            R.y = R.frame.bodyBottom + 1;
          }
          if (tallest == 0 && bi >= body.size()) break;
        }
      }
      if (moduleHooks.printer(PRQ_END_PAGE, nullptr) < 0) {
        R.reportAbort = 1;
        return 0;
      }
      bool remain = bi < body.size() || li < left.size();
      // A full page that took no row would be followed by another.
      if (R.pageFull && rowsOnPage == 0) return 0;
      if (R.pageFull && remain) {
        for (size_t k = ti; k < top.size(); ++k) top[k].curRow = top[k].firstRow;
      } else {
        R.pageFull = bi < body.size();
      }
      ++R.pageNumber;
    } while (R.pageFull && !R.reportAbort);
    if (R.morePasses && !R.reportAbort) {
      bool moved = false;
      for (const Piece& p : body) moved = moved || (p.sheet && p.nextCol > p.passCol && p.nextCol <= p.lastCol);
      if (!moved) break;
      for (std::vector<Piece>* l : {&top, &body})
        for (Piece& p : *l) {
          p.curRow = p.firstRow;
          p.passCol = p.nextCol;
        }
      for (Piece& p : left) {
        p.curRow = p.firstRow;
        p.passCol = p.firstCol;
      }
    }
  } while (R.morePasses && !R.reportAbort);
  return !R.reportAbort;
}

void fontsRelease() {
  for (int i = 0; i < fontCount; ++i)
    if (fontFound[i]) superPrint.fontRelease(&fonts[i]);
  fontCount = 0;
  maps.clear();
}

char destText[CMD_PARAM_BUF];
const char* destination;

}  // namespace

long rptCharWidth(int n, int ch) {
  const PrFont* f = fontNo(n);
  if (!f) return 0;
  return f->pf_widths ? f->pf_widths[ch & 0xFF] : widthOf(*f);
}

int ssReportFont(SheetRec* sheet, int slot, int fallBack, int attr) {
  if (!sheet) sheet = maps.empty() ? ssCurSheet : maps.front().sheet;
  int index = slotIndex(sheet, slot, attr & 0x2400);
  if (index >= 0) return index + 1;
  return fallBack && fontCount ? 1 : 0;
}

void ssReportPrint() {
  ReportRec& rec = R.rec;
  R.reportAbort = 0;
  R.lineHeight = static_cast<uint16_t>(720 / (rec.linesPerInch ? rec.linesPerInch : 6));
  if (!rec.singleSpacing) R.lineHeight = static_cast<uint16_t>(R.lineHeight * 2);
  fontsRelease();
  if (superPrint.jobOpen(destination) < 0) return;
  PaperRec p = rec.paper;
  if (p.pp_bin == PAPER_PREF_DEFAULT || p.pp_bin == PAPER_PRINTER_DEFAULT || p.pp_bin == 0) {
    if (p.pp_bin == 0) p.pp_bin = PAPER_PRINTER_DEFAULT;
    uint16_t orient = p.pp_orient;
    paperDispatch(6, &p, nullptr);
    p.pp_orient = orient;
  }
  prPaperToDots(&p);
  int16_t rotate = 0;
  if (!ssPrintPaper(&rotate, &p)) {
    R.reportAbort = 1;
  } else {
    rec.paper.pp_top = p.pp_top;
    rec.paper.pp_left = p.pp_left;
    rec.paper.pp_bottom = p.pp_bottom;
    rec.paper.pp_right = p.pp_right;
    rec.paper.pp_width = p.pp_width;
    rec.paper.pp_height = p.pp_height;
    rec.paper.pp_orient = p.pp_orient;
    PrInfo info{};
    superPrint.getInfo(&info);
    R.vertRes = info.pi_vres ? info.pi_vres : 300;
    R.horzRes = info.pi_hres ? info.pi_hres : 300;
    mapOf(ssCurSheet);
    if (R.graphic) {
      if (slotIndex(ssCurSheet, 0, 0) < 0) {
        memFail();
        R.reportAbort = 1;
      }
      R.charWidth = R.horzRes / 10;
    } else {
      const int pitch = rec.pitch == 1 ? 1 : rec.pitch == 2 ? 2 : 4;
      static const uint16_t flags[4] = {0x120, 0x420, 0x2120, 0x2420};
      for (int i = 0; i < 4 && !R.reportAbort; ++i) {
        PrFont& f = fonts[i];
        f = PrFont{};
        prTextFont(&f);
        f.pf_slot = static_cast<uint16_t>(i + 1);
        f.pf_flags = static_cast<uint16_t>(pitch | flags[i]);
        f.pf_size = 120;
        f.pf_rotation = 0;
        int count = 0;
        // Only the regular font is needed: a style the printer lacks
        // prints in the regular font.
        bool found = superPrint.fontFind(&f, 7, &count) != nullptr;
        if (!found && i == 0) {
          memFail();
          R.reportAbort = 1;
          break;
        }
        fontFound[i] = found ? 1 : 0;
        fontIds[i] = FontId{};
        fontCount = i + 1;
        if (found && moduleHooks.printer(PRQ_FONT, &f) < 0) {
          memFail();
          R.reportAbort = 1;
        }
      }
      if (!R.reportAbort && fonts[0].pf_widths) {
        ssCoreCalls.error(SSP_MSG_FONTS);
        R.reportAbort = 1;
      }
      if (fontCount) R.charWidth = widthOf(fonts[0]) > 0 ? widthOf(fonts[0]) : 1;
    }
    if (!R.reportAbort) ssReportPageSetup();
    for (int copy = 0; copy < R.copies && !R.reportAbort; ++copy) {
      msgInfo(SSP_MSG_PRINTING);
      R.pageNumber = rec.firstPage;
      for (ReportBand* b = rec.bands; b && !R.reportAbort; b = b->next)
        if (!bandPrint(b)) R.reportAbort = 1;
    }
  }
  superPrint.jobClose();
  fontsRelease();
}

int ssReportRun() {
  ReportRec& rec = R.rec;
  ssReportFree(&rec);
  if (!ssReportLoad(&rec)) return 0;
  int option = cmdCursor ? *cmdCursor++ : 0;
  R.graphic = static_cast<int16_t>(option == 1 || rec.pitch == 4 ? 1 : 0);
  R.copies = 1;
  if (option != 3) R.copies = ssCopiesRead();
  int destByte = cmdCursor ? *cmdCursor++ : 1;
  destination = nullptr;
  if (destByte == 0) {
    strCopyN(destText, prmString(), sizeof destText - 1);
    destination = destText;
  }
  const uint16_t options = prFontOptions;
  if (option != 1) prFontOptions = static_cast<uint16_t>(prFontOptions | 0x70);
  if (destByte == 2)
    ssPrintView(ssReportPrint);
  else
    ssReportPrint();
  prFontOptions = options;
  ssReportFree(&rec);
  return 1;
}
