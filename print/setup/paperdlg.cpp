// The paper dialog: the 11 bins with the default entries below them, and the
// 18 sizes, in a double-framed box over the work area. Bins and sizes the
// printer offers for the bin under the cursor are bright. The answer is a
// paper text (paperParse reads it) in the shared reply buffer; the dialog
// never changes a record itself.
#include "print/setup/paperdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/msg.h"
#include "platform/scr.h"
#include "print/base/printer.h"
#include "print/setup/keycodes.h"
#include "supervisor/base/box.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/prompts/popup.h"
#include "widgets/editfield.h"

namespace {

enum : int {
  K_HOME = 327, K_END = 335,
  DLG_FIELD_COL = 36,  // the custom size's fields on the message row
  DLG_FIELD_LEN = 10,
  DLG_ROWS = 21,       // frame, titles, 18 sizes, frame
};

// The printer the dialog offers: its lists, its defaults, custom sizes.
struct DlgPrinter {
  const PrPaperEntry* papers;
  const PrBinEntry* bins;
  bool loaded;
  uint16_t defBin, defSize;
};

DlgPrinter dlgPrinter() {
  DlgPrinter p{};
  if (paperPrefMode) {
    p.papers = prefPaper.pp_paperEntry;
    p.bins = prefPaper.pp_binEntry;
  } else if (prDesc) {
    p.papers = prDesc->pd_papers;
    p.bins = prDesc->pd_bins;
  }
  const PaperPrinter& d = paperPrefMode && paperPrefPrinter.loaded ? paperPrefPrinter : paperPrinter;
  p.loaded = d.loaded != 0;
  p.defBin = d.bin;
  p.defSize = d.size;
  return p;
}

// The first word of a message.
std::string dlgKeyword(int number) {
  const char* t = msgGetText(number, nullptr);
  std::string w;
  while (t && *t && *t != ' ') w += *t++;
  return w;
}

// The dialog's state: the bin column's rows (the 11 bins, then the default
// entries), the size cursor, which column has the focus, and the layout.
struct Dlg {
  int binRows;      // 11 bins and one or two default entries
  int bin, size;    // cursor rows
  bool sizeFocus;
  int top, left, width, sizeCol, maxBin, maxSize;
};

// The bin code of a row of the bin column.
int dlgBinCode(const Dlg& d, int row) {
  if (row < PAPER_BINS) return paperBins[row].code;
  if (row == d.binRows - 1) return PAPER_PRINTER_DEFAULT;
  return PAPER_PREF_DEFAULT;
}

int dlgRowOfBin(const Dlg& d, int code) {
  if (code == PAPER_PRINTER_DEFAULT) return d.binRows - 1;
  if (code == PAPER_PREF_DEFAULT) return paperPrefMode ? 0 : d.binRows - 2;
  for (int i = 0; i < PAPER_BINS; ++i)
    if (paperBins[i].code == code) return i;
  return 0;
}

int dlgRowOfSize(int code) {
  for (int i = 0; i < paperSizeCount; ++i)
    if (paperSizes[i].code == code) return i;
  return 0;
}

// Screen row of a bin row and of a size row (a rule stands above the default
// entries).
int dlgBinLine(const Dlg& d, int row) { return d.top + 2 + row + (row >= PAPER_BINS ? 1 : 0); }
int dlgSizeLine(const Dlg& d, int row) { return d.top + 2 + row; }

// Text clipped to the columns before the frame's right side.
void dlgPut(const Dlg& d, const std::string& text, int attr, int row, int col) {
  int room = d.left + d.width - 1 - col;
  if (room <= 0) return;
  scrPutString(text.substr(0, static_cast<size_t>(room)).c_str(), attr, row, col);
}

std::string dlgBinName(const Dlg& d, int row) {
  if (row < PAPER_BINS) return paperBins[row].name ? paperBins[row].name : "";
  return dlgKeyword(dlgBinCode(d, row) == PAPER_PRINTER_DEFAULT ? PAPER_MSG_PRINTER_WORD : PAPER_MSG_PREF_WORD);
}

std::string dlgSizeText(const Dlg& d, int row) {
  const PaperSize& s = paperSizes[row];
  std::string t = s.name ? s.name : "";
  if (s.code != PAPER_SIZE_CUSTOM) {
    char w[40], h[40];
    paperFormatInches(s.width, w);
    paperFormatInches(s.height, h);
    t.resize(static_cast<size_t>(d.maxSize) + 1, ' ');
    t += std::string("(") + w + " x " + h + ")";
  }
  return t;
}

void dlgLayout(Dlg& d) {
  d.maxBin = d.maxSize = 0;
  for (int i = 0; i < PAPER_BINS; ++i) d.maxBin = std::max(d.maxBin, static_cast<int>(paperBins[i].nameWidth));
  for (int i = 0; i < paperSizeCount; ++i) d.maxSize = std::max(d.maxSize, static_cast<int>(paperSizes[i].nameWidth));
  d.width = std::min(d.maxBin + d.maxSize + 31, scrScreenCols);
  d.left = (scrScreenCols - d.width) / 2 + 1;
  d.top = 1;
  d.sizeCol = d.left + d.maxBin + 6;
}

// The frame, the rule between the columns, the rule above the default
// entries and the titles.
void dlgFrame(const Dlg& d) {
  const int frame = uiColour(ROLE_PLEASING);
  const int ruleRow = dlgBinLine(d, PAPER_BINS) - 1;
  const int binWidth = d.sizeCol - d.left;
  // The rules as single boxes sharing the frame's sides, the double frame
  // last so the shared sides stay double; the lines join where they meet.
  const uint8_t boxes[] = {
      1, static_cast<uint8_t>(d.top), static_cast<uint8_t>(d.left), static_cast<uint8_t>(binWidth), DLG_ROWS,
      1, static_cast<uint8_t>(ruleRow), static_cast<uint8_t>(d.left), static_cast<uint8_t>(binWidth),
      static_cast<uint8_t>(d.top + DLG_ROWS - ruleRow),
      2, static_cast<uint8_t>(d.top), static_cast<uint8_t>(d.left), static_cast<uint8_t>(d.width), DLG_ROWS, 0};
  boxDrawJoined(boxes, frame, 0);
  const char* binTitle = msgGetText(PAPER_MSG_BIN_TITLE, nullptr);
  const char* sizeTitle = msgGetText(PAPER_MSG_SIZE_TITLE, nullptr);
  scrPutString(std::string(binTitle ? binTitle : "").substr(0, static_cast<size_t>(binWidth - 3)).c_str(), frame,
               d.top + 1, d.left + 2);
  dlgPut(d, sizeTitle ? sizeTitle : "", frame, d.top + 1, d.sizeCol + 1);
}

// Every entry with its availability, the default marks and the pointers.
void dlgDraw(const Dlg& d) {
  const DlgPrinter pr = dlgPrinter();
  bool bright[PAPER_BINS + PAPER_SIZES];
  paperMarkAvailable(dlgBinCode(d, d.bin), bright);
  const int hi = uiColour(ROLE_HI_PLEASING), dim = uiColour(ROLE_DIM_PLEASING), frame = uiColour(ROLE_PLEASING);
  const uint8_t* g = scrGraphChars;
  const std::string pointer = {static_cast<char>(g ? g[23] : '='), static_cast<char>(g ? g[22] : '>')};
  const bool binOnTable = d.bin < PAPER_BINS;
  for (int row = 0; row < d.binRows; ++row) {
    const int line = dlgBinLine(d, row);
    std::string mark = "  ";
    if (row == d.bin) mark = d.sizeFocus ? "> " : pointer;
    const int code = dlgBinCode(d, row);
    const bool isDefault = pr.loaded && row < PAPER_BINS && code == pr.defBin;
    std::string name = dlgBinName(d, row);
    name.resize(static_cast<size_t>(d.maxBin), ' ');
    scrPutString(mark.c_str(), frame, line, d.left + 1);
    scrPutString(isDefault ? "*" : " ", frame, line, d.left + 3);
    scrPutString(name.c_str(), row < PAPER_BINS ? (bright[row] ? hi : dim) : hi, line, d.left + 4);
  }
  for (int row = 0; row < paperSizeCount; ++row) {
    const int line = dlgSizeLine(d, row);
    std::string mark = "  ";
    if (row == d.size) mark = d.sizeFocus ? pointer : (binOnTable ? "> " : "  ");
    const bool isDefault = pr.loaded && paperSizes[row].code == pr.defSize;
    std::string text = dlgSizeText(d, row);
    text.resize(static_cast<size_t>(std::max(0, d.left + d.width - 1 - (d.sizeCol + 3))), ' ');
    dlgPut(d, mark, frame, line, d.sizeCol);
    dlgPut(d, isDefault ? "*" : " ", frame, line, d.sizeCol + 2);
    dlgPut(d, text, bright[PAPER_BINS + row] ? hi : dim, line, d.sizeCol + 3);
  }
  msgInfo(PAPER_MSG_DIALOG_KEYS);
}

// A custom size's dimension asked on the message row: 1 and the inches, 0
// when the user pressed Escape. A text that is no size beeps and asks again.
int dlgAskInches(int prompt, double* out) {
  for (;;) {
    msgInfo(prompt);
    if (!edLineInput("", uiMessageRow(), DLG_FIELD_COL, DLG_FIELD_LEN, uiColour(ROLE_STANDARD), nullptr)) return 0;
    if (paperInchesParse(edSharedText, out)) return 1;
    noiseError();
  }
}

// The choice under the cursors as a paper text: 1 accepted; 0 back to the
// dialog (Escape in a size field, or the custom size where it is not allowed).
int dlgAccept(const Dlg& d, std::string* text) {
  if (d.bin >= PAPER_BINS) {
    *text = dlgBinName(d, d.bin);
    return 1;
  }
  const PaperSize& s = paperSizes[d.size];
  if (paperPrefMode) {
    // The preference printer's paper is one it takes: a dim size is shown,
    // never taken and replaced by another when a job starts.
    bool bright[PAPER_BINS + PAPER_SIZES];
    paperMarkAvailable(dlgBinCode(d, d.bin), bright);
    if (!bright[PAPER_BINS + d.size]) {
      noiseError();
      return 0;
    }
  }
  *text = std::string(paperBins[d.bin].name ? paperBins[d.bin].name : "") + ", " + (s.name ? s.name : "");
  if (s.code != PAPER_SIZE_CUSTOM) return 1;
  if (!customPaperAllowed) {
    noiseError();
    return 0;
  }
  double w = 0, h = 0;
  if (!dlgAskInches(PAPER_MSG_WIDTH, &w) || !dlgAskInches(PAPER_MSG_HEIGHT, &h)) return 0;
  char ws[40], hs[40];
  paperFormatInches(w, ws);
  paperFormatInches(h, hs);
  *text += std::string(" : ") + ws + "x" + hs;
  return 1;
}

}  // namespace

void paperMarkAvailable(int bin, bool bright[PAPER_BINS + PAPER_SIZES]) {
  std::fill(bright, bright + PAPER_BINS + PAPER_SIZES, false);
  const DlgPrinter pr = dlgPrinter();
  int onlyBin = -1, onlySize = -1;
  if (bin == PAPER_PRINTER_DEFAULT || bin == PAPER_PREF_DEFAULT) {
    // A default entry: only what it stands for.
    if (bin == PAPER_PREF_DEFAULT && prefPaper.pp_bin != PAPER_PRINTER_DEFAULT && prefPaper.pp_bin != PAPER_NONE) {
      onlyBin = prefPaper.pp_bin;
      onlySize = prefPaper.pp_size;
    } else if (bin == PAPER_PRINTER_DEFAULT || prefPaper.pp_bin == PAPER_PRINTER_DEFAULT) {
      if (pr.loaded) {
        onlyBin = pr.defBin;
        onlySize = pr.defSize;
      }
    }
    for (int i = 0; i < PAPER_BINS; ++i) bright[i] = paperBins[i].code == onlyBin;
    for (int i = 0; i < paperSizeCount; ++i) bright[PAPER_BINS + i] = paperSizes[i].code == onlySize;
    return;
  }
  for (int i = 0; i < PAPER_BINS; ++i)
    for (const PrBinEntry* b = pr.bins; b; b = b->be_next)
      if (b->be_code == paperBins[i].code) bright[i] = true;
  for (int i = 0; i < paperSizeCount; ++i) {
    if (paperSizes[i].code == PAPER_SIZE_CUSTOM) {
      bright[PAPER_BINS + i] = customPaperAllowed != 0;
      continue;
    }
    for (const PrPaperEntry* e = pr.papers; e && !bright[PAPER_BINS + i]; e = e->pe_next) {
      if (e->pe_code != paperSizes[i].code) continue;
      for (int k = 0; k < e->pe_nbins; ++k)
        if (e->pe_bins[k] == bin) bright[PAPER_BINS + i] = true;
    }
  }
}

int paperDialog(PaperRec*, const char* text) {
  if (paperSizeCount != PAPER_SIZES) return 0;
  Dlg d{};
  d.binRows = PAPER_BINS + (paperPrefMode ? 1 : 2);
  dlgLayout(d);
  scrCursorPush(0);
  scrClearRows(1, uiMessageRow() - 1);
  PaperRec start;
  if (text && *text && paperParse(&start, text)) {
    d.bin = dlgRowOfBin(d, start.pp_bin);
    if (d.bin < PAPER_BINS) d.size = dlgRowOfSize(start.pp_size);
  }
  int result = 0;
  std::string chosen;
  for (bool redraw = true;;) {
    if (redraw) dlgFrame(d);
    dlgDraw(d);
    redraw = false;
    const int k = keyGet();
    if (d.sizeFocus) {
      if (k == K_UP) d.size = (d.size + paperSizeCount - 1) % paperSizeCount;
      else if (k == K_DOWN) d.size = (d.size + 1) % paperSizeCount;
      else if (k == K_HOME) d.size = 0;
      else if (k == K_END) d.size = paperSizeCount - 1;
      else if (k == K_LEFT || k == K_RIGHT) d.sizeFocus = false;
    } else {
      if (k == K_UP) d.bin = (d.bin + d.binRows - 1) % d.binRows;
      else if (k == K_DOWN) d.bin = (d.bin + 1) % d.binRows;
      else if (k == K_HOME) d.bin = 0;
      else if (k == K_END) d.bin = d.binRows - 1;
      else if ((k == K_LEFT || k == K_RIGHT) && d.bin < PAPER_BINS) d.sizeFocus = true;
    }
    if (k == K_ESCAPE) break;
    const bool accept = k == K_F10 || (k == K_ENTER && (d.sizeFocus || d.bin >= PAPER_BINS));
    if (k == K_ENTER && !accept) d.sizeFocus = true;
    if (accept) {
      if (dlgAccept(d, &chosen)) {
        result = superReplySet(chosen.c_str());
        break;
      }
      redraw = true;
    }
  }
  msgInfof("");
  scrCursorPop();
  return result;
}
