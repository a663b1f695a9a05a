// The hyphenation adapter: the service's start and end, the opening of a
// language's "=hyp", "=hud" and exception files, and saHyphenate, which takes
// the points of languages 1 and 2 from the spelling lexicon's masks and falls
// back on the rule hyphenator.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "lingo/cp850.h"
#include "lingo/hyph.h"
#include "lingo/spell.h"

void hySetState(HyphState* hs);

namespace {

HyphState* hyAdaptState;
int32_t hyPointVector[HY_POINTS];
uint8_t hyHudBuffer[HY_HUD_PAGE];

// '1' for the languages whose rule image asks for an exception file.
const char kExceptionFlags[] = "0000001101000";

void hyLangNone(int) {}

}  // namespace

void (*lingHyLangChanged)(int language) = hyLangNone;

int saHyInit() {
  LingState& ls = lingState;
  if (ls.hyReady) return 1;
  hyAdaptState = static_cast<HyphState*>(memAllocZero(sizeof(HyphState)));
  if (!hyAdaptState) return 0;
  hyAdaptState->excFile.handle = -1;
  hyAdaptState->hudFile.handle = -1;
  hySetState(hyAdaptState);
  ls.hyReady = 1;
  return 1;
}

void saHyTerm() {
  LingState& ls = lingState;
  saHyClose();
  memFree(&hyAdaptState);
  hySetState(nullptr);
  ls.hyReady = 0;
  ls.hyLanguage = 0;
}

namespace {

void hyCloseFiles(HyphState* hs) {
  if (hs->excOpen) fileClose(&hs->excFile);
  hs->excOpen = 0;
  if (hs->hudStart) fileClose(&hs->hudFile);
  hs->hudStart = nullptr;
  hs->hudPageNo = 0;
}

// Reads n bytes; 1 when all came.
bool hyReadAll(FileRec* f, long n, void* buf) { return fileRead(n, buf, f) && fileCount == n; }

// Loads the exception file's header and sections; 0 or -21 (the file is
// closed on failure).
int hyLoadExceptions(HyphState* hs) {
  uint8_t h[HY_EXC_HEADER];
  FileRec* f = &hs->excFile;
  HyphExceptions& e = hs->exc;
  auto fail = [&]() {
    fileClose(f);
    return -21;
  };
  if (!hyReadAll(f, HY_EXC_HEADER, h) || !fileSeek(256, f)) return fail();
  e.values[0] = memGetShort(h + 12);
  e.values[1] = memGetShort(h + 14);
  e.values[2] = memGetShort(h + 20);
  e.values[3] = memGetShort(h + 22);
  e.values[4] = memGetShort(h + 26);
  e.values[5] = memGetShort(h + 34);
  std::memcpy(e.copy, h + 40, HY_EXC_COPY);
  e.s1Len = memGetShort(h + 24);
  e.c1 = memGetShort(h + 26);
  e.s3Len = memGetShort(h + 28);
  e.c3 = memGetShort(h + 30);
  e.blocksAt = memGetLong(h + 36);
  // The sections keep their maxima.
  if (e.s1Len < 0 || e.s1Len > HY_EXC_S1_MAX || e.c1 < 0 || e.c1 > HY_EXC_C1_MAX || e.s3Len < 0 ||
      e.s3Len > HY_EXC_S3_MAX || e.c3 < 1 || e.c3 > HY_EXC_C3_MAX || e.blocksAt < 256)
    return fail();
  uint8_t s2[HY_EXC_C1_MAX * 2], s4[HY_EXC_C3_MAX * 2];
  if (!hyReadAll(f, e.s1Len, e.s1) || !hyReadAll(f, e.c1 * 2L, s2)) return fail();
  if (!fileSeek(e.blocksAt, f) || !hyReadAll(f, e.s3Len, e.s3) || !hyReadAll(f, e.c3 * 2L, s4)) return fail();
  for (int i = 0; i < e.c1; ++i) e.s2[i] = memGetUShort(s2 + 2 * i);
  for (int i = 0; i < e.c3; ++i) e.s4[i] = memGetUShort(s4 + 2 * i);
  e.values[6] = static_cast<int16_t>(e.c3 - 1);
  if (!hyExceptionsFit(hs)) return fail();
  return 0;
}

}  // namespace

int saHyOpenFiles() {
  LingState& ls = lingState;
  HyphState* hs = hyAdaptState;
  FileRec f{};
  if (!fileOpenSys(ls.baseName, &f, LING_DICT_FOLDER, "=hyp", FM_READ)) return -18;
  std::memset(hs->image, 0, sizeof hs->image);
  const int ok = fileRead(HY_IMAGE_SIZE, hs->image, &f);
  const int status = fileStatus;
  hs->imageLen = fileCount;
  fileClose(&f);
  if (!ok && status != FST_END) return -19;
  if (hyCheckImage(hs)) return -19;
  hs->excOpen = 0;
  const int language = memGetShort(hs->image + HI_LANGUAGE);
  if (language >= 1 && language <= LING_LANGUAGES && kExceptionFlags[language - 1] == '1') {
    std::snprintf(hs->excName, sizeof hs->excName, "%s.%s", ls.baseName, "exc");
    if (!fileOpenSys(hs->excName, &hs->excFile, LING_DICT_FOLDER, nullptr, FM_READ)) return -20;
    const int r = hyLoadExceptions(hs);
    if (r) return r;
    hs->excOpen = 1;
  }
  if (!fileOpenSys(ls.baseName, &hs->hudFile, LING_DICT_FOLDER, "=hud", FM_READ)) {
    hyCloseFiles(hs);
    return -22;
  }
  if (!hyReadAll(&hs->hudFile, HY_HUD_PAGE, hyHudBuffer)) {
    fileClose(&hs->hudFile);
    hyCloseFiles(hs);
    return -23;
  }
  hs->hudStart = hyHudBuffer;
  hs->hudPageNo = 0;
  return 0;
}

void saHyClose() {
  LingState& ls = lingState;
  if (!ls.hyLanguage) return;
  ls.hyLanguage = 0;
  if (hyAdaptState) hyCloseFiles(hyAdaptState);
  lingHyLangChanged(0);
}

int saHyOpen(int16_t* flag, const int16_t* docLanguage) {
  LingState& ls = lingState;
  if (!ls.hyReady) return -3;
  if (!ls.language) return -4;
  if (ls.hyLanguage == ls.language) return 0;
  saHyClose();
  const int r = saHyOpenFiles();
  if (r) return r;
  if (ls.language == 1 || ls.language == 2) {
    if (!ls.spellReady) {
      if (!saScInit(docLanguage)) {
        hyCloseFiles(hyAdaptState);
        return -2;
      }
      if (flag) *flag = 0;
    }
    if (ls.lexLanguage != ls.language) {
      const int s = saScOpen();
      if (s < 0) {
        hyCloseFiles(hyAdaptState);
        return s;
      }
    }
  }
  ls.hyLanguage = ls.language;
  lingHyLangChanged(ls.language);
  return 0;
}

namespace {

bool endsWith(const char* w, int len, const char* lower, const char* upper) {
  const int n = static_cast<int>(std::strlen(lower));
  if (len < n) return false;
  return std::memcmp(w + len - n, lower, static_cast<size_t>(n)) == 0 ||
         std::memcmp(w + len - n, upper, static_cast<size_t>(n)) == 0;
}

// Bit 0 of a lexicon mask would be a break before the last two letters,
// which is never one: the lexicon builder sets it alone for a word that has
// no break at all, so "found, keep whole" differs from "no mask".
constexpr unsigned kHyMaskWhole = 1u;

// Points from the spelling lexicon; false when the lexicon gave none (the word
// is not there, or it carries no mask). A word marked whole gives true with
// no points (it is not hyphenated), or only its ending's break when it was
// found through an ending.
bool hyLexiconPoints(const char* text, int32_t* pv) {
  LingState& ls = lingState;
  VerifierState* v = ls.ver;
  saScForgetWord();
  v->hyphenMode = 1;
  const int r = veVerify(text);
  if (r < v->firstFinal) return false;
  const int k = r - v->firstFinal;
  const int len = v->wordLength;
  const char* w = v->trimmed;
  int suffix = 0;
  if (v->matchLength != len) {
    if (k == 11 && endsWith(w, len, "ly", "LY") && len >= 3 && w[len - 3] != 'b' && w[len - 3] != 'B') suffix = len - 3;
    else if (k >= 2 && k <= 4 && endsWith(w, len, "ing", "ING")) suffix = len - 4;
    else if (k >= 5 && k <= 8 && endsWith(w, len, "ing", "ING")) suffix = len - 5;
  }
  const unsigned mask = ls.block->mask;
  const bool whole = mask == kHyMaskWhole;
  const int found = v->foundLength;
  int n = 0;
  for (int bit = 15; bit >= 1; --bit)
    if ((mask >> bit) & 1u) {
      const int p = found - 3 - bit;
      if (p >= 0 && p < len && n < HY_POINTS_MAX) pv[++n] = p;
    }
  if (!n && !whole) return false;
  // A stem kept whole still breaks before an ending the rules added to it.
  if (suffix > 0 && n < HY_POINTS_MAX && suffix > (pv[n] & 0xFF)) pv[++n] = suffix;
  const int off = v->wordOffset;
  const int tlen = static_cast<int>(std::strlen(text));
  for (int i = 1; i <= n; ++i) {
    if (off > 0) pv[i] += off;
    const int at = (pv[i] & 0xFF) + 1;
    if (at < tlen && text[at] == '-') pv[i] |= HYF_HYPHEN;
  }
  pv[0] = n;
  return true;
}

}  // namespace

int32_t* saHyphenate(const char* word, int lexiconOnly) {
  LingState& ls = lingState;
  int32_t* pv = hyPointVector;
  std::memset(pv, 0, sizeof hyPointVector);
  char text[HY_WORD_MAX * 2 + 2];
  std::snprintf(text, sizeof text, "%s", word);
  char cp[sizeof text];
  cp850FromAnsi(text, cp);
  const bool lexicon = (ls.language == 1 || ls.language == 2) && ls.spellReady && ls.lexLanguage == ls.language &&
                       ls.ver && ls.ver->extraBits;
  bool done = false;
  if (lexicon) {
    done = hyLexiconPoints(cp, pv);
    if (!done) std::memset(pv, 0, sizeof hyPointVector);
    if (!done && lexiconOnly) done = true;
  }
  if (!done && ls.hyLanguage && hyAdaptState) hyHyphenate(cp, pv);
  if (lexicon) {
    ls.block->mask = 0;
    ls.ver->hyphenMode = 0;
    saScForgetWord();
  }
  return pv;
}

int lingHyphenEngine(const uint8_t* word, int len, int lang, uint16_t* pos, int max) {
  (void)lang;
  char text[HY_WORD_MAX + 1];
  if (len > HY_WORD_MAX) len = HY_WORD_MAX;
  std::memcpy(text, word, static_cast<size_t>(len));
  text[len] = '\0';
  const int32_t* pv = saHyphenate(text, 0);
  int n = 0;
  for (int i = 1; i <= pv[0] && n < max; ++i) {
    const int32_t p = pv[i];
    pos[n++] = static_cast<uint16_t>((((p & 0xFF) + 1) & 0xFF) | (p & (HYF_CK | HYF_HYPHEN | HYF_RESTORED)));
  }
  return n;
}
