// The typed-word reply matcher: characters typed (or spoken) while a menu
// or a list waits are collected into a word; when the word equals one of
// the choices, that choice is taken. Both sides are folded to lower case;
// keys played from macros and typeahead are never collected.
#pragma once
#include <cstdint>

enum : int {
  WWR_WORDS = 100,
  WWR_TYPED = 256,
};

// Settings owned by the voice commands; read here.
struct WwrSettings {
  int mode;       // 0 off, 1 collect typed or spoken keys, 2 only spoken keys
  int echoOff;
  int echoCol, echoRow;
  int echoColour;
};
extern WwrSettings wwrSettings;
extern int wwrUseCount;

int wwrSetWords(const char* choices);
int wwrKey();
int wwrMatch();
void wwrFreeWords();
void wwrRelease();
// The word typed so far (tests, echo).
const char* wwrTyped();
int wwrWordCount();
