// Keyboard input: every key any module reads comes through keyGet and the
// source chain behind it (break check, pushed-back event, look-ahead, skip
// state or key source, playback list, pasted text, macro expansion, mouse
// regions, help key), plus keystroke files and the key-name table.
#pragma once
#include <cstdint>

#include "platform/event.h"

struct MacroNode;

enum : int {
  KEY_BREAK = 762,
  KEY_BREAK_CHAR = 26,
  KEY_PREFIX_LITERAL = 349,  // next key delivered literally
  KEY_PREFIX_RAW = 369,      // next control character untranslated, and literal
  KEY_PAUSE_REC = 359,
  KEY_F10 = 324,
  KEY_MACRO_FIRST = 768,
  KEY_TRANSLATED = 769,
  KEY_RECORD_TOGGLE = 3651,
  KEY_REPLAY_START = 3664,
  KEY_WORD_TAKEN = 0xF240,
  KEY_RAW_EVENT = 0xF241,
  KEY_NOTHING_PARSED = 0xF017,
  KEY_MOUSE_FIRST = 0xF200,
  KEY_MOUSE_LAST = 0xF21F,
  KEY_TYPEAHEAD_ROOM = 20,
};

// ---- state read by other layers
extern int32_t keyCurrent;        // the key the last keyGet returned
extern GioEvent keyEvent;         // the event of the key being delivered
extern uint16_t keyLast;          // last real key taken by a waiting read
extern int keyOrigin;             // 1 keyboard, 2 playback, 3 speech event, 4 pointer event
extern int keyRawDepth;           // raised by the evaluator around reads of its own
extern uint32_t keyCtrlMask;      // one bit per control code 0..31
extern uint16_t keyHelpOn;        // the help-key switch
extern uint16_t keyHelpAvailable; // set by start-up; some dialogs clear it
extern int keyPlayDelay;          // 0..1000, x 10 ms after each playback key
extern int keyScreenOffCount;
extern int keySkipState, keySkipTarget;
extern int keyPrefix;             // 0, 349 or 369
extern MacroNode* keyPlayList;    // newest first
extern int keyBindDepth;
extern GioEvent keyTriggerEvent;  // the event that started a key-bound procedure

// The key source used when no playback entry and no pasted text is pending.
extern int (*keySource)(int wait);
// The module's key reader (slot 10 of the module hooks); keyGet calls it.
extern int (*keyModuleSource)();
// The idle hook: none by default. A module sets it for work it does while the
// user does nothing (pagination, a suspended recalculation); the key reader
// calls it only when it is about to wait for a key with none waiting, and
// again after each event that was no key. It must return soon after a key
// arrives (keyPeek tells). The supervisor's hook reset and every module
// switch clear it.
extern void (*keyIdleHook)();

// ---- reading
int keyGet();
int keySourceDefault();
int keyNext(int wait);
int keyPeek();
int keyTake(int k);
// The same for a break poll in the middle of a drawing: only keyboard
// messages are handled meanwhile, so no window paints under the picture.
int keyTakeWhileDrawing(int k);
int keyTakePending(int k);
int keyEventsPending();
// Waits at most ms for a key and answers its code without taking it (it stays
// for the next read), or 0xFFFF when none came. On the real clock it waits in
// the host, which wakes it at a key; on a replaced clock it sleeps through
// that clock. The program makes it the timers' key wait (timerKeyWaitHook),
// so timed pauses and lock waits end at a key.
int keyWaitFor(int ms);
void keyQueueClear();
void keyFlush();
void keyUnget(int k);
int keyPushedBack();
int keyUngetTake();
int keyGetNoMouse();
int keyGetAt(int row, int col);
int keySourceEvents(int wait);
int keyProcSource(int wait);
int keyCtrlMap(int code);
// The key a window-layer pointer or scroll event code stands for (others unchanged).
int keyMouseTranslate(int code);
int keyFold(int code);

// ---- playback
MacroNode* keyStuff(const char* text, int len);
MacroNode* keyStuffText(const char* text);
// Queues the text of message n as keys typed ahead: 1, or 0 when the message
// has no text or the typeahead entry cannot take it.
int keyStuffMsg(int number);
void keyPlayPush(MacroNode* node);
int keyPlayPop();
int keyPlayNext();
int macPlaying();
int keyPlayText(const uint8_t* text);
MacroNode* keyPlayUnwind();
void keyPlayClear();
int keyPasteClipboard();
int keyPasteText(const char* text);  // pastes a given text as keystrokes
// 1 while keys come from pasted text (until its end has been read).
int keyPasteActive();
// Runs help for F1 (the help layer's hook); 1 when help ran, 0 passes the key on.
int keyHelp();
int keyEventInfo(int item, int set, int value);

// Secret input (a password entry): while on, no key is written to a
// keystroke file, a macro or the procedure recorder's capture.
extern int keySecretInput;
void keySetSecret(int on);

// Puts the whole key state back to its start values and frees what it owns
// (start-up and tests); installs the screen layer's keystroke-file hooks.
void keyReset();
void keyScreenHooksInstall();

// ---- key names
struct KeyNameEntry {
  uint16_t code;
  const char* name;
};
enum : int { KEY_NAME_MAX = 31 };  // longest key name that is read
// Installs the key-name table (entries in rising code order; the table is not
// copied). Null removes it.
void keyNameTableSet(const KeyNameEntry* entries, int count);
int keyNameToCode(const char* name);
const char* keyCodeToName(int code, int style);

// ---- keystroke files
struct KeyFileState {
  int mode;         // 0 idle, 1 recording, 2 replaying, 3 replay to start from name
  char* name;       // owned
  void* stream;     // FILE*, null when none
  int column;       // output column; negative right after a line header
  int inQuote;      // writer
  char* buf;        // 256-byte work buffer for the writer and line reader
  int cursor;       // reader cursor into buf
  int readQuote;    // reader in a quoted run
  int comment;      // reader in a comment
  int inPrompt;     // a prompt of this layer is open
  int reentry;      // re-entry counter of the toggle keys
  int error;        // 1 after a line or name that did not fit (message 34893)
};
extern KeyFileState keyFile;
extern GioEvent keyReplayAhead;  // replay look-ahead (0xFFFF empty, 0xF017 nothing parsed)

void keyFileRecordToggle();
void keyFileReplayStart();
// Starts a recording into path without prompting (what the toggle does after
// its prompt); header names the key with headerKey. 1 or 0.
int keyFileRecordOpen(const char* path, int append, int headerKey);
int keyFileReplayOpen(const char* path);
void keyFileRecordEnd(int newline);
void keyFileRecordKey(const GioEvent* ev);
int keyFileReplayNext(GioEvent* ev);
int keyFileReadLine();
void keyFileReplayClose();
