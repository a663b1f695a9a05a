// Command dispatch and request routing of the word processor: every compiled
// command reaches its handler through wpCmdTable (codes 40 to 87) or the
// shared commands' table, and every request of the command-menu line reaches
// the module's pickers through slot 11. A handler or picker that the program
// does not have yet answers as Escape does (an empty reply and the cancel
// word); a command without a handler beeps.
#pragma once
#include <cstdint>

using WpCmdFn = void (*)();
using WpRequestFn = int (*)(int type, char* text);

enum { WP_CMD_FIRST = 40, WP_CMD_COUNT = 48, WP_REQ_TABLE = 9 };
extern WpCmdFn wpCmdTable[WP_CMD_COUNT];
extern WpRequestFn wpRequestTable[WP_REQ_TABLE];
// Shared command 20, the presets sheet; null beeps.
extern WpCmdFn wpPresetsCmd;

// Later parts' handlers behind the request types and pickers this module
// routes; null answers as Escape.
struct WpRequestCalls {
  WpRequestFn searchText;     // 11 (and the table's 3)
  WpRequestFn searchOptions;  // 13 (and 4)
  WpRequestFn rulerPrompt;    // 15..21
  WpRequestFn formatName;     // 22
  WpRequestFn docPick;        // 23
  // Marking by keys and the range keyword that replays it: 1 marked, 0
  // cancelled; the keyword into out (cap bytes).
  int (*markByKeys)();
  int (*rangeKeyword)(char* out, int cap);
  int (*tablePick)(int rangeWord);  // 1 picked, the answer in the reply
};
extern WpRequestCalls wpRequests;
// The commands of the output side (pages, sections, footnotes, paragraph
// numbers) and the paragraph-level request join the tables through this
// hook, which wpDispatchReset calls last (fallback: nothing).
extern void (*wpCmdsInstallHook)();
// Resets the tables to what this module has: its commands (font, files,
// find, replace), the pickers, the search prompts and marking.
void wpDispatchReset();

extern int16_t wpRangeWord;  // the table range picker's range word

void wpCommandDispatch(int command);
int wpOpenByName();
int wpRequestRoute(int type, char* text);
int wpArgPick(int type, char* text);
int wpAskSectNum(char* text);
int wpRunProc(const char* name);
int wpRunCmdText(const char* text);
int wpPrefixEqual(const char* text, const char* keyword, int n);

enum {
  WP_MSG_PROC_OPEN = 2008,
  WP_MSG_TUTORIAL_MISSING = 34846,
  WP_MSG_TABLE_ONLY = 2064,
  WP_MSG_PICK_WORD = 75, WP_KEY_WORD_UNIT = 319,
  WP_MSG_TARGET_BUFFER = 132, WP_MSG_TARGET_CURSOR = 142, WP_MSG_TARGET_CLIP = 210,
  WP_MSG_TARGET_PROMPT_A = 1050, WP_MSG_TARGET_PROMPT_B = 1024,
  WP_MSG_TARGET_ENTER = 100, WP_MSG_TARGET_BUF_WORD = 148,
  WP_MSG_COLOUR_TEXT = 147, WP_MSG_COLOUR_BACK = 146,
};
