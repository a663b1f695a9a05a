// The word processor's shared tables and the fallbacks of its calls up.
#include "wp/model/wpup.h"

#include <cstring>

#include "core/str.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

// Storage for the command and request tables, and two sets of replaceable calls, wpFileUp and
// wpUp. Both sets start out filled with the static functions below, so a call made before a real
// routine is installed still lands on a function. The two reset functions put those fallbacks
// back; the command and request tables get none here.
WpCmdFn wpCmdTable[WP_CMD_COUNT];
WpRequestFn wpRequestTable[WP_REQ_TABLE];
WpRequestCalls wpRequests;
int16_t wpRangeWord;

// A text shorter than n never matches, so an abbreviation fails: with n = 4, "pag" is refused
// before the compare.
int wpPrefixEqual(const char* text, const char* keyword, int n) {
  if (!text || !keyword || static_cast<int>(std::strlen(text)) < n) return 0;
  return strCompareNoCaseN(text, keyword, n) == 0;
}

int16_t wpModuleActive;
int16_t wpNoticePending;
int16_t wpRepaintAfterProc;
char wpRulerMarks[3];

// ---- the document files' calls out ----------------------------------------------------
static int wpFileReformatNone() { return 1; }
static void wpFilePaginateNone() {}
// The counted name of the printer set-up in force, from the printer summary.
static const uint8_t* wpFileMetricsPrinter() {
  // Static because the caller gets a pointer into it; the next successful call overwrites the
  // name.
  static uint8_t counted[252];
  PrInfo info{};
  if (!superPrint.getInfo(&info) || !info.pi_name || !*info.pi_name) return nullptr;
  size_t n = std::strlen(info.pi_name);
  // The length must fit the one count byte and the buffer: a 300-character name is cut to 250 and
  // fills counted[0] to counted[250].
  if (n > 250) n = 250;
  counted[0] = static_cast<uint8_t>(n);
  std::memcpy(counted + 1, info.pi_name, n);
  return counted;
}
static int wpFileEndMarkSetting() { return SysSettings[SET_EOF_MARK] != 0; }
static int wpFilePaperNone(PaperRec*) { return -1; }
static int wpFileSectPaperNone(int, int) { return 0; }

WpFileCalls wpFileUp = {wpFileReformatNone, wpFilePaginateNone, wpFileMetricsPrinter, wpFileEndMarkSetting,
                        wpFilePaperNone,    wpFileSectPaperNone};

void wpFileCallsReset() {
  wpFileUp.reformatAll = wpFileReformatNone;
  wpFileUp.paginateAll = wpFilePaginateNone;
  wpFileUp.metricsName = wpFileMetricsPrinter;
  wpFileUp.textEndMark = wpFileEndMarkSetting;
  wpFileUp.paperToDots = wpFilePaperNone;
  wpFileUp.updateSectionPaper = wpFileSectPaperNone;
}

// ---- calls up -------------------------------------------------------------------------
static void wpUpTellNone() { wpNoticePending = 0; }
static void wpUpNothing() {}
static int wpUpRunNone(const char*) { return 0; }
static int wpUpPickNone(int, char*) { return 0; }
static void wpUpMsgNone(const char*) {}
// Entries go by position, and several share a signature, so a swapped pair would still compile.
static constexpr WpUpCalls wpUpFallbacks{wpUpTellNone, wpUpNothing, wpUpRunNone, wpUpNothing, wpUpPickNone,
                                         wpUpNothing,  wpUpNothing, wpUpNothing, wpUpNothing, wpUpMsgNone,
                                         wpUpNothing};
WpUpCalls wpUp = wpUpFallbacks;
void wpUpReset() { wpUp = wpUpFallbacks; }
