// Stand-in for first-time initialisation: loads the shared overlay and makes
// its texts, name tables and command words current, starts the evaluator's
// stacks and function map, and switches the file services to shared mode.
// A failure here leaves the program unusable: it is reported and ends it.
#include "supervisor/fti_standin.h"

#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "host/host.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/overlay.h"
#include "supervisor/startup.h"
#include "supervisor/super.h"

static int ftiStacksPlain(int, int) { return 1; }
static void ftiNothing() {}
static void ftiTreePlain(const MenuTable*) {}

static constexpr FtiUpcalls ftiFallbacks{ftiStacksPlain, ftiNothing, ftiTreePlain};
FtiUpcalls ftiUp = ftiFallbacks;
void ftiUpcallsReset() { ftiUp = ftiFallbacks; }

enum { FTI_CELLS = 100, FTI_STRING_AREA = 1024 };

// Ends the program after a failed start: cursor home, then the platform's end.
[[noreturn]] static void ftiEnd(int message) {
  if (message) superUp.msgError(message, nullptr);
  scrCursorHome();
  gioShutdown(1);
}

void ftiStandIn(int, char**) {
  ndvInstall();
  findInstall();
  msgSetResFile(superResPath);

  Overlay* ov = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
  FileRec rec{};
  if (!ov || !fileFindSys("korve.qif", &rec, 0x2000, nullptr) || !ovOpen(ov, rec.path)) {
    memFree(&ov);
    hostMessageBox(0, "Can't find/read \"korve.qif\"!\nCheck your DRAVIX variable and/or directory.", "Korvelune",
                   HOST_MB_OK | HOST_MB_ICONSTOP);
    ftiEnd(0);
  }
  if (!ovLoad(ov, 0)) {
    memFree(&ov);  // the failed load released its blocks and closed the file
    ftiEnd(FTI_MSG_SHARED);
  }
  ovSetShared(ov);
  ovBindStringTables(ov);

  if (!ftiUp.stacksInit(FTI_CELLS, FTI_STRING_AREA)) ftiEnd(FTI_MSG_MEMORY);
  ftiUp.fnMapInit();

  if (!ovMenuLoad(0x8000, &ovCommandTable)) ftiEnd(FTI_MSG_SHARED);
  ftiUp.bindSystemTree(&ovCommandTable);
}
