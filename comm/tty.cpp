// The TTY emulation: no escape sequences; the line's bytes are shown as they
// come, control characters as the screen's glyphs for their codes, except
// for the few that move the cursor.
#include "comm/ansi.h"
#include "comm/screen.h"
#include "supervisor/msgshow.h"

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
