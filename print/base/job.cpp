// The print job operations and the paper geometry of the job. Plain-text
// printing keeps a small page state (position, cell, lines per page) between
// calls so that a caller can print line by line; every request goes through
// the hook, and the first negative answer ends the job for the caller.
#include "print/base/job.h"

#include <algorithm>
#include <cstring>

#include "core/file.h"
#include "core/msg.h"
#include "core/timer.h"
#include "print/base/fontmatch.h"
#include "print/base/output.h"
#include "print/base/port.h"
#include "print/base/printer.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/tables/paper.h"
#include "widgets/syspref.h"

int prTextX, prTextY;
uint16_t prTextCharWidth, prTextLineHeight, prTextLinesPerPage;
int16_t prTextColumns;
int prTextLastChar;
PaperRec prCurPaper;

namespace {

// A page break of plain text waits until the next page gets something: a
// form feed or a full page that ends the text opens no empty last page. The
// position is already the next page's home while a break waits.
enum : int { PR_BREAK_NONE, PR_BREAK_BOTTOM, PR_BREAK_FORMFEED };
int prTextBreak;    // the break that waits, PR_BREAK_NONE when none
int prTextBreakAt;  // prTextY at the home of the page the break opens

}  // namespace
int16_t paperNoTurnHigh = 1;

void prJobReset() {
  prTextX = prTextY = 0;
  prTextCharWidth = prTextLineHeight = prTextLinesPerPage = 0;
  prTextColumns = 0;
  prTextLastChar = 0;
  prTextBreak = PR_BREAK_NONE;
  prCurPaper = PaperRec{};
  prAbortFlag = prStopFlag = 0;
  paperNoTurnHigh = 1;
}

// ---------------------------------------------------------------------------
// Paper geometry

// Whole dots of a length in inches.
static uint16_t prDots(double inches, unsigned dpi) {
  double d = inches * dpi + 0.5;
  if (!(d > 0)) return 0;
  return d >= 65535 ? 65535 : static_cast<uint16_t>(d);
}

static PrPaperEntry* prPaperEntryOf(int code) {
  for (PrPaperEntry* e = prDesc ? prDesc->pd_papers : nullptr; e; e = e->pe_next)
    if (e->pe_code == code) return e;
  return nullptr;
}

static PrBinEntry* prBinEntryOf(int code) {
  for (PrBinEntry* e = prDesc ? prDesc->pd_bins : nullptr; e; e = e->be_next)
    if (e->be_code == code) return e;
  return nullptr;
}

int prPaperToDots(PaperRec* p) {
  if (!prDesc) return PR_NO_PRINTER;
  unsigned h = prDesc->pd_hres, v = prDesc->pd_vres;
  if (p->pp_custom) {
    if (!customPaperAllowed) return -104;
    if (p->pp_orient == PAPER_LANDSCAPE) {
      double t = p->pp_width;
      p->pp_width = p->pp_height;
      p->pp_height = t;
    }
    p->pp_dotsHigh = prDots(p->pp_height, v);
    p->pp_dotsWide = prDots(p->pp_width, h);
    p->pp_top = p->pp_left = p->pp_bottom = p->pp_right = 0;
    return 0;
  }
  const PaperSize* e = paperSizeLookup(p->pp_size);
  if (!e) return -5;
  int turned = p->pp_orient == PAPER_LANDSCAPE && !(p->pp_size >= 128 && paperNoTurnHigh);
  p->pp_width = turned ? e->height : e->width;
  p->pp_height = turned ? e->width : e->height;
  const PrPaperEntry* pe = prPaperEntryOf(p->pp_size);
  if (pe) {
    const PrMargins& m = turned ? pe->pe_landscape : pe->pe_portrait;
    p->pp_dotsWide = turned ? pe->pe_height_dots : pe->pe_width_dots;
    p->pp_dotsHigh = turned ? pe->pe_width_dots : pe->pe_height_dots;
    p->pp_top = m.top;
    p->pp_left = m.left;
    p->pp_bottom = m.bottom;
    p->pp_right = m.right;
    return 0;
  }
  if (p->pp_orient == PAPER_LANDSCAPE) {
    p->pp_dotsHigh = prDots(p->pp_height, h);
    p->pp_dotsWide = prDots(p->pp_width, v);
  } else {
    p->pp_dotsWide = prDots(p->pp_width, h);
    p->pp_dotsHigh = prDots(p->pp_height, v);
  }
  return 9;
}

int prSetPaper(PaperRec* p) {
  if (p->pp_orient != PAPER_PORTRAIT && p->pp_orient != PAPER_LANDSCAPE) return -4;
  PrPaperEntry* pe = nullptr;
  if (p->pp_custom) {
    if (!customPaperAllowed) return -5;
  } else {
    pe = prPaperEntryOf(p->pp_size);
    if (!pe) return -1;
    int fed = 0;
    for (int i = 0; i < pe->pe_nbins && pe->pe_bins; ++i) fed |= pe->pe_bins[i] == p->pp_bin;
    if (!fed) return -3;
  }
  PrBinEntry* be = prBinEntryOf(p->pp_bin);
  if (!be) return -2;
  prPaperToDots(p);
  prCurPaper = *p;
  prCurPaper.pp_paperEntry = pe;
  prCurPaper.pp_binEntry = be;
  prCurPaper.pp_right = static_cast<uint16_t>(prCurPaper.pp_dotsWide - prCurPaper.pp_right);
  prCurPaper.pp_bottom = static_cast<uint16_t>(prCurPaper.pp_dotsHigh - prCurPaper.pp_bottom);
  return 0;
}

static void prMarginDots(PrMargins* m, unsigned h, unsigned v) {
  m->top = prDots(m->topIn, v);
  m->left = prDots(m->leftIn, h);
  m->bottom = prDots(m->bottomIn, v);
  m->right = prDots(m->rightIn, h);
}

void prPaperDots() {
  if (!prDesc) return;
  unsigned h = prDesc->pd_hres, v = prDesc->pd_vres;
  for (PrPaperEntry* e = prDesc->pd_papers; e; e = e->pe_next) {
    const PaperSize* s = paperSizeLookup(e->pe_code);
    if (!s) {
      e->pe_code = -1;
      continue;
    }
    e->pe_width_dots = prDots(s->width, h);
    e->pe_height_dots = prDots(s->height, v);
    prMarginDots(&e->pe_portrait, h, v);
    prMarginDots(&e->pe_landscape, h, v);
  }
}

// ---------------------------------------------------------------------------
// Jobs

void prTextFont(PrFont* font) {
  *font = PrFont{};
  font->pf_size = PR_TEXT_FONT_SIZE;
  font->pf_name[0] = 1;  // the built-in family word 1
  font->pf_flags = PR_TEXT_FONT_FLAGS;
  font->pf_slot = 0;
}

void prTextFontMatched(PrFont* font) {
  prTextFont(font);
  int count = 0;
  prFontFind(font, 8, &count);
}

int prJobOpen(const char* dest) {
  if (!prDesc) return -1;
  prPortControl(0);
  prDesc->pd_state = PRS_IDLE;  // a failed earlier open does not block this one
  int r = prHook(PRQ_OPEN, const_cast<char*>(dest));
  if (r == 0) {
    PrFont font;
    prTextFontMatched(&font);
    r = prHook(PRQ_FONT, &font);
    prFontRelease(&font);
  }
  if (r == PR_NO_PRINTER) {
    msgError(PR_MSG_NO_PRINTER);
    r = -1;
  }
  if (r < 0) {
    prPortControl(1);
    return -1;
  }
  return r;
}

void prJobClose() {
  prTextBreak = PR_BREAK_NONE;  // a break still waiting opens no page
  prHook(PRQ_CLOSE, nullptr);
  prPortControl(1);
}

int prTextPaper(int orient) {
  PaperRec p{};
  p.pp_orient = static_cast<uint16_t>(orient);
  p.pp_size = prefPaper.pp_size;
  p.pp_bin = prefPaper.pp_bin;
  if (prefPaper.pp_custom) {
    p.pp_width = prefPaper.pp_width;
    p.pp_height = prefPaper.pp_height;
    p.pp_custom = prefPaper.pp_custom;
  }
  prPaperToDots(&p);
  const PaperRec asked = p;
  const int r = prHook(PRQ_PAPER, &p);
  // A size the printer lacks is never swapped for another without a word.
  const bool otherSize = p.pp_size != asked.pp_size || p.pp_custom != asked.pp_custom;
  if (r == 4 && otherSize && asked.pp_bin != PAPER_PRINTER_DEFAULT && paperDispatch(4, &p, nullptr)) {
    char format[256];
    msgGetText(PR_MSG_OTHER_PAPER, format, sizeof format);
    msgErrorf(format, superReplyText());
  }
  return r;
}

int prJobOpenText(const char* dest) {
  int r = prJobOpen(dest);
  if (r == 0) r = prTextPaper(PAPER_PORTRAIT);
  if (r >= 0) r = prHook(PRQ_BEGIN_PAGE, nullptr);
  if (r < 0) return -1;
  prTextBreak = PR_BREAK_NONE;
  prTextMetrics();
  return r;
}

void prTextHome(const PrFont* font) {
  prTextX = prCurPaper.pp_left;
  prTextY = prCurPaper.pp_top;
  if (font && prDesc) prTextY += font->pf_size * prDesc->pd_vres / 540;
}

void prTextMetrics() {
  prTextLinesPerPage = 0;
  prTextColumns = 0;
  prTextX = prTextY = 0;
  if (!prDesc) return;
  PrFont font;
  prTextFontMatched(&font);
  PrInfo info;
  prGetInfo(&info);
  prTextCharWidth = static_cast<uint16_t>(info.pi_hres / 10);
  prTextLineHeight = static_cast<uint16_t>(info.pi_vres / 6);
  PaperRec saved = prCurPaper;
  PaperRec trial = prefPaper;
  trial.pp_orient = PAPER_PORTRAIT;
  int ok = prSetPaper(&trial) == 0;
  if (!ok) {
    trial = PaperRec{};
    trial.pp_bin = info.pi_bin;
    trial.pp_size = info.pi_paper;
    trial.pp_orient = PAPER_PORTRAIT;
    ok = prSetPaper(&trial) == 0;
  }
  if (ok) {
    prTextHome(&font);
    if (prTextLineHeight) prTextLinesPerPage = static_cast<uint16_t>((prCurPaper.pp_bottom - prTextY) / prTextLineHeight + 1);
    if (prTextCharWidth) prTextColumns = static_cast<int16_t>((prCurPaper.pp_right - prCurPaper.pp_left) / prTextCharWidth);
  }
  prFontRelease(&font);
  prCurPaper = saved;
}

namespace {

// One call of prTextOut: the run being built and whether a request failed.
// The run's bytes are not cleared first: runStart sets the record and a
// run's text is written before it is sent.
struct TextOut {
  alignas(PrTextRun) unsigned char bytes[sizeof(PrTextRun) + PR_RUN_MAX + 1];
  PrTextRun* run;
  int failed;
  TextOut() : run(reinterpret_cast<PrTextRun*>(bytes)), failed(0) {}
};

void runStart(TextOut& t) {
  t.run->length = 0;
  t.run->x = static_cast<uint16_t>(prTextX);
  t.run->y = static_cast<uint16_t>(prTextY);
  t.run->slot = 0;
  t.run->text[0] = '\0';
}

// Ends the page and begins the next one for a break that waits.
void breakFlush() {
  if (prTextBreak == PR_BREAK_NONE) return;
  prTextBreak = PR_BREAK_NONE;
  prHook(PRQ_END_PAGE, nullptr);
  prHook(PRQ_BEGIN_PAGE, nullptr);
}

// Sends a run that holds characters; a negative answer fails the call.
void runSend(TextOut& t) {
  if (t.failed || t.run->length == 0) return;
  breakFlush();
  t.run->text[t.run->length] = '\0';
  if (prHook(PRQ_TEXT, t.run) < 0) t.failed = 1;
  runStart(t);
}

void endLine(TextOut& t, int c);

// A character past the right limit goes on at the left margin of the next
// line, which counts in the page's lines like any other: nothing of a long
// line is lost. The blanks of a tab only fill the line (wrap 0): past the
// limit they are not carried over.
void addChar(TextOut& t, char c, int wrap = 1) {
  if (prTextX >= prCurPaper.pp_right) {
    if (!wrap) return;
    endLine(t, '\n');
    if (t.failed) return;
  }
  t.run->text[t.run->length++] = c;
  prTextX += prTextCharWidth;
  if (t.run->length >= PR_RUN_MAX) runSend(t);
}

// n characters without controls, as n calls of addChar: as many at once as
// start before the right limit and fit in the run.
void addText(TextOut& t, const char* text, size_t n) {
  while (n > 0 && !t.failed) {
    if (prTextX >= prCurPaper.pp_right) {
      endLine(t, '\n');
      if (t.failed) return;
    }
    size_t k = std::min(n, static_cast<size_t>(PR_RUN_MAX - t.run->length));
    if (prTextX >= prCurPaper.pp_right)
      k = 1;  // a line that holds nothing takes one a line, as addChar gives it
    else if (prTextCharWidth)
      k = std::min(k, static_cast<size_t>((prCurPaper.pp_right - prTextX + prTextCharWidth - 1) / prTextCharWidth));
    std::memcpy(t.run->text + t.run->length, text, k);
    t.run->length = static_cast<uint16_t>(t.run->length + k);
    prTextX += static_cast<int>(k) * prTextCharWidth;
    text += k;
    n -= k;
    if (t.run->length >= PR_RUN_MAX) runSend(t);
  }
}

void endLine(TextOut& t, int c) {
  runSend(t);
  if (t.failed) return;
  prTextX = prCurPaper.pp_left;
  // A form feed straight after a full page's break only confirms it; any
  // other break while one waits gives the waiting page (empty) first.
  if (c == 12 && prTextBreak == PR_BREAK_BOTTOM && prTextY == prTextBreakAt) {
    prTextBreak = PR_BREAK_FORMFEED;
    runStart(t);
    return;
  }
  prTextY += prTextLineHeight;
  if (c == 12 || prTextY >= prCurPaper.pp_bottom) {
    breakFlush();
    prTextHome(prDesc ? prDesc->pd_slots[0] : nullptr);
    prTextBreak = c == 12 ? PR_BREAK_FORMFEED : PR_BREAK_BOTTOM;
    prTextBreakAt = prTextY;
  }
  runStart(t);
}

}  // namespace

// Whether the job is stopped or cancelled. The stop key is looked for once in
// each millisecond of the program's clock (and at least every 64th text): a
// job fed a character at a time, as the terminal's printer is, would
// otherwise pump the display's messages for every character.
static bool prTextStopped() {
  static uint64_t lookedAt = ~uint64_t{0};
  static unsigned unlooked = 0;
  const uint64_t now = sysClock.monoMs();
  if (!prAbortFlag && !prStopFlag && now == lookedAt && ++unlooked < 64) return false;
  lookedAt = now;
  unlooked = 0;
  return msgAskAbort() != 0;
}

int prTextOut(const char* text) {
  // A stop or a cancel both end the caller's loop: nothing more is printed.
  if (prTextStopped()) return 0;
  if (!text) text = "";
  if (std::strlen(text) >= 6) {
    if (!std::strncmp(text, ":FONT:", 6) || !std::strncmp(text, ":font:", 6)) {
      PrFont font;
      prTextFontMatched(&font);
      breakFlush();
      prHook(PRQ_FONT, &font);
      prFontRelease(&font);
      return 1;
    }
    if (!std::strncmp(text, ":MOVE:", 6) || !std::strncmp(text, ":move:", 6)) {
      prTextY += prTextLineHeight / 10;
      prTextX = prCurPaper.pp_left;
      return 1;
    }
  }
  TextOut t;
  runStart(t);
  int tabWidth = sysPrefEdTabWidth > 0 ? sysPrefEdTabWidth : 5;
  for (const char* p = text; *p && !t.failed; ++p) {
    int c = static_cast<uint8_t>(*p);
    if (c != 9 && c != 10 && c != 12 && c != 13) {
      // The characters up to the next control go in together.
      const size_t n = std::strcspn(p, "\t\n\f\r");
      addText(t, p, n);
      p += n - 1;
      prTextLastChar = static_cast<uint8_t>(*p);
      continue;
    }
    if ((c == 10 && prTextLastChar == 13) || (c == 13 && prTextLastChar == 10)) {
      prTextLastChar = 0;  // the pair is complete: the next character starts afresh
      continue;
    }
    if (c == 13 || c == 10 || c == 12) {
      endLine(t, c);
      prTextLastChar = c;
    } else if (c == 9) {
      int column = prTextCharWidth ? (prTextX - prCurPaper.pp_left) / prTextCharWidth : 0;
      for (int n = tabWidth - column % tabWidth; n > 0 && !t.failed; --n) addChar(t, ' ', 0);
      prTextLastChar = ' ';
    } else {
      addChar(t, static_cast<char>(c));
      prTextLastChar = c;
    }
  }
  runSend(t);
  if (t.failed) {
    prTextLastChar = 0;
    return 0;
  }
  return prAbortFlag ? 0 : 1;
}

int prCharOut(int ch) {
  char text[2] = {static_cast<char>(ch), '\0'};
  return prTextOut(text);
}

int prBinSelect(int value) {
  const PrBinEntry* bin = prCurPaper.pp_binEntry;
  if (!bin) return value;
  prSendCounted(bin->be_cmd);
  const PrPaperEntry* paper = prCurPaper.pp_paperEntry;
  if (bin->be_paper_cmd && paper) {
    const CStr* text = prDesc && prDesc->pd_orient == PAPER_LANDSCAPE && paper->pe_cmd_land ? paper->pe_cmd_land : paper->pe_cmd;
    prSendCounted(text);
  }
  return prSendCounted(bin->be_cmd_after);
}

int paperSetForJob(PaperRec* p) {
  const uint16_t defBin = paperPrinter.bin, defSize = paperPrinter.size;
  auto printerDefaults = [&] {
    p->pp_bin = defBin;
    p->pp_size = defSize;
    p->pp_custom = 0;
    if (const PaperSize* s = paperSizeLookup(defSize)) {
      p->pp_width = s->width;
      p->pp_height = s->height;
    }
  };
  if (p->pp_bin == PAPER_PREF_DEFAULT) {
    p->pp_size = prefPaper.pp_size;
    p->pp_bin = prefPaper.pp_bin;
    p->pp_custom = prefPaper.pp_custom;
    if (prefPaper.pp_size == PAPER_SIZE_CUSTOM) {
      p->pp_width = prefPaper.pp_width;
      p->pp_height = prefPaper.pp_height;
    }
    if (p->pp_bin == PAPER_PRINTER_DEFAULT) printerDefaults();
  } else if (p->pp_bin == PAPER_PRINTER_DEFAULT) {
    printerDefaults();
  }
  int retried = 0, r = 0;
  for (int guard = 0; guard < 8; ++guard) {  // each retry takes a default: a few suffice
    r = prSetPaper(p);
    if (r == -5) {
      printerDefaults();
    } else if ((r == -3 || r == -2) && p->pp_bin != defBin) {
      p->pp_bin = defBin;
    } else if (r == -1 && p->pp_size != defSize) {
      p->pp_size = defSize;
      if (const PaperSize* s = paperSizeLookup(defSize)) {
        p->pp_width = s->width;
        p->pp_height = s->height;
      }
    } else {
      break;
    }
    retried = 1;
  }
  if (r < 0) return -5;
  return retried ? 4 : 0;
}
