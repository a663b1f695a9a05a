// Report files: the input is read as the report command loads a ".dfr" file,
// with no current view. Nothing of a failed load may be left. A report that
// loads and saves is loaded again and saved a second time: the two saved
// files must agree byte for byte.
#include <cstdio>
#include <string>

#include "core/file.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"
#include "db/storage/dbview.h"
#include "fuzz.h"

namespace {

std::string reportBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string s;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Opens path as the report file in mode.
bool reportOpen(const std::string& path, unsigned mode) {
  rpFile = FileRec{};
  rpFile.handle = -1;
  std::snprintf(rpFile.path, sizeof rpFile.path, "%s", path.c_str());
  return fileOpen(&rpFile, mode) != 0;
}

int reportLoad(const std::string& path) {
  rpFree(RP_FREE_REPORT, rpCur);
  rpCur = nullptr;
  if (!reportOpen(path, FM_READ)) __builtin_trap();
  int ok = rpLoad();
  fileClose(&rpFile);
  if (!ok && (rpCur || rpPage)) __builtin_trap();
  return ok;
}

int reportSave(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
  if (!reportOpen(path, FM_RW_EXCL)) __builtin_trap();
  int ok = rpSave();
  fileClose(&rpFile);
  return ok;
}

}  // namespace

KORVE_FUZZ_TARGET(report) {
  fuzzEvalReady();
  fuzzQuiet();
  DbView* savedView = dbCurView;
  dbCurView = nullptr;
  rpStateReset();
  const std::string input = fuzzFile("input.dfr", data, size);
  if (reportLoad(input)) {
    const std::string first = fuzzDir() + "first.dfr", second = fuzzDir() + "second.dfr";
    if (reportSave(first)) {
      if (!reportLoad(first) || !reportSave(second)) __builtin_trap();
      if (reportBytes(first) != reportBytes(second)) __builtin_trap();
    }
  }
  rpFree(RP_FREE_REPORT, rpCur);
  rpStateReset();
  rpFile = FileRec{};
  dbCurView = savedView;
  fuzzEvalEnd();
  return 0;
}
