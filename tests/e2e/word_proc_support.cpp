// The compiled procedure of the compute script: one statement that inserts
// the first eleven characters at the cursor in capitals, compiled by the
// program's own compiler with the built name tables.
#include <cstring>
#include <string>

#include "../common/built_names.h"
#include "../common/pf_writer.h"
#include "lang/parse.h"
#include "word_script.h"

bool wordCapsProcWrite(const std::string& path) {
  builtNamesBind();
  const int len = parseExprCompile("docinsert(upper(docpeek(11, 0)))");
  builtNamesUnbind();
  if (len <= 0) return false;
  const Bytes code(calcCodeBuf, calcCodeBuf + len);
  PfAsm a;
  a.say("1: docinsert(upper(docpeek(11, 0)))").expr(code).retNone();
  pfWriteFile(path, pfBuildMain(a.finish(), PFH_SOURCE_TEXT));
  return true;
}
