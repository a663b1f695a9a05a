// The word processor's functions of the expression language (extended codes
// 49, 50, 51, 98 and 114): information at the cursor, text read out in the
// escape form, text written in from it, and cursor keys.
#include "wp/edit/calcfns.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/msg.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "supervisor/keys/key.h"
#include "wp/edit/blockcmd.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/edit/status.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

// While this is nonzero, codes 49, 98 and 114, which insert text or move the cursor, answer
// CE_NOFUNC. Codes 50 and 51 still work: the first puts the cursor back after reading, the second
// only looks at it.
int wpCalcReadOnly = 0;

namespace {

WpCursor& ccur() { return wpCtx.cx_cur; }

// The eight escape characters of message 10 and the four style letters of
// message 1151; a short or missing text keeps the rest of these.
struct CfTexts {
  char esc[8] = {'~', '-', 't', 'i', 'p', '[', ']', 'e'};
  char style[4] = {'B', 'U', 'b', 'u'};
  CfTexts() {
    if (const char* t = msgGetText(WP_MSG_CALC_ESCAPES, nullptr))
      for (int i = 0; i < 8 && t[i]; ++i) esc[i] = t[i];
    if (const char* t = msgGetText(WP_MSG_CALC_STYLES, nullptr))
      for (int i = 0; i < 4 && t[i]; ++i) style[i] = t[i];
  }
};

enum { ESC = 0, ESC_244 = 1, ESC_TAB = 2, ESC_ITAB = 3, ESC_PARA = 4, ESC_FONT = 5, ESC_FONT_END = 6, ESC_END = 7 };

// Strips the style bits and bit 7, leaving the base number that the escape form shows and that is
// compared with WP_FONT_BASES.
int cfBase(int code) { return code & ~WP_FONT_STYLES & 0x7F; }

// The escape form of a font code: escape, open, number and style letters, close.
void cfFontText(std::string* out, const CfTexts& t, int code) {
  // Room for both style letters and the closing zero, so plain text yields an empty string for %s.
  char letters[3] = {};
  int n = 0;
  if (code & WP_FONT_BOLD) letters[n++] = t.style[0];
  if (code & WP_FONT_ULINE) letters[n++] = t.style[1];
  // The message is used as a printf format, so it must take the number first and the letters
  // second.
  const char* form = msgGetText(WP_MSG_CALC_FONT, nullptr);
  char body[64];
  std::snprintf(body, sizeof body, form && *form ? form : "%d%s", cfBase(code), letters);
  *out += t.esc[ESC];
  *out += t.esc[ESC_FONT];
  *out += body;
  *out += t.esc[ESC_FONT_END];
}

// A font change: the code in force closed, the new one opened.
void cfFontChange(std::string* s, int from, int to) {
  uint8_t codes[8];
  wpPutFontCode(codes, 0, from);
  wpPutFontCode(codes, 4, to);
  // The length is passed explicitly, so a zero byte inside a font code cannot cut the append
  // short.
  s->append(reinterpret_cast<const char*>(codes), 8);
}

// Leaves the result in the place of the function's count arguments.
void cfDrop(int count) {
  // Pops all but the lowest argument; its cell is released and then takes the result. With a count
  // of 1 nothing is popped.
  for (int i = 1; i < count; ++i) calcPop();
  calcCellRelease();
}
void cfNumber(int count, double x) {
  cfDrop(count);
  calcSetNumber(x);
}
void cfText(int count, const std::string& s) {
  cfDrop(count);
  // The length includes the terminating zero and is set before calcSetString is called.
  calcStrLen = static_cast<uint16_t>(s.size() + 1);
  calcSetString(s.c_str());
}
void cfError(int count, int code) {
  cfDrop(count);
  calcSetError(code);
}

// An argument that is not a number counts as 0, so a text given as the read count yields an empty
// result.
double cfNum(const CalcValue* c) { return c->type == CV_NUMBER ? c->v.num : 0; }

}  // namespace

// Returns 0 for a number outside 1 to 10, 1 when the answer is in num, 2 when it is in text. The
// caller picks the result type from this.
int wpCalcInfo(int n, double* num, std::string* text) {
  WpCursor& cu = ccur();
  WpDocRec* doc = wpCtx.cx_doc;
  if (n < 1 || n > 10) return 0;
  // The name and path are answered before the cursor check, because they must give a text even
  // when no document is open.
  if (n == 5 || n == 6) {
    const char* untitled = msgGetText(WP_MSG_UNTITLED, nullptr);
    if (!doc || doc == wpDocMade || !doc->dc_file.path[0]) *text = untitled ? untitled : "";
    else *text = n == 5 ? fileBaseName(doc->dc_file.path) : doc->dc_file.path;
    return 2;
  }
  *num = 0;
  if (!doc || !cu.cu_line) return 1;
  WpTblHeader h{};
  switch (n) {
    case 1: *num = cu.cu_sectNum; break;
    case 2: *num = cu.cu_pageNum; break;
    case 3: *num = cu.cu_pageLine; break;
    case 4: *num = cu.cu_col; break;
    case 7:
      *num = cu.cu_font;
      // On a note mark the base font comes from the document's note font, while bold and underline
      // still come from the cursor.
      if (cu.cu_pos && cu.cu_pos[0] == TK_MARK && cu.cu_pos[2] == MK_NOTE)
        *num = (doc->dc_noteFont & ~WP_FONT_STYLES) | (cu.cu_font & WP_FONT_STYLES);
      break;
    case 8: *num = wpCtx.cx_fontSwitch ? cu.cu_font : doc->dc_fontDefault; break;
    case 9:
      if (wpTblHeaderGet(cu.cu_line, &h)) *num = h.th_col;
      break;
    case 10:
      // The row is given only for a header of kind 0; otherwise the answer stays 0, as it does
      // outside a table.
      if (wpTblHeaderGet(cu.cu_line, &h) && h.th_kind == 0) *num = h.th_row;
      break;
    default: break;
  }
  return 1;
}

// A count of -1 reads to the end of the paragraph; zero and other negative counts give an empty
// text and leave the cursor alone. The count is in characters of the document, not bytes of
// output, so an escape pair or a whole note number uses up one.
std::string wpCalcGetText(int count, int fonts, int move) {
  std::string out;
  WpCursor& cu = ccur();
  if (!wpCtx.cx_doc || !cu.cu_line) return out;
  const bool para = count == -1;
  const int limit = para ? WP_CALC_READ_MAX : count;
  if (limit <= 0) return out;
  const CfTexts t;
  const WpCursor saved = cu;
  // inForce follows the font codes walked over, written is the last one put into the output. A
  // change from font 1 to 2 and back to 1 with nothing between them therefore writes nothing.
  int inForce = cu.cu_font, written = cu.cu_font;
  if (fonts) cfFontText(&out, t, inForce);
  auto fontCheck = [&] {
    if (fonts && inForce != written) {
      cfFontText(&out, t, inForce);
      written = inForce;
    }
  };
  int chars = 0;
  bool noBlank = false, stop = false;
  wpWalkFromCursor();
  while (!stop && chars < limit && out.size() < WP_CALC_READ_MAX && !wpCtx.cx_abort) {
    const int ch = wpWalkNext();
    if (ch > 0) {
      fontCheck();
      out += static_cast<char>(ch);
      // An escape character in the document is doubled, so that wpCalcPutText reads it back as one
      // plain character.
      if (ch == static_cast<unsigned char>(t.esc[ESC])) out += static_cast<char>(ch);
      ++chars;
      noBlank = false;
      continue;
    }
    const uint8_t code = wpWalker.wk_code;
    switch (code) {
      case TK_BLANK:
        fontCheck();
        out += ' ';
        ++chars;
        noBlank = false;
        break;
      case TK_SOFTHYPHEN:
      case TK_SOFTHYPHEN_IN:
        out += t.esc[ESC];
        out += t.esc[ESC_244];
        ++chars;
        noBlank = true;
        break;
      // Writes nothing, but keeps a line end that follows directly from adding a blank inside the
      // divided word.
      case TK_HYPHEN: noBlank = true; break;
      case TK_TAB:
      case TK_INDENTTAB:
        out += t.esc[ESC];
        out += t.esc[code == TK_TAB ? ESC_TAB : ESC_ITAB];
        ++chars;
        break;
      case TK_CODE:
        if (wpCtx.cx_w1Type == C1_FONT) {
          inForce = wpCtx.cx_w1Value;
        } else if (wpCtx.cx_w1Type == C1_LITERAL) {
          fontCheck();
          out += static_cast<char>(wpCtx.cx_w1Value);
          ++chars;
        }
        break;
      case TK_MARK: {
        const uint8_t sub = wpCtx.cx_w3Type;
        const uint8_t* d = wpCtx.cx_w3Data;
        if (sub == MK_LITERAL && d && wpCtx.cx_w3Len >= 1) {
          fontCheck();
          out += static_cast<char>(d[0]);
          ++chars;
        } else if (sub == MK_NOTE && d && wpCtx.cx_w3Len >= 2) {
          fontCheck();
          // The note number is stored low byte first: bytes 44 and 1 give 300.
          out += std::to_string(d[0] | d[1] << 8);
          ++chars;
        } else if (sub == MK_POSITION || sub == MK_PARANUM) {
          out += t.esc[ESC];
          out += t.esc[ESC_TAB];
          ++chars;
        }
        break;
      }
      case TK_EOD:
        out += t.esc[ESC];
        out += t.esc[ESC_END];
        stop = true;
        break;
      case 0:
      case TK_EOL: {
        WpLineNode* l = cu.cu_line;
        // A paragraph end becomes an escape pair; a mere wrap becomes one blank, unless a hyphen
        // stands before it, so wrapped lines read as running text.
        const bool end = (l->ln_flags & LN_PARA_END) != 0;
        if (end) {
          out += t.esc[ESC];
          out += t.esc[ESC_PARA];
          ++chars;
        } else if (!noBlank) {
          out += ' ';
          ++chars;
        }
        noBlank = false;
        WpLineNode* next = l;
        if (!wpLineStepFwd(&next) || next == l) {
          stop = true;
          break;
        }
        // The cursor itself goes along line by line, which is why it was saved above. In paragraph
        // mode the stop comes after this step, so a moving read ends at the start of the next
        // paragraph.
        cu.cu_line = next;
        wpPosRecount();
        wpWalkStart(next);  // from the first code: a font change there counts
        if (end && para) stop = true;
        break;
      }
      default: break;
    }
  }
  if (move) {
    // On the code after the last one read (a new line's start stays as it is).
    if (wpWalker.wk_pos) wpCursorToPtr(wpWalker.wk_pos);
  } else {
    wpPosRestore(&saved);
  }
  return out;
}

// Returns -1 for a bad style letter, 0 without a document or text, 1 for an empty text, else the
// result of wpPutLines. The lines are all built first, so a bad letter late in the text inserts
// nothing.
int wpCalcPutText(const char* text) {
  WpCursor& cu = ccur();
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !cu.cu_line || !text) return 0;
  if (!*text) return 1;
  const CfTexts t;
  const int curFont = cu.cu_font;
  const int base = wpCtx.cx_fontSwitch ? curFont : (doc->dc_fontDefault & 0x7F);
  std::vector<WpPutLine> lines;
  std::string piece;
  int font = curFont, lineFont = curFont;
  // The text starts in the base font, so the cursor's font is closed first; the matching change
  // back is added after the loop.
  if (base != font) {
    cfFontChange(&piece, font, base);
    font = base;
  }
  auto flush = [&](int paraEnd) {
    // Each line carries the font in force at its start, not at its end; the font reached here
    // becomes the start of the next line.
    lines.push_back(WpPutLine{piece, paraEnd, lineFont});
    piece.clear();
    lineFont = font;
  };
  auto putChar = [&](unsigned char ch) {
    if (ch == ' ') {
      piece.push_back(static_cast<char>(TK_BLANK));
    } else if (ch >= TK_FIRST) {
      // Bytes from TK_FIRST up would be taken for codes, so they are wrapped in a four-byte
      // literal code.
      const uint8_t lit[4] = {TK_CODE, C1_LITERAL, ch, TK_CODE};
      piece.append(reinterpret_cast<const char*>(lit), 4);
    } else {
      piece.push_back(static_cast<char>(ch));
    }
  };
  const unsigned char esc = static_cast<unsigned char>(t.esc[ESC]);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p != esc) {
      putChar(*p);
    } else if (!p[1]) {
      putChar(*p);  // an escape character that ends the text
    } else {
      const char x = static_cast<char>(*++p);
      if (x == t.esc[ESC]) {
        putChar(esc);
      } else if (x == t.esc[ESC_TAB]) {
        piece.push_back(static_cast<char>(TK_TAB));
      } else if (x == t.esc[ESC_ITAB]) {
        piece.push_back(static_cast<char>(TK_INDENTTAB));
      } else if (x == t.esc[ESC_244]) {
        piece.push_back(static_cast<char>(TK_SOFTHYPHEN_IN));
      } else if (x == t.esc[ESC_PARA]) {
        piece.push_back(static_cast<char>(TK_EOL));
        flush(1);
      } else if (x == t.esc[ESC_FONT]) {
        // Digits give the number, else the number in force; then style letters.
        int number = cfBase(font), style = font & WP_FONT_STYLES, digits = 0;
        // The first digit clears number and style. With bold font 2 in force, 3 gives plain font
        // 3, while the underline letter alone gives font 2 bold and underlined.
        while (p[1] >= '0' && p[1] <= '9') {
          if (!digits) number = 0, style = 0;
          number = number * 10 + (*++p - '0');
          // The cap stops a long run of digits from overflowing the int.
          if (number > 999) number = 999;
          digits = 1;
        }
        // A text that ends before the closing character is accepted; a character that is no style
        // letter, such as a digit after a letter, ends the call with -1.
        while (p[1] && static_cast<char>(p[1]) != t.esc[ESC_FONT_END]) {
          const char l = static_cast<char>(*++p);
          if (l == t.style[0]) style |= WP_FONT_BOLD;
          else if (l == t.style[1]) style |= WP_FONT_ULINE;
          else if (l == t.style[2]) style &= ~WP_FONT_BOLD;
          else if (l == t.style[3]) style &= ~WP_FONT_ULINE;
          else return -1;
        }
        if (p[1]) ++p;
        // A code whose slot cannot be made loses its style, then becomes font 0.
        int code = number < WP_FONT_BASES ? number | style : 0;
        if (code != number && wpFontVariant(code) != 1) code = number;
        // The range is tested again because the line above can put a too large number back into
        // code.
        if (number >= WP_FONT_BASES || !wpFontSlotGet(code, doc)) code = 0;
        if (code != font) {
          cfFontChange(&piece, font, code);
          font = code;
        }
      } else {
        putChar(esc);
        putChar(static_cast<unsigned char>(x));
      }
    }
    // A long paragraph goes on in a new line of the same paragraph.
    if (piece.size() > 238) {
      // The size is tested only after a whole character or escape, so no code is split. One step
      // adds at most 8 bytes, so a line reaches at most 246 before these two.
      piece.push_back(static_cast<char>(TK_SOFT_END));
      piece.push_back(static_cast<char>(TK_EOL));
      flush(0);
    }
  }
  // Goes back to the cursor's font, so that the text after the insertion keeps its look. This can
  // leave a last line holding only the font change.
  if (font != curFont) cfFontChange(&piece, font, curFont);
  font = curFont;
  if (!piece.empty()) {
    piece.push_back(static_cast<char>(TK_SOFT_END));
    piece.push_back(static_cast<char>(TK_EOL));
    flush(0);
  }
  const int done = wpPutLines(lines);
  wpRepaintAfterProc = 1;
  return done;
}

int wpCalcKey(int key) {
  const int32_t saved = keyCurrent;
  // wpCursorKeys is given no argument, so the key is lent to it through keyCurrent and the old
  // value put back afterwards.
  keyCurrent = key;
  const int taken = wpCursorKeys();
  keyCurrent = saved;
  if (taken && wpInEditLoop) wpWinSyncShow();
  return taken;
}

// Returns 1 on each path; a failure is reported as an error value in the result cell.
int wpCalcCallback(int code, CalcCursor*) {
  switch (code) {
    case 49: {
      if (wpCalcReadOnly) return cfError(1, CE_NOFUNC), 1;
      if (!calcIsText(calcTop)) return cfError(1, CE_DOMAIN), 1;
      // The copy is bounded by the stored length, and by one byte when that is 0, so it does not
      // rely on a terminating zero.
      const std::string s(calcTop->v.str.ptr, strnlen(calcTop->v.str.ptr, calcTop->v.str.len ? calcTop->v.str.len : 1));
      const int r = wpCalcPutText(s.c_str());
      if (r < 0) return cfError(1, CE_DOMAIN), 1;
      return cfNumber(1, r), 1;
    }
    case 50:
    case 98: {
      if (code == 98 && wpCalcReadOnly) return cfError(2, CE_NOFUNC), 1;
      // The count lies below the font switch on the stack; both are read before cfText drops them.
      const int count = static_cast<int>(cfNum(calcTop - 1));
      const int fonts = cfNum(calcTop) != 0;
      return cfText(2, wpCalcGetText(count, fonts, code == 98)), 1;
    }
    case 51: {
      double num = 0;
      std::string text;
      const int kind = wpCalcInfo(static_cast<int>(cfNum(calcTop)), &num, &text);
      if (kind == 0) return cfError(1, CE_DOMAIN), 1;
      if (kind == 2) return cfText(1, text), 1;
      return cfNumber(1, num), 1;
    }
    case 114:
      if (wpCalcReadOnly) return cfError(1, CE_NOFUNC), 1;
      return cfNumber(1, wpCalcKey(static_cast<int>(cfNum(calcTop)))), 1;
    default: return cfError(1, CE_NOFUNC), 1;
  }
}
