// The paper bins and sizes: the sizes' numbers from item 12 of the resource
// file, every name from the shared texts. The stored records are read field by
// field; a container whose item holds other than 18 records of 24 bytes is not
// used at all, so a reader never meets a half-filled table.
#include "supervisor/tables/paper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/res.h"
#include "core/str.h"
#include "core/sys.h"
#include "supervisor/prompts/hooks.h"

// Bin codes in display order; the names follow from the codes.
static const uint16_t paperBinCodes[PAPER_BINS] = {8, 1, 2, 11, 3, 4, 5, 7, 6, 9, 10};
// Names of the sizes, in entry order (the last one is the custom size).
static const int paperSizeMessages[PAPER_SIZES] = {34036, 34037, 34038, 34039, 34040, 34041,
                                                   34042, 34043, 34055, 34044, 34045, 34046,
                                                   34047, 34056, 34247, 34248, 34249, 34048};

PaperBin paperBins[PAPER_BINS];
PaperSize paperSizes[PAPER_SIZES];
int paperSizeCount;

// Stored size record (24 bytes):
//   0  double  width in inches
//   8  double  height in inches
//  16  u16     size code
//  18  u16     name width (0 in the file)
//  20  u32     name pointer (0 in the file)
int paperTableLoad(const char* resPath) {
  if (paperSizeCount == PAPER_SIZES) return 1;
  ResFile* rf = resPath ? resOpen(resPath) : nullptr;
  if (!rf) return 0;
  uint8_t* block = nullptr;
  int count = rf->index[PAPER_RES_ITEM].size == PAPER_RECORD ? resGet(&block, rf, PAPER_RES_ITEM) : 0;
  resClose(rf);
  int ok = count == PAPER_SIZES;
  for (int i = 0; ok && i < PAPER_SIZES; ++i) {
    const uint8_t* r = block + i * PAPER_RECORD;
    paperSizes[i].width = memGetDouble(r);
    paperSizes[i].height = memGetDouble(r + 8);
    paperSizes[i].code = memGetUShort(r + 16);
  }
  memFree(&block);
  paperSizeCount = ok ? PAPER_SIZES : 0;
  return ok;
}

static int paperName(char** slot, uint16_t* width, int number) {
  memFree(slot);
  *width = 0;
  char* text = const_cast<char*>(msgGetText(number, &msgNewCopy));
  if (!text) return 0;
  *slot = text;
  *width = static_cast<uint16_t>(std::strlen(text));
  return 1;
}

int paperNamesLoad() {
  for (int i = 0; i < PAPER_BINS; ++i) {
    paperBins[i].code = paperBinCodes[i];
    if (!paperName(&paperBins[i].name, &paperBins[i].nameWidth, PAPER_MSG_BIN_BASE + paperBinCodes[i])) return 0;
  }
  for (int i = 0; i < PAPER_SIZES; ++i)
    if (!paperName(&paperSizes[i].name, &paperSizes[i].nameWidth, paperSizeMessages[i])) return 0;
  return 1;
}

const PaperSize* paperSizeLookup(int code) {
  for (int i = 0; i < paperSizeCount; ++i)
    if (paperSizes[i].code == code) return &paperSizes[i];
  return nullptr;
}

const PaperBin* paperBinLookup(int code) {
  for (const PaperBin& b : paperBins)
    if (b.code == code && b.code) return &b;
  return nullptr;
}

void paperReset() {
  for (PaperBin& b : paperBins) {
    memFree(&b.name);
    b = PaperBin{};
  }
  for (PaperSize& s : paperSizes) {
    memFree(&s.name);
    s = PaperSize{};
  }
  paperSizeCount = 0;
}

// ---------------------------------------------------------------------------
// The paper record and its text form

PaperRec prefPaper = {0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, PAPER_NONE, 0, 0, PAPER_PORTRAIT, 0};
PaperPrinter paperPrinter;
int16_t paperPrefMode;
PaperPrinter paperPrefPrinter;

static int paperDialogNone(PaperRec*, const char*) { return 0; }
PaperUpcalls paperUp = {paperDialogNone};
void paperUpcallsReset() { paperUp = PaperUpcalls{paperDialogNone}; }

// The printer whose defaults the bin 255 stands for.
static const PaperPrinter& paperDefaults() {
  return paperPrefMode && paperPrefPrinter.loaded ? paperPrefPrinter : paperPrinter;
}

static const PaperBin* paperBinByName(const char* name) {
  for (const PaperBin& b : paperBins)
    if (b.name && sysStrICmp(b.name, name) == 0) return &b;
  return nullptr;
}

static const PaperSize* paperSizeByName(const char* name) {
  for (int i = 0; i < paperSizeCount; ++i)
    if (paperSizes[i].name && sysStrICmp(paperSizes[i].name, name) == 0) return &paperSizes[i];
  return nullptr;
}

void paperPrefFromHardware(const char* name, int widthTenthMm, int heightTenthMm) {
  PaperRec p{};
  p.pp_orient = PAPER_PORTRAIT;
  p.pp_bin = 8;  // the automatic feed: the preferences name no bin
  const PaperSize* s = name && *name ? paperSizeByName(name) : nullptr;
  if (s && s->code != PAPER_SIZE_CUSTOM) {
    p.pp_size = s->code;
    p.pp_width = s->width;
    p.pp_height = s->height;
  } else if (widthTenthMm > 0 && heightTenthMm > 0) {
    p.pp_size = PAPER_SIZE_CUSTOM;
    p.pp_custom = 1;
    p.pp_width = widthTenthMm / 254.0;
    p.pp_height = heightTenthMm / 254.0;
  } else {
    p.pp_bin = PAPER_NONE;
  }
  prefPaper = p;
}

// The first word of a message (a default keyword) into out (cap bytes).
static void paperKeyword(int number, char* out, size_t cap) {
  const char* t = msgGetText(number, nullptr);
  size_t n = 0;
  while (t && t[n] && t[n] != ' ' && n + 1 < cap) ++n;
  if (n) std::memcpy(out, t, n);
  out[n] = '\0';
}

// A number of inches at *p with the configured separator; 1 and *p past it.
static int paperReadInches(const char** p, double* out) {
  char sep = fmtPrefs.decimalSep == ',' ? ',' : '.';
  const char* s = *p;
  char digits[40];
  size_t n = 0;
  int seen = 0, point = 0;
  for (; *s; ++s) {
    if (*s >= '0' && *s <= '9') seen = 1;
    else if (*s == sep && !point) point = 1;
    else break;
    if (n + 1 >= sizeof digits) return 0;
    digits[n++] = *s == sep ? '.' : *s;
  }
  if (!seen) return 0;
  digits[n] = '\0';
  *out = std::strtod(digits, nullptr);
  *p = s;
  return 1;
}

int paperInchesParse(const char* text, double* out) {
  if (!text) return 0;
  while (*text == ' ') ++text;
  double v = 0;
  if (!paperReadInches(&text, &v)) return 0;
  while (*text == ' ') ++text;
  if (*text || !(v > 0)) return 0;
  *out = v;
  return 1;
}

static void paperFromSize(PaperRec* paper, const PaperSize* s) {
  paper->pp_size = s->code;
  paper->pp_width = s->width;
  paper->pp_height = s->height;
}

// "bin, size[: W x H]" with a known bin; 1 when the size part is usable.
static int paperParseSize(PaperRec* paper, const char* rest) {
  char size[256];
  if (!strCopyBounded(size, sizeof size, rest)) return 0;
  char* colon = std::strchr(size, ':');
  const char* dims = nullptr;
  if (colon) {
    *colon = '\0';
    dims = colon + 1;
  }
  strSqueeze(size);
  const PaperSize* s = paperSizeByName(size);
  if (!s) return 0;  // a bin without a known size is not a paper
  paperFromSize(paper, s);
  if (s->code != PAPER_SIZE_CUSTOM) return 1;
  paper->pp_custom = 1;
  paper->pp_width = paper->pp_height = 0;
  if (!dims) return 0;
  double w = 0, h = 0;
  while (*dims == ' ') ++dims;
  if (!paperReadInches(&dims, &w)) return 0;
  while (*dims == ' ') ++dims;
  if (*dims != 'x' && *dims != 'X') return 0;
  ++dims;
  while (*dims == ' ') ++dims;
  if (!paperReadInches(&dims, &h) || !(w > 0) || !(h > 0)) return 0;
  paper->pp_width = w;
  paper->pp_height = h;
  return 1;
}

int paperParse(PaperRec* paper, const char* text) {
  *paper = PaperRec{};
  char work[256];
  if (!text || !strCopyBounded(work, sizeof work, text)) return 0;
  int ok = 0;
  char* comma = std::strchr(work, ',');
  if (comma) {
    *comma = '\0';
    char bin[256];
    std::memcpy(bin, work, std::strlen(work) + 1);
    strSqueeze(bin);
    const PaperBin* b = paperBinByName(bin);
    if (b) {
      paper->pp_bin = b->code;
      ok = paperParseSize(paper, comma + 1);
      if (!ok) *paper = PaperRec{};
      return ok;
    }
    *comma = ',';
  }
  strSqueeze(work);
  char word[64];
  paperKeyword(PAPER_MSG_PRINTER_WORD, word, sizeof word);
  if (word[0] && sysStrICmp(work, word) == 0) {
    paper->pp_bin = PAPER_PRINTER_DEFAULT;
    paper->pp_size = PAPER_NONE;
    const PaperPrinter& printer = paperDefaults();
    const PaperSize* s = printer.loaded ? paperSizeLookup(printer.size) : nullptr;
    if (s) paperFromSize(paper, s);
    return 1;
  }
  paperKeyword(PAPER_MSG_PREF_WORD, word, sizeof word);
  if (!paperPrefMode && word[0] && sysStrICmp(work, word) == 0) {
    *paper = prefPaper;
    paper->pp_bin = PAPER_PREF_DEFAULT;
    return 1;
  }
  return 0;
}

void paperFormatInches(double inches, char* out) {
  char text[40];
  std::snprintf(text, sizeof text, "%6.3f", inches);
  char sep = fmtPrefs.decimalSep == ',' ? ',' : '.';
  char* p = text;
  while (*p == ' ' || *p == '0') ++p;
  size_t n = std::strlen(p);
  char* dot = std::strchr(p, '.');
  if (dot) {
    while (n > 0 && p[n - 1] == '0') --n;
    if (n > 0 && p[n - 1] == '.') --n;
    p[n] = '\0';
    if (dot < p + n) *dot = sep;
  }
  std::memcpy(out, p, std::strlen(p) + 1);
}

int paperFormat(const PaperRec* paper) {
  char text[256];
  const PaperBin* b = paperBinLookup(paper->pp_bin);
  if (!b) {
    if (paper->pp_bin == PAPER_PRINTER_DEFAULT) paperKeyword(PAPER_MSG_PRINTER_WORD, text, sizeof text);
    else if (paper->pp_bin == PAPER_PREF_DEFAULT && !paperPrefMode) paperKeyword(PAPER_MSG_PREF_WORD, text, sizeof text);
    else return 0;
    return superReplySet(text);
  }
  const PaperSize* s = paperSizeLookup(paper->pp_size);
  if (!s || !b->name || !s->name) return 0;
  int n;
  if (s->code == PAPER_SIZE_CUSTOM) {
    char w[40], h[40];
    paperFormatInches(paper->pp_width, w);
    paperFormatInches(paper->pp_height, h);
    n = std::snprintf(text, sizeof text, "%s, %s: %s x %s", b->name, s->name, w, h);
  } else {
    n = std::snprintf(text, sizeof text, "%s, %s", b->name, s->name);
  }
  return n > 0 && n < static_cast<int>(sizeof text) && superReplySet(text);
}

// Whole thousandths of an inch, as sizes are compared.
static long paperMils(double inches) { return static_cast<long>((inches + 0.0005) * 1000); }

int paperMatch(PaperRec* paper) {
  paper->pp_bin = paperPrinter.loaded ? paperPrinter.bin : static_cast<uint16_t>(PAPER_NONE);
  paper->pp_size = PAPER_SIZE_CUSTOM;
  paper->pp_custom = 1;
  paper->pp_orient = PAPER_PORTRAIT;
  long w = paperMils(paper->pp_width), h = paperMils(paper->pp_height);
  for (int turned = 0; turned < 2; ++turned) {
    for (int i = 0; i < paperSizeCount; ++i) {
      const PaperSize& s = paperSizes[i];
      if (s.code == PAPER_SIZE_CUSTOM) continue;
      long sw = paperMils(s.width), sh = paperMils(s.height);
      if (turned ? (sw == h && sh == w) : (sw == w && sh == h)) {
        paperFromSize(paper, &s);
        paper->pp_custom = 0;
        paper->pp_orient = turned ? PAPER_LANDSCAPE : PAPER_PORTRAIT;
        return 1;
      }
    }
  }
  return 1;
}

int paperResolve(PaperRec* paper) {
  if (paper->pp_bin == PAPER_PREF_DEFAULT) {
    paper->pp_bin = prefPaper.pp_bin;
    paper->pp_size = prefPaper.pp_size;
    paper->pp_width = prefPaper.pp_width;
    paper->pp_height = prefPaper.pp_height;
    paper->pp_custom = prefPaper.pp_custom;
  }
  if (paper->pp_bin == PAPER_PRINTER_DEFAULT) {
    if (!paperPrinter.loaded) return 0;
    paper->pp_size = paperPrinter.size;
    const PaperSize* s = paperSizeLookup(paperPrinter.size);
    if (s) {
      paper->pp_width = s->width;
      paper->pp_height = s->height;
    }
  }
  return 1;
}

int paperDispatch(int op, PaperRec* paper, const char* text) {
  if (!paper && op >= 3 && op <= 6) return 0;
  switch (op) {
    case 2: return paperUp.dialog(paper, text);
    case 3: return paperParse(paper, text);
    case 4: return paperFormat(paper);
    case 5: return paperMatch(paper);
    case 6: return paperResolve(paper);
    default: return 0;
  }
}
