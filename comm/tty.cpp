// The TTY emulation and the debug display. The TTY emulation: no escape sequences; the line's bytes are shown as they
// come, control characters as the screen's glyphs for their codes, except
// for the few that move the cursor.
#include <cstdio>

#include "comm/ansi.h"
#include "comm/module.h"
#include "comm/state.h"
#include "comm/screen.h"
#include "supervisor/keys/msgshow.h"

void cmEmuTty(uint8_t c) {
  if (cmTerm.sevenBit) c &= 0x7F;
  if (c != 10) cmTerm.lfLatch = 0;  // the latch swallows only the LF right after its CR
  cmRecordChar(c);
  if (cmTerm.rxFilterOn && cmFilterHas(cmTerm.rxFilter, c)) return;
  switch (c) {
    case 7: noiseBeep(1); break;                    // BEL
    case 8:                                         // BS
      cmCurLeft();
      cmScrPlaceCursor();
      break;
    case 9: cmEmuTab(); break;                      // HT
    case 10: cmEmuLineFeed(); break;                // LF
    case 13: cmEmuCarriageReturn(); break;          // CR
    default: cmScrPutChar(c); break;
  }
}

// The debug display: every received byte as a code ("[^M]", "[13]", "[0d]")
// or as itself. Memory and capture break their lines where the screen wraps.
void cmEmuDebug(uint8_t c) {
  int k = cmDebugDisplay;
  char text[16];
  if (k == 3) {
    if (c < 32) snprintf(text, sizeof text, "[^%c]", c + 64);
    else snprintf(text, sizeof text, "%c", c);
  } else if (k == 2) {
    snprintf(text, sizeof text, "[%02x]", c);
  } else {
    snprintf(text, sizeof text, "[%d]", c);
  }
  int16_t wrap = CmSettings.autoWrap;
  CmSettings.autoWrap = 1;
  for (const char* p = text; *p; p++) {
    bool wraps = CmSettings.curCol == CmScreen.cols && !CmScreen.wrapPending;
    auto b = static_cast<uint8_t>(*p);
    cmScrPutChar(b);
    cmRecordChar(b);
    if (wraps) {
      cmRecordChar(13);
      cmRecordChar(10);
    }
  }
  CmSettings.autoWrap = wrap;
}
