// What the word-processor document targets share: the preferences a load
// takes what a file lacks from, loading a file through the load driver, and
// saving a document with the writer of its kind.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "fuzz.h"
#include "wp/model/ctx.h"
#include "wp/files/docfile.h"
#include "wp/model/model.h"

// The preferences a plain-text load starts from: a ruler with one stop.
inline WpPrefs* wpdocPrefs() {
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
  return &prefs;
}

// Loads the file into a new document: the document, or null when it failed.
inline WpDocRec* wpdocLoad(const std::string& path) {
  FileRec f;
  if (!fileBuildName(path.c_str(), 3, nullptr, &f) || !fileOpen(&f, 0)) return nullptr;
  WpDocRec* d = wpDocNew(path.c_str());
  if (d && !wpLoadFile(&f, d)) {
    wpDocFree(d);
    d = nullptr;
  }
  fileClose(&f);
  return d;
}

// Saves the document to the file as its kind says: the bytes after the
// document header (a text file whole); false when the writer refused.
// *headed tells whether the file begins with a valid document header (a text
// whose first characters happen to form one is read as a document).
inline bool wpdocSave(WpDocRec* d, const std::string& path, std::string* bytes, bool* headed) {
  FileRec f;
  if (!fileBuildName(path.c_str(), 3, nullptr, &f) || !fileCreate(&f)) return false;
  wpCtx.cx_doc = d;
  const int ok = d->dc_kind ? wpTextWrite(&f) : wpDocWrite(&f);
  fileClose(&f);
  if (!ok) return false;
  // A document's header may carry the time of the save: compared are the
  // bytes after it, whose length its reader gives.
  static uint8_t headerBuf[DOC_MAX];  // one per program: targets run one at a time
  CipherCtx none{};
  if (!fileOpen(&f, 0)) return false;
  long header = enHeaderRead(2, 1, headerBuf, &f, &none);
  fileClose(&f);
  if (header <= DOC_DAMAGED) header = 0;
  *headed = header != 0;
  if (d->dc_kind) header = 0;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  bytes->clear();
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes->append(buf, n);
  std::fclose(in);
  bytes->erase(0, static_cast<size_t>(header) < bytes->size() ? static_cast<size_t>(header) : bytes->size());
  return true;
}

// The word processor is the active module: its documents' headers name it.
inline int wpdocModule() { return 2; }

// Saves a loaded document, loads the save back and saves that again: aborts
// when the save does not load or the two saves differ. A text whose first
// characters happen to form a document header is read back as a document:
// the one case where the kind of what was written is not the kind read.
inline void wpdocRoundTrip(WpDocRec* d) {
  std::string first, second;
  bool headed = false;
  if (!wpdocSave(d, fuzzDir() + "first.doc", &first, &headed) || (d->dc_kind && headed)) return;
  WpDocRec* again = wpdocLoad(fuzzDir() + "first.doc");
  if (!again) {
    std::fprintf(stderr, "fuzz: the document the program saved does not load\n");
    std::abort();
  }
  if (!wpdocSave(again, fuzzDir() + "second.doc", &second, &headed) || second != first) {
    size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    std::fprintf(stderr, "fuzz: the document saved again differs from its first save at byte %zu of %zu\n", at,
                 first.size());
    std::abort();
  }
  wpDocFree(again);
}
