// The printing of the installation as the program starts it, for a benchmark
// that prints: the shared overlay, the paper table and names (Letter), the
// printer families and the system printer's description. False when the
// paper names or the description cannot be read.
#pragma once
#include "print/base/printer.h"
#include "print/printing.h"
#include "print/setup/hdwpref.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"

inline bool benchPrintingOpen() {
  static Overlay shared;
  if (ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif") && ovLoad(&shared, 1)) ovSetShared(&shared);
  paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  if (paperNamesLoad() != 1) return false;
  paperPrefFromHardware("Letter", 0, 0);
  prPrintingInstall();
  return prnPlatformDesc(nullptr) == 1;
}
