// Page-reference texts, the refresh of section page sizes after a paper or
// printer change, and the margin and indent checks of the option sheets.
// The checks only report; their callers show their own messages.
#include "wp/output/pagefmt.h"

#include <cstdio>

#include "core/str.h"
#include "lang/values/number.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/tables.h"

// Inches to whole twips, kept within a 16-bit word.
static uint16_t wpInchesWord(double inches) {
  double t = inches * 1440.0;
  return static_cast<uint16_t>(t > 0 ? (t < 65535.0 ? t : 65535.0) : 0);
}

// One number in the style; returns the terminator.
static char* wpPageNumText(char* out, int style, unsigned n) {
  if (style == 1) return out + std::snprintf(out, 12, "%u", n);
  return roman(out, static_cast<int>(n > 4000 ? 4000 : n));
}

char* wpPageRefFormat(char* out, int style, unsigned page, unsigned section, int sep) {
  *out = '\0';
  if (style < 1 || style > 3) return out;
  char* w = out;
  if (section) {
    w = wpPageNumText(w, style, section);
    if (sep) {
      *w++ = static_cast<char>(sep);
      *w = '\0';
    }
  }
  wpPageNumText(w, style, page);
  if (style == 3) strUpper(out);
  return out;
}

int wpUpdateSectionPaper(int byDefault, int byCustom) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return 0;
  int changed = 0, warned = 0;
  for (int i = doc->dc_sectCount - 1; i >= 1; --i) {
    WpSectRec* s = doc->dc_sects[i];
    if (!s) continue;
    int bin = s->paper.pp_bin;
    if (!((byDefault && bin == PAPER_PREF_DEFAULT) || (byCustom && bin == PAPER_PRINTER_DEFAULT))) continue;
    // The defaults are resolved on a copy: resolving replaces bin 254 by the
    // preference paper's bin, and the section must stay a default one so that
    // the next printer change updates it again.
    PaperRec paper = s->paper;
    paperDispatch(6, &paper, nullptr);
    s->paper.pp_width = paper.pp_width;
    s->paper.pp_height = paper.pp_height;
    s->pageHeight = wpInchesWord(s->paper.pp_height);
    s->pageWidth = wpInchesWord(s->paper.pp_width);
    int lines = wpSectLinesPerPage(s);
    if (lines < 4) {
      lines = 4;
      if (!warned) msgError(WP_MSG_SHORT_PAGE);
      warned = 1;
    }
    if (lines != s->linesPerPage) {
      s->linesPerPage = static_cast<uint16_t>(lines);
      changed = 1;
    }
  }
  return changed;
}

int wpMarginCheck30(char* text) { return mathParseNumber(text) > 30.0; }
int wpMarginCheck10(char* text) { return mathParseNumber(text) > 10.0; }
int wpMarginCheckRange(char* text) {
  double v = mathParseNumber(text);
  return !(v >= 0.0 && v <= 10.0);
}

int wpMarginPairCheck(uint16_t* left, uint16_t* right) {
  if (*left < *right && *right - *left >= 1440) return 0;
  *left = 720;
  *right = 9360;
  return 1;
}

int wpIndentCheck(int hanging, int16_t* indent, int left, int right) {
  int v = *indent;
  if (hanging ? v <= left : left + v < right) {
    if (hanging) *indent = static_cast<int16_t>(-v);
    return 0;
  }
  *indent = 0;
  return 1;
}
