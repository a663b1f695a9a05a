// Word-processor documents and text files: the input is the file, loaded by
// the word processor's load driver into a new document. Whatever the bytes,
// the load ends in a document or in one of its messages (answered with
// Escape), and the open-document list is as before. A document that loads is
// saved, loaded again and saved again: what the program writes it must read
// back, and the two saves must be equal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dochdr.h"
#include "core/file.h"
#include "fuzz.h"
#include "wpdoc_support.h"
#include "wp/model/ctx.h"
#include "wp/files/docfile.h"
#include "wp/model/model.h"

KORVE_FUZZ_TARGET(wpdoc) {
  fuzzEvalReady();
  fuzzQuiet();
  std::string path = fuzzFile("input.doc", data, size);
  WpPrefs* keepPrefs = wpCtx.cx_prefs;
  WpDocRec* keepDoc = wpCtx.cx_doc;
  WpDocRec* keepList = wpDocList;
  wpCtx.cx_prefs = wpdocPrefs();
  docUp.module = wpdocModule;
  if (WpDocRec* d = wpdocLoad(path)) {
    wpdocRoundTrip(d);
    wpDocFree(d);
  }
  if (wpDocList != keepList) __builtin_trap();
  wpCtx.cx_prefs = keepPrefs;
  wpCtx.cx_doc = keepDoc;
  wpCtx.cx_abort = 0;
  docUpcallsReset();
  return 0;
}
