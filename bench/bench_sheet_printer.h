// The set-up shared by the worksheet printing benchmarks: our overlays, the
// installed libraries, a headless screen and the system printer on letter
// paper, files in a folder of the benchmark's own, and a new current worksheet.
// Included after bench_sheet.h, whose overlay loader it uses.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file.h"
#include "core/reslib.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "print/base/printer.h"
#include "print/printing.h"
#include "ss/files/sheet/files.h"
#include "ss/files/print/ssprint.h"
#include "supervisor/tables/paper.h"

namespace {

int benchBuildName(const char* text, int folder, const char* rule, void* rec) {
  return fileBuildName(text, folder, rule, static_cast<FileRec*>(rec)) != nullptr;
}

// The worksheet "bench", current, with the system printer behind it; null on a failure.
SheetRec* benchSheetWithPrinter(const std::string& folder) {
  if (!openOurs()) return nullptr;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  resLibOpen();  // the prologue and the trailer
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS) return nullptr;
  if (gioAppCreate(nullptr, 1, nullptr) != 1) return nullptr;
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  if (paperNamesLoad() != 1) return nullptr;
  paperPrefFromHardware("Letter", 0, 0);
  prPrintingInstall();
  if (prnPlatformDesc(nullptr) != 1) return nullptr;
  std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s/", folder.c_str());
  cmdHooks.buildFileName = benchBuildName;
  ssModuleCalls.fileCommand = ssFilesCommand;
  shapeCallsInstall();
  SheetRec* s = ssSheetNew("bench", "bench.ws");
  if (!s) return nullptr;
  ssCurSheet = s;
  calcSheet = s;
  return s;
}

}  // namespace
