// Voice commands: the voice settings the menus, lists and the typed-word matcher
// read (word input, its echo, the description line, the alternate button
// captions), switched by voice mode and kind through two mode tables, and the
// text commands for a speech recogniser. No recogniser is connected here: every
// command reports "not sent", so only the settings take effect.
#pragma once
#include <cstdint>

enum : int {
  VOICE_SETTINGS = 16,
  VOICE_VOCAB_DEPTH = 10,
  VOICE_CMD_MAX = 1024,   // a recogniser command, terminator included
  VOICE_STATES = 42,      // named states 0 to 41
  VOICE_STATE_TEXT = 1700,  // shared text of state 0
  VOICE_MSG_FAILED = 35147,
  VOICE_EVAL_ERROR = 18,  // evaluation error of a setting outside 0..15
};

// Setting numbers of the voice function.
enum VoiceSetting : int {
  VS_MODE = 0,
  VS_WORD_INPUT = 1,  // 0 off, 1 typed or spoken keys, 2 keys of speech events only
  VS_ECHO_COLOUR = 2,
  VS_ECHO_ROW = 3,
  VS_ECHO_COLUMN = 4,
  VS_ECHO_WINDOW = 5,
  VS_ECHO_OFF = 6,
  VS_ENABLED = 7,
  VS_KIND = 8,
  VS_GROUP3 = 9,
  VS_TOGGLE_KEY = 10,
  VS_STATE_LINK = 11,
  VS_GROUP4 = 12,
  VS_GROUP5 = 13,
  VS_KIND3 = 14,
  VS_KEPT = 15,
};

extern int32_t voiceSettings[VOICE_SETTINGS];
extern int voiceNesting;  // states entered with "call-to-state" and not yet left
extern int voiceVocabDepth;

// optionKind: option 18 of the start-up information file (above 5 is 0).
void voiceInit(int optionKind);
void voiceModeSet(int mode);  // 0 off, 1 on, 2 toggle
// The voice function: the value before the change; *error gets 18 for a
// setting outside 0..15 (else 0).
long voiceSetting(int setting, int set, long value, int* error);
const char* voiceStateName(int n);
void voiceModuleState(int module);
int voiceStateCall(int n, int slashC, int nested);
int voiceStateReturn();
int voiceSetParam(const char* name, int flag, int value);
void voiceVocabPush(int value);
void voiceVocabPop();
void voiceCommand();
int voiceSend(const char* text);  // 0 sent, 1 not sent

// Calls up into the recogniser, the button rows, the message row and the
// typed-word matcher; each slot starts at a plain fallback.
struct VoiceUpcalls {
  int (*send)(const char* text);                        // 0 sent (fallback: 1, not sent)
  int (*paramKind3)(const char* name, int value);       // fallback 0
  int (*paramKind3Query)(const char* name, int value);  // fallback 0
  void (*altCaptions)(int on);                          // button rows' alternate captions
  void (*descLine)(int on);                             // the description-line switch
  void (*wordInput)(int mode, int echoOff);             // the typed-word matcher's input and echo
  void (*error)(int number);                            // an error by number (fallback: stderr)
  void (*errorText)(const char* text);                  // an error text (fallback: stderr)
  // The echo's colour role "ColorInvStandard", the message row and the screen's window.
  int (*echoColour)();
  int (*messageRow)();
  int (*screenWindow)();
};
extern VoiceUpcalls voiceUp;
void voiceUpcallsReset();
