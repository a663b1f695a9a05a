// Word-processor documents of the earlier format: the input is such a file,
// its header made sound (first bytes, version, checksum) so that mutations
// reach the records and the text, loaded by the load driver into a new
// document. Whatever the bytes, the load ends in a document or in one of its
// messages (a password prompt answered with Escape), and the open-document
// list is as before. A document that loads is saved in the current format and
// must load back, and its save again must be the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "fuzz.h"
#include "wpdoc_support.h"
#include "wp/model/ctx.h"
#include "wp/files/docearly.h"
#include "wp/files/docfile.h"
#include "wp/model/model.h"

KORVE_FUZZ_TARGET(wpearly) {
  fuzzEvalReady();
  fuzzQuiet();
  std::vector<uint8_t> file(data, data + size);
  if (file.size() >= WP_EARLY_HEAD) {
    // A sound header: 0x80, a length above 85, kind 2 or 99, a version the
    // import reads, and the checksum over bytes 2 to 85 that it verifies.
    file[0] = 0x80;
    if (file[1] <= 85) file[1] = 88;
    if (file[2] != 99) file[2] = 2;
    if (file[3] < 2 || file[3] > 98) file[3] = static_cast<uint8_t>(2 + file[3] % 97);
    uint16_t sum = file[3] > 6 ? 0xFFFF : 0;
    for (int i = 2; i <= 85; ++i) sum = static_cast<uint16_t>(sum + file[static_cast<size_t>(i)]);
    memPutShort(file.data() + 86, static_cast<uint16_t>(-sum));
  }
  std::string path = fuzzFile("input.doc", file.data(), file.size());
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
