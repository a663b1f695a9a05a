// The extended functions that other parts of the program compute: the hand-
// over table through which each owner's routine is reached. An owner fills its
// slot when it joins the program; a slot that is still empty (null) makes its
// codes give error 4 in place of their own argument cells, as an unfilled
// evaluator hook does. Owners built below the language (speech, voice, mouse,
// files, data exchange, processes, file search) are in their slots from the
// start; fnOwnersReset puts those back and empties the others.
#pragma once
#include <cstdint>

#include "core/stubs.h"
#include "lang/expr/eval.h"

// A service that reads its arguments as StubArg records (classes of the
// argument access) and gives a number or a text: 1, or 0 for a code it does
// not serve.
typedef int (*FnServiceFunc)(int code, const StubArg* args, int count, StubResult* out);

struct FnOwners {
  // ---- The database module (only while it is the active module) ----
  // 13, 15-32: statistics of a view item over records; the top cell is the
  // item reference and becomes the result; embed is the condition's code
  // (count 2; the count of 13 is always 2).
  void (*dbAggregateFunc)(int code, const uint8_t* embed, int count);
  // 14: a field of a record found by key values (count cells).
  void (*dbLookupFunc)(int count);
  // 47 (field name, value), 48 (field name).
  void (*dbFieldFunc)(int code);
  // 66, 67, 69, 78 take one cell; 80 and 221 find their count byte at
  // cursor->cur and take that many. One cell is left in their place.
  int (*dbFieldInfoFunc)(int code, CalcCursor* cursor);
  // 135: the name of the view item shown at a screen position, or "".
  const char* (*vwScreenItemName)(int row, int col);
  // ---- The worksheet (125-128) ----
  const char* (*ssScreenSheetName)(int row, int col);  // its own text when none is shown
  int (*ssScreenRow)(int row, int col);                // 0 when none
  int (*ssScreenCol)(int row, int col);
  // ---- The graphics layer: drawing state and fonts; images, pixels, colours
  // and screen text. They read their arguments themselves and leave one cell in
  // their place; a routine whose row has a count byte finds it at code->cur.
  int (*gfxStateFunc)(int code, CalcCursor* cursor);
  int (*imgExprFunc)(int code, CalcCursor* cursor);
  // ---- Voice, speech and the mouse ----
  long (*voiceSetting)(int setting, int set, long value, int* error);  // 99
  int (*mouseQuery)(int item, int set, int value);                     // 100, 101
  const char* (*voiceStateName)(int n);                                // 118
  int (*voiceParam)(const char* name, int set, int value);             // 134
  // 137: 1 with a number, 2 with a text, 0 for none.
  int (*ttsVoiceProp)(int property, int voice, int set, long value, long* number, const char** text);
  // ---- Files ----
  double (*fileInfo)(const char* name, int item);  // 115
  // 116, 117: the chosen name (at most 255 characters) into out; 1 when chosen.
  int (*filePromptFlags)(const char* pattern, const char* title, int flag1, int flag2, int flag3, int listFlag,
                         char* out);
  // ---- Services read through the argument access ----
  FnServiceFunc ddeExprFunc;   // 192-204
  FnServiceFunc procExprFunc;  // 212-215
  FnServiceFunc fileFindFunc;  // 216-218
};
extern FnOwners fnOwners;
extern const FnOwners fnOwnersDefaults;
void fnOwnersReset();

enum : int {
  FN_CHOOSER_MAX = 255,  // characters of a chosen file name
  FN_MODULE_DATABASE = 3,
};
