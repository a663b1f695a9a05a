// The files print of a text file: the input is the file, printed to a
// capture. Every line of the file is handed on, ended by one line feed (a
// line end is LF, CR LF or a lone CR; a last line may have none; a closing
// ^Z is no line, nor is the byte-order mark that opens a file read as UTF-8),
// and nothing else ends a line.
#include <cstdlib>
#include <string>

#include "core/file.h"
#include "core/textcodec.h"
#include "fuzz.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/keys/msgshow.h"

namespace {
std::string fsFuzzPrinted;
int fsFuzzOpen(const char*) { return 0; }
int fsFuzzText(const char* t) {
  fsFuzzPrinted += t;
  return 1;
}
void fsFuzzClose() {}

// The lines a reader of the file must find. The coding is decided over the
// whole file (a closing ^Z included) as every reader of plain text decides it.
long fsFuzzLines(std::string s) {
  TcScan scan;
  tcScanInit(&scan);
  tcScanFeed(&scan, s.data(), s.size());
  if (tcScanResult(&scan) == TC_UTF8) s.erase(0, tcBomLength(s.data(), s.size()));
  if (!s.empty() && s.back() == 26) s.pop_back();
  long n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    if (s[i] == '\n' || s[i] == '\r') ++n;
  }
  if (!s.empty() && s.back() != '\n' && s.back() != '\r') ++n;
  return n;
}
}  // namespace

KORVE_FUZZ_TARGET(fileshow) {
  fuzzEvalReady();
  fuzzQuiet();
  const std::string path = fuzzFile("print.txt", data, size);
  const SuperPrintCalls kept = superPrint;
  superPrint.jobOpenText = fsFuzzOpen;
  superPrint.textOut = fsFuzzText;
  superPrint.jobClose = fsFuzzClose;
  fsFuzzPrinted.clear();
  FileRec f{};
  f.handle = -1;
  if (fileBuildName(path.c_str(), 0, "", &f)) fileShow(&f);
  superPrint = kept;
  long ends = 0;
  for (char c : fsFuzzPrinted) {
    if (c == '\r') std::abort();  // a line end of the file went on as text
    ends += c == '\n';
  }
  if (ends != fsFuzzLines(std::string(reinterpret_cast<const char*>(data), size))) std::abort();
  return 0;
}
