// Font change, the character routines, their translation tables and the
// form-length command of the byte printers.
#include "print/base/fontchange.h"

#include <cstdio>
#include <cstring>

#include "core/cp1252.h"
#include "core/msg.h"
#include "print/base/driver.h"
#include "print/base/dscread.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/textlist.h"
#include "print/base/output.h"
#include "supervisor/keys/msgshow.h"

int16_t prHeadMoving;
uint16_t prAltCharLow, prAltCharHigh;

namespace {

const uint8_t* prXlatCur;  // the table of prCharOutTable
int prStringRunning;       // a character string of a kind-8 font is being sent

// Off texts in the order the attributes are switched off (on: the reverse).
struct AttrPair {
  uint16_t bit;
  PrStrPair* PrinterDesc::*pair;
};
const AttrPair kAttrOff[] = {
    {0x8000, &PrinterDesc::pd_decor8000}, {0x800, &PrinterDesc::pd_weight800}, {0x400, &PrinterDesc::pd_bold},
    {0x200, &PrinterDesc::pd_weight200},  {0x40, &PrinterDesc::pd_italic},     {0x8, &PrinterDesc::pd_width8},
    {0x4, &PrinterDesc::pd_width4},       {0x2, &PrinterDesc::pd_width2},
};
constexpr int kAttrCount = static_cast<int>(sizeof kAttrOff / sizeof kAttrOff[0]);

void prAttrSend(const PrFont* f, int side, int index) {
  const AttrPair& a = kAttrOff[index];
  if (!(f->pf_flags & a.bit)) return;
  if (a.bit == 0x400 && (prFamily & PR_FAM_SYSTEM)) return;
  prSendPair(side, prDesc->*a.pair);
}

// The name the user is asked to put in: the face name, or the built-in
// family's keyword.
const char* prFontDisplayName(const PrFont* f) {
  return f->pf_name[0] > 1 ? f->pf_name : fidWord(0);
}

}  // namespace

// The description reader keeps the tables (kind 5 gives ISO 8859-1, kind 6 HP Roman-8).
const uint8_t* prXlatKind(int kind) { return prXlateUpper(kind); }

namespace {

// The stand-ins of the codes 128 to 255, sixteen to a row.
const char* const kFallback[128] = {
    "EUR", "?", ",", "f", ",,", "...", "+", "+", "^", "o/oo", "S", "<", "OE", "?", "Z", "?",      // 80
    "?", "'", "'", "\"", "\"", "*", "-", "--", "~", "TM", "s", ">", "oe", "?", "z", "Y",          // 90
    " ", "!", "c", "GBP", "?", "JPY", "|", "S", "\"", "(c)", "a", "<<", "-", "-", "(R)", "-",      // A0
    "o", "+/-", "2", "3", "'", "u", "P", ".", ",", "1", "o", ">>", "1/4", "1/2", "3/4", "?",      // B0
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",              // C0
    "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",             // D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",              // E0
    "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y",              // F0
};

// The printer side's code of a Windows-1252 byte from 128 up, 0 when its
// page has none: the inverse of kind 5, the lowest code winning.
uint8_t prCodeOfAnsi(uint8_t byte) {
  static uint8_t inverse[128];
  static bool built = false;
  if (!built) {
    for (int c = 255; c >= 128; --c) {
      const uint8_t to = prXlateUpper(5)[c - 128];
      if (to >= 128) inverse[to - 128] = static_cast<uint8_t>(c);
    }
    built = true;
  }
  return inverse[byte - 128];
}

// The stand-in of a character, each letter at its own width. In a fixed
// font the letters beyond the first are owed to the blanks that follow.
void prPutFallback(uint8_t byte) {
  const PrFont* f = prCurFont;
  int letters = 0;
  for (const char* p = prFallbackText(byte); *p && !prAbortFlag; ++p, ++letters) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (f && f->pf_widths) prCharWidth = static_cast<uint16_t>(f->pf_widths[c]);
    prPutChar(c);
  }
  if (f && !f->pf_widths && letters > 1) prStandInOwed += letters - 1;
}

// Whether the current font's routine would print a blank for a code of the
// printer side's page.
bool prCodeBlanked(uint8_t code) {
  const PrFont* f = prCurFont;
  if (!f || code < 128) return false;
  if (f->pf_xlate == PR_XLATE_SEVENBIT) return true;
  if (const uint8_t* table = prXlateUpper(f->pf_xlate)) return table[code - 128] == 1;
  if (f->pf_xlate == 8) {
    const auto* strings = static_cast<const PrXlatTable*>(f->pf_charstr);
    return strings && strings->xt_codes[code] && prXlatIsSelf(strings->xt_codes[code]);
  }
  return false;
}

}  // namespace

const char* prFallbackText(uint8_t byte) { return byte < 128 ? "?" : kFallback[byte - 128]; }

int prStandInOwed;

int prStandInTakes(const uint8_t* text, int i, int count) {
  // Only a blank with another after it: the last blank of a run stays, so
  // words keep their blank and only a stretch of them gives way.
  if (prStandInOwed <= 0 || text[i] != ' ' || i + 1 >= count || text[i + 1] != ' ') return 0;
  --prStandInOwed;
  return 1;
}

void prPutText(uint8_t byte) {
  const int kind = prCurFont ? prCurFont->pf_xlate : 0;
  if (byte < 128) {
    prPutChar(byte);
    return;
  }
  switch (kind) {
    case PR_XLATE_ANSI: prPutChar(byte); return;
    case PR_XLATE_LATIN1:
      if (byte >= 0xA0) prPutChar(byte);
      else prPutFallback(byte);
      return;
    case PR_XLATE_UTF8: {
      // One character of the line whatever its length in bytes; the five
      // codes Windows-1252 leaves unassigned have nothing to show.
      const uint32_t u = cpToUnicode(byte);
      if (u >= 0x80 && u < 0xA0) {
        prPutFallback(byte);
        return;
      }
      const uint8_t lead = static_cast<uint8_t>(u < 0x800 ? 0xC0 | (u >> 6) : 0xE0 | (u >> 12));
      prPutByte(lead);
      if (u >= 0x800) prPutByte(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
      prPutByte(static_cast<uint8_t>(0x80 | (u & 0x3F)));
      prHeadCol = static_cast<uint16_t>(prHeadCol + prCharWidth);
      return;
    }
    default: break;
  }
  const uint8_t code = prCodeOfAnsi(byte);
  if (!code || prCodeBlanked(code)) prPutFallback(byte);
  else prPutChar(code);
}

uint8_t prCodeFromAnsi(uint8_t byte) {
  if (byte < 128) return byte;
  const uint8_t code = prCodeOfAnsi(byte);
  return code ? code : static_cast<uint8_t>(' ');
}

void prFontChange(int slot) {
  if (!prDesc) return;
  PrFont* f = prSlotFont(slot);
  if (!f) return;
  PrFont* old = prCurFont;
  if (old) {
    if (old->pf_slot == f->pf_slot && old->pf_flags == f->pf_flags && old->pf_size == f->pf_size) return;
    for (int i = 0; i < kAttrCount; ++i) prAttrSend(old, 0, i);
    prSendPair(0, static_cast<const PrStrPair*>(old->pf_seq));
  }
  if ((prFamily & PR_FAM_SYSTEM) && !prHeadMoving) {
    const bool sizeDiffers = !old || old->pf_size != f->pf_size;
    const bool nameDiffers = !old || std::strcmp(prFontDisplayName(old), prFontDisplayName(f)) != 0;
    if (sizeDiffers || nameDiffers) {
      char format[256], text[320];
      msgGetText(PR_MSG_CHANGE_FONT, format, sizeof format);
      std::snprintf(text, sizeof text, "%s", format);
      if (std::strstr(format, "%s")) std::snprintf(text, sizeof text, format, prFontDisplayName(f));
      msgShowWait(text);
      msgInfo(PR_MSG_BUSY);
    }
  }
  prCurFont = f;
  prSendPair(1, static_cast<const PrStrPair*>(f->pf_seq));
  for (int i = kAttrCount - 1; i >= 0; --i) prAttrSend(f, 1, i);
  prSelectCharOut();
}

void prSelectCharOut() {
  prPutChar = prCharOutTable;
  prXlatCur = nullptr;
  const PrFont* f = prCurFont;
  if (!f) return;
  const int kind = f->pf_xlate;
  if (kind == 1) prPutChar = prCharOutPrintable;
  else if (kind >= 2 && kind <= 6) prXlatCur = prXlateUpper(kind);
  else if (kind == 7) prPutChar = prCharOutSevenBit;
  else if (kind == 8) prPutChar = prCharOutStrings;
  else if (kind >= PR_XLATE_ANSI && kind <= PR_XLATE_UTF8) prPutChar = prCharOutPrintable;
  else prPutChar = prCharOutRaw;
}

void prCharOutTable(int code) {
  code &= 0xFF;
  if (code < 32) code = 32;
  else if (code >= 128 && prXlatCur) {
    const uint8_t e = prXlatCur[code - 128];
    code = e == 0 ? code : e == 1 ? 32 : e;
  }
  prCharOutRaw(code);
}

void prCharOutPrintable(int code) {
  code &= 0xFF;
  prCharOutRaw(code < 32 ? 32 : code);
}

void prCharOutSevenBit(int code) {
  code &= 0xFF;
  prCharOutRaw(code < 32 || code >= 128 ? 32 : code);
}

void prCharOutStrings(int code) {
  code &= 0xFF;
  if (code < 32) code = 32;
  const PrFont* f = prCurFont;
  const auto* table = f ? static_cast<const PrXlatTable*>(f->pf_charstr) : nullptr;
  const uint8_t* s = table ? table->xt_codes[code] : nullptr;
  if (!s || prXlatIsSelf(s)) {
    prCharOutRaw(s ? 32 : code);
    return;
  }
  prStringRunning = 1;
  const uint16_t start = prHeadCol;
  const int n = s[0];
  for (int i = 1; i <= n && !prAbortFlag; ++i) {
    if (s[i] == '\\' && i < n) {
      const uint8_t e = s[++i];
      if (e == '-') {
        prHeadCol = static_cast<uint16_t>(prHeadCol + prCharWidth);
        prMoveAcross(start);
        continue;
      }
      if (e == '+') {
        prMoveAcross(prHeadCol + 1);
        continue;
      }
      prPutByte(e);
      continue;
    }
    prPutByte(s[i]);
  }
  prHeadCol = static_cast<uint16_t>(start + prCharWidth);
  prStringRunning = 0;
}

void prCharOutRaw(int code) {
  code &= 0xFF;
  const bool alt = !prStringRunning && prDesc && code >= prAltCharLow && code <= prAltCharHigh &&
                   (prAltCharLow || prAltCharHigh);
  if (alt) prSendPair(1, prDesc->pd_altchar);
  prPutByte(code);
  prHeadCol = static_cast<uint16_t>(prHeadCol + prCharWidth);
  if (alt) prSendPair(0, prDesc->pd_altchar);
}

int prSendPageLength() {
  if (!prDesc || !prDesc->pd_cmd_formlen) return 0;
  const double units = prDesc->pd_formlen_units ? prDesc->pd_formlen_units : 1;
  long n = static_cast<long>(units * prCurPaper.pp_height + 0.5);
  uint8_t buf[50];
  const int len = prCmdBuild(buf, &n, prDesc->pd_cmd_formlen, sizeof buf);
  if (len < 0) return PR_PAGELEN_FAILED;
  prSendBytes(buf, len);
  return 0;
}

void prFontChangeReset() {
  prStandInOwed = 0;
  prXlatCur = nullptr;
  prStringRunning = 0;
  prHeadMoving = 0;
}
