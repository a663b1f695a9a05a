// Pacing of screen output (dbpace.h). The pause goes through the clock's nap,
// so tests with a test clock take no real time.
#include "db/commands/dbpace.h"

#include "core/msg.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

int32_t dbPrintPause = DB_PAUSE_START;

namespace {
constexpr int kEscape = 763;
constexpr int kStopChar = 26;

bool dbPaceStopKey(int k) { return k == kEscape || k == kStopChar || k == 27; }
}  // namespace

void dbPrintPauseLine() {
  msgInfo(DBM_PAUSE_LINE, msgGetText(DBM_SPEED_WORD, nullptr), static_cast<int>(10 - dbPrintPause));
  msgInfoBelow(DBM_PAUSE_KEYS);
}

int dbPrintPace() {
  if (keyPeek() != KEY_NONE) {
    int k = keyGet();
    if (dbPaceStopKey(k)) return 0;
    if (k >= '0' && k <= '9') {
      dbPrintPause = k == '0' ? 0 : 10 - (k - '0');
    } else {
      scrClearRows(uiPromptRow(), uiPromptRow());
      msgInfo(DBM_PAUSED);
      if (dbPaceStopKey(keyGet())) return 0;
    }
    dbPrintPauseLine();
  }
  if (dbPrintPause > 0) timerNap(static_cast<int>(dbPrintPause) * DB_PAUSE_STEP_MS);
  return 1;
}
