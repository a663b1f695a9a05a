// Command dispatch and request routing of the word processor: every compiled
// command reaches its handler through wpCmdTable (codes 40 to 87) or the
// shared commands' table, and every request of the command-menu line reaches
// the module's pickers through slot 11. A handler or picker that the program
// does not have yet answers as Escape does (an empty reply and the cancel
// word); a command without a handler beeps.
#pragma once
#include <cstdint>

#include "wp/model/wpup.h"

// Shared command 20, the presets sheet; null beeps.
extern WpCmdFn wpPresetsCmd;
// The commands of the output side (pages, sections, footnotes, paragraph
// numbers) and the paragraph-level request join the tables through this
// hook, which wpDispatchReset calls last (fallback: nothing).
extern void (*wpCmdsInstallHook)();
// Resets the tables to what this module has: its commands (font, files,
// find, replace), the pickers, the search prompts and marking.
void wpDispatchReset();
// Puts the dispatcher's, the start's, the status row's, hidden text's and the
// linguistic commands' calls into the lower floors' table wpUp (wpDispatchReset does it
// first).
void wpUpInstall();

void wpCommandDispatch(int command);
int wpOpenByName();
int wpRequestRoute(int type, char* text);
int wpArgPick(int type, char* text);
int wpAskSectNum(char* text);
int wpRunProc(const char* name);
int wpRunCmdText(const char* text);

