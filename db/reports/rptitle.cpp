// The titles of a table report: page headings and footings expanded from
// their small templates (left, centre and right parts, page number, date,
// time, the view's name, leading expressions), the table's column-heading
// lines cut into the columns over the row lines, and the rule line. An
// expansion never passes the run's text buffer (RP_LINE_MAX characters): a
// title read from a file may be of any length, and codes add to it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/fmt.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbview.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"

namespace {

// Appends n characters to the expansion at *len, never past the buffer's end.
void rpTitleAppend(char* buf, int* len, const char* text, int n) {
  n = std::clamp(n, 0, static_cast<int>(RP_LINE_MAX) - *len);
  std::memcpy(buf + *len, text, static_cast<size_t>(n));
  *len += n;
  buf[*len] = 0;
}

// The code number (0..6) of a letter of message 61, -1 for another character.
int rpTitleCode(char c) {
  const char* letters = msgGetText(RPM_TITLE_CODES, nullptr);
  if (!letters || !c) return -1;
  for (int i = 0; letters[i] && i < 7; ++i)
    if (std::toupper(static_cast<unsigned char>(letters[i])) == std::toupper(static_cast<unsigned char>(c))) return i;
  return -1;
}

}  // namespace

int rpEvalToText(char* buffer, const char** pos) {
  buffer[0] = 0;
  const int len = parseExprCompile(*pos);
  if (len <= 0 || parseResult == 0) return 0;
  *pos = tokPos && tokPos > *pos ? tokPos : *pos + std::strlen(*pos);
  CalcValue* c = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
  int n = 0;
  if (c->type == CV_STRING || c->type == CV_SHORTSTR) {
    n = c->v.str.ptr ? static_cast<int>(strnlen(c->v.str.ptr, RP_LINE_MAX)) : 0;
    std::memcpy(buffer, c->v.str.ptr ? c->v.str.ptr : "", static_cast<size_t>(n));
  } else if (c->type == CV_NUMBER) {
    // A number prints in the general format (never a stale buffer's text).
    char num[FMT_BUF_SIZE + 1];
    fmtNumber(num, c->v.num, 0, 0);
    n = static_cast<int>(strnlen(num, RP_LINE_MAX));
    std::memcpy(buffer, num, static_cast<size_t>(n));
  }
  buffer[n] = 0;
  calcPop();
  return n;
}

const char* rpEvalText(const char* text) {
  if (!text || text[0] != '=' || text[1] == '=') return text;
  char* out = rpRun.textBuf[1];
  if (!out) return "";
  const char* p = text + 1;
  rpEvalToText(out, &p);
  return out;
}

void rpTitleText(int alignment, const char* text, int font) {
  char* buf = rpRun.textBuf[0];
  if (!buf || !text || rpRun.errors) return;
  // Each part's start in the buffer, -1 while it was never opened.
  int start[3] = {-1, -1, -1};
  int current = alignment ? 1 : 0;
  int len = 0;
  start[current] = 0;
  buf[0] = 0;
  bool exprAllowed = true;
  char piece[RP_LINE_MAX + 1];
  const char* p = text;
  while (*p) {
    if (exprAllowed && p[0] == '=' && p[1] != '=') {
      const char* at = p + 1;
      const int n = rpEvalToText(piece, &at);
      rpTitleAppend(buf, &len, piece, n);
      if (at == p + 1) at = p + 1 + std::strlen(p + 1);  // nothing compiled: the rest is dropped
      p = at;
      continue;
    }
    exprAllowed = false;
    if (*p != '%') {
      rpTitleAppend(buf, &len, p, 1);
      ++p;
      continue;
    }
    if (!p[1]) break;  // a '%' that ends the text is dropped
    const int code = rpTitleCode(p[1]);
    p += 2;
    exprAllowed = true;
    switch (code) {
      case 0:
      case 1:
      case 2:
        if (code != current) {
          // The terminator closes the current part; the next one starts behind it.
          if (len < RP_LINE_MAX) ++len;
          buf[len] = 0;
          buf[len - 1] = 0;
          current = code;
          start[current] = len;
        }
        break;
      case 3: {
        char num[16];
        std::snprintf(num, sizeof num, "%d", rpRun.page);
        rpTitleAppend(buf, &len, num, static_cast<int>(std::strlen(num)));
        break;
      }
      case 4: rpTitleAppend(buf, &len, rpRun.dateText, static_cast<int>(strnlen(rpRun.dateText, 255))); break;
      case 5: rpTitleAppend(buf, &len, rpRun.timeText, static_cast<int>(strnlen(rpRun.timeText, 255))); break;
      case 6: {
        char stem[FILE_PATH_MAX];
        stem[0] = 0;
        if (dbCurView) dbNameStem(stem, dbCurView->vw_name);
        rpTitleAppend(buf, &len, stem, static_cast<int>(strnlen(stem, sizeof stem)));
        break;
      }
      default:
        rpTitleAppend(buf, &len, p - 1, 1);  // another character stands for itself
        break;
    }
  }
  const int w = rpRun.tableWidth;
  bool printed = false;
  for (int part = 0; part < 3 && !rpRun.errors; ++part) {
    if (start[part] < 0) continue;
    const char* s = buf + start[part];
    const int n = static_cast<int>(std::strlen(s));
    int column = rpRun.titleCol;
    if (part == 1) column += (w - n) / 2;
    else if (part == 2) column += w - n;
    if (n > 0) rpPutText(s, n, std::max(column, 1), font, RPM_BAD_COLUMN);
    printed = true;
  }
  if (printed && !rpRun.errors) rpNextLine();
}

void rpRuleLine() {
  if (rpRun.errors) return;
  if (rpRun.ruleOut) rpRun.ruleOut(0, rpRun.tableLeft, rpRun.tableWidth, rpPage ? rpPage->titleFont : 0);
  rpNextLine();
}

void rpTitleFootings() {
  const RpTitles* ti = rpRun.titles;
  if (!ti) return;
  if (rpRun.ruleLines && !rpRun.errors) rpRuleLine();
  for (int i = 0; i < rpRun.footGap && !rpRun.errors; ++i) rpNextLine();
  for (int i = 0; i < rpRun.footCount && !rpRun.errors; ++i)
    if (ti->footings[i] && ti->footings[i][0]) rpTitleText(0, ti->footings[i], ti->footFont);
}

void rpColumnHeadings() {
  const RpTable* t = rpRun.table;
  if (!t || rpRun.errors) return;
  const int w = rpRun.tableWidth;
  const int font = t->font;
  bool any = false;
  char piece[RP_LINE_MAX + 1];
  for (int r = 0; r < rpRun.rowLines && !rpRun.errors; ++r) {
    const int b = r * w;
    for (int h = rpRun.headStart; h <= rpRun.headEnd && !rpRun.errors; ++h) {
      const char* line = h == 0 ? t->heading1 : t->heading2;
      const int hl = line ? static_cast<int>(std::strlen(line)) : 0;
      if (hl <= b) continue;
      for (const RpColumn* c = t->columns; c && !rpRun.errors; c = c->next) {
        if (c->firstCol < b || c->firstCol >= b + w) continue;
        const int width = std::clamp(c->lastCol - c->firstCol + 1, 0, static_cast<int>(RP_LINE_MAX));
        const int n = std::clamp(hl - c->firstCol, 0, width);
        if (!n) continue;
        std::memcpy(piece, line + c->firstCol, static_cast<size_t>(n));
        piece[n] = 0;
        rpPutSpan(piece, n, rpRun.tableLeft + c->firstCol - b, font);
      }
      rpNextLine();
      any = true;
    }
  }
  if (any && !rpRun.errors) rpRuleLine();
}
