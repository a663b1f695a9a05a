// Stand-in for first-time initialisation: loads the shared overlay and makes
// its texts, name tables and command words current, starts the evaluator's
// stacks and function map, and switches the file services to shared mode.
// A failure here leaves the program unusable: it is reported and ends it.
#include "supervisor/fti_standin.h"

#include "core/bytes.h"
#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "host/host.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/key.h"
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

// ---- Key names from the shared overlay's table 0x8007 --------------------
// The key layer takes its names as a list in rising code order: entry i of the
// table is {u16 code, low byte first} and its name, which stays in the
// overlay's block. Entries that are absent or too short for a code are left
// out. Returns 0 only when the list cannot be allocated.
static KeyNameEntry* ftiKeyNames;
static int ftiInstallKeyNames() {
  const StrTable* t = &strTabKeyNames;
  keyNameTableSet(nullptr, 0);
  memFree(&ftiKeyNames);
  if (!t->base || t->count == 0 || t->nameOffset < 3) return 1;  // no usable table: names stay "#n"
  ftiKeyNames = static_cast<KeyNameEntry*>(memAlloc(sizeof(KeyNameEntry) * t->count));
  if (!ftiKeyNames) return 0;
  int n = 0;
  for (int i = 0; i < t->count; ++i) {
    const uint8_t* e = strTabEntry(t, i);
    if (e) ftiKeyNames[n++] = KeyNameEntry{memGetUShort(e), strTabName(t, i)};
  }
  keyNameTableSet(ftiKeyNames, n);
  return 1;
}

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
  // The key names come from the table just bound.
  if (!ftiInstallKeyNames()) ftiEnd(FTI_MSG_MEMORY);

  if (!ftiUp.stacksInit(FTI_CELLS, FTI_STRING_AREA)) ftiEnd(FTI_MSG_MEMORY);
  ftiUp.fnMapInit();

  if (!ovMenuLoad(0x8000, &ovCommandTable)) ftiEnd(FTI_MSG_SHARED);
  ftiUp.bindSystemTree(&ovCommandTable);
}
