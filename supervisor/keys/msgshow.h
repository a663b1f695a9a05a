// The three bottom text rows: messages and errors on the message row, the
// prompt row, and the description line with its indicator; beeps. Texts come
// by number. Errors wait for a key; information is written and left. Calls
// into layers built elsewhere go through uiUp, whose fallbacks keep it working.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

// Settings read here (the system settings words by index).
enum : int {
  UI_SET_SOUND = 8,      // beeps and warnings
  UI_SET_UPDATES = 9,    // display updates
  UI_SET_BREAK = 10,     // the break key stops
  UI_SET_MESSAGES = 26,  // errors and status messages are shown
  UI_SET_INSERT = 7,     // insert (1) or overwrite (0) typing, shared by every field
  UI_SETTINGS = 64,
};

struct UiUpcalls {
  int (*setting)(int index);                  // fallback: a local table (sound, updates, break, messages, insert on)
  void (*settingSet)(int index, int value);
  void (*cursorPush)(int shape);              // cursor stack (fallback: a small local stack)
  void (*cursorPop)();
  void (*helpPush)(unsigned context);         // help context stack (fallback nothing)
  void (*helpPop)();
  void (*speak)(const char* text, int kind);  // speech (fallback nothing)
  int (*previewActive)();                     // print preview runs (fallback 0)
  void (*previewEnd)();
  int (*promptQuiet)();                       // the prompt row is quiet (fallback 0)
  int (*sharedOverlay)();                     // the shared overlay is loaded (fallback 1)
  int (*autoReply)();                         // a procedure answers prompts (fallback 0)
  int (*storedReply)(int question);           // its stored reply byte, -1 none (fallback -1)
  int (*evalError)();                         // evaluator error (fallback 0)
  void (*evalErrorSet)(int code);
  int (*recordState)();                       // recording kind + key-capture state (+5 paused)
  int (*menuMode)();                          // menu mode (fallback 0)
  int (*commandLineActive)();                 // the command-menu line is active (fallback 0)
  // Text of the highlighted menu item for the description line: 1 when a menu
  // line is active (text and help number filled), 0 otherwise (fallback 0).
  int (*menuDescription)(char* text, int cap, int* help);
  int (*statusBarOpen)();                     // fallback 0
  void (*statusBarText)(const char* text);
  int (*descLineOn)();                        // the description-line preference (fallback 1)
};
extern UiUpcalls uiUp;
void uiUpcallsReset();

// Rows of the screen layout: message r-3, prompt r-2, menu r-1, description r.
int uiMessageRow();
int uiPromptRow();
int uiMenuRow();
int uiDescRow();
int uiColour(int role);  // the colour attribute of a role
// Moves the message row down by shift rows (1: onto the prompt row) until it
// is set back; returns the shift that was in force.
int msgRowShiftSet(int shift);

extern int16_t msgEnabled;       // 0 suppresses every message
extern int msgErrorCount;
extern char msgLastText[132];
// The last error shown (an information message never replaces it).
extern char msgLastError[132];
extern int16_t msgDescNumber;    // module's description message, 0 none
extern char msgDescOverride[132];
extern int msgDescOverrideOn;
extern int msgIndicator;

int msgError(int number);
int msgErrorf(const char* format, ...);
// The text as vsnprintf makes it, made to fit `room` cells by cutting the
// texts given for %s in their middle, never the format's own words.
std::string msgFormatFit(int room, const char* format, va_list ap);
int msgErrorfKeepKey(const char* format, ...);
int msgWarnf(const char* format, ...);
int msgInfo(int number, ...);
int msgInfof(const char* format, ...);
int msgInfoBelow(int number, ...);
int msgInfofBelow(const char* format, ...);
// 1 while the information text last shown on the message row still stands
// there, unbroken by anything written over it since.
int msgInfoStands();
int msgStatus(const char* text);
int msgStatusNum(int number);
void msgPromptLine(const char* text);
int msgShowWait(const char* text);
int msgShowWaitNum(int number);
int msgEvalError();
int msgAskAbort();
// The interruption poll of a picture played for a printer or plotter (the
// drawing layer's break check while it prints): unless *msgAbortError holds
// 42 already, asks msgAskAbort and stores 42 on a stop; 1 when it holds 42.
int msgAbortPoll();
// The drawing layer's error word, which the poll reads and sets (the printing
// side points it there before it plays a picture).
extern uint16_t* msgAbortError;
int msgAbortCheck();
void msgIndicatorSet(int number);
void msgDescLineDraw();
void msgDescLineClear();
// Shows text with kind 0 information, 1 error, 2 status; kind 0 answers the
// column after the text.
int msgShow(const char* text, int kind);

extern const int16_t noiseToneTable[3][3];
// Plays one tone of the table (fallback: the screen's sound; reset by uiUpcallsReset).
extern void (*noiseSound)(int tone);
void noiseBeep(int tone);
void noiseError();
void noiseNotify();

// Start-up: makes these the core's error and out-of-memory reporter, the
// absent-message reporter and the key layer's message, beep and question
// upcalls.
void msgShowInstall();
// Back to the start state (tests).
void msgShowReset();
