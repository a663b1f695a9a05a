// Font codes of the option sheets and the line height of a font slot.
// The line height asks the printer for the slot's font every time: a printer
// change between two generations must not leave a stale height.
#include "wp/output/fontcode.h"

#include <cstring>

#include "core/chartab.h"
#include "core/msg.h"
#include "print/base/fontid.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"

namespace {

int fcDigit(int c) {
  if (chrClassTable) return (chrClassTable[c & 0xFF] & CHR_DIGIT) != 0;
  return c >= '0' && c <= '9';
}

}  // namespace

int wpFontCodeRead(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p == ' ') ++p;
  if (!*p) return 0;
  if (!fcDigit(*p)) return 255;
  int n = 0;
  while (*p && fcDigit(*p)) {
    n = n * 10 + (*p - '0');
    if (n > 31) return 255;  // also stops a long run of digits early
    ++p;
  }
  const char* letters = msgGetText(WP_MSG_STYLE_LETTERS, nullptr);
  if (!letters) letters = "";
  for (; *p; ++p) {
    const char* at = std::strchr(letters, *p);
    if (!at) return 255;
    if (at == letters) n |= 0x20;
    else if (at == letters + 1) n |= 0x40;
  }
  return n;
}

int wpFontLinesPerInch(int slot) {
  int h = 10;
  if (const WpFontSlot* s = wpFontSlot(slot)) {
    PrFont request{};
    fidToPrFont(&s->fs_desc, &request);
    int substituted = 0;
    if (wpPrintUp.fontMatch(&request, &substituted)) {
      h = request.pf_measures[1];
      if (h < 1) h = 1;
    }
    wpPrintUp.fontRelease(&request);
  }
  int r = wpPrintUp.resolution() / h;
  if (r < 4) r = 4;
  if (r > 24) r = 24;
  return r;
}
