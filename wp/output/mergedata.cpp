// The merge data reader: data lines (blank-only lines skipped, an over-long
// line a read error), records split into fields at blanks or one comma, quoted
// fields, a backslash continuing a record on the next line; and the base
// names of the numbered copies a merge writes. A UTF-8 data file is decoded a
// line at a time, as it is read, into the program's code page.
#include <cstdio>
#include <cstring>

#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/textcodec.h"
#include "supervisor/keys/msgshow.h"
#include "wp/output/merge.h"

WpMergeWork wpMergeWk;
int16_t wpMergeFieldCount = -1;
int16_t wpMergeFromFile;
int16_t wpMergeDataEnd;
int16_t wpMergeUtf8;
int wpMergeLost;
static int wpMergeLinesRead;  // a byte-order mark is looked for on the first

void wpMergeFreeValues() {
  for (char*& v : wpMergeWk.values) memFree(&v);
}

void wpMergeFreeNames() {
  for (char*& n : wpMergeWk.names) memFree(&n);
}

void wpMergeClear() {
  wpMergeFreeNames();
  wpMergeFreeValues();
  wpMergeWk.line[0] = 0;
  std::memset(&wpMergeWk.dataFile, 0, sizeof wpMergeWk.dataFile);
  wpMergeWk.dataFile.handle = -1;
  wpMergeFieldCount = -1;
  wpMergeDataEnd = 0;
  wpMergeUtf8 = 0;
  wpMergeLost = 0;
  wpMergeLinesRead = 0;
}

static bool isGap(char c) { return c == ' ' || c == '\t'; }

int wpMergeReadLine() {
  for (;;) {
    if (!fileReadLine(WP_MERGE_LINE_MAX + 1, wpMergeWk.line, &wpMergeWk.dataFile)) {
      wpMergeWk.line[0] = 0;
      if (fileStatus == FST_END) {
        wpMergeDataEnd = 1;
        return 1;
      }
      msgError(WP_MSG_MERGE_READ);
      return 0;
    }
    if (wpMergeUtf8) {
      char* text = wpMergeWk.line;
      size_t n = std::strlen(text);
      if (wpMergeLinesRead == 0) {
        const size_t bom = tcBomLength(text, n);
        std::memmove(text, text + bom, n - bom + 1);
        n -= bom;
      }
      text[tcFromUtf8InPlace(text, n, &wpMergeLost)] = 0;
    }
    ++wpMergeLinesRead;
    const char* p = wpMergeWk.line;
    while (isGap(*p)) ++p;
    if (*p) return 1;
  }
}

// Parses the fields of one record into table; the count stored goes to
// *stored. 1 after a complete parse, 0 after a stop part-way.
static int parseRecord(char** table, int* stored) {
  const char* p = wpMergeWk.line;
  int n = 0;
  *stored = 0;
  for (;;) {
    while (isGap(*p)) ++p;
    if (!*p) break;
    if (*p == '\\') {
      if (!wpMergeReadLine() || wpMergeDataEnd) return 0;
      p = wpMergeWk.line;
      continue;
    }
    if (n >= WP_MERGE_FIELDS) {
      msgError(WP_MSG_MERGE_MANY);
      return 0;
    }
    const char* start;
    const char* end;
    if (*p == '"' || *p == '\'') {
      start = p + 1;
      end = std::strchr(start, *p);
      if (!end) {
        msgError(WP_MSG_MERGE_QUOTE);
        return 0;
      }
      p = end + 1;
    } else {
      start = p;
      while (*p && !isGap(*p) && *p != ',') ++p;
      end = p;
    }
    memFree(&table[n]);
    table[n] = memDupN(start, static_cast<size_t>(end - start));
    if (!table[n]) return 0;
    *stored = ++n;
    while (isGap(*p)) ++p;
    if (*p == ',') ++p;
  }
  return 1;
}

int wpMergeReadFields(int header) {
  if (!wpMergeReadLine() || wpMergeDataEnd) return 0;
  char** table = header ? wpMergeWk.names : wpMergeWk.values;
  if (header) wpMergeFreeNames();
  else wpMergeFreeValues();
  int stored = 0;
  int complete = parseRecord(table, &stored);
  if (header) {
    if (!complete) return wpMergeFieldCount >= 0;
    wpMergeFieldCount = static_cast<int16_t>(stored - 1);
    return stored > 0;
  }
  if (stored == wpMergeFieldCount + 1) return 1;
  if (complete) msgError(WP_MSG_MERGE_COUNT);
  return 0;
}

void wpMergeBaseName(const char* stem, char* out) {
  int i = 0;
  for (; i < 5 && stem[i] && stem[i] != '.'; ++i) out[i] = stem[i];
  for (; i < 5; ++i) out[i] = '_';
  std::memcpy(out + 5, "000", 4);
}

int wpMergeNumber(char* base, int n) {
  if (n < 0 || n >= WP_MERGE_FILES) return 0;
  std::snprintf(base + 5, 4, "%03d", n);
  return 1;
}

int wpMergeOpenData(const char* name, const char* handOver) {
  char keyword[64];
  msgGetText(WP_MSG_MERGE_HANDOVER, keyword, sizeof keyword);
  const bool handed = !std::strcmp(name, "[]") || (keyword[0] && !strCompareNoCase(name, keyword));
  int badName = WP_MSG_MERGE_BADNAME;
  if (handed) {
    if (!handOver || !handOver[0]) {
      msgError(WP_MSG_MERGE_NO_HANDOVER);
      return 0;
    }
    name = handOver;
    badName = WP_MSG_MERGE_HANDOVER_NAME;
  }
  FileRec* f = &wpMergeWk.dataFile;
  if (!fileTryExts(name, handed ? FOLDER_HOME : FOLDER_DATA, handed ? "iff" : "mrgtxt   ", f, [](FileRec* r, long) { return fileOpen(r, FM_READ); }, 0)) {
    msgError(fileStatus == FST_BADNAME ? badName : WP_MSG_MERGE_NOOPEN);
    return 0;
  }
  if (handed) return 1;
  // The whole file decides its coding before its first line is read.
  TcScan scan;
  tcScanInit(&scan);
  char block[4096];
  for (;;) {
    if (!fileRead(sizeof block, block, f) && fileStatus != FST_END) {
      msgError(WP_MSG_MERGE_READ);
      return 0;
    }
    const int got = fileCount > 0 ? fileCount : 0;
    tcScanFeed(&scan, block, static_cast<size_t>(got));
    if (got < static_cast<int>(sizeof block) || scan.bad) break;
  }
  if (!fileSeek(0, f)) {
    msgError(WP_MSG_MERGE_READ);
    return 0;
  }
  wpMergeUtf8 = tcScanResult(&scan) == TC_UTF8;
  return 1;
}
