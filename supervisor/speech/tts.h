// Speech output: up to ten loaded speech definitions, the one in slot 1 speaks.
// Texts pass through the definition's pronunciation table and go to its output:
// a file (kind 1), a speech program over the exchange (kind 2, none here) or a
// built-in engine (kind 3, none here). Every text built here is bounded: a
// spoken text to TTS_SAY_MAX characters, a parameter command to TTS_CMD_MAX.
#pragma once
#include <cstdint>

#include "core/dde.h"
#include "core/file.h"

enum : int {
  TTS_SLOTS = 10,
  TTS_VOICES = 11,   // voices 0 to 10
  TTS_CUES = 10,
  TTS_SAY_MAX = 999,  // characters of a spoken text after pronunciation
  TTS_CMD_MAX = 199,  // characters of a parameter command
  TTS_TEXT_MAX = 1000,  // a text parameter of the speech command
};

// Text kinds of ttsSpeak.
enum : int {
  TTS_PROMPT = 1,
  TTS_MESSAGE = 2,
  TTS_SENTENCE = 3,  // plain text with the sentence-end rule
  TTS_PLAIN = 4,
  TTS_CELL = 5,
  TTS_FIELD = 6,
  TTS_MENU = 7,
};

enum : int {
  TTS_MSG_READY = 34267,
  TTS_MSG_NO_NAME = 34884,
  TTS_MSG_CANNOT_CREATE = 34889,
  TTS_MSG_TEMPLATE = 35027,
  TTS_MSG_NOT_LOADED = 35170,
  TTS_MSG_CANNOT_SET = 35171,
  TTS_MSG_SLOT_IN_USE = 35172,
  TTS_MSG_NO_PLACEHOLDER = 35173,
  TTS_MSG_RELOAD = 35178,
  TTS_MSG_CANNOT_OPEN = 35179,
};

struct TtsDef;
using TtsSpeakFn = int (*)(TtsDef* d, const char* text);

struct TtsPair {
  char* word;         // compared with each word taken to lower case
  char* replacement;  // spoken up to its first blank
};

// One loaded definition (option keys in brackets). Texts are owned.
struct TtsDef {
  FileRec file;       // the definition file; its path names the definition
  int kind;           // [1] 1 file, 2 program, 3 built-in
  int param[3];       // P1, P2, P3: [20], [21], [22]
  int flag23;         // [23] kept
  int sentenceEnd;    // [24]
  int voice;          // the voice last selected
  int repeat;         // set by the speak-a-text sub-command (kept)
  int cues;           // [40]
  int promptVoice;    // [41] - 1
  int messageVoice;   // [42] - 1
  int cellVoice;      // [43] - 1
  int fieldVoice;     // [44] - 1
  int menuVoice;      // [65] - 1
  int cueVoice[TTS_CUES];  // [45]..[54] - 1
  int pronCount;      // [199] as read (the pairs below are what was read)
  TtsPair* pairs;
  int pairCount;
  char* outName;      // [2]
  FileRec out;        // the output file of kind 1
  int numbers[4];     // [3]..[6] kept
  char* program;      // [30]
  char* ddeService;   // [31]
  char* ddeTopic;     // [32]
  int ddeMode;        // [33] 1 execute, 2 poke
  char* ddeItem;      // [34]
  char* ddeText;      // [35] kept
  DdeChannel conversation;
  int flag80;         // [80]
  char* cmdFormat[3]; // [81], [82], [83]: P1, P2, P3 with "%d"
  char* voiceText[TTS_VOICES];  // [84]..[94]
  // Operations, set when the output opens.
  TtsSpeakFn speak;
  TtsSpeakFn voiceSelect;
  TtsSpeakFn sendParam;
  int (*advise)(TtsDef* d);
  void (*close)(TtsDef* d);
};

extern TtsDef* ttsSlots[TTS_SLOTS];  // slot n is ttsSlots[n - 1]
extern int (*ttsModuleHook)();

// The speech statement of every module.
void ttsCommand();
// Speaks text of the given kind through slot 1: 0, or the output's result.
int ttsSpeak(int kind, const char* text);
void ttsCue(int n);
void ttsModuleHookSet(int (*routine)());
// The speech setting function: setting 0..8, slot 0..9; with set, value is the
// new one. Answers 0 failure, 1 number (in *number), 2 text (in *text), the
// value before the change.
int ttsSetting(int setting, int slot, int set, long value, long* number, const char** text);
void ttsCloseAll();
// Puts ttsCloseAll into the program's orderly end.
void ttsInstall();

// The steps the statement and the setting function are built from.
TtsDef* ttsDefLoad(const char* path);
void ttsDefFree(TtsDef* d);
int ttsOpen(TtsDef* d);
void ttsClose(TtsDef* d);
// Pronunciation, the cut at the last "(" and the closing stop, then the speak
// operation; its result.
int ttsSay(TtsDef* d, const char* text, int cut, int sentenceEnd);
// The text ttsSay would speak, into out (TTS_SAY_MAX + 1 bytes).
void ttsPronounce(const TtsDef* d, const char* text, int cut, int sentenceEnd, char* out);
int ttsVoiceSet(TtsDef* d, int v);
// which: 0 P1, 1 P2, 2 P3. 1 when the command was sent (the value is kept).
int ttsParamSend(TtsDef* d, int which, int n);

// The parameter stream of the compiled statement, shared with the voice statement.
struct SpeechParams {
  int (*byte)();                               // the next byte (fallback 0)
  const char* (*text)();                       // the next text (fallback null)
  long (*integer)();                           // the next integer (fallback 0)
  int (*fileName)(const char* ext, FileRec* f);  // a file name; 0 when none given
};
extern SpeechParams speechPrm;

// Calls up into the message row, the option lists and the key reader; each
// slot starts at a plain fallback.
using TtsOptionFn = void (*)(void* ctx, int key, const char* value);
struct TtsUpcalls {
  void (*error)(int number, const char* arg);  // an error by number (fallback: stderr)
  const char* (*text)(int number);             // a text by number (fallback: msgGetText)
  // Reads the option list of a definition file, calling each for every option
  // in file order with its key and value text. 1 when read (fallback: 0, after
  // its own message).
  int (*optLoad)(const char* path, TtsOptionFn each, void* ctx);
  // The option-sheet editing of a definition file; 1 when saved (fallback: 0).
  int (*defEdit)(FileRec* f, int create, const char* name);
  int (*pause)(int hundredths);                // a pause a key cuts short (fallback: timerWaitKey)
};
extern TtsUpcalls ttsUp;
void ttsUpcallsReset();
