// The file chooser: the name is typed on the message row above a list of the
// current folder's sub-folders and matching files; keys change folders, set a
// filter, search the folder tree and mark several files. The chosen name is
// left in the shared reply buffer for the caller; an empty reply means
// cancelled. Edit fields of its questions are reached through filePromptUp.
#pragma once
#include "supervisor/prompts/editcalls.h"

enum : int {
  FILEP_MSG_FOLDER_PROMPT = 32874,  // the prompt when a folder is to be chosen
  FILEP_MSG_TOO_LONG = 34976,       // the name does not fit the caller's room
  FILEP_MSG_BAD_FILTER = 35144,     // an extension makes no usable pattern
  FILEP_PATTERNS = 10,              // filter patterns at most
  FILEP_PATTERN_MAX = 261,
};

// The parts of a chooser text: an optional "|", the flags "$", "%", "^", "<"
// in that order, the extensions separated by blanks and ended by ":", then
// the prompt. Without a ":" the whole rest is the prompt.
struct FilePromptParts {
  int noFile, showExt, marking, folder;  // the four flags
  char extensions[FILEP_TEXT_MAX + 1];
  const char* prompt;                    // inside the chooser text
};
void filePromptParse(const char* chooser, FilePromptParts* out);
// The filter of the extensions: "*." and the first three characters of each
// (at most FILEP_PATTERNS). The count, or -1 when a pattern is not usable.
int filePromptFilter(const FilePromptParts* parts, char patterns[FILEP_PATTERNS][FILEP_PATTERN_MAX + 1]);

// The folder the chooser starts in, ending in "/": the data folder (entry 0
// of the default-folder table) when set, else the process's current folder.
// Returns out.
char* filePromptFolder(char* out, int size);

// Asks for a file name (a folder with the "<" flag). The name, at most
// maxLen - 1 characters, is left in filePromptUp.sharedText: a name typed
// inside the starting folder loses that folder, inner runs of blanks become
// one, outer blanks go; a name in another folder than the starting one gets
// its folder; marked files are joined by "|". A result that does not fit gives
// message 34976 and the chooser again. 1 when a name was chosen; 0 when
// cancelled (the reply is empty and keyCurrent is Escape). An extension that
// makes no usable pattern gives message 35144 and nothing is asked.
//
// Keys: Enter takes the typed name or the highlighted entry; F7 opens a typed
// folder (folder mode); F10 takes the highlighted entry; F6 marks ("^"); F4
// searches the folder tree; F5 makes a typed pattern the filter or asks for
// one; F8 empties the name; Escape cancels.
int filePrompt(const char* chooser, int maxLen);
// The same starting in folder (the data folder when null or empty); a name
// chosen inside that folder comes without it.
int filePromptIn(const char* chooser, int maxLen, const char* folder);
// The chooser from its parts (the expression language's file prompt): the
// four switches stand for the flags "$", "%", "^" and "<"; the room is 255
// characters.
int fileChooserFunction(const char* prompt, const char* extensions, int noFile, int showExt, int marking, int folder);
