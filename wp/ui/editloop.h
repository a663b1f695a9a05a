// The word processor's interactive editing loop (its menu-mode handler): one
// key at a time, typed into the text, deleted, or handed to the key routers;
// the status numbers between keys; and the control keys that turn shortcut
// keys into queued command texts.
#pragma once
#include <cstdint>

struct EdField;

// The menu-mode result: 3 command mode, 6 call again, else the menu-key
// router's answer.
int wpEditLoop();
// Between two keys: status numbers, a pagination step, a due autosave, then
// the next key.
void wpEditIdle();
// The position numbers and font on the status row, written when they changed.
void wpStatusNumbers();
// Forgets what the status row shows, so that the next call writes every value.
void wpStatusNumbersForget();
// The control keys (the menu-key router's default branch); a mode result.
int wpControlKeys();
// The next (key 367) or previous (key 366) open window's number.
int wpWindowCycle();
// Key hook of the command prompt: the insert key toggles the shared insert
// mode and redraws the mode indicators (1); other keys go on (0).
int wpPromptKeyHook(EdField* field);
// 1 when the cursor line ends in a hyphen (224), a soft hyphen (233) or a
// soft line end (247) reached back from the cursor past codes that take no
// room; the cursor is left at the line end.
int wpLineEndsHyphen();

// A shortcut key and the message whose command text it queues.
struct WpCtlKey {
  uint16_t key;
  uint16_t message;
};
enum { WP_CTL_KEYS = 48, WP_CTL_BLOCK_ROWS = 10 };
extern const WpCtlKey wpCtlKeyTable[WP_CTL_KEYS];

// The typeahead text of a shortcut: the command key's page bytes and code
// (252, 44, 251: key 300, the command menu from its top), then the message's
// text. 1, or 0 when it does not fit cap bytes with its zero.
int wpShortcutText(int message, char* out, int cap);
// The window command of message 12 with the window number and Enter as a
// keystroke text: 1, or 0 when it does not fit cap bytes.
int wpWindowCycleText(int number, char* out, int cap);
// Appends key to a command text of cap bytes: a code below 256 as the two
// bytes 251 and the code, a larger one as 255, its low byte and its high byte
// (the key reader takes both as one key). 1, or 0 when it does not fit with
// its zero, or when the text cannot hold the code (a zero low byte).
enum : uint8_t { WP_KEYCODE_BYTE = 251, WP_KEYCODE_WORD = 255 };
int wpKeyCodeAppend(uint8_t* text, int cap, int key);

enum {
  // Status row columns of the section, page, line, column and font values.
  WP_COL_SECT = 23, WP_COL_PAGE = 31, WP_COL_LINE = 39, WP_COL_COL = 47, WP_COL_FONT = 55,
  // Keys of the loop.
  WP_KEY_SPACE = 32, WP_KEY_TRANSPOSE = 276, WP_KEY_NOTHING = 277, WP_KEY_COMMANDS = 300, WP_KEY_DEL = 339,
  WP_KEY_DATE = 737, WP_KEY_TAB = 745, WP_KEY_FIELD_OPEN = 746, WP_KEY_FIELD_CLOSE = 747, WP_KEY_INDENT_TAB = 756,
  WP_KEY_PLAIN_SPACE = 760, WP_KEY_SOFT_HYPHEN = 767,
  WP_KEY_TYPE_RESULT = 754,  // Ctrl+R: the result key's keystrokes (Ctrl+K, which gives it elsewhere, closes a field)
  // Control keys.
  WP_KEY_REPEAT_SEARCH = 275, WP_KEY_ALIGN = 292, WP_KEY_PROMPT = 301, WP_KEY_RULER_EDIT = 304,
  WP_KEY_LAST_LINE = 323, WP_KEY_INSERT_ON = 358, WP_KEY_INSERT_OFF = 359, WP_KEY_MARK_NOFLAG1 = 364,
  WP_KEY_MARK_NOFLAG2 = 365, WP_KEY_WINDOW_PREV = 366, WP_KEY_WINDOW_NEXT = 367, WP_KEY_SPEECH_CLEAR = 368,
  WP_KEY_BOLD = 738, WP_KEY_NEXT_DOC = 740, WP_KEY_UNDERLINE = 757,
  // The bytes before a queued shortcut text.
  WP_QUEUE_PAGE1 = 252, WP_QUEUE_CMDKEY = 44, WP_QUEUE_PAGE0 = 251,
  WP_QUEUE_CAP = 256,
  WP_DATE_MAX = 80,  // characters key 737 types at most
  WP_HELP_EDIT = 1410,
  // Messages.
  WP_MSG_RULER_CMD = 7, WP_MSG_WINDOW_CMD = 12, WP_MSG_PROMPT = 43, WP_MSG_ALIGN_REPLIES = 144,
  WP_MSG_SPEECH_CLEAR = 198, WP_MSG_ALIGN_ASK = 1170,
  WP_MSG_ALIGN_CMD = 1171, WP_MSG_TAB_CENTRED = 2000, WP_MSG_TAB_RIGHT = 2001, WP_MSG_PROMPT_HELP = 34599,
};
