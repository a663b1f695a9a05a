// The typed-word reply matcher. The word table and the typed-word buffer are
// made on first use and live until program end; the copied words are freed
// whenever a new choice text is set.
#include "supervisor/keys/wwr.h"

#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"

// Matches a reply typed key by key against a list of blank-separated words. wwrSetWords loads the
// choices and empties the typed text, wwrKey then feeds keyCurrent into that text, and wwrMatch
// looks the whole text up and answers the word's index. Choices and typed characters both go
// through fold, so case makes no difference.
WwrSettings wwrSettings;
int wwrUseCount;

namespace {
char** words;     // WWR_WORDS pointers
int wordCount;
char* typed;      // WWR_TYPED bytes
int typedLen;

int fold(int c) {
  if (chrLowerMap) return chrLowerMap[c];
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

int wwrPrintable(int c) {
  if (chrClassTable) return (chrClassTable[c] & 0x4001) != 0;
  return c >= 32 && c != 127 && (c < 128 || c >= 160);
}

// Call after typedLen has grown: with length 1 the character lands exactly on echoCol.
void echo(int ch) {
  if (!wwrSettings.echoOff)
    keyUp.putChar(wwrSettings.echoRow, wwrSettings.echoCol + typedLen - 1, ch, wwrSettings.echoColour);
}
}  // namespace

int wwrSetWords(const char* choices) {
  if (!words) words = static_cast<char**>(memAllocZero(WWR_WORDS * sizeof(char*)));
  if (!typed) typed = static_cast<char*>(memAllocZero(WWR_TYPED));
  if (!words || !typed) return 0;
  wwrFreeWords();
  typedLen = 0;
  typed[0] = 0;
  const char* p = choices ? choices : "";
  // Words beyond WWR_WORDS are dropped without failing the call.
  while (wordCount < WWR_WORDS) {
    while (*p == ' ') ++p;
    if (!*p) break;
    size_t len = strcspn(p, " ");
    char* w = memDupN(p, len);
    // Words copied so far stay counted, so the next wwrFreeWords releases them.
    if (!w) return 0;
    for (char* c = w; *c; ++c) *c = static_cast<char>(fold(static_cast<unsigned char>(*c)));
    words[wordCount++] = w;
    p += len;
  }
  ++wwrUseCount;
  return 1;
}

int wwrKey() {
  int k = keyCurrent;
  // Mode 2 takes only keys of origin 3; origin 2 passes through in every mode.
  if (!typed || wwrSettings.mode == 0 || keyOrigin == 2 || (wwrSettings.mode == 2 && keyOrigin != 3)) return k;
  if (k == ' ') {
    if (typedLen >= 1 && typedLen < WWR_TYPED - 1) {
      typed[typedLen++] = ' ';
      typed[typedLen] = 0;
      echo(' ');
    }
    return KEY_WORD_TAKEN;
  }
  if (k == KEY_BACKSPACE) {
    if (typedLen > 0) {
      if (!wwrSettings.echoOff) keyUp.putChar(wwrSettings.echoRow, wwrSettings.echoCol + typedLen - 1, ' ', wwrSettings.echoColour);
      typed[--typedLen] = 0;
    }
    return KEY_WORD_TAKEN;
  }
  if (k < 0 || k > 255 || !wwrPrintable(k) || typedLen >= WWR_TYPED - 1) return k;
  typed[typedLen++] = static_cast<char>(fold(k));
  typed[typedLen] = 0;
  echo(fold(k));
  return KEY_WORD_TAKEN;
}

int wwrMatch() {
  if (wwrSettings.mode == 0 || !typed || typedLen == 0) return -1;
  for (int i = 0; i < wordCount; ++i) {
    // Only the whole word counts: "ye" does not match "yes". A match empties the typed text, a
    // miss keeps it for further keys.
    if (strcmp(words[i], typed) == 0) {
      typedLen = 0;
      typed[0] = 0;
      return i;
    }
  }
  return -1;
}

void wwrFreeWords() {
  if (words)
    for (int i = 0; i < wordCount; ++i) memFree(&words[i]);
  wordCount = 0;
  wwrUseCount = 0;
}

void wwrRelease() {
  // The words go first, as the table holds their only pointers.
  wwrFreeWords();
  memFree(&words);
  memFree(&typed);
  typedLen = 0;
}

const char* wwrTyped() { return typed ? typed : ""; }

int wwrWordCount() { return wordCount; }
