// The communications module as the active module: its start and leaving, the
// status screen and its keys, the terminal loop, the command dispatcher, the
// session settings and the key definitions it runs with.
#pragma once

#include <cstdint>

struct OptRec;

enum : int {
  CM_MODULE = 4,
  CM_SESSION_HEADER = 166,
  CM_KEYS = 121,              // key numbers 1..121
  CM_KEY_MENU = 317,          // default special keys
  CM_KEY_COMMAND = 763,
  CM_KEY_BREAK = 304,
  CM_KEY_LF = 746,
  CM_PASS_SIZE = 48,          // a log-in password's check text with its end
};

// Message numbers of the module's overlay.
enum : int {
  CM_MSG_NO_CARRIER = 5,
  CM_MSG_ON_LINE = 6,
  CM_MSG_DIRECT_CLOCK = 27,
  CM_MSG_COMMAND_PROMPT = 28,
  CM_MSG_DIRECT_LINE = 55,
  CM_MSG_EMPTY_TEXT = 69,
  CM_MSG_HELP_DESC = 77,
  CM_MSG_HOST_KEYS = 115,
  CM_MSG_VOICE_COMMAND = 134,
  CM_MSG_NO_ACCESS = 279,
  CM_MSG_IDLE_BYE = 280,
  CM_MSG_NO_TITLE = 152,
  CM_MSG_SETTINGS_DEF = 1022,
  CM_MSG_PREFS_DEF = 1025,
  CM_MSG_NOT_READY = 2000,
  CM_MSG_MEMORY = 2004,
  CM_MSG_PROC_ONLY = 2005,
  CM_MSG_NO_DEFAULT_SETTINGS = 2020,
  CM_MSG_NO_PREFS = 2023,
  CM_MSG_BAD_COLOUR = 2024,
  CM_MSG_HOST_BYE = 2025,
  CM_MSG_NO_TEXT = 2027,
  CM_MSG_SETTINGS_UNREADABLE = 2043,
  CM_MSG_NO_START_PROC = 2054,
  CM_MSG_NO_KEY_FILE = 2068,
  CM_MSG_NO_SETTINGS_DEF = 2075,
  CM_MSG_NO_SETTINGS_FILE = 2083,
  CM_MSG_NOT_WRITABLE = 2090,
};

// ---- Start and leaving
// The supervisor's start routine of module 4.
void cmModuleStart();
int cmStartAlloc();
int cmStartScreen();
int cmStartRun();
void cmLeave();
extern int16_t cmStarting;          // 1 while the third start phase runs
// Names handed over by the module before, and whether each was taken over
// (only those are deleted on leaving).
extern char* cmHandedName[2];
extern int16_t cmHandedTaken[2];
extern char* cmStartProc;           // preference 401: full path, or null
extern int16_t cmMsgRow;            // the message row saved at start

void cmError(int n);
void cmErrorf(const char* format, ...);
void cmReport(int n);
int cmInfoQuery(int kind, char* out);
int cmColourValue(int code, char* text);

// ---- Status screen, clock and mode keys
extern int16_t cmKeyMenu, cmKeyCommand, cmKeyBreak;   // the special keys
extern int16_t cmCommandRan;        // a command ran since the module started
extern int16_t cmMode;              // 0 originate, 1 answer
extern int16_t cmEcho;
extern int16_t cmCapFilterOn;
extern char cmPhone[41];
extern char cmTitle[42];
extern int16_t cmModemDebug;        // preference 20: the modem's replies shown while it is set up
extern int16_t cmDiagLevel;         // preference 74: detail of transfer reports (2 adds counters)
extern int16_t cmDebugDisplay;      // 0 off; 1 decimal, 2 hexadecimal, 3 characters
extern uint16_t cmCapFilter[16];    // characters not recorded (with cmCapFilterOn)
// Text transfer settings: flags (1 tabs to blanks, 2 a blank on empty lines,
// 4 CR alone ends a line), line and character pacing, the receive silence
// limit in seconds and the line pacing's prompt.
extern int16_t cmTextFlags, cmLineWait, cmCharWait, cmRxTimeout;
extern char cmTextPrompt[82];
extern char* cmModemName;           // 563 bytes once allocated
extern char cmSettingsPath[521];    // current settings file, empty: none
extern char cmKeyFileName[524];     // key definitions in use, empty: none
int cmStatusDraw();
// Rows and columns of the status screen's 80 x 21 design grid on the screen.
int cmDesignRow(int r);
int cmDesignCol(int c);
void cmStatusLine();
void cmClockStart();
void cmClockShow();
// Elapsed connect time from the start h:m:s to the clock's h:m:s as " h:mm:ss".
void cmClockElapsed(int h0, int m0, int s0, int h1, int m1, int s1, char* out, int size);
// The time since cmClockStart, as the clock field shows it.
void cmClockNow(char* out, int size);
extern int16_t cmClockLast;         // the last choice shown, -1 none
int cmKeySource();
int cmInteract();
int cmCommandModeKeys(int key);
void cmScrMenuMode(int on);
// The screen for a procedure's pause loop: on, the command mode's rows under
// the terminal; off, the terminal layout (only while the module runs).
void cmPauseScreen(int on);
void cmScrStatusMode(int on);

// ---- The terminal loop and the line
extern void (*cmEmuHook)(uint8_t c);
extern int16_t cmHostMode;
extern int16_t cmTransferActive;
extern int16_t cmRemoteActive;      // a remote user's command runs
extern int16_t cmAccess;            // remote access bits 1 fetch, 2 send here
extern char cmAnswerback[10];
extern int32_t cmIdleLimit, cmHostLimit;   // hundredths; 0 none
extern int32_t cmHostStart;
extern int16_t cmIdleFlag, cmHostFlag;
int cmTransmitChar(uint8_t c);
int cmReceiveChar(uint8_t c);
int cmTerminalLoop();
int cmTerminalCheck();
void cmSendAnswerback();
int cmKeyText(int key, char* buf);
int cmKeyIndex(int key);
// The flag word of key number i of the key code table.
uint16_t cmKeyFlags(int i);
void cmOutputCommand();
void cmIdleRestart();
int cmIdleExpired();
int cmHostIdleExpired();
int cmIdleTimeout();
int cmSendString(const char* text);
int cmSendNewline();
int cmBreakInKey();
int cmUserBreak(int key);
// Stops the loop's wait for the port and keys (tests); the loop ends after
// a wait that brought nothing when it returns 1.
extern int (*cmLoopWaitHook)(int ms);

// ---- Commands
void cmCommand(int code);
int cmDispatch(int code);
void cmColourCommand();
int cmSettingsCommand(int entry);
// Common code 19: the receive memory or a file handed to another module
// through an interchange file; 1 when the hand-over was recorded.
int cmSendToModule();
// 26: the filter editor (the next byte: not 0 the receive filter, 0 the capture filter).
int cmFilterEdit();
// The next byte of the running command's stream.
int cmCommandByte();

// ---- Settings and preferences
struct CmSettingsRec {
  char cs_modem[562];
  int16_t cs_speed, cs_databits, cs_stopbits, cs_parity, cs_rings, cs_port;
  char cs_porttext[81];
  char cs_phone[41];
  char cs_title[42];
  int16_t cs_echo, cs_mode, cs_crnl, cs_emul;
  char cs_setpath[521];
  char cs_colours[40];
  char cs_answerback[10];
  uint16_t cs_capfilter[16];
  uint16_t cs_rxfilter[16];
  int16_t cs_carrierwait, cs_redialpause, cs_tabwidth, cs_maxdial, cs_idle, cs_host;
  char cs_suffix[11];
  char cs_prefix[11];
  int16_t cs_sevenbit, cs_rxfilteron, cs_capfilteron;
  char cs_pass[4][CM_PASS_SIZE];   // check texts (see cmPassMask), or empty
  int16_t cs_textflags, cs_linewait, cs_charwait, cs_debug, cs_rxtimeout, cs_flow;
  char cs_prompt[82];
  int16_t cs_localecho, cs_xmretry, cs_break, cs_newline, cs_autowrap;
};
extern CmSettingsRec* cmSetRec;      // the settings work record
extern int16_t cmReloadEmulation, cmReloadKeys;
extern char cmColoursInForce[40];
int cmSettingsFromSheet(OptRec* list, CmSettingsRec* rec);
// The record into the sheet (keys 13's name from the key definitions work
// copy); 0 when there was no memory for a text.
int cmSettingsToSheet(OptRec* list, const CmSettingsRec* rec);
int cmSettingsLoad();
// Sub-commands 17 (edit the settings in force), 55 (save them), 127 (edit a
// settings file) and 128 (delete one); 1 when done.
// *apply (when not null) is set when the settings should be applied.
int cmSettingsEdit(int sub, int* apply);
// The sheet's passwords (options 27 to 30) masked for editing: a set one
// shows as asterisks and keeps its check unless typed anew; unmasking puts
// rec's check texts back (rec null: the stored ones).
void cmPassMask(OptRec* list);
void cmPassUnmask(OptRec* list, const CmSettingsRec* rec);
int cmApplySettings();
void cmEmulationSetUp();
void cmApplyPreferences(int start, OptRec* list);
int cmPreferencesCommand();
// Clears the session values and settings the module set (tests, leaving).
void cmSessionReset();
// Copies the values in force into the settings work record and the special
// keys and key file name into the key definitions work copy.
void cmSettingsSnapshot();
// Full path of the key file the preferences name for emulation e, or "".
const char* cmEmulationKeyFile(int e);
