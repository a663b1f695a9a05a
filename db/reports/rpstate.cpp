// The report subsystem's globals (rpstate.h).
#include "db/reports/rpstate.h"

RpReport* rpCur;
RpPageSetup* rpPage;
FileRec rpFile;
RpRun rpRun;
int16_t rpFontLastPicked;
char* rpExprResult;
char* rpKeywords;

void rpStateReset() {
  rpCur = nullptr;
  rpPage = nullptr;
  // A fresh RpRun has null buffers and callbacks, so the next rpRunInit allocates and sets them
  // anew.
  rpRun = RpRun{};
  rpFontLastPicked = 0;
  rpExprResult = nullptr;
  rpKeywords = nullptr;
}
