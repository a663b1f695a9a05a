// Calls from the keyboard layer up into services that are built later or
// elsewhere (timers, message row, help, procedures, prompts, screen output).
// Each slot starts at a plain fallback that keeps keys flowing (the screen
// slots start at the cell layer's own calls); the owning layer fills its
// slots at start-up. Never call a slot that may be null.
#pragma once
#include <cstdint>

struct GioEvent;

struct KeyUpcalls {
  // ---- timers
  int (*timersExist)();             // 1 when deferred actions are armed (fallback 0)
  void (*timerPoll)();              // runs due deferred actions (fallback nothing)
  void (*nap)(int ms);              // pause for a playback delay (fallback: sleeps)
  void (*beep)(int tone);           // error tone (fallback nothing)
  // ---- messages (fallback: remembered in keyMsgLast for the caller to see)
  void (*message)(int num, const char* text, int n1, int n2);
  int (*ask)(int question);         // question by number: reply 1.., 0 Escape (fallback 1)
  void (*indicatorSet)(int msg);    // recording indicator: 0xFFFF shows, 0 clears
  // ---- screen
  void (*outputSuppress)(int on);   // screen-output suppression flag (scrOutputOff)
  int (*displayUpdatesOn)();        // the display-updates setting (fallback 1)
  void (*rowsSave)(int save);       // 1 saves the bottom three rows, 0 puts them back
  void (*rowText)(int fromBottom, const char* text);  // text on a row counted from the bottom
  void (*putChar)(int row, int col, int ch, int colour);  // one cell (scrPutChar)
  void (*cursorPush)(int shape);
  void (*cursorPlace)(int row, int col);
  void (*cursorPop)();
  // ---- prompts: edits buf (cap bytes with its zero) after message msg; 0 when left
  int (*askLine)(int msg, char* buf, int cap);
  // The same on a row counted from the bottom, the field after the message
  // (fallback: askLine).
  int (*askLineAt)(int fromBottom, int msg, char* buf, int cap);
  // The same with an Enter button that carries message msg as its label
  // (fallback: askLine).
  int (*askEnter)(int msg, char* buf, int cap);
  // ---- help: runs help for the F1 key; 1 when help ran, 0 passes the key on
  int (*help)();
  // ---- settings
  int (*breakSettingOn)();          // break key stops procedures (fallback 1)
  int (*ctrlZSettingOn)();          // text files end with byte 26 (fallback 0)
  int (*translateOff)();            // terminal keys raw or word processor current (fallback 0)
  // ---- procedures and the recorder
  int (*procRunning)();             // fallback 0
  int (*breakRequested)();          // fallback 0
  void (*breakRequest)();           // fallback nothing
  int (*procRecording)();           // the procedure recorder records (fallback 0)
  int (*recSuspended)();            // the recorder suspends key capture (fallback 0)
  // Next keystroke statement of the running procedure: its compact text from
  // *start up to *end; 0 when there is none (fallback 0).
  int (*procKeystrokes)(const uint8_t** start, const uint8_t** end);
  // ---- voice commands: the voice commands' entry for their key (fallback nothing)
  void (*voiceEntry)(int op);
  // ---- mouse and menus for the event query
  void (*mouseSetup)();
  int (*mouseShow)(int how);
  int (*menuHandleOf)(void* window);
  void (*evalPendingClear)();
  // ---- macro command parameters and dialogs
  int (*cmdNextByte)();             // next byte of the compiled command (fallback -1)
  const char* (*prmText)();                           // next text parameter (fallback null)
  int (*prmFileName)(const char* ext, char* out, int cap);  // next file-name parameter (fallback 0)
  // Runs the text editor: initial text ("~" joins lines), title and help
  // messages, key hook flag (1: the key-name mode of macro editing), the line
  // and column the cursor starts on (0: the start); a new block with the
  // edited text ("~" after every line), or null on Escape.
  char* (*edit)(const char* text, int title, int helpLine, int keyNames, int line, int col);
  // Shows a file read-only with a title and a help line on the menu row (both
  // by message number); 0 when the file could not be opened.
  int (*viewFile)(const char* path, int title, int menuMsg);
};

extern KeyUpcalls keyUp;
extern int keyMsgLast;        // last message number the fallback saw
// The message row's indicator-error word (bit 0: an indicator shows an error);
// points at a word of this layer until the message row installs its own.
extern uint16_t* keyIndicatorError;
extern uint16_t keyVoiceKey;  // the voice-command key (3670 at start)

// Puts the fallbacks back into every slot.
void keyUpcallsReset();
