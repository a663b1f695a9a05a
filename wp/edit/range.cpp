// The range and target resolvers and the argument checker. Every keyword,
// letter and coordinate character comes from the module's texts, lower-cased
// once per call; the argument text is lower-cased too, so keywords match
// in any case. Coordinates move the cursor with the goto helpers and the
// block records where they led; the cursor then goes back to where the
// command found it.
#include "wp/edit/range.h"

#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/values/lchars.h"
#include "lang/expr/parse.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/edit/gotocmd.h"
#include "wp/model/gotopos.h"
#include "wp/edit/mark.h"
#include "wp/edit/status.h"
#include "wp/edit/motion.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

char wpRangeArg[256];

namespace {

enum { RG_TEXT = 256, RG_READ = 1024, RG_WORD = 80 };

// A message's text, lower-cased, into out.
void rgMsg(int message, char* out, int cap) {
  const char* t = msgGetText(message, nullptr);
  std::snprintf(out, static_cast<size_t>(cap), "%s", t ? t : "");
  for (char* p = out; *p; ++p) *p = static_cast<char>(langLower(static_cast<unsigned char>(*p)));
}

// The same without its last character (a kind keyword as a whole argument).
void rgMsgShort(int message, char* out, int cap) {
  rgMsg(message, out, cap);
  const size_t n = std::strlen(out);
  if (n) out[n - 1] = '\0';
}

// The seven coordinate characters: cursor, full, page, line, column, to,
// separator (a missing one is 0 and matches nothing).
struct RgAlpha {
  char c[8] = {};
  RgAlpha() {
    char t[RG_WORD];
    rgMsg(WP_MSG_COORD_CHARS, t, sizeof t);
    for (int i = 0; i < 7 && t[i]; ++i) c[i] = t[i];
  }
  int at(char ch) const {
    if (!ch) return -1;
    for (int i = 0; i < 7; ++i)
      if (c[i] == ch) return i;
    return -1;
  }
};

// A coordinate's words: section, page, line within the page, page column.
struct RgCoord {
  int w[4];
};

RgCoord rgHere() {
  const WpCursor& cu = cur();
  return RgCoord{{cu.cu_sectNum, cu.cu_pageNum, cu.cu_pageLine, cu.cu_col}};
}

// A run of decimal digits whose value is below 32768.
int rgNumber(const char*& p, int* value) {
  if (!langIsDigit(static_cast<unsigned char>(*p))) return 0;
  long v = 0;
  while (langIsDigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + (*p - '0');
    if (v >= 32768) return 0;
    ++p;
  }
  *value = static_cast<int>(v);
  return 1;
}

// The numbers of one coordinate after its letter at position pos (1 to 4):
// 5 - pos numbers parted by the separator fill its last words.
int rgCoordNumbers(const char*& p, int pos, char sep, RgCoord* c) {
  const int n = 5 - pos;
  for (int i = 0; i < n; ++i) {
    if (i && *p++ != sep) return 0;
    if (!rgNumber(p, &c->w[4 - n + i])) return 0;
  }
  return 1;
}

// The coordinates after the kind keywords: 1 when valid, the start in s and
// the end in e (both come prepared from the cursor).
int rgCoords(const char* p, const RgAlpha& a, RgCoord* s, RgCoord* e) {
  int state = 0;  // 0 start, -1 start done, 1 end, 2 end done
  while (*p) {
    const int pos = a.at(*p);
    if (pos == 0) {
      if (state == -1 || state == 2) return 0;
      state = state == 0 ? -1 : 2;
      ++p;
    } else if (pos >= 1 && pos <= 4) {
      if (state == -1 || state == 2) return 0;
      RgCoord* c = state == 0 ? s : e;
      if (state == 1) *e = *s;  // the words the end leaves out are the start's
      ++p;
      if (!rgCoordNumbers(p, pos, a.c[6], c)) return 0;
      state = state == 0 ? -1 : 2;
    } else if (pos == 5) {
      if (state != -1) return 0;
      state = 1;
      ++p;
    } else {
      return 0;
    }
  }
  if (state == -1) *e = *s;
  return state == -1 || state == 2;
}

// The cursor to a coordinate: section, page, line, then the column.
void rgMoveTo(const RgCoord& c) {
  WpCursor& cu = cur();
  if (c.w[0] != cu.cu_sectNum) wpGotoSection(c.w[0]);
  if (c.w[1] != cu.cu_pageNum) wpGotoPageNum(c.w[1], 1);
  if (c.w[2] != cu.cu_pageLine) wpGotoLine(c.w[2]);
  cu.cu_tblCol = 0;
  wpCursorToColumn(c.w[3]);
}

int rgAdmitted(int type, int kind) {
  switch (type) {
    case WP_RANGE_COPY: case WP_RANGE_TEXT: return kind == WP_SEL_CHAR || kind == WP_SEL_COLUMN;
    case WP_RANGE_CHARS: return kind == WP_SEL_CHAR;
    case WP_RANGE_COLUMNS: return kind == WP_SEL_COLUMN;
    case WP_RANGE_LINES: return kind == WP_SEL_LINE;
    default: return 0;
  }
}

// The ends' position words, kept for ordering the block.
RgCoord rgStartAt, rgEndAt;

void rgRecStart() {
  WpCursor& cu = cur();
  wpSel.sl_start = cu.cu_line;
  wpSel.sl_startCol = cu.cu_col;
  wpSel.sl_startPos = cu.cu_pos;
  wpSelAtEnd = 1;
  rgStartAt = rgHere();
}

void rgRecEnd() {
  WpCursor& cu = cur();
  wpSel.sl_end = cu.cu_line;
  wpSel.sl_endCol = cu.cu_col;
  wpSel.sl_endPos = cu.cu_pos;
  rgEndAt = rgHere();
}

int rgSameCell(const WpLineNode* a, const WpLineNode* b) {
  return !((a->ln_kind ^ b->ln_kind) & LK_TABLE) && wpTblNumber(a) == wpTblNumber(b) && wpTblColNum(a) == wpTblColNum(b);
}

// The end of a unit: outside the kinds 1 and 2 (and off the document's end),
// or out of the start's cell, back into the start's cell.
void rgEndCheck() {
  WpCursor& cu = cur();
  WpLineNode* s = wpSel.sl_start;
  const int loose = wpSelKind == WP_SEL_CHAR || wpSelKind == WP_SEL_COLUMN || *cu.cu_pos == TK_EOD;
  if (loose && rgSameCell(s, cu.cu_line)) return;
  wpCharLeft(0);
  wpBackIntoCell(wpTblNumber(s), wpTblColNum(s));
}

// One character forward and back to the start of what `back` moves to.
void rgFwdThenBack(int (*back)()) {
  wpCharRight(0);
  back();
}

// The unit keywords; 1 when the text was one (the block then set).
int rgUnit(const char* text, int trim, int table, int col) {
  WpCursor& cu = cur();
  char kw[RG_WORD];
  auto is = [&](int message) {
    rgMsg(message, kw, sizeof kw);
    return kw[0] && std::strcmp(text, kw) == 0;
  };
  if (is(WP_MSG_RANGE_WORD)) {
    int docEnd = 0;
    if (!trim) {
      rgFwdThenBack(wpWordLeft);
    } else {
      wpPassHiddenCodes();
      if (wpAtBlank()) wpWordRight();
      else rgFwdThenBack(wpWordLeft);
      wpBackIntoCell(table, col);
      wpPassBlanksInLine();
      wpPassHiddenCodes();
      docEnd = *cu.cu_pos == TK_EOD;
    }
    rgRecStart();
    wpWordRight();
    if (trim && !docEnd) wpBackOver(wpAtBlank, 0);
    if (trim) wpBackOver(wpAtHiddenCode, 0);
  } else if (is(WP_MSG_RANGE_LINE)) {
    wpCursorLineStart();
    if (trim) wpPassBlanksInLine();
    rgRecStart();
    wpCursorLineEnd();
    if (!trim) {
      wpCharRight(0);
    } else {
      wpBackOver(wpAtBlank, 1);
      if (cu.cu_line == wpSel.sl_start && cu.cu_col < wpSel.sl_startCol) wpCursorToPtr(wpSel.sl_startPos);
    }
  } else if (is(WP_MSG_RANGE_SENTENCE)) {
    if (!trim) {
      rgFwdThenBack(wpSentenceLeft);
    } else {
      wpSkipBlanks(0);
      rgFwdThenBack(wpSentenceLeft);
      wpBackIntoCell(table, col);
      wpSkipBlanks(0);
    }
    rgRecStart();
    wpSentenceRight();
    if (trim) wpBackOver(wpAtBlank, 0);
  } else if (is(WP_MSG_RANGE_PARA)) {
    if (wpCharRight(0)) {
      wpParaStart();
    } else {
      // At the end of the text: the paragraph is this line's unless a step
      // back leaves it.
      const WpCursor was = cu;
      const int stays = wpCharLeft(0) && cu.cu_line == was.cu_line;
      cu = was;
      if (stays) wpParaStart();
    }
    rgRecStart();
    wpParaEnd();
  } else if (is(WP_MSG_RANGE_DOC)) {
    wpCursorDocStart();
    rgRecStart();
    wpCursorDocEnd(0);
    rgRecEnd();
    return 1;
  } else if (is(WP_MSG_RANGE_REST)) {
    rgRecStart();
    if (!table) {
      wpCursorDocEnd(0);
    } else {
      wpCursorTableEdge(1, table);
      wpCursorLineEnd();
    }
    rgRecEnd();
    return 1;
  } else {
    return 0;
  }
  rgEndCheck();
  rgRecEnd();
  return 1;
}

// Interactive marking for a kind keyword: 1 with a block, 0 when refused or
// cancelled.
int rgInteractive(int type, int kind) {
  wpSelKind = static_cast<int16_t>(kind);
  if (type == WP_RANGE_COPY) wpSel.sl_fromBuffer = 1;
  if (type >= WP_RANGE_CHARS) wpSel.sl_kindFixed = 1;
  if (!rgAdmitted(type, kind)) {
    msgError(WP_MSG_KIND_REFUSED);
    return 0;
  }
  superReplyCancel = 0;
  wpMarkByKeys();
  return !superReplyCancel;
}

// Order and table checks of a unit or coordinate block: 1 when it stands.
int rgCheckBlock() {
  auto below = [](const RgCoord& a, const RgCoord& b) {
    for (int i = 0; i < 3; ++i)
      if (a.w[i] != b.w[i]) return static_cast<unsigned>(a.w[i]) < static_cast<unsigned>(b.w[i]);
    return a.w[3] < b.w[3];
  };
  if (below(rgEndAt, rgStartAt)) {
    wpMarkSwapEnds();
    const RgCoord t = rgStartAt;
    rgStartAt = rgEndAt;
    rgEndAt = t;
  }
  WpLineNode* s = wpSel.sl_start;
  WpLineNode* e = wpSel.sl_end;
  if (((s->ln_kind ^ e->ln_kind) & LK_TABLE) ||
      ((s->ln_kind & LK_TABLE) && (wpTblNumber(s) != wpTblNumber(e) || wpTblColNum(s) != wpTblColNum(e)))) {
    msgError(WP_MSG_RANGE_TABLES);
    return 0;
  }
  if (wpSelKind == WP_SEL_COLUMN) {
    const int table = wpTblNumber(s);
    for (WpLineNode* l = s;; l = l->ln_next) {
      if (wpTblNumber(l) != table) {
        msgError(WP_MSG_COLUMN_TABLES);
        return 0;
      }
      if (l == e || (l->ln_next->ln_kind & LK_HEAD)) break;
    }
  }
  return 1;
}

}  // namespace

// ---- the range resolver -------------------------------------------------------------------------

int wpRangeResolve(int type, int trim) {
  WpCursor& cu = cur();
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  wpSel.sl_trim = static_cast<int16_t>(trim);
  const WpCursor saved = cu;
  const int table = cu.cu_line ? wpTblNumber(cu.cu_line) : 0;
  const int col = table ? wpTblColNum(cu.cu_line) : 0;
  wpRangeArg[0] = '\0';
  int ok = 0;
  char text[RG_READ];
  text[0] = '\0';
  const int kind = cmdCursor ? prmNext(text, sizeof text, 0) : PK_NONE;
  if (kind == PK_NONE || !cu.cu_line) {
    ok = 0;
  } else if (kind != PK_TEXT || std::strlen(text) >= RG_TEXT) {
    msgError(WP_MSG_RANGE_BAD);  // refused whole, never cut
  } else {
    for (char* p = text; *p; ++p) *p = static_cast<char>(langLower(static_cast<unsigned char>(*p)));
    std::memcpy(wpRangeArg, text, std::strlen(text) + 1);
    if (wpSel.sl_start) {
      ok = 1;  // a block marked before the command is used as it is
    } else {
      char kw[RG_WORD];
      static const int kKinds[3] = {WP_MSG_RANGE_CHARS, WP_MSG_RANGE_COLUMNS, WP_MSG_RANGE_LINES};
      int interactive = 0;
      for (int k = 0; k < 3 && !interactive; ++k) {
        rgMsgShort(kKinds[k], kw, sizeof kw);
        if (kw[0] && std::strcmp(text, kw) == 0) interactive = k + 1;
      }
      if (interactive) {
        ok = rgInteractive(type, interactive);
      } else if (rgUnit(text, trim, table, col)) {
        ok = rgCheckBlock();
      } else if (std::strcmp(text, "[]") == 0) {
        wpSel.sl_fromBuffer = 1;
        ok = 1;
      } else {
        // Kind keywords (the last one counts), then coordinates.
        const char* p = text;
        int k = -1;
        for (int matched = 1; matched;) {
          matched = 0;
          for (int i = 0; i < 3; ++i) {
            rgMsg(kKinds[i], kw, sizeof kw);
            const size_t n = std::strlen(kw);
            if (n && std::strncmp(p, kw, n) == 0) {
              k = i + 1;
              p += n;
              matched = 1;
            }
          }
        }
        RgCoord s = rgHere(), e = rgHere();
        const RgAlpha alpha;
        if (k < 0 || !*p || !rgCoords(p, alpha, &s, &e)) {
          msgError(WP_MSG_RANGE_BAD);
        } else if (!rgAdmitted(type, k)) {
          msgError(WP_MSG_KIND_REFUSED);
        } else {
          wpSelKind = static_cast<int16_t>(k);
          rgMoveTo(s);
          rgRecStart();
          rgMoveTo(e);
          rgRecEnd();
          ok = rgCheckBlock();
        }
      }
    }
  }
  if (!ok) {
    if (wpSel.sl_start) wpMarkUnflagRange(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
    wpSel.sl_start = wpSel.sl_end = nullptr;
    wpSel.sl_startPos = wpSel.sl_endPos = nullptr;
    wpSel.sl_startCol = wpSel.sl_endCol = 0;
    wpSel.sl_silent = wpSel.sl_noRepaint = 0;
  }
  wpPosRestore(&saved);
  wpCtx.cx_state = state;
  wpSel.sl_trim = 0;
  return ok;
}

// ---- the target -----------------------------------------------------------------------------------

int16_t wpTargetBuffer;

int wpTargetResolve() {
  WpCursor& cu = cur();
  wpTargetBuffer = 0;
  char text[RG_READ];
  text[0] = '\0';
  const int kind = cmdCursor ? prmNext(text, sizeof text, 0) : PK_NONE;
  int result = 0;
  char word[RG_WORD];
  rgMsg(WP_MSG_TARGET_ENTER, word, sizeof word);
  if (kind == PK_TEXT && text[0] && std::strlen(text) < RG_TEXT && cu.cu_line) {
    for (char* p = text; *p; ++p) *p = static_cast<char>(langLower(static_cast<unsigned char>(*p)));
    if (!wpSel.sl_targetTyped && std::strcmp(text, word) == 0) {
      wpUp.argPick(wpSel.sl_fromBuffer ? 31 : 32, nullptr);
      std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", superReplyText());
      wpSel.sl_targetTyped = 0;
      result = keyCurrent != WP_KEY_ESC;
      rgMsg(WP_MSG_TARGET_BUF_WORD, word, sizeof word);
      wpTargetBuffer = static_cast<int16_t>(result && std::strcmp(prmParamBuf, word) == 0);
    } else if (wpSel.sl_targetTyped) {
      result = 1;  // the prompter has put the cursor there
    } else {
      rgMsg(WP_MSG_TARGET_BUF_WORD, word, sizeof word);
      if (std::strcmp(text, word) == 0) {
        result = 1;
        wpTargetBuffer = 1;
      } else {
        const RgAlpha a;
        RgCoord c = rgHere();
        const char* p = text;
        const int pos = a.at(*p);
        if (pos == 0) {
          result = p[1] == '\0';
        } else if (pos >= 1 && pos <= 4) {
          ++p;
          result = rgCoordNumbers(p, pos, a.c[6], &c) && !*p;
        }
        if (result) {
          rgMoveTo(c);
          wpWinHScroll();
        }
      }
    }
  }
  wpSel.sl_targetTyped = 0;
  return result;
}

// ---- the replay keyword ---------------------------------------------------------------------------------

int wpRangeKeywordText(char* out, int cap) {
  int message;
  switch (wpSel.sl_unitKey) {
    case WP_KEY_REST: message = WP_MSG_RANGE_REST; break;
    case 319: message = WP_MSG_RANGE_WORD; break;
    case 320: message = WP_MSG_RANGE_SENTENCE; break;
    case 321: message = WP_MSG_RANGE_PARA; break;
    case 322: message = WP_MSG_RANGE_DOC; break;
    case 323: message = WP_MSG_RANGE_LINE; break;
    default: message = 0; break;
  }
  const char* t;
  char shortened[RG_WORD];
  if (message) {
    t = msgGetText(message, nullptr);
  } else {
    const int kind = wpSelKind == WP_SEL_COLUMN ? WP_MSG_RANGE_COLUMNS
                     : wpSelKind == WP_SEL_LINE ? WP_MSG_RANGE_LINES : WP_MSG_RANGE_CHARS;
    std::snprintf(shortened, sizeof shortened, "%s", msgGetText(kind, nullptr));
    const size_t n = std::strlen(shortened);
    if (n) shortened[n - 1] = '\0';
    t = shortened;
  }
  const int n = std::snprintf(out, static_cast<size_t>(cap), "%s", t ? t : "");
  return n >= 0 && n < cap;
}

// ---- the argument checker ----------------------------------------------------------------------------

namespace {

// The end of the keyword message at p (compared without case), or null; a
// whole word must be followed by a blank or the end.
const char* scKeyword(const char* p, const char* kw, int whole) {
  const size_t n = std::strlen(kw);
  if (!n) return nullptr;
  for (size_t i = 0; i < n; ++i)
    if (langLower(static_cast<unsigned char>(p[i])) != static_cast<unsigned char>(kw[i])) return nullptr;
  const char* e = p + n;
  if (whole && *e && *e != ' ') return nullptr;
  return e;
}

const char* scMsg(const char* p, int message, int whole, int shortened) {
  char kw[RG_WORD];
  if (shortened) rgMsgShort(message, kw, sizeof kw);
  else rgMsg(message, kw, sizeof kw);
  return scKeyword(p, kw, whole);
}

int scAt(const RgAlpha& a, const char* p, int pos) {
  return *p && a.c[pos] && langLower(static_cast<unsigned char>(*p)) == static_cast<unsigned char>(a.c[pos]);
}

const char* scNumber(const char* p) {
  int v;
  return rgNumber(p, &v) ? p : nullptr;
}

// One coordinate of a typed range: the cursor character, or the full form's
// letter and four numbers (a separator after the fourth is allowed).
const char* scCoord(const RgAlpha& a, const char* p) {
  if (scAt(a, p, 0)) return p + 1;
  if (!scAt(a, p, 1)) return nullptr;
  ++p;
  for (int i = 0; i < 4; ++i) {
    if (i) {
      if (!scAt(a, p, 6)) return nullptr;
      ++p;
    }
    if (!(p = scNumber(p))) return nullptr;
  }
  if (scAt(a, p, 6)) ++p;
  return p;
}

const char* scEnd(const char* e) { return e && (!*e || *e == ' ') ? e : nullptr; }

// A range: a unit keyword or a marking keyword as a whole word, or a kind
// keyword before one or two coordinates.
const char* scRange(const char* p) {
  static const int kUnits[6] = {WP_MSG_RANGE_WORD, WP_MSG_RANGE_SENTENCE, WP_MSG_RANGE_PARA,
                                WP_MSG_RANGE_LINE, WP_MSG_RANGE_REST, WP_MSG_RANGE_DOC};
  static const int kKinds[3] = {WP_MSG_RANGE_CHARS, WP_MSG_RANGE_COLUMNS, WP_MSG_RANGE_LINES};
  for (int m : kUnits)
    if (const char* e = scMsg(p, m, 1, 0)) return e;
  for (int m : kKinds)
    if (const char* e = scMsg(p, m, 1, 1)) return e;
  const RgAlpha a;
  for (int m : kKinds) {
    const char* e = scMsg(p, m, 0, 0);
    if (!e || !(e = scCoord(a, e))) continue;
    if (scAt(a, e, 5)) {
      if (!(e = scCoord(a, e + 1))) continue;
    }
    if (scEnd(e)) return e;
  }
  return nullptr;
}

// Kind 45: a cursor character, or numbers after the full, page letters.
const char* scCells(const char* p) {
  const RgAlpha a;
  const char* e = nullptr;
  if (scAt(a, p, 0)) {
    e = p + 1;
  } else if (scAt(a, p, 1)) {
    if ((e = scNumber(p + 1)) && (scAt(a, e, 6) || scAt(a, e, 2))) {
      const char* f = scNumber(e + 1);
      if (f) e = f;
    }
  } else if (scAt(a, p, 2)) {
    e = scNumber(p + 1);
  } else {
    e = scNumber(p);
  }
  if (!e) return nullptr;
  if (*e && !(langClass(static_cast<unsigned char>(*e)) & CHR_BLANK)) return nullptr;
  return e;
}

// Kind 14: a goto position is the rest of the line, read item by item as the
// goto command reads it: a letter item or a document name first; after a
// document name a letter item, a number or a name (a mark of that document,
// which is not the current one yet); then only letter items and numbers.
// The item reader's value and name are given back as they were.
const char* scGoto(const char* p) {
  if (!*p) return nullptr;
  const char* savedText = wpGotoText;
  const int savedValue = wpGotoValue;
  char savedName[sizeof wpGotoName];
  std::memcpy(savedName, wpGotoName, sizeof savedName);
  const int letters = WP_GI_SECTION | WP_GI_PAGE | WP_GI_LINE | WP_GI_COLUMN | WP_GI_LETTER7 | WP_GI_LETTER8;
  wpGotoText = p;
  int item = wpGotoItem(letters | WP_GI_DOCUMENT);
  if (item == WP_GI_DOCUMENT) {
    item = wpGotoItem(letters | WP_GI_NUMBER | WP_GI_DOCUMENT);
    if (item == WP_GI_DOCUMENT) item = WP_GI_MARK;
  }
  while (item != 0 && item != WP_GI_END) item = wpGotoItem(letters | WP_GI_NUMBER);
  wpGotoText = savedText;
  wpGotoValue = savedValue;
  std::memcpy(wpGotoName, savedName, sizeof savedName);
  return item == WP_GI_END ? p + std::strlen(p) : nullptr;
}

}  // namespace

int wpArgScan() {
  const char* p = tokPos;
  if (!p) return 0;
  int kind = cmdParamHint;
  if (kind > 100) kind -= 100;
  const char* e = nullptr;
  switch (kind) {
    case 12:
      e = scNumber(p);
      if (!e) e = scMsg(p, WP_MSG_SECT_CURRENT, 0, 0);
      break;
    case 14: e = scGoto(p); break;
    case 24: case 25: case 26: case 27: case 28: case 30: case 49: e = scRange(p); break;
    case 29:
      e = scMsg(p, WP_MSG_TARGET_BUF_WORD, 1, 0);
      if (!e) e = scRange(p);
      break;
    case 31: case 32: {
      e = scMsg(p, WP_MSG_TARGET_ENTER, 0, 0);
      if (!e && kind == 31) e = scMsg(p, WP_MSG_TARGET_BUF_WORD, 0, 0);
      if (!e) e = scCoord(RgAlpha(), p);
      e = scEnd(e);
      break;
    }
    case 33: {
      // A table range: the rows or columns keyword (its closing character
      // or a blank after it), a number, and a second one after the range
      // separator or a colon.
      e = scMsg(p, WP_MSG_RANGE_ROWS, 0, 0);
      if (!e) e = scMsg(p, WP_MSG_RANGE_COLUMNS, 0, 0);
      if (!e) {
        e = scMsg(p, WP_MSG_RANGE_ROWS, 0, 1);
        if (!e) e = scMsg(p, WP_MSG_RANGE_COLUMNS, 0, 1);
        if (e && *e != ' ') e = nullptr;
        while (e && *e == ' ') ++e;
      }
      if (e) e = scNumber(e);
      const RgAlpha a;
      if (e && (scAt(a, e, 5) || *e == ':')) e = scNumber(e + 1);
      e = scEnd(e);
      break;
    }
    case 39: e = *p ? scRange(p) : p; break;
    case 45: e = scCells(p); break;
    case 46:
      e = scNumber(p);
      if (e && !(langClass(static_cast<unsigned char>(*e)) & CHR_BLANK)) e = nullptr;
      break;
    default: break;
  }
  if (!e) return 0;
  tokAt = p;
  tokPos = e;
  tokType = 214;
  return 1;
}
