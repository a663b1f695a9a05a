// Word-processor documents and text files: the input is the file, loaded by
// the word processor's load driver into a new document, which is then freed.
// Whatever the bytes, the load ends in a document or in one of its messages,
// and the open-document list is as before.
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "fuzz.h"
#include "wp/core/ctx.h"
#include "wp/core/docfile.h"
#include "wp/core/model.h"

KORVE_FUZZ_TARGET(wpdoc) {
  // A load that ends in a message waits for a key: the keys answer Escape.
  fuzzEvalReady();
  std::string path = fuzzFile("input.doc", data, size);
  FileRec f;
  if (!fileBuildName(path.c_str(), 3, nullptr, &f) || !fileOpen(&f, 0)) return 0;
  // The preferences a plain-text load starts from: a ruler with one stop.
  static WpPrefs prefs;
  static WpRulerRec* ruler = nullptr;
  if (!ruler) {
    ruler = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(1)));
    ruler->rl_count = 1;
    ruler->rl_stops[0] = {1, 1440};
    prefs.pf_ruler = ruler;
    prefs.pf_right = 10080;
    prefs.pf_pitch = 10;
    prefs.pf_spacing = 2;
    prefs.pf_align = 1;
    prefs.pf_firstSect = 1;
  }
  WpPrefs* keepPrefs = wpCtx.cx_prefs;
  WpDocRec* keepDoc = wpCtx.cx_doc;
  WpDocRec* keepList = wpDocList;
  wpCtx.cx_prefs = &prefs;
  WpDocRec* d = wpDocNew(path.c_str());
  if (d) {
    wpLoadFile(&f, d);
    wpDocFree(d);
  }
  fileClose(&f);
  if (wpDocList != keepList) __builtin_trap();
  wpCtx.cx_prefs = keepPrefs;
  wpCtx.cx_doc = keepDoc;
  wpCtx.cx_abort = 0;
  return 0;
}
