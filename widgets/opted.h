// The option-list editor: shows an option list as a framed sheet, one line per
// shown option, and lets the user step choices and type numbers and texts until
// F10 (keep) or Escape (cancel). One sheet is edited at a time: the editor's
// state is a single global set. Results stay in the records.
#pragma once
#include <cstdint>

#include "widgets/optlist.h"

struct EdField;

typedef int (*OptFieldHook)(void* arg);
typedef int (*OptKeyHook)(OptRec** current);

enum : int {
  OPT_MSG_LEAVE = 33772,     // question: leave without keeping the changes?
  OPT_MSG_PROMPT = 33773,    // key line layout taking the prompt text
  OPT_MSG_PROMPT_KEY = 34022,
  OPT_MSG_PROMPT_LABEL = 34023,
  OPT_MSG_MEMORY = 34826,
  OPT_MSG_BOUNDS = 34858,    // a number outside its bounds (low, high)
};

extern int16_t optPromptMsgs[8];  // prompt messages the OPTF_PROMPT bits index
extern const char* optPromptText; // cleared when the editor ends
extern uint16_t optCurKey;        // key of the current option; hooks write a key to jump
extern int optPrefsMode;          // set by the system preferences around their edit

// Services reached outside this layer; every slot starts at a plain fallback.
struct OptEdUpcalls {
  void (*error)(int number, int a, int b);  // fallback: msgErrorf with the text
  int (*ask)(int number);                   // 1 for the first reply (fallback askMsg)
  void (*beep)();                           // fallback noiseError
  int (*voiceOn)();                         // voice commands are on (fallback 0)
  int (*typedWords)();                      // typed-word mode of the menus (fallback 0)
  // The typed-word matcher: loads the choice words (blank separated), releases
  // them, feeds it the key (answers the key, or 0xF240 when a word is complete)
  // and tells the 0-based index of the word recognised, -1 none.
  int (*wordsLoad)(const char* words);
  void (*wordsFree)();
  int (*wordsFeed)(int key);
  int (*wordsMatched)();
};
extern OptEdUpcalls optEdUp;
void optEdUpcallsReset();

// rect: top, left, bottom, right (1-based, inclusive).
void optListEdit(OptRec* list, const int16_t* rect, OptFieldHook fieldHook, OptKeyHook keyHook, int voiceState);

// The text the next value field of the sheet starts from (a key hook's
// replacement for the value as shown).
void optEdSetEditText(const char* text);

OptRec* optNextShown(OptRec* rec);
OptRec* optPrevShown(OptRec* rec);
int optEdFieldKeyHook(EdField* field);
void optEdPrompt(OptRec* rec);
void optPromptLines(const char* keyFmt, const char* keyText, int keyFlag, const char* labelFmt,
                    const char* labelText, int labelFlag);
// Builds one button-row line into out (255 bytes with its end).
void optPromptItem(char* out, const char* fmt, const char* text, int flag);
// Releases what an edit leaves behind (prompt lines, voice state, loaded words).
void optEdRelease();
