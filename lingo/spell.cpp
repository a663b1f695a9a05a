// The linguistic adapter layer and the spelling adapter: the one linguistic
// state, the choice of language, and the spelling service's start, lexicon
// open and close, word check and the ignore and replacement lists.
#include "lingo/spell.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lingo/cp850.h"
#include "supervisor/keys/msgshow.h"

// Holds the one linguistic state and steers the spelling service through it. saScInit allocates
// the records and buffers, saSetLanguage picks the language, and saScOpen opens its lexicon and
// work file. Only then does saScVerify reach the verifier and saScSuggest the correction engine.
// The ignore and replacement functions take no word to match: they work on lastWord in the
// verifier state, so a check has to come before them.
LingState lingState;

namespace {

char lingSeedName[LING_WORK_NAME_SIZE];  // until the word processor hands its buffer over

// Each entry pairs a pointer member's offset in its record with the bytes it needs; offset -1 ends
// a table.
#define LING_FIELD(f, size) {static_cast<intptr_t>(offsetof(LingState, f)), size}
#define VE_FIELD(f, size) {static_cast<intptr_t>(offsetof(VerifierState, f)), size}

// The top-level records (the spare arrays are sized per call).
MemField lingFields[] = {
    LING_FIELD(spareKeys, 0),
    LING_FIELD(spareNums, 0),
    LING_FIELD(result, sizeof(SpellCheckResult)),
    LING_FIELD(candidates, LING_CANDIDATES * LING_CANDIDATE_SIZE),
    LING_FIELD(candidateList, (LING_CANDIDATES + 1) * sizeof(char*)),
    LING_FIELD(userNames, LING_USER_DICTS * sizeof(char*)),
    LING_FIELD(userSlots, LING_USER_DICTS * LING_USER_NAME_SIZE),
    LING_FIELD(ver, sizeof(VerifierState)),
    LING_FIELD(freq, sizeof(FrequentWords)),
    LING_FIELD(block, sizeof(ExpandedBlock)),
    LING_FIELD(langTable, LEX_LANG_TABLE_SIZE),
    {-1, 0},
};

const MemField freqFields[] = {
    {static_cast<intptr_t>(offsetof(FrequentWords, links)), LEX_LINKS_MAX},
    {static_cast<intptr_t>(offsetof(FrequentWords, offsets)), LEX_OFFSETS_MAX},
    {static_cast<intptr_t>(offsetof(FrequentWords, tags)), LEX_TAGS_MAX},
    {-1, 0},
};

// blockKeys and blockNums are not listed, so saScTerm has to free those two on its own.
const MemField verFields[] = {
    VE_FIELD(bigrams, LEX_BIGRAM_MAX + 2),
    VE_FIELD(suffixPool, LEX_SUFFIX_MAX + 1),
    VE_FIELD(pairs, LEX_PAIR_MAX),
    VE_FIELD(freqPool, LEX_POOL_MAX),
    VE_FIELD(blockBuf, PACK_BLOCK_MAX + 2),
    VE_FIELD(ignore, VE_IGNORE_SIZE),
    VE_FIELD(repl, VE_REPL_SIZE),
    VE_FIELD(userMem, VE_USER_AREA_MAX + 1),
    {-1, 0},
};

bool lingValidLanguage(int language) { return language >= 1 && language <= LING_LANGUAGES; }

// Check codes of the verifier's results.
int16_t lingCheckCode(int r) {
  // A found word's tag is zero or more and becomes 0. Of the refusals, -13, -11 and -10 fold into
  // -4, and a code not listed becomes -1.
  if (r >= 0) return 0;
  switch (r) {
    case -500: case -50: case -41: case -40: case -30: case -19: case -5: return static_cast<int16_t>(r);
    case -13: case -11: case -10: case -4: return -4;
    default: return -1;
  }
}

}  // namespace

void lingSetWorkName(char* buffer) { lingState.workName = buffer; }
void lingSetDefaultLanguage(int language) { lingState.defaultLanguage = static_cast<int16_t>(language); }

// Returns 1 when the language is set, 0 when refused. An open lexicon stays as it is; saScOpen
// sees that lexLanguage differs from language and changes over.
int saSetLanguage(int language) {
  LingState& ls = lingState;
  if (!lingValidLanguage(language)) {
    msgError(LING_MSG_BAD_LANGUAGE);
    return 0;
  }
  if (language == ls.language) return 1;
  ls.language = static_cast<int16_t>(language);
  // The base names are consecutive messages: language 3 reads message 1159.
  msgGetText(LING_MSG_BASE_NAME + language, ls.baseName, sizeof ls.baseName);
  if (!ls.workName) ls.workName = lingSeedName;
  std::snprintf(ls.workName, LING_WORK_NAME_SIZE, "%s.VUD", ls.baseName);
  return 1;
}

// ---- the spelling adapter ----
void saScIgnoreClear() {
  VerifierState* v = lingState.ver;
  if (!v || !v->ignore) return;
  // 0xFF marks free room, which is where saScIgnore ends its scan; the last byte stays zero so
  // that string reads end inside the buffer.
  std::memset(v->ignore, 0xFF, VE_IGNORE_SIZE);
  v->ignore[VE_IGNORE_SIZE - 1] = 0;
}

void saScReplClear() {
  VerifierState* v = lingState.ver;
  if (!v || !v->repl) return;
  std::memset(v->repl, 0, VE_REPL_SIZE);
  v->replUsed = 0;
}

// Returns 1 when the service is ready, 0 when memory runs out. A refused language or a lexicon
// that cannot be read does not stop the start; the block count then stays 0.
int saScInit(const int16_t* docLanguage) {
  LingState& ls = lingState;
  if (ls.spellReady) return 1;
  const int language = docLanguage ? *docLanguage : ls.defaultLanguage;
  int count = 0;
  if (saSetLanguage(language)) {
    FileRec f;
    if (fileOpenSys(ls.baseName, &f, LING_DICT_FOLDER, "=lex", FM_READ)) {
      uint8_t b[2];
      // The block count is the two bytes at offset 14 of the lexicon; a short read leaves the
      // count at 0.
      if (fileReadAt(14, 2, b, &f) && fileCount == 2) count = memGetShort(b);
      fileClose(&f);
    }
  }
  if (count < 0) count = 0;
  // Sizes the spare arrays by the count: 300 blocks need 1200 and 600 bytes.
  lingFields[0].size = count * 4;
  lingFields[1].size = count * 2;
  // The order matters: the first call allocates the freq and ver records whose members the next
  // two fill.
  if (memAllocFields(&ls, lingFields) || memAllocFields(ls.freq, freqFields) ||
      memAllocFields(ls.ver, verFields)) {
    saScTerm();
    return 0;
  }
  ls.sizedBlocks = count;
  VerifierState* v = ls.ver;
  v->reportRepeats = 1;
  v->splitParts = 1;
  v->corrSet = 7;
  v->corrSwitch = 1;
  v->userLimit = LING_USER_DICTS;
  v->prevFollowing = -1;
  v->following = -1;
  v->lastResult = 0;
  v->workFile.handle = -1;
  ExpandedBlock* blk = ls.block;
  // Five bytes take in the closing zero, which ends the text that saExpandBlock measures from
  // first + 2.
  std::memcpy(blk->first + 2, "    ", 5);
  std::memcpy(blk->last + 2, "    ", 5);
  blk->first[0] = blk->first[1] = ' ';
  blk->last[0] = blk->last[1] = ' ';
  blk->group[0] = blk->group[1] = ' ';
  saScReplClear();
  saScIgnoreClear();
  std::memset(v->userMem, 0xFF, VE_USER_AREA_MAX);
  v->userMem[VE_USER_AREA_MAX] = 0;
  for (int i = 0; i < LING_USER_DICTS; ++i) ls.userNames[i] = nullptr;
  ls.spellReady = 1;
  return 1;
}

// The inner buffers go before the records that hold their pointers. No file is closed here, and
// with lexLanguage at 0 saScClose returns at once, so saScClose must run first.
void saScTerm() {
  LingState& ls = lingState;
  if (ls.ver) {
    VerifierState* v = ls.ver;
    memFree(&v->blockKeys);
    memFree(&v->blockNums);
    memFreeFields(v, 0, verFields);
  }
  if (ls.freq) memFreeFields(ls.freq, 0, freqFields);
  lingFields[0].size = lingFields[1].size = 1;  // free the spares whatever their size
  memFreeFields(&ls, 0, lingFields);
  ls.sizedBlocks = 0;
  ls.lexLanguage = 0;
  ls.spellReady = 0;
}

// Closes the lexicon even when saving the user words fails; the result is that of the save.
int saScClose() {
  LingState& ls = lingState;
  if (!ls.lexLanguage) return 0;
  const int r = saScSaveUserDict(1);
  fileClose(&ls.ver->lexFile);
  ls.ver->lexOpen = 0;
  // The expanded block belongs to the lexicon just closed and must not serve the next one.
  ls.block->loaded = 0;
  ls.lexLanguage = 0;
  return r;
}

// Returns 0 when the current language's lexicon is open, also if it already was. Otherwise -1
// means not initialised, -4 no language, -2, -5 or -6 a lexicon failure, and -7 or -8 a work-file
// failure.
int saScOpen() {
  LingState& ls = lingState;
  if (!ls.spellReady) return -1;
  if (!ls.language) return -4;
  if (ls.lexLanguage == ls.language) return 0;
  if (ls.lexLanguage) {
    // A failed save ends the change of language here, with the old lexicon already closed.
    const int r = saScClose();
    if (r < 0) return r;
  }
  VerifierState* v = ls.ver;
  v->language = ls.language;
  const int r = saScOpenLexicon();
  if (r == -1) return -2;
  if (r == -10) return -5;
  if (r) return -6;
  // A work file left under the work-file name is removed first (only one of
  // the program's temporary folder: the name never reaches a user's file).
  if (ls.workName && fileInTempDir(ls.workName)) {
    FileRec old{};
    if (fileBuildName(ls.workName, FOLDER_AS_TYPED, nullptr, &old)) fileDelete(&old);
  }
  const int w = saScOpenWorkFile();
  if (w) {
    fileClose(&v->lexFile);
    v->lexOpen = 0;
    return w == -30 ? -7 : -8;
  }
  // Set last, so that after any failure above it is still 0 and checks answer -500.
  ls.lexLanguage = ls.language;
  return 0;
}

// The result is one shared record, overwritten by the next check.
SpellCheckResult* saScVerify(const char* text) {
  LingState& ls = lingState;
  SpellCheckResult* res = ls.result;
  VerifierState* v = ls.ver;
  const size_t n = std::strlen(text);
  // The engines read code page 850: convert a copy, byte for byte.
  char small[256];
  char* word = n < sizeof small ? small : static_cast<char*>(memAlloc(n + 1));
  if (!word) {
    res->code = -1;
    res->offset = 0;
    res->trailing = 0;
    return res;
  }
  cp850FromAnsi(text, word);
  const int r = ls.lexLanguage ? veVerify(word) : -500;
  if (!ls.lexLanguage) v->lastResult = -500;
  if (word != small) memFreeRaw(reinterpret_cast<void**>(&word));
  res->code = lingCheckCode(r);
  res->offset = v->wordOffset;
  // Characters left after the word: a text of 8 with the word at offset 1 and length 5 leaves 2.
  const long trailing = static_cast<long>(n) - v->wordOffset - v->wordLength;
  res->trailing = static_cast<uint16_t>(trailing > 0 ? trailing : 0);
  return res;
}

// The strings lie in the shared candidate buffer, so the next call overwrites them.
char** saScSuggest(int16_t* count) {
  LingState& ls = lingState;
  int n = 0;
  if (ls.lexLanguage) {
    // The texts are converted in place, best first.
    CorrCandidate* list = reinterpret_cast<CorrCandidate*>(ls.candidates);
    n = coSuggest(list);
    for (int i = 0; i < n; ++i) {
      char conv[sizeof list[i].text];
      cp850ToAnsi(list[i].text, conv);
      std::memcpy(list[i].text, conv, sizeof conv);
      ls.candidateList[i] = list[i].text;
    }
  }
  // The list has one pointer more than the 20 candidates, which leaves room for this end mark.
  ls.candidateList[n] = nullptr;
  *count = static_cast<int16_t>(n);
  return ls.candidateList;
}

void saScForgetWord() {
  if (lingState.ver) lingState.ver->lastWord[0] = '\0';
}

char* saScLastWord(char* buffer) {
  cp850ToAnsi(lingState.ver->lastWord, buffer);
  return buffer;
}

// Returns 0 when the word is stored or was there already, -5 when it is too long, -16 when the
// list is full.
int saScIgnore() {
  VerifierState* v = lingState.ver;
  const char* word = v->lastWord;
  const int len = static_cast<int>(std::strlen(word));
  if (len >= v->maxWord) return -5;
  int at = 0;
  while (at < VE_IGNORE_SIZE && static_cast<uint8_t>(v->ignore[at]) != 0xFF) {
    if (std::strcmp(v->ignore + at, word) == 0) return 0;
    at += static_cast<int>(strnlen(v->ignore + at, static_cast<size_t>(VE_IGNORE_SIZE - at))) + 1;
  }
  // Keeps at least one 0xFF before the closing zero: at position 490 a word of 7 letters fits, one
  // of 8 does not.
  if (at + len + 1 >= VE_IGNORE_SIZE - 1) return -16;
  std::memcpy(v->ignore + at, word, static_cast<size_t>(len) + 1);
  return 0;
}

// Stores the last word and its replacement as two zero-ended strings in a row; returns -17 when
// they do not fit.
int saScAddReplacement(const char* replacement) {
  VerifierState* v = lingState.ver;
  const int wl = static_cast<int>(std::strlen(v->lastWord));
  char conv[VE_REPL_SIZE];
  const size_t rl = strnlen(replacement, VE_REPL_SIZE);
  if (rl >= VE_REPL_SIZE) return -17;
  std::memcpy(conv, replacement, rl + 1);
  cp850FromAnsi(conv, conv);
  // The 2 counts both zeros: a word of 3 letters with a replacement of 3 takes 8 bytes.
  if (v->replUsed + wl + static_cast<int>(rl) + 2 > 999) return -17;
  std::memcpy(v->repl + v->replUsed, v->lastWord, static_cast<size_t>(wl) + 1);
  std::memcpy(v->repl + v->replUsed + wl + 1, conv, rl + 1);
  v->replUsed = static_cast<int16_t>(v->replUsed + wl + static_cast<int>(rl) + 2);
  return 0;
}

// The first matching pair wins, so a later replacement for the same word is not reached. Returns
// null without a match. No buffer length is passed: the caller must provide room for the longest
// stored replacement.
char* saScFindReplacement(char* buffer) {
  VerifierState* v = lingState.ver;
  int at = 0;
  while (at < v->replUsed) {
    const char* word = v->repl + at;
    const char* repl = word + std::strlen(word) + 1;
    if (std::strcmp(word, v->lastWord) == 0) {
      cp850ToAnsi(repl, buffer);
      return buffer;
    }
    at = static_cast<int>(repl - v->repl) + static_cast<int>(std::strlen(repl)) + 1;
  }
  return nullptr;
}

#undef LING_FIELD
#undef VE_FIELD
